// gatekeep-host: the host's side of GATEKEEP for one connection of a Linux packet node or a
// telnet service. The connection is standard input and output; after Admit the connection is
// handed to the program that the station came for.
#include "commandline.hpp"
#include "common/descriptors.hpp"
#include "common/printable.hpp"
#include "common/textread.hpp"
#include "common/textwrite.hpp"
#include "dialogue.hpp"
#include "hostlog.hpp"
#include "lineprofile.hpp"
#include "pacedoutput.hpp"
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

const char* const usageText =
    R"(Usage: gatekeep-host [options] [CALLSIGN[-SSID]] [-- PROGRAM ARGS...]

Plays the host of GATEKEEP for one connection, whose standard input and output are the
station's connection, as ax25d, inetd, systemd (gatekeep.socket) or socat start a program for
each connection. It starts GATEKEEP in the BBS directory with the words
    CALLSIGN[-SSID] COUNTER x NEWUSER x GATE [reply words ...]
and passes GATEKEEP's output to the station as the line carries it (--line). Then it acts on
the verdict:
  Admit (0)       the station is let in: gatekeep-host becomes PROGRAM ARGS, on the same
                  connection, with GATEKEEP_CALLSIGN set to the callsign in its environment;
                  without a PROGRAM it ends with exit code 0
  AskAgain (1)    it reads one line from the station and starts GATEKEEP again, with the
                  counter raised by one and the line's words after the sixth word
  Disconnect (2)  it ends with exit code 2, and the daemon drops the connection

Without a CALLSIGN (telnet through inetd, systemd or socat brings none) it first asks
"Callsign: " and reads one line. A line ends at CR, LF or CR LF; NUL bytes are dropped; a line
is cut at 255 bytes. The reply's words reach GATEKEEP as separate words, never through a shell.

GATEKEEP's output is taken as fast as it comes and sent on as fast as the station takes it, so
that a run of GATEKEEP does not wait for a slow link; a reply is read once the station has all
of it (what it typed meanwhile waits for the next line). Up to 4 MiB wait for the station; past
that GATEKEEP waits too, and its run limit counts.

Anything that keeps GATEKEEP from giving a verdict ends the connection (exit code 2): a
GATEKEEP that is missing, cannot be started, is killed, runs longer than the run limit or ends
with an exit code that is no verdict; a station that sends nothing for the idle time, takes no
byte of its output for the idle time, ends no line within the line time, keeps the host waiting
for its lines longer than the input time in all, or closes the connection; a users file that is
there but cannot be read; and a 100th run that asks again. The station is shown no error; each
verdict and each such event is logged to syslog (facility auth, tag gatekeep-host).

Options:
  --dir DIR          the BBS directory, with GATEKEEP.CNF and the data files, where GATEKEEP
                     runs; default: the current directory
  --gate N           the gate value passed to GATEKEEP (default 1); 0, or the exempt gate value
                     of GATEKEEP.CNF, asks no password
  --users FILE       the stations that the host knows, one callsign (without SSID) a line: a
                     station that is not listed is new (new-user flag 1), and is added to FILE
                     after its first Admit. Without --users every station is known (flag 0).
  --line KIND        what the connection carries; default packet with a CALLSIGN (ax25d),
                     telnet without one:
                       packet  an AX.25 link: code page 437 as it is, every line end sent as
                               CR, replies ending at CR
                       telnet  a telnet client: its option negotiation answered (every option
                               refused, so that it keeps its line mode and local echo), every
                               line end sent as CR LF (a prompt's ^M too), 0xFF doubled
                       raw     every byte as it is, both ways (scripts and tests)
  --charset SET      the station's characters: cp437 (GATEKEEP's bytes as they are) or utf-8
                     (converted from code page 437 on the way out, to it on the way in);
                     default utf-8 for telnet, cp437 otherwise. A typed character that code
                     page 437 cannot hold is logged, and makes the reply empty (refused by any
                     challenge); in a new user's answer to the questionnaire it becomes "?".
  --idle SECONDS     how long a station may send nothing, or take no byte of its output
                     (default 300)
  --line-time SECONDS
                     how long a line may take from its first character to its end (default 60)
  --input-time SECONDS
                     how long the station's lines may keep the host waiting in all, from the
                     callsign to the last reply; the time its output takes does not count
                     (default 300)
  --run-limit SECONDS
                     how long one run of GATEKEEP may take (default 60); the time its output
                     takes to reach the station does not count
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
    std::optional<LineKind> line;   // none: packet with a CALLSIGN, telnet when it is asked
    std::optional<Charset> charset; // none: the line's own
    int runLimitSeconds = 60;       // for one run of GATEKEEP
    int lineSeconds = 60;           // from a reply's first character to its line end
    int inputSeconds = 300;         // all the waiting for the station's lines of a connection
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
    LineOption,
    CharsetOption,
    RunLimitOption,
    LineTimeOption,
    InputTimeOption,
};

