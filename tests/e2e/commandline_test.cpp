// The tools' one command line: -h, --help and --version; an option's value after "=" or as the
// next word; one exit code and one hint line for a wrong command line; and the words after
// gatekeep-host's "--" and gatekeep-mail's --pipe passed as they are.
#include "tests/e2e/harness.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int wrongCommandLine = 64;

const std::string tools[] = {"bbs-session", "gatekeep-check", "gatekeep-host", "gatekeep-mail",
                             "gatekeep-otp"};

const std::string aNotice =
    dosText({"SP VE2SYS < GATEK", "Illegal access: VE2BAD", "Date: 03-07-1994 @ 09:05:03", "/EX"});

// A BBS directory bbs/ with one notice in MAIL.IN, and a stand-in GATEKEEP that writes its words
// to RUNS.LOG where it runs and lets the station in.
void putBbs(const Scene& scene)
{
    putFile(scene, "bbs/GATEKEEP.CNF", "");
    putFile(scene, "bbs/MAIL.IN", aNotice);
    putProgram(scene, "bin/GATEKEEP", "printf '%s\\n' \"$@\" -- >>RUNS.LOG\nexit 0\n");
}

RunResult runTool(const Scene& scene, const std::string& tool,
                  const std::vector<std::string>& arguments)
{
    RunOptions options;
    options.environment.push_back("LC_ALL=C.UTF-8");
    return runProgram(programPath(tool), arguments, scene, options);
}

struct TerminalRun {
    std::string errors; // what the program wrote on the terminal
    int exitCode = -1;
};

