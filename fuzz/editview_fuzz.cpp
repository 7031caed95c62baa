// gatekeep-edit's view of a DOS file, any bytes: the view of a file comes back byte for byte and
// is UTF-8 for an editor, and a text typed in is refused at the first character that code page
// 437 lacks, or written as bytes whose view is the text again, held to the rules read character
// by character.
#include "fuzz/model.hpp"
#include "fuzz/support.hpp"

#include "common/cp437.hpp"
#include "tools/gatekeep-edit/dosview.hpp"

namespace {

constexpr std::uint32_t nulSymbol = 0x2400;
constexpr std::uint32_t drawnCarriageReturn = 0x266A; // the character of the byte 0x0D
constexpr std::uint32_t drawnLineFeed = 0x25D9;       // the character of the byte 0x0A

// The view by the rules, byte by byte: CR LF an LF, TAB itself, NUL its symbol, any other byte
// the character that code page 437 draws for it.
std::string modelView(std::string_view text)
{
    std::string view;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
            view += '\n';
            ++at;
        } else if (byte == '\t') {
            view += '\t';
        } else {
            appendUtf8(view, byte == 0 ? nulSymbol : drawnCharacter(byte));
        }
    }
    return view;
}

// A text typed in, with the editor's byte-order mark taken off and its last line ended as the
// rule says.
std::string_view withLastLine(std::string_view text, LastLineEnd lastLine, bool& addLineEnd)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    if (lastLine == LastLineEnd::Open && text.ends_with('\n')) {
        text.remove_suffix(1);
        if (text.ends_with('\r'))
            text.remove_suffix(1);
    }
    addLineEnd = lastLine == LastLineEnd::Ended && !text.empty() && !text.ends_with('\n');
    return text;
}

struct Line {
    std::string_view text; // without its line end, LF or CR LF
    bool ended = false;
};

std::vector<Line> linesOf(std::string_view text)
{
    std::vector<Line> lines;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        Line line{text.substr(0, newline), newline != std::string_view::npos};
        if (line.ended && line.text.ends_with('\r'))
            line.text.remove_suffix(1);
        lines.push_back(line);
        text = line.ended ? text.substr(newline + 1) : std::string_view();
    }
    return lines;
}

// The way back by the rules, a character at a time.
DosTextFromView modelDosText(std::string_view typed, LastLineEnd lastLine)
{
    bool addLineEnd = false;
    const std::vector<Line> lines = linesOf(withLastLine(typed, lastLine, addLineEnd));
    DosTextFromView result;
    for (std::size_t number = 0; number < lines.size(); ++number) {
        const std::string_view line = lines[number].text;
        std::size_t column = 1;
        for (std::size_t at = 0; at < line.size(); ++column) {
            const ModelCharacter read = modelUtf8Character(line, at);
            std::optional<unsigned char> byte;
            if (read.length > 0)
                byte = read.character == nulSymbol ? 0 : modelCodePage437Byte(read.character);
            if (!byte) {
                const std::size_t length = read.length == 0 ? 1 : read.length;
                result.refused = RefusedCharacter{number + 1, column, read.character,
                                                  std::string(line.substr(at, length))};
                result.text.clear();
                return result;
            }
            result.text += static_cast<char>(*byte);
            at += read.length;
        }
        if (lines[number].ended || addLineEnd)
            result.text += "\r\n";
    }
    return result;
}

// What the view of the written file shows for a text typed in, by the rules that the way back
// normalises with: the byte-order mark taken off; the last line ended as the rule says; CR LF an
// LF; a control byte typed in (all but TAB and LF) shown as the character that code page 437
// draws for it, NUL as its symbol; and a CR, typed or drawn, just before a drawn LF, which the
// file holds as CR LF, one line end.
std::string normalisedView(std::string_view typed, LastLineEnd lastLine)
{
    bool addLineEnd = false;
    const std::vector<Line> lines = linesOf(withLastLine(typed, lastLine, addLineEnd));
    std::vector<std::uint32_t> characters;
    for (std::size_t number = 0; number < lines.size(); ++number) {
        const std::string_view line = lines[number].text;
        for (std::size_t at = 0; at < line.size();) {
            const ModelCharacter read = modelUtf8Character(line, at);
            FUZZ_CHECK(read.length > 0);
            const std::uint32_t character = read.character;
            const bool control = character < 0x20 || character == 0x7F;
            if (character == 0)
                characters.push_back(nulSymbol);
            else if (control && character != '\t')
                characters.push_back(drawnCharacter(static_cast<unsigned char>(character)));
            else
                characters.push_back(character);
            at += read.length;
        }
        if (lines[number].ended || addLineEnd)
            characters.push_back('\n');
    }
    std::string view;
    for (std::size_t index = 0; index < characters.size(); ++index) {
        if (characters[index] == drawnCarriageReturn && index + 1 < characters.size() &&
            characters[index + 1] == drawnLineFeed) {
            view += '\n';
            ++index;
            continue;
        }
        appendUtf8(view, characters[index]);
    }
    return view;
}

