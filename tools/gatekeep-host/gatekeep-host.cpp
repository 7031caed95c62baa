// gatekeep-host: the host's side of GATEKEEP for one connection of a Linux packet node or a
// telnet service. The connection is standard input and output; after Admit the connection is
// handed to the program that the station came for.
#include "commandline.hpp"
#include "common/descriptors.hpp"
#include "common/printable.hpp"
#include "common/textread.hpp"
#include "common/textwrite.hpp"
#include "dialogue.hpp"
#include "stationline.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace {

// What a connection that is refused, or that the host cannot serve, ends with: the daemon drops
// it. The verdict Disconnect is the same code.
constexpr int connectionEnded = 2;

// A reply line is cut here, as the host BBS cuts the lines it reads.
constexpr std::size_t replyLimit = 255;

// The most runs of one dialogue, and the default of --max-runs: every call counter that GATEKEEP
// reads as itself, 0 to 32767, for it reads the counter as a 16-bit signed number. The longest
// questionnaire that can end in Admit, 32766 questions, takes them all: NOUVEAU.BVN at counter 0,
// question n at counter n, the completing run at 32767. A known station needs four at most (the
// challenge and three answers). A further run of a questionnaire would carry a counter that
// GATEKEEP reads as negative, and it ends such a run with Disconnect whatever the reply.
constexpr int mostRuns = defaultMaximumRuns;

const char* const usageText =
    R"(Usage: gatekeep-host [options] [CALLSIGN[-SSID]] [-- PROGRAM ARGS...]

Plays the host of GATEKEEP for one connection, whose standard input and output are the
station's connection, as ax25d, inetd or socat start a program for each connection. It starts
GATEKEEP in the BBS directory with the words
    CALLSIGN[-SSID] COUNTER x NEWUSER x GATE [reply words ...]
and passes GATEKEEP's output to the station as it comes, unchanged. Then it acts on the verdict:
  Admit (0)       the station is let in: gatekeep-host becomes PROGRAM ARGS, on the same
                  connection, with GATEKEEP_CALLSIGN set to the callsign in its environment;
                  without a PROGRAM it ends with exit code 0
  AskAgain (1)    it reads one line from the station and starts GATEKEEP again, with the
                  counter raised by one and the line's words after the sixth word
  Disconnect (2)  it ends with exit code 2, and the daemon drops the connection

Without a CALLSIGN (telnet through inetd or socat brings none) it first asks "Callsign: " and
reads one line. A line ends at CR, LF or CR LF; NUL bytes are dropped; a line is cut at 255
bytes. The reply's words reach GATEKEEP as separate words, never through a shell.

Anything that keeps GATEKEEP from giving a verdict ends the connection (exit code 2): a
GATEKEEP that is missing, cannot be started, is killed, runs longer than 60 seconds or ends with
an exit code that is no verdict; a station that sends nothing for the idle time or closes the
connection; a users file that is there but cannot be read; and AskAgain on the last run that
--max-runs allows.
The station is shown no error; each verdict and each such event is logged to syslog (facility
auth, tag gatekeep-host).

Options:
  --dir DIR          the BBS directory, with GATEKEEP.CNF and the data files, where GATEKEEP
                     runs; default: the current directory
  --gate N           the gate value passed to GATEKEEP (default 1); 0, or the exempt gate value
                     of GATEKEEP.CNF, asks no password
  --users FILE       the stations that the host knows, one callsign (without SSID) a line: a
                     station that is not listed is new (new-user flag 1), and is added to FILE
                     after its first Admit. Without --users every station is known (flag 0).
  --idle SECONDS     how long a station may send nothing (default 300)
  --max-runs N       the most runs of GATEKEEP for one connection, 1 to 32768 (default 32768:
                     a questionnaire of 32766 questions, the longest that GATEKEEP's call
                     counter reaches, runs to its end)
  --gatekeep PATH    the GATEKEEP to run; default: the one beside gatekeep-host
  --verbose          each logged event also on standard error (not under inetd, where
                     standard error is the connection too), and GATEKEEP's standard error kept
  --version          the package's version
  --help, -h         this text
