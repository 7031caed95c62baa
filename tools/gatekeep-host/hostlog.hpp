// The lines that gatekeep-host writes to syslog, one for each event of a connection, in one fixed
// form that the fail2ban filter of docs/fail2ban reads:
//     EVENT: from ADDRESS callsign CALLSIGN
// The event comes first, in gatekeep-host's own words; then the peer address, where the
// connection has one; last the callsign, where it is known. Nothing that a station sends comes
// before the address, so no callsign can pass another address off as the station's, and the
// callsign is shown as one word of printable ASCII. A station's replies are never shown: an
// answer to a challenge is a secret.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class HostEvent {
    // A fail2ban jail bans on these.
    RefusedAnswer,       // an answer run that did not admit; number: the run
    RefusedCode,         // a wrong or used one-time code; detail: which
    UnansweredChallenge, // the connection ended before the answer to its challenge; number: the
                         // run that would have taken it
    UnansweredCode,      // the connection ended before its one-time code
    LockedOut,           // number: the minutes; detail: what is locked ("this address")
    LockedConnection,    // a connection refused at once; number: the minutes left
    TooManyConnections,  // number: the connections open from the address
    // And, in its aggressive mode, on these.
    UnusableCallsign, // detail: why
    Idle,             // number: the seconds
    SlowLine,         // a line did not end in time; number: the seconds
    LongDialogue,     // the station's input took too long in all; number: the seconds
    OutputStalled,    // the station took no byte of its output; number: the seconds
    NoAnswerInTime,   // no answer within the answer time of a challenge; number: the seconds
    TooManyNewUsers,  // a new user's dialogue past the bounds of an hour
    // The others.
    // A dialogue under the callsign is open already. Not for a jail: the member whose dialogue
    // a stranger holds is the one refused.
    DuplicateConnection,
    DialogueTakenOver, // a dialogue under the callsign was open, and this connection ended it
    DialogueEnded,     // a newer connection of the callsign ended this dialogue
    StationLeft, // the station closed the connection
    RunVerdict,  // number: the run; detail: the verdict's name
    Disconnect,  // GATEKEEP's verdict ended the connection
    RunLimit,    // number: the runs
    Admit,       // detail: the program that the station gets, or empty
    HostProblem, // detail: what went wrong; the connection goes on
    HostFailure, // detail: what went wrong; the connection ends

    // Typed characters that the line could not carry; number: how many in the line; detail:
    // them, and what became of the line.
    CharacterRefused,
};

struct LogEvent {
    HostEvent kind = HostEvent::HostProblem;
    long long number = 0; // what the kind counts
    std::string detail;   // gatekeep-host's own text, never a station's
};

// Who the line is about: the peer address where the connection has one, and the callsign once it
// is known (as the station gave it, or checked).
struct LogOrigin {
    std::optional<std::string> address;
    std::optional<std::string> callsign;
};

// The station's text as the log shows it: one word of printable ASCII, every other byte and the
// space as '?', cut after 254 bytes (the longest callsign with its SSID) with "..." to show it;
// an empty text as "?".
std::string shownInLog(std::string_view text);

// The line for the event, without the tag and process number that syslog adds. The detail is
// shown printably; for the kinds that a jail bans on it cannot hold a colon, so that the filter's
// ": from" is the one that gatekeep-host wrote.
std::string logMessage(const LogEvent& event, const LogOrigin& origin);
