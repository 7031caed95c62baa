// gatekeep-host: the host's side of GATEKEEP for one connection of a Linux packet node or a
// telnet service. The connection is standard input and output; after Admit the connection is
// handed to the program that the station came for.
#include "common/descriptors.hpp"
#include "common/textread.hpp"
#include "common/textwrite.hpp"
#include "tools/host/callsign.hpp"
#include "tools/host/commandline.hpp"
#include "tools/host/dialogue.hpp"
#include "tools/host/doorlock.hpp"
#include "tools/host/gaterules.hpp"
#include "tools/host/hostlog.hpp"
#include "tools/host/lineprofile.hpp"
#include "tools/host/lockout.hpp"
#include "tools/host/pacedoutput.hpp"
#include "tools/host/stationline.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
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
       gatekeep-host [--state DIR] --locks | --unlock KEY

Plays the host of GATEKEEP for one connection, whose standard input and output are the
station's connection, as ax25d, inetd, systemd (gatekeep.socket) or socat start a program for
each connection. It starts GATEKEEP in the BBS directory with the words
    CALLSIGN[-SSID] COUNTER x NEWUSER x GATE [reply words ...]
and passes GATEKEEP's output to the station as the line carries it (--line). Then it acts on
the verdict:
  Admit (0)       the station is let in: gatekeep-host becomes PROGRAM ARGS, on the same
                  connection, with GATEKEEP_CALLSIGN set to CALLSIGN[-SSID] and GATEKEEP_SSID
                  to the SSID (unset without one) in its environment; without a PROGRAM it
                  ends with exit code 0
  AskAgain (1)    it reads one line from the station and starts GATEKEEP again, with the
                  counter raised by one and the line's words after the sixth word
  Disconnect (2)  it ends with exit code 2, and the daemon drops the connection

Without a CALLSIGN (telnet through inetd, systemd or socat brings none) it first asks
"Callsign: " and reads one line. A line ends at CR, LF or CR LF; NUL bytes are dropped; a line
is cut at 255 bytes. The reply's words reach GATEKEEP as separate words, never through a shell.
The callsign is letters and digits, and after a "-" an SSID of 0 to 15; it goes on in upper
case (ve2dan-07 as VE2DAN-7). Any other callsign ends the connection at once.

GATEKEEP's output is taken as fast as it comes and sent on as fast as the station takes it, so
that a run of GATEKEEP does not wait for a slow link; a reply is read once the station has all
of it (what it typed meanwhile waits for the next line). Up to 4 MiB wait for the station; past
that GATEKEEP waits too, and its run limit counts.

At the door, each with one line to the station, a connection is refused: from a peer address
(TCP) that has --max-per-address connections at the door already; under a callsign, or from an
address, that is locked out; under a callsign whose dialogue is open on another connection
(GATEKEEP keeps a challenge in one file per callsign). Each answer that GATEKEEP refuses (a
wrong answer to a challenge, a wrong plain password or master password) is counted, under the
callsign at the address and under the address alone, or under the callsign alone where the
connection has no address (AX.25): --max-failures refused answers in a row lock the callsign
out (--max-address-failures the address) for --lock-minutes, twice as long at each further lock
up to --max-lock-minutes. An Admit clears the callsign's count. The counts are kept in
LOCKOUT.DAT of the state directory, the locks of the connections at the door in its
subdirectory LOCKS.

Anything that keeps GATEKEEP from giving a verdict ends the connection (exit code 2): a
GATEKEEP that is missing, cannot be started, is killed, runs longer than the run limit or ends
with an exit code that is no verdict; a station that sends nothing for the idle time, takes no
byte of its output for the idle time, ends no line within the line time, keeps the host waiting
for its lines longer than the input time in all, or closes the connection; a users file that is
there but cannot be read; a lockout that cannot be read or a refused answer that cannot be
counted; and AskAgain on the last run that --max-runs allows. The station is shown no error;
each verdict and each such event is logged to syslog (facility auth, tag gatekeep-host), in the
form that the fail2ban filter of the package reads.

