// gatekeep-edit's view of a DOS file: what the editor gets, and every byte back as it was.
#include "tools/gatekeep-edit/dosview.hpp"

#include <gtest/gtest.h>

namespace {

std::string everyByte()
{
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte)
        bytes += static_cast<char>(byte);
    return bytes;
}

} // namespace

TEST(EditView, WhatTheEditorGets)
{
    struct Case {
        std::string dos;
        std::string view;
    };
    const Case cases[] = {
        {"", ""},
        {"one\r\ntwo\r\n", "one\ntwo\n"},
        {"one\r\ntwo", "one\ntwo"},
        {"caf\x82 \x8A\x87\r\n", "caf\xC3\xA9 \xC3\xA8\xC3\xA7\n"},
        {"a\tb\r\n", "a\tb\n"},
        // A CR without LF, an LF without CR and a CR LF after a CR, as the programs read them.
        {"a\rb\r\n", "a\xE2\x99\xAA"
                     "b\n"},
        {"a\nb\r\n", "a\xE2\x97\x99"
                     "b\n"},
        {"a\r\r\n", "a\xE2\x99\xAA\n"},
        {"a\r", "a\xE2\x99\xAA"},
        {std::string("a\0b", 3), "a\xE2\x90\x80"
                                 "b"},
        {"\x1A"
         "after",
         "\xE2\x86\x92"
         "after"},
        {"\x1B[1m\x7F", "\xE2\x86\x90[1m\xE2\x8C\x82"},
        {"\xEF\xBB\xBF*\r\n", "\xE2\x88\xA9\xE2\x95\x97\xE2\x94\x90*\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.dos));
        EXPECT_EQ(viewOfDosText(c.dos), c.view);
    }
}

TEST(EditView, EndMarksKeptApart)
{
    struct Case {
        std::string bytes;
        std::string text;
        std::string endMarks;
    };
    const Case cases[] = {
        {"", "", ""},
        {"a\r\n", "a\r\n", ""},
        {"a\r\n\x1A", "a\r\n", "\x1A"},
        {"a\r\n\x1A\x1A", "a\r\n", "\x1A\x1A"},
        {"a\x1A"
         "b\x1A",
         "a\x1A"
         "b",
         "\x1A"},
        {"\x1A", "", "\x1A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const DosFileParts parts = splitEndMarks(c.bytes);
        EXPECT_EQ(parts.text, c.text);
        EXPECT_EQ(parts.endMarks, c.endMarks);
    }
}

// Whatever a file holds, its view comes back byte for byte, also after an editor that ends the
// last line and one that takes the last line end off.
TEST(EditView, EveryFileComesBackByteForByte)
{
    const std::string cases[] = {
        "",
        "one\r\ntwo\r\n",
        "one\r\ntwo",
        "one\r\ntwo\r",
        "one\ntwo\n",
        "\r\n\r\n",
        "\r\n",
        "\n",
        "a\r\r\nb\n\r\n",
        std::string("\0\0\r\n", 4),
        "\xE2\x90\x80 is no NUL here\r\n",
        "x\x1A"
        "y\r\n",
        everyByte(),
        everyByte() + "\r\n",
    };
    for (const std::string& dos : cases) {
        SCOPED_TRACE(testing::PrintToString(dos));
        const std::string view = viewOfDosText(dos);
        const LastLineEnd rule = lastLineEndOf(view);
        std::string ended = view;
        if (!ended.empty() && ended.back() != '\n')
            ended += '\n';
        // Taking the line end off a last line that is empty would take the line away.
        std::string open = view;
        if (open.size() >= 2 && open.back() == '\n' && open[open.size() - 2] != '\n')
            open.pop_back();
        for (const std::string& saved : {view, ended, open}) {
            const DosTextFromView back = dosTextFromView(saved, rule);
            ASSERT_FALSE(back.refused.has_value());
            EXPECT_EQ(back.text, dos);
        }
    }
}

TEST(EditView, TheWayBack)
{
    struct Case {
        std::string view;
        LastLineEnd lastLine;
        std::string dos;
    };
    const Case cases[] = {
        {"a\nb\n", LastLineEnd::AsWritten, "a\r\nb\r\n"},
        {"a\nb", LastLineEnd::AsWritten, "a\r\nb"},
        {"a\nb", LastLineEnd::Ended, "a\r\nb\r\n"},
        {"a\nb\n", LastLineEnd::Open, "a\r\nb"},
        {"a\r\nb\r\n", LastLineEnd::Open, "a\r\nb"},
        {"a\n\n", LastLineEnd::Open, "a\r\n"},
        {"", LastLineEnd::Ended, ""},
        // CR LF from an editor set to DOS line ends stays one line end.
        {"a\r\nb\r\n", LastLineEnd::AsWritten, "a\r\nb\r\n"},
        // A CR that no LF follows stays the byte it is.
        {"a\rb\n", LastLineEnd::AsWritten, "a\rb\r\n"},
        // The byte-order mark of an editor that saves UTF-8 with one is no character of the text.
        {"\xEF\xBB\xBF*\n", LastLineEnd::AsWritten, "*\r\n"},
        {"\xC5\x93\xEF\xBB\xBF\n", LastLineEnd::AsWritten, ""},
        {"\xC3\xA9\xC3\xA8\xC3\xA7\xC3\x87\n", LastLineEnd::AsWritten, "\x82\x8A\x87\x80\r\n"},
        {"\xE2\x96\x91\xC2\xA0\n", LastLineEnd::AsWritten, "\xB0\xFF\r\n"},
        {"\t\x1B\n", LastLineEnd::AsWritten, "\t\x1B\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.view));
        const DosTextFromView back = dosTextFromView(c.view, c.lastLine);
        EXPECT_EQ(back.text, c.dos);
        EXPECT_EQ(back.refused.has_value(), c.view.starts_with("\xC5\x93"));
    }
}

TEST(EditView, RefusedWhereItStands)
{
    struct Case {
        std::string view;
        std::size_t line;
        std::size_t column;
        std::uint32_t character;
        std::string described;
    };
    const Case cases[] = {
        {"VE2ZOE \xC5\x93uvre\n", 1, 8, 0x153, "U+0153 (\xC5\x93)"},
        {"one\ntwo\nl\xE2\x80\x99"
         "a\n",
         3, 2, 0x2019, "U+2019 (\xE2\x80\x99)"},
        {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n", 1, 5, 0x20AC, "U+20AC (\xE2\x82\xAC)"},
        {"\xEF\xBB\xBF\xC5\x92\n", 1, 1, 0x152, "U+0152 (\xC5\x92)"},
        {"caf\xE9\n", 1, 4, 0, "the byte E9, which begins no UTF-8 character"},
        {"a\r\n\xC2\x85\n", 2, 1, 0x85, "U+0085"},
        {"\xE2\x90\x80\xE2\x90\x81", 1, 2, 0x2401, "U+2401 (\xE2\x90\x81)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.view));
        const DosTextFromView back = dosTextFromView(c.view, LastLineEnd::AsWritten);
        ASSERT_TRUE(back.refused.has_value());
        EXPECT_EQ(back.text, "");
        EXPECT_EQ(back.refused->line, c.line);
        EXPECT_EQ(back.refused->column, c.column);
        EXPECT_EQ(back.refused->character, c.character);
        EXPECT_EQ(describeRefusal(*back.refused), c.described);
    }
}

TEST(EditView, LastLineRuleOfAView)
{
    EXPECT_EQ(lastLineEndOf(""), LastLineEnd::AsWritten);
    EXPECT_EQ(lastLineEndOf("a\n"), LastLineEnd::Ended);
    EXPECT_EQ(lastLineEndOf("\n"), LastLineEnd::Ended);
    EXPECT_EQ(lastLineEndOf("a\nb"), LastLineEnd::Open);
}
