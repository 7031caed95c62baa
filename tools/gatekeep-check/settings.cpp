// GATEKEEP.CNF: the nine settings as GATEKEEP takes them, the line that each comes from, and the
// mistakes that a missing or misplaced line makes.
#include "tools/gatekeep-check/settings.hpp"

#include "tools/gatekeep-check/callsigns.hpp"
#include "tools/gatekeep-check/directory.hpp"
#include "tools/gatekeep-check/dosform.hpp"
#include "tools/gatekeep-check/example.hpp"

#include "common/fields.hpp"
#include "common/numbers.hpp"
#include "common/textread.hpp"
#include "gatekeeper/passwordrules.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Reads the settings twice, once through the gatekeeper's own loader for the values in force and
// once line by line to know where each value stands, then reports the mistakes found.
// checkSettings, at the end, drives the rest: it checks the form of the file, collects the setting
// lines, looks for one line missing among them, lists the settings and then checks them in turn. A
// setting too long to hold or a recognised missing line cuts the checks short, since the later
// findings would only follow from it. Settings are indexed from 0 in the code and numbered from 1
// in the texts.
const char* const settingNames[9] = {
    "language",    "sysop callsign", "BBS callsign",   "challenge prompt",  "master password",
    "member list", "ledger",         "no-remind list", "exempt gate value",
};

// One line of a setting: its text as GATEKEEP takes it (empty for a line too long to hold).
struct SettingLine {
    std::string text;
    std::size_t editorLine = 1;
    // Tells a line too long to hold from a line that is really empty, as text is empty for both.
    bool cut = false;
    // Kept so that checkLongSettings can build a DosLine again for checkLongLine, after the walk
    // through the file is over.
    std::uint64_t length = 0;
};

// The lines of GATEKEEP.CNF that the nine settings come from, as nextNonCommentLine takes them.
struct SettingLines {
    std::string name;
    // The index is the setting, from 0: comment lines take no place here, but an empty line does,
    // so it counts as a setting with an empty value.
    std::vector<SettingLine> lines; // up to nine; fewer when the file ends before
    std::size_t lastLine = 1;       // where a missing setting is told

    // Takes any setting number, even one that the file ends before: a finding about such a setting
    // is placed at lastLine.
    std::size_t lineOf(std::size_t setting) const
    {
        return setting < lines.size() ? lines[setting].editorLine : lastLine;
    }
    // An absent setting and an empty line both give an empty string; a check that must tell them
    // apart looks at lines.size() as well.
    std::string raw(std::size_t setting) const
    {
        return setting < lines.size() ? lines[setting].text : std::string();
    }
};

// Walks the file once and copies the text of each setting line, because a DosLine is only valid
// while it is visited.
SettingLines settingLinesOf(const DosFile& file)
{
    SettingLines settings;
    settings.name = file.name;
    settings.lastLine =
        forEachLine(file, LineLoop::TestedFirst, [&settings](const DosLine& line) {
            // The ninth setting closes the list, and whatever follows it is passed over.
            if (settings.lines.size() < 9 && !isCommentLine(line.text))
                settings.lines.push_back({line.cut ? std::string() : std::string(line.text),
                                          line.editorLine, line.cut, line.length});
            // Goes on even when the nine settings are held, so that the walk is not stopped early
            // and lastLine comes from the whole of it.
            return true;
        }).lastLine;
    return settings;
}

// A setting too long to hold reads as empty: true when there is one.
bool checkLongSettings(CheckRun& run, const DosFile& file, const SettingLines& settings)
{
    bool anyCut = false;
    for (std::size_t index = 0; index < settings.lines.size(); ++index) {
        const SettingLine& line = settings.lines[index];
        anyCut = anyCut || line.cut;
        // The line is described anew from what was kept: no text, marked as cut, with its length
        // and editor line.
        if (line.cut)
            checkLongLine(run, file, DosLine{{}, true, line.length, 0, line.editorLine, false},
                          Severity::Error,
                          "GATEKEEP reads setting " + std::to_string(index + 1) + " (" +
                              settingNames[index] + ") as empty");
    }
    // True makes checkSettings leave out the checks of the single settings, which would take the
    // empty text for what the sysop wrote.
    return anyCut;
}

