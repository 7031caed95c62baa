// Code page 437 and UTF-8 (and the 8-bit sets of older terminals, Latin-1 and windows-1252), for
// the tools that show the sysop's files and a station's bytes on a Linux terminal or in a mail, and
// take text typed in UTF-8 back. GATEKEEP and KITTY never convert and never link this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What becomes of the bytes 0x00 to 0x1F and 0x7F.
enum class Controls {
    Keep, // each stays the control it is (TAB, CR, LF and the rest pass as themselves)
    Draw, // each becomes the character that code page 437 draws for it (0x1B as U+2190, 0x07 as
          // U+2022), so that no byte reaches a terminal as a control
};

// The character that code page 437 draws for the byte: the graphics for 0x01 to 0x1F and 0x7F, a
// space for 0x00, ASCII for the rest of the lower half.
std::uint32_t drawnCharacter(unsigned char byte);

// The byte of code page 437 that draws the character; none for a character that it cannot hold.
// ASCII maps to itself, the graphics of the control bytes to those bytes.
std::optional<unsigned char> codePage437Byte(std::uint32_t character);

// The byte of code page 437 for a character typed or written in UTF-8: as codePage437Byte, but
// with Controls::Keep the graphics of the control bytes (U+263A for 0x01 and so on) are refused,
// since the byte would reach its reader as the control itself.
std::optional<unsigned char> codePage437ByteFor(std::uint32_t character, Controls controls);

// The text as UTF-8: bytes 0x80 to 0xFF as their code page 437 characters, the controls as asked.
std::string utf8FromCodePage437(std::string_view text, Controls controls);

// The 8-bit sets of terminals that are neither code page 437 nor UTF-8: one byte a character,
// ASCII below 0x80.
enum class EightBitSet {
    Latin1,      // ISO-8859-1: each byte is the character of its number (0x80 to 0x9F the C1
                 // controls)
    Windows1252, // Latin-1 but for 0x80 to 0x9F: the euro sign, quotes and dashes, Œ œ Š š Ž ž Ÿ
                 // and ƒ; five of them (0x81, 0x8D, 0x8F, 0x90, 0x9D) no character
};

// The character of the byte in the set; none for a byte that is no character of it.
std::optional<std::uint32_t> characterInSet(EightBitSet set, unsigned char byte);

// The byte of the set for the character; none for a character that the set lacks.
std::optional<unsigned char> byteInSet(EightBitSet set, std::uint32_t character);

// Code page 437 text in the set: bytes below 0x80 as they are, controls included; each byte above
// as its character in the set, or `missing` where the set lacks the character (the box drawing,
// the Greek letters, most of the symbols).
std::string eightBitFromCodePage437(EightBitSet set, std::string_view text, char missing);

// What becomes of CR and LF in a text shown by shownUtf8FromCodePage437.
enum class LineEnds {
    Drawn, // like any other control byte: a line of a mail, which must stay one line
    Kept,  // CR LF, a lone CR and a lone LF each end a line, as one LF: a terminal's text
};

// Code page 437 text as UTF-8 for a reader's eyes, in a mail or on a terminal: every control byte
// drawn as Controls::Draw draws it, so that no byte of a station's reaches the reader as a
// control, but for a TAB, which becomes `tabAs` (a TAB, or a space where a TAB has no place), and
// the line ends as asked.
std::string shownUtf8FromCodePage437(std::string_view text, char tabAs, LineEnds lineEnds);

// The UTF-8 form of one character (below U+110000).
void appendUtf8(std::string& into, std::uint32_t character);

// Where UTF-8 text could not be turned into code page 437.
struct Unconvertible {
    std::size_t offset = 0;      // of the character's first byte in the UTF-8 text
    std::size_t length = 1;      // its bytes (1 for a byte that starts no character)
    std::uint32_t character = 0; // the character; 0 when the bytes are no UTF-8 character
};

struct CodePage437Text {
    std::string bytes;                    // the text converted up to the first refusal
    std::optional<Unconvertible> refused; // the first character that code page 437 cannot hold
};

// UTF-8 text as code page 437. ASCII stays as it is, controls included. With Controls::Draw the
// graphics of the control bytes (U+263A for 0x01 and so on) become those bytes, so that a text
// shown with Draw comes back byte for byte but for NUL, which Draw shows as a space and so comes
// back as one (gatekeep-edit's view gives NUL a symbol of its own); with Keep they are refused
// like any character that code page 437 lacks. A sequence that is no UTF-8 character, or a
// character that code page 437 cannot hold, stops the conversion there and is told in `refused`.
CodePage437Text codePage437FromUtf8(std::string_view utf8, Controls controls);

