// PSWD.LIS: what GATEKEEP's search finds in it for each station, what that station then meets,
// and the findings about the list.
#include "tools/gatekeep-check/passwordlist.hpp"

#include "tools/gatekeep-check/callsigns.hpp"
#include "tools/gatekeep-check/directory.hpp"
#include "tools/gatekeep-check/dosform.hpp"
#include "tools/gatekeep-check/example.hpp"

#include "common/cp437.hpp"
#include "common/fields.hpp"
#include "common/textread.hpp"

#include <algorithm>

namespace {

// GATEKEEP keeps the door shut when a PSWD.LIS is there but cannot be read; only a list that is
// not there at all means that no passwords are in force. The questionnaire comes before the door,
// so a new user whom it takes is still let in.
std::string doorShut(const CheckRun& run)
{
    CallArgs newUser;
    newUser.newUserFlag = 1;
    const bool questionnaire =
        questionnaireStep(newUser, fileExists(sourceOf(run, "QUESTION.NOV"))) !=
        QuestionnaireStep::PassOn;
    return std::string("GATEKEEP disconnects every station that reaches the password check at a "
                       "gate that asks for passwords, without telling it why and without a notice "
                       "to the sysop") +
           (questionnaire ? " (a new user never reaches it while there is a QUESTION.NOV: the "
                            "questionnaire comes first, and lets it in once it is complete)"
                          : ", new users included");
}

bool listIsUnread(const DosFile& file)
{
    if (file.state == FileState::Missing)
        return passwordListIsThere(file.path);
    return file.state != FileState::Read || file.readFailed;
}

// True when there is a list to check further.
bool checkListIsThere(CheckRun& run, const DosFile& file)
{
    if (file.state != FileState::Missing)
        return true;
    if (passwordListIsThere(file.path)) {
        addFinding(run, file.name, 1, Severity::Error,
                   "is a link to nothing, or cannot be looked at by this user: " + doorShut(run) +
                       "; put the file itself in its place, readable by the user that runs the "
                       "BBS");
        return false;
    }
    const std::string note = otherCaseNote(run, file.name);
    addFinding(run, file.name, 1, Severity::Error,
               "there is no PSWD.LIS: no password is asked, and every station gets in, at every "
               "gate" +
                   (note.empty() ? "; write the password list (an empty PSWD.LIS, if no password "
                                   "is to be asked at all, says so)"
                                 : note));
    return false;
}

// What a new user meets while a default line puts passwords in force: the questionnaire, when
// QUESTION.NOV takes it first, else the new-user text and the door.
std::string newUserFate(const PasswordLookup& defaults, const GatekeeperConfig& config,
                        bool questionsExist)
{
    CallArgs newUser;
    newUser.newUserFlag = 1;
    if (questionnaireStep(newUser, questionsExist) != QuestionnaireStep::PassOn)
        return "a new user takes the questionnaire of QUESTION.NOV and is let in once it is "
               "complete";
    const std::string text = config.language == Language::French ? "PSWD.NOV" : "PSWD.NEW";
    if (passwordPath(defaults, true, true) == PasswordPath::NewUserAdmitted)
        return "a new user sees " + text + " and is let in";
    return "a new user sees " + text + " and is disconnected";
}

// What a station that takes this default line's password meets on its first run.
std::string defaultLineEffect(const PasswordLookup& defaults, const GatekeeperConfig& config,
                              const std::string& newUsers)
{
    const std::string refusal = config.language == Language::French ? "PSWD.NON" : "PSWD.NEG";
    switch (passwordPath(defaults, false, true)) {
    case PasswordPath::AdmitByStar:
        return "default password \"*\": stations not listed get in without a challenge, " +
               newUsers +
               ", and a listed station without a password of its own is challenged on the one "
               "character \"*\"";
    case PasswordPath::PlainChallenge:
        return "a plain default password: stations not listed, and listed ones written as the "
               "callsign alone, must send it whole, once, while a listed one with a space and "
               "nothing after it is challenged on it by positions; " +
               newUsers;
    case PasswordPath::RefuseNotListed:
        if (defaults.password.empty())
            return "no default password: " + newUsers + ", a station not listed sees " + refusal +
                   " and is disconnected, and the sysop gets a notice of each";
        return "a default password of spaces only, which leaves nothing to ask for: a station "
               "not listed, or listed without a password, sees " +
               refusal + " and is disconnected, " + newUsers +
               ", and the sysop gets a notice of each";
    default:
        return "a default password: stations not listed, and listed ones without a password, "
               "are challenged on it; " +
               newUsers;
    }
}

// A password as a finding names it: by its line and its length, never by its characters.
std::string passwordNamed(const std::string& whose, const std::string& password)
{
    return whose + " (" + std::to_string(password.size()) + " characters)";
}

// Whose password a finding is about, and what hangs on it: a station's own line is a listed
// member's, which a password that can never be answered keeps out for good (an error); the default
// line's is taken by stations that are not listed, and by listed ones without a password.
struct PasswordOwner {
    std::string whose;    // "the password of line 2", "the default password of line 1"
    std::string stations; // who sends it: "VE2AMY", "the stations that take it"
    bool listedMember = false;
};

Severity severityFor(const PasswordOwner& owner, bool keepsOut)
{
    return owner.listedMember && keepsOut ? Severity::Error : Severity::Warning;
}

// What is wrong with the spaces of a password, what it costs, and whether it keeps the station
// out for good; nothing wrong: empty `what`.
struct SpaceTrouble {
    std::string what;
    std::string cost;
    bool keepsOut = false;
};

SpaceTrouble spaceTroubleOf(const PasswordLookup& lookup, const std::string& head,
                            const std::string& stations)
{
    const std::string& password = lookup.password;
    if (!hasPositionToDraw(password))
        return {"is made of spaces only",
                " There is no character to ask for, and " + stations + " is refused.", true};
    std::string what;
    if (password.front() == ' ')
        what = "begins with a space (two spaces after the " + head + ")";
    else if (password.back() == ' ')
        what = "ends with a space";
    else if (password.find("  ") != std::string::npos)
        what = "holds two spaces in a row";
    else
        return {};
    if (lookup.plainPassword)
        return {what,
                " A plain password is sent whole, and a reply never holds a space at either end "
                "or two in a row, so only the master password admits " +
                    stations + ".",
                true};
    if (password.front() == ' ')
        return {what,
                " The space counts, so every position is one more than the station counts: its "
                "right answers are refused, and reported to the sysop as an illegal access.",
                true};
    if (password.find("  ") != std::string::npos)
        return {what, " Each space counts as a position, so the station must count both.", false};
    return {what, " A challenge never asks for it, but the station may not know that it is there.",
            false};
}

// Spaces that a station cannot know of or cannot send: a reply is words joined by single
// spaces, and a challenge never asks for a space.
void checkPasswordSpaces(CheckRun& run, const std::string& name, std::size_t editorLine,
                         const PasswordLookup& lookup, const PasswordOwner& owner,
                         const std::string& head)
{
    const SpaceTrouble trouble = spaceTroubleOf(lookup, head, owner.stations);
    if (trouble.what.empty())
        return;
    addFinding(run, name, editorLine, severityFor(owner, trouble.keepsOut),
               passwordNamed(owner.whose, lookup.password) + " " + trouble.what + "." +
                   trouble.cost + " Write one space after the " + head +
                   " and the password without spaces");
}

// A challenge asks for five positions: of a short password, an answer overheard on the air gives
// away most or all of it, and whoever heard it answers the next challenge. A plain password is
// sent whole in any case.
void checkPasswordLength(CheckRun& run, const std::string& name, std::size_t editorLine,
                         const PasswordLookup& lookup, const PasswordOwner& owner)
{
    const std::string& password = lookup.password;
    if (lookup.plainPassword || password == "*" || !hasPositionToDraw(password))
        return;
    const auto characters = static_cast<std::size_t>(
        std::count_if(password.begin(), password.end(), [](char byte) { return byte != ' '; }));
    if (characters >= 6)
        return;
    const std::string count = std::to_string(characters) + " character" +
                              (characters == 1 ? "" : "s") + " (spaces not counted)";
    addFinding(run, name, editorLine, Severity::Warning,
               owner.whose + " has only " + count +
                   (characters == 5
                        ? ": a challenge asks for five different positions, so one answer "
                          "overheard on the air gives away the whole password"
                        : ": a challenge asks for five positions among them, so positions "
                          "repeat and one answer overheard on the air gives away most or all of "
                          "the password") +
                   "; give it 6 characters or more (the more, the less an answer gives away)");
}

// A letter that a Windows editor wrote is another character in code page 437, which is what
// GATEKEEP compares and what a station's terminal sends for the letter.
void checkPasswordBytes(CheckRun& run, const std::string& name, std::size_t editorLine,
                        const PasswordLookup& lookup, const PasswordOwner& owner)
{
    const WindowsLetter letter = firstWindowsLetter(lookup.password);
    if (letter.offset == std::string::npos)
        return;
    const std::string when =
        lookup.plainPassword
            ? owner.stations + " never sends it right"
            : owner.stations + " is refused whenever a challenge asks for the position of it";
    addFinding(run, name, editorLine, severityFor(owner, lookup.plainPassword),
               passwordNamed(owner.whose, lookup.password) + " holds " +
                   describeWindowsLetter(letter) +
                   ", which GATEKEEP compares: typed as the letter, it never matches, so " + when +
                   "; write the password in code page 437 (gatekeep-edit PSWD.LIS does) or "
                   "without accents");
}

// A letter saved as UTF-8 is two bytes or more, each a position of its own to GATEKEEP, while the
// station's terminal sends the letter as its one code page 437 byte: the positions from it on are
// counted otherwise by the station.
void checkPasswordUtf8(CheckRun& run, const std::string& name, std::size_t editorLine,
                       const PasswordLookup& lookup, const PasswordOwner& owner)
{
    const std::string& password = lookup.password;
    std::size_t first = std::string::npos;
    std::size_t length = 0;
    for (std::size_t offset = 0; offset < password.size() && first == std::string::npos; ++offset) {
        const Utf8Character character = utf8CharacterAt(password, offset);
        if (character.length > 1) {
            first = offset;
            length = character.length;
        }
    }
    if (first == std::string::npos)
        return;
    std::string cost;
    if (lookup.plainPassword) {
        cost = owner.stations + " never sends it right";
    } else {
        auto drawable = [&password](std::size_t from, std::size_t to) {
            return static_cast<double>(std::count_if(password.begin() + static_cast<long>(from),
                                                     password.begin() + static_cast<long>(to),
                                                     [](char byte) { return byte != ' '; }));
        };
        const double before = drawable(0, first) / drawable(0, password.size());
        const int percent =
            static_cast<int>(100 * before * before * before * before * before + 0.5);
        cost =
            first == 0
                ? "every position is counted otherwise by the station than by GATEKEEP, so " +
                      owner.stations + " is refused at every challenge"
                : "every position from the letter on is counted otherwise by the station than "
                  "by GATEKEEP, so " +
                      owner.stations +
                      " is refused at every challenge that asks for one of them: " +
                      (percent == 0 ? std::string("nearly every challenge")
                                    : "about " + std::to_string(100 - percent) + "% of challenges");
    }
    addFinding(run, name, editorLine, severityFor(owner, true),
               passwordNamed(owner.whose, password) + " holds a letter saved as UTF-8, " +
                   std::to_string(length) +
                   " bytes for one letter, while the station's terminal sends the letter as its "
                   "one byte of code page 437 (an e with an acute accent as 82): " +
                   cost + "; " + mendingOf(name));
}

// What the checks of the lines need to know beyond each line.
struct ListContext {
    const GatekeeperConfig& config;
    std::string newUsers; // what a new user meets while passwords are in force
    bool savedAsUtf8 = false;
};

// The master password passes any challenge: a station that knows it as its own enters as any
// station, and a plain password is sent in the clear each time the station forwards.
void checkMasterPasswordShared(CheckRun& run, const std::string& name, std::size_t editorLine,
                               const PasswordLookup& lookup, const PasswordOwner& owner,
                               const ListContext& context)
{
    if (!isMasterPassword(lookup.password, context.config.masterPassword))
        return;
    const std::string cost =
        lookup.plainPassword
            ? owner.stations +
                  " sends it whole, in the clear, each time it forwards, so whoever hears it on "
                  "the air passes the challenge of any station with it"
            : owner.stations + " passes the challenge of any station with it, and so enters as "
                               "any station";
    addFinding(run, name, editorLine, Severity::Error,
               passwordNamed(owner.whose, lookup.password) +
                   " is the master password (setting 5 of GATEKEEP.CNF): " + cost +
                   "; give the master password and this one each their own");
}

void checkOwnPassword(CheckRun& run, const std::string& name, std::size_t editorLine,
                      const PasswordLookup& lookup, const PasswordOwner& owner,
                      const ListContext& context)
{
    checkMasterPasswordShared(run, name, editorLine, lookup, owner, context);
    checkPasswordLength(run, name, editorLine, lookup, owner);
    if (context.savedAsUtf8)
        checkPasswordUtf8(run, name, editorLine, lookup, owner);
    else
        checkPasswordBytes(run, name, editorLine, lookup, owner);
}

void checkDefaultLine(CheckRun& run, const std::string& name, const PasswordListLine& line,
                      std::size_t previousDefault, const ListContext& context)
{
    const std::string text(line.line->text);
    const std::size_t number = line.line->editorLine;
    if (previousDefault != 0)
        addFinding(run, name, number, Severity::Warning,
                   "a second default line: stations listed between line " +
                       std::to_string(previousDefault) + " and this one take the default of line " +
                       std::to_string(previousDefault) +
                       ", stations listed below and stations not listed take this one's; keep "
                       "one default line, at the top");
    if (text.find(' ') == std::string::npos && text != "*")
        addFinding(run, name, number, Severity::Warning,
                   "the default line (\"*\" and " + std::to_string(text.size() - 1) +
                       " characters more) has no space, so its default password is empty: "
                       "stations not listed are refused; write \"*\", a space and the password");
    addFinding(run, name, number, Severity::Note,
               "default line: passwords are in force for the stations listed below it and for "
               "stations not listed; " +
                   defaultLineEffect(line.lookup, context.config, context.newUsers));
    if (line.lookup.password.empty())
        return;
    const PasswordOwner owner{"the default password of line " + std::to_string(number),
                              "the stations that take it", false};
    checkPasswordSpaces(run, name, number, line.lookup, owner, "*");
    checkOwnPassword(run, name, number, line.lookup, owner, context);
}

// A line that the search never gives its station (a first field that is no callsign, a last line
// without a line end), and the callsign that it was meant for; none when that cannot be told.
struct LostLine {
    std::size_t editorLine = 0;
    std::string callsign;
    std::string why;  // what is wrong with the line
    std::string mend; // what to write
};

// What the station meets when the search does not find the line meant for it, and how bad that
// is: refused for good, or let in without a challenge, is an error.
struct LostLineCost {
    Severity severity = Severity::Warning;
    std::string text;
};

LostLineCost costOfLostLine(const PasswordListReading& list, const LostLine& lost,
                            const GatekeeperConfig& config)
{
    if (lost.callsign.empty())
        return {Severity::Warning, ""};
    const PasswordSearch& search = searchFor(list, lost.callsign);
    const std::string& callsign = lost.callsign;
    if (search.stationLine != 0)
        return {Severity::Warning, ", and " + callsign + " finds its line on line " +
                                       std::to_string(search.stationLine) + " instead"};
    const std::string refusal = config.language == Language::French ? "PSWD.NON" : "PSWD.NEG";
    switch (passwordPath(search.lookup, false, true)) {
    case PasswordPath::RefuseNotListed:
        return {Severity::Error, ", so " + callsign + " counts as not listed: it is shown " +
                                     refusal + " and refused on every connection"};
    case PasswordPath::AdmitNoPassword:
    case PasswordPath::AdmitByStar:
        return {Severity::Error, ", so " + callsign +
                                     " counts as not listed and gets in without a challenge, and "
                                     "so does whoever sends its callsign"};
    case PasswordPath::ChallengeByPositions:
    case PasswordPath::PlainChallenge:
        return {Severity::Warning, ", so " + callsign +
                                       " counts as not listed and is challenged on the default "
                                       "password, not on its own"};
    default:
        return {Severity::Warning, ""};
    }
}

// Why a first field is no callsign, and the callsign that the line was meant for.
LostLine lostLineOf(const std::string& text, std::size_t editorLine)
{
    const std::string field = text.substr(0, text.find(' '));
    const std::size_t tab = field.find('\t');
    if (tab != std::string::npos) {
        // What follows the TAB is the password: only its length is told.
        const std::string callsign = upperCase(field.substr(0, tab));
        const std::string password = text.substr(tab + 1);
        return {editorLine, isPlainCallsign(callsign) ? callsign : "",
                "the callsign " + quoted(field.substr(0, tab)) +
                    " is followed by a TAB, not a space, so the first field runs on into " +
                    passwordNamed("the password of line " + std::to_string(editorLine), password) +
                    " and is no callsign: no station ever finds this line",
                "write one space between the callsign and the password"};
    }
    const std::size_t dash = field.find('-');
    if (dash != std::string::npos) {
        const std::string callsign = upperCase(field.substr(0, dash));
        return {editorLine, isPlainCallsign(callsign) ? callsign : "",
                "the first field " + quoted(field) +
                    " is no callsign, so no station ever finds this line: the SSID is dropped "
                    "from the callsign before the search",
                "write the callsign without it"};
    }
    // A line without a space may hold its password after another separator: only the start of
    // the field that a callsign could be is shown.
    const std::size_t shown = static_cast<std::size_t>(
        std::find_if_not(field.begin(), field.end(),
                         [](char byte) { return isWordByte(byte) || byte == '-' || byte == '/'; }) -
        field.begin());
    const std::string rest =
        shown == field.size() ? ""
                              : " and " + std::to_string(field.size() - shown) + " characters more";
    return {editorLine, "",
            "the first field " + quoted(field.substr(0, shown)) + rest +
                " is no callsign, so no station ever finds this line: a callsign is made of A to "
                "Z and 0 to 9 only",
            "write the callsign, a space and the password"};
}

void checkLostLines(CheckRun& run, const std::string& name, const std::vector<LostLine>& lines,
                    const PasswordListReading& list, const GatekeeperConfig& config)
{
    for (const LostLine& lost : lines) {
        const LostLineCost cost = costOfLostLine(list, lost, config);
        addFinding(run, name, lost.editorLine, cost.severity,
                   lost.why + cost.text + "; " + lost.mend);
    }
}

void checkStationLine(CheckRun& run, const std::string& name, const PasswordListLine& line,
                      const PasswordListReading& list, const ListContext& context,
                      std::vector<LostLine>& lost)
{
    const std::string text(line.line->text);
    const std::size_t number = line.line->editorLine;
    if (!isPlainCallsign(line.callsign)) {
        lost.push_back(lostLineOf(text, number));
        return;
    }
    run.stations.insert(line.callsign);
    if (!line.firstOfStation) {
        addFinding(run, name, number, Severity::Warning,
                   line.callsign + " is listed on line " +
                       std::to_string(searchFor(list, line.callsign).stationLine) +
                       " already: the search stops there and never reaches this line; keep one "
                       "line for each station");
        return;
    }
    // A station without a password of its own takes the default one, checked at its line.
    if (line.lookup.password.empty())
        return;
    const PasswordOwner owner{"the password of line " + std::to_string(number), line.callsign,
                              true};
    checkPasswordSpaces(run, name, number, line.lookup, owner, "callsign");
    checkOwnPassword(run, name, number, line.lookup, owner, context);
}

// The line that comes with the mark is never read: when it is the only default line, the list
// puts no password in force at all; a station's line is lost to its station.
void checkUnreadLastLine(CheckRun& run, const std::string& name, const PasswordListReading& list,
                         std::vector<LostLine>& lost)
{
    if (!list.notRead)
        return;
    const std::string why = "the last line has no line end (CR LF): GATEKEEP never reads this "
                            "line";
    if (isDefaultPasswordLine(*list.notRead)) {
        if (list.unlisted.lookup.hasDefault)
            addFinding(run, name, list.notReadLine, Severity::Warning,
                       why + ", so the default line above it stays in force; end it with CR LF");
        else
            addFinding(run, name, list.notReadLine, Severity::Error,
                       "this default line is never read (no line end after it), and there is no "
                       "other: no password is in force, so every station that is not listed gets "
                       "in without a challenge, and so does a new user; end the line with CR LF");
        return;
    }
    const std::string callsign = stationCallsignOf(*list.notRead);
    if (list.notRead->empty() || !isPlainCallsign(callsign)) {
        addFinding(run, name, list.notReadLine, Severity::Warning, why + "; end it with CR LF");
        return;
    }
    lost.push_back({list.notReadLine, callsign, why, "end it with CR LF"});
}

// GATEKEEP reads nothing after the first ^Z: the stations listed behind it are lost to their
// stations. Their lines are read here as an editor shows them, each only as far as a callsign.
void collectLinesAfterCtrlZ(const DosFile& file, std::vector<LostLine>& lost)
{
    if (!file.bytes.textAfterCtrlZ)
        return;
    constexpr std::size_t heldOfALine = 256;
    const std::uint64_t start = file.bytes.textEnd + 1;
    std::size_t editorLine = file.bytes.textEndLine;
    std::size_t lineStart = editorLine;
    std::string line;
    auto take = [&] {
        const std::string callsign = stationCallsignOf(line);
        if (!line.empty() && !isDefaultPasswordLine(line) && isPlainCallsign(callsign))
            lost.push_back({lineStart, callsign,
                            "this line stands after the ^Z (end-of-text mark) of line " +
                                std::to_string(file.bytes.textEndLine) +
                                ": GATEKEEP never reads it",
                            "remove the ^Z"});
        line.clear();
        lineStart = editorLine;
    };
    forEachBlock(
        file.path,
        [&](std::string_view block, std::uint64_t) {
            for (const char byte : block) {
                if (byte == '\n')
                    ++editorLine;
                if (byte == '\r' || byte == '\n')
                    take();
                else if (byte != ctrlZ && line.size() < heldOfALine)
                    line += byte;
            }
        },
        start);
    take();
}

// A station listed without a password of its own above every default line: the search stops
// at its line before it reads a default line, so nothing puts a password in force for it.
struct UnguardedStation {
    std::string callsign;
    std::size_t editorLine = 0;
};

bool isUnguarded(const PasswordListLine& line)
{
    return line.role == PasswordLineRole::StationLine && line.firstOfStation &&
           isPlainCallsign(line.callsign) &&
           passwordPath(line.lookup, false, true) == PasswordPath::AdmitNoPassword;
}

void checkStationsAboveDefault(CheckRun& run, const std::string& name,
                               const std::vector<UnguardedStation>& stations,
                               const PasswordListReading& list)
{
    const std::size_t lastDefault = list.unlisted.defaultLine;
    for (const UnguardedStation& station : stations)
        addFinding(run, name, station.editorLine, Severity::Error,
                   station.callsign +
                       " is listed without a password above the default line on line " +
                       std::to_string(lastDefault) +
                       ": the search stops at this line before it reads a default line, so no "
                       "password is in force for " +
                       station.callsign +
                       " and it gets in without a challenge, and so does whoever sends its "
                       "callsign; give it a password, or put the default line above it");
}

// The example's stations, whose passwords the example prints, left in the list: whoever has read
// the example gets in as them.
void checkExampleStations(CheckRun& run, const std::string& name, const PasswordListReading& list)
{
    std::vector<std::pair<std::size_t, std::string>> left;
    for (const auto& [callsign, example] : exampleBbs().stations) {
        const PasswordSearch& search = searchFor(list, callsign);
        // A station that the example lets in without a challenge has no password to know.
        if (search.stationLine == 0 ||
            passwordPath(example, false, true) == PasswordPath::AdmitByStar ||
            example.password != search.lookup.password ||
            example.plainPassword != search.lookup.plainPassword)
            continue;
        left.emplace_back(search.stationLine, callsign);
    }
    if (left.empty())
        return;
    std::sort(left.begin(), left.end());
    std::vector<std::string> lines;
    std::vector<std::string> callsigns;
    for (const auto& [line, callsign] : left) {
        lines.push_back(std::to_string(line));
        callsigns.push_back(callsign);
    }
    addFinding(run, name, left.front().first, Severity::Error,
               std::string(left.size() == 1 ? "line " : "lines ") + namedInTurn(lines) + " " +
                   (left.size() == 1 ? "is" : "are") + " the example BBS's (" +
                   namedInTurn(callsigns) +
                   "), left in place with the passwords that the example prints: whoever has "
                   "read it gets in as " +
                   (left.size() == 1 ? "that station" : "any of them") +
                   "; remove the example's stations, and give each station of this BBS a line "
                   "with a password of its own");
}

// A default or station line too long to hold: its password cannot be held, so GATEKEEP keeps the
// door shut for every station whose search comes to it.
void checkTooLongLine(CheckRun& run, const DosFile& file, const PasswordListLine& line)
{
    const bool isDefault = isDefaultPasswordLine(line.line->text);
    checkLongLine(run, file, *line.line, Severity::Error,
                  isDefault ? "as a default line, it keeps the door shut, as a PSWD.LIS that "
                              "cannot be read does, for every station not listed above it"
                            : "as the line of " + line.callsign + ", it keeps the door shut for " +
                                  line.callsign + ", as a PSWD.LIS that cannot be read does");
}

// A default line puts passwords in force: the refused stations are shown these texts.
void checkRefusalTexts(CheckRun& run, const PasswordListReading& list,
                       const GatekeeperConfig& config)
{
    const bool french = config.language == Language::French;
    // A new user is shown the text only when no questionnaire takes it first.
    CallArgs newUser;
    newUser.newUserFlag = 1;
    const bool questionsExist = fileExists(sourceOf(run, "QUESTION.NOV"));
    struct RefusalText {
        const char* name;
        const char* who;
        bool shown;
    };
    const RefusalText texts[] = {
        {french ? "PSWD.NON" : "PSWD.NEG", "a station without a usable password", true},
        {french ? "PSWD.NOV" : "PSWD.NEW", "a new user",
         questionnaireStep(newUser, questionsExist) == QuestionnaireStep::PassOn},
    };
    const std::size_t lastDefault = list.unlisted.defaultLine;
    for (const RefusalText& text : texts) {
        if (!text.shown || isThere(run, text.name))
            continue;
        const std::string note = otherCaseNote(run, text.name);
        addFinding(run, text.name, 1, Severity::Warning,
                   std::string("there is no ") + text.name + ": the default line on line " +
                       std::to_string(lastDefault) + " of PSWD.LIS puts passwords in force, and " +
                       text.who + " is disconnected without a word" +
                       (note.empty()
                            ? std::string("; write the text, in ") + (french ? "French" : "English")
                            : note));
    }
}

void checkListLines(CheckRun& run, const DosFile& file, const GatekeeperConfig& config,
                    const DosForm& form)
{
    const bool questionsExist = fileExists(sourceOf(run, "QUESTION.NOV"));
    std::size_t lastDefault = 0;
    std::vector<UnguardedStation> unguarded;
    std::vector<LostLine> lost;
    const PasswordListReading list =
        readPasswordList(file, [&](const PasswordListLine& line, const PasswordListReading& soFar) {
            // What a new user meets is told at a default line only.
            const bool isDefault = line.role == PasswordLineRole::DefaultLine;
            const ListContext context{
                config, isDefault ? newUserFate(line.lookup, config, questionsExist) : "",
                form.savedAsUtf8};
            if (isDefault) {
                checkDefaultLine(run, file.name, line, lastDefault, context);
                lastDefault = line.line->editorLine;
            } else if (line.role == PasswordLineRole::StationLine) {
                checkStationLine(run, file.name, line, soFar, context, lost);
                if (isUnguarded(line))
                    unguarded.push_back({line.callsign, line.line->editorLine});
            } else if (line.role == PasswordLineRole::TooLong &&
                       (line.firstOfStation || isDefaultPasswordLine(line.line->text))) {
                checkTooLongLine(run, file, line);
            }
        });
    checkUnreadLastLine(run, file.name, list, lost);
    collectLinesAfterCtrlZ(file, lost);
    // What a lost line costs its station depends on the whole list: the default lines below it.
    checkLostLines(run, file.name, lost, list, config);
    checkExampleStations(run, file.name, list);
    if (!list.unlisted.lookup.hasDefault)
        return;
    checkStationsAboveDefault(run, file.name, unguarded, list);
    checkRefusalTexts(run, list, config);
}

} // namespace