// Drops the first character that formatNumber puts before a number that is not negative, and keeps
// the minus sign of a negative one: 3 gives "3" and -1 gives "-1".
std::string gateValueText(std::int16_t value)
{
    return formatNumber(value).substr(value < 0 ? 0 : 1);
}

// Accepts spaces in front, one minus sign, then digits with spaces among them: "3", " -1" and "1
// 2" are numbers. Empty text, spaces alone and a lone "-" are not, so callers must treat an empty
// setting apart.
bool isNumberText(const std::string& text)
{
    const std::string trimmed = trimmedEnd(text);
    std::size_t index = trimmed.find_first_not_of(' ');
    if (index == std::string::npos)
        return false;
    if (trimmed[index] == '-')
        ++index;
    // The size test refuses a lone minus sign, for which all_of would be true over an empty range.
    return index < trimmed.size() &&
           std::all_of(trimmed.begin() + static_cast<std::ptrdiff_t>(index), trimmed.end(),
                       [](char b) { return isDigit(b) || b == ' '; });
}

// The number that a line of digits writes, as the sysop reads it (parseNumber skips the spaces
// between digits too), held far enough to tell whether it lies beyond 0 to 65535.
long long writtenNumber(const std::string& text)
{
    // Digits are taken only while the value is below 1000000000000, so it stays under ten times
    // that and cannot overflow, however long the line. A minus sign counts wherever it stands; the
    // callers first ask isNumberText, which allows it only before the digits.
    long long value = 0;
    bool negative = false;
    for (const char byte : text) {
        if (byte == '-')
            negative = true;
        else if (isDigit(byte) && value < 1000000000000LL)
            value = value * 10 + (byte - '0');
    }
    return negative ? -value : value;
}

// True for an existing file of any name, or else for the shape of a DOS name with a
// three-character extension. MEMBERS.LIS passes: its dot is at 7, three characters follow, and 11
// is within the limit of 12. A path with a slash passes only if the file exists.
bool looksLikeFileName(const std::string& text)
{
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
}

// Needs a callsign among the words and a space in the text, so a lone callsign is no list and
// fitsSetting tests for that separately. A dot or a slash rules the text out, as it then looks
// more like a path.
bool looksLikeCallsignList(const std::string& text)
{
    std::size_t callsigns = 0;
    for (const Word& word : wordsOf(text))
        callsigns += looksLikeCallsign(word.text) ? 1 : 0;
    return callsigns > 0 && text.find(' ') != std::string::npos &&
           text.find('.') == std::string::npos && text.find('/') == std::string::npos;
}

// Covers the short files that missingSettingLine could not explain. The settings without a line
// are the last ones, since lines fill the places from the top: with seven lines read, the finding
// names 8 and 9.
void checkSettingCount(CheckRun& run, const SettingLines& settings)
{
    const std::size_t count = settings.lines.size();
    if (count >= 9)
        return;
    std::string missing;
    for (std::size_t index = count; index < 9; ++index)
        missing += (missing.empty() ? "" : ", ") + std::to_string(index + 1);
    addFinding(run, settings.name, settings.lastLine, Severity::Error,
               "the file holds only " + std::to_string(count) +
                   " of the nine settings: " + (count == 8 ? "setting " : "settings ") + missing +
                   (count == 8 ? " is" : " are") +
                   " empty; when a line is missing, every later setting moves up by one place, "
                   "so check each setting above against the list of nine");
}

