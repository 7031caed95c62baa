// The host's side of a dialogue with GATEKEEP: the words of each run, the output passed to the
// station, the verdict acted on, and a reply line read after each AskAgain.
#pragma once

#include "tools/host/process.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class Verdict { Admit = 0, AskAgain = 1, Disconnect = 2 };

// The verdict that an exit code stands for; none for a code that is no verdict.
std::optional<Verdict> verdictOfExitCode(int exitCode);

struct Station {
    std::string callsign;   // as the connection gave it, SSID included
    bool newUser = false;   // the host does not know the station yet
    std::string gate = "1"; // as isGateValue takes it
};

// True for a gate value that a host may be given to pass: 1 to 5 digits, with a "-" before them
// or without. GATEKEEP reads it as any number of its command line (a larger one would wrap).
bool isGateValue(std::string_view text);

// The words of one run: CALLSIGN[-SSID] COUNTER x NEWUSER x GATE, then the reply's words.
std::vector<std::string> contractWords(const Station& station, int counter,
                                       const std::vector<std::string>& replyWords);

// The words of a reply as the host passes them: split at spaces, none empty. A TAB belongs to
// its word, as GATEKEEP splits its own command tail at spaces only.
std::vector<std::string> wordsOfReply(std::string_view reply);

struct RunEnd {
    std::string failure; // why there is no exit code; empty when there is one
    int exitCode = -1;
    std::optional<Verdict> verdict; // none: no exit code, or one that is no verdict
};

// What each tool does at the steps of a dialogue; every hook may be left empty but takeReply.
struct DialogueHooks {
    std::function<void(int run, const std::vector<std::string>& words)> runStarts;
    OutputSink passOutput;
    // Where passOutput keeps GATEKEEP's output for a station slower than GATEKEEP, sent on while
    // each run goes; none: passOutput sends it itself. What waits when a run ends is the tool's
    // to deliver (before it reads the reply, takeReply does).
    PacedOutput* onward = nullptr;
    std::function<void(int run, const RunEnd& end)> runEnds;
    // The station's next line after an AskAgain; none when the station gives no more.
    std::function<std::optional<std::string>()> takeReply;
    // Whether the run with these words (contractWords, no reply words) is one that GATEKEEP's
    // own rule ends on an empty reply with the dialogue's files put right: a new user's
    // questionnaire under way, whose empty reply tells the sysop and removes the answers file.
    // When the station gives no more replies, or the run limit is reached, after an AskAgain,
    // such a run is made with an empty reply, so that no unfinished dialogue leaves its answers
    // for the next; none: no such run.
    std::function<bool(const std::vector<std::string>& words)> endsOnEmptyReply;
};

// The runs of GATEKEEP that gatekeep-host allows one connection unless told otherwise (its
// --max-runs), and the most it allows: every call counter that GATEKEEP reads as itself, 0 to
// 32767 (gatekeep-host.cpp tells why). gatekeep-check tells the sysop of a questionnaire that
// needs more.
inline constexpr int defaultMaximumRuns = 32768;

struct DialogueSetup {
    std::string gatekeepPath;
    std::string directory; // the BBS directory, where each run starts
    Station station;
    int maximumRuns = 100;
    int timeoutSeconds = 60;  // for one run of GATEKEEP, its output to a paced station excluded
    bool quietErrors = false; // GATEKEEP's standard error goes nowhere
};

enum class DialogueEnd {
    Admit,      // the last run let the station in
    Disconnect, // the last run ended the connection
    NoReply,    // after AskAgain the station gave no line
    RunLimit,   // AskAgain on the last run allowed
    Failed,     // a run gave no verdict
};

struct DialogueResult {
    DialogueEnd end = DialogueEnd::Failed;
    int runs = 0;      // the runs up to the end, the closing run not counted
    RunEnd lastRun;    // of the closing run, where there was one
    bool closed = false; // NoReply or RunLimit: a closing run with an empty reply was made
};

// Runs GATEKEEP for one connection: counter 0 first, then after each AskAgain one more run with
// the counter raised and the reply's words, until a verdict other than AskAgain, a run without a
// verdict, no reply, or the run limit; after the last two, the closing run that
// endsOnEmptyReply asks for.
DialogueResult playDialogue(const DialogueSetup& setup, const DialogueHooks& hooks);
