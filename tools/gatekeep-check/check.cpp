// The checks of gatekeep-check, file by file, in the order in which a run of GATEKEEP reads them.
#include "check.hpp"

#include "doslines.hpp"

#include "common/fields.hpp"
#include "common/ledger.hpp"
#include "common/numbers.hpp"
#include "common/printable.hpp"
#include "gatekeeper/callargs.hpp"
#include "gatekeeper/config.hpp"
#include "gatekeeper/password.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <map>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

const char* const settingNames[9] = {
    "language",    "sysop callsign", "BBS callsign",   "challenge prompt",  "master password",
    "member list", "ledger",         "no-remind list", "exempt gate value",
};

struct Checker {
    std::string zoxDirectory;
    CheckReport report;
    std::set<std::string> stations; // every callsign that the sysop's files name
    std::size_t noRemindLine = 1;   // the line of GATEKEEP.CNF that holds setting 8
    std::size_t memberListLine = 1; // and setting 6
};

void add(Checker& checker, const std::string& file, std::size_t line, Severity severity,
         const std::string& text)
{
    checker.report.findings.push_back({file, line, severity, text});
}

std::string quoted(const std::string& text)
{
    return "\"" + visibleText(text) + "\"";
}

bool isLetter(char byte)
{
    return byte >= 'A' && byte <= 'Z';
}
bool isDigit(char byte)
{
    return byte >= '0' && byte <= '9';
}
bool isWordByte(char byte)
{
    return isLetter(byte) || isDigit(byte) || (byte >= 'a' && byte <= 'z');
}

// The shape of an amateur callsign, upper case: a prefix that holds a letter, one or two digits,
// and a suffix of one to four letters (W1AW, VE2AMY, 2E0ABC).
bool looksLikeCallsign(const std::string& word)
{
    if (word.size() < 3 || word.size() > 8)
        return false;
    std::size_t index = word.size();
    std::size_t suffix = 0;
    while (index > 0 && isLetter(word[index - 1])) {
        --index;
        ++suffix;
    }
    std::size_t digits = 0;
    while (index > 0 && isDigit(word[index - 1])) {
        --index;
        ++digits;
    }
    if (suffix < 1 || suffix > 4 || digits < 1 || digits > 2 || index < 1 || index > 3)
        return false;
    const std::string prefix = word.substr(0, index);
    return std::all_of(prefix.begin(), prefix.end(),
                       [](char b) { return isLetter(b) || isDigit(b); }) &&
           std::any_of(prefix.begin(), prefix.end(), isLetter);
}

struct Word {
    std::string text;
    std::size_t offset = 0;
};

// The runs of letters and digits of a text.
std::vector<Word> wordsOf(const std::string& text)
{
    std::vector<Word> words;
    std::size_t index = 0;
    while (index < text.size()) {
        if (!isWordByte(text[index])) {
            ++index;
            continue;
        }
        const std::size_t start = index;
        while (index < text.size() && isWordByte(text[index]))
            ++index;
        words.push_back({text.substr(start, index - start), start});
    }
    return words;
}

bool hasLowerCase(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char b) { return b >= 'a' && b <= 'z'; });
}

// The word of the text that holds the byte at the offset.
std::string wordAround(const std::string& text, std::size_t offset)
{
    std::size_t start = offset;
    while (start > 0 && isWordByte(text[start - 1]))
        --start;
    std::size_t end = offset;
    while (end < text.size() && isWordByte(text[end]))
        ++end;
    return text.substr(start, end - start);
}

std::string trimmedEnd(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\0'))
        text.pop_back();
    return text;
}