// A prompt is words for the station: spaces, a line break, or a colon or question mark at its end.
bool looksLikePrompt(const std::string& text)
{
    // The text "^M" is looked for as two characters, a caret and an M. An ending ">" counts as a
    // prompt too.
    return text.find(' ') != std::string::npos || text.find("^M") != std::string::npos ||
           (!text.empty() && (text.back() == ':' || text.back() == '?' || text.back() == '>'));
}

// Whether the line looks like what setting `setting` (from 0) holds, so that a line missing above
// shows in lines that fit the setting below their own.
bool fitsSetting(std::size_t setting, const std::string& text)
{
    switch (setting) {
    case 0:
        return !text.empty() && std::string("EeFf").find(text.front()) != std::string::npos;
    case 1:
        return looksLikeCallsign(upperCase(text));
    case 2:
        return text.empty() || looksLikeCallsign(upperCase(text));
    case 3:
        return text.empty() || looksLikePrompt(text);
    case 4:
        // A password that holds a space or ends in a colon does not fit, because it cannot be told
        // from a prompt.
        return !text.empty() && !looksLikeFileName(text) && !looksLikePrompt(text);
    case 5:
    case 6:
        // An empty line gets past the number and list tests, so what is refused here is text that
        // plainly belongs to setting 8 or 9, or a lone callsign.
        return !isNumberText(text) && !looksLikeCallsignList(text) &&
               !looksLikeCallsign(upperCase(text));
    case 7:
        return !isNumberText(text) && !looksLikeFileName(text);
    default:
        return text.empty() || isNumberText(text);
    }
}

// Where the one line missing among the settings may stand: the settings from `first` to `last`
// (from 0); the lines of the settings below `last` have surely moved up by one place.
struct MissingLine {
    std::size_t first = 0;
    std::size_t last = 0;
};

// One line missing: eight settings read, which do not fit their places, while the lines from
// some place on fit the setting below their own.
std::optional<MissingLine> missingSettingLine(const SettingLines& settings)
{
    if (settings.lines.size() != 8)
        return std::nullopt;
    bool straight = true;
    for (std::size_t index = 0; index < 8; ++index)
        straight = straight && fitsSetting(index, settings.raw(index));
    // Eight lines that fit their own places mean that only the last setting lacks its line, which
    // checkSettingCount tells.
    if (straight)
        return std::nullopt;
    std::optional<MissingLine> missing;
    // Here moved is the first line supposed to have moved up: the lines above it are tested
    // against their own setting, and it and those below against the next one.
    for (std::size_t moved = 0; moved < 8; ++moved) {
        bool fits = true;
        for (std::size_t index = 0; index < 8 && fits; ++index)
            fits = fitsSetting(index < moved ? index : index + 1, settings.raw(index));
        if (!fits)
            continue;
        // More than one place can explain the file: when only one callsign line stands where two
        // belong, settings 2 and 3 may both be the missing one. The places that fit form a range
        // without gaps, because a place between two that fit has its lines tested by the same
        // comparisons.
        if (!missing)
            missing = MissingLine{moved, moved};
        missing->last = moved;
    }
    return missing;
}

// The nine settings as GATEKEEP takes them, one a line, with the line of the file each comes from.
// A line meant as the master password that a missing line moved into the prompt is not shown.
void showSettings(CheckRun& run, const GatekeeperConfig& config, const SettingLines& settings,
                  const std::optional<MissingLine>& missing)
{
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
        gateValueText(config.exemptGateValue),
    };
    for (std::size_t index = 0; index < 9; ++index) {
        // The index is one digit and the longest name has 17 letters and spaces, so the head takes
        // 23 characters and fits.
        char head[40];
        std::snprintf(head, sizeof head, "  %zu %-18s ", index + 1, settingNames[index]);
        // The language, the master password's description and the gate value are the check's own
        // wording or a number, so they go without quotes.
        std::string shown =
            index == 0 || index == 4 || index == 8 ? values[index] : quoted(values[index]);
        if (index == 4 && values[index].empty())
            shown = "(empty)";
        // With the gap at setting 4 or above, the fourth line read is the one meant as setting 5,
        // so the prompt in force is really a secret; only its length goes into the report.
        if (index == 3 && missing && missing->last <= 3)
            shown = "(meant as the master password: not shown, " +
                    std::to_string(config.challengePrompt.size()) + " characters)";
        const std::string from = index < settings.lines.size()
                                     ? "line " + std::to_string(settings.lines[index].editorLine)
                                     : "no line: the file ends before it";
        run.report.settings.push_back(head + shown + "   (" + from + ")");
    }
}

