// gatekeep-check takes a sysop's file as the lines that readLine gives, with the same marks,
// and places each where an editor shows it.
#include "tools/gatekeep-check/doslines.hpp"

#include "common/textread.hpp"
#include "tests/unit/testdir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

using CheckLines = InFreshDirectory;

namespace {

// A line as the check gave it, kept.
struct KeptLine {
    // A copy, so that the lines can be compared after forEachLine has returned.
    std::string text;
    bool endOfInput = false;
    // The editor line on which this line begins, counted from 1.
    std::size_t editorLine = 1;
    // Where the line begins, in bytes from the start of the file.
    std::uint64_t offset = 0;
    // The line's full length in the file without its line end, which is more than text.size() when
    // the line is cut.
    std::uint64_t length = 0;
    bool cut = false;
};

// Collects the lines in file order. With TestedFirst a last line that carries the end mark is
// among them; with UntilMark it is left out.
std::vector<KeptLine> linesOf(const std::string& path, LineLoop loop = LineLoop::TestedFirst)
{
    std::vector<KeptLine> lines;
    forEachLine(readDosFile(path, path), loop, [&lines](const DosLine& line) {
        lines.push_back({std::string(line.text), line.endOfInput, line.editorLine, line.offset,
                         line.length, line.cut});
        // True asks for the next line, so the walk goes on to its end.
        return true;
    });
    return lines;
}

} // namespace

TEST_F(CheckLines, SameLinesAndMarksAsReadLine)
{
    // The cases vary what ends the input: nothing at all, CR LF, a lone CR or LF, or ^Z, also ^Z
    // in the middle of a line and twice in a row.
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
        // Reads up to and including the line with the mark, so expected holds at least one line
        // even for an empty file.
        for (;;) {
            LineRead line = readLine(file);
            const bool marked = line.endOfInput;
            expected.push_back(std::move(line));
            if (marked)
                break;
        }
        std::vector<KeptLine> lines = linesOf(path);
        const std::vector<KeptLine> untilMark = linesOf(path, LineLoop::UntilMark);
        // UntilMark gives one line fewer only when the last line carries the mark, otherwise the
        // same number. The test for an empty list comes first because back() needs an element.
        EXPECT_EQ(untilMark.size(),
                  lines.size() - (!lines.empty() && lines.back().endOfInput ? 1 : 0));
        // readLine gives one more empty line with the mark after a proper last line end.
        if (lines.empty() || !lines.back().endOfInput) {
            // Checked before the line is dropped, so that pop_back cannot hide a line with text.
            // For "one\r\ntwo\r\n" readLine gives "one", "two" and an empty marked line, against
            // two lines from the check.
            ASSERT_TRUE(expected.back().text.empty());
            ASSERT_TRUE(expected.back().endOfInput);
            expected.pop_back();
        }
        // Asserted because the loop below indexes both lists with the same number.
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
    putBytes("FILE.TXT", "a\r\nb\nc\r\nd\r\n");
    const std::vector<KeptLine> lines = linesOf("FILE.TXT");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].editorLine, 1u);
    EXPECT_EQ(lines[1].text, "b\nc");
    EXPECT_EQ(lines[1].editorLine, 2u);
    // "a\r\n" takes bytes 0 to 2. The next line, "b\nc\r\n", takes five more, so the third begins
    // at 8; its two LFs move the editor line from 2 to 4.
    EXPECT_EQ(lines[1].offset, 3u);
    EXPECT_EQ(lines[2].editorLine, 4u);
    EXPECT_EQ(lines[2].offset, 8u);
}

TEST_F(CheckLines, ALineTooLongToHoldIsGivenCut)
{
    // Its LFs still count for the editor lines below it, which the reader gives as they are.
    const std::string longLine = std::string(40000, 'x') + "\n" + std::string(40000, 'y');
    // The long line is 40,000 + 1 + 40,000 = 80,001 bytes, which must stay above lineLengthLimit
    // for this test to reach the cut.
    putBytes("FILE.TXT", "a\r\n" + longLine + "\r\nb\r\n");
    const std::vector<KeptLine> lines = linesOf("FILE.TXT");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].cut);
    // The length counts the whole line, though the text keeps only the first lineLengthLimit
    // bytes.
    EXPECT_EQ(lines[1].length, longLine.size());
    EXPECT_EQ(lines[1].text.size(), lineLengthLimit);
    EXPECT_EQ(lines[1].editorLine, 2u);
    EXPECT_EQ(lines[2].text, "b");
    EXPECT_EQ(lines[2].editorLine, 4u);
    EXPECT_EQ(lines[2].offset, 3u + longLine.size() + 2u);
}

