// Code page 437 and UTF-8, for the tools that show the sysop's files and a station's bytes on a
// Linux terminal or in a mail, and take text typed in UTF-8 back. GATEKEEP and KITTY never convert
// and never link this.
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
std::size_t utf8LengthAnnounced(unsigned char lead);

// The length of the UTF-8 character that starts at the offset (1 to 4), and the character; length
// 0 when the bytes there are no complete, shortest-form UTF-8 character (none of U+D800 to U+DFFF).
struct Utf8Character {
    std::size_t length = 0;
    std::uint32_t character = 0;
};
Utf8Character utf8CharacterAt(std::string_view text, std::size_t offset);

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
    std::string cutShort;
    Utf8Event event = Utf8Event::Waiting;
    std::string bytes;           // with Character and Broken
    std::uint32_t character = 0; // with Character
};

// Takes one byte of UTF-8 that comes in pieces cut anywhere (a station's reads, a file's blocks):
// `pending` holds the first bytes of a character, between two calls, until it is whole. The
// text's end cuts short a character still pending: its bytes are no character.
Utf8Taken takeUtf8Byte(std::string& pending, unsigned char byte);

// UTF-8 text as code page 437, read as takeUtf8Byte reads it, with `mark` in the place of each
// character that code page 437 cannot hold (controls stay controls: their graphics are refused)
// and of each piece that is no character (a character cut short, by another byte or by the end
// of the text, is one piece; so is a whole sequence that is no character).
std::string codePage437MarkingFromUtf8(std::string_view utf8, char mark);
