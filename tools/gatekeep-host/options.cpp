// The command line of gatekeep-host, read.
#include "tools/gatekeep-host/options.hpp"

#include "tools/commandline/commandline.hpp"
#include "tools/gatekeep-host/logsink.hpp"
#include "tools/host/process.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <syslog.h>
#include <unistd.h>

namespace {

// Turns gatekeep-host's arguments into a filled ParsedOptions, or into a sentence that says what
// is wrong with them. readHostCommandLine hands readCommandLine the option table and takeArgument,
// which takes the pieces one at a time. An option goes down a chain, from takeOption for plain
// values through takeCheckedValue to takeDoorOption, until a function knows it, and each result is
// written straight into the caller's ParsedOptions. Along the chain an empty string means that the
// piece was taken. Rules that span several options, and defaults that depend on another option,
// wait for the End piece, so that the order of the options does not matter.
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
"Callsign: " ("Indicatif : " on a French BBS) and reads one line. A line ends at CR, LF or
CR LF; NUL bytes are dropped; a line is cut at 255 bytes. The reply's words reach GATEKEEP as
separate words, never through a shell. The callsign is letters and digits, and after a "-" an
SSID of 0 to 15; it goes on in upper case (ve2dan-07 as VE2DAN-7). Any other callsign ends the
connection at once. On an AX.25 or NET/ROM socket the callsign is the link's: a CALLSIGN given
must name the same station.

GATEKEEP's output is taken as fast as it comes and sent on as fast as the station takes it, so
that a run of GATEKEEP does not wait for a slow link; a reply is read once the station has all
of it (what it typed meanwhile waits for the next line). Up to 4 MiB wait for the station; past
that GATEKEEP waits too, and its run limit counts.

At the door, each with one line to the station, a connection is refused: from a peer address
(TCP) that has --max-per-address connections at the door already; under a callsign, or from an
address, that is locked out; under a callsign whose dialogue is open on another connection
(GATEKEEP keeps a challenge in one file per callsign), unless the callsign was admitted from
this address within --known-days: then the older dialogue ends and this one goes on; a new user
past --new-users-per-hour from its address or --all-new-users-per-hour in all. The callsign
must hold a letter and a digit, and at most 6 characters before the SSID on a packet line (10
otherwise). Each answer that GATEKEEP refuses (a wrong answer to a challenge, a wrong plain
password or master password), and each challenge that the connection leaves unanswered (a
hang-up, the idle time, --answer-time), is counted, under the callsign at the address, under
the address alone and under the callsign at every address, or under the callsign alone where
the connection has no address (AX.25): --max-failures refused answers in a row lock the
callsign out (--max-address-failures the address, --max-callsign-failures the callsign wherever
it was not admitted lately) for --lock-minutes, twice as long at each further lock up to
--max-lock-minutes. An Admit clears the callsign's counts, and tells the station how many
refused answers came under its callsign since its last Admit. The counts are kept in
LOCKOUT.DAT of the state directory, the locks of the connections at the door in its
subdirectory LOCKS.

Anything that keeps GATEKEEP from giving a verdict ends the connection. The exit code is 3
when the host cannot do its part: a GATEKEEP that is missing, cannot be started, is killed, runs
longer than the run limit or ends with an exit code that is no verdict; a users file that is
there but cannot be read; a lockout that cannot be read, a lock of the door that cannot be
taken, or a refused answer that cannot be counted; a --otp file that cannot be used (a symbolic
link, more than one link, no read and write permission); a PROGRAM that cannot be started. It is 2
when the station ends it: it sends nothing for the idle time, takes no byte of its output for
the idle time, ends no line within the line time, keeps the host waiting for its lines longer
than the input time in all, or closes the connection; and after AskAgain on the last run that
--max-runs allows. The station is shown no error; each verdict and each such event is logged to
syslog (facility auth, tag gatekeep-host), in the form that the fail2ban filter of the package
reads; where no syslog daemon listens on /dev/log (a container), to standard error instead,
unless standard error is the connection (under systemd it is the journal); with --log to a
file. No log line holds a reply of the station.

Run as root, gatekeep-host refuses (exit code 3, one line on standard error and in the log)
unless the BBS directory and the state directory belong to root: the files that it and GATEKEEP
make there would be root's, and the BBS user could no longer write them. Run it as the owner of
the BBS directory. A connection that gatekeep-host ends gets its output delivered first, and an
orderly close. A new user's questionnaire that a connection leaves unfinished ends as on an empty
reply (the sysop told, CALLSIGN.NOV removed).

Options:
  --dir DIR          the BBS directory, with GATEKEEP.CNF and the data files, where GATEKEEP
                     runs; default: the current directory
  --gate N           the gate value passed to GATEKEEP (default 1); 0, or the exempt gate value
                     of GATEKEEP.CNF, asks no password
  --users FILE       the stations that the host knows, one callsign (without SSID) a line: a
                     station that is not listed, and has no line of its own in PSWD.LIS, is new
                     (new-user flag 1), and is added to FILE after its first Admit. Without
                     --users every station is known (flag 0).
  --line KIND        what the connection carries; default packet with a CALLSIGN (ax25d) or
                     on an AX.25 or NET/ROM socket, telnet otherwise:
                       packet  an AX.25 link: code page 437 as it is, every line end sent as
                               CR, replies ending at CR
                       telnet  a telnet client: its option negotiation answered (every option
                               refused, so that it keeps its line mode and local echo), every
                               line end sent as CR LF (a prompt's ^M too), 0xFF doubled
                       raw     every byte as it is, both ways (scripts and tests)
  --charset SET      the station's characters: cp437 (GATEKEEP's bytes as they are), utf-8,
                     latin1 (ISO-8859-1, also named iso-8859-1) or windows-1252 (converted
                     from code page 437 on the way out, to it on the way in); default utf-8
                     for telnet, cp437 otherwise. A typed character that code page 437 cannot
                     hold is logged, and makes the reply empty (refused by any challenge); in
                     a new user's answer to the questionnaire it becomes "?". A character of
                     GATEKEEP's that latin1 or windows-1252 lacks (a box drawing) goes out as
                     "?".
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
  --max-callsign-failures N
                     refused answers under a callsign from every address together that lock
                     it out at the addresses it was not admitted from within --known-days
                     (default 10; 0: never); only an Admit clears this count, so that each
                     refused answer past N locks again, for twice as long
  --known-days N     how long an address from which a callsign was admitted stays its own
                     (default 30; 0: none): there the lock of the callsign alone does not hold,
                     and a new connection ends the callsign's open dialogue instead of being
                     refused
  --answer-time SECONDS
                     how long a dialogue may wait for its answers once it was shown a
                     challenge (default 60)
  --new-users-per-hour N
                     new users' dialogues that may start in an hour from one address (default
                     3; 0: any)
  --all-new-users-per-hour N
                     new users' dialogues that may start in an hour from all addresses
                     together (default 30; 0: any)
  --otp FILE         liboath's users file of one-time codes (the form of pam_oath and
                     oathtool; gatekeep-otp enrols a station): a station with a line in FILE
                     is asked "Code: " after GATEKEEP admits it, and goes in only with a code
                     that liboath accepts, each code once; a wrong or used code is a refused
                     answer. A station without a line goes in as without --otp.
  --otp-window N     the time steps before and after now that a TOTP code may be from (30
                     seconds each, 60 for a HOTP/T60 line), for slow links (default 1; 0 to
                     20); a HOTP code may run 10 codes ahead of the last one used
  --locks            list what is locked, until when, and exit
  --unlock KEY       clear the count and the lock of KEY, as --locks shows it, and exit: a
                     callsign (at every address too), an address (under every callsign too),
                     or "CALLSIGN ADDRESS"
  --gatekeep PATH    the GATEKEEP to run; default: the one beside gatekeep-host
  --log FILE         the log lines appended to FILE instead, each as a syslog daemon writes
                     it to a file ("Jan  3 06:03:06 HOST gatekeep-host[PID]: ..."), for
                     fail2ban's file backend; FILE is made 0640 when missing. One that cannot
                     be opened ends the connection (exit code 3), logged as without --log.
  --verbose          each logged event also on standard error, and GATEKEEP's standard error
                     kept; neither where standard error is the connection (inetd)
  --version          the package's version
  --help, -h         this text