Options:
  --dir DIR          the BBS directory, with GATEKEEP.CNF and the data files, where GATEKEEP
                     runs; default: the current directory
  --gate N           the gate value passed to GATEKEEP (default 1); 0, or the exempt gate value
                     of GATEKEEP.CNF, asks no password
  --users FILE       the stations that the host knows, one callsign (without SSID) a line: a
                     station that is not listed, and has no line of its own in PSWD.LIS, is new
                     (new-user flag 1), and is added to FILE after its first Admit. Without
                     --users every station is known (flag 0).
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
  --max-runs N       the most runs of GATEKEEP for one connection, 1 to 32768 (default 32768:
                     a questionnaire of 32766 questions, the longest that GATEKEEP's call
                     counter reaches, runs to its end)
  --state DIR        where LOCKOUT.DAT and LOCKS are kept; default: the BBS directory
  --max-failures N   refused answers in a row that lock a callsign out (default 6; 0: never)
  --max-address-failures N
                     refused answers in a row, under any callsign, that lock an address out
                     (default 20; 0: never)
  --lock-minutes N   how long the first lock lasts (default 15)
  --max-lock-minutes N
                     how long a lock lasts at most (default 1440)
  --max-per-address N
                     connections from one address at the door at once (default 4; 0: any)
  --locks            list what is locked, until when, and exit
  --unlock KEY       clear the count and the lock of KEY, as --locks shows it, and exit: a
                     callsign (at every address too), an address (under every callsign too),
                     or "CALLSIGN ADDRESS"
  --gatekeep PATH    the GATEKEEP to run; default: the one beside gatekeep-host
  --verbose          each logged event also on standard error (not under inetd, where
                     standard error is the connection too), and GATEKEEP's standard error kept
  --version          the package's version
  --help, -h         this text
An option's value may follow it as the next word or after "=" (--dir=/srv/bbs). The words after
"--" are PROGRAM and its arguments, passed as they are, those that begin with "-" too.

Exit code: 0 after Admit without a PROGRAM (with one, the PROGRAM's own), 2 when the connection
ends, 64 for a wrong command line; with --locks or --unlock 0, or 1 when the state directory
cannot be read or written. A wrong command line is logged, and told on standard error (one
line) only when that is a terminal.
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
    int maximumRuns = mostRuns;
    std::string stateDirectory; // where the lockout and the locks are kept
    LockoutSettings lockout;
    int maxPerAddress = 4; // 0: no limit
    std::string gatekeepPath;
    bool verbose = false;
    std::optional<std::string> callsign;
    std::vector<std::string> program; // with its arguments; empty: none
    std::string unlockKey;            // with Request::Unlock
};

enum class Request { Connection, Help, Version, Wrong, ShowLocks, Unlock };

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
    MaxRunsOption,
    StateOption,
    MaxFailuresOption,
    MaxAddressFailuresOption,
    LockMinutesOption,
    MaxLockMinutesOption,
    MaxPerAddressOption,
    LocksOption,
    UnlockOption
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
    {"max-runs", required_argument, nullptr, MaxRunsOption},
    {"state", required_argument, nullptr, StateOption},
    {"max-failures", required_argument, nullptr, MaxFailuresOption},
    {"max-address-failures", required_argument, nullptr, MaxAddressFailuresOption},
    {"lock-minutes", required_argument, nullptr, LockMinutesOption},
    {"max-lock-minutes", required_argument, nullptr, MaxLockMinutesOption},
    {"max-per-address", required_argument, nullptr, MaxPerAddressOption},
    {"locks", no_argument, nullptr, LocksOption},
    {"unlock", required_argument, nullptr, UnlockOption},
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

// The lowest and highest value of the options that count; the longest lock is a year.
struct CountRange {
    int option;
    int lowest;
    int highest;
};
constexpr CountRange countRanges[] = {
    {MaxFailuresOption, 0, 1000},   {MaxAddressFailuresOption, 0, 100000},
    {LockMinutesOption, 1, 525600}, {MaxLockMinutesOption, 1, 525600},
    {MaxPerAddressOption, 0, 1000},
};

// The number that an option of countRanges takes, or the problem in words.
std::optional<int> countOf(const CommandLineStep& step, std::string& problem)
{
    for (const CountRange& range : countRanges) {
        if (range.option != step.option)
            continue;
        const std::optional<int> number = smallNumber(step.value);
        if (number && *number >= range.lowest && *number <= range.highest)
            return number;
        problem = step.name + " needs a number from " + std::to_string(range.lowest) + " to " +
                  std::to_string(range.highest);
        return std::nullopt;
    }
    return std::nullopt;
}