bool isRegularFile(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool sameFile(const std::string& one, const std::string& other)
{
    struct stat first {};
    struct stat second {};
    return stat(one.c_str(), &first) == 0 && stat(other.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// A valid UTF-8 sequence of two to four bytes at the offset: its length, else 0.
std::size_t utf8SequenceAt(const std::string& bytes, std::size_t offset)
{
    const auto lead = static_cast<unsigned char>(bytes[offset]);
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (length == 0 || offset + length > bytes.size())
        return 0;
    for (std::size_t index = 1; index < length; ++index) {
        const auto next = static_cast<unsigned char>(bytes[offset + index]);
        if (next < 0x80 || next > 0xBF)
            return 0;
    }
    return length;
}

std::string hexBytes(const std::string& bytes)
{
    std::string text;
    for (const char byte : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(byte));
        if (!text.empty())
            text += ' ';
        text += hex;
    }
    return text;
}

enum class LastLine { Dropped, Taken, NotLines };

// What every file of the system must be: readable, DOS line ends, code page 437, one ^Z at most
// at its very end, and a line end after its last line.
void checkDosForm(Checker& checker, const DosFile& file, LastLine lastLine, bool mustRead,
                  const std::string& unread = "the programs read it as empty")
{
    const Severity unreadable = mustRead ? Severity::Error : Severity::Warning;
    if (file.state == FileState::NotRegular) {
        add(checker, file.name, 1, unreadable,
            "is not a regular file (a directory, a pipe or a device): " + unread +
                "; put the file itself in its place");
        return;
    }
    if (file.state == FileState::Unreadable) {
        add(checker, file.name, 1, unreadable,
            "cannot be read by this user: " + unread +
                "; run gatekeep-check as the user that runs the BBS, and give that user read "
                "permission (chmod 600 and chown to that user)");
        return;
    }
    if (file.state != FileState::Read)
        return;
    const std::string& bytes = file.bytes;
    bool linuxLineEnds = false;
    if (lastLine != LastLine::NotLines) {
        std::size_t loneLf = std::string::npos;
        std::size_t loneCr = std::string::npos;
        for (std::size_t index = 0; index < file.textEnd; ++index) {
            if (bytes[index] == '\n' && (index == 0 || bytes[index - 1] != '\r') &&
                loneLf == std::string::npos)
                loneLf = index;
            if (bytes[index] == '\r' && (index + 1 >= bytes.size() || bytes[index + 1] != '\n') &&
                loneCr == std::string::npos)
                loneCr = index;
        }
        linuxLineEnds = loneLf != std::string::npos;
        if (linuxLineEnds)
            add(checker, file.name, editorLineAt(bytes, loneLf), Severity::Error,
                "a line ends in LF without CR (a Linux line end): the programs take an LF for "
                "an ordinary character, so this line and the next read as one line; convert "
                "the file to DOS line ends (unix2dos " +
                    file.name + ", or set the editor to DOS line ends)");
        if (loneCr != std::string::npos)
            add(checker, file.name, editorLineAt(bytes, loneCr), Severity::Error,
                "a line ends in CR without LF (an old Mac line end): the programs end a line "
                "there, but Linux editors and tools (grep, diff, this check's line numbers) see "
                "one long line, and a CR that is the last byte of PSWD.LIS, EXEMPT.LIS, "
                "QUESTION.NOV or a bulletin drops that last line; end every line with CR LF");
    }
    // An editor that saves UTF-8 may put a byte-order mark in front: the programs take its three
    // bytes for the first characters of the first line, so a default line "*" or a comment "#"
    // there is no longer one, and the first setting no longer begins with its letter.
    const bool byteOrderMark = bytes.starts_with("\xEF\xBB\xBF");
    if (byteOrderMark)
        add(checker, file.name, 1, Severity::Error,
            "the file begins with the bytes EF BB BF (a UTF-8 byte-order mark): the programs read "
            "them as the first three characters of the first line, which then is not what it "
            "says (a default line, a comment, a setting); remove them, e.g. sed -i "
            "'1s/^\\xEF\\xBB\\xBF//' " +
                file.name + ", before converting the file to code page 437");
    for (std::size_t index = byteOrderMark ? 3 : 0; index < bytes.size(); ++index) {
        if (static_cast<unsigned char>(bytes[index]) < 0x80)
            continue;
        const std::size_t length = utf8SequenceAt(bytes, index);
        if (length == 0)
            continue;
        add(checker, file.name, editorLineAt(bytes, index), Severity::Warning,
            "the bytes " + hexBytes(bytes.substr(index, length)) +
                " are a UTF-8 character: the file was saved as UTF-8, but the programs read "
                "code page 437, where each of those bytes is another letter (an e with an acute "
                "accent is C3 A9 in UTF-8, the one byte 82 in code page 437); convert it: iconv -f "
                "UTF-8 -t CP437");
        break;
    }
    // A file read whole (the member list) is read past a ^Z too.
    if (lastLine != LastLine::NotLines && file.textEnd < bytes.size() &&
        bytes.find_first_not_of('\x1A', file.textEnd) != std::string::npos)
        add(checker, file.name, editorLineAt(bytes, file.textEnd), Severity::Warning,
            "a ^Z (end-of-text mark) stands before the end of the file: nothing after it is ever "
            "read; remove the ^Z, or what follows it");
    // A file of Linux line ends is one line without a line end: the finding above says it all.
    if (lastLine == LastLine::NotLines || file.lines.empty() || linuxLineEnds)
        return;
    const DosLine& last = file.lines.back();
    if (!last.endOfInput)
        return;
    if (lastLine == LastLine::Dropped)
        add(checker, file.name, last.editorLine, Severity::Warning,
            "the last line has no line end (CR LF): GATEKEEP never reads this line; end it with "
            "CR LF");
    else
        add(checker, file.name, last.editorLine, Severity::Warning,
            "the last line has no line end (CR LF): it is read, but end it with CR LF, so that "
            "a line added below it stays a line of its own");
}

// Callsigns written in lower case never match: every match of the member list, the no-remind
// list, EXEMPT.LIS and the ledger is case-sensitive, and callsigns are upper case.
void checkLowerCaseCallsigns(Checker& checker, const std::string& name, std::size_t line,
                             const std::string& text, const std::string& where)
{
    for (const Word& word : wordsOf(text)) {
        if (!hasLowerCase(word.text) || !looksLikeCallsign(upperCase(word.text)))
            continue;
        add(checker, name, line, Severity::Warning,
            "the callsign " + quoted(word.text) + " is in lower case: " + where +
                " matches callsigns case-sensitively and callsigns are upper case, so it "
                "names nobody; write " +
                upperCase(word.text));
    }
}

void collectStations(Checker& checker, const std::string& text)
{
    for (const Word& word : wordsOf(text))
        if (looksLikeCallsign(word.text))
            checker.stations.insert(word.text);
}

// The member list and the no-remind list hold a callsign wherever it stands, also inside a longer
// one: a station that the lists do not name as a word, but find inside another callsign.
// Where the stations stand in a text: a callsign is letters and digits, so it can only stand
// inside a run of them. Each run is looked at once, for every part of it that could be a
// station, so the search takes a time in proportion to the text and not to the stations too.
struct Occurrence {
    std::size_t offset = 0; // the first occurrence
    bool asWord = false;    // it stands somewhere as a whole run, not only inside a longer one
};

std::map<std::string, Occurrence> stationsIn(const std::string& text,
                                             const std::set<std::string>& stations)
{
    std::unordered_set<std::string_view> wanted(stations.begin(), stations.end());
    std::size_t longest = 0;
    for (const std::string& station : stations)
        longest = std::max(longest, station.size());
    std::map<std::string, Occurrence> found;
    for (const Word& word : wordsOf(text)) {
        const std::string_view run = word.text;
        for (std::size_t start = 0; start < run.size(); ++start) {
            for (std::size_t length = 1; length <= longest && start + length <= run.size();
                 ++length) {
                const std::string_view part = run.substr(start, length);
                if (wanted.count(part) == 0)
                    continue;
                const auto [entry, fresh] =
                    found.try_emplace(std::string(part), Occurrence{word.offset + start, false});
                (void)fresh;
                if (length == run.size())
                    entry->second.asWord = true;
            }
        }
    }
    return found;
}

// The line (of the lines, ordered by offset) that holds the byte at the offset.
const DosLine* lineAt(const std::vector<DosLine>& lines, std::size_t offset)
{
    const auto after = std::upper_bound(
        lines.begin(), lines.end(), offset,
        [](std::size_t value, const DosLine& line) { return value < line.offset; });
    return after == lines.begin() ? nullptr : &*(after - 1);
}

void checkCallsignsInside(Checker& checker, const std::string& name,
                          const std::vector<DosLine>& lines, const std::string& text,
                          const std::string& what, std::size_t firstLine = 1)
{
    for (const auto& [station, occurrence] : stationsIn(text, checker.stations)) {
        if (occurrence.asWord)
            continue;
        const DosLine* holder = lineAt(lines, occurrence.offset);
        const std::size_t line = holder != nullptr ? holder->editorLine : firstLine;
        add(checker, name, line, Severity::Warning,
            station + " stands inside " + wordAround(text, occurrence.offset) + " here, so " +
                station + " " + what +
                " too (the match is anywhere in the text); if that is not meant, make "
                "sure no callsign is the start or end of a longer one, or list " +
                station + " elsewhere");
    }
}

// GATEKEEP.CNF: the nine settings and the line that each comes from.
GatekeeperConfig checkConfiguration(Checker& checker)
{
    const DosFile file = readDosFile("GATEKEEP.CNF", "GATEKEEP.CNF");
    const std::string name = file.name;
    if (file.state == FileState::Missing)
        add(checker, name, 1, Severity::Error,
            "there is no GATEKEEP.CNF in this directory: every setting is empty, so no notice "
            "reaches the sysop and no master password works; write the nine settings");
    checkDosForm(checker, file, LastLine::Taken, true);
    const GatekeeperConfig config = loadConfig();

    std::vector<const DosLine*> settingLines;
    for (const DosLine& line : file.lines) {
        if (settingLines.size() == 9)
            break;
        if (!line.text.empty() && line.text.front() == '#')
            continue;
        settingLines.push_back(&line);
    }
    const std::string values[9] = {
        config.language == Language::French ? "French" : "English",
        config.sysopCallsign,
        config.bbsCallsign,
        config.challengePrompt,
        config.masterPassword.empty()
            ? std::string()
            : "(set, " + std::to_string(config.masterPassword.size()) + " characters)",
        config.memberListPath,
        config.ledgerPath,
        config.noRemindList,
        formatNumber(config.exemptGateValue).substr(config.exemptGateValue < 0 ? 0 : 1),
    };
    for (std::size_t index = 0; index < 9; ++index) {
        char head[40];
        std::snprintf(head, sizeof head, "  %zu %-18s ", index + 1, settingNames[index]);
        std::string shown =
            index == 0 || index == 4 || index == 8 ? values[index] : quoted(values[index]);
        if (index == 4 && values[index].empty())
            shown = "(empty)";
        const std::string from = index < settingLines.size()
                                     ? "line " + std::to_string(settingLines[index]->editorLine)
                                     : "no line: the file ends before it";
        checker.report.settings.push_back(head + shown + "   (" + from + ")");
    }
    if (file.state != FileState::Read)
        return config;

    const std::size_t lastLine = file.lines.empty() ? 1 : file.lines.back().editorLine;
    if (settingLines.size() < 9) {
        std::string missing;
        for (std::size_t index = settingLines.size(); index < 9; ++index)
            missing += (missing.empty() ? "" : ", ") + std::to_string(index + 1);
        add(checker, name, lastLine, Severity::Error,
            "the file holds only " + std::to_string(settingLines.size()) +
                " of the nine settings: " + (settingLines.size() == 8 ? "setting " : "settings ") +
                missing + (settingLines.size() == 8 ? " is" : " are") +
                " empty; when a line is missing, every later setting moves up by one place, "
                "so check each setting above against the list of nine");
    }
    const auto lineOf = [&](std::size_t setting) {
        return setting < settingLines.size() ? settingLines[setting]->editorLine : lastLine;
    };
    const auto raw = [&](std::size_t setting) {
        return setting < settingLines.size() ? settingLines[setting]->text : std::string();
    };
    const auto isNumberText = [](const std::string& text) {
        const std::string trimmed = trimmedEnd(text);
        std::size_t index = trimmed.find_first_not_of(' ');
        if (index == std::string::npos)
            return false;
        if (trimmed[index] == '-')
            ++index;
        return index < trimmed.size() &&
               std::all_of(trimmed.begin() + static_cast<std::ptrdiff_t>(index), trimmed.end(),
                           [](char b) { return isDigit(b) || b == ' '; });
    };
    const auto looksLikeFileName = [](const std::string& text) {
        if (text.empty())
            return false;
        if (isRegularFile(text))
            return true;
        const std::size_t dot = text.rfind('.');
        if (dot == std::string::npos || dot == 0 || text.size() - dot - 1 != 3 || text.size() > 12)
            return false;
        return std::all_of(text.begin(), text.end(), [](char b) {
            return isLetter(b) || isDigit(b) || b == '.' || b == '_' || b == '-';
        });
    };
    const auto looksLikeCallsignList = [](const std::string& text) {
        std::size_t callsigns = 0;
        for (const Word& word : wordsOf(text))
            callsigns += looksLikeCallsign(word.text) ? 1 : 0;
        return callsigns > 0 && text.find(' ') != std::string::npos &&
               text.find('.') == std::string::npos && text.find('/') == std::string::npos;
    };

    const std::string language = raw(0);
    if (language.empty() && settingLines.size() > 0)
        add(checker, name, lineOf(0), Severity::Warning,
            "setting 1 (language) is an empty line, which reads as English; an empty line is a "
            "setting: write English or French");
    else if (!language.empty() && std::string("EeFf").find(language.front()) == std::string::npos)
        add(checker, name, lineOf(0), Severity::Warning,
            "setting 1 (language) " + quoted(language.substr(0, 40)) +
                " does not begin with E or F: it reads as English; write English or French");
    if (config.sysopCallsign.empty())
        add(checker, name, lineOf(1), Severity::Error,
            "setting 2 (sysop callsign) is empty: every notice in MAIL.IN is addressed to "
            "\"SP  < GATEK\" and reaches nobody; write the sysop's callsign");
    else if (!looksLikeCallsign(config.sysopCallsign))
        add(checker, name, lineOf(1), Severity::Warning,
            "setting 2 (sysop callsign) " + quoted(config.sysopCallsign) +
                " does not look like a callsign: the notices go to it; check that no line is "
                "missing above");
    if (settingLines.size() > 2 && config.bbsCallsign.empty())
        add(checker, name, lineOf(2), Severity::Warning,
            "setting 3 (BBS callsign) is empty: a new user's last line reads \"73 from the sysop "
            "@\" and nothing; write the BBS's callsign");
    if (settingLines.size() > 3 && config.challengePrompt.empty())
        add(checker, name, lineOf(3), Severity::Warning,
            "setting 4 (challenge prompt) is empty: a challenge shows five numbers and no word "
            "of what they are; write a prompt such as Password:");
    if (config.masterPassword.empty())
        add(checker, name, lineOf(4), Severity::Error,
            "setting 5 (master password) is empty: no master password works, and an empty line "
            "here means that a line is missing or one too many; write the master password");
    else if (looksLikeFileName(config.masterPassword))
        add(checker, name, lineOf(4), Severity::Error,
            "setting 5 (master password) " + quoted(config.masterPassword) +
                " is a file name: a line above is missing, so the member list became the master "
                "password and lets in whoever types it; put the nine settings in their order");
    else if (config.masterPassword.front() == ' ' || config.masterPassword.back() == ' ' ||
             config.masterPassword.find("  ") != std::string::npos)
        // The host passes a reply as words joined by single spaces.
        add(checker, name, lineOf(4), Severity::Warning,
            "setting 5 (master password) has a space at its start or end, or two in a row: a "
            "reply never has, so the master password never matches; remove the spaces");
    for (const std::size_t setting : {std::size_t{5}, std::size_t{6}}) {
        const std::string& value = setting == 5 ? config.memberListPath : config.ledgerPath;
        if (isNumberText(value))
            add(checker, name, lineOf(setting), Severity::Error,
                "setting " + std::to_string(setting + 1) + " (" + settingNames[setting] + ") " +
                    quoted(value) +
                    " is a number where a file name stands: a line above is missing; put the "
                    "nine settings in their order");
        else if (looksLikeCallsignList(value))
            add(checker, name, lineOf(setting), Severity::Error,
                "setting " + std::to_string(setting + 1) + " (" + settingNames[setting] + ") " +
                    quoted(value) +
                    " is a list of callsigns where a file name stands: a line above is missing; "
                    "put the nine settings in their order");
    }
    if (isNumberText(config.noRemindList))
        add(checker, name, lineOf(7), Severity::Error,
            "setting 8 (no-remind list) " + quoted(config.noRemindList) +
                " is a number where callsigns stand: a line above is missing; put the nine "
                "settings in their order");
    else if (looksLikeFileName(config.noRemindList))
        add(checker, name, lineOf(7), Severity::Warning,
            "setting 8 (no-remind list) " + quoted(config.noRemindList) +
                " names a file, but the no-remind list is the text of this line itself: the "
                "callsigns in that file are reminded; write the callsigns on this line");
    const std::string gate = raw(8);
    if (!gate.empty() && !isNumberText(gate))
        add(checker, name, lineOf(8), Severity::Error,
            "setting 9 (exempt gate value) " + quoted(gate) + " is not a number: it reads as " +
                formatNumber(config.exemptGateValue).substr(config.exemptGateValue < 0 ? 0 : 1) +
                "; write the gate value that asks no password, such as 3");
    else if (isNumberText(gate) && trimmedEnd(gate).size() > 5)
        add(checker, name, lineOf(8), Severity::Warning,
            "setting 9 (exempt gate value) " + quoted(gate) +
                " is beyond -32768 to 32767: it "
                "reads as " +
                formatNumber(config.exemptGateValue) + "; write a smaller number");
    if (config.ledgerPath.find('\\') != std::string::npos)
        add(checker, name, lineOf(6), Severity::Warning,
            "setting 7 (ledger) " + quoted(config.ledgerPath) +
                " holds a backslash: on Linux that is a letter of the name, not a directory, so "
                "GATEKEEP finds no ledger and reminds nobody; write the Linux path, such as " +
                checker.zoxDirectory + "/KITTY.DAT");
    else if (!config.ledgerPath.empty() && !looksLikeCallsignList(config.ledgerPath) &&
             !isNumberText(config.ledgerPath) && access(config.ledgerPath.c_str(), F_OK) != 0)
        add(checker, name, lineOf(6), Severity::Warning,
            "setting 7 (ledger) " + quoted(config.ledgerPath) +
                " does not exist: the contribution reminder is off for everybody; write the "
                "path of KITTY's ledger, such as " +
                checker.zoxDirectory + "/KITTY.DAT");
    checker.noRemindLine = lineOf(7);
    checker.memberListLine = lineOf(5);
    checkLowerCaseCallsigns(checker, name, lineOf(7), config.noRemindList, "the no-remind list");
    return config;
}

bool isDefaultLine(const std::string& line)
{
    return !line.empty() && line.front() == '*';
}

// Spaces that a station cannot know of or cannot send: a reply is words joined by single
// spaces, and a challenge never asks for a space.
void checkPasswordSpaces(Checker& checker, const std::string& name, std::size_t editorLine,
                         const std::string& password, bool plain, const std::string& whose,
                         const std::string& stations, const std::string& head)
{
    const bool spacesOnly = password.find_first_not_of(' ') == std::string::npos;
    std::string trouble;
    if (spacesOnly)
        trouble = "is made of spaces only: there is no character to ask for, and the "
                  "station is refused";
    else if (password.front() == ' ')
        trouble = "begins with a space (two spaces after the " + head + ")";
    else if (password.back() == ' ')
        trouble = "ends with a space";
    else if (password.find("  ") != std::string::npos)
        trouble = "holds two spaces in a row";
    if (trouble.empty())
        return;
    std::string effect;
    if (plain)
        effect = " A plain password is sent whole, and a reply never holds a space at either "
                 "end or two in a row, so only the master password admits " +
                 stations + ".";
    else if (password.front() == ' ' && password.find_first_not_of(' ') != std::string::npos)
        effect = " The space counts, so every position is one more than the station "
                 "counts: its right answers are refused, and reported to the sysop as an "
                 "illegal access.";
    else if (spacesOnly)
        effect = "";
    else if (password.find("  ") != std::string::npos)
        effect = " Each space counts as a position, so the station must count both.";
    else if (password.back() == ' ')
        effect = " A challenge never asks for it, but the station may not know that it is "
                 "there.";
    add(checker, name, editorLine, Severity::Warning,
        whose + " " + trouble + "." + effect + " Write one space after the " + head +
            " and the password without spaces");
}

// PSWD.LIS: the station lines that the search finds, the default lines and what they put in force.
void checkPasswordList(Checker& checker, Language language)
{
    const DosFile file = readDosFile("PSWD.LIS", "PSWD.LIS");
    const std::string name = file.name;
    // GATEKEEP keeps the door shut when a PSWD.LIS is there but cannot be read; only a list that
    // is not there at all means that no passwords are in force.
    const std::string shut =
        "GATEKEEP disconnects every station that comes in at a gate that asks for passwords, "
        "without telling it why and without a notice to the sysop";
    struct stat link {};
    if (file.state == FileState::Missing && (lstat("PSWD.LIS", &link) == 0 || errno != ENOENT)) {
        add(checker, name, 1, Severity::Error,
            "is a link to nothing, or cannot be looked at by this user: " + shut +
                "; put the file itself in its place, readable by the user that runs the BBS");
        return;
    }
    if (file.state == FileState::Missing) {
        add(checker, name, 1, Severity::Note,
            "there is no PSWD.LIS: no password is asked, and every station gets in");
        return;
    }
    checkDosForm(checker, file, LastLine::Dropped, true, shut);
    std::map<std::string, std::size_t> stationLines;
    std::size_t lastDefault = 0;
    // Stations listed without a password of their own above every default line: the search stops
    // at their line before it reads a default line, so nothing puts a password in force for them.
    std::vector<std::pair<std::string, std::size_t>> openAbove;
    for (const DosLine& line : linesBeforeMark(file)) {
        if (line.text.empty())
            continue;
        PasswordLookup lookup;
        parsePasswordLine(line.text, lookup);
        const bool hasSpace = line.text.find(' ') != std::string::npos;
        const std::string& password = lookup.password;
        if (isDefaultLine(line.text)) {
            if (lastDefault != 0)
                add(checker, name, line.editorLine, Severity::Warning,
                    "a second default line: stations listed between line " +
                        std::to_string(lastDefault) + " and this one take the default of line " +
                        std::to_string(lastDefault) +
                        ", stations listed below and stations not listed take this one's; keep "
                        "one default line, at the top");
            lastDefault = line.editorLine;
            if (!hasSpace && line.text != "*")
                add(checker, name, line.editorLine, Severity::Warning,
                    "the default line " + quoted(line.text) +
                        " has no space, so its default password is empty: stations not listed "
                        "are refused; write \"* password\" with a space");
            std::string inForce;
            if (password.empty())
                inForce =
                    "no default password: a new user (while there is no QUESTION.NOV) sees "
                    "PSWD.NEW "
                    "(PSWD.NOV) and is disconnected, a station not listed sees PSWD.NEG (PSWD.NON) "
                    "and is disconnected, and the sysop gets a notice of each";
            else if (password == "*")
                inForce = "default password \"*\": stations not listed get in without a "
                          "challenge, new users are refused, and a listed station without a "
                          "password of its own is challenged on the one character \"*\"";
            else if (!lookup.plainPassword && password.find_first_not_of(' ') == std::string::npos)
                inForce = "a default password of spaces only, which leaves nothing to ask for: a "
                          "station not listed, or listed without a password, sees PSWD.NEG "
                          "(PSWD.NON) and is disconnected, new users are refused, and the sysop "
                          "gets a notice of each";
            else if (lookup.plainPassword)
                inForce = "a plain default password: stations not listed, and listed ones "
                          "written as the callsign alone, must send it whole, once, while a "
                          "listed one with a space and nothing after it is challenged on it by "
                          "positions; new users are refused";
            else
                inForce = "a default password: stations not listed, and listed ones without a "
                          "password, are challenged on it; new users are refused";
            add(checker, name, line.editorLine, Severity::Note,
                "default line: passwords are in force for the stations listed below it and for "
                "stations not listed; " +
                    inForce);
            if (!password.empty())
                checkPasswordSpaces(checker, name, line.editorLine, password, lookup.plainPassword,
                                    "the default password", "the stations that take it", "*");
            continue;
        }
        const std::size_t space = line.text.find(' ');
        const std::string field = line.text.substr(0, space);
        const std::string callsign = upperCase(field);
        if (!isPlainCallsign(callsign)) {
            std::string why = "a callsign is made of A to Z and 0 to 9 only";
            if (field.find('\t') != std::string::npos)
                why = "a TAB does not separate the callsign from the password; write one space";
            else if (field.find('-') != std::string::npos)
                why = "the SSID is dropped from the callsign before the search; write the "
                      "callsign without it";
            add(checker, name, line.editorLine, Severity::Warning,
                "the first field " + quoted(field) +
                    " is no callsign, so no station ever finds "
                    "this line: " +
                    why);
            continue;
        }
        checker.stations.insert(callsign);
        const auto seen = stationLines.find(callsign);
        if (seen != stationLines.end()) {
            add(checker, name, line.editorLine, Severity::Warning,
                callsign + " is listed on line " + std::to_string(seen->second) +
                    " already: the search stops there and never reaches this line; keep one "
                    "line for each station");
            continue;
        }
        stationLines[callsign] = line.editorLine;
        if (!hasSpace || password.empty()) {
            if (lastDefault == 0)
                openAbove.emplace_back(callsign, line.editorLine);
            continue;
        }
        checkPasswordSpaces(checker, name, line.editorLine, password, lookup.plainPassword,
                            "the password of " + callsign, callsign, "callsign");
    }
    // The line that comes with the mark is never read: when it is the only default line, the
    // list puts no password in force at all.
    if (lastDefault == 0 && !file.lines.empty() && file.lines.back().endOfInput &&
        isDefaultLine(file.lines.back().text))
        add(checker, name, file.lines.back().editorLine, Severity::Warning,
            "this default line is never read (no line end after it), and there is no other: no "
            "password is in force, so every station that is not listed gets in without a "
            "challenge, and so does a new user; end the line with CR LF");
    if (lastDefault == 0)
        return;
    for (const auto& [callsign, number] : openAbove)
        add(checker, name, number, Severity::Warning,
            callsign + " is listed without a password above the default line on line " +
                std::to_string(lastDefault) +
                ": the search stops at this line before it reads a default line, so no password "
                "is in force for " +
                callsign +
                " and it gets in without a challenge; give it a password, or put the "
                "default line above it");
    // A default line puts passwords in force: the refused stations are shown these texts.
    const bool french = language == Language::French;
    struct RefusalText {
        const char* name;
        const char* who;
        bool shown;
    };
    const RefusalText texts[] = {
        {french ? "PSWD.NON" : "PSWD.NEG", "a station without a usable password", true},
        {french ? "PSWD.NOV" : "PSWD.NEW", "a new user", access("QUESTION.NOV", F_OK) != 0},
    };
    for (const RefusalText& text : texts)
        if (text.shown && access(text.name, F_OK) != 0)
            add(checker, text.name, 1, Severity::Warning,
                std::string("there is no ") + text.name + ": the default line on line " +
                    std::to_string(lastDefault) + " of PSWD.LIS puts passwords in force, and " +
                    text.who + " is disconnected without a word; write the text, in " +
                    (french ? "French" : "English"));
}

// A ledger, GATEKEEP's or KITTY's: every line takes part in the search, which finds a callsign
// anywhere in a line.
void checkLedger(Checker& checker, const DosFile& file, const std::string& today)
{
    checkDosForm(checker, file, LastLine::Taken, true);
    if (file.state != FileState::Read)
        return;
    const std::string& name = file.name;
    const std::vector<DosLine> lines = linesTestedFirst(file);
    FieldSplitter splitter;
    std::map<std::string, std::size_t> ownLines;
    const std::string todayKey = today.substr(6, 4) + today.substr(0, 2) + today.substr(3, 2);
    for (const DosLine& line : lines) {
        if (line.text.empty())
            continue;
        if (line.text.front() == '#')
            add(checker, name, line.editorLine, Severity::Warning,
                "the ledger has no comment lines: a callsign in this line finds it like any "
                "other line; remove the line");
        setDelimiter(splitter, ';');
        resetPosition(splitter);
        const std::string callsign = trimmedEnd(nextField(splitter, line.text));
        const std::string total = nextField(splitter, line.text);
        nextField(splitter, line.text);
        // The day count takes the month, the day and the year from the first ten characters;
        // spaces behind the date change nothing.
        const std::string date = trimmedEnd(nextField(splitter, line.text));
        checkLowerCaseCallsigns(checker, name, line.editorLine, callsign, "the ledger");
        if (isPlainCallsign(callsign)) {
            checker.stations.insert(callsign);
            const auto seen = ownLines.find(callsign);
            if (seen != ownLines.end())
                add(checker, name, line.editorLine, Severity::Warning,
                    callsign + " has a line above (line " + std::to_string(seen->second) +
                        "): the search stops at the first, so this line is never read; keep one "
                        "line for each station");
            else
                ownLines[callsign] = line.editorLine;
        }
        if (date.empty()) {
            if (!total.empty())
                add(checker, name, line.editorLine, Severity::Warning,
                    "a total but no date: the empty date counts as long ago, so the station is "
                    "told that its contribution is due since thousands of days; write the "
                    "date of the last contribution as MM-DD-YYYY");
            continue;
        }
        bool form = date.size() == 10 && date[2] == '-' && date[5] == '-';
        for (const std::size_t index : {0, 1, 3, 4, 6, 7, 8, 9})
            form = form && isDigit(date[index]);
        const int month = form ? std::stoi(date.substr(0, 2)) : 0;
        const int day = form ? std::stoi(date.substr(3, 2)) : 0;
        const int year = form ? std::stoi(date.substr(6, 4)) : 0;
        static const int monthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (!form || month < 1 || month > 12 || day < 1 || day > monthDays[month - 1]) {
            add(checker, name, line.editorLine, Severity::Warning,
                "the date " + quoted(date) +
                    " is not a date in the form MM-DD-YYYY (two-digit month, two-digit day, "
                    "four-digit year): its day count comes out wrong; write it so, such as " +
                    today);
            continue;
        }
        if (year >= 1980 && year <= 1999)
            add(checker, name, line.editorLine, Severity::Warning,
                "the date " + date +
                    " is of the 1990s: the programs count the year by its last two digits, so "
                    "from 2000 on such a date lies in the future and the contribution is never "
                    "due again; write the date of the last contribution, of 2000 or later");
        else if (year < 1980 || year > 2079)
            add(checker, name, line.editorLine, Severity::Warning,
                "the date " + date +
                    " lies outside 1980 to 2079, the years that the programs count; write the "
                    "date of the last contribution");
        else if (date.substr(6, 4) + date.substr(0, 2) + date.substr(3, 2) > todayKey)
            add(checker, name, line.editorLine, Severity::Warning,
                "the date " + date + " is later than today (" + today +
                    "): the contribution is not due for more than a year; write the date of the "
                    "last contribution");
    }
    // Which line each station finds: the first in which its callsign stands, also inside a
    // longer callsign.
    for (const auto& [station, occurrence] :
         stationsIn(file.bytes.substr(0, file.textEnd), checker.stations)) {
        const DosLine* line = lineAt(lines, occurrence.offset);
        if (line == nullptr)
            continue;
        FieldSplitter own;
        const std::string holder = trimmedEnd(nextField(own, line->text));
        if (holder != station)
            add(checker, name, line->editorLine, Severity::Warning,
                station + " finds this line, the record of " + visibleText(holder) + ", because " +
                    station +
                    " stands in it: KITTY shows it this record, and GATEKEEP reminds it by "
                    "this date; put the line of " +
                    station + " above it, or keep one callsign from being part of another");
    }
}

void checkQuestionnaire(Checker& checker)
{
    const DosFile questions = readDosFile("QUESTION.NOV", "QUESTION.NOV");
    checkDosForm(checker, questions, LastLine::Dropped, false);
    const DosFile welcome = readDosFile("NOUVEAU.BVN", "NOUVEAU.BVN");
    checkDosForm(checker, welcome, LastLine::Dropped, false);
    if (welcome.state == FileState::Missing)
        add(checker, welcome.name, 1, Severity::Warning,
            "there is no NOUVEAU.BVN: a new user is shown nothing on connecting; write the "
            "welcome text for new users");
    if (questions.state != FileState::Read)
        return;
    const std::vector<DosLine> lines = linesBeforeMark(questions);
    std::size_t count = 0;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string& text = lines[index].text;
        if (!text.empty() && text.front() == '#')
            continue;
        ++count;
        if (text.size() > 1 && text.front() == ' ' &&
            text.find_first_not_of(' ') != std::string::npos &&
            text[text.find_first_not_of(' ')] == '#')
            add(checker, questions.name, lines[index].editorLine, Severity::Warning,
                "this line begins with a space and then \"#\": it is a question, not a comment; "
                "put the \"#\" first");
        if (!text.empty())
            continue;
        const auto later = std::find_if(
            lines.begin() + static_cast<std::ptrdiff_t>(index) + 1, lines.end(),
            [](const DosLine& each) { return each.text.empty() || each.text.front() != '#'; });
        if (later != lines.end())
            add(checker, questions.name, lines[index].editorLine, Severity::Warning,
                "an empty line ends the questions here: question " + std::to_string(count) +
                    " and those below it (from line " + std::to_string(later->editorLine) +
                    ") are never asked; remove the empty line");
        break;
    }
    if (welcome.state != FileState::Read)
        return;
    const std::vector<DosLine> shown = linesBeforeMark(welcome);
    const std::string last = shown.empty() ? std::string() : trimmedEnd(shown.back().text);
    if (last.empty() || (last.back() != '?' && last.back() != ':'))
        add(checker, welcome.name, shown.empty() ? 1 : shown.back().editorLine, Severity::Warning,
            "NOUVEAU.BVN does not end with a question, but the new user's reply to it is the "
            "first answer that the sysop gets (QUESTION.NOV's questions come after it); end it "
            "with the first question, such as \"Your name?\"");
}

void checkBulletins(Checker& checker)
{
    for (const char* const fixed : {"PSWD.NEW", "PSWD.NOV", "PSWD.NEG", "PSWD.NON"})
        checkDosForm(checker, readDosFile(fixed, fixed), LastLine::Dropped, false);
    const DosFile common = readDosFile("COMMUN.BVN", "COMMUN.BVN");
    if (common.state == FileState::Missing)
        add(checker, common.name, 1, Severity::Warning,
            "there is no COMMUN.BVN: a station without a bulletin of its own is shown no "
            "bulletin; write the common bulletin");
    checkDosForm(checker, common, LastLine::Dropped, false);

    std::vector<std::string> names;
    if (DIR* directory = opendir(".")) {
        while (const dirent* entry = readdir(directory))
            names.emplace_back(entry->d_name);
        closedir(directory);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& entry : names) {
        if (entry.size() <= 4 || entry.compare(entry.size() - 4, 4, ".BVN") != 0 ||
            entry == "NOUVEAU.BVN" || entry == "COMMUN.BVN")
            continue;
        const std::string station = entry.substr(0, entry.size() - 4);
        if (!isPlainCallsign(station)) {
            add(checker, entry, 1, Severity::Warning,
                "this bulletin is named for no callsign (A to Z and 0 to 9, upper case): no "
                "station is ever shown it; name it CALLSIGN.BVN");
            continue;
        }
        checkDosForm(checker, readDosFile(entry, entry), LastLine::Dropped, false);
    }
    // Linux tells upper from lower case in file names; DOS did not.
    for (const char* const fixed :
         {"GATEKEEP.CNF", "PSWD.LIS", "PSWD.NEW", "PSWD.NOV", "PSWD.NEG", "PSWD.NON",
          "QUESTION.NOV", "NOUVEAU.BVN", "COMMUN.BVN", "EXEMPT.LIS", "MAIL.IN"}) {
        if (access(fixed, F_OK) == 0)
            continue;
        for (const std::string& entry : names)
            if (entry != fixed && upperCase(entry) == fixed)
                add(checker, entry, 1, Severity::Warning,
                    std::string("GATEKEEP reads ") + fixed +
                        ", in upper case, and Linux tells the cases apart: rename this file " +
                        fixed);
    }
    // A station's own bulletin whose extension is in lower case is never shown to the station
    // (one whose callsign is in lower case is named for no callsign, above).
    for (const std::string& entry : names) {
        const std::string upper = upperCase(entry);
        if (upper.size() <= 4 || upper.compare(upper.size() - 4, 4, ".BVN") != 0 ||
            entry.compare(entry.size() - 4, 4, ".BVN") == 0 || upper == "NOUVEAU.BVN" ||
            upper == "COMMUN.BVN" || !isPlainCallsign(upper.substr(0, upper.size() - 4)) ||
            access(upper.c_str(), F_OK) == 0)
            continue;
        add(checker, entry, 1, Severity::Warning,
            "GATEKEEP shows a station its bulletin " + upper +
                ", in upper case, and Linux tells the cases apart: rename this file " + upper);
    }
}

void checkExemptList(Checker& checker)
{
    const DosFile file = readDosFile("EXEMPT.LIS", "EXEMPT.LIS");
    checkDosForm(checker, file, LastLine::Dropped, false);
    for (const DosLine& line : linesBeforeMark(file)) {
        const std::string& text = line.text;
        if (text.empty())
            continue;
        const std::string trimmed = trimmedEnd(
            text.substr(std::min(text.size(), text.find_first_not_of(" \t") == std::string::npos
                                                  ? text.size()
                                                  : text.find_first_not_of(" \t"))));
        if (isPlainCallsign(text)) {
            checker.stations.insert(text);
            continue;
        }
        if (trimmed != text && isPlainCallsign(trimmed)) {
            add(checker, file.name, line.editorLine, Severity::Warning,
                "the line " + quoted(text) + " has a space or TAB around the callsign, so it " +
                    "names nobody (the whole line must equal the callsign); remove it");
            continue;
        }
        const std::size_t dash = text.find('-');
        if (dash != std::string::npos && isPlainCallsign(upperCase(text.substr(0, dash))))
            add(checker, file.name, line.editorLine, Severity::Warning,
                "the line " + quoted(text) +
                    " holds an SSID, so it names nobody (the whole line must equal the "
                    "callsign, which has no SSID); write the callsign alone");
        else
            checkLowerCaseCallsigns(checker, file.name, line.editorLine, text, "EXEMPT.LIS");
    }
}

void checkMemberList(Checker& checker, const GatekeeperConfig& config)
{
    if (config.memberListPath.empty())
        return;
    const DosFile file = readDosFile(config.memberListPath, config.memberListPath);
    checkDosForm(checker, file, LastLine::NotLines, false);
    if (file.state == FileState::Missing && isRegularFile(config.ledgerPath))
        add(checker, "GATEKEEP.CNF", checker.memberListLine, Severity::Warning,
            "the member list " + quoted(config.memberListPath) +
                " (setting 6) does not exist: nobody is a member, so nobody is reminded; write "
                "the path of the member list");
    for (const DosLine& line : splitDosLines(file.bytes, file.bytes.size()))
        checkLowerCaseCallsigns(checker, file.name, line.editorLine, line.text, "the member list");
    collectStations(checker, file.bytes);
}

void checkWriting(Checker& checker)
{
    if (access(".", W_OK) != 0)
        add(checker, ".", 1, Severity::Error,
            "this user cannot write the BBS directory: GATEKEEP can save no challenge and no "
            "answers file; run gatekeep-check as the user that runs the BBS, and give that user "
            "the directory");
    struct stat status {};
    if (stat("MAIL.IN", &status) != 0)
        return;
    if (!S_ISREG(status.st_mode))
        add(checker, "MAIL.IN", 1, Severity::Error,
            "is not a regular file: no notice reaches the sysop; remove it, GATEKEEP makes the "
            "file");
    else if (access("MAIL.IN", W_OK) != 0)
        add(checker, "MAIL.IN", 1, Severity::Error,
            "this user cannot write MAIL.IN: every notice is lost; give the user that runs the "
            "BBS write permission");
}

void checkKitty(Checker& checker, const GatekeeperConfig& config, const std::string& today)
{
    const std::string ledgerPath = checker.zoxDirectory + "/KITTY.DAT";
    const std::string addressPath = checker.zoxDirectory + "/KITTY.CNF";
    const DosFile ledger = readDosFile(ledgerPath, ledgerPath);
    const bool gatekeepLedger = isRegularFile(config.ledgerPath);
    if (ledger.state == FileState::Missing) {
        if (gatekeepLedger)
            add(checker, ledgerPath, 1, Severity::Warning,
                "KITTY's ledger is missing, so KITTY tells every caller that the contribution "
                "system is not active, while GATEKEEP reminds members from " +
                    config.ledgerPath +
                    "; set KITTY_ROOT for KITTY to the directory that holds ZOX/KITTY.DAT "
                    "(gatekeep-check --kitty-root DIR checks another)");
        return;
    }
    if (gatekeepLedger && !sameFile(ledgerPath, config.ledgerPath))
        add(checker, ledgerPath, 1, Severity::Warning,
            "KITTY reads this ledger, GATEKEEP another one (" + config.ledgerPath +
                "): a station may be reminded by one and told the other by the other; make "
                "setting 7 the path of this file");
    if (!gatekeepLedger || !sameFile(ledgerPath, config.ledgerPath))
        checkLedger(checker, ledger, today);
    const DosFile address = readDosFile(addressPath, addressPath);
    if (address.state == FileState::Missing)
        add(checker, addressPath, 1, Severity::Warning,
            "there is no KITTY.CNF: KITTY tells callers to send their contribution to an "
            "address that it does not show; write the four lines of the address");
    checkDosForm(checker, address, LastLine::Taken, false);
}

} // namespace

