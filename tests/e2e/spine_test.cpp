// Whole runs of GATEKEEP: the banner, the callsign check, and the command line as the host gives
// it.
#include "tests/e2e/harness.hpp"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

TEST(GatekeepBanner, EmptyTailPrintsBannerAndTouchesNothing)
{
    for (const std::string tail : {"", " \t "}) {
        SCOPED_TRACE(tail);
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", "\xFF not read");
        const RunResult run = runGatekeep(scene, tail);
        EXPECT_SAME_BYTES(run.output, "GATEKEEP.COM v1.8\r\n");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(filesIn(scene).size(), 1u);
    }
}

TEST(GatekeepCallsign, NotPlainDisconnectsWithNothingWrittenOrTouched)
{
    for (const std::string tail :
         {"-N0CALL 0 x 1 y 1", "N0CALL/P 0 x 0 y 1", "../ETC 1 x 0 y 1 reply", "N0\x82 0"}) {
        SCOPED_TRACE(tail);
        Scene scene;
        putFile(scene, "MAIL.IN", "\x1A");
        const auto before = filesIn(scene);
        const RunResult run = runGatekeep(scene, tail);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(filesIn(scene), before);
    }
}

TEST(GatekeepMailIn, FortyRunsAtOnceLeaveFortyWholeNotices)
{
    // Forty stations, none listed while a default line puts passwords in force, connect at the
    // same moment: each run appends its refusal to the one MAIL.IN, and none may be lost or torn.
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", dosText({"English", "SYSOP", "BBS", "Password:"}));
    putFile(scene, "PSWD.LIS", dosText({"*"}));
    putFile(scene, "MAIL.IN", "\x1A");
    constexpr int runCount = 40;
    const std::string program = programPath("GATEKEEP");
    int startPipe[2];
    ASSERT_EQ(::pipe(startPipe), 0);
    std::vector<pid_t> children;
    for (int number = 0; number < runCount; ++number) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(startPipe[1]);
            char go;
            (void)!::read(startPipe[0], &go, 1); // every run starts when the pipe closes
            const std::string tail = "N" + std::to_string(number) + "CALL 0 x 0 x 1";
            if (::chdir(scene.dir.c_str()) != 0 || !::freopen("/dev/null", "w", stdout))
                ::_exit(127);
            ::execl(program.c_str(), program.c_str(), tail.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        children.push_back(child);
    }
    ::close(startPipe[0]);
    ::close(startPipe[1]);
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
    }

    // Each notice is five lines; the date line's clock differs from run to run.
    const std::string mail = fileBytes(scene, "MAIL.IN");
    std::set<int> seen;
    std::size_t position = 0;
    while (position < mail.size()) {
        const std::string header = "SP SYSOP < GATEK\r\nNot listed in PSWD.LIS: N";
        ASSERT_EQ(mail.compare(position, header.size(), header), 0)
            << visibleBytes(mail.substr(position, 80));
        position += header.size();
        const int number = std::stoi(mail.substr(position));
        EXPECT_TRUE(seen.insert(number).second) << number;
        const std::string rest = std::to_string(number) + "CALL\r\nDate: ";
        ASSERT_EQ(mail.compare(position, rest.size(), rest), 0);
        position += rest.size() + std::string("12-22-2026 @ 11:50:56\r\n").size();
        ASSERT_EQ(mail.compare(position, 5, "/EX\r\n"), 0)
            << visibleBytes(mail.substr(position, 40));
        position += 5;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(runCount));
}

TEST(GatekeepStationGone, VerdictAndNoticeStandWhenNobodyReadsTheOutput)
{
    // The station has gone and the host reads no more: the refusal still reaches the sysop and
    // the run still ends with its own verdict, not with a signal.
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", dosText({"English", "SYSOP", "BBS", "Password:"}));
    putFile(scene, "PSWD.LIS", dosText({"*", "N0CALL secret"}));
    putFile(scene, "PSWD.NEG", dosText({"You are not listed."}));
    RunOptions options;
    options.stationGone = true;
    options.fakeTime = "2026-03-07 09:05:03";
    const RunResult run = runGatekeep(scene, "OTHER 0 x 0 x 1", options);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"),
                      dosText({"SP SYSOP < GATEK", "Not listed in PSWD.LIS: OTHER",
                               "Date: 03-07-2026 @ 09:05:03", "/EX"}));
}

TEST(GatekeepMailIn, WaitsForALockHeldBrieflyButNotForEver)
{
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", dosText({"English", "SYSOP", "BBS", "Password:"}));
    putFile(scene, "PSWD.LIS", dosText({"*"}));
    putFile(scene, "MAIL.IN", "");
    const std::string notice = "SP SYSOP < GATEK\r\nNot listed in PSWD.LIS: N0CALL\r\n";
    RunOptions options;
    options.fakeTime = "2026-03-07 09:05:03";
    const int holder = ::open((scene.dir / "MAIL.IN").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);

    // The host imports MAIL.IN for a moment: the run waits, then appends.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    std::thread release([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::flock(holder, LOCK_UN);
    });
    EXPECT_EQ(runGatekeep(scene, "N0CALL 0 x 0 x 1", options).exitCode, 2);
    release.join();
    EXPECT_EQ(fileBytes(scene, "MAIL.IN").rfind(notice, 0), 0u);

    // A lock that is never released costs the notice, not the verdict.
    putFile(scene, "MAIL.IN", "");
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runGatekeep(scene, "N0CALL 0 x 0 x 1", options).exitCode, 2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(fileBytes(scene, "MAIL.IN"), "");
    ::close(holder);
}
