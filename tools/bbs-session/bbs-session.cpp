// bbs-session: plays the host BBS for one connection, so that a sysop can watch GATEKEEP (and
// KITTY) at work on a BBS directory, and try a change to its files at once, without a host.
#include "tools/bbs-session/dryrun.hpp"
#include "tools/bbs-session/terminalcharset.hpp"

#include "common/descriptors.hpp"
#include "common/textread.hpp"
#include "common/textwrite.hpp"
#include "common/zox.hpp"
#include "tools/commandline/commandline.hpp"
#include "tools/door/gaterules.hpp"
#include "tools/host/dialogue.hpp"
#include "tools/host/stationline.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <limits.h>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A dry run that cannot vouch for what it reports or left its copy behind, whatever the verdict.
constexpr int dryRunFailed = 4;

const char* const usageText = R"(Usage: bbs-session [options] CALLSIGN[-SSID]

Plays the host BBS for one connection of the station CALLSIGN. It starts GATEKEEP in the BBS
directory with the words that a host passes,
    CALLSIGN[-SSID] COUNTER x NEWUSER x GATE [reply words ...]
and while the verdict is AskAgain (exit code 1) it takes one reply line from the station and
starts GATEKEEP again, with the counter raised by one and the words of the reply after the sixth
word. The dialogue ends at Admit (0) or Disconnect (2).

It shows what the station sees, converted from code page 437 to the terminal's character set
(a byte without an equivalent is shown as '?'; a control byte as the character that code page 437
draws for it, ESC as an arrow, so that none reaches the terminal as a control). Lines that begin
with "==" are its own; ">>" marks each reply. At the end it shows the notices that the dialogue appended to MAIL.IN (their first
16384 bytes).

Options:
  --dir DIR             the BBS directory, with GATEKEEP.CNF and the data files; default: the
                        current directory. Its files are used and changed as a host would leave
                        them (MAIL.IN, the .PSW and .NOV files): try a copy, or --dry-run.
  --dry-run             play the dialogue on a private copy of the BBS directory (and, with
                        --kitty, of KITTY's ZOX), then show what it would have changed: the
                        notice for MAIL.IN, the .PSW and .NOV files, any file created, changed
                        or removed. The live files are left byte for byte as they were; the
                        last line says that they were found so, and the copy is removed.
  --new                 a station that the host does not know yet (new-user flag 1, else 0)
  --gate N              the gate value (default 1); 0, or the exempt gate value of GATEKEEP.CNF,
                        means that no password is asked
  --replies FILE        the station's replies, one a line of FILE (lines end with CR LF, CR or
                        LF; a ^Z ends the text), written in the terminal's character set and
                        converted to code page 437 as typed replies are (a UTF-8 e-acute becomes
                        the byte 0x82). An empty line is an empty reply; a line longer than
                        64 KiB is cut there, as a host cuts the lines that it reads. When the
                        lines run out, the station leaves.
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
  --max-runs N          stop after N runs of GATEKEEP, 1 to 32768 (default 32768, as
                        gatekeep-host: every call counter that GATEKEEP reads)
  --pause MS            with --replies or --password, wait MS milliseconds before each reply
                        (default 120), as a station takes its time to answer
  --version             the package's version
  --help, -h            this text

Without --replies or --password the replies come from standard input, one a line, converted
from the terminal's character set to code page 437: at a terminal, type each reply and press
Enter; an empty line is an empty reply, and a line longer than 64 KiB is cut there; Ctrl-D makes
the station leave.

An option's value may follow it as the next word or after "=" (--dir=/tmp/mybbs). A callsign
that begins with "-" follows "--".

Exit code: the last verdict, 0 Admit, 1 AskAgain (the replies ran out, or --max-runs was
reached), 2 Disconnect (also when they ran out in the middle of a new user's questionnaire,
which then ends as on an empty reply); 3 when the session could not be played: a BBS directory
or a replies file that is not there, or a GATEKEEP or KITTY that is missing, cannot be started,
is killed, runs longer than 60 seconds or ends with an exit code that is no verdict; 4 when a
dry run found the live directory changed by another program meanwhile, or could not remove its
private copy (each said on standard error); 64 for a wrong command line (one line on standard
error).

