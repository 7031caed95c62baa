// Reading DOS text files: the line-end and ^Z rules, and files that read as empty.
#include "common/textread.hpp"
#include "common/textwrite.hpp"
#include "tests/unit/testdir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TextReadTest = InFreshDirectory;

// One readLine result in a form that can be compared: mark is its endOfInput, and cut defaults to
// false so that rows with short lines can leave it out.
struct Read {
    std::string text;
    bool mark;
    bool cut = false;
    bool operator==(const Read&) const = default;
};

// GoogleTest prints a failed comparison through this operator. The size is always given, but the
// text stops after 40 bytes, since some lines here are as long as lineLengthLimit.
std::ostream& operator<<(std::ostream& out, const Read& read)
{
    const std::string shown = read.text.size() > 40 ? read.text.substr(0, 40) + "..." : read.text;
    return out << '{' << read.text.size() << ' ' << ::testing::PrintToString(shown)
               << (read.mark ? ", mark" : "") << (read.cut ? ", cut}" : "}");
}

// Every readLine until the first mark, that one included.
std::vector<Read> readUntilMark(const std::string& name)
{
    TextReader file = openTextReader(name);
    std::vector<Read> reads;
    // The bound keeps a reader that never gives the mark from looping forever; the list then has
    // 100 entries and the comparison fails.
    for (int guard = 0; guard < 100; ++guard) {
        LineRead line = readLine(file);
        reads.push_back({line.text, line.endOfInput, line.cut});
        if (line.endOfInput)
            break;
    }
    return reads;
}

} // namespace

