// The shared field splitter, numbers in text, letter case and callsign search.
#include "common/commandtail.hpp"
#include "common/fields.hpp"
#include "common/numbers.hpp"

#include <gtest/gtest.h>

namespace {

// The text is the same for each call, and only the position in the splitter moves on. The number
// of calls is given because an empty field cannot mark the end: "a;;b" has one in its middle.
std::vector<std::string> fieldsOf(FieldSplitter& splitter, std::string_view text, std::size_t calls)
{
    std::vector<std::string> fields;
    for (std::size_t call = 0; call < calls; ++call)
        fields.push_back(nextField(splitter, text));
    return fields;
}

} // namespace

TEST(NextField, SplitsFromTheSharedPosition)
{
    struct Case {
        char delimiter;
        std::string_view text;
        std::vector<std::string> fields; // one for each call, then two more calls give empty text
    };
    // A run of spaces as delimiter counts as one, while each semicolon ends a field. Blanks before
    // a field are dropped and those after it stay: " \t25 ;x" gives "25 " and "x".
    const Case cases[] = {
        {' ', "A  B\tC  ", {"A", "B\tC"}},
        {';', "a ;b", {"a ", "b"}},
        {';', "a;;b", {"a", "", "b"}},
        {';', " \t25 ;x", {"25 ", "x"}},
        {';', "", {}},
        {' ', " \t ", {}},
        {';', ";", {""}},
        {';', "a;", {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        FieldSplitter splitter;
        setDelimiter(splitter, c.delimiter);
        std::vector<std::string> expected = c.fields;
        expected.insert(expected.end(), {"", ""});
        EXPECT_EQ(fieldsOf(splitter, c.text, expected.size()), expected);
    }
}

TEST(NextField, NewTextGoesOnFromTheOldPositionUntilReset)
{
    FieldSplitter splitter;
    EXPECT_EQ(nextField(splitter, "ab;cd"), "ab");
    // The first call left the position at 3, just after "ab;". In the new text that is where "34"
    // begins, and taking it moves the position to 6. The text "x" is shorter than that, so it
    // gives an empty field and the position stays.
    EXPECT_EQ(nextField(splitter, "12;34;56"), "34");
    EXPECT_EQ(nextField(splitter, "x"), "");
    EXPECT_EQ(splitter.position, 6u);
    resetPosition(splitter);
    EXPECT_EQ(nextField(splitter, "x;y"), "x");
}

TEST(ParseNumber, NeverFails)
{
    struct Case {
        std::string_view text;
        std::int16_t value;
    };
    // Spaces are skipped even between digits, so "1 2" is 12, but a tab or a plus sign stops the
    // number at 0. Values wrap at 16 bits: 123456 less 131072 is -7616.
    const Case cases[] = {
        {"42", 42},        {"   -7", -7},     {"1 2", 12}, {"12abc", 12}, {"+5", 0},
        {"- 5", -5},       {"--5", 0},        {"", 0},     {"65535", -1}, {"\t5", 0},
        {"32768", -32768}, {"65536", 0},      {"2x", 2},   {"x2", 0},     {"-1", -1},
        {"123456", -7616}, {"-32769", 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(parseNumber(c.text), c.value);
    }
}

TEST(FormatNumber, LeadingSpaceOrMinus)
{
    EXPECT_EQ(formatNumber(7), " 7");
    EXPECT_EQ(formatNumber(-3), "-3");
    EXPECT_EQ(formatNumber(0), " 0");
    EXPECT_EQ(formatNumber(-29200), "-29200");
    // The smallest value has no positive counterpart in 32 bits, so a formatter that simply
    // negates it would overflow.
    EXPECT_EQ(formatNumber(INT32_MIN), "-2147483648");
    EXPECT_EQ(formatNumber(INT32_MAX), " 2147483647");
}

TEST(UpperCase, OnlyAToZ)
{
    // Bytes above 7F stay as they are, and '{', which follows 'z' in ASCII, checks the upper end
    // of the range.
    EXPECT_EQ(upperCase("n0call-1 \x82\x8A z{"), "N0CALL-1 \x82\x8A Z{");
}

TEST(ContainsCallsign, PlainCaseSensitiveSearch)
{
    // The search finds the callsign inside a longer one too, so N0CALLX matches N0CALL.
    EXPECT_TRUE(containsCallsign("N0CALLX;10", "N0CALL"));
    EXPECT_FALSE(containsCallsign("n0call;10", "N0CALL"));
    // An empty callsign matches nothing, although a plain substring search would find it anywhere.
    EXPECT_FALSE(containsCallsign("N0CALL", ""));
    EXPECT_FALSE(containsCallsign("", "N0CALL"));
}

TEST(CommandTail, JoinedArgumentsEndingAtTheFirstLineBreak)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string tail;
    };
    // The arguments are joined with one space each, and blanks at the very front are dropped. An
    // end mark in one argument also cuts off all later ones: "ab\x1A" followed by "cd" leaves only
    // "ab".
    const Case cases[] = {
        {{}, ""},
        {{"N0CALL", "0", "x", "1"}, "N0CALL 0 x 1"},
        {{"N0CALL 0 x 1 y 1 reply  words"}, "N0CALL 0 x 1 y 1 reply  words"},
        {{" \tN0CALL", "1"}, "N0CALL 1"},
        {{"N0CALL 1 x 0 y 1 abc\r\n/EX"}, "N0CALL 1 x 0 y 1 abc"},
        {{"N0CALL", "1 x\nSP X", "more"}, "N0CALL 1 x"},
        {{"\r\nN0CALL"}, ""},
        // A ^Z ends the tail as a line break does: what stands before it is the reply.
        {{"N0CALL 1 x 1 y 0 sec\x1Ato"}, "N0CALL 1 x 1 y 0 sec"},
        {{"N0CALL", "1", "ab\x1A", "cd\r\nef"}, "N0CALL 1 ab"},
        {{"N0CALL 1 x 1 y 0 a\rb\x1A"}, "N0CALL 1 x 1 y 0 a"},
        {{"\x1AN0CALL 0"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"PROGRAM"};
        words.insert(words.end(), c.arguments.begin(), c.arguments.end());
        // The pointers lead into the strings of words, so words must not change once they are
        // collected. The closing null matches what main receives and is not part of the count
        // passed on.
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        SCOPED_TRACE(c.tail);
        EXPECT_EQ(commandTailFrom(static_cast<int>(words.size()), argv.data()), c.tail);
    }
}
