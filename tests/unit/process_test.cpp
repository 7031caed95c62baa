// Starting a program as a host does: its input given while its output is taken, the deadline,
// its directory and environment, the signals a host ignores set back, and the failure texts.
#include "common/signals.hpp"
#include "tests/unit/testdir.hpp"
#include "tools/host/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace {

using ProcessStart = InFreshDirectory;

ProgramStart shell(const std::string& script)
{
    ProgramStart start;
    start.path = "sh";
    start.lookup = ProgramLookup::InPath;
    start.words = {"-c", script};
    start.timeoutSeconds = 20;
    return start;
}

ProgramRun runTaking(const ProgramStart& start, std::string& output)
{
    return runProgram(start, [&output](std::string_view bytes) { output += bytes; });
}

} // namespace

TEST_F(ProcessStart, InputAndOutputFlowAtOnce)
{
    // More than a pipe holds each way: a program that writes as it reads must be read from
    // while it is written to.
    std::string input;
    for (int line = 0; line < 40000; ++line)
        input += "line " + std::to_string(line) + "\r\n";
    ProgramStart start;
    start.path = "cat";
    start.lookup = ProgramLookup::InPath;
    start.input = input;
    std::string output;
    const ProgramRun run = runTaking(start, output);
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(output, input);
}