std::string settingName(std::size_t setting)
{
    return "setting " + std::to_string(setting + 1) + " (" + settingNames[setting] + ")";
}

// What the moved lines cost, the worst first.
std::string shiftConsequences(const SettingLines& settings, std::size_t moved)
{
    std::vector<std::string> costs;
    // With the gap at place 3 or above, index 3 holds the text meant for index 4.
    if (moved <= 3)
        costs.push_back("line " + std::to_string(settings.lineOf(3)) +
                        ", meant as the master password, is now setting 4, the challenge "
                        "prompt: every station that is challenged is shown it");
    else if (moved == 4 && settings.raw(4).empty())
        costs.push_back("setting 5 (master password) is empty, so no master password works");
    else if (moved == 4)
        costs.push_back("line " + std::to_string(settings.lineOf(4)) +
                        ", meant as the member list, is now the master password: whoever types "
                        "the member list's name passes any challenge");
    // For a gap up to place 6, index 6 holds the line meant as the no-remind list.
    if (moved <= 6)
        costs.push_back(
            "setting 7 (ledger) now holds " +
            (settings.raw(6).empty() ? std::string("an empty line") : quoted(settings.raw(6))) +
            ", which names no file: the contribution reminder is off");
    // In all eight cases the last line read is the one meant as setting 9. A gate of 0 adds no
    // cost.
    const std::string gate = settings.raw(7);
    if (isNumberText(gate) && writtenNumber(gate) != 0)
        costs.push_back("setting 9 (exempt gate value) is empty, so the stations that come in "
                        "at gate " +
                        trimmedEnd(gate) + " are asked for passwords");
    std::string text;
    for (const std::string& cost : costs)
        text += (text.empty() ? "Worst: " : "; ") + cost;
    return text;
}

// The one finding of a missing line: which setting it was, what moved where, and what it costs.
void checkMissingLine(CheckRun& run, const SettingLines& settings, const MissingLine& missing)
{
    std::string which = settingName(missing.first);
    for (std::size_t setting = missing.first + 1; setting <= missing.last; ++setting)
        which += " or " + settingName(setting);
    std::string moved;
    // The index stops at 7, so index + 1 stays within the nine names.
    for (std::size_t index = missing.last; index < 8; ++index)
        moved += (moved.empty() ? "" : ", ") + std::string("line ") +
                 std::to_string(settings.lineOf(index)) + " (the " + settingNames[index + 1] +
                 ") " + (moved.empty() ? "is read as " : "as ") + settingName(index);
    addFinding(
        run, settings.name, settings.lineOf(missing.last), Severity::Error,
        "the file holds only 8 of the nine settings, because a line is missing: " + which +
            " has no line of its own, so every line below it moved up by one place: " + moved +
            ", and setting 9 (exempt gate value) is empty. " +
            shiftConsequences(settings, missing.last) + ". Put the missing line back in its place");
}

void checkLanguage(CheckRun& run, const SettingLines& settings)
{
    // With no setting line at all the text is empty too, and checkSettingCount tells that instead.
    const std::string language = settings.raw(0);
    if (language.empty() && !settings.lines.empty())
        addFinding(run, settings.name, settings.lineOf(0), Severity::Warning,
                   "setting 1 (language) is an empty line, which reads as English; an empty line "
                   "is a setting: write English or French");
    else if (!language.empty() && std::string("EeFf").find(language.front()) == std::string::npos)
        addFinding(run, settings.name, settings.lineOf(0), Severity::Warning,
                   "setting 1 (language) " + quoted(language.substr(0, 40)) +
                       " does not begin with E or F: it reads as English; write English or "
                       "French");
}