// Takes the value of an option of the lockout and the door; false when it is wrong.
bool takeDoorOption(const CommandLineStep& step, HostOptions& options, std::string& problem)
{
    if (step.option == StateOption) {
        options.stateDirectory = step.value;
        return true;
    }
    const std::optional<int> number = countOf(step, problem);
    if (!number)
        return false;
    switch (step.option) {
    case MaxFailuresOption:
        options.lockout.maxFailures = *number;
        break;
    case MaxAddressFailuresOption:
        options.lockout.maxAddressFailures = *number;
        break;
    case LockMinutesOption:
        options.lockout.lockMinutes = *number;
        break;
    case MaxLockMinutesOption:
        options.lockout.maxLockMinutes = *number;
        break;
    case MaxPerAddressOption:
        options.maxPerAddress = *number;
        break;
    }
    return true;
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
        case MaxRunsOption: {
            const std::optional<int> runs = smallNumber(value);
            if (!runs || *runs < 1 || *runs > mostRuns)
                return wrong("--max-runs needs a number of runs from 1 to " +
                             std::to_string(mostRuns));
            options.maximumRuns = *runs;
            break;
        }
        case LocksOption:
        case UnlockOption:
            if (parsed.request != Request::Connection)
                return wrong("give --locks or --unlock once, not both");
            parsed.request = step.option == LocksOption ? Request::ShowLocks : Request::Unlock;
            options.unlockKey = value;
            break;
        default: {
            std::string problem;
            if (!takeDoorOption(step, options, problem))
                return wrong(problem);
            break;
        }
        }
    }
    if (options.lockout.lockMinutes > options.lockout.maxLockMinutes)
        return wrong("--lock-minutes is longer than --max-lock-minutes");
    if (parsed.request != Request::Connection && (options.callsign || !options.program.empty()))
        return wrong("--locks and --unlock take no CALLSIGN and no PROGRAM");
    if (options.stateDirectory.empty())
        options.stateDirectory = options.directory;
    if (options.gatekeepPath.empty())
        options.gatekeepPath = besideThisProgram("GATEKEEP");
    // GATEKEEP starts in the BBS directory: a path relative to ours must still find it.
    std::error_code ignored;
    options.gatekeepPath = std::filesystem::absolute(options.gatekeepPath, ignored).string();
    return parsed;
}

// The log of a connection: syslog always, standard error with --verbose, each line in the
// fixed form of hostlog, with the peer address and, once it is known, the callsign.
struct Log {
    bool verbose = false;
    LogOrigin origin;
};

LogEvent eventOf(HostEvent kind, long long number = 0, std::string detail = {})
{
    LogEvent event;
    event.kind = kind;
    event.number = number;
    event.detail = std::move(detail);
    return event;
}

void logEvent(const Log& log, int priority, const LogEvent& event)
{
    const std::string line = logMessage(event, log.origin);
    ::syslog(priority, "%s", line.c_str());
    if (log.verbose)
        std::fprintf(stderr, "gatekeep-host: %s\n", line.c_str());
}

