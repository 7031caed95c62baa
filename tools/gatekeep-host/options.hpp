// The command line of gatekeep-host: its options, its usage text, and what it asks for.
#pragma once

#include "tools/gatekeep-host/lockout.hpp"
#include "tools/host/dialogue.hpp"
#include "tools/host/lineprofile.hpp"

#include <optional>
#include <string>
#include <vector>

// The most runs of one dialogue, and the default of --max-runs: every call counter that GATEKEEP
// reads as itself, 0 to 32767, for it reads the counter as a 16-bit signed number. The longest
// questionnaire that can end in Admit, 32766 questions, takes them all: NOUVEAU.BVN at counter 0,
// question n at counter n, the completing run at 32767. A known station needs four at most (the
// challenge and three answers). A further run of a questionnaire would carry a counter that
// GATEKEEP reads as negative, and it ends such a run with Disconnect whatever the reply.
constexpr int mostRuns = defaultMaximumRuns;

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
    int answerSeconds = 60;         // the waiting for answers once a challenge was shown
    int maximumRuns = mostRuns;
    std::string stateDirectory; // where the lockout and the locks are kept
    LockoutSettings lockout;
    int maxPerAddress = 4; // 0: no limit
    std::string otpPath;   // liboath's users file of one-time codes; empty: no code is asked
    int otpWindow = 1;     // the TOTP steps before and after now that a code may be from
    std::string gatekeepPath;
    std::string logPath; // --log: the log lines to this file instead; empty: syslog
    bool verbose = false;
    std::optional<std::string> callsign;
    std::vector<std::string> program; // with its arguments; empty: none
    std::string unlockKey;            // with Request::Unlock
};

enum class Request { Connection, ShowLocks, Unlock };

struct ParsedOptions {
    Request request = Request::Connection;
    HostOptions options;
};

// Reads the command line into parsed, as readCommandLine does: none when the host goes on; the
// state directory defaults to the BBS directory, and the path of GATEKEEP is made absolute.
// Otherwise the exit code: after the usage or the version, or after a wrong command line, which
// is logged, and told on standard error only when that is a terminal.
std::optional<int> readHostCommandLine(int argc, char** argv, ParsedOptions& parsed);