const option longOptions[] = {
    {"dir", required_argument, nullptr, DirOption},
    {"gate", required_argument, nullptr, GateOption},
    {"users", required_argument, nullptr, UsersOption},
    {"idle", required_argument, nullptr, IdleOption},
    {"gatekeep", required_argument, nullptr, GatekeepOption},
    {"verbose", no_argument, nullptr, VerboseOption},
    {"line", required_argument, nullptr, LineOption},
    {"charset", required_argument, nullptr, CharsetOption},
    {"run-limit", required_argument, nullptr, RunLimitOption},
    {"line-time", required_argument, nullptr, LineTimeOption},
    {"input-time", required_argument, nullptr, InputTimeOption},
    {"help", no_argument, nullptr, helpOption},
    {"version", no_argument, nullptr, versionOption},
    {nullptr, 0, nullptr, 0},
};

// The setting that an option of seconds sets.
int& secondsOf(HostOptions& options, int option)
{
    switch (option) {
    case RunLimitOption:
        return options.runLimitSeconds;
    case LineTimeOption:
        return options.lineSeconds;
    case InputTimeOption:
        return options.inputSeconds;
    default:
        return options.idleSeconds;
    }
}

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
        case IdleOption:
        case RunLimitOption:
        case LineTimeOption:
        case InputTimeOption: {
            const std::optional<int> seconds = smallNumber(value);
            if (!seconds || *seconds < 1 || *seconds > 86400)
                return wrong(step.name + " needs a number of seconds from 1 to 86400");
            secondsOf(options, step.option) = *seconds;
            break;
        }
        case LineOption:
            options.line = lineKindNamed(value);
            if (!options.line)
                return wrong("--line takes packet, telnet or raw, not \"" + value + "\"");
            break;
        case CharsetOption:
            options.charset = charsetNamed(value);
            if (!options.charset)
                return wrong("--charset takes cp437 or utf-8, not \"" + value + "\"");
            break;
        case GatekeepOption:
            options.gatekeepPath = value;
            break;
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