An option's value may follow it as the next word or after "=" (--dir=/srv/bbs). The words after
"--" are PROGRAM and its arguments, passed as they are, those that begin with "-" too.

Exit code: 0 after Admit without a PROGRAM (with one, the PROGRAM's own), 2 when the connection
ends, 64 for a wrong command line. A wrong command line is logged, and told on standard error
(one line) only when that is a terminal.
)";

struct HostOptions {
    std::string directory = ".";
    std::string gate = "1";
    std::string usersPath;
    int idleSeconds = 300;
    int maximumRuns = mostRuns;
    std::string gatekeepPath;
    bool verbose = false;
    std::optional<std::string> callsign;
    std::vector<std::string> program; // with its arguments; empty: none
};

enum class Request { Connection, Help, Version, Wrong };

struct ParsedOptions {
    Request request = Request::Connection;
    HostOptions options;
    std::string problem; // with Request::Wrong
};

// A number of 1 to 6 digits, none of them a sign.
std::optional<int> smallNumber(const std::string& text)
{
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(text);
}

enum Option {
    DirOption = firstToolOption,
    GateOption,
    UsersOption,
    IdleOption,
    GatekeepOption,
    VerboseOption,
    MaxRunsOption
};

const option longOptions[] = {
    {"dir", required_argument, nullptr, DirOption},
    {"gate", required_argument, nullptr, GateOption},
    {"users", required_argument, nullptr, UsersOption},
    {"idle", required_argument, nullptr, IdleOption},
    {"gatekeep", required_argument, nullptr, GatekeepOption},
    {"verbose", no_argument, nullptr, VerboseOption},
    {"max-runs", required_argument, nullptr, MaxRunsOption},
    {"help", no_argument, nullptr, helpOption},
    {"version", no_argument, nullptr, versionOption},
    {nullptr, 0, nullptr, 0},
};

ParsedOptions parseOptions(int argc, char** argv)
{
    ParsedOptions parsed;
    HostOptions& options = parsed.options;
    auto wrong = [&](const std::string& problem) {
        parsed.request = Request::Wrong;
        parsed.problem = problem;
        return parsed;
    };
    for (bool programTaken = false; !programTaken;) {
        const CommandLineStep step = nextCommandLineStep(argc, argv, longOptions);
        if (step.kind == StepKind::End)
            break;
        if (step.kind == StepKind::Wrong)
            return wrong(step.problem);
        if (step.kind == StepKind::Rest) {
            // The program's words, those that begin with "-" too, are the program's.
            options.program.assign(argv + optind, argv + argc);
            if (options.program.empty())
                return wrong("name the PROGRAM after --");
            programTaken = true;
            continue;
        }
        if (step.kind == StepKind::Word) {
            if (options.callsign)
                return wrong("name one station only");
            options.callsign = step.value;
            continue;
        }
        const std::string& value = step.value;
        switch (step.option) {
        case helpOption:
            parsed.request = Request::Help;
            return parsed;
        case versionOption:
            parsed.request = Request::Version;
            return parsed;
        case VerboseOption:
            options.verbose = true;
            break;
        case DirOption:
            options.directory = value;
            break;
        case GateOption: {
            const std::string digits =
                !value.empty() && value.front() == '-' ? value.substr(1) : value;
            if (digits.size() > 5 || !smallNumber(digits))
                return wrong("--gate needs a whole number, not \"" + value + "\"");
            options.gate = value;
            break;
        }
        case UsersOption:
            options.usersPath = value;
            break;
        case IdleOption: {
            const std::optional<int> seconds = smallNumber(value);
            if (!seconds || *seconds < 1 || *seconds > 86400)
                return wrong("--idle needs a number of seconds from 1 to 86400");
            options.idleSeconds = *seconds;
            break;
        }
        case GatekeepOption:
            options.gatekeepPath = value;
            break;
        case MaxRunsOption: {
            const std::optional<int> runs = smallNumber(value);
            if (!runs || *runs < 1 || *runs > mostRuns)
                return wrong("--max-runs needs a number of runs from 1 to " +
                             std::to_string(mostRuns));
            options.maximumRuns = *runs;
            break;
        }
        }
    }
    if (options.gatekeepPath.empty())
        options.gatekeepPath = besideThisProgram("GATEKEEP");
    // GATEKEEP starts in the BBS directory: a path relative to ours must still find it.
    std::error_code ignored;
    options.gatekeepPath = std::filesystem::absolute(options.gatekeepPath, ignored).string();
    return parsed;
}

