// PSWD.LIS: what GATEKEEP's search finds in it for each station, what that station then meets,
// and the findings about the list.
#include "tools/gatekeep-check/passwordlist.hpp"

#include "tools/gatekeep-check/directory.hpp"
#include "tools/gatekeep-check/dosform.hpp"

#include "common/textread.hpp"

#include <algorithm>

namespace {

// GATEKEEP keeps the door shut when a PSWD.LIS is there but cannot be read; only a list that is
// not there at all means that no passwords are in force.
const std::string doorShut =
    "GATEKEEP disconnects every station that comes in at a gate that asks for passwords, "
    "without telling it why and without a notice to the sysop";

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
    if (passwordListIsThere(file.path))
        addFinding(run, file.name, 1, Severity::Error,
                   "is a link to nothing, or cannot be looked at by this user: " + doorShut +
                       "; put the file itself in its place, readable by the user that runs the "
                       "BBS");
    else
        addFinding(run, file.name, 1, Severity::Note,
                   "there is no PSWD.LIS: no password is asked, and every station gets in");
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

// What is wrong with the spaces of a password, or nothing.
std::string spaceTroubleOf(const std::string& password, const std::string& head)
{
    if (!hasPositionToDraw(password))
        return "is made of spaces only: there is no character to ask for, and the station is "
               "refused";
    if (password.front() == ' ')
        return "begins with a space (two spaces after the " + head + ")";
    if (password.back() == ' ')
        return "ends with a space";
    if (password.find("  ") != std::string::npos)
        return "holds two spaces in a row";
    return {};
}

// What those spaces cost the station.
std::string spaceEffectOf(const std::string& password, bool plain, const std::string& stations)
{
    if (plain)
        return " A plain password is sent whole, and a reply never holds a space at either end "
               "or two in a row, so only the master password admits " +
               stations + ".";
    if (!hasPositionToDraw(password))
        return "";
    if (password.front() == ' ')
        return " The space counts, so every position is one more than the station counts: its "
               "right answers are refused, and reported to the sysop as an illegal access.";
    if (password.find("  ") != std::string::npos)
        return " Each space counts as a position, so the station must count both.";
    return " A challenge never asks for it, but the station may not know that it is there.";
}

// Spaces that a station cannot know of or cannot send: a reply is words joined by single
// spaces, and a challenge never asks for a space.
void checkPasswordSpaces(CheckRun& run, const std::string& name, std::size_t editorLine,
                         const PasswordLookup& lookup, const std::string& whose,
                         const std::string& stations, const std::string& head)
{
    const std::string& password = lookup.password;
    const std::string trouble = spaceTroubleOf(password, head);
    if (trouble.empty())
        return;
    addFinding(run, name, editorLine, Severity::Warning,
               whose + " " + trouble + "." +
                   spaceEffectOf(password, lookup.plainPassword, stations) +
                   " Write one space after the " + head + " and the password without spaces");
}

// A challenge asks for five positions: of a short password, an answer overheard on the air gives
// away most or all of it, and whoever heard it answers the next challenge. A plain password is
// sent whole in any case.
void checkPasswordLength(CheckRun& run, const std::string& name, std::size_t editorLine,
                         const PasswordLookup& lookup, const std::string& whose)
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
               whose + " has only " + count +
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
                        const PasswordLookup& lookup, const std::string& whose)
{
    const WindowsLetter letter = firstWindowsLetter(lookup.password);
    if (letter.offset == std::string::npos)
        return;
    const std::string when = lookup.plainPassword
                                 ? "the station never sends it right"
                                 : "the station is refused whenever a challenge asks for "
                                   "position " +
                                       std::to_string(letter.offset + 1);
    addFinding(run, name, editorLine, Severity::Warning,
               whose + " holds " + describeWindowsLetter(letter) +
                   ", which GATEKEEP compares: typed as the letter, it never matches, so " + when +
                   "; write the password in code page 437 (gatekeep-edit PSWD.LIS does) or "
                   "without accents");
}

// What the checks of the lines need to know beyond each line.
struct ListContext {
    const GatekeeperConfig& config;
    std::string newUsers; // what a new user meets while passwords are in force
    bool savedAsUtf8 = false;
};

