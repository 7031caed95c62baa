// bbs-session: plays the host BBS for one connection, so that a sysop can watch GATEKEEP (and
// KITTY) at work on a BBS directory, and try a change to its files at once, without a host.
#include "session_charset.hpp"

#include "common/textread.hpp"
#include "common/textwrite.hpp"
#include "common/version.hpp"
#include "dialogue.hpp"
#include "stationline.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits.h>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int sessionFailed = 3;

const char* const usageText = R"(Usage: bbs-session [options] CALLSIGN[-SSID]

Plays the host BBS for one connection of the station CALLSIGN. It starts GATEKEEP in the BBS
directory with the words that a host passes,
    CALLSIGN[-SSID] COUNTER x NEWUSER x GATE [reply words ...]
and while the verdict is AskAgain (exit code 1) it takes one reply line from the station and
starts GATEKEEP again, with the counter raised by one and the words of the reply after the sixth
word. The dialogue ends at Admit (0) or Disconnect (2).

It shows what the station sees, converted from code page 437 to the terminal's character set
(a byte without an equivalent is shown as '?'). Lines that begin with "==" are its own; ">>" marks
each reply. At the end it shows the notices that the dialogue appended to MAIL.IN.

Options:
  --dir DIR             the BBS directory, with GATEKEEP.CNF and the data files; default: the
                        current directory. Its files are used and changed as a host would leave
                        them (MAIL.IN, the .PSW and .NOV files): try a copy.
  --new                 a station that the host does not know yet (new-user flag 1, else 0)
  --gate N              the gate value (default 1); 0, or the exempt gate value of GATEKEEP.CNF,
                        means that no password is asked
  --replies FILE        the station's replies, one a line of FILE (lines end with CR LF, CR or
                        LF). The bytes are passed as the station sends them, code page 437,
                        unchanged. An empty line is an empty reply. When the lines run out, the
                        station leaves.
  --password PW         the station answers as a packet terminal program would, knowing PW
                        (converted to code page 437, as typed replies are): when the last
                        line that GATEKEEP shows ends with five numbers (a challenge: the
                        prompt, then five positions), the reply is the characters of PW at
                        those positions, counted from 1; otherwise (a station that is shown no
                        challenge, such as a BBS with a plain password) the reply is the whole
                        of PW.
  --kitty               after Admit, run KITTY for the station, as a user giving that command
                        would. KITTY reads $KITTY_ROOT/ZOX/KITTY.DAT and $KITTY_ROOT/ZOX/KITTY.CNF;
                        bbs-session sets KITTY_ROOT to the BBS directory unless KITTY_ROOT is
                        already set and not empty.
  --gatekeep PATH       the GATEKEEP to run; default: the one beside bbs-session
  --kitty-program PATH  the KITTY to run (implies --kitty); default: the one beside bbs-session
  --max-runs N          stop after N runs of GATEKEEP (default 50)
  --pause MS            with --replies or --password, wait MS milliseconds before each reply
                        (default 120), as a station takes its time to answer
  --version             the package's version
  --help, -h            this text

Without --replies or --password the replies come from standard input, one a line, converted
from the terminal's character set to code page 437: at a terminal, type each reply and press
Enter; an empty line is an empty reply; Ctrl-D makes the station leave.

Exit code: the last verdict, 0 Admit, 1 AskAgain (the replies ran out, or --max-runs was
reached), 2 Disconnect; 3 when the session could not be played: a wrong option, a BBS directory
that is not there, or a GATEKEEP or KITTY that is missing, cannot be started, is killed, runs
longer than 60 seconds or ends with an exit code that is no verdict.

To try it: scripts/demo --copy DIR, in the source tree, leaves a copy of the example BBS in DIR.
)";

enum class ReplySource { Typed, File, Password };

struct SessionOptions {
    std::string callsign; // code page 437
    std::string directory = ".";
    bool newUser = false;
    std::string gate = "1";
    ReplySource replySource = ReplySource::Typed;
    std::string repliesPath;
    std::string password; // code page 437
    bool runKitty = false;
    std::string gatekeepPath;
    std::string kittyPath;
    int maximumRuns = 50;
    int pauseMilliseconds = 120;
};

struct ParsedOptions {
    std::optional<SessionOptions> options; // none: the help was asked for, or a word was wrong
    std::string problem;                   // empty with no options: the help was asked for
    bool versionAsked = false;             // --version, instead of the help
};

