// The member list (setting 6) and the no-remind list (setting 8): who is reminded.
#include "tools/gatekeep-check/memberlists.hpp"

#include "tools/gatekeep-check/callsigns.hpp"
#include "tools/gatekeep-check/dosform.hpp"

namespace {

// The run that a station stands inside, as a finding quotes it: a long one is cut.
std::string runQuoted(const std::string& word)
{
    constexpr std::size_t shown = 40;
    return word.size() <= shown ? word : word.substr(0, shown) + "...";
}

// A station that the text holds only inside a longer callsign is still found there.
void checkCallsignsInside(CheckRun& run, const std::string& name, const StationSearch& search,
                          const std::string& what)
{
    for (const auto& [station, occurrence] : search.found) {
        addFinding(run, name, occurrence.editorLine, Severity::Warning,
                   station + " stands inside " + runQuoted(occurrence.word) + " here, so " +
                       station + " " + what +
                       " too (the match is anywhere in the text); if that is not meant, make "
                       "sure no callsign is the start or end of a longer one, or list " +
                       station + " elsewhere");
    }
}

} // namespace

void checkMemberList(CheckRun& run, const GatekeeperConfig& config)
{
    if (config.memberListPath.empty())
        return;
    const DosFile file = readFileOf(run, config.memberListPath);
    checkDosForm(run, file, LastLine::NotLines, false);
    if (file.state == FileState::Missing && isRegularFile(sourceOf(run, config.ledgerPath)))
        addFinding(run, "GATEKEEP.CNF", run.memberListLine, Severity::Warning,
                   "the member list " + quoted(config.memberListPath) +
                       " (setting 6) does not exist: nobody is a member, so nobody is reminded; "
                       "write the path of the member list");
    // GATEKEEP searches the whole file, past a ^Z too: its lines are only an editor's.
    forEachWordOf(file, [&run, &file](const WordPiece& piece) {
        checkLowerCaseCallsign(run, file.name, piece, "the member list");
        collectStation(run, piece);
    });
}

void checkMembership(CheckRun& run, const GatekeeperConfig& config)
{
    const DosFile members = readFileOf(run, config.memberListPath);
    if (members.state == FileState::Read) {
        StationSearch search = stationSearchFor(run.stations, TextLength::Long);
        forEachWordOf(members,
                      [&search](const WordPiece& piece) { searchStationsIn(search, piece); });
        checkCallsignsInside(run, members.name, search, "counts as a member");
    }
    StationSearch search = stationSearchFor(run.stations, TextLength::Short);
    forEachWordOf(config.noRemindList, run.noRemindLine,
                  [&search](const WordPiece& piece) { searchStationsIn(search, piece); });
    checkCallsignsInside(run, "GATEKEEP.CNF", search, "is on the no-remind list");
}
