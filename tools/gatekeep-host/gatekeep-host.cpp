// gatekeep-host: the host's side of GATEKEEP for one connection of a Linux packet node or a
// telnet service. The connection is standard input and output; after Admit the connection is
// handed to the program that the station came for.
#include "tools/gatekeep-host/connection.hpp"
#include "tools/gatekeep-host/options.hpp"
#include "tools/gatekeep-host/stationtexts.hpp"
#include "tools/gatekeep-host/users.hpp"

#include "tools/commandline/commandline.hpp"
#include "tools/door/callsign.hpp"
#include "tools/door/gaterules.hpp"
#include "tools/door/otp.hpp"
#include "tools/gatekeep-host/doorlock.hpp"
#include "tools/gatekeep-host/hostlog.hpp"
#include "tools/gatekeep-host/lockout.hpp"
#include "tools/gatekeep-host/logsink.hpp"
#include "tools/host/dialogue.hpp"
#include "tools/host/lineprofile.hpp"
#include "tools/host/pacedoutput.hpp"
#include "tools/host/packetsocket.hpp"
#include "tools/host/stationline.hpp"

#include "common/clock.hpp"
#include "common/descriptors.hpp"
#include "common/signals.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The exit code when the station is refused, leaves, or is disconnected without an Admit: the
// daemon drops the connection. The verdict Disconnect is the same code.
constexpr int connectionEnded = 2;
// The exit code when the host cannot serve the connection (a failure of its own, logged as one):
// the daemon drops it too.
constexpr int hostFailed = jobFailedExit;

// How long a connection waits for the dialogue that it ended to let its lock go.
constexpr std::chrono::milliseconds takeoverPatience{5000};

// Set when a newer connection of the callsign ended this dialogue (SIGTERM): the connection's
// reading side was shut down, so that the dialogue ends as it would when the station leaves.
volatile std::sig_atomic_t endedByNewer = 0;

void endForNewerConnection(int)
{
    endedByNewer = 1;
    // Not a socket (a pipe, a terminal): nothing to shut down, the process ends as before.
    if (::shutdown(0, SHUT_RDWR) != 0) {
        ::signal(SIGTERM, SIG_DFL);
        ::raise(SIGTERM);
    }
}

// The log of a connection: its sink (logsink), each line in the fixed form of hostlog, with the
// peer address and, once it is known, the callsign.
struct Log {
    const LogSink* sink = nullptr;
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
    writeLog(*log.sink, priority, logMessage(event, log.origin));
}

// The one clock of the lockout.
std::time_t currentTime()
{
    return readClockInstant().seconds;
}

// Whether the station is new for GATEKEEP. A station with a line of its own in PSWD.LIS never
// is, whatever the users file says: taken for a new one, it would pass the new-user rule
// without its password. Nor is a station when PSWD.LIS is there but cannot be read (GATEKEEP
// then shuts the door). Otherwise the users file tells, as acquaintanceOf reads it; without
// one every station is known.
Acquaintance acquaintanceOfStation(const HostOptions& options, const std::string& callsign,
                                   const Log& log, std::string& problem, UsersFileSeen& seen)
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
    return acquaintanceOf(options.usersPath, callsign, problem, seen);
}