std::string visibleText(const std::string& text)
{
    return printableText(text, Unprintable::HexEscape);
}

CheckReport checkBbsDirectory(const std::string& zoxDirectory)
{
    Checker checker;
    checker.zoxDirectory = zoxDirectory;
    const std::string today = todayDate();
    const GatekeeperConfig config = checkConfiguration(checker);
    collectStations(checker, config.noRemindList);
    checkWriting(checker);
    checkPasswordList(checker, config.language);
    checkExemptList(checker);
    checkMemberList(checker, config);
    checkQuestionnaire(checker);
    checkBulletins(checker);
    if (!config.ledgerPath.empty() && isRegularFile(config.ledgerPath))
        checkLedger(checker, readDosFile(config.ledgerPath, config.ledgerPath), today);
    else if (!config.ledgerPath.empty() && access(config.ledgerPath.c_str(), F_OK) == 0)
        checkDosForm(checker, readDosFile(config.ledgerPath, config.ledgerPath), LastLine::Taken,
                     true);
    checkKitty(checker, config, today);

    // Membership and the no-remind list, once every file has named its stations.
    const DosFile members = readDosFile(config.memberListPath, config.memberListPath);
    if (members.state == FileState::Read)
        checkCallsignsInside(checker, members.name,
                             splitDosLines(members.bytes, members.bytes.size()), members.bytes,
                             "counts as a member");
    checkCallsignsInside(checker, "GATEKEEP.CNF", {}, config.noRemindList,
                         "is on the no-remind list", checker.noRemindLine);
    return checker.report;
}

std::string formatFinding(const Finding& finding)
{
    const char* severity = finding.severity == Severity::Error     ? "error"
                           : finding.severity == Severity::Warning ? "warning"
                                                                   : "note";
    return finding.file + ":" + std::to_string(finding.line) + ": " + severity + ": " +
           finding.text;
}

int checkExitCode(const CheckReport& report)
{
    int code = 0;
    for (const Finding& finding : report.findings) {
        if (finding.severity == Severity::Error)
            return 2;
        if (finding.severity == Severity::Warning)
            code = 1;
    }
    return code;
}
