// The tools' command-line convention: getopt_long, "--name=value" and "--name value" alike,
// -h/--help and --version, one exit code and one line on standard error for a wrong command
// line, and the exit codes that mean the same in every tool. GATEKEEP and KITTY keep their own
// rule (common/programinfo.hpp): a host's words are theirs.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The exit codes that mean one thing in every tool (the table of exit codes of the sysop's
// guide). Beside them each tool ends with its own: the verdicts 0 to 2 (bbs-session,
// gatekeep-host), gatekeep-check's 0 to 2 for what it found, gatekeep-edit's 1 for a file left as
// it was.
// The job could not be done: a directory, a file or a program that is not there or cannot be
// used, a write that did not land.
inline constexpr int jobFailedExit = 3;
// A wrong command line: EX_USAGE of <sysexits.h>.
inline constexpr int wrongCommandLineExit = 64;

// What an option of a tool's table takes after its name.
enum class OptionTakes {
    Nothing,
    Value, // one value, after "=" or as the next word
    Rest,  // one value and every word after it, as they are: a command and its arguments
};

// An option of a tool's table: --help, -h and --version are the reader's own.
struct ToolOption {
    const char* name; // the long name, without "--"
    OptionTakes takes = OptionTakes::Nothing;
    int id = 0; // the tool's own number for it
};

// How a tool takes the words that are no option.
enum class WordsTaken {
    Gathered, // all of them at the end, those after "--" too, in their order
    OneByOne, // each as it comes, and "--" with the words after it
};

enum class ArgumentKind {
    Option, // an option of the table
    Word,   // WordsTaken::OneByOne: a word that is no option; the options after it are read too
    Rest,   // WordsTaken::OneByOne: "--", with the words after it
    End,    // the command line was read whole: what it says together is checked now
};

// One piece of the command line, as the tool's handler gets it.
struct CommandLineArgument {
    ArgumentKind kind = ArgumentKind::End;
    int option = 0;    // Option: the tool's number of it
    std::string name;  // Option: its long name as the hint writes it, "--dir"
    std::string value; // Option: its value (empty for one that takes none); Word: the word
    // Rest, and an option that takes the rest: the words after it. End, with WordsTaken::Gathered:
    // the words that are no option.
    std::vector<std::string> words;
};

// A tool's command line: its name, its usage text, its options, how it takes the words that are
// no option, and how a wrong command line is told (one line on standard error,
// reportWrongCommandLine, unless the tool says otherwise).
struct ToolCommandLine {
    std::string_view tool;
    std::string_view usage;
    std::span<const ToolOption> options;
    WordsTaken words = WordsTaken::Gathered;
    void (*tellWrong)(std::string_view tool, std::string_view problem) = nullptr;
};

// Takes one piece of the command line; returns what is wrong with it in words (the hint's
// PROBLEM), empty when it is right.
using ArgumentHandler = std::function<std::string(const CommandLineArgument&)>;

// Reads the command line from argv[1] on and hands each piece to the handler in order, then
// ArgumentKind::End. Reading stops at the first word that is no option only to hand it over, and
// at "--" and an option that takes the rest for good: what follows them passes untouched. An
// unambiguous beginning of a long option's name stands for it; -h is the only short option.
// Returns none when the tool goes on; otherwise the tool ends with the code returned, and the
// reader has done what the command line asked: the usage (-h, --help) or the version on
// standard output, 0; or, at the first wrong piece (one that the table does not have, an option
// without its value, one that the handler refuses), the one line of a wrong command line,
// wrongCommandLineExit. The handler is not called after -h, --help or --version.
std::optional<int> readCommandLine(int argc, char** argv, const ToolCommandLine& commandLine,
                                   const ArgumentHandler& handler);

// The number that an option takes to count or time something: 1 to 6 digits, none of them a
// sign; none for any other text.
std::optional<int> optionNumber(std::string_view text);

// "TOOL: PROBLEM" and a line end on standard error, after what standard output holds so far:
// every line of a tool's own on standard error.
void reportProblem(std::string_view tool, std::string_view problem);

// "TOOL: PROBLEM; see --help" on standard error: the one line that a wrong command line gets.
void reportWrongCommandLine(std::string_view tool, std::string_view problem);
