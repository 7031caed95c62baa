// The tools' command-line convention: getopt_long, -h/--help, --version, one hint and one exit
// code for a wrong command line.
#include "tools/commandline/commandline.hpp"

#include "common/version.hpp"

#include <cstdio>
#include <cstring>

namespace {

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

} // namespace

CommandLineStep nextCommandLineStep(int argc, char** argv, const option* longOptions)
{
    // The tool says what was wrong, in its own one line.
    opterr = 0;
    CommandLineStep step;
    const int before = optind;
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

void reportWrongCommandLine(std::string_view tool, std::string_view problem)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%.*s: %.*s; see --help\n", static_cast<int>(tool.size()), tool.data(),
                 static_cast<int>(problem.size()), problem.data());
}

void printVersion(std::string_view tool)
{
    std::printf("%.*s %.*s\n", static_cast<int>(tool.size()), tool.data(),
                static_cast<int>(packageVersion.size()), packageVersion.data());
}