// The log of a connection: syslog always, standard error with --verbose.
struct Log {
    bool verbose = false;
    std::string station = "-"; // the callsign once it is known
};

void logEvent(const Log& log, int priority, const std::string& event)
{
    const std::string line = printableText(log.station, Unprintable::QuestionMark) + ": " + event;
    ::syslog(priority, "%s", line.c_str());
    if (log.verbose)
        std::fprintf(stderr, "gatekeep-host: %s\n", line.c_str());
}

// Every byte to the station; false when the connection is gone.
bool sendToStation(std::string_view bytes)
{
    return writeAll(1, bytes);
}

// A callsign is one word: no space and no control byte may reach GATEKEEP's first word, where it
// would shift the words that follow.
bool isOneWord(std::string_view callsign)
{
    if (callsign.empty())
        return false;
    for (const char byte : callsign) {
        if (static_cast<unsigned char>(byte) <= 32 || byte == 127)
            return false;
    }
    return true;
}

std::string_view withoutSpacesAround(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t") + 1 - start);
}

// The callsign as the users file holds it: without SSID, a to z upper-cased, as GATEKEEP takes
// it.
std::string listedForm(std::string_view callsign)
{
    std::string plain(callsign.substr(0, callsign.find('-')));
    for (char& byte : plain) {
        if (byte >= 'a' && byte <= 'z')
            byte = static_cast<char>(byte - 'a' + 'A');
    }
    return plain;
}

enum class Acquaintance { Known, New, Unknowable };

// Whether the users file lists the station, a line of its own, read by the line rules of the
// BBS's files (CR LF ends a line, a last line without one counts; spaces and TABs around the
// callsign do not). A missing file lists nobody yet: it is made at the first Admit. A file that
// is there but cannot be read (no read permission, a directory, a read error) tells nothing:
// taking every station for a new one would let a listed station in by the new-user rule, without
// its password. So does a file with a line that ends in LF alone, which these rules read as one
// line with the next: the stations on it would all be new.
Acquaintance acquaintanceOf(const std::string& usersPath, const std::string& listed,
                            std::string& problem)
{
    const OpenedFile opened = openRegularFile(usersPath, O_RDONLY);
    if (opened.descriptor < 0) {
        if (opened.error == ENOENT)
            return Acquaintance::New;
        problem = opened.error == 0
                      ? "the users file is no regular file"
                      : std::string("cannot read the users file: ") + std::strerror(opened.error);
        return Acquaintance::Unknowable;
    }
    TextReader users = textReaderOf(opened.descriptor);
    bool found = false;
    while (!atEndOfInput(users)) {
        const LineView line = readLineView(users);
        if (line.text.find('\n') != std::string_view::npos) {
            problem = "the users file has a line that ends in LF without CR";
            return Acquaintance::Unknowable;
        }
        found = found || (!listed.empty() && listedForm(withoutSpacesAround(line.text)) == listed);
    }
    if (users.readFailed) {
        problem = "cannot read the users file";
        return Acquaintance::Unknowable;
    }
    return found ? Acquaintance::Known : Acquaintance::New;
}