// The view is UTF-8 whole, with no control byte but TAB and LF.
void checkShowable(std::string_view view)
{
    for (std::size_t at = 0; at < view.size();) {
        const ModelCharacter read = modelUtf8Character(view, at);
        FUZZ_CHECK(read.length > 0);
        const std::uint32_t character = read.character;
        FUZZ_CHECK(
            character == '\t' || character == '\n' ||
            (character >= 0x20 && character != 0x7F && !(character >= 0x80 && character < 0xA0)));
        at += read.length;
    }
}

// The file, its view saved as it is, with the last line ended and with its line end taken off
// (as editors do), comes back byte for byte.
void checkFileComesBack(std::string_view bytes)
{
    const DosFileParts parts = splitEndMarks(bytes);
    FUZZ_CHECK(parts.text + parts.endMarks == bytes);
    FUZZ_CHECK(parts.endMarks.find_first_not_of('\x1A') == std::string::npos);
    FUZZ_CHECK(!parts.text.ends_with('\x1A'));

    for (const std::string_view text : {std::string_view(parts.text), bytes}) {
        const std::string view = viewOfDosText(text);
        FUZZ_CHECK(view == modelView(text));
        checkShowable(view);
        const LastLineEnd rule = lastLineEndOf(view);
        FUZZ_CHECK(rule == (view.empty()          ? LastLineEnd::AsWritten
                            : view.back() == '\n' ? LastLineEnd::Ended
                                                  : LastLineEnd::Open));
        std::string ended = view;
        if (!ended.empty() && !ended.ends_with('\n'))
            ended += '\n';
        // Taking the line end off a last line that is empty would take the line away.
        std::string open = view;
        if (open.size() >= 2 && open.ends_with('\n') && open[open.size() - 2] != '\n')
            open.pop_back();
        for (const std::string& saved : {view, ended, open}) {
            const DosTextFromView back = dosTextFromView(saved, rule);
            FUZZ_CHECK(!back.refused);
            FUZZ_CHECK(back.text == text);
        }
    }
}

// A text typed in is written as the rules write it, or refused where they refuse it; the view
// of what is written is the text as the way back normalises it.
void checkTypedText(std::string_view typed, LastLineEnd lastLine)
{
    const DosTextFromView converted = dosTextFromView(typed, lastLine);
    const DosTextFromView expected = modelDosText(typed, lastLine);
    FUZZ_CHECK(converted.refused.has_value() == expected.refused.has_value());
    FUZZ_CHECK(converted.text == expected.text);
    if (converted.refused) {
        const RefusedCharacter& refused = *converted.refused;
        FUZZ_CHECK(refused.line == expected.refused->line);
        FUZZ_CHECK(refused.column == expected.refused->column);
        FUZZ_CHECK(refused.character == expected.refused->character);
        FUZZ_CHECK(refused.bytes == expected.refused->bytes);
        FUZZ_CHECK(converted.text.empty());
        FUZZ_CHECK(!describeRefusal(refused).empty());
        return;
    }
    FUZZ_CHECK(viewOfDosText(converted.text) == normalisedView(typed, lastLine));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Input: byte 0 the rule of the last line for a text typed in (its value modulo 3), the rest
    // the bytes, taken both as a DOS file and as the text that the sysop saved.
    if (size < 1)
        return 0;
    const LastLineEnd rules[] = {LastLineEnd::AsWritten, LastLineEnd::Ended, LastLineEnd::Open};
    const std::string_view bytes = bytesOf(data + 1, size - 1);
    checkFileComesBack(bytes);
    checkTypedText(bytes, rules[data[0] % 3]);
    return 0;
}
