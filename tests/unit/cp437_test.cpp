// Code page 437 and UTF-8 both ways: the letters of the French texts, the drawn controls, and the
// characters that the code page cannot hold.
#include "common/cp437.hpp"

#include <gtest/gtest.h>

// Each test runs the two converters against one another: utf8FromCodePage437 makes UTF-8 from code
// page bytes, and codePage437FromUtf8 must give the same bytes back under the same Controls value.
// On success the result's refused is empty. On a refusal it tells where and what the bad character
// was, and bytes keeps what was converted before it.
TEST(CodePage437, EveryByteComesBackWhenControlsAreDrawn)
{
    std::string all;
    // The counter is an int because a char type could not reach 256 to end the loop. Byte 0 is
    // left out.
    for (int byte = 1; byte < 256; ++byte)
        all += static_cast<char>(byte);
    const std::string shown = utf8FromCodePage437(all, Controls::Draw);
    // Where char is signed, a UTF-8 byte such as E2 is negative and would pass for a control
    // without the cast.
    for (const char byte : shown)
        EXPECT_FALSE(static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F);
    const CodePage437Text back = codePage437FromUtf8(shown, Controls::Draw);
    EXPECT_FALSE(back.refused);
    EXPECT_EQ(back.bytes, all);
}

TEST(CodePage437, Conversions)
{
    struct Case {
        std::string cp437;
        Controls controls;
        std::string utf8;
    };
    // The literals are split because a hex escape takes in every hex digit after it: the e of "es"
    // would become part of \x82.
    const Case cases[] = {
        {"arriv\x82"
         "es \x8A\x87",
         Controls::Keep,
         "arriv\xC3\xA9"
         "es \xC3\xA8\xC3\xA7"},
        {"a\tb\r\n", Controls::Keep, "a\tb\r\n"},
        {"\x1B]2;x\x07", Controls::Draw, "\xE2\x86\x90]2;x\xE2\x80\xA2"},
        {"\x7F\xFF", Controls::Draw, "\xE2\x8C\x82\xC2\xA0"},
        {"", Controls::Draw, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf8FromCodePage437(c.cp437, c.controls), c.utf8);
        const CodePage437Text back = codePage437FromUtf8(c.utf8, c.controls);
        EXPECT_FALSE(back.refused);
        EXPECT_EQ(back.bytes, c.cp437);
    }
}

TEST(CodePage437, RefusesWhatItCannotHold)
{
    struct Case {
        std::string utf8;
        Controls controls;
        std::size_t offset;
        std::size_t length;
        std::uint32_t character;
    };
    // Offset and length count bytes of the UTF-8 text. Bytes that form no valid character are
    // refused one at a time with character 0, so the three-byte surrogate has length 1.
    const Case cases[] = {
        {"c\xC5\x93ur", Controls::Keep, 1, 2, 0x0153}, // oe ligature
        {"l\xE2\x80\x99"
         "eau",
         Controls::Keep, 1, 3, 0x2019},                 // right single quote
        {"\xE2\x98\xBA", Controls::Keep, 0, 3, 0x263A}, // a drawn control, not asked for
        {"ab\xE9", Controls::Keep, 2, 1, 0},            // Latin-1, no UTF-8
        {"\xC3", Controls::Draw, 0, 1, 0},              // cut short
        {"\xC0\xAF", Controls::Draw, 0, 1, 0},          // overlong
        {"\xED\xA0\x80", Controls::Draw, 0, 1, 0},      // a surrogate
        {"\xF0\x9F\x98\x80", Controls::Draw, 0, 4, 0x1F600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        const CodePage437Text result = codePage437FromUtf8(c.utf8, c.controls);
        ASSERT_TRUE(result.refused);
        EXPECT_EQ(result.refused->offset, c.offset);
        EXPECT_EQ(result.refused->length, c.length);
        EXPECT_EQ(result.refused->character, c.character);
        // What stands before the refused character is still delivered: "ab" for the third-last
        // kind of input, where E9 at offset 2 is refused.
        EXPECT_EQ(result.bytes, c.utf8.substr(0, c.offset));
    }
}