// Settings 2 to 4: who the notices go to, the BBS that closes a questionnaire, the prompt.
void checkNames(CheckRun& run, const GatekeeperConfig& config, const SettingLines& settings)
{
    // Reported even when the file has no such line, unlike the two settings below, because without
    // this callsign the notices reach nobody.
    if (config.sysopCallsign.empty())
        addFinding(run, settings.name, settings.lineOf(1), Severity::Error,
                   "setting 2 (sysop callsign) is empty: every notice in MAIL.IN is addressed to "
                   "\"SP  < GATEK\" and reaches nobody; write the sysop's callsign");
    else if (!looksLikeCallsign(config.sysopCallsign))
        addFinding(run, settings.name, settings.lineOf(1), Severity::Warning,
                   "setting 2 (sysop callsign) " + quoted(config.sysopCallsign) +
                       " does not look like a callsign: the notices go to it; check that no line "
                       "is missing above");
    // The size test keeps a setting without a line out of this warning; checkSettingCount has
    // already listed it.
    if (settings.lines.size() > 2 && config.bbsCallsign.empty())
        addFinding(run, settings.name, settings.lineOf(2), Severity::Warning,
                   "setting 3 (BBS callsign) is empty: a new user's last line reads \"73 from "
                   "the sysop @\" and nothing; write the BBS's callsign");
    if (settings.lines.size() > 3 && config.challengePrompt.empty())
        addFinding(run, settings.name, settings.lineOf(3), Severity::Warning,
                   "setting 4 (challenge prompt) is empty: a challenge shows five numbers and no "
                   "word of what they are; write a prompt such as Password:");
}

// At most one finding is made, the first that applies. The texts give the length of the password
// at most, not the password itself, since the report may be read by others.
void checkMasterPassword(CheckRun& run, const GatekeeperConfig& config,
                         const SettingLines& settings)
{
    const std::string& master = config.masterPassword;
    const std::size_t line = settings.lineOf(4);
    // Must come first: front() and back() in the last test need a password that is not empty.
    if (master.empty())
        addFinding(run, settings.name, line, Severity::Warning,
                   "setting 5 (master password) is empty: no reply is the master password, so "
                   "only a station's own password admits it, and the sysop has no word that "
                   "passes any challenge; write one, if that is wanted");
    else if (isMasterPassword(master, exampleBbs().masterPassword))
        addFinding(run, settings.name, line, Severity::Error,
                   "setting 5 (master password) is the example BBS's, which the example prints: "
                   "whoever has read it passes any challenge, and so enters as any station; write "
                   "a master password of your own");
    else if (looksLikeFileName(master))
        addFinding(run, settings.name, line, Severity::Error,
                   "setting 5 (master password), of " + std::to_string(master.size()) +
                       " characters, is a file name: a line above is missing, so the member list "
                       "became the master password and lets in whoever types its name; put the "
                       "nine settings in their order");
    else if (const WindowsLetter letter = firstWindowsLetter(master);
             letter.offset != std::string::npos && !run.cnfSavedAsUtf8)
        addFinding(run, settings.name, line, Severity::Warning,
                   "setting 5 (master password) holds " + describeWindowsLetter(letter) +
                       ", which GATEKEEP and the sysop's terminal read: typed as the letter, the "
                       "master password never matches; write it in code page 437 (gatekeep-edit "
                       "GATEKEEP.CNF does) or without accents");
    else if (master.front() == ' ' || master.back() == ' ' ||
             master.find("  ") != std::string::npos)
        // The host passes a reply as words joined by single spaces.
        addFinding(run, settings.name, line, Severity::Warning,
                   "setting 5 (master password) has a space at its start or end, or two in a "
                   "row: a reply never has, so the master password never matches; remove the "
                   "spaces");
}