TEST_F(CheckLines, TheFormOfTheBytes)
{
    // One pass over the bytes: the odd line ends, the first ^Z, UTF-8, each with its editor line.
    struct Case {
        std::string bytes;
        // Both counts stop at the first ^Z: "a\x1A\nb\n" has neither kind, though two LFs follow
        // the ^Z.
        std::uint64_t loneLineFeeds, dosLineEnds;
        // Editor lines, where 0 means that there is none. A CR right before ^Z or the end of the
        // file counts as lone.
        std::size_t firstLoneLineFeedLine, firstLoneCarriageReturnLine;
        // The offset of the first ^Z, or the file's size when there is none.
        std::uint64_t textEnd;
        // Further ^Z bytes alone do not count as text after the first.
        bool textAfterCtrlZ, byteOrderMark;
        std::string firstUtf8;
        std::size_t firstUtf8Line;
        // True for plain ASCII as well; one stray or incomplete byte makes it false, yet a valid
        // sequence after that byte is still found, as the last case shows.
        bool allUtf8;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", 0, 2, 0, 0, 6, false, false, "", 0, true},
        {"a\nb\n", 2, 0, 1, 0, 4, false, false, "", 0, true},
        {"a\r\nb\rc\r\n", 0, 2, 0, 2, 8, false, false, "", 0, true},
        {"a\r", 0, 0, 0, 1, 2, false, false, "", 0, true},
        {"a\r\x1A", 0, 0, 0, 1, 2, false, false, "", 0, true},
        {"a\r\n\x1A\x1A", 0, 1, 0, 0, 3, false, false, "", 0, true},
        {"a\x1A\nb\n", 0, 0, 0, 0, 1, true, false, "", 0, true},
        {"\xEF\xBB\xBF*\r\n", 0, 1, 0, 0, 6, false, true, "\xEF\xBB\xBF", 1, true},
        {"x\r\ncaf\xC3\xA9\r\n", 0, 2, 0, 0, 10, false, false, "\xC3\xA9", 2, true},
        {"caf\x82\r\n", 0, 1, 0, 0, 6, false, false, "", 0, false},
        {"\xC3", 0, 0, 0, 0, 1, false, false, "", 0, false},
        {"\x82\n\xC3\xA9", 1, 0, 1, 0, 4, false, false, "\xC3\xA9", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        putBytes("FILE.TXT", c.bytes);
        const DosFile file = readDosFile("FILE.TXT", "FILE.TXT");
        const DosBytes& form = file.bytes;
        EXPECT_EQ(form.size, c.bytes.size());
        EXPECT_EQ(form.loneLineFeeds, c.loneLineFeeds);
        EXPECT_EQ(form.dosLineEnds, c.dosLineEnds);
        EXPECT_EQ(form.firstLoneLineFeedLine, c.firstLoneLineFeedLine);
        EXPECT_EQ(form.firstLoneCarriageReturnLine, c.firstLoneCarriageReturnLine);
        EXPECT_EQ(form.textEnd, c.textEnd);
        EXPECT_EQ(form.textAfterCtrlZ, c.textAfterCtrlZ);
        EXPECT_EQ(form.byteOrderMark, c.byteOrderMark);
        EXPECT_EQ(form.firstUtf8, c.firstUtf8);
        EXPECT_EQ(form.firstUtf8Line, c.firstUtf8Line);
        EXPECT_EQ(form.allUtf8, c.allUtf8);
        for (std::uint64_t offset = 0; offset <= c.bytes.size(); ++offset)
            EXPECT_EQ(editorLineAt(file, offset),
                      1 + static_cast<std::size_t>(std::count(
                              c.bytes.begin(),
                              c.bytes.begin() + static_cast<std::ptrdiff_t>(offset), '\n')))
                << "offset " << offset;
    }
}
