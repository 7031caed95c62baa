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

// The length of the UTF-8 character that starts at the offset (1 to 4), and the character; length
// 0 when the bytes there are no complete, shortest-form UTF-8 character (none of U+D800 to U+DFFF).
struct Utf8Character {
    std::size_t length = 0;
    std::uint32_t character = 0;
};
Utf8Character utf8CharacterAt(std::string_view text, std::size_t offset);
