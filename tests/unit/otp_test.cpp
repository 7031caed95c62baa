// One-time codes: which lines name a station, the codes that liboath accepts once, a file that
// is a link or cannot be used, what a killed login leaves behind, and logins side by side. The
// codes come from oathtool, as a member's authenticator computes them.
#include "tests/unit/testdir.hpp"
#include "tests/unit/oathtool.hpp"
#include "tools/door/otp.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string secret = "3132333435363738393031323334353637383930";

std::string counterCode(int counter, const std::string& key = secret)
{
    return oathtool("--hotp -c " + std::to_string(counter) + " " + key);
}

// The fields of the station's line that liboath keeps after its name: the counter, the last
// code and its time; empty when the line has none.
std::string lineOf(const std::string& text, const std::string& callsign)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string type, name;
        fields >> type >> name;
        if (name == callsign)
            return line;
    }
    return "";
}

using CodeFileTest = InFreshDirectory;

} // namespace

TEST_F(CodeFileTest, LinesThatNameAStation)
{
    struct Case {
        std::string text;
        std::string callsign;
        bool listed;
    };
    const Case cases[] = {
        {"HOTP/T30/6 VE2DAN - " + secret + "\n", "VE2DAN", true},
        {"HOTP VE2DAN - " + secret, "VE2DAN", true},                // no line end
        {"HOTP/E/8\tVE2DAN\t-\t" + secret + "\t3\n", "VE2DAN", true}, // liboath's own TABs
        {"  HOTP/T60 VE2DAN + " + secret + "\r\n", "VE2DAN", true},
        {"HOTP/T30/6 VE2AMY - " + secret + "\nHOTP VE2DAN - 00\n", "VE2DAN", true},
        {"#HOTP/T30/6 VE2DAN - " + secret + "\n", "VE2DAN", false}, // a comment
        {"HOTP/T30/6 ve2dan - " + secret + "\n", "VE2DAN", false},  // liboath compares exactly
        {"TOTP VE2DAN - " + secret + "\n", "VE2DAN", false},
        {"HOTP/T30/6\n", "VE2DAN", false},
        {"HOTP/T30/6 VE2DANX - " + secret + "\n", "VE2DAN", false},
        {"", "VE2DAN", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        putBytes("codes", c.text);
        ::chmod("codes", 0600);
        const CodeFileRead read = readCodeFile("codes");
        EXPECT_EQ(read.problem, "");
        EXPECT_EQ(hasCodeLine(read, c.callsign), c.listed);
    }
    const CodeFileRead missing = readCodeFile("none");
    EXPECT_EQ(missing.problem, "");
    EXPECT_FALSE(missing.exists);
}

TEST_F(CodeFileTest, ACodeIsAcceptedOnceAndAnOlderOneNever)
{
    putBytes("codes", "HOTP VE2DAN - " + secret + "\nHOTP VE2AMY - " + secret + "\n");
    struct Step {
        std::string code;
        CodeVerdict verdict;
        bool reused;
    };
    const Step steps[] = {
        {counterCode(0), CodeVerdict::Accepted, false},
        {counterCode(0), CodeVerdict::Refused, true},   // the same again
        {counterCode(2), CodeVerdict::Accepted, false}, // one skipped: within the look-ahead
        {counterCode(1), CodeVerdict::Refused, false},  // behind the last one used
        {counterCode(2 + counterLookAhead + 1), CodeVerdict::Refused, false}, // too far ahead
        {"12345a", CodeVerdict::Refused, false},
        {"", CodeVerdict::Refused, false},
        {counterCode(2 + counterLookAhead), CodeVerdict::Accepted, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE("code " + step.code);
        const CodeCheck check = useCode("codes", "VE2DAN", step.code, 1);
        EXPECT_EQ(check.problem, "");
        EXPECT_EQ(check.verdict, step.verdict);
        EXPECT_EQ(check.reused, step.reused);
    }
    // The other station's line is untouched, and its own first code still good.
    EXPECT_EQ(lineOf(bytesOf("codes"), "VE2AMY"), "HOTP VE2AMY - " + secret);
    EXPECT_EQ(useCode("codes", "VE2AMY", counterCode(0), 1).verdict, CodeVerdict::Accepted);
}

TEST_F(CodeFileTest, ATestUsesNothingUp)
{
    putBytes("codes", "HOTP VE2DAN - " + secret + "\n");
    const std::string before = bytesOf("codes");
    for (int time = 0; time < 2; ++time)
        EXPECT_EQ(testCode("codes", "VE2DAN", counterCode(0), 1).verdict, CodeVerdict::Accepted);
    EXPECT_EQ(testCode("codes", "VE2DAN", counterCode(counterLookAhead + 1), 1).verdict,
              CodeVerdict::Refused);
    EXPECT_EQ(bytesOf("codes"), before);
    EXPECT_EQ(useCode("codes", "VE2DAN", counterCode(0), 1).verdict, CodeVerdict::Accepted);
    // Once used, the test says so too.
    const CodeCheck used = testCode("codes", "VE2DAN", counterCode(0), 1);
    EXPECT_EQ(used.verdict, CodeVerdict::Refused);
    EXPECT_TRUE(used.reused);
}

TEST_F(CodeFileTest, AFileThatCannotBeUsedIsAProblem)
{
    const std::string line = "HOTP VE2DAN - " + secret + "\n";
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string problem;
    };
    const Case cases[] = {
        {"a symbolic link",
         [&] {
             putBytes("real", line);
             std::filesystem::create_symlink("real", "codes");
         },
         "codes is a symbolic link"},
        {"a hard link",
         [&] {
             putBytes("real", line);
             std::filesystem::create_hard_link("real", "codes");
         },
         "codes has more than one link"},
        {"a directory", [] { std::filesystem::create_directory("codes"); },
         "cannot read and write codes: Is a directory"},
        {"a line with a password",
         [] { putBytes("codes", "HOTP VE2DAN 1234 " + secret + "\n"); },
         "the line of VE2DAN in codes has a password; write - in its third field"},
        {"no line of the station", [] { putBytes("codes", "HOTP VE2AMY - " + secret + "\n"); },
         "codes has no line of VE2DAN"},
        {"a symbolic link for the lock",
         [&] {
             putBytes("codes", line);
             std::filesystem::create_symlink("elsewhere", "codes.guard");
         },
         "cannot lock codes.guard: Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"codes", "real", "codes.guard"})
            std::filesystem::remove_all(name);
        c.make();
        const std::string linked = std::filesystem::exists("real") ? bytesOf("real") : "";
        const CodeCheck check = useCode("codes", "VE2DAN", counterCode(0), 1);
        EXPECT_EQ(check.verdict, CodeVerdict::Unusable);
        EXPECT_EQ(check.problem, c.problem);
        // The file that a link names is never written through.
        if (!linked.empty()) {
            EXPECT_EQ(bytesOf("real"), linked);
        }
    }
    if (::geteuid() != 0) {
        for (const char* name : {"codes", "real", "codes.guard"})
            std::filesystem::remove_all(name);
        putBytes("codes", line);
        ::chmod("codes", 0400);
        EXPECT_EQ(useCode("codes", "VE2DAN", counterCode(0), 1).problem,
                  "cannot read and write codes: Permission denied");
    }
}

TEST_F(CodeFileTest, WhatAKilledLoginLeftIsClearedUnderTheLock)
{
    putBytes("codes", "HOTP VE2DAN - " + secret + "\n");
    // liboath makes both with O_EXCL: left there, they would fail every later login.
    putBytes("codes.lock", "");
    putBytes("codes.new", "HOTP VE2DAN - half a li");
    EXPECT_EQ(useCode("codes", "VE2DAN", counterCode(0), 1).verdict, CodeVerdict::Accepted);
    EXPECT_FALSE(std::filesystem::exists("codes.lock"));
    EXPECT_FALSE(std::filesystem::exists("codes.new"));
    EXPECT_NE(lineOf(bytesOf("codes"), "VE2DAN").find(counterCode(0)), std::string::npos);
    // A symbolic link planted as FILE.new is removed, not written through.
    putBytes("target", "keep");
    std::filesystem::create_symlink("target", "codes.new");
    EXPECT_EQ(useCode("codes", "VE2DAN", counterCode(1), 1).verdict, CodeVerdict::Accepted);
    EXPECT_EQ(bytesOf("target"), "keep");
}

TEST_F(CodeFileTest, LoginsSideBySideAllLand)
{
    // Each of eight processes uses ten codes of its own station at once with the others: without
    // a lock around liboath, whose FILE.lock is made with O_EXCL, most of them would fail.
    constexpr int stations = 8;
    constexpr int logins = 10;
    std::string text;
    for (int station = 0; station < stations; ++station)
        text += "HOTP VE2S" + std::to_string(station) + " - " + secret + "\n";
    putBytes("codes", text);
    std::vector<std::vector<std::string>> codes(stations);
    for (int counter = 0; counter < logins; ++counter) {
        const std::string code = counterCode(counter);
        for (auto& station : codes)
            station.push_back(code);
    }
    std::vector<pid_t> children;
    for (int station = 0; station < stations; ++station) {
        const pid_t child = ::fork();
        if (child == 0) {
            int accepted = 0;
            for (const std::string& code : codes[station])
                accepted += useCode("codes", "VE2S" + std::to_string(station), code, 0).verdict ==
                            CodeVerdict::Accepted;
            ::_exit(accepted == logins ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string after = bytesOf("codes");
    for (int station = 0; station < stations; ++station) {
        const std::string line = lineOf(after, "VE2S" + std::to_string(station));
        EXPECT_NE(line.find("\t" + std::to_string(logins - 1) + "\t" + counterCode(logins - 1)),
                  std::string::npos)
            << line;
    }
}

TEST_F(CodeFileTest, AKillInTheMiddleLeavesAWholeFileAndTheNextLoginIn)
{
    // A login that keeps using codes is killed at moments of its updates; after each kill the
    // file holds both lines whole, and the next code the station has not used is accepted.
    putBytes("codes", "HOTP VE2DAN - " + secret + "\nHOTP VE2AMY - " + secret + "\n");
    std::vector<std::string> codes;
    for (int counter = 0; counter < 400; ++counter)
        codes.push_back(counterCode(counter));
    int next = 0;
    int leftovers = 0;
    for (int round = 0; round < 12 && next + 50 < static_cast<int>(codes.size()); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int from = next;
        const pid_t child = ::fork();
        if (child == 0) {
            for (int counter = from; counter < from + 50; ++counter)
                (void)useCode("codes", "VE2DAN", codes[static_cast<std::size_t>(counter)], 0);
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300 + 700 * round));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        leftovers += std::filesystem::exists("codes.lock") || std::filesystem::exists("codes.new");
        const std::string after = bytesOf("codes");
        std::istringstream other(lineOf(after, "VE2AMY"));
        std::string type, name, password, key, more;
        other >> type >> name >> password >> key >> more;
        ASSERT_EQ(type + " " + name + " " + password + " " + key + more,
                  "HOTP VE2AMY - " + secret)
            << after;
        // The counter of the last code used, which liboath records; none before the first.
        std::istringstream fields(lineOf(after, "VE2DAN"));
        fields >> type >> name >> password >> key;
        ASSERT_EQ(type + " " + name + " " + password + " " + key, "HOTP VE2DAN - " + secret)
            << after;
        int counter = -1;
        fields >> counter;
        ASSERT_GE(counter, from - 1);
        next = counter + 1;
        EXPECT_EQ(useCode("codes", "VE2DAN", codes[static_cast<std::size_t>(next)], 0).verdict,
                  CodeVerdict::Accepted);
        ++next;
    }
    // Not every kill fell inside an update; what those that did left was cleared each time.
    RecordProperty("kills that left FILE.lock or FILE.new", leftovers);
    EXPECT_GT(leftovers, 0);
}
