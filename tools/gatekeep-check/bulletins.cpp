// The texts that GATEKEEP shows: the refusal and new-user texts, COMMUN.BVN and each station's
// CALLSIGN.BVN, and the names that Linux tells apart by letter case while DOS did not.
#include "tools/gatekeep-check/bulletins.hpp"

#include "tools/gatekeep-check/dosform.hpp"

#include "common/fields.hpp"
#include "gatekeeper/callargs.hpp"

#include <algorithm>
#include <dirent.h>
#include <vector>

namespace {

// At 1200 baud a station receives about 120 bytes a second: a minute is 7,200 bytes.
constexpr std::size_t bytesPerSecond = 120;
constexpr std::size_t bytesPerMinute = 60 * bytesPerSecond;

std::vector<std::string> sortedNamesInDirectory()
{
    std::vector<std::string> names;
    if (DIR* directory = opendir(".")) {
        while (const dirent* entry = readdir(directory))
            names.emplace_back(entry->d_name);
        closedir(directory);
    }
    std::sort(names.begin(), names.end());
    return names;
}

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
        if (checkDosForm(run, bulletin, LastLine::Dropped, false).contentChecked)
            checkSendingTime(run, bulletin,
                             entry.substr(0, entry.size() - 4) + " on each connection");
    }
}

// Linux tells upper from lower case in file names; DOS did not.
void checkFixedNameCase(CheckRun& run, const std::vector<std::string>& names)
{
    for (const char* const fixed :
         {"GATEKEEP.CNF", "PSWD.LIS", "PSWD.NEW", "PSWD.NOV", "PSWD.NEG", "PSWD.NON",
          "QUESTION.NOV", "NOUVEAU.BVN", "COMMUN.BVN", "EXEMPT.LIS", "MAIL.IN"}) {
        if (isThere(run, fixed))
            continue;
        for (const std::string& entry : names)
            if (entry != fixed && upperCase(entry) == fixed)
                addFinding(run, entry, 1, Severity::Warning,
                           std::string("GATEKEEP reads ") + fixed +
                               ", in upper case, and Linux tells the cases apart: rename this "
                               "file " +
                               fixed);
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
            isThere(run, upper))
            continue;
        addFinding(run, entry, 1, Severity::Warning,
                   "GATEKEEP shows a station its bulletin " + upper +
                       ", in upper case, and Linux tells the cases apart: rename this file " +
                       upper);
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
        if (checkDosForm(run, file, LastLine::Dropped, false).contentChecked)
            checkSendingTime(run, file, text.sentTo);
    }
    const DosFile common = readFileOf(run, "COMMUN.BVN");
    if (common.state == FileState::Missing)
        addFinding(run, common.name, 1, Severity::Warning,
                   "there is no COMMUN.BVN: a station without a bulletin of its own is shown no "
                   "bulletin; write the common bulletin");
    if (checkDosForm(run, common, LastLine::Dropped, false).contentChecked)
        checkSendingTime(run, common,
                         "every station without a bulletin of its own, on each connection");

    const std::vector<std::string> names = sortedNamesInDirectory();
    checkStationBulletins(run, names);
    checkFixedNameCase(run, names);
    checkBulletinNameCase(run, names);
}