PasswordListReading readPasswordList(
    const DosFile& file,
    const std::function<void(const PasswordListLine&, const PasswordListReading&)>& visit)
{
    PasswordListReading list;
    list.unread = listIsUnread(file);
    if (list.unread) {
        list.unlisted.lookup.listUnreadable = true;
        return list;
    }
    // Where the search for a callsign that no line so far names stands: only the default lines
    // have changed its lookup.
    PasswordSearch defaults;
    forEachLine(file, LineLoop::TestedFirst, [&](const DosLine& line) {
        PasswordListLine read{
            &line, PasswordLineRole::PassedOver, stationCallsignOf(line.text), {}, false};
        PasswordSearch reached = defaults;
        read.role = takePasswordLine(LineView{line.text, line.endOfInput, line.cut}, read.callsign,
                                     reached.lookup);
        if (read.role == PasswordLineRole::NotRead) {
            list.notRead = std::string(line.text);
            list.notReadLine = line.editorLine;
            return false;
        }
        // A default line too long to hold ends the search of every callsign not listed above it.
        const bool endsEverySearch =
            read.role == PasswordLineRole::TooLong && isDefaultPasswordLine(line.text);
        if (read.role == PasswordLineRole::DefaultLine || endsEverySearch) {
            reached.defaultLine = line.editorLine;
            defaults = reached;
        } else if (read.role == PasswordLineRole::StationLine ||
                   read.role == PasswordLineRole::TooLong) {
            reached.stationLine = line.editorLine;
            read.firstOfStation = list.listed.try_emplace(read.callsign, reached).second;
        }
        read.lookup = reached.lookup;
        list.unlisted = defaults;
        if (visit)
            visit(read, list);
        return !endsEverySearch;
    });
    list.unlisted = defaults;
    return list;
}