An option's value may follow it as the next word or after "=" (--dir=/srv/bbs). The words after
"--" are PROGRAM and its arguments, passed as they are, those that begin with "-" too.

Exit code: 0 after Admit without a PROGRAM (with one, the PROGRAM's own), 2 when the connection
ends, 3 when the host cannot serve it (also as root on a directory of another user's),
64 for a wrong command line; with --locks or --unlock 0, or 3 when the state directory cannot
be read or written. A wrong command line is logged, and told on standard error (one line) only
when that is a terminal.
)";

// An unscoped enum, so that its values convert by themselves to the int that CountRange holds and
// secondsOf takes. The numbers serve only to tell the options apart, and tables and switches use
// the names, so the order may change. A new option needs a value here, a row in toolOptions and a
// case in one of the take functions; a count needs a row in countRanges too.
enum Option {
    DirOption,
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
    UnlockOption,
    OtpOption,
    OtpWindowOption,
    MaxCallsignFailuresOption,
    KnownDaysOption,
    AnswerTimeOption,
    NewUsersPerHourOption,
    AllNewUsersPerHourOption,
    LogOption,
};

// The names stand without their dashes. Only --verbose and --locks take no value. usageText is
// written by hand beside this table, so a new or renamed row, a changed range or a changed default
// has to be carried into it as well. --help and --version, which the usage text lists, have no row
// and no case here.
constexpr ToolOption toolOptions[] = {
    {"dir", OptionTakes::Value, DirOption},
    {"gate", OptionTakes::Value, GateOption},
    {"users", OptionTakes::Value, UsersOption},
    {"idle", OptionTakes::Value, IdleOption},
    {"gatekeep", OptionTakes::Value, GatekeepOption},
    {"verbose", OptionTakes::Nothing, VerboseOption},
    {"line", OptionTakes::Value, LineOption},
    {"charset", OptionTakes::Value, CharsetOption},
    {"run-limit", OptionTakes::Value, RunLimitOption},
    {"line-time", OptionTakes::Value, LineTimeOption},
    {"input-time", OptionTakes::Value, InputTimeOption},
    {"max-runs", OptionTakes::Value, MaxRunsOption},
    {"state", OptionTakes::Value, StateOption},
    {"max-failures", OptionTakes::Value, MaxFailuresOption},
    {"max-address-failures", OptionTakes::Value, MaxAddressFailuresOption},
    {"lock-minutes", OptionTakes::Value, LockMinutesOption},
    {"max-lock-minutes", OptionTakes::Value, MaxLockMinutesOption},
    {"max-per-address", OptionTakes::Value, MaxPerAddressOption},
    {"locks", OptionTakes::Nothing, LocksOption},
    {"unlock", OptionTakes::Value, UnlockOption},
    {"otp", OptionTakes::Value, OtpOption},
    {"otp-window", OptionTakes::Value, OtpWindowOption},
    {"max-callsign-failures", OptionTakes::Value, MaxCallsignFailuresOption},
    {"known-days", OptionTakes::Value, KnownDaysOption},
    {"answer-time", OptionTakes::Value, AnswerTimeOption},
    {"new-users-per-hour", OptionTakes::Value, NewUsersPerHourOption},
    {"all-new-users-per-hour", OptionTakes::Value, AllNewUsersPerHourOption},
    {"log", OptionTakes::Value, LogOption},
};

// A wrong command line is logged (before any --log is read: to syslog, or where no syslog
// daemon listens to standard error when that is not the connection); a terminal hears it in the
// form that every tool gives it.
void tellWrongCommandLine(std::string_view tool, std::string_view problem)
{
    // openLogSink sets its problem only when a log file cannot be opened. With the empty path
    // given below it tries none, so there is nothing to read back here.
    std::string ignored;
    LogSink sink = openLogSink("", false, ignored);
    // On a terminal the person who typed the command gets the tools' usual message, and the sink's
    // own standard error is switched off first, or without a syslog daemon the same problem would
    // appear there twice. Syslog, where it listens, still gets its line below. When standard error
    // is no terminal, only the sink decides where the line goes.
    if (::isatty(2)) {
        sink.standardError = false;
        reportWrongCommandLine(tool, problem);
    }
    // The problem may quote words from the command line. writeLog turns control bytes into "?", so
    // a line break within an argument cannot split the log entry.
    writeLog(sink, LOG_ERR, "wrong command line: " + std::string(problem));
}

// The callsign comes before "--", PROGRAM after it.
const ToolCommandLine commandLine{"gatekeep-host", usageText, toolOptions, WordsTaken::OneByOne,
                                  tellWrongCommandLine};

// The setting that an option of seconds sets.
int& secondsOf(HostOptions& options, int option)
{
    // Returns a reference, so that the caller assigns through it. The default stands for --idle
    // but would catch any other option too: a new option of seconds needs a case here besides its
    // label in takeCheckedValue, or its value would overwrite the idle time.
    switch (option) {
    case RunLimitOption:
        return options.runLimitSeconds;
    case LineTimeOption:
        return options.lineSeconds;
    case InputTimeOption:
        return options.inputSeconds;
    case AnswerTimeOption:
        return options.answerSeconds;
    default:
        return options.idleSeconds;
    }
}

// The lowest and highest value of the options that count; the longest lock is a year.
struct CountRange {
    // One of the Option values. countOf takes the first row that matches, so an option should have
    // one row only.
    int option;
    // Both ends belong to the range: for --otp-window, 0 and 20 are accepted and 21 is refused.
    int lowest;
    int highest;
};
// Where 0 is the lowest value it is a real setting: for the failure counts, the connections at the
// door and the new users it turns the bound off, and for --known-days it means that no address is
// known. The two lock times start at 1, so a lock cannot be given a length of zero. 525600 is 365
// days of 1440 minutes.
constexpr CountRange countRanges[] = {
    {MaxFailuresOption, 0, 1000},   {MaxAddressFailuresOption, 0, 100000},
    {LockMinutesOption, 1, 525600}, {MaxLockMinutesOption, 1, 525600},
    {MaxPerAddressOption, 0, 1000},  {OtpWindowOption, 0, 20},
    {MaxCallsignFailuresOption, 0, 1000}, {KnownDaysOption, 0, 3650},
    {NewUsersPerHourOption, 0, 1000},     {AllNewUsersPerHourOption, 0, 1000},
};

// The number that an option of countRanges takes, or the problem in words.
std::optional<int> countOf(const CommandLineArgument& step, std::string& problem)
{
    // Finds the option's row first and only then reads the value, so that the message can name the
    // range of just this option. An empty result has two meanings, told apart by problem: with
    // text in it the value is wrong, and left as it was the option has no row.
    for (const CountRange& range : countRanges) {
        if (range.option != step.option)
            continue;
        const std::optional<int> number = optionNumber(step.value);
        // Text that optionNumber does not take as a number and a number outside the range end in
        // the same message. For example, --otp-window 21 gives "--otp-window needs a number from 0
        // to 20" if the step's name carries its dashes.
        if (number && *number >= range.lowest && *number <= range.highest)
            return number;
        problem = step.name + " needs a number from " + std::to_string(range.lowest) + " to " +
                  std::to_string(range.highest);
        return std::nullopt;
    }
    // Reached only by an option without a row. problem is not touched, and since takeCheckedValue
    // passes an empty problem on as success, such an option would be accepted without effect.
    // Every option that comes this far therefore needs its row in countRanges.
    return std::nullopt;
}

// Takes the value of an option of the lockout and the door; false when it is wrong.
bool takeDoorOption(const CommandLineArgument& step, HostOptions& options, std::string& problem)
{
    // The two paths are handled before countOf because they have no range. They are stored as
    // given; whether the directory or the file can be used is not looked at here.
    if (step.option == StateOption) {
        options.stateDirectory = step.value;
        return true;
    }
    if (step.option == OtpOption) {
        options.otpPath = step.value;
        return true;
    }
    // From here on the option is a count. countOf has already filled problem when it returns
    // nothing, so false is enough to tell the caller.
    const std::optional<int> number = countOf(step, problem);
    if (!number)
        return false;
    // The cases match the rows of countRanges one for one. There is no default, so a row added
    // there without a case here would have its number checked and then dropped. The range check
    // treats each number alone; how the two lock times relate is checked at the end of
    // takeArgument.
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
    case OtpWindowOption:
        options.otpWindow = *number;
        break;
    case MaxCallsignFailuresOption:
        options.lockout.maxCallsignFailures = *number;
        break;
    case KnownDaysOption:
        options.lockout.knownDays = *number;
        break;
    case NewUsersPerHourOption:
        options.lockout.newUsersPerAddress = *number;
        break;
    case AllNewUsersPerHourOption:
        options.lockout.newUsersInAll = *number;
        break;
    }
    return true;
}