void checkOwnPassword(CheckRun& run, const std::string& name, std::size_t editorLine,
                      const PasswordLookup& lookup, const std::string& whose,
                      const ListContext& context)
{
    checkPasswordLength(run, name, editorLine, lookup, whose);
    if (!context.savedAsUtf8)
        checkPasswordBytes(run, name, editorLine, lookup, whose);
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
                   "the default line " + quoted(text) +
                       " has no space, so its default password is empty: stations not listed "
                       "are refused; write \"* password\" with a space");
    addFinding(run, name, number, Severity::Note,
               "default line: passwords are in force for the stations listed below it and for "
               "stations not listed; " +
                   defaultLineEffect(line.lookup, context.config, context.newUsers));
    if (line.lookup.password.empty())
        return;
    checkPasswordSpaces(run, name, number, line.lookup, "the default password",
                        "the stations that take it", "*");
    checkOwnPassword(run, name, number, line.lookup, "the default password", context);
}

// Why a first field is no callsign.
std::string notACallsignBecause(const std::string& field)
{
    if (field.find('\t') != std::string::npos)
        return "a TAB does not separate the callsign from the password; write one space";
    if (field.find('-') != std::string::npos)
        return "the SSID is dropped from the callsign before the search; write the callsign "
               "without it";
    return "a callsign is made of A to Z and 0 to 9 only";
}

void checkStationLine(CheckRun& run, const std::string& name, const PasswordListLine& line,
                      const PasswordListReading& list, const ListContext& context)
{
    const std::string text(line.line->text);
    const std::size_t number = line.line->editorLine;
    if (!isPlainCallsign(line.callsign)) {
        const std::string field = text.substr(0, text.find(' '));
        addFinding(run, name, number, Severity::Warning,
                   "the first field " + quoted(field) +
                       " is no callsign, so no station ever finds this line: " +
                       notACallsignBecause(field));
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
    checkPasswordSpaces(run, name, number, line.lookup, "the password of " + line.callsign,
                        line.callsign, "callsign");
    checkOwnPassword(run, name, number, line.lookup, "the password of " + line.callsign, context);
}

// The line that comes with the mark is never read: when it is the only default line, the list
// puts no password in force at all.
void checkUnreadDefaultLine(CheckRun& run, const std::string& name, const PasswordListReading& list)
{
    if (list.unlisted.lookup.hasDefault || !list.notRead || !isDefaultPasswordLine(*list.notRead))
        return;
    addFinding(run, name, list.notReadLine, Severity::Warning,
               "this default line is never read (no line end after it), and there is no other: "
               "no password is in force, so every station that is not listed gets in without a "
               "challenge, and so does a new user; end the line with CR LF");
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
        addFinding(run, name, station.editorLine, Severity::Warning,
                   station.callsign +
                       " is listed without a password above the default line on line " +
                       std::to_string(lastDefault) +
                       ": the search stops at this line before it reads a default line, so no "
                       "password is in force for " +
                       station.callsign +
                       " and it gets in without a challenge; give it a password, or put the "
                       "default line above it");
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
    for (const RefusalText& text : texts)
        if (text.shown && !isThere(run, text.name))
            addFinding(run, text.name, 1, Severity::Warning,
                       std::string("there is no ") + text.name + ": the default line on line " +
                           std::to_string(lastDefault) +
                           " of PSWD.LIS puts passwords in force, and " + text.who +
                           " is disconnected without a word; write the text, in " +
                           (french ? "French" : "English"));
}

void checkListLines(CheckRun& run, const DosFile& file, const GatekeeperConfig& config,
                    const DosForm& form)
{
    const bool questionsExist = fileExists(sourceOf(run, "QUESTION.NOV"));
    std::size_t lastDefault = 0;
    std::vector<UnguardedStation> unguarded;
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
                checkStationLine(run, file.name, line, soFar, context);
                if (isUnguarded(line))
                    unguarded.push_back({line.callsign, line.line->editorLine});
            } else if (line.role == PasswordLineRole::TooLong &&
                       (line.firstOfStation || isDefaultPasswordLine(line.line->text))) {
                checkTooLongLine(run, file, line);
            }
        });
    checkUnreadDefaultLine(run, file.name, list);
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
    const DosForm form = checkDosForm(run, file, LastLine::Dropped, true, doorShut);
    if (form.contentChecked)
        checkListLines(run, file, config, form);
    checkKeptPrivate(run, file);
}
