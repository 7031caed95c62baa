// The texts that GATEKEEP shows: the refusal and new-user texts, COMMUN.BVN and each station's
// CALLSIGN.BVN, and the names that Linux tells apart by letter case while DOS did not.
#include "bulletins.hpp"

#include "dosform.hpp"

#include "common/fields.hpp"
#include "gatekeeper/callargs.hpp"

#include <algorithm>
#include <dirent.h>
#include <vector>

namespace {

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
        checkDosForm(run, readFileOf(run, entry), LastLine::Dropped, false);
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

void checkBulletins(CheckRun& run)
{
    for (const char* const fixed : {"PSWD.NEW", "PSWD.NOV", "PSWD.NEG", "PSWD.NON"})
        checkDosForm(run, readFileOf(run, fixed), LastLine::Dropped, false);
    const DosFile common = readFileOf(run, "COMMUN.BVN");
    if (common.state == FileState::Missing)
        addFinding(run, common.name, 1, Severity::Warning,
                   "there is no COMMUN.BVN: a station without a bulletin of its own is shown no "
                   "bulletin; write the common bulletin");
    checkDosForm(run, common, LastLine::Dropped, false);

    const std::vector<std::string> names = sortedNamesInDirectory();
    checkStationBulletins(run, names);
    checkFixedNameCase(run, names);
    checkBulletinNameCase(run, names);
}