// Settings 6 and 7 name files: a number or callsigns there mean that a line is missing above.
void checkFileSettings(CheckRun& run, const GatekeeperConfig& config, const SettingLines& settings)
{
    // The braces give both values the type std::size_t, which the loop needs to deduce one type
    // for the list.
    for (const std::size_t setting : {std::size_t{5}, std::size_t{6}}) {
        const std::string& value = setting == 5 ? config.memberListPath : config.ledgerPath;
        const std::string head = "setting " + std::to_string(setting + 1) + " (" +
                                 settingNames[setting] + ") " + quoted(value);
        // An empty value is neither a number nor a list, so it passes without a finding.
        if (isNumberText(value))
            addFinding(run, settings.name, settings.lineOf(setting), Severity::Error,
                       head + " is a number where a file name stands: a line above is missing; "
                              "put the nine settings in their order");
        else if (looksLikeCallsignList(value))
            addFinding(run, settings.name, settings.lineOf(setting), Severity::Error,
                       head + " is a list of callsigns where a file name stands: a line above is "
                              "missing; put the nine settings in their order");
    }
}

void checkNoRemindSetting(CheckRun& run, const GatekeeperConfig& config,
                          const SettingLines& settings)
{
    // A number is tested first, as the sign of a line missing above; a file name here is more
    // likely a misunderstanding of the setting and gets only a warning.
    if (isNumberText(config.noRemindList))
        addFinding(run, settings.name, settings.lineOf(7), Severity::Error,
                   "setting 8 (no-remind list) " + quoted(config.noRemindList) +
                       " is a number where callsigns stand: a line above is missing; put the "
                       "nine settings in their order");
    else if (looksLikeFileName(config.noRemindList))
        addFinding(run, settings.name, settings.lineOf(7), Severity::Warning,
                   "setting 8 (no-remind list) " + quoted(config.noRemindList) +
                       " names a file, but the no-remind list is the text of this line itself: "
                       "the callsigns in that file are reminded; write the callsigns on this "
                       "line");
}

void checkGateSetting(CheckRun& run, const GatekeeperConfig& config, const SettingLines& settings)
{
    // Works on the text of the line, since the loaded value has 16 bits and no longer shows that
    // the number written was too large.
    const std::string gate = settings.raw(8);
    if (!gate.empty() && !isNumberText(gate)) {
        addFinding(run, settings.name, settings.lineOf(8), Severity::Error,
                   "setting 9 (exempt gate value) " + quoted(gate) +
                       " is not a number: it reads as " + gateValueText(config.exemptGateValue) +
                       "; write the gate value that asks no password, such as 3");
        return;
    }
    // What is left here is an empty setting, which gets no finding.
    if (!isNumberText(gate))
        return;
    // For 65539 the remainder is 3, so the line exempts gate 3. For -1 the remainder is -1, and
    // adding 65536 before the second remainder gives gate 65535.
    const long long written = writtenNumber(gate);
    if (written >= 0 && written <= 65535)
        return;
    // GATEKEEP reads the gate value of the command line by the same rule, so the value stands
    // for the gate whose number wraps to the same 16 bits.
    const long long sameGate = ((written % 65536) + 65536) % 65536;
    addFinding(run, settings.name, settings.lineOf(8), Severity::Warning,
               "setting 9 (exempt gate value) " + quoted(gate) +
                   " is outside 0 to 65535, the gate values that a host passes: GATEKEEP reads "
                   "it as " +
                   gateValueText(config.exemptGateValue) +
                   " (numbers wrap at 65536), as it reads gate " + std::to_string(sameGate) +
                   ", so the stations that come in at gate " + std::to_string(sameGate) +
                   " are asked no password, and those at the gate meant are asked one; write the "
                   "gate value, 0 to 65535");
}

