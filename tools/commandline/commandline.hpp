// The tools' command-line convention: getopt_long, "--name=value" and "--name value" alike,
// -h/--help and --version, and one exit code and one line on standard error for a wrong command
// line. GATEKEEP and KITTY keep their own rule (common/programinfo.hpp): a host's words are theirs.
#pragma once

#include <getopt.h>
#include <string>
#include <string_view>

// The exit code of a wrong command line in every tool: EX_USAGE of <sysexits.h>. It stands apart
// from what each tool ends with otherwise: verdicts 0 to 2, gatekeep-check's 0 to 2 for what it
// found, 3 for a session or a check that could not be done.
inline constexpr int wrongCommandLineExit = 64;

// The values that getopt_long gives for -h or --help and for --version. A tool's own options take
// values from firstToolOption on, so that none of them is taken for a letter; each value stands
// once in a tool's table.
inline constexpr int helpOption = 'h';
inline constexpr int versionOption = 256;
inline constexpr int firstToolOption = 257;

enum class StepKind {
    Option, // an option of the table
    Word,   // a word that is no option; the options after it are read too
    Rest,   // "--": the words from optind on are the tool's, as they are
    End,    // no word left
    Wrong,  // a word that names no option of the table, or an option without its value
};

struct CommandLineStep {
    StepKind kind = StepKind::End;
    int option = 0;      // Option: its value in the table
    std::string name;    // Option: its long name as the hint writes it, "--dir"
    std::string value;   // Option: its value (empty for one that takes none); Word: the word
    std::string problem; // Wrong: "unknown option --foo", "option --dir needs a value", ...
};

// The next step over argv from optind on, through getopt_long with "+" first in the short
// options: it stops at the first word that is no option and at "--", and never moves a word, so
// that what follows "--" (or an option that takes the rest, as --pipe does) passes untouched.
// The only short option is -h. An unambiguous beginning of a long option's name stands for it.
// After a Word, optind stands after it. The table ends with an entry of nullptr.
CommandLineStep nextCommandLineStep(int argc, char** argv, const option* longOptions);

// "TOOL: PROBLEM; see --help" and a line end on standard error: the one line that a wrong command
// line gets.
void reportWrongCommandLine(std::string_view tool, std::string_view problem);

// "TOOL VERSION" and a line end on standard output: the package's version.
void printVersion(std::string_view tool);