bool isWholeNumber(std::string_view text)
{
    std::size_t start = !text.empty() && text.front() == '-' ? 1 : 0;
    if (start == text.size() || text.size() - start > 5)
        return false;
    return text.find_first_not_of("0123456789", start) == std::string_view::npos;
}

ParsedOptions parseOptions(int argc, char** argv, const TerminalCharset& charset)
{
    SessionOptions options;
    bool replySourceGiven = false;
    std::vector<std::string> callsigns;
    bool optionsEnd = false;
    for (int index = 1; index < argc; ++index) {
        std::string word = argv[index];
        if (!optionsEnd && word == "-h")
            return {};
        if (optionsEnd || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            callsigns.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnd = true;
            continue;
        }
        std::string name = word;
        std::optional<std::string> value;
        if (const std::size_t equals = word.find('='); equals != std::string::npos) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
        }
        auto takeValue = [&]() -> std::optional<std::string> {
            if (value)
                return value;
            if (index + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++index]);
        };
        auto noValue = [&]() { return !value.has_value(); };
        auto missing = [&]() { return ParsedOptions{std::nullopt, name + " needs a value"}; };

        if (name == "--help" && noValue())
            return {};
        if (name == "--version" && noValue())
            return {std::nullopt, "", true};
        if (name == "--new" && noValue()) {
            options.newUser = true;
        } else if (name == "--kitty" && noValue()) {
            options.runKitty = true;
        } else if (name == "--dir") {
            const std::optional<std::string> given = takeValue();
            if (!given)
                return missing();
            options.directory = *given;
        } else if (name == "--gate") {
            const std::optional<std::string> given = takeValue();
            if (!given)
                return missing();
            if (!isWholeNumber(*given))
                return {std::nullopt, "--gate needs a whole number, not \"" + *given + "\""};
            options.gate = *given;
        } else if (name == "--replies" || name == "--password") {
            const std::optional<std::string> given = takeValue();
            if (!given)
                return missing();
            if (replySourceGiven)
                return {std::nullopt, "give --replies or --password, not both"};
            replySourceGiven = true;
            if (name == "--replies") {
                options.replySource = ReplySource::File;
                options.repliesPath = *given;
            } else {
                options.replySource = ReplySource::Password;
                options.password = stationTextFrom(charset, *given);
            }
        } else if (name == "--gatekeep") {
            const std::optional<std::string> given = takeValue();
            if (!given)
                return missing();
            options.gatekeepPath = *given;
        } else if (name == "--kitty-program") {
            const std::optional<std::string> given = takeValue();
            if (!given)
                return missing();
            options.kittyPath = *given;
            options.runKitty = true;
        } else if (name == "--max-runs") {
            const std::optional<std::string> given = takeValue();
            if (!given)
                return missing();
            if (!isWholeNumber(*given) || given->front() == '-' || std::stoi(*given) < 1)
                return {std::nullopt, "--max-runs needs a number from 1 to 99999"};
            options.maximumRuns = std::stoi(*given);
        } else if (name == "--pause") {
            const std::optional<std::string> given = takeValue();
            if (!given)
                return missing();
            if (!isWholeNumber(*given) || given->front() == '-')
                return {std::nullopt, "--pause needs a number of milliseconds from 0 to 99999"};
            options.pauseMilliseconds = std::stoi(*given);
        } else {
            return {std::nullopt, "unknown option " + word};
        }
    }
    if (callsigns.size() != 1)
        return {std::nullopt,
                callsigns.empty() ? "name the station: CALLSIGN[-SSID]" : "name one station only"};
    if (callsigns.front().empty() ||
        callsigns.front().find_first_of(" \t\r\n") != std::string::npos)
        return {std::nullopt, "the callsign is one word, without spaces"};
    options.callsign = stationTextFrom(charset, callsigns.front());
    if (options.gatekeepPath.empty())
        options.gatekeepPath = besideThisProgram("GATEKEEP");
    if (options.kittyPath.empty())
        options.kittyPath = besideThisProgram("KITTY");
    return {options, ""};
}

