// gatekeep-check: shows the sysop what GATEKEEP and KITTY will read in a BBS directory.
#include "check.hpp"

#include "common/version.hpp"
#include "common/zox.hpp"

#include <cstdio>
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
    "and a summary line. Run it as the user that runs the BBS (sudo -u USER gatekeep-check DIR),\n"
    "so that it reads and writes what GATEKEEP can.\n"
    "\n"
    "Options:\n"
    "  --quiet          print the errors and warnings only\n"
    "  --kitty-root DIR check KITTY's files in DIR/ZOX; default: $KITTY_ROOT/ZOX, as KITTY\n"
    "                   reads them (/ZOX when KITTY_ROOT is not set)\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "Exit code: 0 no warning and no error, 1 warnings only, 2 an error, 3 a wrong command line\n"
    "or a BBS directory that cannot be entered.\n";

struct Options {
    bool quiet = false;
    std::string kittyRoot;
    std::string directory = ".";
};

std::string absoluteFrom(const std::string& path, const std::string& base)
{
    if (!path.empty() && path.front() == '/')
        return path;
    return base + "/" + path;
}

std::string currentDirectory()
{
    std::vector<char> buffer(4096);
    if (getcwd(buffer.data(), buffer.size()) == nullptr)
        return ".";
    return buffer.data();
}

int runCheck(const Options& options)
{
    const std::string start = currentDirectory();
    const std::string zox = options.kittyRoot.empty()
                                ? absoluteFrom(zoxDirectoryFromEnvironment(), start)
                                : absoluteFrom(options.kittyRoot, start) + "/ZOX";
    if (chdir(options.directory.c_str()) != 0) {
        std::fprintf(stderr, "gatekeep-check: cannot enter the BBS directory %s\n",
                     options.directory.c_str());
        return 3;
    }
    const CheckReport report = checkBbsDirectory(zox);
    const std::string prefix = options.directory == "." ? "" : options.directory + "/";
    if (!options.quiet) {
        std::printf("GATEKEEP.CNF in %s, as GATEKEEP takes it:\n", options.directory.c_str());
        for (const std::string& line : report.settings)
            std::printf("%s\n", line.c_str());
    }
    std::size_t errors = 0;
    std::size_t warnings = 0;
    for (Finding finding : report.findings) {
        errors += finding.severity == Severity::Error ? 1 : 0;
        warnings += finding.severity == Severity::Warning ? 1 : 0;
        if (options.quiet && finding.severity == Severity::Note)
            continue;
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
    return checkExitCode(report);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    bool directoryGiven = false;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("gatekeep-check %.*s\n", static_cast<int>(packageVersion.size()),
                        packageVersion.data());
            return 0;
        }
        if (argument == "--quiet") {
            options.quiet = true;
        } else if (argument == "--kitty-root" && index + 1 < argc) {
            options.kittyRoot = argv[++index];
        } else if (!argument.empty() && argument.front() != '-' && !directoryGiven) {
            options.directory = argument;
            directoryGiven = true;
        } else {
            std::fprintf(stderr, "gatekeep-check: wrong argument %s\n%s", argument.c_str(), usage);
            return 3;
        }
    }
    return runCheck(options);
}
