// Bytes made fit for a log line, standard error or a terminal.
#include "common/printable.hpp"

#include <cstdio>

void appendPrintable(std::string& text, char byte, Unprintable form)
{
    // Taken as unsigned first: where char is signed, byte 0xE9 would be negative and come out
    // below as FFFFFFE9 instead of E9.
    const auto code = static_cast<unsigned char>(byte);
    if (code >= 32 && code <= 126) {
        text += byte;
        return;
    }
    switch (form) {
    case Unprintable::QuestionMark:
        text += '?';
        return;
    case Unprintable::HexEscape: {
        if (byte == '\r') {
            text += "^M";
            return;
        }
        // Backslash, x, two digits and the closing null: the code is at most 255, so five bytes
        // are enough.
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", code);
        text += hex;
        return;
    }
    }
}

std::string printableText(std::string_view bytes, Unprintable form)
{
    std::string text;
    // Enough for question marks, one per byte; an escape takes two or four characters, so the text
    // may still grow.
    text.reserve(bytes.size());
    for (const char byte : bytes)
        appendPrintable(text, byte, form);
    return text;
}