// An event in the log lines' fixed form (hostlog.hpp), with the callsign once it is known.
void logHostEvent(const Log& log, int priority, const LogEvent& event)
{
    LogOrigin origin;
    if (log.station != "-")
        origin.callsign = log.station;
    const std::string line = logMessage(event, origin);
    ::syslog(priority, "%s", line.c_str());
    if (log.verbose)
        std::fprintf(stderr, "gatekeep-host: %s\n", line.c_str());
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

// Why the station gave no reply line, or its output could not reach it.
enum class Silence { None, Idle, Closed, SlowLine, LongInput, Stalled };

// The station's side of the connection: its line profile both ways, what waits to be sent to it
// at its pace, and the reader of its lines.
struct Connection {
    LineProfile profile;
    OutputState outputState;
    PacedOutput output;
    StationLineReader reader;
    Silence silence = Silence::None;
};

// The line profile asked for, or the one of the daemon that started us: a CALLSIGN on the
// command line comes from ax25d (packet); without one the host asks for it, as a telnet service.
LineProfile profileOf(const HostOptions& options)
{
    LineProfile profile;
    profile.kind = options.line.value_or(options.callsign ? LineKind::Packet : LineKind::Telnet);
    profile.charset = options.charset.value_or(defaultCharset(profile.kind));
    return profile;
}

// The connection on standard input and output: GATEKEEP's output is kept for the station and
// sent at its pace; the telnet answers go out unencoded, at once.
void openConnection(Connection& connection, const HostOptions& options)
{
    connection.profile = profileOf(options);
    connection.output.descriptor = 1;
    connection.reader.descriptor = 0;
    connection.reader.lengthLimit = replyLimit;
    connection.reader.leaveTheRest = true;
    connection.reader.profile = connection.profile;
    connection.reader.lineSeconds = options.lineSeconds;
    connection.reader.inputSeconds = options.inputSeconds;
    connection.reader.sendAnswers = [&connection](std::string_view answers) {
        keepForReader(connection.output, answers);
        sendWhatTheReaderTakes(connection.output);
    };
}

// Bytes for the station in code page 437, as its line carries them; they are sent as it takes
// them, and what it has not taken yet waits.
void sendToStation(Connection& connection, std::string_view bytes)
{
    keepForReader(connection.output,
                  encodeOutput(connection.profile, connection.outputState, bytes));
    sendWhatTheReaderTakes(connection.output);
}

// Waits until the station has taken every byte that waits for it; false when it took none for
// the idle time or left, and silence says which.
bool deliverToStation(Connection& connection, int idleSeconds)
{
    switch (deliverEverything(connection.output, idleSeconds)) {
    case OnwardEnd::Delivered:
        return true;
    case OnwardEnd::Stalled:
        connection.silence = Silence::Stalled;
        return false;
    case OnwardEnd::Gone:
        connection.silence = Silence::Closed;
        return false;
    }
    return false;
}

// The station's next line, read once all its output has reached it; none when it stays silent,
// too slow or leaves, or takes no output, and silence says which.
std::optional<StationLine> readReply(Connection& connection, int idleSeconds)
{
    if (!deliverToStation(connection, idleSeconds))
        return std::nullopt;
    StationLine line = readStationLine(connection.reader, idleSeconds);
    if (line.status == LineStatus::Line && line.lineEnded)
        return line;
    switch (line.status) {
    case LineStatus::Idle:
        connection.silence = Silence::Idle;
        break;
    case LineStatus::SlowLine:
        connection.silence = Silence::SlowLine;
        break;
    case LineStatus::LongInput:
        connection.silence = Silence::LongInput;
        break;
    default:
        connection.silence = Silence::Closed;
        break;
    }
    return std::nullopt;
}

// Logs why the connection ends without a line from the station.
void logSilence(const Log& log, Silence silence, const HostOptions& options)
{
    switch (silence) {
    case Silence::Idle:
        logEvent(log, LOG_NOTICE,
                 "sent nothing for " + std::to_string(options.idleSeconds) +
                     " seconds: disconnected");
        return;
    case Silence::SlowLine:
        logHostEvent(log, LOG_NOTICE, {HostEvent::SlowLine, options.lineSeconds, ""});
        return;
    case Silence::LongInput:
        logHostEvent(log, LOG_NOTICE, {HostEvent::LongDialogue, options.inputSeconds, ""});
        return;
    case Silence::Stalled:
        logHostEvent(log, LOG_NOTICE, {HostEvent::OutputStalled, options.idleSeconds, ""});
        return;
    case Silence::None:
    case Silence::Closed:
        logEvent(log, LOG_NOTICE, "the station closed the connection");
        return;
    }
}

// Whether GATEKEEP's questionnaire takes the runs of this station: a new user, while QUESTION.NOV
// exists in the BBS directory, the rule by which GATEKEEP's runQuestionnaire applies (tested
// afresh for each reply, as GATEKEEP tests it on each run). Its runs compare no reply with
// anything; and a new user whose run passes the questionnaire by (QUESTION.NOV gone meanwhile)
// meets the new-user rule of the password stage, which compares none either.
bool questionnaireTakesReplies(const HostOptions& options, const Station& station)
{
    return station.newUser && fileExists(options.directory + "/QUESTION.NOV");
}

// Logs the typed characters of a line that code page 437 cannot hold, a few by name, and what
// became of the line (a text of gatekeep-host's own).
void logRefused(const Log& log, const StationLine& line, std::string_view fate)
{
    if (line.refused.empty())
        return;
    std::string detail;
    for (std::size_t index = 0; index < line.refused.size() && index < 3; ++index)
        detail += (index == 0 ? "" : " ") + describeRefused(line.refused[index]);
    if (line.refused.size() > 3)
        detail += " and " + std::to_string(line.refused.size() - 3) + " more";
    // One that came past the length limit went with the rest of the line.
    if (line.text.find(refusedMark) == std::string::npos)
        fate = "dropped with the end of the line";
    detail += ", ";
    detail += fate;
    logHostEvent(
        log, LOG_NOTICE,
        {HostEvent::CharacterRefused, static_cast<long long>(line.refused.size()), detail});
}

// The reply for GATEKEEP from the station's line. A typed character that code page 437 cannot
// hold makes the reply empty, which no challenge and no master password accepts; in an answer
// to the questionnaire, which compares nothing, it becomes a "?" instead.
std::string replyOf(const StationLine& line, const Connection& connection, bool questionnaire,
                    const Log& log)
{
    if (questionnaire) {
        logRefused(log, line, "each a ? in the answer");
        return answerForQuestionnaire(connection.profile, line.text);
    }
    logRefused(log, line, "the reply passed empty");
    return replyForGatekeeper(connection.profile, line.text);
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

// The connection's last output (the words of a Disconnect, or those before an Admit) reaches
// the station before the connection ends or is handed over; false, logged, when it cannot.
bool sendTheRest(Connection& connection, const HostOptions& options, const Log& log)
{
    if (deliverToStation(connection, options.idleSeconds))
        return true;
    logSilence(log, connection.silence, options);
    return false;
}

// One connection, from the callsign to the hand-over; the exit code.
int serveConnection(const HostOptions& options)
{
    Log log{options.verbose};
    Connection connection;
    openConnection(connection, options);

    std::string callsign;
    if (options.callsign) {
        callsign = *options.callsign;
    } else {
        sendToStation(connection, "Callsign: ");
        const std::optional<StationLine> line = readReply(connection, options.idleSeconds);
        if (!line) {
            logSilence(log, connection.silence, options);
            return connectionEnded;
        }
        logRefused(log, *line, "no usable callsign");
        callsign = withoutSpacesAround(line->text);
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
    setup.maximumRuns = 100;
    setup.timeoutSeconds = options.runLimitSeconds;
    setup.quietErrors = !options.verbose;

    DialogueHooks hooks;
    hooks.passOutput = [&](std::string_view bytes) {
        keepForReader(connection.output,
                      encodeOutput(connection.profile, connection.outputState, bytes));
    };
    hooks.onward = &connection.output;
    hooks.runEnds = [&](int run, const RunEnd& end) {
        if (end.verdict)
            logEvent(log, LOG_INFO,
                     "run " + std::to_string(run) + ": " + verdictName(*end.verdict));
    };
    hooks.takeReply = [&]() -> std::optional<std::string> {
        const std::optional<StationLine> line = readReply(connection, options.idleSeconds);
        if (!line)
            return std::nullopt;
        return replyOf(*line, connection, questionnaireTakesReplies(options, setup.station), log);
    };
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
        // A run that failed ends the connection at once: what it left for the station goes.
        return connectionEnded;
    case DialogueEnd::Disconnect:
        logEvent(log, LOG_NOTICE, "Disconnect");
        (void)sendTheRest(connection, options, log);
        return connectionEnded;
    case DialogueEnd::NoReply:
        logSilence(log, connection.silence, options);
        return connectionEnded;
    case DialogueEnd::RunLimit:
        logEvent(log, LOG_NOTICE,
                 std::to_string(dialogue.runs) + " runs without a verdict: disconnected");
        (void)sendTheRest(connection, options, log);
        return connectionEnded;
    case DialogueEnd::Admit:
        break;
    }
    // The station is let in only once it has its output: it may have left meanwhile.
    if (!sendTheRest(connection, options, log))
        return connectionEnded;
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
