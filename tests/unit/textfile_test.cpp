// The line-end, ^Z and Append rules of DOS text files.
#include "common/textfile.hpp"
#include "testdir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using TextFileTest = InFreshDirectory;

// Pairs a line's text with its end-of-input mark, so that one EXPECT_EQ can compare a whole
// sequence of reads.
struct Read {
    std::string text;
    bool mark;
    bool operator==(const Read&) const = default;
};

// PrintToString escapes unprintable bytes, which makes a stray CR or ^Z visible in a failure
// message.
std::ostream& operator<<(std::ostream& out, const Read& read)
{
    return out << '{' << ::testing::PrintToString(read.text) << (read.mark ? ", mark}" : "}");
}

// Every readLine until the first mark, that one included.
std::vector<Read> readUntilMark(const std::string& name)
{
    TextFile file = openTextFile(name, OpenMode::Input);
    std::vector<Read> reads;
    // The bound turns a reader that never reports the end into a failed comparison after 100 lines
    // instead of an endless loop.
    for (int guard = 0; guard < 100; ++guard) {
        LineRead line = readLine(file);
        reads.push_back({line.text, line.endOfInput});
        if (line.endOfInput)
            break;
    }
    return reads;
}

} // namespace

TEST_F(TextFileTest, ReadLineEnds)
{
    struct Case {
        std::string_view name;
        std::string content;
        std::vector<Read> reads;
    };
    // A CR ends a line and an LF right after it is swallowed; an LF elsewhere is ordinary text.
    // The mark comes with the last text, not after it: "a\r\nb" gives b already marked. "b\r\n" at
    // the end gives b unmarked and then an empty marked read, since the LF still followed the CR.
    // In "a\r\r\nb" the second CR ends an empty line.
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

TEST_F(TextFileTest, MissingFileAndDirectoryReadAsEmpty)
{
    fs::create_directory("DIR.TXT");
    // Opening these names reports no error; the file simply behaves as if it were empty.
    for (const std::string name : {"MISSING.TXT", "DIR.TXT", ""}) {
        SCOPED_TRACE(name);
        TextFile file = openTextFile(name, OpenMode::Input);
        EXPECT_TRUE(atEndOfInput(file));
        EXPECT_EQ(nextNonCommentLine(file), "");
        const LineRead line = readLine(file);
        EXPECT_EQ(line.text, "");
        EXPECT_TRUE(line.endOfInput);
        EXPECT_EQ(readWholeFile(name), "");
    }
    EXPECT_FALSE(fileExists("MISSING.TXT"));
    EXPECT_FALSE(fileExists("DIR.TXT"));
    // Deleting a missing file must pass quietly. DIR.TXT is an empty directory, which
    // std::filesystem::remove would delete, so the check below shows that deleteFile leaves
    // directories alone.
    deleteFile("MISSING.TXT");
    deleteFile("DIR.TXT");
    EXPECT_TRUE(fs::is_directory("DIR.TXT"));
}

TEST_F(TextFileTest, AtEndOfInputConsumesNothingAndStopsAtCtrlZ)
{
    putBytes("FILE.TXT", "a\r\nb\x1A"
                         "c");
    TextFile file = openTextFile("FILE.TXT", OpenMode::Input);
    EXPECT_FALSE(atEndOfInput(file));
    // Asked twice on purpose: if the look ahead took a byte, the next readLine would not return
    // the whole "a".
    EXPECT_FALSE(atEndOfInput(file));
    EXPECT_EQ(readLine(file).text, "a");
    EXPECT_FALSE(atEndOfInput(file));
    const LineRead last = readLine(file);
    EXPECT_EQ(last.text, "b");
    EXPECT_TRUE(last.endOfInput);
    EXPECT_TRUE(atEndOfInput(file));
    EXPECT_TRUE(readLine(file).endOfInput);
    // readWholeFile does not apply the ^Z rule: it returns the bytes behind the mark too.
    EXPECT_EQ(readWholeFile("FILE.TXT"), "a\r\nb\x1A"
                                         "c");
}

TEST_F(TextFileTest, LongLinesAcrossBlocks)
{
    // Lines that straddle the reader's blocks come back whole, and a ^Z far in still ends the file.
    const std::string longLine(200000, 'x');
    // The y text has no line end, so it is the ^Z that gives it the mark, and the z line must not
    // appear.
    putBytes("FILE.TXT", longLine + "\r" + "\n" + longLine + "\r\n" + std::string(70000, 'y') +
                             "\x1A" + "z\r\n");
    const std::vector<Read> expected = {
        {longLine, false}, {longLine, false}, {std::string(70000, 'y'), true}};
    EXPECT_EQ(readUntilMark("FILE.TXT"), expected);
}

TEST_F(TextFileTest, NextNonCommentLineSkipsOnlyLinesThatBeginWithHash)
{
    // " #two" starts with a space and so is returned. The empty second line and the end of the
    // file both give "", so a caller who must tell them apart has to ask atEndOfInput.
    putBytes("FILE.TXT", "#one\r\n\r\n #two\r\n#three\r\nlast");
    TextFile file = openTextFile("FILE.TXT", OpenMode::Input);
    EXPECT_EQ(nextNonCommentLine(file), "");
    EXPECT_EQ(nextNonCommentLine(file), " #two");
    EXPECT_EQ(nextNonCommentLine(file), "last");
    EXPECT_EQ(nextNonCommentLine(file), "");
}

TEST_F(TextFileTest, OutputEmptiesAndAppendWritesOverTrailingCtrlZ)
{
    struct Case {
        std::string_view name;
        std::string before;
        OpenMode mode;
        std::string after;
    };
    // Append starts at the first ^Z of the run that ends the file and does not cut the file there.
    // With "a" and nine ^Z, the five bytes of "NEW\r\n" cover five of them and four remain. A ^Z
    // with other bytes after it is not part of that run and is left alone.
    const Case cases[] = {
        {"append to a plain file", "a\r\n", OpenMode::Append, "a\r\nNEW\r\n"},
        {"append over one ^Z", "a\r\n\x1A", OpenMode::Append, "a\r\nNEW\r\n"},
        {"append over many ^Z", "a\r\n\x1A\x1A\x1A", OpenMode::Append, "a\r\nNEW\r\n"},
        {"^Z beyond the new text stay", "a" + std::string(9, '\x1A'), OpenMode::Append,
         "aNEW\r\n\x1A\x1A\x1A\x1A"},
        {"a ^Z inside stays",
         "a\x1A"
         "b",
         OpenMode::Append,
         "a\x1A"
         "bNEW\r\n"},
        {"output empties", "old text\r\n", OpenMode::Output, "NEW\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        putBytes("FILE.TXT", c.before);
        TextFile file = openTextFile("FILE.TXT", c.mode);
        // writeText adds no line end and writeLine adds CR LF, so the two calls together make one
        // line, "NEW\r\n".
        writeText(file, "NE");
        writeLine(file, "W");
        EXPECT_TRUE(closeFile(file));
        EXPECT_EQ(bytesOf("FILE.TXT"), c.after);
    }
}

TEST_F(TextFileTest, AppendAndOutputCreateMissingFiles)
{
    for (const OpenMode mode : {OpenMode::Append, OpenMode::Output}) {
        // Removed in each round, so that the second mode also meets a missing file.
        deleteFile("NEW.TXT");
        TextFile file = openTextFile("NEW.TXT", mode);
        writeLine(file, "x");
        EXPECT_TRUE(closeFile(file));
        EXPECT_EQ(bytesOf("NEW.TXT"), "x\r\n");
    }
    deleteFile("NEW.TXT");
    EXPECT_FALSE(fileExists("NEW.TXT"));
}

TEST_F(TextFileTest, FileThatCannotBeOpenedSwallowsWrites)
{
    fs::create_directory("MAIL.IN");
    for (const OpenMode mode : {OpenMode::Append, OpenMode::Output}) {
        // A failed open shows only at closeFile, which returns false; the writes in between are
        // dropped without a sign.
        TextFile file = openTextFile("MAIL.IN", mode);
        writeLine(file, "lost");
        EXPECT_FALSE(closeFile(file));
    }
    EXPECT_TRUE(fs::is_directory("MAIL.IN"));
}

TEST_F(TextFileTest, ShowTextFileWritesLinesBeforeTheMark)
{
    // The LF after "one" is plain text, so "one\ntwo" is a single line. "no end" comes with the
    // end mark and is not shown, and the missing file adds nothing.
    putBytes("SHOW.TXT", "one\ntwo\r\nthree\r\nno end");
    ::testing::internal::CaptureStdout();
    showTextFile("SHOW.TXT");
    showTextFile("MISSING.TXT");
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "one\ntwo\r\nthree\r\n");
}

TEST_F(TextFileTest, NamedPipeOrDeviceReadsAsEmptyWithoutWaiting)
{
    // Nothing ever writes to the pipe or reads from it: a run that waited would never end.
    ASSERT_EQ(::mkfifo("PIPE.TXT", 0666), 0);
    ::alarm(10);
    // Opening a pipe for reading normally waits for a writer, and /dev/zero has no end to reach,
    // so both must be turned away before any read. The alarm kills the test if one of them blocks.
    for (const std::string name : {"PIPE.TXT", "/dev/zero"}) {
        SCOPED_TRACE(name);
        TextFile input = openTextFile(name, OpenMode::Input);
        EXPECT_TRUE(atEndOfInput(input));
        EXPECT_TRUE(readLine(input).endOfInput);
        EXPECT_EQ(readWholeFile(name), "");
    }
    // Opening a pipe for writing normally waits for a reader. Here it must fail like the directory
    // above: the text is lost and closeFile says so.
    for (const OpenMode mode : {OpenMode::Append, OpenMode::Output}) {
        TextFile output = openTextFile("PIPE.TXT", mode);
        writeLine(output, "lost");
        EXPECT_FALSE(closeFile(output));
    }
    ::alarm(0);
}

TEST_F(TextFileTest, AppendToAFileThatMayBeWrittenButNotRead)
{
    // Run as a user without rights of its own, so that the file's mode is what counts.
    putBytes("MAIL.IN", "old\r\n");
    // Write permission alone: the append cannot read the file to look for a trailing ^Z, yet must
    // still add its text at the end.
    ASSERT_EQ(::chmod("MAIL.IN", 0222), 0);
    // mkdtemp makes the directory for its owner alone, so the user the child changes to could not
    // reach MAIL.IN without this.
    ASSERT_EQ(::chmod(".", 0777), 0);
    // Giving up root cannot be undone in the same process, so a child does it and the test keeps
    // its own rights.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid the process may no longer change it. Exit
        // code 2 keeps a failed change of user apart from a failed append, which gives 1.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        TextFile mail = openTextFile("MAIL.IN", OpenMode::Append);
        writeLine(mail, "new");
        ::_exit(closeFile(mail) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Without root's rights the test itself could not read the file back until its mode allows it.
    ASSERT_EQ(::chmod("MAIL.IN", 0666), 0);
    EXPECT_EQ(bytesOf("MAIL.IN"), "old\r\nnew\r\n");
}
