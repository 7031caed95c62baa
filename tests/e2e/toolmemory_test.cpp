// Whole runs of the tools over files of one line of 200 MB: gatekeep-mail, bbs-session,
// gatekeep-edit and gatekeep-host do their work, or refuse it, in the same small memory as over
// files of a few lines.
#include "tests/e2e/harness.hpp"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The most that a run over a long line may take beside a run over a short one, in KiB: a few
// blocks and the part of a line that is held, and room for the sanitizers' bookkeeping. (A run's
// peak counts the test's own size when it forked, so the short run is made first, from the same
// test.)
constexpr long allowedGrowth = 4096;

constexpr off_t lineSize = 200 * 1024 * 1024;

// The file's bytes from the offset on, at most `count` of them.
std::string bytesAt(const Scene& scene, const std::string& name, off_t offset, std::size_t count)
{
    std::string bytes(count, '\0');
    const int descriptor = ::open((scene.dir / name).c_str(), O_RDONLY);
    const ssize_t read = descriptor < 0 ? -1 : ::pread(descriptor, bytes.data(), count, offset);
    if (descriptor >= 0)
        ::close(descriptor);
    bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    return bytes;
}

std::size_t messagesIn(const Scene& scene, const std::string& maildir)
{
    const fs::path folder = scene.dir / maildir / "new";
    if (!fs::is_directory(folder))
        return 0;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

const std::string illegalAccess =
    dosText({"SP VE2SYS < GATEK", "Illegal access: VE2BAD", "Date: 03-07-1994 @ 09:05:03", "/EX"});

RunOptions patientRun()
{
    RunOptions options;
    options.timeoutSeconds = 180;
    return options;
}

} // namespace

TEST(ToolMemory, GatekeepMailOverALineOf200MB)
{
    struct Case {
        std::string what;
        std::string before; // the bytes before the 200 MB of the line
        std::string after;  // the bytes after them
        std::size_t delivered;
        bool written; // what stays was moved to the front of MAIL.IN
    };
    const Case cases[] = {
        {"a line outside any message, between two messages", illegalAccess, "\r\n" + illegalAccess,
         2, true},
        {"a message with a body line of 200 MB", "SP VE2SYS < GATEK\r\nNew user: VE2BIG\r\n",
         "\r\n/EX\r\n" + illegalAccess, 1, false},
        {"one line and no message", "", "\r\n", 0, false},
    };
    Scene small;
    putFile(small, "MAIL.IN", illegalAccess + "a line\r\n" + illegalAccess);
    const RunResult usual =
        runProgram(programPath("gatekeep-mail"), {"--maildir", "Maildir"}, small);
    ASSERT_EQ(usual.exitCode, 3) << usual.errors;
    EXPECT_SAME_BYTES(fileBytes(small, "MAIL.IN"), "a line\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        putFileWithHole(scene, "MAIL.IN", c.before, lineSize, c.after, 0644);
        const off_t size = static_cast<off_t>(c.before.size() + c.after.size()) + lineSize;
        const RunResult run =
            runProgram(programPath("gatekeep-mail"), {"--maildir", "Maildir"}, scene, patientRun());
        EXPECT_EQ(run.exitCode, 3) << run.errors;
        EXPECT_EQ(messagesIn(scene, "Maildir"), c.delivered);
        if (c.written) {
            // The line and its line end, and nothing else.
            EXPECT_EQ(fs::file_size(scene.dir / "MAIL.IN"),
                      static_cast<std::uintmax_t>(lineSize) + 2);
            EXPECT_SAME_BYTES(bytesAt(scene, "MAIL.IN", 0, 4), std::string(4, '\0'));
            EXPECT_SAME_BYTES(bytesAt(scene, "MAIL.IN", lineSize - 2, 8),
                              std::string(2, '\0') + "\r\n");
        } else if (c.delivered == 0) {
            EXPECT_EQ(fs::file_size(scene.dir / "MAIL.IN"), static_cast<std::uintmax_t>(size));
        } else {
            EXPECT_EQ(fs::file_size(scene.dir / "MAIL.IN"),
                      static_cast<std::uintmax_t>(size) - illegalAccess.size());
            EXPECT_SAME_BYTES(bytesAt(scene, "MAIL.IN", 0, c.before.size()), c.before);
        }
        EXPECT_LT(run.peakKilobytes, usual.peakKilobytes + allowedGrowth);
    }
}