// Adds the station to the users file as one whole line ending in CR LF, under an exclusive
// lock, so that connections side by side lose no station and list none twice. A last line
// without a line end gets one first; ^Z bytes that end the file are written over; a line that
// does not land whole is taken back. The file is made, when missing, as GATEKEEP makes its
// files: 0660 before the umask. Returns the problem, empty when the station is listed.
std::string addStation(const std::string& usersPath, const std::string& listed)
{
    TextWriter users = openTextWriter(usersPath, OpenMode::Append);
    if (users.descriptor < 0)
        return "the users file cannot be written (no write permission, no regular file, or "
               "locked for too long)";
    // Read again under the lock: another connection of the station may have added it meanwhile.
    std::string problem;
    const Acquaintance acquaintance = acquaintanceOf(usersPath, listed, problem);
    if (acquaintance != Acquaintance::New) {
        (void)closeFile(users);
        return problem;
    }
    if (users.lineOpenAtWriteOffset)
        writeText(users, "\r\n");
    writeLine(users, listed);
    if (!closeFile(users))
        return "the station could not be added to the users file";
    return "";
}

// Why the station gave no reply line.
enum class Silence { None, Idle, Closed };

struct Connection {
    StationLineReader reader;
    bool stationGone = false; // a write to the station failed
    Silence silence = Silence::None;
};

// The station's next line; none when it stays silent or leaves, and silence says which.
std::optional<std::string> readReply(Connection& connection, int idleSeconds)
{
    if (connection.stationGone) {
        connection.silence = Silence::Closed;
        return std::nullopt;
    }
    const StationLine line = readStationLine(connection.reader, idleSeconds);
    if (line.status == LineStatus::Line && line.lineEnded)
        return line.text;
    connection.silence = line.status == LineStatus::Idle ? Silence::Idle : Silence::Closed;
    return std::nullopt;
}

std::string silenceInWords(Silence silence, int idleSeconds)
{
    if (silence == Silence::Idle)
        return "sent nothing for " + std::to_string(idleSeconds) + " seconds: disconnected";
    return "the station closed the connection";
}

const char* verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Admit:
        return "Admit";
    case Verdict::AskAgain:
        return "AskAgain";
    case Verdict::Disconnect:
        return "Disconnect";
    }
    return "";
}

// The program after Admit, in this process, on the same connection. Returns only when it could
// not be started.
std::string becomeProgram(const HostOptions& options, const std::string& callsign)
{
    std::vector<char*> argv;
    for (const std::string& word : options.program)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::setenv("GATEKEEP_CALLSIGN", callsign.c_str(), 1);
    ::signal(SIGPIPE, SIG_DFL);
    ::closelog();
    ::execvp(argv[0], argv.data());
    const int error = errno;
    ::signal(SIGPIPE, SIG_IGN);
    ::openlog("gatekeep-host", LOG_PID, LOG_AUTH);
    return "the program " + options.program.front() +
           " could not be started: " + std::strerror(error);
}