// Runs the program as a sysop at a console does: standard error is a terminal (a pseudo-terminal
// in raw mode, so that its bytes come as they were written); standard input and output are
// /dev/null.
TerminalRun runAtTerminal(const Scene& scene, const std::string& tool,
                          const std::vector<std::string>& arguments)
{
    TerminalRun run;
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return run;
    }
    const std::string side = ::ptsname(terminal);
    std::vector<std::string> words = {programPath(tool)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int errors = ::open(side.c_str(), O_RDWR | O_NOCTTY);
        termios mode{};
        if (errors < 0 || ::tcgetattr(errors, &mode) != 0)
            ::_exit(127);
        ::cfmakeraw(&mode);
        ::tcsetattr(errors, TCSANOW, &mode);
        const int nothing = ::open("/dev/null", O_RDWR);
        ::dup2(nothing, 0);
        ::dup2(nothing, 1);
        ::dup2(errors, 2);
        ::close(terminal);
        if (::chdir(scene.dir.c_str()) != 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // What the program wrote waits in the terminal after its end until it is read.
    pollfd ready{terminal, POLLIN, 0};
    char buffer[4096];
    while (::poll(&ready, 1, 200) > 0) {
        const ssize_t count = ::read(terminal, buffer, sizeof buffer);
        if (count <= 0)
            break;
        run.errors.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(terminal);
    return run;
}

} // namespace

TEST(ToolCommandLine, HelpAndVersion)
{
    for (const std::string& tool : tools) {
        SCOPED_TRACE(tool);
        Scene scene;
        const RunResult shortHelp = runTool(scene, tool, {"-h"});
        EXPECT_EQ(shortHelp.exitCode, 0);
        EXPECT_EQ(shortHelp.output.rfind("Usage: " + tool + " ", 0), 0u) << shortHelp.output;
        EXPECT_NE(shortHelp.output.find("64 for a wrong command line"), std::string::npos);
        EXPECT_SAME_BYTES(shortHelp.errors, "");
        const RunResult longHelp = runTool(scene, tool, {"--help"});
        EXPECT_EQ(longHelp.exitCode, 0);
        EXPECT_SAME_BYTES(longHelp.output, shortHelp.output);

        const RunResult version = runTool(scene, tool, {"--version"});
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_SAME_BYTES(version.output, tool + " " GATEKEEP_PACKAGE_VERSION "\n");
        EXPECT_SAME_BYTES(version.errors, "");
    }
}

TEST(ToolCommandLine, AValueAfterAnEqualsSignOrAsTheNextWord)
{
    // Each form in a scene of its own: both do the same, and the option has its effect (where
    // GATEKEEP ran, where the notice went, which ZOX was checked). An option after the callsign
    // is still an option.
    struct Case {
        std::string tool;
        std::vector<std::string> joined, separate;
        std::string file; // where the option's effect shows; empty: standard output
        std::string shown;
    };
    const std::string runs = "N0CALL\n0\nx\n0\nx\n1\n--\n";
    const Case cases[] = {
        {"bbs-session",
         {"--gatekeep=bin/GATEKEEP", "--dir=bbs", "N0CALL"},
         {"--gatekeep", "bin/GATEKEEP", "N0CALL", "--dir", "bbs"},
         "bbs/RUNS.LOG",
         runs},
        {"gatekeep-host",
         {"--gatekeep=bin/GATEKEEP", "--dir=bbs", "N0CALL"},
         {"--gatekeep", "bin/GATEKEEP", "N0CALL", "--dir", "bbs"},
         "bbs/RUNS.LOG",
         runs},
        {"gatekeep-mail",
         {"--dir=bbs", "--mbox=sysop.mbox"},
         {"--dir", "bbs", "--mbox", "sysop.mbox"},
         "sysop.mbox",
         "Illegal access: VE2BAD"},
        {"gatekeep-check",
         {"--kitty-root=root", "bbs"},
         {"bbs", "--kitty-root", "root"},
         "",
         "(KITTY's files: %/root/ZOX)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        RunResult results[2];
        for (int form = 0; form < 2; ++form) {
            SCOPED_TRACE(form == 0 ? "--name=value" : "--name value");
            Scene scene;
            putBbs(scene);
            results[form] = runTool(scene, c.tool, form == 0 ? c.joined : c.separate);
            std::string shown = c.shown;
            if (const std::size_t at = shown.find('%'); at != std::string::npos)
                shown.replace(at, 1, scene.dir.string());
            const std::string where =
                c.file.empty() ? results[form].output : fileBytes(scene, c.file);
            EXPECT_NE(where.find(shown), std::string::npos) << visibleBytes(where);
            // The output names the scene's own directory only in gatekeep-check's summary.
            const std::size_t at = results[form].output.find(scene.dir.string());
            if (at != std::string::npos)
                results[form].output.replace(at, scene.dir.string().size(), "%");
        }
        EXPECT_NE(results[0].exitCode, wrongCommandLine);
        EXPECT_EQ(results[0].exitCode, results[1].exitCode);
        EXPECT_SAME_BYTES(results[0].output, results[1].output);
        EXPECT_SAME_BYTES(results[0].errors, results[1].errors);
    }
}

TEST(ToolCommandLine, AWrongCommandLineGetsOneHintAndOneExitCode)
{
    // TOOL is the tool's name; the words around the wrong one would be a right command line.
    struct Case {
        std::string name;
        std::map<std::string, std::vector<std::string>> words; // by tool
        std::string hint;
    };
    const Case cases[] = {
        {"unknown option",
         {{"bbs-session", {"--bogus", "N0CALL"}},
          {"gatekeep-check", {"--bogus", "bbs"}},
          {"gatekeep-host", {"--dir", "bbs", "--bogus", "N0CALL"}},
          {"gatekeep-mail", {"--dir", "bbs", "--bogus", "--mbox", "m"}}},
         "TOOL: unknown option --bogus; see --help\n"},
        {"unknown option with a value",
         {{"bbs-session", {"--bogus=1", "N0CALL"}},
          {"gatekeep-check", {"--bogus=1", "bbs"}},
          {"gatekeep-host", {"--bogus=1", "N0CALL"}},
          {"gatekeep-mail", {"--bogus=1", "--mbox", "m"}}},
         "TOOL: unknown option --bogus; see --help\n"},
        {"unknown letter",
         {{"bbs-session", {"-x", "N0CALL"}},
          {"gatekeep-check", {"-x", "bbs"}},
          {"gatekeep-host", {"-x", "N0CALL"}},
          {"gatekeep-mail", {"-x", "--mbox", "m"}}},
         "TOOL: unknown option -x; see --help\n"},
        {"missing value",
         {{"bbs-session", {"N0CALL", "--dir"}},
          {"gatekeep-check", {"bbs", "--kitty-root"}},
          {"gatekeep-host", {"N0CALL", "--dir"}},
          {"gatekeep-mail", {"--mbox", "m", "--dir"}}},
         "TOOL: option --OPTION needs a value; see --help\n"},
        {"value for an option that takes none",
         {{"bbs-session", {"--help=yes"}},
          {"gatekeep-check", {"--help=yes"}},
          {"gatekeep-host", {"--help=yes"}},
          {"gatekeep-mail", {"--help=yes"}}},
         "TOOL: option --help takes no value; see --help\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [tool, words] : c.words) {
            SCOPED_TRACE(tool);
            Scene scene;
            putBbs(scene);
            std::string hint = c.hint;
            hint.replace(hint.find("TOOL"), 4, tool);
            if (const std::size_t at = hint.find("OPTION"); at != std::string::npos)
                hint.replace(at, 6, tool == "gatekeep-check" ? "kitty-root" : "dir");
            const RunResult run = runTool(scene, tool, words);
            EXPECT_EQ(run.exitCode, wrongCommandLine);
            EXPECT_SAME_BYTES(run.output, "");
            if (tool == "gatekeep-host") {
                // Under inetd standard error is the station's connection: it hears no hint (where
                // no syslog daemon listens, and standard error is not the connection, the log's
                // line goes there, as it would to the journal).
                const std::string problem =
                    hint.substr(tool.size() + 2, hint.size() - tool.size() - 2 -
                                                     std::string("; see --help\n").size());
                const std::string logged = tool + ": wrong command line: " + problem + "\n";
                EXPECT_TRUE(run.errors.empty() || run.errors == logged) << run.errors;
                const TerminalRun console = runAtTerminal(scene, tool, words);
                EXPECT_EQ(console.exitCode, wrongCommandLine);
                EXPECT_SAME_BYTES(console.errors, hint);
            } else {
                EXPECT_SAME_BYTES(run.errors, hint);
            }
            // Nothing was done: GATEKEEP did not run, the notice was not delivered.
            EXPECT_FALSE(hasFile(scene, "bbs/RUNS.LOG"));
            EXPECT_SAME_BYTES(fileBytes(scene, "bbs/MAIL.IN"), aNotice);
        }
    }
}

TEST(ToolCommandLine, TheProgramsWordsPassAsTheyAre)
{
    // The words after gatekeep-host's "--" are the program's, and those after --pipe the
    // delivery command's, options of the tool's own names among them.
    const std::string words = "-x\n--dir=elsewhere\n--\n-h\n--version\n";
    struct Case {
        std::string tool;
        std::vector<std::string> arguments;
        std::string file; // where the program's words are shown; empty: standard output
    };
    const Case cases[] = {
        {"gatekeep-host",
         {"--dir", "bbs", "--gatekeep", "bin/GATEKEEP", "N0CALL", "--", "bin/program", "-x",
          "--dir=elsewhere", "--", "-h", "--version"},
         ""},
        {"gatekeep-mail",
         {"--dir", "bbs", "--pipe", "bin/program", "-x", "--dir=elsewhere", "--", "-h",
          "--version"},
         "WORDS.LOG"},
        {"gatekeep-mail",
         {"--dir=bbs", "--pipe=bin/program", "-x", "--dir=elsewhere", "--", "-h", "--version"},
         "WORDS.LOG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.arguments[2]);
        Scene scene;
        putBbs(scene);
        putProgram(scene, "bin/program",
                   c.file.empty() ? "printf '%s\\n' \"$@\"\n"
                                  : "printf '%s\\n' \"$@\" >>" + c.file + "\ncat >/dev/null\n");
        const RunResult run = runTool(scene, c.tool, c.arguments);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_SAME_BYTES(c.file.empty() ? run.output : fileBytes(scene, c.file), words);
        EXPECT_FALSE(hasFile(scene, "elsewhere"));
    }
}