To try it on a copy of the example BBS that the package installs:
    cp -R /usr/share/doc/gatekeep/examples/bbs /tmp/mybbs
    bbs-session --dir /tmp/mybbs --password mQ7vT2kX9pLw VE2AMY
    bbs-session --dir /tmp/mybbs --new VE2NEW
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
    bool dryRun = false;
    std::string gatekeepPath;
    std::string kittyPath;
    int maximumRuns = defaultMaximumRuns; // as gatekeep-host plays it
    int pauseMilliseconds = 120;
};

bool isWholeNumber(std::string_view text)
{
    std::size_t start = !text.empty() && text.front() == '-' ? 1 : 0;
    if (start == text.size() || text.size() - start > 5)
        return false;
    return text.find_first_not_of("0123456789", start) == std::string_view::npos;
}

enum Option {
    DirOption,
    NewOption,
    GateOption,
    RepliesOption,
    PasswordOption,
    KittyOption,
    GatekeepOption,
    KittyProgramOption,
    MaxRunsOption,
    PauseOption,
    DryRunOption
};

constexpr ToolOption toolOptions[] = {
    {"dir", OptionTakes::Value, DirOption},
    {"new", OptionTakes::Nothing, NewOption},
    {"gate", OptionTakes::Value, GateOption},
    {"replies", OptionTakes::Value, RepliesOption},
    {"password", OptionTakes::Value, PasswordOption},
    {"kitty", OptionTakes::Nothing, KittyOption},
    {"gatekeep", OptionTakes::Value, GatekeepOption},
    {"kitty-program", OptionTakes::Value, KittyProgramOption},
    {"max-runs", OptionTakes::Value, MaxRunsOption},
    {"pause", OptionTakes::Value, PauseOption},
    {"dry-run", OptionTakes::Nothing, DryRunOption},
};

const ToolCommandLine commandLine{"bbs-session", usageText, toolOptions};

struct ReadOptions {
    SessionOptions options;
    bool replySourceGiven = false;
};

// Takes an option; the problem in words when it is wrong.
std::string takeOption(ReadOptions& read, const TerminalCharset& charset, int option,
                       const std::string& value)
{
    SessionOptions& options = read.options;
    switch (option) {
    case NewOption:
        options.newUser = true;
        break;
    case KittyOption:
        options.runKitty = true;
        break;
    case DryRunOption:
        options.dryRun = true;
        break;
    case DirOption:
        options.directory = value;
        break;
    case GateOption:
        if (!isGateValue(value))
            return "--gate needs a whole number, not \"" + value + "\"";
        options.gate = value;
        break;
    case RepliesOption:
    case PasswordOption:
        if (read.replySourceGiven)
            return "give --replies or --password, not both";
        read.replySourceGiven = true;
        if (option == RepliesOption) {
            options.replySource = ReplySource::File;
            options.repliesPath = value;
        } else {
            options.replySource = ReplySource::Password;
            options.password = stationTextFrom(charset, value);
        }
        break;
    case GatekeepOption:
        options.gatekeepPath = value;
        break;
    case KittyProgramOption:
        options.kittyPath = value;
        options.runKitty = true;
        break;
    case MaxRunsOption:
        if (!isWholeNumber(value) || value.front() == '-' || value.size() > 5 ||
            std::stoi(value) < 1 || std::stoi(value) > defaultMaximumRuns)
            return "--max-runs needs a number from 1 to " + std::to_string(defaultMaximumRuns);
        options.maximumRuns = std::stoi(value);
        break;
    case PauseOption:
        if (!isWholeNumber(value) || value.front() == '-')
            return "--pause needs a number of milliseconds from 0 to 99999";
        options.pauseMilliseconds = std::stoi(value);
        break;
    }
    return "";
}

// Takes one piece of the command line; the problem in words when it is wrong.
std::string takeArgument(ReadOptions& read, const TerminalCharset& charset,
                         const CommandLineArgument& argument)
{
    if (argument.kind == ArgumentKind::Option)
        return takeOption(read, charset, argument.option, argument.value);
    SessionOptions& options = read.options;
    // A callsign that begins with "-" follows "--".
    const std::vector<std::string>& callsigns = argument.words;
    if (callsigns.size() != 1)
        return callsigns.empty() ? "name the station: CALLSIGN[-SSID]" : "name one station only";
    if (callsigns.front().empty() ||
        callsigns.front().find_first_of(" \t\r\n") != std::string::npos)
        return "the callsign is one word, without spaces";
    options.callsign = stationTextFrom(charset, callsigns.front());
    if (options.gatekeepPath.empty())
        options.gatekeepPath = besideThisProgram("GATEKEEP");
    if (options.kittyPath.empty())
        options.kittyPath = besideThisProgram("KITTY");
    return "";
}

