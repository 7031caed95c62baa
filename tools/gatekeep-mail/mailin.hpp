// MAIL.IN as the host reads it: the messages that GATEKEEP appended, each from its line
// "SP CALLSIGN < FROM" to its line "/EX", and what lies around them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class PieceKind {
    Message,    // a whole message, its "/EX" line ended
    Unfinished, // from an "SP " line to the end, with no "/EX" line ended yet
    Stray,      // a line outside any message that is neither empty nor only ^Z
    Filler,     // empty lines and ^Z bytes outside any message
};

// A run of bytes of MAIL.IN; the pieces of a text follow each other and cover it whole.
struct Piece {
    PieceKind kind = PieceKind::Filler;
    std::size_t start = 0;
    std::size_t end = 0;            // just after its last line end
    std::vector<std::string> lines; // without line ends; a Message's lines without "/EX"
};

// Splits the bytes of MAIL.IN into its pieces. A line ends at CR LF, at CR or at LF; a line
// that starts with "SP " begins a message, and inside one every line up to "/EX" belongs to it,
// one that starts with "SP " too. A last "/EX" without a line end may be half written: the
// message counts as unfinished.
std::vector<Piece> splitMailIn(std::string_view text);

// Whether the bytes are nothing but ^Z marks, or nothing.
bool isOnlyEndMarks(std::string_view text);