// The one clock of the lockout.
std::time_t currentTime()
{
    return std::time(nullptr);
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
// line with the next: the stations on it would all be new. And so does a line longer than the
// reader holds (lineLengthLimit): the file is read a line at a time, in the same small memory
// whatever its shape, and the station could stand in the part of such a line that is not held.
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
        if (line.cut) {
            problem = "the users file has a line longer than " +
                      std::to_string(lineLengthLimit / 1024) + " KiB";
            return Acquaintance::Unknowable;
        }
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

// Whether the station is new for GATEKEEP. A station with a line of its own in PSWD.LIS never
// is, whatever the users file says: taken for a new one, it would pass the new-user rule
// without its password. Nor is a station when PSWD.LIS is there but cannot be read (GATEKEEP
// then shuts the door). Otherwise the users file tells, as acquaintanceOf reads it; without
// one every station is known.
Acquaintance acquaintanceOfStation(const HostOptions& options, const std::string& callsign,
                                   const Log& log, std::string& problem)
{
    if (options.usersPath.empty())
        return Acquaintance::Known;
    switch (passwordListingOf(options.directory, callsign)) {
    case PasswordListing::Listed:
        return Acquaintance::Known;
    case PasswordListing::Unreadable:
        logEvent(log, LOG_ERR,
                 eventOf(HostEvent::HostProblem, 0,
                         "PSWD.LIS cannot be read: the station is taken for a known one"));
        return Acquaintance::Known;
    case PasswordListing::NotListed:
        break;
    }
    return acquaintanceOf(options.usersPath, callsign, problem);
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

// A line of gatekeep-host's own before the connection ends (a refusal at the door), delivered
// within the idle time; a station that does not take it loses it, and the event is logged
// anyway.
void tellStation(Connection& connection, std::string_view line, int idleSeconds)
{
    sendToStation(connection, line);
    (void)deliverToStation(connection, idleSeconds);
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

// Why the connection ends without a line from the station, or without its output delivered.
LogEvent silenceEvent(Silence silence, const HostOptions& options)
{
    switch (silence) {
    case Silence::Idle:
        return eventOf(HostEvent::Idle, options.idleSeconds);
    case Silence::SlowLine:
        return eventOf(HostEvent::SlowLine, options.lineSeconds);
    case Silence::LongInput:
        return eventOf(HostEvent::LongDialogue, options.inputSeconds);
    case Silence::Stalled:
        return eventOf(HostEvent::OutputStalled, options.idleSeconds);
    case Silence::None:
    case Silence::Closed:
        break;
    }
    return eventOf(HostEvent::StationLeft);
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
    logEvent(
        log, LOG_NOTICE,
        eventOf(HostEvent::CharacterRefused, static_cast<long long>(line.refused.size()), detail));
}

// The reply for GATEKEEP from the station's line. A typed character that code page 437 cannot
// hold makes the reply empty, which no challenge and no master password accepts; in a reply for
// a run that the questionnaire takes (GATEKEEP's own rule, questionnaireTakesRun), which
// compares nothing, it becomes a "?" instead.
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

// What a connection holds and knows at the door: its log, the keys that its refused answers
// count under, its slot among the connections of its address, the lock of its dialogue, and
// whether the door has closed on it during the dialogue.
struct Door {
    Log log;
    std::vector<LockKey> keys;
    HeldLock slot;
    HeldLock dialogue;
    bool closed = false;             // the dialogue is to end at the next reply
    std::string closingLine;         // told to the station when it ends so
    std::optional<LogEvent> closing; // logged then, when the closing was not logged already
};

std::string minutesInWords(long long minutes)
{
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

// The one line that a station locked out gets, in English: GATEKEEP.CNF's language is
// GATEKEEP's.
std::string lockedLine(const StationCallsign& station, long long minutes)
{
    return station.callsign + " is locked out: try again in " + minutesInWords(minutes) + ".\r\n";
}

// A connection from an address that has its most connections at the door already is refused;
// so is one whose slot cannot be taken (fail closed). None when it may go on, holding its slot.
std::optional<int> takeAddressSlot(const HostOptions& options, Connection& connection, Door& door)
{
    if (!door.log.origin.address || options.maxPerAddress == 0)
        return std::nullopt;
    LockTaken taken =
        takeConnectionSlot(options.stateDirectory, *door.log.origin.address, options.maxPerAddress);
    if (taken.result == LockTry::Held) {
        door.slot = std::move(taken.lock);
        return std::nullopt;
    }
    if (taken.result == LockTry::Busy) {
        tellStation(connection, "Too many connections from your address.\r\n", options.idleSeconds);
        logEvent(door.log, LOG_WARNING,
                 eventOf(HostEvent::TooManyConnections, options.maxPerAddress));
    } else {
        logEvent(door.log, LOG_ERR, eventOf(HostEvent::HostFailure, 0, taken.problem));
    }
    return connectionEnded;
}

// The station's callsign, checked whole: given by the daemon, or asked for. None when the
// connection ends here, logged.
std::optional<StationCallsign> stationOf(const HostOptions& options, Connection& connection,
                                         Log& log)
{
    std::string given;
    if (options.callsign) {
        given = *options.callsign;
    } else {
        sendToStation(connection, "Callsign: ");
        const std::optional<StationLine> line = readReply(connection, options.idleSeconds);
        if (!line) {
            logEvent(log, LOG_NOTICE, silenceEvent(connection.silence, options));
            return std::nullopt;
        }
        given = withoutSpacesAround(line->text);
        log.origin.callsign = given;
        logRefused(log, *line, "no usable callsign");
    }
    log.origin.callsign = given;
    CallsignCheck check = checkCallsign(given);
    if (!check.station) {
        logEvent(log, LOG_NOTICE, eventOf(HostEvent::UnusableCallsign, 0, check.refusal));
        return std::nullopt;
    }
    log.origin.callsign = callsignWithSsid(*check.station);
    return std::move(check.station);
}

// A callsign or an address that is locked out is refused at once; so is a second dialogue of a
// callsign, and a connection whose lockout or lock cannot be read or taken (fail closed). None
// when the dialogue may begin, holding the lock of the callsign.
std::optional<int> openDoor(const HostOptions& options, const StationCallsign& station,
                            Connection& connection, Door& door)
{
    door.keys = lockKeys(station.callsign, door.log.origin.address);
    const std::time_t now = currentTime();
    const LockCheck check = checkLockout(options.stateDirectory, door.keys, now);
    if (!check.problem.empty()) {
        logEvent(door.log, LOG_ERR, eventOf(HostEvent::HostFailure, 0, check.problem));
        return connectionEnded;
    }
    if (check.until) {
        tellStation(connection, lockedLine(station, minutesLeft(*check.until, now)),
                    options.idleSeconds);
        logEvent(door.log, LOG_WARNING,
                 eventOf(HostEvent::LockedConnection, minutesLeft(*check.until, now)));
        return connectionEnded;
    }
    LockTaken taken = lockDialogue(options.stateDirectory, station.callsign);
    if (taken.result == LockTry::Held) {
        door.dialogue = std::move(taken.lock);
        return std::nullopt;
    }
    if (taken.result == LockTry::Busy) {
        tellStation(connection, station.callsign + " is already connected.\r\n",
                    options.idleSeconds);
        logEvent(door.log, LOG_WARNING, eventOf(HostEvent::DuplicateConnection));
    } else {
        logEvent(door.log, LOG_ERR, eventOf(HostEvent::HostFailure, 0, taken.problem));
    }
    return connectionEnded;
}

// Counts a run that was a refused answer (isRefusedAnswer) under the connection's keys, and
// closes the door when the answer locked a key out, or could not be counted: an answer that
// goes uncounted must not be followed by another.
void countRefusedAnswer(const HostOptions& options, const StationCallsign& station, Door& door,
                        int run, const std::vector<std::string>& runWords, const RunEnd& end)
{
    if (!isRefusedAnswer(runWords, end.verdict == Verdict::Admit, options.directory))
        return;
    logEvent(door.log, LOG_NOTICE, eventOf(HostEvent::RefusedAnswer, run));
    // With every count of the connection's keys turned off there is nothing to write.
    if (options.lockout.maxFailures == 0 &&
        (!door.log.origin.address || options.lockout.maxAddressFailures == 0))
        return;
    const std::time_t now = currentTime();
    const FailureNoted noted =
        noteRefusedAnswer(options.stateDirectory, door.keys, now, options.lockout);
    if (!noted.problem.empty()) {
        door.closed = true;
        door.closing =
            eventOf(HostEvent::HostFailure, 0, "a refused answer not counted: " + noted.problem);
        return;
    }
    std::time_t until = 0;
    for (const NewLock& lock : noted.locks) {
        logEvent(door.log, LOG_WARNING,
                 eventOf(HostEvent::LockedOut, lock.minutes, lockScopeText(lock.kind)));
        until = std::max(until, lock.until);
    }
    if (!noted.locks.empty()) {
        door.closed = true;
        door.closingLine = lockedLine(station, minutesLeft(until, now));
    }
}

// Whether the reply may go on to GATEKEEP: not when a lock came in force meanwhile (another
// connection from the address locked it out), and then the door closes before GATEKEEP sees
// the reply.
bool passesTheLockout(const HostOptions& options, const StationCallsign& station, Door& door)
{
    const std::time_t now = currentTime();
    const LockCheck check = checkLockout(options.stateDirectory, door.keys, now);
    if (check.problem.empty() && !check.until)
        return true;
    door.closed = true;
    if (!check.problem.empty()) {
        door.closing = eventOf(HostEvent::HostFailure, 0, check.problem);
    } else {
        door.closingLine = lockedLine(station, minutesLeft(*check.until, now));
        door.closing = eventOf(HostEvent::LockedConnection, minutesLeft(*check.until, now));
    }
    return false;
}

// The log's line of a door that closed, when the closing was not logged already.
void logClosing(const Door& door)
{
    if (door.closing)
        logEvent(door.log, door.closing->kind == HostEvent::HostFailure ? LOG_ERR : LOG_WARNING,
                 *door.closing);
}

// The end of a dialogue whose door closed: the station's line, while the station still takes
// its output, then the log's.
void endClosedDialogue(Connection& connection, const Door& door, const HostOptions& options)
{
    if (!door.closingLine.empty() && connection.silence == Silence::None)
        tellStation(connection, door.closingLine, options.idleSeconds);
    logClosing(door);
}

// The connection's last output (the words of a Disconnect, or those before an Admit) reaches
// the station before the connection ends or is handed over; false, logged, when it cannot.
bool sendTheRest(Connection& connection, const HostOptions& options, const Log& log)
{
    if (deliverToStation(connection, options.idleSeconds))
        return true;
    logEvent(log, LOG_NOTICE, silenceEvent(connection.silence, options));
    return false;
}

// The program after Admit, in this process, on the same connection. The locks of the door go
// first: the dialogue is over, and the program is the station's. Returns only when it could not
// be started.
std::string becomeProgram(const HostOptions& options, const StationCallsign& station, Door& door)
{
    std::vector<char*> argv;
    for (const std::string& word : options.program)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    if (!setStationEnvironment(station))
        return "the environment of the program cannot be set";
    releaseLock(door.dialogue);
    releaseLock(door.slot);
    ::signal(SIGPIPE, SIG_DFL);
    ::closelog();
    ::execvp(argv[0], argv.data());
    const int error = errno;
    ::signal(SIGPIPE, SIG_IGN);
    ::openlog("gatekeep-host", LOG_PID, LOG_AUTH);
    return "the program " + options.program.front() +
           " could not be started: " + std::strerror(error);
}

// After the Admit: the station's count cleared, a new station listed, the log, then the program.
int admitStation(const HostOptions& options, const StationCallsign& station, bool newUser,
                 Connection& connection, Door& door)
{
    const std::string cleared =
        noteAdmit(options.stateDirectory, door.keys, currentTime(), options.lockout);
    if (!cleared.empty())
        logEvent(door.log, LOG_ERR, eventOf(HostEvent::HostProblem, 0, cleared));
    if (newUser) {
        const std::string problem = addStation(options.usersPath, station.callsign);
        if (!problem.empty())
            logEvent(door.log, LOG_ERR, eventOf(HostEvent::HostProblem, 0, problem));
    }
    logEvent(door.log, LOG_NOTICE,
             eventOf(HostEvent::Admit, 0, options.program.empty() ? "" : options.program[0]));
    if (options.program.empty())
        return 0;
    finishLineEnd(connection.reader);
    logEvent(door.log, LOG_ERR,
             eventOf(HostEvent::HostFailure, 0, becomeProgram(options, station, door)));
    return connectionEnded;
}

// One connection, from the callsign to the hand-over; the exit code.
int serveConnection(const HostOptions& options)
{
    Door door;
    door.log.verbose = options.verbose;
    door.log.origin.address = peerAddress(0);
    Connection connection;
    openConnection(connection, options);
    if (const std::optional<int> refused = takeAddressSlot(options, connection, door))
        return *refused;

    const std::optional<StationCallsign> station = stationOf(options, connection, door.log);
    if (!station)
        return connectionEnded;
    if (const std::optional<int> refused = openDoor(options, *station, connection, door))
        return *refused;
    const Log& log = door.log;

    std::string problem;
    const Acquaintance acquaintance =
        acquaintanceOfStation(options, station->callsign, log, problem);
    if (acquaintance == Acquaintance::Unknowable) {
        logEvent(log, LOG_ERR, eventOf(HostEvent::HostFailure, 0, problem));
        return connectionEnded;
    }
    DialogueSetup setup;
    setup.gatekeepPath = options.gatekeepPath;
    setup.directory = options.directory;
    setup.station = {callsignWithSsid(*station), acquaintance == Acquaintance::New, options.gate};
    setup.maximumRuns = options.maximumRuns;
    setup.timeoutSeconds = options.runLimitSeconds;
    setup.quietErrors = !options.verbose;

    std::vector<std::string> runWords;
    int lastRun = 0;
    DialogueHooks hooks;
    hooks.runStarts = [&](int run, const std::vector<std::string>& words) {
        lastRun = run;
        runWords = words;
    };
    hooks.passOutput = [&](std::string_view bytes) {
        keepForReader(connection.output,
                      encodeOutput(connection.profile, connection.outputState, bytes));
    };
    hooks.onward = &connection.output;
    hooks.runEnds = [&](int run, const RunEnd& end) {
        if (end.verdict)
            logEvent(log, LOG_INFO, eventOf(HostEvent::RunVerdict, run, verdictName(*end.verdict)));
        countRefusedAnswer(options, *station, door, run, runWords, end);
    };
    hooks.takeReply = [&]() -> std::optional<std::string> {
        if (door.closed)
            return std::nullopt;
        const std::optional<StationLine> line = readReply(connection, options.idleSeconds);
        if (!line || !passesTheLockout(options, *station, door))
            return std::nullopt;
        // The next run's counter is the number of the run that asked.
        const bool questionnaire =
            questionnaireTakesRun(contractWords(setup.station, lastRun, {}), options.directory);
        return replyOf(*line, connection, questionnaire, log);
    };
    const DialogueResult dialogue = playDialogue(setup, hooks);

    switch (dialogue.end) {
    case DialogueEnd::Failed:
        logEvent(
            log, LOG_ERR,
            eventOf(HostEvent::HostFailure, 0,
                    "GATEKEEP (" + setup.gatekeepPath + ") " +
                        (dialogue.lastRun.failure.empty()
                             ? "ended with exit code " + std::to_string(dialogue.lastRun.exitCode) +
                                   ", which is no verdict"
                             : dialogue.lastRun.failure)));
        // A run that failed ends the connection at once: what it left for the station goes, and
        // so does the line of a door that closed meanwhile.
        logClosing(door);
        return connectionEnded;
    case DialogueEnd::Disconnect:
        logEvent(log, LOG_NOTICE, eventOf(HostEvent::Disconnect));
        (void)sendTheRest(connection, options, log);
        endClosedDialogue(connection, door, options);
        return connectionEnded;
    case DialogueEnd::NoReply:
        if (door.closed)
            endClosedDialogue(connection, door, options);
        else
            logEvent(log, LOG_NOTICE, silenceEvent(connection.silence, options));
        return connectionEnded;
    case DialogueEnd::RunLimit:
        logEvent(log, LOG_NOTICE, eventOf(HostEvent::RunLimit, dialogue.runs));
        (void)sendTheRest(connection, options, log);
        return connectionEnded;
    case DialogueEnd::Admit:
        break;
    }
    // The station is let in only once it has its output: it may have left meanwhile.
    if (!sendTheRest(connection, options, log))
        return connectionEnded;
    return admitStation(options, *station, setup.station.newUser, connection, door);
}

// --locks and --unlock, for the sysop: the exit code.
int serveSysop(const ParsedOptions& parsed)
{
    const HostOptions& options = parsed.options;
    if (parsed.request == Request::ShowLocks) {
        const std::string problem = showLocks(options.stateDirectory, currentTime(), stdout);
        if (problem.empty())
            return 0;
        std::fprintf(stderr, "gatekeep-host: %s\n", problem.c_str());
        return 1;
    }
    const UnlockResult result =
        unlockKey(options.stateDirectory, options.unlockKey, currentTime(), options.lockout);
    if (!result.problem.empty()) {
        std::fprintf(stderr, "gatekeep-host: %s\n", result.problem.c_str());
        return 1;
    }
    if (result.cleared == 0)
        std::printf("nothing is kept for %s\n", options.unlockKey.c_str());
    else
        std::printf("cleared %d %s for %s\n", result.cleared, result.cleared == 1 ? "key" : "keys",
                    options.unlockKey.c_str());
    ::syslog(LOG_NOTICE, "unlocked %s (%d cleared)", shownInLog(options.unlockKey).c_str(),
             result.cleared);
    return 0;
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
    if (parsed.request == Request::ShowLocks || parsed.request == Request::Unlock)
        return serveSysop(parsed);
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
