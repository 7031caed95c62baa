// The member list (setting 6) and the no-remind list (setting 8): who is reminded.
#include "memberlists.hpp"

#include "callsigns.hpp"
#include "dosform.hpp"

namespace {

// A station that the text holds only inside a longer callsign is still found there. The findings
// stand at the line that `lineOf` gives the station's first occurrence.
template <typename LineOf>
void checkCallsignsInside(CheckRun& run, const std::string& name, const std::string& text,
                          const std::string& what, LineOf lineOf)
{
    for (const auto& [station, occurrence] : stationsIn(text, run.stations)) {
        if (occurrence.asWord)
            continue;
        addFinding(run, name, lineOf(occurrence.offset), Severity::Warning,
                   station + " stands inside " + wordAround(text, occurrence.offset) +
                       " here, so " + station + " " + what +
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
    checkLowerCaseCallsigns(run, file.name, editorLinesOf(file.bytes), file.bytes,
                            "the member list");
    collectStations(run, file.bytes);
}

void checkMembership(CheckRun& run, const GatekeeperConfig& config)
{
    const DosFile members = readFileOf(run, config.memberListPath);
    if (members.state == FileState::Read) {
        const EditorLines lines = editorLinesOf(members.bytes);
        checkCallsignsInside(run, members.name, members.bytes, "counts as a member",
                             [&lines](std::size_t offset) { return editorLineAt(lines, offset); });
    }
    const std::size_t line = run.noRemindLine;
    checkCallsignsInside(run, "GATEKEEP.CNF", config.noRemindList, "is on the no-remind list",
                         [line](std::size_t) { return line; });
}
