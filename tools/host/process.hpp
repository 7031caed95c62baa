// One program started as a host starts it: separate words, never a shell, a deadline for its end,
// the bytes of its standard input given, its standard output passed on as it comes and its exit
// code taken. The programs never start one: this lives with the tools only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct PacedOutput; // tools/host/pacedoutput.hpp

// Where the program file is looked for.
enum class ProgramLookup {
    AsGiven, // the path as it is
    InPath,  // a name without "/" in the directories of PATH, as a shell finds a command
};

struct ProgramStart {
    std::string path; // the program file
    ProgramLookup lookup = ProgramLookup::AsGiven;
    std::vector<std::string> words; // its arguments, each passed as one word
    std::string directory;          // its current directory; empty: ours
    std::vector<std::pair<std::string, std::string>> environment; // set for this program only
    int timeoutSeconds = 60; // from its start to its end, its input and output included
    // Its standard input; none: empty. A host that gives input ignores SIGPIPE, so that a program
    // that stops reading does not end the host.
    std::optional<std::string> input;
    bool quietErrors = false; // its standard error goes nowhere instead of to ours
};

struct ProgramRun {
    std::string failure; // why no exit code came, to follow the program's name; empty when one did
    int exitCode = -1;
};

// Takes each piece of the program's standard output as it arrives.
using OutputSink = std::function<void(std::string_view bytes)>;

// Starts the program with vfork (no copy of this process is made), in a child that sets back
// to their default the signals that this process changed (common/signals) and SIGPIPE and
// SIGXFSZ, takes its descriptors, enters the directory and becomes the program; with
// ProgramLookup::InPath the program is looked for in the directories of our PATH, and a command
// file without a #! line runs as a shell script, as a shell runs it. Its input is
// written as the program takes it; a program that stops reading early says by its exit code
// whether it took what it read. Its output goes to the sink until the program closes it (with no
// sink, the program writes to our standard output itself), then its end is waited for. A
// directory that cannot be entered, a program that cannot be started, one killed by a signal
// and one that outlives the timeout or whose pipes cannot be watched (poll fails: it is then
// killed at once, not looked at again until the deadline) each give a failure text.
// With an onward output, into which the sink keeps what it takes for a slower reader, the
// reader is sent what it takes while the program runs, and the program's output is left in its
// pipe while the onward output holds too much; what still waits at the program's end is the
// caller's to deliver. The timeout counts the program's own run only.
ProgramRun runProgram(const ProgramStart& start, const OutputSink& passOutput,
                      PacedOutput* onward = nullptr);

// The path of a file in the directory of the running program; the name alone when that directory
// cannot be found.
std::string besideThisProgram(const std::string& name);