// The most bytes of one reply that are passed on: a longer line is cut there and the rest of it
// dropped, as a host cuts the lines that it reads, so that a reply of any length is held in the
// same small memory and still fits GATEKEEP's command line.
constexpr std::size_t replyLengthLimit = lineLengthLimit;

// A replies file, read a line at a time as the station sends them. Move-only; the destructor
// closes it.
struct RepliesFile {
    int descriptor = -1;
    std::string block; // bytes read and not yet used from `next` on
    std::size_t next = 0;
    bool ended = false; // the end of the file, a ^Z or a failed read was met

    RepliesFile() = default;
    RepliesFile(const RepliesFile&) = delete;
    RepliesFile& operator=(const RepliesFile&) = delete;
    RepliesFile(RepliesFile&& other) noexcept
        : descriptor(std::exchange(other.descriptor, -1)), block(std::move(other.block)),
          next(other.next), ended(other.ended)
    {
    }
    RepliesFile& operator=(RepliesFile&& other) noexcept
    {
        std::swap(descriptor, other.descriptor);
        block.swap(other.block);
        next = other.next;
        ended = other.ended;
        return *this;
    }
    ~RepliesFile()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
};

// The replies file; one that cannot be read, or is no regular file, has no lines.
RepliesFile openRepliesFile(const std::string& path)
{
    RepliesFile file;
    file.descriptor = openRegularFile(path, O_RDONLY).descriptor;
    file.ended = file.descriptor < 0;
    return file;
}

// Reads the next block; false at the end.
bool readRepliesBlock(RepliesFile& file)
{
    file.block.resize(64 * 1024);
    file.next = 0;
    ssize_t count = 0;
    do
        count = ::read(file.descriptor, file.block.data(), file.block.size());
    while (count < 0 && errno == EINTR);
    file.block.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    file.ended = count <= 0;
    return !file.ended;
}

// The next line of a replies file, as the station sends it: CR LF, CR and LF each end a line, and
// a ^Z ends the text; a last line without a line end is a reply too. A line is cut at
// replyLengthLimit bytes. None when the lines have run out.
std::optional<std::string> nextReplyLine(RepliesFile& file)
{
    std::string line;
    bool begun = false;
    while (!file.ended) {
        if (file.next == file.block.size() && !readRepliesBlock(file))
            break;
        const char* const bytes = file.block.data();
        const std::size_t size = file.block.size();
        const std::size_t at =
            findLineEndOfAnyKind(std::string_view(bytes, size), file.next, CtrlZRole::EndsText);
        begun = begun || at > file.next;
        line.append(bytes + file.next, std::min(at - file.next, replyLengthLimit - line.size()));
        file.next = at;
        if (at == size)
            continue;
        const char end = bytes[at];
        file.next = at + 1;
        if (end == ctrlZ) {
            file.ended = true;
            break;
        }
        // An LF right after the CR belongs to its line end, in this block or the next.
        if (end == carriageReturn && (file.next < size || readRepliesBlock(file)) &&
            continuesLineEnd(end, file.block[file.next]))
            ++file.next;
        return line;
    }
    if (begun)
        return line;
    return std::nullopt;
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

// Where MAIL.IN ended before the dialogue: the offset at which GATEKEEP appends (after the last
// byte that is not a ^Z), and the ^Z marks after it, which a notice is written over.
struct MailInEnd {
    long long appendsAt = 0;
    std::string endMarks; // at most shownLimit of them
};

MailInEnd endOfMailIn(const std::string& path)
{
    MailInEnd end;
    const int descriptor = openRegularFile(path, O_RDONLY).descriptor;
    if (descriptor < 0)
        return end;
    end.appendsAt = std::max(0LL, offsetBeforeTrailingCtrlZ(descriptor));
    ::close(descriptor);
    end.endMarks = bytesFrom(path, static_cast<std::uintmax_t>(end.appendsAt), shownLimit);
    return end;
}

// What the dialogue added to MAIL.IN: the bytes from where GATEKEEP appends on, but for the ^Z
// marks that were there and still are; at most shownLimit of them, and the count of those after.
// A MAIL.IN shorter than that was emptied meanwhile (by the host's import), and all of it is new.
struct Appended {
    std::string shown;
    std::uintmax_t notShown = 0;
};

Appended appendedToMailIn(const std::string& path, const MailInEnd& before)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error)
        return {};
    const bool grown = size >= static_cast<std::uintmax_t>(before.appendsAt);
    const std::uintmax_t start = grown ? static_cast<std::uintmax_t>(before.appendsAt) : 0;
    const std::string_view marks = grown ? std::string_view(before.endMarks) : std::string_view();
    const std::string bytes = bytesFrom(path, start, marks.size() + shownLimit);
    std::size_t shared = 0;
    while (shared < marks.size() && shared < bytes.size() && bytes[shared] == marks[shared])
        ++shared;
    Appended appended;
    appended.shown = bytes.substr(shared, shownLimit);
    const std::uintmax_t end = start + shared + appended.shown.size();
    appended.notShown = size > end ? size - end : 0;
    return appended;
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
    reportProblem("bbs-session", problem);
}

