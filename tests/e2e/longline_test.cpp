// Whole runs over files of one line of 200 MB: GATEKEEP and KITTY find what they look for, or
// keep the door shut, in the same small memory as over a file of a few lines.
#include "tests/e2e/harness.hpp"

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

// The most that a run over a long line may take beside a run over a short one, in KiB: a reader's
// block and the first 64 KiB of the line, and room for the sanitizers' bookkeeping. (A run's peak
// counts the test's own size when it forked, so the short run is made first, from the same test.)
constexpr long allowedGrowth = 4096;

constexpr off_t lineSize = 200 * 1024 * 1024;

// A file of the scene: `before`, then `size` NUL bytes (a hole: nothing is written for them),
// then `after`.
void putFileWithHole(const Scene& scene, const std::string& name, const std::string& before,
                     off_t size, const std::string& after)
{
    const std::filesystem::path path = scene.dir / name;
    std::filesystem::create_directories(path.parent_path());
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::pwrite(descriptor, before.data(), before.size(), 0),
              static_cast<ssize_t>(before.size()));
    ASSERT_EQ(
        ::pwrite(descriptor, after.data(), after.size(), static_cast<off_t>(before.size()) + size),
        static_cast<ssize_t>(after.size()));
    ::close(descriptor);
}

const std::string config = dosText({"English", "sysop", "bbs", "P:", "", "", "", "", "5"});

} // namespace

TEST(LongLine, PasswordListOfOneHugeLine)
{
    struct Case {
        std::string what;
        std::string before; // the bytes before the 200 MB of the first line
        std::string after;  // the bytes after them
        int exitCode;       // 1: challenged by its own line below; 2: the door stays shut
    };
    const Case cases[] = {
        {"a line of another letter above the station's", "K", "\r\nN0CALL pw\r\n", 1},
        {"a line of the callsign's letter, holding it at its end", "N", "N0CALL\r\nN0CALL pw\r\n",
         1},
        {"the station's own line with a password too long to hold", "N0CALL ", "\r\n", 2},
        {"a default line with a password too long to hold", "* ", "\r\nN0CALL pw\r\n", 2},
    };
    Scene small;
    putFile(small, "GATEKEEP.CNF", config);
    putFile(small, "PSWD.LIS", dosText({"N0CALL pw"}));
    const RunResult usual = runGatekeep(small, "N0CALL 0 x 0 y 1");
    ASSERT_EQ(usual.exitCode, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", config);
        putFileWithHole(scene, "PSWD.LIS", c.before, lineSize, c.after);
        const RunResult run = runGatekeep(scene, "N0CALL 0 x 0 y 1");
        EXPECT_EQ(run.exitCode, c.exitCode);
        if (c.exitCode == 1) {
            EXPECT_EQ(run.output.rfind("P:", 0), 0u) << visibleBytes(run.output);
            EXPECT_TRUE(hasFile(scene, "N0CALL.PSW"));
        } else {
            EXPECT_SAME_BYTES(run.output, "");
            EXPECT_FALSE(hasFile(scene, "N0CALL.PSW"));
            EXPECT_FALSE(hasFile(scene, "MAIL.IN"));
        }
        EXPECT_LT(run.peakKilobytes, usual.peakKilobytes + allowedGrowth);
    }
}

TEST(LongLine, LedgerOfOneHugeLine)
{
    struct Case {
        std::string what;
        std::string before;
        std::string after;
        std::string report;
    };
    const std::string noRecord = dosText(
        {"There is no contribution registered as yet for your callsing.",
         "Thank you for taking the time to think about contributing!", "",
         "You may make your contribution in person", "or by sending it to the following address:"});
    const Case cases[] = {
        {"a line too long to hold that holds the callsign at its end", "x",
         "N0CALL;10;10;01-01-1995\r\n", noRecord},
        {"the station's line after a line too long to hold", "x", "\r\nN0CALL;;;\r\n",
         dosText({"Your contribution to $O as of 03-15-1995", "",
                  "You are not required any contribution."})},
    };
    Scene small;
    putFile(small, "ZOX/KITTY.DAT", dosText({"N0CALL;;;"}));
    RunOptions options;
    options.fakeTime = "1995-03-15 09:30:00";
    options.environment = {"KITTY_ROOT=" + small.dir.string()};
    const RunResult usual = runProgram(programPath("KITTY"), {"N0CALL"}, small, options);
    ASSERT_EQ(usual.exitCode, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        putFileWithHole(scene, "ZOX/KITTY.DAT", c.before, lineSize, c.after);
        options.environment = {"KITTY_ROOT=" + scene.dir.string()};
        const RunResult run = runProgram(programPath("KITTY"), {"N0CALL"}, scene, options);
        EXPECT_SAME_BYTES(run.output, dosText({"KITTY 1.1", "Hi N0CALL"}) + c.report);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_LT(run.peakKilobytes, usual.peakKilobytes + allowedGrowth);
    }
}

TEST(LongLine, BulletinOfOneHugeLineIsShownWhole)
{
    Scene small;
    putFile(small, "GATEKEEP.CNF", config);
    putFile(small, "COMMUN.BVN", dosText({"Welcome!", "Second line"}));
    const RunResult usual = runGatekeep(small, "N0CALL 0 x 0 y 0");
    ASSERT_EQ(usual.exitCode, 0);

    // 20 MB, so that the test holds the output it compares; the run holds none of it.
    const off_t bulletinSize = 20 * 1024 * 1024;
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", config);
    putFileWithHole(scene, "COMMUN.BVN", "Welcome", bulletinSize, "!\r\nSecond line\r\nno end");
    const RunResult run = runGatekeep(scene, "N0CALL 0 x 0 y 0");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_LT(run.peakKilobytes, usual.peakKilobytes + allowedGrowth);
    const std::string expected =
        "Welcome" + std::string(bulletinSize, '\0') + "!\r\nSecond line\r\n";
    EXPECT_EQ(run.output.size(), expected.size());
    EXPECT_TRUE(run.output == expected);
}
