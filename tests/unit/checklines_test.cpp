// gatekeep-check splits a sysop's file into the lines that readLine gives, with the same marks.
#include "tools/gatekeep-check/doslines.hpp"

#include "common/textread.hpp"
#include "testdir.hpp"

#include <gtest/gtest.h>

using CheckLines = InFreshDirectory;

TEST_F(CheckLines, SameLinesAndMarksAsReadLine)
{
    const std::string cases[] = {
        "",           "one\r\ntwo\r\n",
        "one\r\ntwo", "one\r\ntwo\r",
        "one\ntwo\n", "one\rtwo\r\n",
        "\r\n\r\n",   "one\r\n\x1A",
        "one\r\x1A",  "one\x1A two\r\n",
        "\x1A",       "a\r\nb\r\n\x1A\x1A",
        "a\n\r\nb",   "\r",
        "\n",
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        const std::string path = "FILE.TXT";
        putBytes(path, bytes);

        TextReader file = openTextReader(path);
        std::vector<LineRead> expected;
        for (;;) {
            LineRead line = readLine(file);
            const bool marked = line.endOfInput;
            expected.push_back(std::move(line));
            if (marked)
                break;
        }
        const DosFile split = readDosFile(path, "FILE.TXT");
        std::vector<DosLine> lines = split.lines;
        // readLine gives one more empty line with the mark after a proper last line end.
        if (lines.empty() || !lines.back().endOfInput) {
            ASSERT_TRUE(expected.back().text.empty());
            ASSERT_TRUE(expected.back().endOfInput);
            expected.pop_back();
        }
        ASSERT_EQ(lines.size(), expected.size());
        for (std::size_t index = 0; index < lines.size(); ++index) {
            EXPECT_EQ(lines[index].text, expected[index].text) << "line " << index;
            EXPECT_EQ(lines[index].endOfInput, expected[index].endOfInput) << "line " << index;
        }
    }
}

TEST_F(CheckLines, EditorLineNumbers)
{
    // An editor counts LF; a lone LF is inside one line of the programs.
    const std::string bytes = "a\r\nb\nc\r\nd\r\n";
    const std::vector<DosLine> lines = splitDosLines(bytes, bytes.size());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].editorLine, 1u);
    EXPECT_EQ(lines[1].text, "b\nc");
    EXPECT_EQ(lines[1].editorLine, 2u);
    EXPECT_EQ(lines[2].editorLine, 4u);
}
