// The tools' command-line convention: getopt_long, -h/--help, --version, one hint and one exit
// code for a wrong command line.
#include "tools/commandline/commandline.hpp"

#include "common/version.hpp"

#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <utility>

namespace {

// The values that getopt_long gives for -h or --help and for --version. The options of a tool's
// table take values from firstToolOption on, by their place in it, so that none of them is taken
// for a letter.
constexpr int helpOption = 'h';
constexpr int versionOption = 256;
constexpr int firstToolOption = 257;

// getopt_long's table for the tool's options, with --help and --version, ending with an entry of
// nullptr.
std::vector<option> getoptTable(std::span<const ToolOption> options)
{
    std::vector<option> table;
    for (std::size_t index = 0; index < options.size(); ++index) {
        const int takes =
            options[index].takes == OptionTakes::Nothing ? no_argument : required_argument;
        table.push_back(
            {options[index].name, takes, nullptr, firstToolOption + static_cast<int>(index)});
    }
    table.push_back({"help", no_argument, nullptr, helpOption});
    table.push_back({"version", no_argument, nullptr, versionOption});
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
}

// The name of a long option in the table by its value; empty when none has it.
std::string nameOfOption(const option* longOptions, int value)
{
    for (const option* entry = longOptions; entry->name != nullptr; ++entry) {
        if (entry->val == value)
            return entry->name;
    }
    return "";
}

// How many long options of the table begin with the name.
int optionsBeginningWith(const option* longOptions, std::string_view name)
{
    int count = 0;
    for (const option* entry = longOptions; entry->name != nullptr; ++entry) {
        if (std::string_view(entry->name).substr(0, name.size()) == name)
            ++count;
    }
    return count;
}

bool isLongWord(const char* word)
{
    return std::strncmp(word, "--", 2) == 0;
}

// What getopt_long refused, in words. It has just stepped over the word (optind - 1) for every
// refusal of a long option and for a missing value; optopt holds the option's value, 0 for a long
// option that the table does not have, or the letter of an unknown short option.
std::string refusal(int result, char** argv, const option* longOptions)
{
    const char* word = argv[optind - 1];
    if (result == ':') {
        if (isLongWord(word))
            return "option --" + nameOfOption(longOptions, optopt) + " needs a value";
        return std::string("option -") + static_cast<char>(optopt) + " needs a value";
    }
    if (optopt == 0) {
        const std::string_view typed(word);
        const std::string_view name = typed.substr(0, typed.find('='));
        if (optionsBeginningWith(longOptions, name.substr(2)) > 1)
            return "ambiguous option " + std::string(name);
        return "unknown option " + std::string(name);
    }
    if (isLongWord(word) && !nameOfOption(longOptions, optopt).empty())
        return "option --" + nameOfOption(longOptions, optopt) + " takes no value";
    return std::string("unknown option -") + static_cast<char>(optopt);
}

enum class StepKind { Option, Word, Rest, End, Wrong };

struct CommandLineStep {
    StepKind kind = StepKind::End;
    int option = 0;      // Option: its value in getopt_long's table
    std::string name;    // Option: "--dir"
    std::string value;   // Option: its value; Word: the word
    std::string problem; // Wrong: "unknown option --foo", "option --dir needs a value", ...
};

// The next step over argv from optind on, through getopt_long with "+" first in the short
// options: it stops at the first word that is no option and at "--", and never moves a word, so
// that what follows "--" (or an option that takes the rest) passes untouched. After a Word,
// optind stands after it.
CommandLineStep nextCommandLineStep(int argc, char** argv, const option* longOptions)
{
    // The tool says what was wrong, in its own one line.
    opterr = 0;
    CommandLineStep step;
    const int before = optind == 0 ? 1 : optind; // 0: getopt_long starts again from argv[1]
    const int result = ::getopt_long(argc, argv, "+:h", longOptions, nullptr);
    if (result == -1) {
        if (optind == before + 1 && std::strcmp(argv[before], "--") == 0) {
            step.kind = StepKind::Rest;
        } else if (optind < argc) {
            step.kind = StepKind::Word;
            step.value = argv[optind++];
        }
        return step;
    }
    if (result == '?' || result == ':') {
        step.kind = StepKind::Wrong;
        step.problem = refusal(result, argv, longOptions);
        return step;
    }
    step.kind = StepKind::Option;
    step.option = result;
    step.name = "--" + nameOfOption(longOptions, result);
    if (optarg != nullptr)
        step.value = optarg;
    return step;
}

void writeOut(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// Tells a wrong command line the tool's way; its exit code.
int refuse(const ToolCommandLine& commandLine, const std::string& problem)
{
    const auto tell =
        commandLine.tellWrong != nullptr ? commandLine.tellWrong : reportWrongCommandLine;
    tell(commandLine.tool, problem);
    return wrongCommandLineExit;
}

// Whether the step takes every word after it: "--", or an option that takes the rest.
bool takesTheRest(const CommandLineStep& step, std::span<const ToolOption> options)
{
    if (step.kind == StepKind::Rest)
        return true;
    return step.kind == StepKind::Option &&
           options[static_cast<std::size_t>(step.option - firstToolOption)].takes ==
               OptionTakes::Rest;
}

// The piece for the tool's handler of a step that is an option, a word or "--", with the words
// after it when it takes the rest.
CommandLineArgument argumentOf(const CommandLineStep& step, std::span<const ToolOption> options,
                               int argc, char** argv)
{
    CommandLineArgument argument;
    argument.kind = step.kind == StepKind::Word ? ArgumentKind::Word : ArgumentKind::Rest;
    argument.value = step.value;
    if (step.kind == StepKind::Option) {
        argument.kind = ArgumentKind::Option;
        argument.option = options[static_cast<std::size_t>(step.option - firstToolOption)].id;
        argument.name = step.name;
    }
    if (takesTheRest(step, options))
        argument.words.assign(argv + optind, argv + argc);
    return argument;
}

} // namespace

std::optional<int> readCommandLine(int argc, char** argv, const ToolCommandLine& commandLine,
                                   const ArgumentHandler& handler)
{
    const std::vector<option> longOptions = getoptTable(commandLine.options);
    const bool gathering = commandLine.words == WordsTaken::Gathered;
    std::vector<std::string> gathered;
    // From argv[1] on, whatever was read before.
    optind = 0;
    for (bool restTaken = false; !restTaken;) {
        const CommandLineStep step = nextCommandLineStep(argc, argv, longOptions.data());
        if (step.kind == StepKind::End)
            break;
        if (step.kind == StepKind::Wrong)
            return refuse(commandLine, step.problem);
        if (step.kind == StepKind::Option && step.option == helpOption) {
            writeOut(commandLine.usage);
            return 0;
        }
        if (step.kind == StepKind::Option && step.option == versionOption) {
            writeOut(std::string(commandLine.tool) + " " + std::string(packageVersion) + "\n");
            return 0;
        }
        if (gathering && step.kind == StepKind::Word) {
            gathered.push_back(step.value);
            continue;
        }
        if (gathering && step.kind == StepKind::Rest) {
            gathered.insert(gathered.end(), argv + optind, argv + argc);
            break;
        }
        restTaken = takesTheRest(step, commandLine.options);
        const std::string problem = handler(argumentOf(step, commandLine.options, argc, argv));
        if (!problem.empty())
            return refuse(commandLine, problem);
    }
    CommandLineArgument end;
    end.words = std::move(gathered);
    if (const std::string problem = handler(end); !problem.empty())
        return refuse(commandLine, problem);
    return std::nullopt;
}

std::optional<int> optionNumber(std::string_view text)
{
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int number = 0;
    for (const char digit : text)
        number = number * 10 + (digit - '0');
    return number;
}

void reportProblem(std::string_view tool, std::string_view problem)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(tool.size()), tool.data(),
                 static_cast<int>(problem.size()), problem.data());
}

void reportWrongCommandLine(std::string_view tool, std::string_view problem)
{
    reportProblem(tool, std::string(problem) + "; see --help");
}
