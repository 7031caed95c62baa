// Code page 437 and UTF-8 both ways: the letters of the French texts, the drawn controls, and the
// characters that the code page cannot hold.
#include "common/cp437.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Text is converted between code page 437, UTF-8 and two eight-bit sets, mostly in both
// directions, and compared byte by byte. The whole-text conversions either stop at the first
// character they cannot hold and say where it is, or put a mark in its place and go on. Under
// them, takeUtf8Byte is tested as a reader fed one byte at a time, whose unfinished sequence lives
// in a Utf8Bytes that the caller keeps between calls and must look at when the input ends. The
// controls mode decides whether control bytes stay as they are or become the pictures code page
// 437 has for them.
TEST(CodePage437, EveryByteComesBackWhenControlsAreDrawn)
{
    std::string all;
    // Starts at 1, so NUL is not covered. The counter is an int because an unsigned char could not
    // reach 256 and the loop would not end.
    for (int byte = 1; byte < 256; ++byte)
        all += static_cast<char>(byte);
    const std::string shown = utf8FromCodePage437(all, Controls::Draw);
    // The cast matters where char is signed: the bytes of a longer UTF-8 sequence would be
    // negative there and count as below 0x20.
    for (const char byte : shown)
        EXPECT_FALSE(static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F);
    const CodePage437Text back = codePage437FromUtf8(shown, Controls::Draw);
    EXPECT_FALSE(back.refused);
    // Getting the same 255 bytes back also proves that no two of them are drawn as the same
    // character.
    EXPECT_EQ(back.bytes, all);
}

TEST(CodePage437, Conversions)
{
    struct Case {
        std::string cp437;
        Controls controls;
        std::string utf8;
    };
    // Keep passes tab, CR and LF through, while Draw turns ESC into a left arrow, BEL into a
    // bullet and 7F into the house. The first literals are split because a hex escape would take
    // the "e" after \x82 as one more digit.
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
        // The way back must use the same mode: under Keep, a drawn picture is not turned into its
        // control byte.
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
    // Offsets and lengths count UTF-8 bytes. In the first row "c" is byte 0, so the ligature is at
    // offset 1 with length 2. A valid character that the code page lacks is reported whole with
    // its number; where the bytes are not UTF-8, the length is 1 and the character 0.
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
        // Must stop the test on failure, because the next lines dereference the refusal.
        ASSERT_TRUE(result.refused);
        EXPECT_EQ(result.refused->offset, c.offset);
        EXPECT_EQ(result.refused->length, c.length);
        EXPECT_EQ(result.refused->character, c.character);
        // What was converted before the refusal is kept. It can be compared with the UTF-8 input
        // because in these rows nothing but ASCII stands before the refused place.
        EXPECT_EQ(result.bytes, c.utf8.substr(0, c.offset));
    }
}

namespace {

// What takeUtf8Byte makes of the bytes, fed one at a time, and of their end: "a" for a character
// (written U+XXXX above ASCII), "cut" and "broken" for bytes that are no character, each with
// its bytes in hex.
std::vector<std::string> utf8Pieces(std::string_view text)
{
    const auto hex = [](std::string_view bytes) {
        std::string shown;
        for (const char byte : bytes) {
            // Room for a space, two digits and the closing NUL. The cast below keeps a negative
            // char from printing as more than two digits.
            char digits[4];
            std::snprintf(digits, sizeof digits, " %02X", static_cast<unsigned char>(byte));
            shown += digits;
        }
        return shown;
    };
    std::vector<std::string> pieces;
    // Holds a sequence that has begun but is not complete, and so must outlive each call.
    Utf8Bytes pending;
    for (const char byte : text) {
        const Utf8Taken taken = takeUtf8Byte(pending, static_cast<unsigned char>(byte));
        // Looked at before the event, because one byte can both cut a sequence short and be a
        // character itself: C3 followed by "a" gives "cut C3" and then "a".
        if (!taken.cutShort.empty())
            pieces.push_back("cut" + hex(taken.cutShort.view()));
        if (taken.event == Utf8Event::Broken)
            pieces.push_back("broken" + hex(taken.bytes.view()));
        // A byte that merely begins or continues a sequence adds no piece; it waits in pending.
        if (taken.event != Utf8Event::Character)
            continue;
        // The longest text is "U+10FFFF", 8 characters and a NUL; the 4 in the format is a least
        // width and cuts nothing off.
        char character[16];
        std::snprintf(character, sizeof character, "U+%04X", taken.character);
        pieces.push_back(taken.character < 0x80 ? std::string(taken.bytes.view())
                                                : character + hex(taken.bytes.view()));
    }
    // The reader cannot know that the input has ended, so a sequence still waiting is reported
    // here: "ok" and then E2 82 gives "cut E2 82".
    if (!pending.empty())
        pieces.push_back("cut" + hex(pending.view()));
    return pieces;
}

} // namespace