// Takes the value of an option that must be checked: a number in its range, a name of a kind;
// the problem in words when it is wrong.
std::string takeCheckedValue(const CommandLineArgument& step, HostOptions& options)
{
    const std::string& value = step.value;
    // Each case either returns its problem at once or stores the value and breaks to the empty
    // string at the end. Given twice, an option keeps its later value, since each assignment
    // simply replaces the one before.
    switch (step.option) {
    case GateOption:
        // The gate value is only checked for its form here and stays text, as it was typed.
        if (!isGateValue(value))
            return "--gate needs a whole number, not \"" + value + "\"";
        options.gate = value;
        break;
    case IdleOption:
    case RunLimitOption:
    case LineTimeOption:
    case InputTimeOption:
    case AnswerTimeOption: {
        // All five time limits share one range, from a second to a day (86400). Unlike the counts,
        // they refuse 0, so none of them can be switched off from the command line.
        const std::optional<int> seconds = optionNumber(value);
        if (!seconds || *seconds < 1 || *seconds > 86400)
            return step.name + " needs a number of seconds from 1 to 86400";
        secondsOf(options, step.option) = *seconds;
        break;
    }
    case LineOption:
        // The result is stored before it is tested: an unknown name leaves options.line empty, and
        // that emptiness is what the next line reports. The names in the message are written out
        // by hand and must follow what lineKindNamed accepts.
        options.line = lineKindNamed(value);
        if (!options.line)
            return "--line takes packet, telnet or raw, not \"" + value + "\"";
        break;
    case CharsetOption:
        // Works as --line does: an unknown name empties options.charset and is refused by the test
        // that follows.
        options.charset = charsetNamed(value);
        if (!options.charset)
            return "--charset takes cp437, utf-8, latin1 or windows-1252, not \"" + value + "\"";
        break;
    case MaxRunsOption: {
        const std::optional<int> runs = optionNumber(value);
        // The upper bound and its message both come from mostRuns, but usageText states the number
        // in words of its own, so a change of the constant must be made there too.
        if (!runs || *runs < 1 || *runs > mostRuns)
            return "--max-runs needs a number of runs from 1 to " + std::to_string(mostRuns);
        options.maximumRuns = *runs;
        break;
    }
    default: {
        // Starts empty for each option, so no text from an earlier one can be taken for a problem
        // of this one.
        std::string problem;
        if (!takeDoorOption(step, options, problem))
            return problem;
        break;
    }
    }
    return "";
}

