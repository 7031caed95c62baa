// gatekeep-check: shows the sysop what GATEKEEP and KITTY will read in a BBS directory.
#include "tools/gatekeep-check/check.hpp"

#include "common/zox.hpp"
#include "tools/commandline/commandline.hpp"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const usage =
    "Usage: gatekeep-check [--quiet] [--kitty-root DIR] [BBS-DIRECTORY]\n"
    "\n"
    "Reads the files of a BBS directory (default: the current directory) as GATEKEEP reads\n"
    "them, and KITTY's files ZOX/KITTY.DAT and ZOX/KITTY.CNF, and tells what a station or the\n"
    "sysop would be surprised by. It changes no file. It prints the nine settings of\n"
    "GATEKEEP.CNF as GATEKEEP takes them, then one line for each finding,\n"
    "    FILE:LINE: error|warning|note: what is wrong, and what to do\n"
    "and a summary line. An error: the door or the notices are wrong (a station not meant to\n"
    "get in gets in, a listed member never does, no notice reaches the sysop). A warning: a\n"
    "station or the sysop will be surprised, the door holds. A note (what a line puts in force,\n"
    "a figure worth knowing) changes no exit code. No finding shows a password. A file saved by\n"
    "a Linux editor gets one finding with the way to mend it (gatekeep-edit --import FILE FILE),\n"
    "and nothing more until it is mended. Run it as the user\n"
    "that runs the BBS (sudo -u USER gatekeep-check DIR), so that it reads and writes what\n"
    "GATEKEEP can.\n"
    "\n"
    "Options:\n"
    "  --quiet          print the errors and warnings only\n"
    "  --kitty-root DIR check KITTY's files in DIR/ZOX; default: $KITTY_ROOT/ZOX, as KITTY\n"
    "                   reads them (/ZOX when KITTY_ROOT is not set)\n"
    "  --version        the package's version\n"
    "  --help, -h       this text\n"
    "An option's value may follow it as the next word or after \"=\" (--kitty-root=/srv).\n"
    "\n"
    "Exit code: 0 no warning and no error, 1 warnings only, 2 an error, 3 a BBS directory that\n"
    "cannot be entered, 64 for a wrong command line (one line on standard error).\n";

// The values that hold when the command line names nothing.
struct Options {
    bool quiet = false;
    // Empty means that the environment decides where KITTY's files are.
    std::string kittyRoot;
    std::string directory = ".";
};

// These numbers tie a row of toolOptions to its branch in takeArgument.
enum Option { QuietOption, KittyRootOption };

// An option added here also needs its own branch in takeArgument, whose else takes whatever is not
// QuietOption as the KITTY root, and its lines in the usage text.
constexpr ToolOption toolOptions[] = {
    {"quiet", OptionTakes::Nothing, QuietOption},
    {"kitty-root", OptionTakes::Value, KittyRootOption},
};

const ToolCommandLine commandLine{"gatekeep-check", usage, toolOptions};

// Takes one piece of the command line; the problem in words when it is wrong. A directory whose
// name begins with "-" follows "--".
std::string takeArgument(Options& options, const CommandLineArgument& argument)
{
    // An empty answer means that the piece was accepted.
    if (argument.kind == ArgumentKind::Option) {
        if (argument.option == QuietOption)
            options.quiet = true;
        else
            options.kittyRoot = argument.value;
        return "";
    }
    const std::vector<std::string>& directories = argument.words;
    if (directories.size() > 1)
        return "name one BBS directory only";
    // With no word at all the default "." stays in force.
    if (!directories.empty()) {
        if (directories.front().empty())
            return "the BBS directory has an empty name";
        options.directory = directories.front();
    }
    return "";
}

// Joins without tidying: "../kitty" from "/home/op" becomes "/home/op/../kitty", and a path that
// begins with "/" comes back unchanged.
std::string absoluteFrom(const std::string& path, const std::string& base)
{
    if (!path.empty() && path.front() == '/')
        return path;
    return base + "/" + path;
}

std::string currentDirectory()
{
    // getcwd gives null when the path and its closing zero do not fit in the buffer, or when the
    // directory no longer exists.
    std::vector<char> buffer(4096);
    if (getcwd(buffer.data(), buffer.size()) == nullptr)
        return ".";
    return buffer.data();
}

int runCheck(const Options& options)
{
    // Taken before the chdir below, so that a relative KITTY path counts from where the user
    // started the program: --kitty-root kitty, given in /home/op, means /home/op/kitty/ZOX
    // whatever BBS directory is named.
    const std::string start = currentDirectory();
    // Only the option's value gets "/ZOX" appended; zoxDirectoryFromEnvironment already names the
    // ZOX directory itself.
    const std::string zox = options.kittyRoot.empty()
                                ? absoluteFrom(zoxDirectoryFromEnvironment(), start)
                                : absoluteFrom(options.kittyRoot, start) + "/ZOX";
    // The check is handed no BBS directory, only KITTY's: it works from the current directory, so
    // this has to succeed before checkBbsDirectory runs.
    if (chdir(options.directory.c_str()) != 0) {
        reportProblem(commandLine.tool, "cannot enter the BBS directory " + options.directory);
        return jobFailedExit;
    }
    const CheckReport report = checkBbsDirectory(zox);
    // Findings name files from inside the BBS directory; the prefix makes them paths that hold
    // where the user stands. For "." the bare name already does.
    const std::string prefix = options.directory == "." ? "" : options.directory + "/";
    if (!options.quiet) {
        std::printf("GATEKEEP.CNF in %s, as GATEKEEP takes it:\n", options.directory.c_str());
        for (const std::string& line : report.settings)
            std::printf("%s\n", line.c_str());
    }
    std::size_t errors = 0;
    std::size_t warnings = 0;
    // A copy, because the file name is rewritten for printing while the report stays as it was for
    // the exit code.
    for (Finding finding : report.findings) {
        // Notes enter neither count, so a run that has only notes still ends with ": ready".
        errors += finding.severity == Severity::Error ? 1 : 0;
        warnings += finding.severity == Severity::Warning ? 1 : 0;
        if (options.quiet && finding.severity == Severity::Note)
            continue;
        // A finding on "." concerns the directory itself and shows the name the user gave. With
        // the directory "bbs", "EXEMPT.LIS" prints as "bbs/EXEMPT.LIS", while an absolute name
        // such as "/srv/ZOX/KITTY.DAT" stays whole. front() relies on each finding having a file
        // name.
        if (finding.file == ".")
            finding.file = options.directory;
        else if (finding.file.front() != '/')
            finding.file = prefix + finding.file;
        std::printf("%s\n", formatFinding(finding).c_str());
    }
    if (!options.quiet)
        std::printf("%zu error(s), %zu warning(s) in %s (KITTY's files: %s)%s\n", errors, warnings,
                    options.directory.c_str(), zox.c_str(),
                    errors + warnings == 0 ? ": ready" : "");
    // Worked out from the report and not from the lines printed, so --quiet does not change it.
    return checkExitCode(report);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // A value means that the program ends here with that exit code; without one, the options are
    // filled in and the check runs. std::ref is needed because bind_front stores copies of its
    // arguments: takeArgument would otherwise fill a copy, and runCheck would see only the
    // defaults.
    if (const std::optional<int> end = readCommandLine(
            argc, argv, commandLine, std::bind_front(takeArgument, std::ref(options))))
        return *end;
    return runCheck(options);
}