TEST(Utf8Reader, SequencesWholeBrokenAndCutShort)
{
    struct Case {
        std::string name;
        std::string utf8;
        std::vector<std::string> pieces;
    };
    // A sequence with its full number of bytes but a forbidden value is broken as one piece, as F4
    // 90 80 80, which would be U+110000. One that meets another byte too early is cut, and that
    // byte is read afresh. A byte that can neither lead nor continue here, such as F8 or a lone
    // 80, is broken by itself.
    const Case cases[] = {
        {"ascii", "a\r\n", {"a", "\r", "\n"}},
        {"two bytes", "\xC3\xA9", {"U+00E9 C3 A9"}},
        {"three bytes", "\xE2\x94\x80", {"U+2500 E2 94 80"}},
        {"four bytes", "\xF0\x9F\x98\x80", {"U+1F600 F0 9F 98 80"}},
        {"the least of each length",
         "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80",
         {"U+0080 C2 80", "U+0800 E0 A0 80", "U+10000 F0 90 80 80"}},
        {"the last character", "\xF4\x8F\xBF\xBF", {"U+10FFFF F4 8F BF BF"}},
        {"past the last character", "\xF4\x90\x80\x80", {"broken F4 90 80 80"}},
        {"overlong slash in two", "\xC0\xAF", {"broken C0 AF"}},
        {"overlong in two, highest", "\xC1\xBF", {"broken C1 BF"}},
        {"overlong in three", "\xE0\x80\xAF", {"broken E0 80 AF"}},
        {"overlong in four", "\xF0\x80\x80\xAF", {"broken F0 80 80 AF"}},
        {"first surrogate", "\xED\xA0\x80", {"broken ED A0 80"}},
        {"last surrogate", "\xED\xBF\xBF", {"broken ED BF BF"}},
        {"just below the surrogates", "\xED\x9F\xBF", {"U+D7FF ED 9F BF"}},
        {"lone continuation",
         "a\x80"
         "b",
         {"a", "broken 80", "b"}},
        {"no lead at all", "\xF8\xFF", {"broken F8", "broken FF"}},
        {"cut by ascii",
         "\xC3"
         "a",
         {"cut C3", "a"}},
        {"cut by another lead", "\xE2\x82\xC3\xA9", {"cut E2 82", "U+00E9 C3 A9"}},
        {"cut by a line end", "\xF0\x9F\x98\r", {"cut F0 9F 98", "\r"}},
        {"cut by the end", "ok\xE2\x82", {"o", "k", "cut E2 82"}},
        {"latin-1, no utf-8", "caf\xE9", {"c", "a", "f", "cut E9"}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8Pieces(c.utf8), c.pieces);
    }
}

TEST(Utf8Reader, MarkingConversionPutsOneMarkForEachPieceThatCannotBeHeld)
{
    struct Case {
        std::string name;
        std::string utf8;
        std::string cp437;
    };
    // The marks follow the reader's pieces, not the bytes: overlong C0 AF is one piece and gives
    // one mark, two lone continuation bytes give two. Control bytes stay, but the picture of a
    // control gets a mark, as under Keep.
    const Case cases[] = {
        {"letters", "\xC3\xA9t\xC3\xA8", "\x82t\x8A"},
        {"controls stay", "a\tb\x1B", "a\tb\x1B"},
        {"no such letter", "\xC3\x88ve", "?ve"},
        {"a drawn control", "\xE2\x98\xBA!", "?!"},
        {"the house", "\xE2\x8C\x82", "?"},
        {"overlong", "\xC0\xAFx", "?x"},
        {"surrogate", "\xED\xA0\x80x", "?x"},
        {"cut short inside", "\xE2\x82t", "?t"},
        {"cut short at the end", "t\xE2\x82", "t?"},
        {"lone continuations", "\x80\x80", "??"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codePage437MarkingFromUtf8(c.utf8, '?'), c.cp437);
    }
}

