// PSWD.LIS: what GATEKEEP's search finds in it for each station, what that station then meets,
// and the findings about the list. Every decision is the gatekeeper's own (passwordrules.hpp).
#pragma once

#include "tools/gatekeep-check/checkrun.hpp"
#include "tools/gatekeep-check/doslines.hpp"

#include "gatekeeper/callargs.hpp"
#include "gatekeeper/config.hpp"
#include "gatekeeper/passwordrules.hpp"
#include "gatekeeper/route.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Where the search for one callsign ends in PSWD.LIS, and what it took on the way; lines are
// counted as an editor counts them, 0 for none.
struct PasswordSearch {
    PasswordLookup lookup;
    std::size_t stationLine = 0; // the line it stops at; none for a station not listed
    std::size_t defaultLine = 0; // the last default line read before it stops
};

// One line that the search reads (the line valid while it is visited), with what it is to the
// search for the callsign that it names (its first field upper-cased): a default line, that
// callsign's station line, a line too long to hold, or neither (an empty line).
struct PasswordListLine {
    const DosLine* line = nullptr;
    PasswordLineRole role = PasswordLineRole::PassedOver;
    std::string callsign;
    // A default line: what a callsign that no line above names takes from the lines so far. A
    // station line: what its callsign's search found when it stopped here.
    PasswordLookup lookup;
    bool firstOfStation = false; // the callsign's search stops here, not at a line above
};

// PSWD.LIS as GATEKEEP's search reads it, for every callsign at once: each line is taken as
// takePasswordLine takes it, in one pass however many stations the list names. What is kept is
// the search of each station listed, not the lines.
struct PasswordListReading {
    bool unread = false;                          // there but not read whole: the door is shut
    std::optional<std::string> notRead;           // the line that came with the mark, unread
    std::size_t notReadLine = 0;                  // its editor line
    std::map<std::string, PasswordSearch> listed; // by callsign: the search that stops at its line
    PasswordSearch unlisted;                      // a callsign that no line read names
};

// Reads the list one line at a time; `visit`, when given, sees each line read (not the one that
// comes with the mark) with the reading so far, the line's own station included.
PasswordListReading readPasswordList(
    const DosFile& file,
    const std::function<void(const PasswordListLine&, const PasswordListReading&)>& visit = {});

// The search for the callsign (upper case, as the command line gives it).
const PasswordSearch& searchFor(const PasswordListReading& list, const std::string& callsign);

// What a station meets on a run of GATEKEEP (routeOfRun), with where the check's reading of
// PSWD.LIS ends the station's search.
struct StationRoute {
    QuestionnaireStep questionnaire = QuestionnaireStep::PassOn;
    PasswordPath password = PasswordPath::AdmitNoPassword;
    PasswordSearch search; // empty when the gate value asks for no list
};

// The route of a run with these call words in the BBS directory `directory`, whose GATEKEEP.CNF,
// PSWD.LIS and QUESTION.NOV are read as the check reads them.
StationRoute stationRouteIn(const std::string& directory, const CallArgs& args);

// The findings about PSWD.LIS, and the texts that its default lines make GATEKEEP show.
void checkPasswordList(CheckRun& run, const GatekeeperConfig& config);