// Why the connection ends without a line from the station, or without its output delivered.
LogEvent silenceEvent(const Connection& connection, const HostOptions& options)
{
    switch (connection.silence) {
    case Silence::Idle:
        return eventOf(HostEvent::Idle, options.idleSeconds);
    case Silence::SlowLine:
        return eventOf(HostEvent::SlowLine, options.lineSeconds);
    case Silence::LongInput:
        return eventOf(HostEvent::LongDialogue, options.inputSeconds);
    case Silence::Stalled:
        return eventOf(HostEvent::OutputStalled, options.idleSeconds);
    case Silence::SendFailed:
        return eventOf(HostEvent::HostFailure, 0,
                       std::string("sending to the station failed: ") +
                           std::strerror(connection.output.failure));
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

// What a connection holds and knows at the door: its log, its peer address over IP, the keys
// that its refused answers count under, its slot among the connections of its address, the lock
// of its dialogue, the users file as the look at it left it, and whether the door has closed on
// it during the dialogue.
struct Door {
    Log log;
    std::optional<std::string> address; // the peer's IP address; none over AX.25, a pipe
    std::vector<LockKey> keys;
    HeldLock slot;
    HeldLock dialogue;
    UsersFileSeen users;
    int refusedHere = 0;             // refused answers of this connection, counted everywhere
    bool closed = false;             // the dialogue is to end at the next reply
    std::string closingLine;         // told to the station when it ends so
    Language language = Language::English; // of the lines told, the connection's
    std::optional<LogEvent> closing; // logged then, when the closing was not logged already
};

// A connection from an address that has its most connections at the door already is refused;
// so is one whose slot cannot be taken (fail closed). None when it may go on, holding its slot.
std::optional<int> takeAddressSlot(const HostOptions& options, Connection& connection, Door& door)
{
    if (!door.address || options.maxPerAddress == 0)
        return std::nullopt;
    LockTaken taken =
        takeConnectionSlot(options.stateDirectory, *door.address, options.maxPerAddress);
    if (taken.result == LockTry::Held) {
        door.slot = std::move(taken.lock);
        return std::nullopt;
    }
    if (taken.result != LockTry::Busy) {
        logEvent(door.log, LOG_ERR, eventOf(HostEvent::HostFailure, 0, taken.problem));
        return hostFailed;
    }
    tellStation(connection, tooManyConnectionsLine(connection.language), options.idleSeconds);
    logEvent(door.log, LOG_WARNING, eventOf(HostEvent::TooManyConnections, options.maxPerAddress));
    return connectionEnded;
}

// The callsign checked whole, within what a station on the line can have, and the log's from
// then on; none when it is refused, logged.
std::optional<StationCallsign> checkedStation(const std::string& given, Log& log,
                                              const CallsignBounds& bounds)
{
    log.origin.callsign = given;
    CallsignCheck check = checkCallsign(given, bounds);
    if (!check.station) {
        logEvent(log, LOG_NOTICE, eventOf(HostEvent::UnusableCallsign, 0, check.refusal));
        return std::nullopt;
    }
    log.origin.callsign = callsignWithSsid(*check.station);
    return std::move(check.station);
}

// The station's callsign from an AX.25 or NET/ROM link, as the kernel gives it: a callsign on
// the command line (ax25d's %S) must name the same station, else ax25d.conf passes the wrong
// word and no station is let in. None when the connection ends here, logged.
std::optional<StationCallsign> stationOfLink(const HostOptions& options, const PacketPeer& peer,
                                             Log& log)
{
    std::optional<StationCallsign> station =
        checkedStation(packetCallsignText(peer), log, packetCallsigns);
    if (!station || !options.callsign)
        return station;
    const CallsignCheck given = checkCallsign(*options.callsign);
    if (given.station && sameStation(*given.station, *station))
        return station;
    logEvent(log, LOG_ERR,
             eventOf(HostEvent::HostFailure, 0,
                     "the callsign on the command line, " + shownInLog(*options.callsign) +
                         ", is not the link's (see the %S of ax25d.conf)"));
    return std::nullopt;
}

// The station's callsign, checked whole: the link's, given by the daemon, or asked for. None
// when the connection ends here, logged.
std::optional<StationCallsign> stationOf(const HostOptions& options, Connection& connection,
                                         Log& log)
{
    if (const std::optional<PacketPeer> peer = packetPeerOf(0))
        return stationOfLink(options, *peer, log);
    const CallsignBounds& bounds =
        connection.profile.kind == LineKind::Packet ? packetCallsigns : telnetCallsigns;
    if (options.callsign)
        return checkedStation(*options.callsign, log, bounds);
    sendToStation(connection, callsignPrompt(connection.language));
    const std::optional<StationLine> line = readReply(connection, options.idleSeconds);
    if (!line) {
        logEvent(log, LOG_NOTICE, silenceEvent(connection, options));
        return std::nullopt;
    }
    const std::string given(withoutSpacesAround(line->text));
    log.origin.callsign = given;
    logRefused(log, *line, "no usable callsign");
    return checkedStation(given, log, bounds);
}

// The dialogue of the callsign that another connection holds, from an address that the callsign
// was admitted from lately: the other connection is asked to end, and its lock waited for. From
// anywhere else, or when it does not let go in time, the lock stays Busy. A silent connection
// under a member's callsign so keeps the member out no longer than it takes to call again.
LockTaken takeOverDialogue(const HostOptions& options, const StationCallsign& station,
                           const Door& door, std::time_t now)
{
    LockTaken busy;
    busy.result = LockTry::Busy;
    if (!isKnownAt(options.stateDirectory, station.callsign, door.address, now, options.lockout) ||
        !endDialogueHolder(options.stateDirectory, station.callsign))
        return busy;
    constexpr std::chrono::milliseconds pause{50};
    for (std::chrono::milliseconds waited{0}; waited < takeoverPatience; waited += pause) {
        std::this_thread::sleep_for(pause);
        LockTaken taken = lockDialogue(options.stateDirectory, station.callsign);
        if (taken.result != LockTry::Busy) {
            if (taken.result == LockTry::Held)
                logEvent(door.log, LOG_NOTICE, eventOf(HostEvent::DialogueTakenOver));
            return taken;
        }
    }
    return busy;
}

// A callsign or an address that is locked out is refused at once; so is a second dialogue of a
// callsign, and a connection whose lockout or lock cannot be read or taken (fail closed). None
// when the dialogue may begin, holding the lock of the callsign.
std::optional<int> openDoor(const HostOptions& options, const StationCallsign& station,
                            Connection& connection, Door& door)
{
    door.keys = lockKeys(station.callsign, door.address);
    const std::time_t now = currentTime();
    const LockCheck check = checkLockout(options.stateDirectory, door.keys, now, options.lockout);
    if (!check.problem.empty()) {
        logEvent(door.log, LOG_ERR, eventOf(HostEvent::HostFailure, 0, check.problem));
        return hostFailed;
    }
    if (check.until) {
        tellStation(
            connection,
            lockedLine(connection.language, station.callsign, minutesLeft(*check.until, now)),
            options.idleSeconds);
        logEvent(door.log, LOG_WARNING,
                 eventOf(HostEvent::LockedConnection, minutesLeft(*check.until, now)));
        return connectionEnded;
    }
    LockTaken taken = lockDialogue(options.stateDirectory, station.callsign);
    if (taken.result == LockTry::Busy)
        taken = takeOverDialogue(options, station, door, now);
    if (taken.result == LockTry::Held) {
        door.dialogue = std::move(taken.lock);
        return std::nullopt;
    }
    if (taken.result != LockTry::Busy) {
        logEvent(door.log, LOG_ERR, eventOf(HostEvent::HostFailure, 0, taken.problem));
        return hostFailed;
    }
    tellStation(connection, alreadyConnectedLine(connection.language, station.callsign),
                options.idleSeconds);
    logEvent(door.log, LOG_WARNING, eventOf(HostEvent::DuplicateConnection));
    return connectionEnded;
}

// Logs a refused answer and counts it under the connection's keys, and closes the door when the
// answer locked a key out, or could not be counted: an answer that goes uncounted must not be
// followed by another.
void noteRefusal(const HostOptions& options, const StationCallsign& station, Door& door,
                 const LogEvent& refusal)
{
    logEvent(door.log, LOG_NOTICE, refusal);
    // With every count of the connection's keys turned off there is nothing to write.
    if (options.lockout.maxFailures == 0 &&
        (!door.address || (options.lockout.maxAddressFailures == 0 &&
                           options.lockout.maxCallsignFailures == 0)))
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
    if (door.address)
        ++door.refusedHere;
    std::time_t until = 0;
    for (const NewLock& lock : noted.locks) {
        logEvent(door.log, LOG_WARNING,
                 eventOf(HostEvent::LockedOut, lock.minutes, lockScopeText(lock.kind)));
        until = std::max(until, lock.until);
    }
    if (!noted.locks.empty()) {
        door.closed = true;
        door.closingLine = lockedLine(door.language, station.callsign, minutesLeft(until, now));
    }
}

// Counts a run that was a refused answer (isRefusedAnswer), as noteRefusal counts it.
void countRefusedAnswer(const HostOptions& options, const StationCallsign& station, Door& door,
                        int run, const std::vector<std::string>& runWords, const RunEnd& end)
{
    if (isRefusedAnswer(runWords, end.verdict == Verdict::Admit, options.directory))
        noteRefusal(options, station, door, eventOf(HostEvent::RefusedAnswer, run));
}

// A challenge that the connection leaves unanswered (the station leaves, stays silent or slow,
// or a newer connection ends the dialogue) costs what a wrong answer costs: else a stranger who
// knows some of a password's characters hangs up on every challenge that asks for others.
void countUnansweredChallenge(const HostOptions& options, const StationCallsign& station,
                              Door& door, int run)
{
    noteRefusal(options, station, door, eventOf(HostEvent::UnansweredChallenge, run));
}

// Whether the reply may go on to GATEKEEP: not when a lock came in force meanwhile (another
// connection from the address locked it out), and then the door closes before GATEKEEP sees
// the reply.
bool passesTheLockout(const HostOptions& options, const StationCallsign& station, Door& door)
{
    const std::time_t now = currentTime();
    const LockCheck check = checkLockout(options.stateDirectory, door.keys, now, options.lockout);
    if (check.problem.empty() && !check.until)
        return true;
    door.closed = true;
    if (!check.problem.empty()) {
        door.closing = eventOf(HostEvent::HostFailure, 0, check.problem);
    } else {
        door.closingLine =
            lockedLine(door.language, station.callsign, minutesLeft(*check.until, now));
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

// The exit code of a dialogue whose door closed: a door closed for a refused answer that could
// not be counted, or a lockout that could not be read, is the host's failure.
int closedDoorExit(const Door& door)
{
    return door.closing && door.closing->kind == HostEvent::HostFailure ? hostFailed
                                                                        : connectionEnded;
}

// The connection's last output (the words of a Disconnect, or those before an Admit) reaches
// the station before the connection ends or is handed over; false, logged, when it cannot.
bool sendTheRest(Connection& connection, const HostOptions& options, const Log& log)
{
    if (deliverToStation(connection, options.idleSeconds))
        return true;
    logEvent(log, LOG_NOTICE, silenceEvent(connection, options));
    return false;
}

// Whether the station is to be asked for a one-time code after GATEKEEP's Admit: it has a line in
// the --otp file. The file is read before the dialogue, so that one that cannot be used ends the
// connection, logged, before the station gives characters of its password on the air; none then.
std::optional<bool> asksForCode(const HostOptions& options, const StationCallsign& station,
                                const Log& log)
{
    if (options.otpPath.empty())
        return false;
    const CodeFileRead codes = readCodeFile(options.otpPath);
    if (!codes.problem.empty()) {
        logEvent(log, LOG_ERR, eventOf(HostEvent::HostFailure, 0, codes.problem));
        return std::nullopt;
    }
    return hasCodeLine(codes, station.callsign);
}

// The one-time code of a station that asksForCode, after GATEKEEP admitted it: a right code that
// was not used before lets it in (none); a wrong or used one is a refused answer, counted and
// logged, and ends the connection, as a file that cannot be used does, logged (the host's
// failure).
std::optional<int> checkCode(const HostOptions& options, const StationCallsign& station,
                             Connection& connection, Door& door)
{
    sendToStation(connection, codePrompt(connection.language));
    const std::optional<StationLine> line = readReply(connection, options.idleSeconds);
    if (!line) {
        logEvent(door.log, LOG_NOTICE, silenceEvent(connection, options));
        // A code left unanswered costs what a wrong one costs, as a challenge does.
        noteRefusal(options, station, door, eventOf(HostEvent::UnansweredCode));
        if (door.closed)
            logClosing(door);
        return closedDoorExit(door);
    }
    if (!passesTheLockout(options, station, door)) {
        endClosedDialogue(connection, door, options);
        return closedDoorExit(door);
    }
    const CodeCheck check = useCode(options.otpPath, station.callsign,
                                    std::string(withoutSpacesAround(line->text)), options.otpWindow);
    switch (check.verdict) {
    case CodeVerdict::Accepted:
        return std::nullopt;
    case CodeVerdict::Refused:
        noteRefusal(options, station, door,
                    eventOf(HostEvent::RefusedCode, 0, check.reused ? "used before" : "wrong"));
        endClosedDialogue(connection, door, options);
        return closedDoorExit(door);
    case CodeVerdict::Unusable:
        break;
    }
    logEvent(door.log, LOG_ERR, eventOf(HostEvent::HostFailure, 0, check.problem));
    return hostFailed;
}

// A new user's dialogue starts only within the bounds of an hour, from its address and in all,
// so that no one fills the disk with answers files, notices and users; past them the station is
// told to call again. A count that cannot be kept ends the connection (the host's failure).
std::optional<int> admitNewUser(const HostOptions& options, Connection& connection, Door& door)
{
    const NewUserNoted noted =
        noteNewUser(options.stateDirectory, door.address, currentTime(), options.lockout);
    if (!noted.problem.empty()) {
        logEvent(door.log, LOG_ERR, eventOf(HostEvent::HostFailure, 0, noted.problem));
        return hostFailed;
    }
    if (noted.allowed)
        return std::nullopt;
    tellStation(connection, tooManyNewUsersLine(connection.language), options.idleSeconds);
    logEvent(door.log, LOG_WARNING, eventOf(HostEvent::TooManyNewUsers));
    return connectionEnded;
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
    setSignalAction(SIGPIPE, SIG_DFL);
    // The log file, and syslog's socket, are closed at the exec.
    ::execvp(argv[0], argv.data());
    const int error = errno;
    setSignalAction(SIGPIPE, SIG_IGN);
    return "the program " + options.program.front() +
           " could not be started: " + std::strerror(error);
}

// After the Admit: the station's count cleared (and what it held told), a new station listed,
// the log, then the program.
int admitStation(const HostOptions& options, const StationCallsign& station, bool newUser,
                 Connection& connection, Door& door)
{
    const AdmitNoted cleared =
        noteAdmit(options.stateDirectory, door.keys, currentTime(), options.lockout);
    if (!cleared.problem.empty())
        logEvent(door.log, LOG_ERR, eventOf(HostEvent::HostProblem, 0, cleared.problem));
    // The station's own refused answers of this connection are no news to it.
    RefusedSince news = cleared.refused;
    news.answers -= door.refusedHere;
    if (door.refusedHere > 0 && news.addresses > 0)
        --news.addresses;
    if (news.answers > 0)
        tellStation(connection, refusedSinceLine(connection.language, station.callsign, news),
                    options.idleSeconds);
    if (newUser) {
        const std::string problem = addStation(options.usersPath, station.callsign, door.users);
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
    return hostFailed;
}

// One connection, from the callsign to the hand-over or the end; the exit code.
int serveStation(const HostOptions& options, const LogSink& sink, Connection& connection)
{
    Door door;
    door.language = connection.language;
    door.log.sink = &sink;
    door.address = peerAddress(0);
    // The log shows the peer as the connection has it: its IP address, or on a packet link the
    // station with its path, as the kernel gives them.
    door.log.origin.address = door.address;
    if (const std::optional<PacketPeer> peer = packetPeerOf(0))
        door.log.origin.address = packetPeerText(*peer);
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
        acquaintanceOfStation(options, station->callsign, log, problem, door.users);
    if (acquaintance == Acquaintance::Unknowable) {
        logEvent(log, LOG_ERR, eventOf(HostEvent::HostFailure, 0, problem));
        return hostFailed;
    }
    if (acquaintance == Acquaintance::New) {
        if (const std::optional<int> refused = admitNewUser(options, connection, door))
            return *refused;
    }
    const std::optional<bool> codeAsked = asksForCode(options, *station, log);
    if (!codeAsked)
        return hostFailed;
    DialogueSetup setup;
    setup.gatekeepPath = options.gatekeepPath;
    setup.directory = options.directory;
    setup.station = {callsignWithSsid(*station), acquaintance == Acquaintance::New, options.gate};
    setup.maximumRuns = options.maximumRuns;
    setup.timeoutSeconds = options.runLimitSeconds;
    // GATEKEEP's standard error is ours: the station's connection, under inetd.
    setup.quietErrors = !options.verbose || !sink.standardErrorFree;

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
    bool closingRun = false;
    hooks.runEnds = [&](int run, const RunEnd& end) {
        if (end.verdict)
            logEvent(log, LOG_INFO,
                     eventOf(HostEvent::RunVerdict, run,
                             std::string(verdictName(*end.verdict)) +
                                 (closingRun ? " (the unfinished questionnaire ended on an empty "
                                               "reply)"
                                             : "")));
        countRefusedAnswer(options, *station, door, run, runWords, end);
    };
    // Once a challenge is shown, the answers must come within the answer time: the waiting for
    // lines is bounded from then on, so that no connection holds a member's dialogue for long.
    bool challenged = false;
    bool answerTimeCut = false;
    const auto answerPending = [&] {
        return isRefusedAnswer(contractWords(setup.station, lastRun, {}), false, options.directory);
    };
    hooks.takeReply = [&]() -> std::optional<std::string> {
        if (door.closed || endedByNewer)
            return std::nullopt;
        if (!challenged && answerPending()) {
            challenged = true;
            const long long spent = connection.reader.inputSpent.count() / 1000;
            if (spent + options.answerSeconds < options.inputSeconds) {
                connection.reader.inputSeconds = static_cast<int>(spent + options.answerSeconds);
                answerTimeCut = true;
            }
        }
        const std::optional<StationLine> line = readReply(connection, options.idleSeconds);
        if (!line || !passesTheLockout(options, *station, door))
            return std::nullopt;
        // The next run's counter is the number of the run that asked.
        const bool questionnaire =
            questionnaireTakesRun(contractWords(setup.station, lastRun, {}), options.directory);
        return replyOf(*line, connection, questionnaire, log);
    };
    // A new user's questionnaire that ends without its verdict (the station left or was too slow)
    // ends as GATEKEEP ends it on an empty reply, so that its answers wait for no next one.
    hooks.endsOnEmptyReply = [&](const std::vector<std::string>& words) {
        closingRun = questionnaireAwaitsAnswer(words, options.directory);
        return closingRun;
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
        dropWaiting(connection.output);
        connection.abandoned = true;
        logClosing(door);
        return hostFailed;
    case DialogueEnd::Disconnect:
        logEvent(log, LOG_NOTICE, eventOf(HostEvent::Disconnect));
        (void)sendTheRest(connection, options, log);
        endClosedDialogue(connection, door, options);
        return connectionEnded;
    case DialogueEnd::NoReply:
        if (door.closed) {
            endClosedDialogue(connection, door, options);
            return closedDoorExit(door);
        }
        if (endedByNewer)
            logEvent(log, LOG_NOTICE, eventOf(HostEvent::DialogueEnded));
        else if (answerTimeCut && connection.silence == Silence::LongInput)
            logEvent(log, LOG_NOTICE, eventOf(HostEvent::NoAnswerInTime, options.answerSeconds));
        else
            logEvent(log, LOG_NOTICE, silenceEvent(connection, options));
        if (!answerPending())
            return connectionEnded;
        countUnansweredChallenge(options, *station, door, lastRun);
        logClosing(door);
        return closedDoorExit(door);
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
    if (*codeAsked) {
        if (const std::optional<int> refused = checkCode(options, *station, connection, door))
            return *refused;
    }
    return admitStation(options, *station, setup.station.newUser, connection, door);
}

// One connection: served, then ended with its output delivered, unless it was handed over.
int serveConnection(const HostOptions& options, const LogSink& sink)
{
    Connection connection;
    openConnection(connection, options);
    int exitCode = serveStation(options, sink, connection);
    // A write that failed for another reason than the station leaving is the host's failure.
    if (exitCode == connectionEnded && connection.silence == Silence::SendFailed)
        exitCode = hostFailed;
    endConnection(connection, options.idleSeconds);
    return exitCode;
}

// --locks, for the sysop: the exit code.
int showLocksToSysop(const HostOptions& options)
{
    const std::string problem = showLocks(options.stateDirectory, currentTime(), stdout);
    if (problem.empty())
        return 0;
    reportProblem("gatekeep-host", problem);
    return jobFailedExit;
}

// --unlock, for the sysop, logged: the exit code.
int unlockForSysop(const HostOptions& options, const LogSink& sink)
{
    const UnlockResult result =
        unlockKey(options.stateDirectory, options.unlockKey, currentTime(), options.lockout);
    if (!result.problem.empty()) {
        reportProblem("gatekeep-host", result.problem);
        return jobFailedExit;
    }
    if (result.cleared == 0)
        std::printf("nothing is kept for %s\n", options.unlockKey.c_str());
    else
        std::printf("cleared %d %s for %s\n", result.cleared, result.cleared == 1 ? "key" : "keys",
                    options.unlockKey.c_str());
    writeLog(sink, LOG_NOTICE,
             "unlocked " + shownInLog(options.unlockKey) + " (" + std::to_string(result.cleared) +
                 " cleared)");
    return 0;
}

// A problem that keeps the host from serving the connection at all: logged, and told on standard
// error too where that is not the connection, never to the station.
void tellHostProblem(LogSink sink, std::string_view problem)
{
    sink.standardError = sink.standardErrorFree;
    writeLog(sink, LOG_ERR, problem);
}

// Run as root, the files that gatekeep-host and GATEKEEP make (LOCKS and LOCKOUT.DAT, MAIL.IN,
// the .PSW and .NOV files, the users file) would be root's, and the BBS user that serves the
// connections could no longer write them: root is refused unless the BBS directory and the state
// directory are root's own. The line that says so, or empty.
std::string rootRefusal(const HostOptions& options)
{
    if (::geteuid() != 0)
        return "";
    for (const std::string* directory : {&options.directory, &options.stateDirectory}) {
        struct stat status {};
        // A directory that cannot be looked at fails where it is used, as for any user.
        if (::stat(directory->c_str(), &status) != 0 || status.st_uid == 0)
            continue;
        const std::string owner = userName(status.st_uid);
        return "not run as root: " + *directory + " belongs to " + owner +
               ", who could not write the files that root would make there; run gatekeep-host " +
               "as " + owner;
    }
    return "";
}

// The options, then the connection; the exit code of the tool.
int runTool(int argc, char** argv)
{
    ParsedOptions parsed;
    if (const std::optional<int> end = readHostCommandLine(argc, argv, parsed))
        return *end;
    // The locks shown are logged nowhere: no sink is opened for them.
    if (parsed.request == Request::ShowLocks)
        return showLocksToSysop(parsed.options);
    std::string problem;
    LogSink sink = openLogSink(parsed.options.logPath, parsed.options.verbose, problem);
    if (parsed.request == Request::Unlock) {
        // The sysop reads what was done on standard output.
        sink.standardError = false;
        return unlockForSysop(parsed.options, sink);
    }
    if (problem.empty())
        problem = rootRefusal(parsed.options);
    if (!problem.empty()) {
        tellHostProblem(sink, problem);
        return hostFailed;
    }
    // A station that leaves must not end the host unseen: a failed write says it.
    setSignalAction(SIGPIPE, SIG_IGN);
    // A daemon that ignores SIGCHLD hands that on, and GATEKEEP's exit code would vanish.
    setSignalAction(SIGCHLD, SIG_DFL);
    // A newer connection of the callsign, from an address it is known at, ends this dialogue.
    setSignalAction(SIGTERM, endForNewerConnection);
    return serveConnection(parsed.options, sink);
}

} // namespace

int main(int argc, char** argv)
{
    return runTool(argc, argv);
}
