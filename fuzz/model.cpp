// Plain restatements of the text rules.
#include "fuzz/model.hpp"

#include "common/cp437.hpp"
#include "common/fields.hpp"
#include "common/textread.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

// Walks a byte view one character at a time under plain text rules, and on top of that finds
// lines, looks up passwords and parses challenges. The line functions share the position in
// ModelReader. They stop before a ctrlZ and never step over it, so a reader at its end stays
// there. A lookup result passes through modelPasswordInForce, and that password is checked with a
// challenge from modelPending in modelAnswers. The number, UTF-8 and code page functions keep no
// state.
bool modelAtEnd(const ModelReader& reader)
{
    return reader.at >= reader.bytes.size() || reader.bytes[reader.at] == ctrlZ;
}

ModelLine modelHeld(ModelLine line)
{
    // A line of exactly lineLengthLimit bytes stays whole and is not marked cut.
    if (line.text.size() > lineLengthLimit) {
        line.text.resize(lineLengthLimit);
        line.cut = true;
    }
    return line;
}

ModelLine modelReadLine(ModelReader& reader)
{
    return modelHeld(modelReadWholeLine(reader));
}

// Only a CR ends a line, and one LF after it is swallowed; an LF elsewhere stays in the text.
// endOfInput can come with text: "A\r" gives "A" with the flag set, while "A\r\n" gives "A"
// without it and the next read gives an empty line with it.
ModelLine modelReadWholeLine(ModelReader& reader)
{
    ModelLine line;
    if (modelAtEnd(reader)) {
        line.endOfInput = true;
        return line;
    }
    for (;;) {
        if (modelAtEnd(reader)) {
            line.endOfInput = true;
            return line;
        }
        const char byte = reader.bytes[reader.at++];
        if (byte == '\r')
            break;
        line.text += byte;
    }
    if (modelAtEnd(reader))
        line.endOfInput = true;
    else if (reader.bytes[reader.at] == '\n')
        ++reader.at;
    return line;
}

std::string modelNextNonComment(ModelReader& reader)
{
    for (;;) {
        ModelLine line = modelReadLine(reader);
        // The end of input reads as an empty line, which ends this loop. The '#' test comes before
        // the cut test, so an overlong comment is still skipped, while any other overlong line
        // gives an empty string.
        if (line.text.empty() || line.text[0] != '#')
            return line.cut ? std::string() : line.text;
    }
}

std::optional<ModelLine> modelFindContaining(ModelReader& reader, std::string_view text)
{
    if (text.empty() || text.find_first_of("\r\x1A") != std::string_view::npos)
        return std::nullopt;
    while (!modelAtEnd(reader)) {
        ModelLine line = modelReadWholeLine(reader);
        // The search runs before the cut, so a match beyond lineLengthLimit counts even though the
        // returned text may not show it.
        if (line.text.find(text) != std::string::npos)
            return modelHeld(std::move(line));
    }
    return std::nullopt;
}

std::optional<ModelLine> modelFindStartingWith(ModelReader& reader, std::string_view firstBytes)
{
    while (!modelAtEnd(reader)) {
        ModelLine line = modelReadLine(reader);
        if (!line.text.empty() && firstBytes.find(line.text[0]) != std::string_view::npos)
            return line;
    }
    return std::nullopt;
}

std::string modelNextField(ModelSplitter& splitter, std::string_view text)
{
    std::size_t& p = splitter.position;
    if (text.empty() || p >= text.size())
        return {};
    // Blanks go before the delimiter is looked for: "a; b" gives "a", then "b". An empty field and
    // the end of the text both return an empty string.
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
        ++p;
    if (p >= text.size())
        return {};
    std::string field;
    while (p < text.size() && text[p] != splitter.delimiter)
        field += text[p++];
    if (p < text.size())
        ++p;
    return field;
}

std::int16_t modelParseNumber(std::string_view text)
{
    // The number is what follows the spaces at the start and a "-": the run of digits and
    // spaces up to the first other byte, its spaces passed over.
    std::string_view number = text.substr(std::min(text.find_first_not_of(' '), text.size()));
    const bool negative = number.starts_with('-');
    if (negative)
        number.remove_prefix(1);
    // Spaces inside the run are kept here and erased below, so " -1 2x" gives -12.
    number = number.substr(0, number.find_first_not_of("0123456789 "));
    std::string digits(number);
    std::erase(digits, ' ');
    // Modulo 65536 only the last sixteen digits count: 10^16 is a multiple of 2^16, and sixteen
    // digits fit in 64 bits.
    if (digits.size() > 16)
        digits.erase(0, digits.size() - 16);
    const std::int64_t value =
        digits.empty() ? 0 : static_cast<std::int64_t>(std::stoull(digits) % 65536);
    // The outer modulo keeps a negated zero at 0 instead of 65536. As examples, 40000 wraps to
    // -25536 and -40000 to 25536.
    const std::int64_t wrapped = negative ? (65536 - value) % 65536 : value;
    return static_cast<std::int16_t>(wrapped > 32767 ? wrapped - 65536 : wrapped);
}