TEST_F(ProcessStart, WhatTheProgramGetsAndGives)
{
    ::signal(SIGPIPE, SIG_IGN); // as every host that gives input does
    struct Case {
        std::string name;
        ProgramStart start;
        std::string output;
        int exitCode;
    };
    ProgramStart noInput = shell("wc -c");
    ProgramStart stopsReading = shell("head -c 3; exit 4");
    stopsReading.input = std::string(1 << 20, 'i');
    ProgramStart emptyInput = shell("wc -c");
    emptyInput.input = "";
    // A command file without a #! line, as a shell runs one.
    putBytes("plain", "printf '%s from a plain script\\n' \"$1\"\n");
    std::filesystem::permissions("plain", std::filesystem::perms::owner_all);
    ProgramStart plainScript;
    plainScript.path = "./plain";
    plainScript.lookup = ProgramLookup::InPath;
    plainScript.words = {"73"};
    ProgramStart placed = shell("pwd; printf '%s\\n' \"$GREETING\"");
    placed.directory = "/";
    placed.environment = {{"GREETING", "73 de VE2SYS"}};
    const Case cases[] = {
        {"no input: standard input is empty", noInput, "0\n", 0},
        {"empty input", emptyInput, "0\n", 0},
        {"stops reading early: its exit code counts", stopsReading, "iii", 4},
        {"its directory and environment", placed, "/\n73 de VE2SYS\n", 0},
        {"a command file without #!", plainScript, "73 from a plain script\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        const ProgramRun run = runTaking(c.start, output);
        EXPECT_EQ(run.failure, "");
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(output, c.output);
    }
}

TEST_F(ProcessStart, FailuresSayWhyThereIsNoExitCode)
{
    // The host ignores SIGXFSZ; the program must not inherit that and write on past the limit.
    ::signal(SIGXFSZ, SIG_IGN);
    struct Case {
        std::string name;
        ProgramStart start;
        std::string failure;
    };
    ProgramStart missing;
    missing.path = "/no/such/program";
    ProgramStart missingInPath;
    missingInPath.path = "no-such-program-here";
    missingInPath.lookup = ProgramLookup::InPath;
    ProgramStart notLookedUp;
    notLookedUp.path = "sh"; // as given: no file of that name in the test's directory
    ProgramStart noDirectory = shell("exit 0");
    noDirectory.directory = "/no/such/directory";
    putBytes("FILE", "");
    ProgramStart fileAsDirectory = shell("exit 0");
    fileAsDirectory.directory = "FILE";
    ProgramStart slow = shell("exec sleep 30");
    slow.timeoutSeconds = 1;
    ProgramStart slowToRead = shell("exec sleep 30");
    slowToRead.timeoutSeconds = 1;
    slowToRead.input = std::string(1 << 20, 'i');
    const Case cases[] = {
        {"missing", missing, "could not be started: No such file or directory"},
        {"missing in PATH", missingInPath, "could not be started: No such file or directory"},
        {"not looked up in PATH", notLookedUp, "could not be started: No such file or directory"},
        {"no directory", noDirectory,
         "could not enter the directory /no/such/directory: No such file or directory"},
        {"a file for a directory", fileAsDirectory,
         "could not enter the directory FILE: Not a directory"},
        {"too slow", slow, "did not end within 1 seconds and was stopped"},
        {"never reads its input", slowToRead, "did not end within 1 seconds and was stopped"},
        {"past the file-size limit", shell("ulimit -f 1; exec head -c 100000 /dev/zero >BIG"),
         "was killed by signal 25 (File size limit exceeded)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        const ProgramRun run = runTaking(c.start, output);
        EXPECT_EQ(run.failure, c.failure);
        EXPECT_EQ(run.exitCode, -1);
    }
    ::signal(SIGXFSZ, SIG_DFL);
}

TEST_F(ProcessStart, APollThatFailsEndsTheRunAtOnce)
{
    // Once the program has written, the sink takes every descriptor away (RLIMIT_NOFILE 0), so
    // that poll fails with EINVAL, as it will each time it is asked again: the run ends then,
    // the program stopped, instead of polling until the deadline.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    ProgramStart start = shell("printf x; exec sleep 30");
    start.timeoutSeconds = 20;
    std::string output;
    const auto began = std::chrono::steady_clock::now();
    const ProgramRun run = runProgram(start, [&](std::string_view bytes) {
        output += bytes;
        rlimit none = limit;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_NOFILE, &none);
    });
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(output, "x");
    EXPECT_EQ(run.failure, "could not be watched and was stopped: Invalid argument");
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(ProcessStart, ThePathIsSearchedPlaceByPlace)
{
    // A file of the name that may not be run sends the search on; when no place has one that
    // may, that is the failure. An empty place is the program's own directory.
    for (const char* place : {"A", "B", "C"})
        std::filesystem::create_directory(place);
    putBytes("A/greet", "#!/bin/sh\necho from A\n");
    putBytes("B/greet", "#!/bin/sh\necho from B\n");
    putBytes("C/greet", "#!/bin/sh\necho from C\n");
    std::filesystem::permissions("B/greet", std::filesystem::perms::owner_all);
    std::filesystem::permissions("C/greet", std::filesystem::perms::owner_all);
    struct Case {
        std::string name;
        std::string path; // PATH
        std::string directory;
        std::string output;
        std::string failure;
    };
    const std::string here = std::filesystem::current_path().string();
    const Case cases[] = {
        {"past one that may not be run", here + "/A:" + here + "/B", "", "from B\n", ""},
        {"only one that may not be run", here + "/A", "", "",
         "could not be started: Permission denied"},
        {"none at all", here + "/D", "", "", "could not be started: No such file or directory"},
        {"an empty place", here + "/D::" + here + "/B", "C", "from C\n", ""},
    };
    const std::string ours = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("PATH", c.path.c_str(), 1);
        ProgramStart start;
        start.path = "greet";
        start.lookup = ProgramLookup::InPath;
        start.directory = c.directory;
        std::string output;
        const ProgramRun run = runTaking(start, output);
        ::setenv("PATH", ours.c_str(), 1);
        EXPECT_EQ(run.failure, c.failure);
        EXPECT_EQ(output, c.output);
    }
}

TEST_F(ProcessStart, TheProgramGetsTheSignalsThatTheHostChangedAtTheirDefault)
{
    // A signal that the host ignores or handles reaches the program at its default, SIGPIPE and
    // SIGXFSZ whoever ignored them; one that the host was given ignored and left alone stays
    // so, as an exec keeps it. No signal is held back from the program.
    const auto noted = [](int) {};
    setSignalAction(SIGTERM, SIG_IGN);
    setSignalAction(SIGUSR1, noted);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    const sigset_t changed = changedSignals();
    EXPECT_EQ(::sigismember(&changed, SIGTERM), 1);
    EXPECT_EQ(::sigismember(&changed, SIGUSR1), 1);
    EXPECT_EQ(::sigismember(&changed, SIGHUP), 0);
    ProgramStart start;
    start.path = "cat";
    start.lookup = ProgramLookup::InPath;
    start.words = {"/proc/self/status"};
    std::string output;
    const ProgramRun run = runTaking(start, output);
    setSignalAction(SIGTERM, SIG_DFL);
    setSignalAction(SIGUSR1, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    const sigset_t after = changedSignals();
    EXPECT_EQ(::sigismember(&after, SIGTERM), 0);
    EXPECT_EQ(run.failure, "");
    const auto maskOf = [&output](const std::string& field) {
        const std::size_t at = output.find(field + ":\t");
        EXPECT_NE(at, std::string::npos) << field;
        return at == std::string::npos
                   ? 0ULL
                   : std::stoull(output.substr(at + field.size() + 2, 16), nullptr, 16);
    };
    const unsigned long long ignored = maskOf("SigIgn");
    const auto bit = [](int signal) { return 1ULL << (signal - 1); };
    EXPECT_EQ(ignored & bit(SIGTERM), 0u);
    EXPECT_EQ(ignored & bit(SIGPIPE), 0u);
    EXPECT_EQ(ignored & bit(SIGUSR1), 0u);
    EXPECT_NE(ignored & bit(SIGHUP), 0u);
    EXPECT_EQ(maskOf("SigBlk"), 0u);
}