const PasswordSearch& searchFor(const PasswordListReading& list, const std::string& callsign)
{
    const auto listed = list.listed.find(callsign);
    return listed == list.listed.end() ? list.unlisted : listed->second;
}

StationRoute stationRouteIn(const std::string& directory, const CallArgs& args)
{
    const DosFile file = readDosFile(directory + "/PSWD.LIS", "PSWD.LIS");
    const GatekeeperConfig config = loadConfigFrom(directory + "/GATEKEEP.CNF");
    const PasswordListReading list = readPasswordList(file);
    StationRoute route;
    const RouteSources sources{[&] { return fileExists(directory + "/QUESTION.NOV"); },
                               [&] {
                                   route.search = searchFor(list, args.callsign);
                                   return route.search.lookup;
                               }};
    const RunRoute run = routeOfRun(args, config.exemptGateValue, sources);
    route.questionnaire = run.questionnaire;
    route.password = run.password;
    return route;
}

void checkPasswordList(CheckRun& run, const GatekeeperConfig& config)
{
    const DosFile file = readFileOf(run, "PSWD.LIS");
    if (!checkListIsThere(run, file))
        return;
    const std::size_t first = run.report.findings.size();
    const DosForm form = checkDosForm(run, file, LastLine::Weighed, Stake::Door, doorShut(run));
    if (form.contentChecked)
        checkListLines(run, file, config, form);
    checkKeptPrivate(run, file);
    // Some findings wait for the whole list: the list's own are told in the order of its lines.
    const auto begin = run.report.findings.begin() + static_cast<std::ptrdiff_t>(first);
    const auto others =
        std::stable_partition(begin, run.report.findings.end(), [&file](const Finding& finding) {
            return finding.file == file.name;
        });
    std::stable_sort(begin, others, [](const Finding& one, const Finding& other) {
        return one.line < other.line;
    });
}