// Takes an option; the problem in words when it is wrong.
std::string takeOption(ParsedOptions& parsed, const CommandLineArgument& step)
{
    // Handles the options whose value needs no check and the two that change what the program is
    // asked to do. Everything else falls through to takeCheckedValue. Paths are stored as typed,
    // so a wrong one shows only when it is used.
    HostOptions& options = parsed.options;
    switch (step.option) {
    case VerboseOption:
        options.verbose = true;
        return "";
    case DirOption:
        options.directory = step.value;
        return "";
    case UsersOption:
        options.usersPath = step.value;
        return "";
    case GatekeepOption:
        options.gatekeepPath = step.value;
        return "";
    case LogOption:
        options.logPath = step.value;
        return "";
    case LocksOption:
    case UnlockOption:
        // request leaves Connection at the first of the two options and never returns to it here,
        // so any second one is refused: --locks with --unlock in either order, and also the same
        // option twice.
        if (parsed.request != Request::Connection)
            return "give --locks or --unlock once, not both";
        parsed.request = step.option == LocksOption ? Request::ShowLocks : Request::Unlock;
        // The key is kept as typed; no form of callsign or address is checked at this point.
        options.unlockKey = step.value;
        return "";
    default:
        return takeCheckedValue(step, options);
    }
}

// Takes one piece of the command line; the problem in words when it is wrong.
std::string takeArgument(ParsedOptions& parsed, const CommandLineArgument& argument)
{
    HostOptions& options = parsed.options;
    // Options, words and the program's words return from inside the switch. Only the End piece
    // breaks out of it, so the code after the switch runs once the other pieces have been taken,
    // and must stay reachable from that case alone.
    switch (argument.kind) {
    case ArgumentKind::Option:
        return takeOption(parsed, argument);
    case ArgumentKind::Word:
        // Tests whether a callsign was given, not what it says, so a second word is refused
        // whatever the first one was. The form of the callsign is not checked here.
        if (options.callsign)
            return "name one station only";
        options.callsign = argument.value;
        return "";
    case ArgumentKind::Rest:
        // The program's words, those that begin with "-" too, are the program's.
        options.program = argument.words;
        // A "--" with nothing after it is an error and not the same as leaving it out, because an
        // empty program stands for "no PROGRAM" from here on, as in the check of --locks and
        // --unlock below.
        if (options.program.empty())
            return "name the PROGRAM after --";
        return "";
    case ArgumentKind::End:
        break;
    }
    // Compared only now, because either number may come first or be left at its default. With the
    // defaults of 15 and 1440 minutes, --max-lock-minutes 10 alone is refused (15 is more than
    // 10), and so is --lock-minutes 2000 alone; adding --max-lock-minutes 3000, before or after
    // it, makes the latter valid. Equal values pass, and then every lock has the same length.
    if (options.lockout.lockMinutes > options.lockout.maxLockMinutes)
        return "--lock-minutes is longer than --max-lock-minutes";
    // This also has to wait for the end, since the callsign or the program may follow the option.
    // The key of --unlock is the option's own value and not a word, so it does not count as a
    // CALLSIGN.
    if (parsed.request != Request::Connection && (options.callsign || !options.program.empty()))
        return "--locks and --unlock take no CALLSIGN and no PROGRAM";
    // Taken from the final --dir, wherever that stood on the command line: with --dir /srv/bbs and
    // no --state, the state directory is /srv/bbs. Done when --dir is read, this could overwrite a
    // --state given earlier or miss a later --dir.
    if (options.stateDirectory.empty())
        options.stateDirectory = options.directory;
    if (options.gatekeepPath.empty())
        options.gatekeepPath = besideThisProgram("GATEKEEP");
    // GATEKEEP starts in the BBS directory: a path relative to ours must still find it.
    std::error_code ignored;
    // Must run while the current directory is still the one the command was typed in: from /opt,
    // bin/GATEKEEP becomes /opt/bin/GATEKEEP. A bare name is completed in the same way and not
    // looked up in PATH. The call does not ask whether the file exists, and with the error code it
    // reports a failure there instead of throwing a filesystem error.
    options.gatekeepPath = std::filesystem::absolute(options.gatekeepPath, ignored).string();
    return "";
}

} // namespace

std::optional<int> readHostCommandLine(int argc, char** argv, ParsedOptions& parsed)
{
    // std::ref is needed because bind_front would otherwise keep a copy of parsed, and the options
    // would be written into that copy while the caller's stayed unchanged. Pieces are stored as
    // they are read, so after a problem parsed may already hold the options that came before it.
    return readCommandLine(argc, argv, commandLine,
                           std::bind_front(takeArgument, std::ref(parsed)));
}
