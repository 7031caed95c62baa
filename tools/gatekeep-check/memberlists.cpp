// The member list (setting 6) and the no-remind list (setting 8): who is reminded.
#include "tools/gatekeep-check/memberlists.hpp"

#include "tools/gatekeep-check/callsigns.hpp"
#include "tools/gatekeep-check/dosform.hpp"

#include <string_view>
#include <vector>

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

// A line that begins with "#" is no comment in the member list, which GATEKEEP searches whole:
// the callsigns on it are members all the same. The lines are an editor's (LF counted).
void checkCommentedMembers(CheckRun& run, const DosFile& file)
{
    constexpr std::size_t shownLength = 256; // of a line: enough for the callsigns at its start
    std::size_t line = 1;
    bool atLineStart = true;
    bool inComment = false;
    std::string comment;
    std::size_t commentLine = 0;
    auto tellComment = [&] {
        std::vector<std::string> members;
        for (const Word& word : wordsOf(comment))
            if (looksLikeCallsign(word.text))
                members.push_back(word.text);
        if (members.empty())
            return;
        addFinding(run, file.name, commentLine, Severity::Warning,
                   "the member list has no comment lines: GATEKEEP finds a callsign anywhere in "
                   "the file, so " +
                       namedInTurn(members) +
                       (members.size() == 1 ? ", on this line, is" : ", on this line, are") +
                       " still a member, \"#\" or not; remove the line to take a member off the "
                       "list");
    };
    forEachBlock(file.path, [&](std::string_view block, std::uint64_t) {
        for (const char byte : block) {
            const bool lineEnd = byte == '\n' || byte == '\r';
            if (inComment && lineEnd) {
                tellComment();
                inComment = false;
            } else if (inComment && comment.size() < shownLength) {
                comment += byte;
            } else if (atLineStart && byte == '#') {
                inComment = true;
                comment.clear();
                commentLine = line;
            }
            atLineStart = lineEnd;
            line += byte == '\n' ? 1 : 0;
        }
    });
    if (inComment)
        tellComment();
}

void checkMemberList(CheckRun& run, const GatekeeperConfig& config)
{
    if (config.memberListPath.empty())
        return;
    const DosFile file = readFileOf(run, config.memberListPath);
    checkDosForm(run, file, LastLine::NotLines, Stake::Text);
    if (file.state == FileState::Missing && isRegularFile(sourceOf(run, config.ledgerPath)))
        addFinding(run, "GATEKEEP.CNF", run.memberListLine, Severity::Warning,
                   "the member list " + quoted(config.memberListPath) +
                       " (setting 6) does not exist: nobody is a member, so nobody is reminded; "
                       "write the path of the member list");
    if (file.state == FileState::Read)
        checkCommentedMembers(run, file);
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
