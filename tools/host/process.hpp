// One program started as a host starts it: separate words, never a shell, in a directory of its
// own, its standard output passed on as it comes and its exit code taken.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ProgramStart {
    std::string path;               // the program file, started as it is (no PATH search)
    std::vector<std::string> words; // its arguments, each passed as one word
    std::string directory;          // its current directory
    std::vector<std::pair<std::string, std::string>> environment; // set for this program only
    int timeoutSeconds = 60;
    bool quietErrors = false; // its standard error goes nowhere instead of to ours
};

struct ProgramRun {
    std::string failure; // why no exit code came, to follow the program's name; empty when one did
    int exitCode = -1;
};

// Takes each piece of the program's standard output as it arrives.
using OutputSink = std::function<void(std::string_view bytes)>;

// Starts the program with fork and exec; its standard input is empty. Passes its output to the
// sink until the program closes it, then waits for its end. A program that cannot be started, is
// killed by a signal or outlives the timeout (it is then killed) gives a failure text.
ProgramRun runProgram(const ProgramStart& start, const OutputSink& passOutput);

// The path of a file in the directory of the running program; the name alone when that directory
// cannot be found.
std::string besideThisProgram(const std::string& name);
