// Bytes from a file or a station made fit for a log line, standard error or a terminal, so that
// no byte of them can steer what shows them. Only the tools show bytes so; GATEKEEP and KITTY
// write what they write unchanged, and link none of this.
#pragma once

#include <string>
#include <string_view>

// What a byte outside printable ASCII (32 to 126) becomes.
enum class Unprintable {
    QuestionMark, // '?': a log line, a line on standard error
    HexEscape,    // "\x1A" (a CR as "^M"): a finding that must name the very bytes
};

// Adds the byte to the text, as the form says.
void appendPrintable(std::string& text, char byte, Unprintable form);

// The bytes, each one as appendPrintable adds it.
std::string printableText(std::string_view bytes, Unprintable form);