TEST(ToolMemory, BbsSessionOverLinesOf200MB)
{
    // A reply line of 200 MB reaches GATEKEEP cut to 64 KiB, and the next line after it; the
    // notice that the dialogue appends after a MAIL.IN of one such line is shown, and only it.
    const std::string script = "[ \"$2\" -gt 0 ] && printf '%s\\n' \"${#7}\" >>LENGTHS\n"
                               "[ \"$2\" -lt 2 ] && exit 1\n"
                               "printf 'SP SYSOP < GATEK\\r\\nnotice\\r\\n/EX\\r\\n' >>MAIL.IN\n"
                               "exit 0\n";
    const std::vector<std::string> words = {"--dir",        "bbs",         "--gatekeep",
                                            "bin/GATEKEEP", "--pause",     "0",
                                            "--replies",    "replies.txt", "N0A"};
    const std::string shown = "\n== MAIL.IN: this dialogue appended\n"
                              "SP SYSOP < GATEK\nnotice\n/EX\n"
                              "== end of what was appended to MAIL.IN\n";
    Scene small;
    putFile(small, "bbs/GATEKEEP.CNF", "");
    putProgram(small, "bin/GATEKEEP", script);
    putFile(small, "bbs/MAIL.IN", "a line\r\n");
    putFile(small, "replies.txt", "first\r\nsecond\r\n");
    const RunResult usual = runProgram(programPath("bbs-session"), words, small);
    ASSERT_EQ(usual.exitCode, 0) << usual.errors;
    EXPECT_SAME_BYTES(fileBytes(small, "bbs/LENGTHS"), "5\n6\n");

    Scene scene;
    putFile(scene, "bbs/GATEKEEP.CNF", "");
    putProgram(scene, "bin/GATEKEEP", script);
    putFileWithHole(scene, "bbs/MAIL.IN", "", lineSize, "\r\n", 0644);
    // A reply passed as a word cannot hold a NUL: this line is written.
    putFileWithRun(scene, "replies.txt", "", 'a', lineSize, "\r\nsecond\r\n", 0644);
    const RunResult run = runProgram(programPath("bbs-session"), words, scene, patientRun());
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/LENGTHS"), "65536\n6\n");
    ASSERT_GE(run.output.size(), shown.size());
    EXPECT_SAME_BYTES(run.output.substr(run.output.size() - shown.size()), shown);
    EXPECT_LT(run.peakKilobytes, usual.peakKilobytes + allowedGrowth);

    // A dry run copies the directory and compares the copies a block at a time.
    fs::remove(scene.dir / "bbs/LENGTHS");
    fs::create_directories(scene.dir / "tmp");
    RunOptions options = patientRun();
    options.environment = {"TMPDIR=" + (scene.dir / "tmp").string()};
    std::vector<std::string> dryRun = words;
    dryRun.insert(dryRun.begin(), "--dry-run");
    const RunResult copied = runProgram(programPath("bbs-session"), dryRun, scene, options);
    EXPECT_EQ(copied.exitCode, 0) << copied.errors;
    EXPECT_NE(copied.output.find("== dry run: " + fs::canonical(scene.dir / "bbs").string() +
                                 " is byte for byte as before"),
              std::string::npos)
        << copied.output.substr(0, 2000);
    EXPECT_FALSE(hasFile(scene, "bbs/LENGTHS"));
    EXPECT_LT(copied.peakKilobytes, usual.peakKilobytes + allowedGrowth);
}

TEST(ToolMemory, GatekeepEditRefusesALineOf200MBBeforeReadingIt)
{
    Scene scene;
    putFile(scene, "bbs/COMMUN.BVN", dosText({"Welcome."}));
    RunOptions options;
    options.environment = {"EDITOR=true", "TMPDIR=" + scene.dir.string()};
    const RunResult usual =
        runProgram(programPath("gatekeep-edit"), {"bbs/COMMUN.BVN"}, scene, options);
    ASSERT_EQ(usual.exitCode, 0) << usual.errors;
    putFileWithHole(scene, "bbs/BIG.BVN", "", lineSize, "\r\n", 0644);
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"bbs/BIG.BVN"}, {"--print", "bbs/BIG.BVN"}}) {
        SCOPED_TRACE(words.front());
        const RunResult run = runProgram(programPath("gatekeep-edit"), words, scene, options);
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.errors, "gatekeep-edit: bbs/BIG.BVN is " + std::to_string(lineSize + 2) +
                                  " bytes, larger than the 16 MiB that gatekeep-edit edits\n");
        EXPECT_LT(run.peakKilobytes, usual.peakKilobytes + allowedGrowth);
    }
}

TEST(ToolMemory, GatekeepHostOverAUsersFileOf200MB)
{
    // The users file is read a line at a time: a line of 200 MB keeps the door shut (the station
    // might stand in it), and the station's own line after it is not reached.
    Scene scene;
    putFile(scene, "bbs/GATEKEEP.CNF", "");
    putProgram(scene, "bin/GATEKEEP", "printf 'new=%s\\r\\n' \"$4\"\nexit 0\n");
    const std::vector<std::string> words = {"--verbose", "--line",     "raw",          "--dir",
                                            "bbs",       "--gatekeep", "bin/GATEKEEP", "--users",
                                            "USERS",     "VE2DAN"};
    putFile(scene, "USERS", dosText({"VE2A", "VE2DAN"}));
    const RunResult usual = runProgram(programPath("gatekeep-host"), words, scene);
    ASSERT_EQ(usual.exitCode, 0) << usual.errors;
    EXPECT_SAME_BYTES(usual.output, "new=0\r\n");

    putFileWithHole(scene, "USERS", "VE2A\r\n", lineSize, "\r\nVE2DAN\r\n", 0644);
    const RunResult run = runProgram(programPath("gatekeep-host"), words, scene, patientRun());
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_SAME_BYTES(run.output, "");
    EXPECT_SAME_BYTES(run.errors, "gatekeep-host: the users file has a line longer than 64 KiB: "
                                  "disconnected: callsign VE2DAN\n");
    EXPECT_EQ(fs::file_size(scene.dir / "USERS"), static_cast<std::uintmax_t>(lineSize) + 16);
    EXPECT_LT(run.peakKilobytes, usual.peakKilobytes + allowedGrowth);
}
