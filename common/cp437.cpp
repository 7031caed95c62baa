// Code page 437 and UTF-8: one table of what each byte draws, read both ways; and the 8-bit sets
// that some terminals still use.
#include "common/cp437.hpp"

#include "common/textread.hpp"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// The characters that code page 437 draws for the bytes 0x00 to 0x1F.
constexpr std::uint16_t lowerControls[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

constexpr std::uint16_t houseCharacter = 0x2302; // 0x7F

// The characters of the bytes 0x80 to 0xFF.
constexpr std::uint16_t upperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The characters of windows-1252's bytes 0x80 to 0x9F; 0 where it has none. Its other bytes are
// Latin-1's.
constexpr std::uint16_t windows1252Marks[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Only the ASCII control range counts. The bytes 0x80 to 0x9F, controls in Latin-1, are letters
// and signs in code page 437.
bool isControl(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

struct ReverseEntry {
    std::uint32_t character;
    unsigned char byte;
};

// Every character above ASCII that a byte draws, sorted by character, for the way back.
const std::array<ReverseEntry, 161>& reverseTable()
{
    // Built once, at the first call, from the same tables that drawnCharacter reads, so the two
    // directions cannot drift apart when an entry changes.
    static const std::array<ReverseEntry, 161> table = [] {
        std::array<ReverseEntry, 161> entries{};
        std::size_t count = 0;
        // Starts at 1 because NUL draws a space, and a space must come back as 0x20, not as NUL.
        for (unsigned byte = 1; byte < 0x20; ++byte)
            entries[count++] = {lowerControls[byte], static_cast<unsigned char>(byte)};
        entries[count++] = {houseCharacter, 0x7F};
        for (unsigned byte = 0x80; byte <= 0xFF; ++byte)
            entries[count++] = {upperHalf[byte - 0x80], static_cast<unsigned char>(byte)};
        // codePage437Byte searches this table by halving, which works only while it is sorted by
        // character.
        std::sort(entries.begin(), entries.end(), [](const ReverseEntry& a, const ReverseEntry& b) {
            return a.character < b.character;
        });
        return entries;
    }();
    return table;
}

} // namespace

std::uint32_t drawnCharacter(unsigned char byte)
{
    if (byte < 0x20)
        return lowerControls[byte];
    if (byte == 0x7F)
        return houseCharacter;
    if (byte < 0x80)
        return byte;
    return upperHalf[byte - 0x80];
}

std::optional<unsigned char> codePage437Byte(std::uint32_t character)
{
    // ASCII returns before the search, controls included, so the table needs to answer only for
    // characters from 0x80 up.
    if (character < 0x80)
        return static_cast<unsigned char>(character);
    const auto& table = reverseTable();
    const auto found = std::lower_bound(
        table.begin(), table.end(), character,
        [](const ReverseEntry& entry, std::uint32_t wanted) { return entry.character < wanted; });
    // lower_bound gives the first entry that is not smaller, which may be another character:
    // U+20AC lands on the entry for U+2190. Without the comparison it would come back as byte
    // 0x1B.
    if (found == table.end() || found->character != character)
        return std::nullopt;
    return found->byte;
}

std::optional<unsigned char> codePage437ByteFor(std::uint32_t character, Controls controls)
{
    const std::optional<unsigned char> byte = codePage437Byte(character);
    // Tells a graphic from a real control by the character, not by the byte: U+25CB and U+0009
    // both give byte 0x09, but only the first is a drawn control. A typed TAB therefore passes
    // under Keep.
    const bool drawnControl = byte && character >= 0x80 && isControl(*byte);
    if (drawnControl && controls == Controls::Keep)
        return std::nullopt;
    return byte;
}

void appendUtf8(std::string& into, std::uint32_t character)
{
    // Each branch takes the shortest form that holds the character, the only form that
    // isUtf8CharacterOfLength accepts on the way back. U+2190 takes the third branch and becomes
    // 0xE2 0x86 0x90.
    if (character < 0x80) {
        into += static_cast<char>(character);
    } else if (character < 0x800) {
        into += static_cast<char>(0xC0 | (character >> 6));
        into += static_cast<char>(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        into += static_cast<char>(0xE0 | (character >> 12));
        into += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        into += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        into += static_cast<char>(0xF0 | (character >> 18));
        into += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
        into += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        into += static_cast<char>(0x80 | (character & 0x3F));
    }
}

std::string utf8FromCodePage437(std::string_view text, Controls controls)
{
    std::string result;
    result.reserve(text.size());
    for (const char byte : text) {
        const unsigned char value = static_cast<unsigned char>(byte);
        // Bytes from 0x80 up go through the table under either setting; the setting decides only
        // about control bytes.
        if (value < 0x80 && (controls == Controls::Keep || !isControl(value)))
            result += byte;
        else
            appendUtf8(result, drawnCharacter(value));
    }
    return result;
}

std::string shownUtf8FromCodePage437(std::string_view text, char tabAs, LineEnds lineEnds)
{
    std::string shown;
    shown.reserve(text.size());
    // The outer loop takes one line a pass and the inner one cuts that line at its TABs. Both
    // kinds of separator are taken out before the rest is drawn.
    for (std::size_t start = 0;;) {
        // With Drawn the whole text counts as one line, so CR and LF stay in it and are drawn as
        // U+266A and U+25D9.
        const std::size_t lineEnd = lineEnds == LineEnds::Drawn
                                        ? text.size()
                                        : findLineEndOfAnyKind(text, start, CtrlZRole::Ordinary);
        const std::string_view line = text.substr(start, lineEnd - start);
        for (std::size_t piece = 0;;) {
            const std::size_t tab = line.find('\t', piece);
            // The TAB is left out of the piece, since Draw would turn it into U+25CB. When no TAB
            // is left, tab is npos and the huge count is clamped by substr to the end of the line.
            shown += utf8FromCodePage437(line.substr(piece, tab - piece), Controls::Draw);
            if (tab == std::string_view::npos)
                break;
            shown += tabAs;
            piece = tab + 1;
        }
        if (lineEnd == text.size())
            return shown;
        shown += '\n';
        start = lineEnd + 1;
        // Steps over the second byte of a two-byte line end, so that CR LF gives one LF and not
        // two.
        if (start < text.size() && continuesLineEnd(text[lineEnd], text[start]))
            ++start;
    }
}

// The offset must lie below text.size(): the lead byte is read before any check, and the
// subtraction below relies on it too.
Utf8Character utf8CharacterAt(std::string_view text, std::size_t offset)
{
    const unsigned char lead = static_cast<unsigned char>(text[offset]);
    const std::size_t length = utf8LengthAnnounced(lead);
    if (length == 1)
        return {1, lead};
    if (length == 0 || text.size() - offset < length)
        return {};
    // utf8Bits masks the continuation bytes without looking at their top bits, so they must be
    // checked first.
    for (std::size_t at = 1; at < length; ++at) {
        if (!isUtf8Continuation(static_cast<unsigned char>(text[offset + at])))
            return {};
    }
    const std::uint32_t character = utf8Bits(text.substr(offset, length));
    // Well-formed bytes can still spell a forbidden character: 0xC0 0x80 decodes to 0, below the
    // 0x80 that two bytes must at least write, and is refused.
    if (!isUtf8CharacterOfLength(character, length))
        return {};
    return {length, character};
}

CodePage437Text codePage437FromUtf8(std::string_view utf8, Controls controls)
{
    CodePage437Text result;
    // Each character read gives one byte, so the result is never longer than the input.
    result.bytes.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const Utf8Character read = utf8CharacterAt(utf8, at);
        // Length 0 must end the loop here, since adding it to the position would never move on.
        if (read.length == 0) {
            result.refused = Unconvertible{at, 1, 0};
            return result;
        }
        const std::optional<unsigned char> byte = codePage437ByteFor(read.character, controls);
        if (!byte) {
            result.refused = Unconvertible{at, read.length, read.character};
            return result;
        }
        result.bytes += static_cast<char>(*byte);
        at += read.length;
    }
    return result;
}

// Unlike codePage437FromUtf8, this never stops at a bad piece: it puts the mark there and reads
// on.
std::string codePage437MarkingFromUtf8(std::string_view utf8, char mark)
{
    std::string result;
    result.reserve(utf8.size());
    Utf8Bytes pending;
    for (const char byte : utf8) {
        const Utf8Taken taken = takeUtf8Byte(pending, static_cast<unsigned char>(byte));
        // One byte can both cut a character short and count itself, so this is checked apart from
        // the event. With '?' as the mark, 0xE2 0x86 'A' gives "?A", and 0xE2 0xFF gives two
        // marks.
        if (!taken.cutShort.empty())
            result += mark;
        if (taken.event == Utf8Event::Broken)
            result += mark;
        if (taken.event != Utf8Event::Character)
            continue;
        const std::optional<unsigned char> converted =
            codePage437ByteFor(taken.character, Controls::Keep);
        result += converted ? static_cast<char>(*converted) : mark;
    }
    // A character still unfinished when the text ends is cut short by no later byte, so it gets
    // its mark here.
    if (!pending.empty())
        result += mark;
    return result;
}

std::optional<std::uint32_t> characterInSet(EightBitSet set, unsigned char byte)
{
    if (set == EightBitSet::Windows1252 && byte >= 0x80 && byte < 0xA0) {
        const std::uint32_t character = windows1252Marks[byte - 0x80];
        // A 0 in the table is a hole, not NUL: byte 0x81 gives no character, while 0x80 gives
        // U+20AC.
        if (character == 0)
            return std::nullopt;
        return character;
    }
    return byte;
}

std::optional<unsigned char> byteInSet(EightBitSet set, std::uint32_t character)
{
    if (set == EightBitSet::Windows1252) {
        // These numbers are Latin-1's C1 controls. Passed through as bytes they would show as
        // other marks in windows-1252, U+0080 as the euro sign.
        if (character >= 0x80 && character < 0xA0)
            return std::nullopt;
        const auto* const end = std::end(windows1252Marks);
        const auto* const found = std::find(std::begin(windows1252Marks), end, character);
        // The lower bound keeps the holes from matching: character 0 is found at index 1 and would
        // otherwise become byte 0x81. A real mark gives its place in the table, as U+0192 at index
        // 3 gives 0x83.
        if (character >= 0x100 && found != end)
            return static_cast<unsigned char>(0x80 + (found - std::begin(windows1252Marks)));
    }
    // What is left below 0x100 has the same number as its byte in both sets; anything higher has
    // no byte.
    if (character >= 0x100)
        return std::nullopt;
    return static_cast<unsigned char>(character);
}

std::string eightBitFromCodePage437(EightBitSet set, std::string_view text, char missing)
{
    std::string result;
    result.reserve(text.size());
    for (const char byte : text) {
        const unsigned char value = static_cast<unsigned char>(byte);
        if (value < 0x80) {
            result += byte;
            continue;
        }
        const std::optional<unsigned char> converted = byteInSet(set, upperHalf[value - 0x80]);
        result += converted ? static_cast<char>(*converted) : missing;
    }
    return result;
}