// The bytes of the UTF-8 character that the byte begins: 1 for ASCII, 2 to 4 for a lead byte; 0
// for a byte that begins none (a continuation byte 0x80 to 0xBF, or 0xF8 to 0xFF).
inline std::size_t utf8LengthAnnounced(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// Whether the byte continues a UTF-8 character (0x80 to 0xBF).
inline bool isUtf8Continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The character that a lead byte and its continuation bytes write: the lead's bits below its
// length mark, then six bits of each continuation byte.
inline std::uint32_t utf8Bits(std::string_view sequence)
{
    const unsigned char lead = static_cast<unsigned char>(sequence[0]);
    std::uint32_t character = lead & (0x7Fu >> sequence.size());
    for (std::size_t at = 1; at < sequence.size(); ++at)
        character = (character << 6) | (static_cast<unsigned char>(sequence[at]) & 0x3F);
    return character;
}

// Whether the character, written in `length` bytes (2 to 4), is one that UTF-8 may write so: in
// its shortest form (a smaller one written longer is none), no surrogate (U+D800 to U+DFFF), not
// past U+10FFFF.
inline bool isUtf8CharacterOfLength(std::uint32_t character, std::size_t length)
{
    static constexpr std::uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    return character >= smallest[length] && character <= 0x10FFFF &&
           (character < 0xD800 || character > 0xDFFF);
}

// The length of the UTF-8 character that starts at the offset (1 to 4), and the character; length
// 0 when the bytes there are no complete, shortest-form UTF-8 character (none of U+D800 to U+DFFF).
struct Utf8Character {
    std::size_t length = 0;
    std::uint32_t character = 0;
};
Utf8Character utf8CharacterAt(std::string_view text, std::size_t offset);

// Up to four bytes of UTF-8: one character, or a piece of one.
struct Utf8Bytes {
    char bytes[4] = {};
    std::uint8_t length = 0;
    bool empty() const { return length == 0; }
    std::size_t size() const { return length; }
    std::string_view view() const { return {bytes, length}; }
    bool operator==(const Utf8Bytes& other) const { return view() == other.view(); }
};

// What one more byte of UTF-8 read a byte at a time makes of the text.
enum class Utf8Event {
    Waiting,   // the byte begins or continues a character that is not yet whole
    Character, // `bytes` are one character (an ASCII byte among them), `character` it
    Broken,    // `bytes` are no UTF-8 character: a byte that begins none, or a whole sequence
               // that is overlong, a surrogate (U+D800 to U+DFFF) or past U+10FFFF
};

struct Utf8Taken {
    // The bytes of a character begun before this byte and cut short by it (a byte that does not
    // continue it): no character. The byte itself then counts anew. Empty when none.
    Utf8Bytes cutShort;
    Utf8Event event = Utf8Event::Waiting;
    Utf8Bytes bytes;             // with Character and Broken
    std::uint32_t character = 0; // with Character
};

// Takes one byte of UTF-8 that comes in pieces cut anywhere (a station's reads, a file's blocks):
// `pending` holds the first bytes of a character, between two calls, until it is whole. The
// text's end cuts short a character still pending: its bytes are no character. Inline, since
// gatekeep-check's pass over a file's form takes every byte above ASCII through it.
inline Utf8Taken takeUtf8Byte(Utf8Bytes& pending, unsigned char byte)
{
    Utf8Taken taken;
    if (!pending.empty() && isUtf8Continuation(byte)) {
        pending.bytes[pending.length++] = static_cast<char>(byte);
        if (pending.length < utf8LengthAnnounced(static_cast<unsigned char>(pending.bytes[0])))
            return taken;
        taken.character = utf8Bits(pending.view());
        taken.event = isUtf8CharacterOfLength(taken.character, pending.length)
                          ? Utf8Event::Character
                          : Utf8Event::Broken;
        if (taken.event == Utf8Event::Broken)
            taken.character = 0;
        taken.bytes = pending;
        pending = Utf8Bytes{};
        return taken;
    }
    taken.cutShort = pending;
    pending = Utf8Bytes{};
    const std::size_t length = utf8LengthAnnounced(byte);
    if (length > 1) {
        pending.bytes[0] = static_cast<char>(byte);
        pending.length = 1;
        return taken;
    }
    taken.event = length == 1 ? Utf8Event::Character : Utf8Event::Broken;
    taken.bytes.bytes[0] = static_cast<char>(byte);
    taken.bytes.length = 1;
    taken.character = length == 1 ? byte : 0;
    return taken;
}

// UTF-8 text as code page 437, read as takeUtf8Byte reads it, with `mark` in the place of each
// character that code page 437 cannot hold (controls stay controls: their graphics are refused)
// and of each piece that is no character (a character cut short, by another byte or by the end
// of the text, is one piece; so is a whole sequence that is no character).
std::string codePage437MarkingFromUtf8(std::string_view utf8, char mark);
