// The texts that GATEKEEP shows: the refusal and new-user texts, COMMUN.BVN and each station's
// CALLSIGN.BVN, and the names that Linux tells apart by letter case while DOS did not.
#include "tools/gatekeep-check/bulletins.hpp"

#include "tools/gatekeep-check/directory.hpp"
#include "tools/gatekeep-check/dosform.hpp"

#include "common/fields.hpp"
#include "gatekeeper/callargs.hpp"

#include <algorithm>
#include <vector>

namespace {

// At 1200 baud a station receives about 120 bytes a second: a minute is 7,200 bytes.
constexpr std::size_t bytesPerSecond = 120;
constexpr std::size_t bytesPerMinute = 60 * bytesPerSecond;

bool endsWithBvn(const std::string& name)
{
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".BVN") == 0;
}

// Every CALLSIGN.BVN: shown to its station as GATEKEEP shows a text.
void checkStationBulletins(CheckRun& run, const std::vector<std::string>& names)
{
    for (const std::string& entry : names) {
        if (!endsWithBvn(entry) || entry == "NOUVEAU.BVN" || entry == "COMMUN.BVN")
            continue;
        if (!isPlainCallsign(entry.substr(0, entry.size() - 4))) {
            addFinding(run, entry, 1, Severity::Warning,
                       "this bulletin is named for no callsign (A to Z and 0 to 9, upper case): "
                       "no station is ever shown it; name it CALLSIGN.BVN");
            continue;
        }
        const DosFile bulletin = readFileOf(run, entry);
        if (checkDosForm(run, bulletin, LastLine::Dropped, Stake::Text).contentChecked)
            checkSendingTime(run, bulletin,
                             entry.substr(0, entry.size() - 4) + " on each connection");
    }
}

bool isNamed(const CheckRun& run, const std::string& name)
{
    return std::any_of(run.report.findings.begin(), run.report.findings.end(),
                       [&name](const Finding& finding) { return finding.file == name; });
}

// A fixed file that is there only in other letter case, as a DOS disk copies it: the finding
// names the file that GATEKEEP reads, once. The files whose absence another finding tells
// (PSWD.LIS, GATEKEEP.CNF, the welcome and the refusal texts while a default line refuses) are told
// there.
void checkFixedNameCase(CheckRun& run)
{
    const struct {
        const char* name;
        const char* cost;
    } fixedFiles[] = {
        {"QUESTION.NOV", "no new user is asked the questions, and each meets the password stage"},
        {"EXEMPT.LIS", "no station is exempt from the bulletins"},
        {"MAIL.IN", "GATEKEEP appends its notices to a MAIL.IN of its own, and what that file "
                    "holds never reaches the sysop"},
        {"PSWD.NEW", "GATEKEEP shows nothing in its place"},
        {"PSWD.NOV", "GATEKEEP shows nothing in its place"},
        {"PSWD.NEG", "GATEKEEP shows nothing in its place"},
        {"PSWD.NON", "GATEKEEP shows nothing in its place"},
    };
    for (const auto& fixed : fixedFiles) {
        if (isThere(run, fixed.name) || isNamed(run, fixed.name))
            continue;
        const std::string note = otherCaseNote(run, fixed.name);
        if (!note.empty())
            addFinding(run, fixed.name, 1, Severity::Warning,
                       std::string("there is no ") + fixed.name + ": " + fixed.cost + note);
    }
}

// A station's own bulletin whose extension is in lower case is never shown to the station (one
// whose callsign is in lower case is named for no callsign, above).
void checkBulletinNameCase(CheckRun& run, const std::vector<std::string>& names)
{
    for (const std::string& entry : names) {
        const std::string upper = upperCase(entry);
        if (!endsWithBvn(upper) || endsWithBvn(entry) || upper == "NOUVEAU.BVN" ||
            upper == "COMMUN.BVN" || !isPlainCallsign(upper.substr(0, upper.size() - 4)) ||
            isThere(run, upper) || nameInOtherCase(run, upper) != entry)
            continue;
        addFinding(run, upper, 1, Severity::Warning,
                   "there is no " + upper + ": " + upper.substr(0, upper.size() - 4) +
                       " is shown COMMUN.BVN instead of its own bulletin" + otherCaseNote(run, upper));
    }
}

} // namespace

void checkSendingTime(CheckRun& run, const DosFile& file, const std::string& sentTo)
{
    // What showTextFile sends: each line before the mark, with CR LF.
    std::uint64_t bytes = 0;
    forEachLine(file, LineLoop::UntilMark, [&bytes](const DosLine& line) {
        bytes += line.length + 2;
        return true;
    });
    if (bytes <= bytesPerMinute)
        return;
    char minutes[32];
    const double exact = static_cast<double>(bytes) / static_cast<double>(bytesPerMinute);
    std::snprintf(minutes, sizeof minutes, exact < 10 ? "%.1f" : "%.0f", exact);
    addFinding(run, file.name, 1, Severity::Note,
               "GATEKEEP sends these " + std::to_string(bytes) + " bytes to " + sentTo +
                   ", which takes about " + minutes +
                   " minutes at 1200 baud (120 bytes a second), before the station can do "
                   "anything else; keep it under 7200 bytes, a minute");
}

void checkBulletins(CheckRun& run)
{
    const struct {
        const char* name;
        const char* sentTo;
    } texts[] = {
        {"PSWD.NEW", "every new user refused while passwords are in force"},
        {"PSWD.NOV", "every new user refused while passwords are in force"},
        {"PSWD.NEG", "every station refused for want of a password"},
        {"PSWD.NON", "every station refused for want of a password"},
    };
    for (const auto& text : texts) {
        const DosFile file = readFileOf(run, text.name);
        if (checkDosForm(run, file, LastLine::Dropped, Stake::Text).contentChecked)
            checkSendingTime(run, file, text.sentTo);
    }
    const DosFile common = readFileOf(run, "COMMUN.BVN");
    if (common.state == FileState::Missing) {
        const std::string note = otherCaseNote(run, common.name);
        addFinding(run, common.name, 1, Severity::Warning,
                   "there is no COMMUN.BVN: a station without a bulletin of its own is shown no "
                   "bulletin" +
                       (note.empty() ? "; write the common bulletin" : note));
    }
    if (checkDosForm(run, common, LastLine::Dropped, Stake::Text).contentChecked)
        checkSendingTime(run, common,
                         "every station without a bulletin of its own, on each connection");

    const std::vector<std::string>& names = sortedNamesInDirectory(run);
    checkStationBulletins(run, names);
    checkFixedNameCase(run);
    checkBulletinNameCase(run, names);
}