ModelLookup modelLookup(std::string_view list, std::string_view callsign)
{
    ModelLookup lookup;
    ModelReader reader{list};
    // Sets lookup.plain as a side effect, so the last line taken that has a space decides it.
    // "N0CALL **ABC" gives "ABC" with plain true; a line without a space gives an empty password
    // and leaves plain as it was.
    const auto passwordOf = [&lookup](const std::string& line) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos)
            return std::string();
        std::string password = line.substr(space + 1);
        lookup.plain = password.starts_with("**");
        if (lookup.plain)
            password.erase(0, 2);
        return password;
    };
    const auto unreadable = [] {
        // A fresh result drops any default password found earlier.
        ModelLookup none;
        none.unreadable = true;
        return none;
    };
    // A line that comes with endOfInput is never examined, even if it has text, so an entry counts
    // only when more input follows its CR.
    for (ModelLine line = modelReadWholeLine(reader); !line.endOfInput;
         line = modelReadWholeLine(reader)) {
        if (line.text.empty())
            continue;
        const bool tooLong = line.text.size() > lineLengthLimit;
        if (line.text[0] == '*') {
            if (tooLong)
                return unreadable();
            lookup.hasDefault = true;
            lookup.defaultPassword = passwordOf(line.text);
            continue;
        }
        // Only the list's side is put in upper case, so a callsign with lower-case letters matches
        // nothing. The first match ends the search, and default lines below it have no effect.
        if (upperCase(line.text.substr(0, line.text.find(' '))) == callsign) {
            if (tooLong)
                return unreadable();
            lookup.listed = true;
            lookup.password = passwordOf(line.text);
            return lookup;
        }
    }
    return lookup;
}

std::string modelPasswordInForce(const ModelLookup& lookup)
{
    // A station listed with an empty password falls back to the default, which may be empty too.
    if (lookup.listed && !lookup.password.empty())
        return lookup.password;
    return lookup.defaultPassword;
}

std::optional<ModelChallenge> modelPending(std::string_view file)
{
    ModelReader reader{file};
    const std::string line = modelReadWholeLine(reader).text;
    if (line.size() > lineLengthLimit)
        return std::nullopt;
    ModelChallenge challenge;
    if (line == "**") {
        challenge.plain = true;
        return challenge;
    }
    std::string word;
    // Runs one step past the last byte so that the end closes the final word as a space does.
    for (std::size_t at = 0; at <= line.size(); ++at) {
        if (at == line.size() || line[at] == ' ') {
            // An empty word means a leading, trailing or doubled space, or an empty line.
            if (word.empty() || word[0] == '0')
                return std::nullopt;
            std::size_t position = 0;
            for (const char digit : word) {
                const std::size_t next = position * 10 + static_cast<std::size_t>(digit - '0');
                // The first test catches a product that wrapped, the second a sum that wrapped.
                if (position > SIZE_MAX / 10 || next < position * 10)
                    return std::nullopt;
                position = next;
            }
            challenge.positions.push_back(position);
            word.clear();
        } else if (line[at] >= '0' && line[at] <= '9') {
            word += line[at];
        } else {
            return std::nullopt;
        }
    }
    if (challenge.positions.size() != 5)
        return std::nullopt;
    return challenge;
}

bool modelAnswers(const ModelChallenge& challenge, const std::string& password,
                  const std::string& reply)
{
    if (challenge.plain)
        return !password.empty() && reply == password;
    // Equal lengths keep the index below within positions.
    if (reply.size() != challenge.positions.size())
        return false;
    // Each byte of the reply is the password's byte at its position, counted from 1.
    for (std::size_t index = 0; index < reply.size(); ++index) {
        const std::size_t position = challenge.positions[index];
        // The range tests must precede at(), which would throw. With password "SECRET" and
        // positions 1 3 2 6 1, only "SCETS" passes.
        if (position < 1 || position > password.size() || password.at(position - 1) != reply[index])
            return false;
    }
    return true;
}

ModelCharacter modelUtf8Character(std::string_view text, std::size_t offset)
{
    // Each lead byte with the range of its second byte and its length.
    struct Form {
        unsigned char leadFirst, leadLast, secondFirst, secondLast;
        std::size_t length;
    };
    static const Form forms[] = {
        {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
        {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
        {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
    };
    const auto byteAt = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    // The offset must lie inside the text, since this read is unchecked.
    const unsigned char lead = byteAt(offset);
    if (lead < 0x80)
        return {1, lead};
    for (const Form& form : forms) {
        if (lead < form.leadFirst || lead > form.leadLast)
            continue;
        if (text.size() - offset < form.length)
            return {};
        const unsigned char second = byteAt(offset + 1);
        if (second < form.secondFirst || second > form.secondLast)
            return {};
        // The mask keeps the lead byte's payload bits, and each later byte adds six more: C3 A9
        // gives 3 * 64 + 41 = 233.
        std::uint32_t character = lead & (form.length == 2 ? 0x1F : form.length == 3 ? 0x0F : 0x07);
        for (std::size_t at = 1; at < form.length; ++at) {
            if (at > 1 && (byteAt(offset + at) < 0x80 || byteAt(offset + at) > 0xBF))
                return {};
            character = character * 64 + (byteAt(offset + at) & 0x3F);
        }
        return {form.length, character};
    }
    return {};
}

std::optional<unsigned char> modelCodePage437Byte(std::uint32_t character)
{
    if (character < 0x80)
        return static_cast<unsigned char>(character);
    // The lowest matching byte wins. The counter is wider than a byte so that it can pass 0xFF and
    // end the loop.
    for (unsigned byte = 1; byte <= 0xFF; ++byte) {
        if (drawnCharacter(static_cast<unsigned char>(byte)) == character)
            return static_cast<unsigned char>(byte);
    }
    return std::nullopt;
}
