// Bytes shown in a log line, a finding or a terminal: no byte outside printable ASCII gets through
// as it is, and each form says it its own way.
#include "common/printable.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(PrintableText, EachFormShowsEveryUnprintableByte)
{
    struct Case {
        std::string name;
        std::string bytes;
        std::string questionMark;
        std::string hexEscape;
    };
    const Case cases[] = {
        {"printable ASCII stays", "VE2DAN ~!", "VE2DAN ~!", "VE2DAN ~!"},
        {"CR LF", "a\r\nb", "a??b", "a^M\\x0Ab"},
        {"NUL, ESC and ^Z", std::string("\0\x1B\x1A", 3), "???", "\\x00\\x1B\\x1A"},
        {"DEL", "\x7F", "?", "\\x7F"},
        {"code page 437 letters", "caf\x82 \x8A", "caf? ?", "caf\\x82 \\x8A"},
        {"the last byte", "\xFF", "?", "\\xFF"},
        {"nothing", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printableText(c.bytes, Unprintable::QuestionMark), c.questionMark);
        EXPECT_EQ(printableText(c.bytes, Unprintable::HexEscape), c.hexEscape);
    }
}