// One connection, from the callsign to the hand-over; the exit code.
int serveConnection(const HostOptions& options)
{
    Log log{options.verbose};
    Connection connection;
    connection.reader.descriptor = 0;
    connection.reader.lengthLimit = replyLimit;
    connection.reader.leaveTheRest = true;

    std::string callsign;
    if (options.callsign) {
        callsign = *options.callsign;
    } else {
        if (!sendToStation("Callsign: ")) {
            logEvent(log, LOG_NOTICE, silenceInWords(Silence::Closed, 0));
            return connectionEnded;
        }
        const std::optional<std::string> line = readReply(connection, options.idleSeconds);
        if (!line) {
            logEvent(log, LOG_NOTICE, silenceInWords(connection.silence, options.idleSeconds));
            return connectionEnded;
        }
        callsign = withoutSpacesAround(*line);
    }
    log.station = callsign;
    if (!isOneWord(callsign)) {
        logEvent(log, LOG_NOTICE, "no usable callsign: disconnected");
        return connectionEnded;
    }

    const std::string listed = listedForm(callsign);
    bool newUser = false;
    if (!options.usersPath.empty()) {
        std::string problem;
        const Acquaintance acquaintance = acquaintanceOf(options.usersPath, listed, problem);
        if (acquaintance == Acquaintance::Unknowable) {
            logEvent(log, LOG_ERR, problem + ": disconnected");
            return connectionEnded;
        }
        newUser = acquaintance == Acquaintance::New;
    }
    DialogueSetup setup;
    setup.gatekeepPath = options.gatekeepPath;
    setup.directory = options.directory;
    setup.station = {callsign, newUser, options.gate};
    setup.maximumRuns = options.maximumRuns;
    setup.quietErrors = !options.verbose;

    DialogueHooks hooks;
    hooks.passOutput = [&](std::string_view bytes) {
        if (!connection.stationGone && !sendToStation(bytes))
            connection.stationGone = true;
    };
    hooks.runEnds = [&](int run, const RunEnd& end) {
        if (end.verdict)
            logEvent(log, LOG_INFO,
                     "run " + std::to_string(run) + ": " + verdictName(*end.verdict));
    };
    hooks.takeReply = [&]() { return readReply(connection, options.idleSeconds); };
    const DialogueResult dialogue = playDialogue(setup, hooks);

    switch (dialogue.end) {
    case DialogueEnd::Failed:
        logEvent(log, LOG_ERR,
                 "GATEKEEP (" + setup.gatekeepPath + ") " +
                     (dialogue.lastRun.failure.empty()
                          ? "ended with exit code " + std::to_string(dialogue.lastRun.exitCode) +
                                ", which is no verdict"
                          : dialogue.lastRun.failure) +
                     ": disconnected");
        return connectionEnded;
    case DialogueEnd::Disconnect:
        logEvent(log, LOG_NOTICE, "Disconnect");
        return connectionEnded;
    case DialogueEnd::NoReply:
        logEvent(log, LOG_NOTICE, silenceInWords(connection.silence, options.idleSeconds));
        return connectionEnded;
    case DialogueEnd::RunLimit:
        logEvent(log, LOG_NOTICE,
                 std::to_string(dialogue.runs) + " runs without a verdict: disconnected");
        return connectionEnded;
    case DialogueEnd::Admit:
        break;
    }
    if (connection.stationGone) {
        logEvent(log, LOG_NOTICE, silenceInWords(Silence::Closed, 0));
        return connectionEnded;
    }
    if (setup.station.newUser) {
        const std::string problem = addStation(options.usersPath, listed);
        if (!problem.empty())
            logEvent(log, LOG_ERR, problem);
    }
    logEvent(log, LOG_NOTICE, options.program.empty() ? "Admit" : "Admit: " + options.program[0]);
    if (options.program.empty())
        return 0;
    finishLineEnd(connection.reader);
    logEvent(log, LOG_ERR, becomeProgram(options, callsign) + ": disconnected");
    return connectionEnded;
}

// The options, then the connection; the exit code of the tool.
int runTool(int argc, char** argv)
{
    const ParsedOptions parsed = parseOptions(argc, argv);
    if (parsed.request == Request::Help) {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (parsed.request == Request::Version) {
        printVersion("gatekeep-host");
        return 0;
    }
    ::openlog("gatekeep-host", LOG_PID, LOG_AUTH);
    if (parsed.request == Request::Wrong) {
        // Under inetd standard error is the station's connection too: only a terminal hears it.
        ::syslog(LOG_ERR, "wrong command line: %s", parsed.problem.c_str());
        if (::isatty(2))
            reportWrongCommandLine("gatekeep-host", parsed.problem);
        return wrongCommandLineExit;
    }
    // A station that leaves must not end the host unseen: a failed write says it.
    ::signal(SIGPIPE, SIG_IGN);
    // A daemon that ignores SIGCHLD hands that on, and GATEKEEP's exit code would vanish.
    ::signal(SIGCHLD, SIG_DFL);
    return serveConnection(parsed.options);
}

} // namespace

int main(int argc, char** argv)
{
    return runTool(argc, argv);
}