// KITTY for the station, as the host runs it when the station gives that command, in the
// directory with KITTY_ROOT set to the root (a dry run's copies; shown as the live root).
[[nodiscard]] bool runKittyFor(Screen& screen, const SessionOptions& options,
                               const std::string& directory, const std::string& root,
                               const std::string& shownRoot)
{
    ProgramStart start;
    start.path = fs::absolute(options.kittyPath).string();
    start.words = {options.callsign};
    start.directory = directory;
    start.environment.emplace_back("KITTY_ROOT", root);
    showNote(screen, "");
    showNote(screen, "== the station gives the command KITTY: KITTY " +
                         terminalTextFrom(screen.charset, options.callsign));
    showNote(screen, "== (KITTY_ROOT=" + shownRoot + (root == shownRoot ? "" : ", its copy") + ")");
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
    if (!screen.charset.utf8) {
        showNote(screen,
                 "== note: the terminal's character set, " + screen.charset.name +
                     (screen.charset.plainLocale ? "" : ", which bbs-session does not convert to") +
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
    RepliesFile file;
    StationLineReader input;
    bool atTerminal = false;
    bool hinted = false;
};

// A reply typed or read from the replies file, in the terminal's character set, as the code page
// 437 bytes that the station sends; a note where a character had to become '?'.
std::string stationReplyFrom(Screen& screen, const std::string& typed)
{
    std::string reply = stationTextFrom(screen.charset, typed);
    if (std::count(reply.begin(), reply.end(), '?') <= std::count(typed.begin(), typed.end(), '?'))
        return reply;
    if (!screen.charset.utf8) {
        // The letters were typed in a set that the locale does not name, so they never reached
        // code page 437: the cause is the locale, not the station's character set.
        showNote(screen,
                 "== note: the terminal's character set, " + screen.charset.name +
                     (screen.charset.plainLocale ? " (the C or POSIX locale)"
                                                 : ", which bbs-session does not convert to") +
                     ", has no");
        showNote(screen, "== accented letters: each byte of one was sent as '?'. To type them, set "
                         "a UTF-8");
        showNote(screen, "== locale, e.g. export LC_ALL=C.UTF-8, and start bbs-session again");
    } else {
        showNote(screen, "== note: code page 437 lacks a character of this reply: sent as '?'");
    }
    return reply;
}

// The station's next reply, as the host reads it; none when the station has no more to send.
std::optional<std::string> takeReply(Screen& screen, Replies& replies,
                                     const SessionOptions& options, std::string_view output)
{
    if (replies.source == ReplySource::Password)
        return answerKnowingPassword(output, options.password);
    if (replies.source == ReplySource::File) {
        const std::optional<std::string> line = nextReplyLine(replies.file);
        if (!line)
            return std::nullopt;
        return stationReplyFrom(screen, *line);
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
    return stationReplyFrom(screen, typed.text);
}

void showMailAppended(Screen& screen, const Appended& appended)
{
    showNote(screen, "");
    if (appended.shown.empty()) {
        showNote(screen, "== MAIL.IN: this dialogue appended no notice");
        return;
    }
    showNote(screen, "== MAIL.IN: this dialogue appended");
    showStationText(screen, appended.shown);
    if (appended.notShown > 0)
        showNote(screen,
                 "== ... and " + std::to_string(appended.notShown) + " bytes more, not shown");
    showNote(screen, "== end of what was appended to MAIL.IN");
}

// The dialogue of one connection, then KITTY and the notices; returns the exit code.
int playSession(const SessionOptions& options, const TerminalCharset& charset)
{
    Screen screen{charset};
    std::error_code error;
    if (!fs::is_directory(options.directory, error)) {
        complain("the BBS directory " + options.directory + " is not there");
        return jobFailedExit;
    }
    const std::string liveDirectory = fs::canonical(options.directory, error).string();
    Replies replies;
    replies.source = options.replySource;
    replies.atTerminal = options.replySource == ReplySource::Typed && ::isatty(0);
    replies.input.lengthLimit = replyLengthLimit;
    if (options.replySource == ReplySource::File) {
        if (!fileExists(options.repliesPath)) {
            complain("the replies file " + options.repliesPath + " is not there");
            return jobFailedExit;
        }
        replies.file = openRepliesFile(options.repliesPath);
    }
    // KITTY's files of the directory being tried, unless KITTY_ROOT names others.
    const std::string liveKittyRoot = kittyRootFromEnvironment(liveDirectory);
    DryRun dryRun;
    if (options.dryRun) {
        dryRun = startDryRun(liveDirectory, options.runKitty ? liveKittyRoot : "");
        if (!dryRun.failure.empty()) {
            complain("no dry run: " + dryRun.failure);
            return jobFailedExit;
        }
        showNote(screen, "== dry run: the dialogue plays on a private copy of " + liveDirectory +
                             ", which is left as it is");
    }
    const std::string directory = options.dryRun ? dryRunDirectory(dryRun) : liveDirectory;
    showStartNotes(screen, liveDirectory);

    const std::string mailPath = directory + "/MAIL.IN";
    const MailInEnd mailBefore = options.dryRun ? MailInEnd() : endOfMailIn(mailPath);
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
        if (!reply)
            showNote(screen, "== no more replies: the station leaves without an answer");
        if (reply && !replies.atTerminal) {
            showNote(screen, ">> " + terminalTextFrom(charset, *reply));
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(options.pauseMilliseconds));
        }
        return reply;
    };
    // Replies that run out in the middle of a new user's questionnaire end it as GATEKEEP ends it
    // on an empty reply, as the host does when the station leaves.
    hooks.endsOnEmptyReply = [&](const std::vector<std::string>& words) {
        if (!questionnaireAwaitsAnswer(words, directory))
            return false;
        showNote(screen, "== the questionnaire is unfinished: it ends as on an empty reply");
        return true;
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
        return jobFailedExit;
    }
    if (dialogue.end == DialogueEnd::RunLimit)
        showNote(screen, "== stopped after " + std::to_string(dialogue.runs) +
                             " runs (--max-runs): the station leaves");
    const int verdict = dialogue.lastRun.exitCode;

    int outcome = verdict;
    if (options.runKitty && verdict == 0) {
        const std::string root = options.dryRun ? dryRunKittyRoot(dryRun) : liveKittyRoot;
        if (!runKittyFor(screen, options, directory, root, liveKittyRoot))
            outcome = jobFailedExit;
    } else if (options.runKitty) {
        showNote(screen, "");
        showNote(screen, "== no KITTY: the station was not let in");
    }
    if (options.dryRun) {
        showNote(screen, "");
        const DryRunOutcome finished = finishDryRun(dryRun);
        writeText(describeDryRun(finished, liveDirectory, charset));
        const std::vector<std::string> faults = dryRunFaults(finished, liveDirectory);
        for (const std::string& fault : faults)
            complain(fault);
        if (!faults.empty())
            outcome = dryRunFailed;
    } else {
        showMailAppended(screen, appendedToMailIn(mailPath, mailBefore));
    }
    std::fflush(stdout);
    return outcome;
}

// The options, then the session; the exit code of the tool.
int runTool(int argc, char** argv, const TerminalCharset& charset)
{
    ReadOptions read;
    if (const std::optional<int> end =
            readCommandLine(argc, argv, commandLine,
                            std::bind_front(takeArgument, std::ref(read), std::cref(charset))))
        return *end;
    return playSession(read.options, charset);
}

} // namespace

int main(int argc, char** argv)
{
    return runTool(argc, argv, terminalCharsetOfLocale());
}