void checkLedgerSetting(CheckRun& run, const GatekeeperConfig& config, const SettingLines& settings)
{
    const std::string& ledger = config.ledgerPath;
    // Tested before existence, so that a DOS path gets the advice that explains it and not just
    // the news that the file is missing. In the second test, lists and numbers are left out
    // because checkFileSettings has reported them, and an empty setting gets no finding.
    if (ledger.find('\\') != std::string::npos)
        addFinding(run, settings.name, settings.lineOf(6), Severity::Warning,
                   "setting 7 (ledger) " + quoted(ledger) +
                       " holds a backslash: on Linux that is a letter of the name, not a "
                       "directory, so GATEKEEP finds no ledger and reminds nobody; write the "
                       "Linux path, such as " +
                       run.zoxDirectory + "/KITTY.DAT");
    else if (!ledger.empty() && !looksLikeCallsignList(ledger) && !isNumberText(ledger) &&
             !isThere(run, ledger))
        addFinding(run, settings.name, settings.lineOf(6), Severity::Warning,
                   "setting 7 (ledger) " + quoted(ledger) +
                       " does not exist: the contribution reminder is off for everybody; write "
                       "the path of KITTY's ledger, such as " +
                       run.zoxDirectory + "/KITTY.DAT");
}

} // namespace

// Returns the configuration as loaded, whatever was found, so that the caller can go on with the
// values in force.
GatekeeperConfig checkSettings(CheckRun& run)
{
    const DosFile file = readFileOf(run, "GATEKEEP.CNF");
    if (file.state == FileState::Missing) {
        // When otherCaseNote has something to say, its text takes the place of the general advice.
        const std::string note = otherCaseNote(run, file.name);
        addFinding(run, file.name, 1, Severity::Error,
                   "there is no GATEKEEP.CNF in this directory: every setting is empty, so no "
                   "notice reaches the sysop and no master password works" +
                       (note.empty() ? "; write the nine settings" : note));
    }
    const DosForm form = checkDosForm(run, file, LastLine::Taken, Stake::Door);
    // Must be set before checkMasterPassword runs, which leaves out its warning about accented
    // letters when the whole file was saved as UTF-8.
    run.cnfSavedAsUtf8 = form.savedAsUtf8;
    const GatekeeperConfig config = loadConfigFrom(file.path);
    const SettingLines settings = settingLinesOf(file);
    // A guess about a missing line is only made from content that passed the check of its form.
    const std::optional<MissingLine> missing =
        form.contentChecked ? missingSettingLine(settings) : std::nullopt;
    showSettings(run, config, settings, missing);
    // Both line numbers are stored before the early returns below, so they are set on every path.
    run.noRemindLine = settings.lineOf(7);
    run.memberListLine = settings.lineOf(5);
    if (!form.contentChecked)
        return config;

    // A setting too long to hold is no setting that a sysop wrote: what the others would be
    // told would only follow from it.
    if (checkLongSettings(run, file, settings)) {
        checkKeptPrivate(run, file);
        return config;
    }
    // Stops after the one finding, as each line that moved would otherwise be reported as a
    // mistake of its own. checkKeptPrivate still runs, because it concerns the file and not its
    // settings.
    if (missing) {
        checkMissingLine(run, settings, *missing);
        checkKeptPrivate(run, file);
        return config;
    }
    checkSettingCount(run, settings);
    checkLanguage(run, settings);
    checkNames(run, config, settings);
    checkMasterPassword(run, config, settings);
    checkFileSettings(run, config, settings);
    checkNoRemindSetting(run, config, settings);
    checkGateSetting(run, config, settings);
    checkLedgerSetting(run, config, settings);
    checkLowerCaseCallsigns(run, settings.name, settings.lineOf(7), config.noRemindList,
                            "the no-remind list");
    checkKeptPrivate(run, file);
    return config;
}
