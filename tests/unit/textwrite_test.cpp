// Writing DOS text files: Output empties, Append writes over trailing ^Z bytes, an append lands
// whole or leaves the file as it was, created files are kept from other users, and the text
// before the write offset is told apart.
#include "common/textread.hpp"
#include "common/textwrite.hpp"
#include "tests/unit/testdir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using TextWriteTest = InFreshDirectory;

// Appends the text in a child process held to a file-size limit; the child's exit code says
// whether closeFile found the write whole (0), not whole (1), or the child failed (2).
int appendUnderLimit(const std::string& name, const std::string& text, rlim_t limit)
{
    // The limit holds for a whole process, and a lowered hard limit cannot be raised again without
    // privilege, so a child takes it on.
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // A write past RLIMIT_FSIZE raises SIGXFSZ, which by default kills the process; the child
        // has to outlive it to report what closeFile found.
        ignoreFileSizeLimit();
        const rlimit bound{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &bound) != 0)
            ::_exit(2);
        TextWriter file = openTextWriter(name, OpenMode::Append);
        // The child then leaves by _exit, which runs no exit handlers and flushes no stdio buffers
        // copied from the test process.
        writeText(file, text);
        ::_exit(closeFile(file) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which matches no row of the table.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST_F(TextWriteTest, AppendBeyondTheFileSizeLimitLeavesTheFileAsItWas)
{
    struct Case {
        std::string before;
        std::string text;
        rlim_t limit;
        int result;
        std::string after;
    };
    const std::string filler(90, 'x');
    // The limit is 100 bytes and the filler 90. The 19-byte line would reach 109; the 11-byte text
    // would reach 101, one too many, and the ^Z it was to replace must still be there. Ten bytes
    // end exactly at 100 and land, also when they start over two ^Z bytes.
    const Case cases[] = {
        {filler, "SP VE2SYS < GATEK\r\n", 100, 1, filler},
        {filler + "\r\n\x1A\x1A\x1A", "SP VE2SYS < GATEK\r\n", 100, 1, filler + "\r\n\x1A\x1A\x1A"},
        {filler + "\x1A", "0123456789A", 100, 1, filler + "\x1A"},
        {"", std::string(101, 'y'), 100, 1, ""},
        {filler + "\x1A\x1A", "0123456789", 100, 0, filler + "0123456789"},
        {filler, "0123456789", 100, 0, filler + "0123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before.size()) + " bytes, then " +
                     std::to_string(c.text.size()));
        putBytes("MAIL.IN", c.before);
        EXPECT_EQ(appendUnderLimit("MAIL.IN", c.text, c.limit), c.result);
        EXPECT_EQ(bytesOf("MAIL.IN"), c.after);
    }
}

TEST_F(TextWriteTest, OutputBeyondTheFileSizeLimitIsLeftEmpty)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ignoreFileSizeLimit();
        // The line is 11 bytes and its CR LF makes 13, so eight of them could land before the
        // limit; the file must not keep such a part.
        const rlimit bound{8, 8};
        if (::setrlimit(RLIMIT_FSIZE, &bound) != 0)
            ::_exit(2);
        TextWriter file = openTextWriter("N0CALL.PSW", OpenMode::Output);
        writeLine(file, "12 3 45 6 7");
        ::_exit(closeFile(file) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit status has a meaning only after a normal exit. Below, 1 stands for closeFile giving
    // false, and 2 would mean that the limit was never set.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(bytesOf("N0CALL.PSW"), "");
}

TEST_F(TextWriteTest, CreatedFilesAreForTheOwnerAndTheGroupOnly)
{
    // With no mask, the mode found below is the one the writer asked for, not one narrowed by the
    // user's settings.
    const mode_t previousMask = ::umask(0);
    for (const OpenMode mode : {OpenMode::Output, OpenMode::Append}) {
        // Two names, so that the second mode creates its file as well.
        const std::string name = mode == OpenMode::Output ? "N0CALL.PSW" : "N0NEW.NOV";
        TextWriter file = openTextWriter(name, mode);
        writeLine(file, "x");
        EXPECT_TRUE(closeFile(file));
        struct stat status {};
        ASSERT_EQ(::stat(name.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0660u) << name;
    }
    ::umask(previousMask);
    // An existing file keeps its mode.
    putBytes("MAIL.IN", "old\r\n");
    // 0644 differs from the 0660 of a created file, so a writer that set the mode again would be
    // noticed.
    ASSERT_EQ(::chmod("MAIL.IN", 0644), 0);
    TextWriter mail = openTextWriter("MAIL.IN", OpenMode::Append);
    writeLine(mail, "new");
    EXPECT_TRUE(closeFile(mail));
    struct stat status {};
    ASSERT_EQ(::stat("MAIL.IN", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST_F(TextWriteTest, LineOpenAtTheWriteOffset)
{
    struct Case {
        std::string before;
        bool open;
    };
    // A line is open when the text before the write offset is not empty and does not end with CR
    // LF; a lone CR or LF does not close it. Trailing ^Z bytes lie after the offset: "old\x1A"
    // counts as "old", open, and "old\r\n\x1A" as closed. A ^Z with text after it is part of that
    // text.
    const Case cases[] = {
        {"", false},
        {"\x1A\x1A", false},
        {"old\r\n", false},
        {"old\r\n\x1A", false},
        {"a\x1A"
         "b\r\n",
         false},
        {"\r\n", false},
        {"old", true},
        {"old\n", true},
        {"old\r", true},
        {"old\x1A", true},
        {"\n", true},
        {"x", true},
        {"a\x1A"
         "b",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        ::unlink("MAIL.IN");
        // The empty row leaves the file missing, so it covers one that the append creates.
        if (!c.before.empty())
            putBytes("MAIL.IN", c.before);
        TextWriter mail = openTextWriter("MAIL.IN", OpenMode::Append);
        // Read before anything is written: opening the file is what sets it.
        EXPECT_EQ(mail.lineOpenAtWriteOffset, c.open);
    }
}

TEST_F(TextWriteTest, OutputEmptiesAndAppendWritesOverTrailingCtrlZ)
{
    struct Case {
        std::string_view name;
        std::string before;
        OpenMode mode;
        std::string after;
    };
    // Append does not shorten the file: with "a" and nine ^Z, the five bytes of "NEW\r\n" replace
    // the first five marks and four remain.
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
        TextWriter file = openTextWriter("FILE.TXT", c.mode);
        // Two calls make one line: writeText adds no line end, writeLine adds CR LF.
        writeText(file, "NE");
        writeLine(file, "W");
        EXPECT_TRUE(closeFile(file));
        EXPECT_EQ(bytesOf("FILE.TXT"), c.after);
    }
}

TEST_F(TextWriteTest, AppendAndOutputCreateMissingFiles)
{
    for (const OpenMode mode : {OpenMode::Append, OpenMode::Output}) {
        // Without this the second round would find the first round's file and create nothing.
        deleteFile("NEW.TXT");
        TextWriter file = openTextWriter("NEW.TXT", mode);
        writeLine(file, "x");
        EXPECT_TRUE(closeFile(file));
        EXPECT_EQ(bytesOf("NEW.TXT"), "x\r\n");
    }
    deleteFile("NEW.TXT");
    EXPECT_FALSE(fileExists("NEW.TXT"));
}

TEST_F(TextWriteTest, FileThatCannotBeOpenedSwallowsWrites)
{
    // A directory of that name makes an open for writing fail in both modes.
    fs::create_directory("MAIL.IN");
    for (const OpenMode mode : {OpenMode::Append, OpenMode::Output}) {
        TextWriter file = openTextWriter("MAIL.IN", mode);
        writeLine(file, "lost");
        // The lost write shows here, in the result of closeFile.
        EXPECT_FALSE(closeFile(file));
    }
    EXPECT_TRUE(fs::is_directory("MAIL.IN"));
}

TEST_F(TextWriteTest, AppendToAFileThatMayBeWrittenButNotRead)
{
    // Run as a user without rights of its own, so that the file's mode is what counts.
    putBytes("MAIL.IN", "old\r\n");
    // Trailing ^Z bytes cannot be looked for in a file that may not be read; the append must still
    // land after the old text.
    ASSERT_EQ(::chmod("MAIL.IN", 0222), 0);
    // The other user needs search permission on the directory to reach the file by name.
    ASSERT_EQ(::chmod(".", 0777), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user ID is given up, the process may no longer change its
        // group. A run that is not root keeps its own user, whom mode 0222 also keeps from
        // reading.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        TextWriter mail = openTextWriter("MAIL.IN", OpenMode::Append);
        writeLine(mail, "new");
        ::_exit(closeFile(mail) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Gives back the read permission that bytesOf needs.
    ASSERT_EQ(::chmod("MAIL.IN", 0666), 0);
    EXPECT_EQ(bytesOf("MAIL.IN"), "old\r\nnew\r\n");
}

TEST_F(TextWriteTest, NamedPipeSwallowsWritesWithoutWaiting)
{
    // Nothing ever reads from the pipe: a run that waited would never end.
    ASSERT_EQ(::mkfifo("PIPE.TXT", 0666), 0);
    ::alarm(10);
    // Both modes must refuse the pipe, since opening one for writing normally waits for a reader.
    for (const OpenMode mode : {OpenMode::Append, OpenMode::Output}) {
        TextWriter output = openTextWriter("PIPE.TXT", mode);
        writeLine(output, "lost");
        EXPECT_FALSE(closeFile(output));
    }
    ::alarm(0);
}