TEST(EightBitSets, EachByteAndItsCharacterBothWays)
{
    struct Case {
        EightBitSet set;
        unsigned char byte;
        std::optional<std::uint32_t> character; // none: the byte is no character of the set
    };
    // In Latin-1 each byte has the number of its character. Windows-1252 differs from it between
    // 80 and 9F, where 83 is U+0192 for example, and five bytes there stand for no character.
    const Case cases[] = {
        {EightBitSet::Latin1, 0x41, 0x41},
        {EightBitSet::Latin1, 0x83, 0x83},
        {EightBitSet::Latin1, 0xE9, 0xE9},
        {EightBitSet::Latin1, 0xFF, 0xFF},
        {EightBitSet::Windows1252, 0x80, 0x20AC},
        {EightBitSet::Windows1252, 0x83, 0x0192},
        {EightBitSet::Windows1252, 0x9C, 0x0153},
        {EightBitSet::Windows1252, 0x9F, 0x0178},
        {EightBitSet::Windows1252, 0xE9, 0xE9},
        {EightBitSet::Windows1252, 0x81, std::nullopt},
        {EightBitSet::Windows1252, 0x8D, std::nullopt},
        {EightBitSet::Windows1252, 0x8F, std::nullopt},
        {EightBitSet::Windows1252, 0x90, std::nullopt},
        {EightBitSet::Windows1252, 0x9D, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(characterInSet(c.set, c.byte), c.character);
        // A byte without a character has nothing to convert back.
        if (c.character) {
            EXPECT_EQ(byteInSet(c.set, *c.character), c.byte);
        }
    }
    // What a set lacks: windows-1252 has no C1 control, neither set a character past its 256.
    EXPECT_EQ(byteInSet(EightBitSet::Windows1252, 0x83), std::nullopt);
    // The same character that Windows-1252 holds as byte 83 has no place in Latin-1, so the answer
    // is none and not a number cut down to 92.
    EXPECT_EQ(byteInSet(EightBitSet::Latin1, 0x0192), std::nullopt);
    EXPECT_EQ(byteInSet(EightBitSet::Latin1, 0x2500), std::nullopt);
    // Every byte of each set comes back from its character.
    for (const EightBitSet set : {EightBitSet::Latin1, EightBitSet::Windows1252}) {
        // An int, so that the count can pass 255 and end the loop.
        for (int byte = 0; byte < 256; ++byte) {
            const std::optional<std::uint32_t> character =
                characterInSet(set, static_cast<unsigned char>(byte));
            if (character) {
                EXPECT_EQ(byteInSet(set, *character), byte);
            }
        }
    }
}

TEST(EightBitSets, CodePage437TextInEachSet)
{
    struct Case {
        EightBitSet set;
        std::string cp437;
        std::string sent;
    };
    // The conversion goes by character and not by byte value: 8A is è in code page 437 and is sent
    // as E8. Byte 9F, U+0192, becomes a mark in Latin-1 but 83 in Windows-1252; C4, a line-drawing
    // character, is a mark in both. The control bytes 1B and 7F pass unchanged.
    const Case cases[] = {
        {EightBitSet::Latin1, "Acc\x8As refus\x82\r\n", "Acc\xE8s refus\xE9\r\n"},
        {EightBitSet::Latin1, "\x9F\xC4\xE0\x1B\x7F", "??\?\x1B\x7F"},
        {EightBitSet::Windows1252, "\x9F\xC4\x98", "\x83?\xFF"},
        {EightBitSet::Windows1252, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cp437);
        EXPECT_EQ(eightBitFromCodePage437(c.set, c.cp437, '?'), c.sent);
    }
}