// The lines of a replies file, as the station sends them: CR LF, CR and LF each end a line, and
// a ^Z ends the text. A last line without a line end is a reply too.
std::vector<std::string> linesOfRepliesFile(const std::string& bytes)
{
    std::vector<std::string> lines;
    const std::string_view text(bytes.data(), std::min(bytes.find('\x1A'), bytes.size()));
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

// What a packet terminal program answers, knowing the password: when the last line shown ends
// with five numbers (whatever prompt stands before them), the characters at those positions,
// counted from 1; else the whole password. A position beyond the end of the password gives no
// character, as a terminal program would have none to send.
std::string answerKnowingPassword(std::string_view output, const std::string& password)
{
    const std::size_t end = output.find_last_not_of(" \r\n");
    if (end == std::string_view::npos)
        return password;
    const std::size_t lineEnd = output.find_last_of("\r\n", end);
    const std::size_t lineStart = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
    const std::vector<std::string> words =
        wordsOfReply(output.substr(lineStart, end + 1 - lineStart));

    std::size_t numbers = 0;
    while (numbers < 5 && numbers < words.size()) {
        const std::string& word = words[words.size() - 1 - numbers];
        if (word.size() > 4 || word.find_first_not_of("0123456789") != std::string::npos)
            break;
        ++numbers;
    }
    if (numbers < 5)
        return password;
    std::string answer;
    for (std::size_t index = words.size() - 5; index < words.size(); ++index) {
        const std::size_t position = std::stoul(words[index]);
        if (position >= 1 && position <= password.size())
            answer += password[position - 1];
    }
    return answer;
}

std::string joinedWords(const std::vector<std::string>& words)
{
    std::string joined;
    for (const std::string& word : words) {
        if (!joined.empty())
            joined += ' ';
        joined += word;
    }
    return joined;
}

std::string verdictInWords(int exitCode)
{
    switch (exitCode) {
    case 0:
        return "Admit (exit code 0): the station is let in";
    case 1:
        return "AskAgain (exit code 1): the host reads one more line from the station";
    case 2:
        return "Disconnect (exit code 2): the host ends the connection";
    }
    return "";
}

// The bytes that the dialogue added to MAIL.IN: all that follows what the two contents share.
// A notice written over the ^Z that ended the file starts where that ^Z stood.
std::string appendedText(const std::string& before, const std::string& after)
{
    std::size_t shared = 0;
    while (shared < before.size() && shared < after.size() && before[shared] == after[shared])
        ++shared;
    return after.substr(shared);
}

struct Screen {
    const TerminalCharset& charset;
    bool atLineStart = true;
};

// Text of the station or of the files, in code page 437.
void showStationText(Screen& screen, std::string_view bytes)
{
    if (bytes.empty())
        return;
    const std::string shown = terminalTextFrom(screen.charset, bytes);
    writeText(shown);
    screen.atLineStart = !shown.empty() && shown.back() == '\n';
}

// A line of the driver's own; the station's text before it keeps its last line.
void showNote(Screen& screen, std::string_view note)
{
    if (!screen.atLineStart)
        writeText("\n");
    writeText(note);
    writeText("\n");
    screen.atLineStart = true;
}

void complain(const std::string& problem)
{
    std::fflush(stdout);
    std::fprintf(stderr, "bbs-session: %s\n", problem.c_str());
}

// KITTY for the station, as the host runs it when the station gives that command.
[[nodiscard]] bool runKittyFor(Screen& screen, const SessionOptions& options,
                               const std::string& directory)
{
    ProgramStart start;
    start.path = fs::absolute(options.kittyPath).string();
    start.words = {options.callsign};
    start.directory = directory;
    const char* root = std::getenv("KITTY_ROOT");
    const bool rootGiven = root != nullptr && *root != '\0';
    if (!rootGiven)
        start.environment.emplace_back("KITTY_ROOT", directory);
    showNote(screen, "");
    showNote(screen, "== the station gives the command KITTY: KITTY " +
                         terminalTextFrom(screen.charset, options.callsign));
    showNote(screen, "== (KITTY_ROOT=" + (rootGiven ? std::string(root) : directory) + ")");
    std::fflush(stdout);
    std::string output;
    const ProgramRun run = runProgram(start, [&](std::string_view bytes) { output += bytes; });
    if (!run.failure.empty()) {
        complain("KITTY (" + start.path + ") " + run.failure +
                 "\n(build it, or name it with --kitty-program PATH)");
        return false;
    }
    showStationText(screen, output);
    if (run.exitCode != 0) {
        complain("KITTY (" + start.path + ") ended with exit code " + std::to_string(run.exitCode) +
                 "; it always ends with 0");
        return false;
    }
    return true;
}

// The notes that help a first try along; none of them changes what the host does.
void showStartNotes(Screen& screen, const std::string& directory)
{
    if (!fileExists(directory + "/GATEKEEP.CNF"))
        showNote(screen, "== note: " + directory +
                             " holds no GATEKEEP.CNF, so GATEKEEP runs with empty settings");
    if (terminalTextFrom(screen.charset, "\x82") == "?") {
        showNote(screen, "== note: the terminal's character set, " + screen.charset.name +
                             ", cannot show accented");
        showNote(screen, "== letters: they are shown as '?' (LC_ALL=C.UTF-8 would show them)");
    }
}

// Why GATEKEEP ended a first run at once without a word, when the callsign is the reason.
void explainSilentRefusal(Screen& screen, const std::string& callsign)
{
    const std::string plain = callsign.substr(0, callsign.find('-'));
    if (!plain.empty() &&
        plain.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                "abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos)
        return;
    showNote(screen, "== note: GATEKEEP takes only callsigns of the letters A to Z and the\n"
                     "== digits 0 to 9 (an SSID after \"-\" is dropped), and ends any other\n"
                     "== connection at once, without a word");
}

struct Replies {
    ReplySource source = ReplySource::Typed;
    std::vector<std::string> lines; // of the replies file
    std::size_t next = 0;
    StationLineReader input;
    bool atTerminal = false;
    bool hinted = false;
};

// Whether the terminal's character set has no accented letter at all, as in the C locale.
bool isPlainAsciiTerminal(const TerminalCharset& charset)
{
    return terminalTextFrom(charset, "\x82") == "?";
}

// The station's next reply, as the host reads it; none when the station has no more to send.
std::optional<std::string> takeReply(Screen& screen, Replies& replies,
                                     const SessionOptions& options, std::string_view output)
{
    if (replies.source == ReplySource::Password)
        return answerKnowingPassword(output, options.password);
    if (replies.source == ReplySource::File) {
        if (replies.next < replies.lines.size())
            return replies.lines[replies.next++];
        return std::nullopt;
    }
    if (replies.atTerminal && !replies.hinted) {
        showNote(screen, "== type the station's reply, then Enter; Ctrl-D: the station leaves");
        replies.hinted = true;
    }
    if (replies.atTerminal)
        writeText(">> ");
    std::fflush(stdout);
    const StationLine typed = readStationLine(replies.input, -1);
    screen.atLineStart = true;
    if (typed.status != LineStatus::Line) {
        if (replies.atTerminal)
            writeText("\n");
        return std::nullopt;
    }
    std::string reply = stationTextFrom(screen.charset, typed.text);
    if (std::count(reply.begin(), reply.end(), '?') <=
        std::count(typed.text.begin(), typed.text.end(), '?'))
        return reply;
    if (isPlainAsciiTerminal(screen.charset)) {
        // The letters were typed in a set that the locale does not name, so they never reached
        // code page 437: the cause is the locale, not the station's character set.
        showNote(screen, "== note: the terminal's character set, " + screen.charset.name +
                             " (the C or POSIX locale), has no");
        showNote(screen, "== accented letters: each byte of one was sent as '?'. To type them, set "
                         "a UTF-8");
        showNote(screen, "== locale, e.g. export LC_ALL=C.UTF-8, and start bbs-session again");
    } else {
        showNote(screen, "== note: code page 437 lacks a character of this reply: sent as '?'");
    }
    return reply;
}

void showMailAppended(Screen& screen, const std::string& before, const std::string& after)
{
    const std::string appended = appendedText(before, after);
    showNote(screen, "");
    if (appended.empty()) {
        showNote(screen, "== MAIL.IN: this dialogue appended no notice");
        return;
    }
    showNote(screen, "== MAIL.IN: this dialogue appended");
    showStationText(screen, appended);
    showNote(screen, "== end of what was appended to MAIL.IN");
}

// The dialogue of one connection, then KITTY and the notices; returns the exit code.
int playSession(const SessionOptions& options, const TerminalCharset& charset)
{
    Screen screen{charset};
    std::error_code error;
    if (!fs::is_directory(options.directory, error)) {
        complain("the BBS directory " + options.directory + " is not there");
        return sessionFailed;
    }
    const std::string directory = fs::canonical(options.directory, error).string();
    Replies replies;
    replies.source = options.replySource;
    replies.atTerminal = options.replySource == ReplySource::Typed && ::isatty(0);
    if (options.replySource == ReplySource::File) {
        if (!fileExists(options.repliesPath)) {
            complain("the replies file " + options.repliesPath + " is not there");
            return sessionFailed;
        }
        replies.lines = linesOfRepliesFile(readWholeFile(options.repliesPath));
    }
    showStartNotes(screen, directory);

    const std::string mailPath = directory + "/MAIL.IN";
    const std::string mailBefore = readWholeFile(mailPath);
    DialogueSetup setup;
    setup.gatekeepPath = fs::absolute(options.gatekeepPath, error).string();
    setup.directory = directory;
    setup.station = {options.callsign, options.newUser, options.gate};
    setup.maximumRuns = options.maximumRuns;
    std::string runOutput;
    DialogueHooks hooks;
    hooks.runStarts = [&](int run, const std::vector<std::string>& words) {
        showNote(screen, "");
        showNote(screen, "== run " + std::to_string(run) + ": GATEKEEP " +
                             terminalTextFrom(charset, joinedWords(words)));
        std::fflush(stdout);
        runOutput.clear();
    };
    hooks.passOutput = [&](std::string_view bytes) { runOutput += bytes; };
    hooks.runEnds = [&](int run, const RunEnd& end) {
        if (!end.failure.empty())
            return;
        showStationText(screen, runOutput);
        if (!end.verdict)
            return;
        showNote(screen, "== " + verdictInWords(end.exitCode));
        if (*end.verdict == Verdict::Disconnect && run == 1 && runOutput.empty())
            explainSilentRefusal(screen, options.callsign);
    };
    hooks.takeReply = [&]() -> std::optional<std::string> {
        const std::optional<std::string> reply = takeReply(screen, replies, options, runOutput);
        if (reply && !replies.atTerminal) {
            showNote(screen, ">> " + terminalTextFrom(charset, *reply));
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(options.pauseMilliseconds));
        }
        return reply;
    };
    const DialogueResult dialogue = playDialogue(setup, hooks);
    if (dialogue.end == DialogueEnd::Failed) {
        if (!dialogue.lastRun.failure.empty()) {
            complain("GATEKEEP (" + setup.gatekeepPath + ") " + dialogue.lastRun.failure +
                     "\n(build it, or name it with --gatekeep PATH)");
        } else {
            complain("GATEKEEP (" + setup.gatekeepPath + ") ended with exit code " +
                     std::to_string(dialogue.lastRun.exitCode) +
                     ", which is no verdict (0 Admit, 1 AskAgain, 2 Disconnect)");
        }
        return sessionFailed;
    }
    if (dialogue.end == DialogueEnd::RunLimit)
        showNote(screen, "== stopped after " + std::to_string(dialogue.runs) +
                             " runs (--max-runs): the station leaves");
    if (dialogue.end == DialogueEnd::NoReply)
        showNote(screen, "== no more replies: the station leaves without an answer");
    const int verdict = dialogue.lastRun.exitCode;

    int outcome = verdict;
    if (options.runKitty && verdict == 0) {
        if (!runKittyFor(screen, options, directory))
            outcome = sessionFailed;
    } else if (options.runKitty) {
        showNote(screen, "");
        showNote(screen, "== no KITTY: the station was not let in");
    }
    showMailAppended(screen, mailBefore, readWholeFile(mailPath));
    std::fflush(stdout);
    return outcome;
}

// The options, then the session; the exit code of the tool.
int runTool(int argc, char** argv, const TerminalCharset& charset)
{
    const ParsedOptions parsed = parseOptions(argc, argv, charset);
    if (!parsed.options) {
        if (parsed.versionAsked) {
            writeText("bbs-session " + std::string(packageVersion) + "\n");
            return 0;
        }
        if (parsed.problem.empty()) {
            writeText(usageText);
            return 0;
        }
        std::fprintf(stderr, "bbs-session: %s\n(bbs-session --help tells more)\n",
                     parsed.problem.c_str());
        return sessionFailed;
    }
    return playSession(*parsed.options, charset);
}

} // namespace

int main(int argc, char** argv)
{
    TerminalCharset charset = openTerminalCharset();
    const int exitCode = runTool(argc, argv, charset);
    closeTerminalCharset(charset);
    return exitCode;
}
