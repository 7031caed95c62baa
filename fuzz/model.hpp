// Plain restatements of the text rules, kept as simple as they can be, against which the fuzz
// targets hold the library's fast readers and splitters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ModelLine {
    std::string text;
    bool endOfInput = false;
    bool cut = false; // the line is longer than a reader holds; `text` is its first bytes
};

// A file's bytes and the reading position, read by the rules one byte at a time.
struct ModelReader {
    std::string_view bytes;
    std::size_t at = 0;
};

// The next line, whole, whatever its length.
ModelLine modelReadWholeLine(ModelReader& reader);
// A whole line as a reader gives it: one longer than lineLengthLimit cut to its first bytes.
ModelLine modelHeld(ModelLine line);
// The next line as a reader gives it.
ModelLine modelReadLine(ModelReader& reader);
bool modelAtEnd(const ModelReader& reader);
std::string modelNextNonComment(ModelReader& reader);
// The searches as the test-before-reading loop makes them: the next line that holds the text
// anywhere in its whole length (none for an empty text or one with a CR or a ^Z, which reads
// nothing), and the next line whose first byte is one of the bytes, each as a reader gives it.
// None at the end.
std::optional<ModelLine> modelFindContaining(ModelReader& reader, std::string_view text);
std::optional<ModelLine> modelFindStartingWith(ModelReader& reader, std::string_view firstBytes);

struct ModelSplitter {
    char delimiter = ';';
    std::size_t position = 0;
};
std::string modelNextField(ModelSplitter& splitter, std::string_view text);
std::int16_t modelParseNumber(std::string_view text);

// A listed station's password as the lookup finds it, read until the mark.
struct ModelLookup {
    bool unreadable = false; // a line whose password it takes is too long to hold
    bool listed = false;
    bool hasDefault = false;
    std::string password;        // the station line's password field
    std::string defaultPassword; // the last default line's
    bool plain = false;
};
ModelLookup modelLookup(std::string_view list, std::string_view callsign);
// The password that a challenge is drawn from and answered with.
std::string modelPasswordInForce(const ModelLookup& lookup);

// The challenge that a pending-response file holds: the plain mark, or five positions.
struct ModelChallenge {
    bool plain = false;
    std::vector<std::size_t> positions;
};
std::optional<ModelChallenge> modelPending(std::string_view file);
// Whether the reply answers the challenge for the password: the whole password (not empty) for
// the plain mark, else five bytes, each the password's at the position of the same rank.
bool modelAnswers(const ModelChallenge& challenge, const std::string& password,
                  const std::string& reply);

// A UTF-8 character as the table of well-formed byte sequences gives it, byte by byte: its length
// (1 to 4) and the character; length 0 when the bytes at the offset begin none.
struct ModelCharacter {
    std::size_t length = 0;
    std::uint32_t character = 0;
};
ModelCharacter modelUtf8Character(std::string_view text, std::size_t offset);

// The byte of code page 437 that draws the character, found by trying every byte: ASCII as
// itself, anything else as the byte above 0 whose drawn character it is. None when no byte draws
// it.
std::optional<unsigned char> modelCodePage437Byte(std::uint32_t character);