TEST_F(TextReadTest, ReadLineEnds)
{
    struct Case {
        std::string_view name;
        std::string content;
        std::vector<Read> reads;
    };
    // A CR ends a line and takes an LF right after it along; an LF elsewhere is an ordinary byte.
    // The mark comes with the read that meets the end: "a\r\nb" gives "b" with the mark, while
    // "a\r\nb\r\n" needs one more read, empty and marked. A CR that is the last byte, or stands
    // just before ^Z, gives its line with the mark at once.
    const Case cases[] = {
        {"crlf", "a\r\nb\r\n", {{"a", false}, {"b", false}, {"", true}}},
        {"lone LF is a byte", "a\nb\nc", {{"a\nb\nc", true}}},
        {"LF lines up to a CR", "a\nb\rc", {{"a\nb", false}, {"c", true}}},
        {"CR alone at the end", "a\r\nb\r", {{"a", false}, {"b", true}}},
        {"no line end at the end", "a\r\nb", {{"a", false}, {"b", true}}},
        {"CR then another byte", "a\rb\r\n", {{"a", false}, {"b", false}, {"", true}}},
        {"CR CR LF", "a\r\r\nb", {{"a", false}, {"", false}, {"b", true}}},
        {"^Z ends the file",
         "a\r\nb\x1A"
         "c\r\n",
         {{"a", false}, {"b", true}}},
        {"CR before ^Z", "a\r\x1A\r\n", {{"a", true}}},
        {"^Z at the start",
         "\x1A"
         "a\r\n",
         {{"", true}}},
        {"empty file", "", {{"", true}}},
        {"one character", "\"\r\n", {{"\"", false}, {"", true}}},
        {"bytes above 127", "\x82\x8A\xFF\r\n", {{"\x82\x8A\xFF", false}, {"", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        putBytes("FILE.TXT", c.content);
        EXPECT_EQ(readUntilMark("FILE.TXT"), c.reads);
    }
}

TEST_F(TextReadTest, MissingFileAndDirectoryReadAsEmpty)
{
    fs::create_directory("DIR.TXT");
    for (const std::string name : {"MISSING.TXT", "DIR.TXT", ""}) {
        SCOPED_TRACE(name);
        TextReader file = openTextReader(name);
        // The calls share one reader on purpose: each must give its empty result again after the
        // end was already met, whichever function met it.
        EXPECT_TRUE(atEndOfInput(file));
        EXPECT_EQ(nextNonCommentLine(file), "");
        const LineRead line = readLine(file);
        EXPECT_EQ(line.text, "");
        EXPECT_TRUE(line.endOfInput);
        EXPECT_EQ(readWholeFile(name), "");
    }
    EXPECT_FALSE(fileExists("MISSING.TXT"));
    EXPECT_FALSE(fileExists("DIR.TXT"));
    // Neither call may fail the run: a missing name is passed over, and a directory is left in
    // place, as the last check confirms.
    deleteFile("MISSING.TXT");
    deleteFile("DIR.TXT");
    EXPECT_TRUE(fs::is_directory("DIR.TXT"));
}

TEST_F(TextReadTest, AtEndOfInputConsumesNothingAndStopsAtCtrlZ)
{
    putBytes("FILE.TXT", "a\r\nb\x1A"
                         "c");
    TextReader file = openTextReader("FILE.TXT");
    EXPECT_FALSE(atEndOfInput(file));
    // Asked twice because a look that used up a byte would show in the next read, which must still
    // give the whole "a".
    EXPECT_FALSE(atEndOfInput(file));
    EXPECT_EQ(readLine(file).text, "a");
    EXPECT_FALSE(atEndOfInput(file));
    const LineRead last = readLine(file);
    EXPECT_EQ(last.text, "b");
    EXPECT_TRUE(last.endOfInput);
    EXPECT_TRUE(atEndOfInput(file));
    EXPECT_TRUE(readLine(file).endOfInput);
    // Unlike the line reader, readWholeFile does not stop at ^Z: the mark and the "c" after it are
    // returned too.
    EXPECT_EQ(readWholeFile("FILE.TXT"), "a\r\nb\x1A"
                                         "c");
}

TEST_F(TextReadTest, LongLinesAcrossBlocks)
{
    // Lines that straddle the reader's blocks come back whole up to lineLengthLimit; a longer one
    // comes back cut to its first bytes, with the mark of the whole line, and the next read starts
    // after it. A ^Z far in still ends the file.
    const std::string longLine(200000, 'x');
    // A line of exactly the limit is the boundary case: it must come back whole and without the
    // cut flag.
    const std::string fullLine(lineLengthLimit, 'w');
    const std::string head(lineLengthLimit, 'x');
    putBytes("FILE.TXT", longLine + "\r" + "\n" + "ab\r\n" + fullLine + "\r\n" + longLine + "\r\n" +
                             std::string(70000, 'y') + "\x1A" + "z\r\n");
    // The last read carries both flags: the 70000 bytes of "y" are over the limit and the ^Z ends
    // the file, so the "z" line is never reached.
    const std::vector<Read> expected = {{head, false, true},
                                        {"ab", false},
                                        {fullLine, false},
                                        {head, false, true},
                                        {std::string(lineLengthLimit, 'y'), true, true}};
    EXPECT_EQ(readUntilMark("FILE.TXT"), expected);
}

TEST_F(TextReadTest, NextNonCommentLineSkipsOnlyLinesThatBeginWithHash)
{
    // The first call skips "#one" and gives the empty line, which is no comment. In " #two" a
    // space comes before the hash, so it is kept. The fourth call also gives "", so an empty
    // result alone does not tell an empty line from the end of the file.
    putBytes("FILE.TXT", "#one\r\n\r\n #two\r\n#three\r\nlast");
    TextReader file = openTextReader("FILE.TXT");
    EXPECT_EQ(nextNonCommentLine(file), "");
    EXPECT_EQ(nextNonCommentLine(file), " #two");
    EXPECT_EQ(nextNonCommentLine(file), "last");
    EXPECT_EQ(nextNonCommentLine(file), "");
}

TEST_F(TextReadTest, NextNonCommentLineGivesALineTooLongToHoldAsEmpty)
{
    const std::string full(lineLengthLimit, 'a');
    // The first line is one byte over the limit, but it begins with a hash and is skipped like
    // other comments. The second is also one byte over and gives "", not its first bytes; the
    // third fits exactly and comes back whole.
    putBytes("FILE.TXT",
             "#" + std::string(lineLengthLimit, 'c') + "\r\n" + full + "b\r\n" + full + "\r\nlast");
    TextReader file = openTextReader("FILE.TXT");
    EXPECT_EQ(nextNonCommentLine(file), "");
    EXPECT_EQ(nextNonCommentLine(file), full);
    EXPECT_EQ(nextNonCommentLine(file), "last");
}

TEST_F(TextReadTest, ShowTextFileWritesLinesBeforeTheMark)
{
    // The lone LF stays inside the first line and is written as it is. "no end" arrives together
    // with the mark, so it is not shown, and the missing file adds nothing.
    putBytes("SHOW.TXT", "one\ntwo\r\nthree\r\nno end");
    ::testing::internal::CaptureStdout();
    showTextFile("SHOW.TXT");
    showTextFile("MISSING.TXT");
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "one\ntwo\r\nthree\r\n");
}

TEST_F(TextReadTest, ShowTextFileWritesALongLineWhole)
{
    // Lines longer than a reader holds, with bytes that differ all along them, are written whole;
    // one that comes with the mark is not written, however long.
    std::string longLine;
    // The letters repeat every 23 bytes, which divides no power of two, so a block of such a size
    // that was lost, doubled or out of place would break the pattern. The extra 7 keeps the length
    // off a multiple of the limit.
    for (std::size_t index = 0; longLine.size() < 3 * lineLengthLimit + 7; ++index)
        longLine += static_cast<char>('a' + index % 23);
    // The LF stands beyond the limit, where it must still be an ordinary byte and not a line end.
    const std::string other = std::string(lineLengthLimit + 1, 'q') + "\n" + "end";
    struct Case {
        std::string content;
        std::string shown;
    };
    // In the last three rows the long line ends at a CR at the end of the file, at a ^Z, or at a
    // CR before ^Z. It comes with the mark each time, so not even its first part may be written.
    const Case cases[] = {
        {"one\r\n" + longLine + "\r\n" + other + "\r\nlast\r\n",
         "one\r\n" + longLine + "\r\n" + other + "\r\nlast\r\n"},
        {"one\r\n" + longLine + "\r", "one\r\n"},
        {"one\r\n" + longLine + "\x1A\r\n", "one\r\n"},
        {longLine + "\r\x1A", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.size());
        putBytes("SHOW.TXT", c.content);
        ::testing::internal::CaptureStdout();
        showTextFile("SHOW.TXT");
        std::fflush(stdout);
        // EXPECT_TRUE over a plain comparison keeps these very long strings out of a failure
        // message; the trace gives the expected size instead.
        EXPECT_TRUE(::testing::internal::GetCapturedStdout() == c.shown);
    }
}

TEST_F(TextReadTest, NamedPipeOrDeviceReadsAsEmptyWithoutWaiting)
{
    // Nothing ever writes to the pipe: a run that waited would never end.
    ASSERT_EQ(::mkfifo("PIPE.TXT", 0666), 0);
    ::alarm(10);
    // /dev/zero is the opposite danger to the pipe: it always has bytes to give, so reading it to
    // the end would never finish.
    for (const std::string name : {"PIPE.TXT", "/dev/zero"}) {
        SCOPED_TRACE(name);
        TextReader input = openTextReader(name);
        EXPECT_TRUE(atEndOfInput(input));
        EXPECT_TRUE(readLine(input).endOfInput);
        EXPECT_EQ(readWholeFile(name), "");
    }
    ::alarm(0);
}

TEST(LinesOfAnyKind, EachLineEndAndWhatAnLfAfterItMeans)
{
    // The lines of a text as a reader of lines of any kind splits it: the line end found, and an
    // LF right after a CR taken with it.
    const auto linesOf = [](std::string_view text, CtrlZRole role) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        // A text that ends with a line end gives no empty line after it: "a\r\nb\r\n" is two lines
        // here, while readLine would give a third, empty read with the mark.
        while (start < text.size()) {
            const std::size_t end = findLineEndOfAnyKind(text, start, role);
            lines.emplace_back(text.substr(start, end - start));
            // The size is tested first because there is no byte at text[end] when no line end was
            // found. Under CtrlZRole::Ordinary the search passes over a ^Z, so the second test
            // applies only to EndsText.
            if (end == text.size() || text[end] == ctrlZ)
                break;
            start = end + 1;
            // In "a\r\nb" the CR is at 1 and the LF at 2 continues it, so the next line starts at
            // 3. In "a\n\rb" the CR does not continue the LF, and an empty line comes between.
            if (start < text.size() && continuesLineEnd(text[end], text[start]))
                ++start;
        }
        return lines;
    };
    struct Case {
        std::string text;
        CtrlZRole role;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", CtrlZRole::Ordinary, {"a", "b"}},
        {"a\rb\nc", CtrlZRole::Ordinary, {"a", "b", "c"}},
        {"a\n\rb", CtrlZRole::Ordinary, {"a", "", "b"}}, // LF CR is two line ends
        {"a\r\r\nb", CtrlZRole::Ordinary, {"a", "", "b"}},
        {"a\x1A"
         "b\r\n",
         CtrlZRole::Ordinary,
         {"a\x1A"
          "b"}},
        {"a\x1A"
         "b\r\n",
         CtrlZRole::EndsText,
         {"a"}},
        {"\x1A\r\n", CtrlZRole::EndsText, {""}},
        {"", CtrlZRole::EndsText, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(linesOf(c.text, c.role), c.lines);
    }
    // The order of the two bytes matters: of these pairs only CR followed by LF is one line end.
    EXPECT_TRUE(continuesLineEnd(carriageReturn, lineFeed));
    EXPECT_FALSE(continuesLineEnd(lineFeed, lineFeed));
    EXPECT_FALSE(continuesLineEnd(lineFeed, carriageReturn));
    EXPECT_FALSE(continuesLineEnd(carriageReturn, ctrlZ));
}
