// Whole-program runs: a fresh directory of fixture files, a real run, its bytes compared.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// A fresh temporary directory, removed with everything in it at the end of the test.
struct Scene {
    std::filesystem::path dir;
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
};

// Writes the bytes to a file of the scene; the name may hold directories, which are made.
void putFile(const Scene& scene, const std::string& name, std::string_view bytes);
// Large files for the memory tests, written without the test holding them: `before`, then
// `size` NUL bytes left as a hole (nothing is written for them), then `after`; or `before`, then
// `size` times the byte, written a block at a time, then `after`. Made with the mode given.
void putFileWithHole(const Scene& scene, const std::string& name, const std::string& before,
                     long long size, const std::string& after, unsigned mode);
void putFileWithRun(const Scene& scene, const std::string& name, const std::string& before,
                    char byte, long long size, const std::string& after, unsigned mode);
// The bytes of a file of the scene; empty when it is missing.
std::string fileBytes(const Scene& scene, const std::string& name);
bool hasFile(const Scene& scene, const std::string& name);
// Files by their names relative to the scene's directory, with their bytes.
using SceneFiles = std::map<std::string, std::string>;
// Every file below the scene's directory.
SceneFiles filesIn(const Scene& scene);
// Writes each of the files, as putFile does.
void putFiles(const Scene& scene, const SceneFiles& files);
// A stand-in for a program (GATEKEEP, KITTY, the program after Admit, a delivery command): a
// shell script of the scene, made executable.
void putProgram(const Scene& scene, const std::string& name, const std::string& script);

// DOS text: each line followed by CR LF.
std::string dosText(std::initializer_list<std::string_view> lines);
std::string dosLines(const std::vector<std::string>& lines);

struct RunOptions {
    std::string fakeTime; // "YYYY-MM-DD hh:mm:ss": the clock frozen there (libfaketime)
    std::vector<std::string> environment; // NAME=VALUE, added to the run's environment
    std::string input;                    // standard input
    int timeoutSeconds = 20;              // a run still going then is killed, exit code -1
    bool stationGone = false;             // nobody reads standard output: writes to it fail
    // The bytes that the system's random source (getrandom) gives, repeated; empty: its own.
    std::string randomBytes;
};

struct RunResult {
    std::string output;     // standard output, every byte
    std::string errors;     // standard error
    int exitCode = -1;      // -1 when killed or not started
    long peakKilobytes = 0; // the program's largest resident size, in KiB
};

// The path of a built program (GATEKEEP, KITTY, bbs-session) or of a file of the source tree.
std::string programPath(const std::string& name);
std::string sourcePath(const std::string& relative);

// The settings (NAME=VALUE) that freeze a program's clock at the time, "YYYY-MM-DD hh:mm:ss" in
// local time: libfaketime preloaded straight into it, as RunOptions::fakeTime does. Empty, with a
// failure of the test, where libfaketime is not installed.
std::vector<std::string> frozenClockEnvironment(const std::string& time);

// libfaketime keeps a shared memory entry and a semaphore in /dev/shm for each process whose clock
// it freezes, and removes them when the process exits; a process that a signal ended leaves them,
// and a later process of the same number (they come round again) takes them over, a semaphore
// left taken included. Removes those of the processes that no longer run: runProgram does after a
// frozen run that a signal ended, a Service when it stops, and every test program when it starts.
void removeFrozenClockLeftovers();

// Runs a program with separate arguments, in the scene's directory.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const Scene& scene, const RunOptions& options = {});
// Runs GATEKEEP with the command tail given as one argument (none when it is empty).
RunResult runGatekeep(const Scene& scene, const std::string& commandTail,
                      const RunOptions& options = {});

// Bytes made readable for a diff: CR and LF named (an LF also ends the shown line), other
// control bytes and bytes above 126 as hexadecimal.
std::string visibleBytes(std::string_view bytes);

#define EXPECT_SAME_BYTES(actual, expected) EXPECT_EQ(visibleBytes(actual), visibleBytes(expected))
