// What PSWD.LIS puts in force for a station, and what the password stage does with it.
#include "gatekeeper/passwordrules.hpp"

#include "common/fields.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace {

std::string_view firstFieldOf(std::string_view line)
{
    return line.substr(0, line.find(' '));
}

bool isStationLineOf(std::string_view line, std::string_view callsign)
{
    if (line.empty() || isDefaultPasswordLine(line))
        return false;
    // Only a first field as long as the callsign can equal it once upper-cased.
    const std::string_view field = firstFieldOf(line);
    return field.size() == callsign.size() && upperCase(field) == callsign;
}

} // namespace

bool endsPasswordSearch(PasswordLineRole role)
{
    return role == PasswordLineRole::NotRead || role == PasswordLineRole::StationLine ||
           role == PasswordLineRole::TooLong;
}

bool isDefaultPasswordLine(std::string_view line)
{
    return !line.empty() && line.front() == '*';
}

std::string stationCallsignOf(std::string_view line)
{
    return upperCase(firstFieldOf(line));
}

PasswordLineRole takePasswordLine(const LineView& line, std::string_view callsign,
                                  PasswordLookup& lookup)
{
    if (line.endOfInput)
        return PasswordLineRole::NotRead;
    // A default or station line longer than a line that is held has a password that cannot be
    // held whole; taken cut, it would admit a reply that is only its start.
    const bool counts = isDefaultPasswordLine(line.text) || isStationLineOf(line.text, callsign);
    if (counts && line.cut) {
        lookup = PasswordLookup{};
        lookup.listUnreadable = true;
        return PasswordLineRole::TooLong;
    }
    if (isDefaultPasswordLine(line.text)) {
        lookup.hasDefault = true;
        parsePasswordLine(line.text, lookup);
        lookup.defaultPassword = lookup.password;
        return PasswordLineRole::DefaultLine;
    }
    if (!isStationLineOf(line.text, callsign))
        return PasswordLineRole::PassedOver;
    parsePasswordLine(line.text, lookup);
    lookup.stationListed = true;
    return PasswordLineRole::StationLine;
}

void parsePasswordLine(std::string_view line, PasswordLookup& lookup)
{
    lookup.password.clear();
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return;
    lookup.password = line.substr(space + 1);
    lookup.plainPassword = lookup.password.starts_with("**");
    if (lookup.plainPassword)
        lookup.password.erase(0, 2);
}

PasswordLookup lookupPassword(const std::string& callsign)
{
    return lookupPasswordIn("PSWD.LIS", callsign);
}

PasswordLookup lookupPasswordIn(const std::string& listName, const std::string& callsign)
{
    PasswordLookup lookup;
    TextReader list = openTextReader(listName);
    if (list.descriptor < 0) {
        lookup.listUnreadable = passwordListIsThere(listName);
        return lookup;
    }
    // Only a default line or one that begins with the callsign's first letter, in either case,
    // can count (for an empty callsign, a line that begins with a space: its first field is
    // empty); the others are passed over unread. The mark ends the search whether or not its line
    // is one of these.
    std::string firstBytes = "*" + (callsign.empty() ? std::string(" ") : callsign.substr(0, 1));
    if (!callsign.empty() && callsign[0] >= 'A' && callsign[0] <= 'Z')
        firstBytes += static_cast<char>(callsign[0] - 'A' + 'a');
    for (std::optional<LineView> line = findLineStartingWith(list, firstBytes); line;
         line = findLineStartingWith(list, firstBytes)) {
        if (endsPasswordSearch(takePasswordLine(*line, callsign, lookup)))
            break;
    }
    lookup.listUnreadable = lookup.listUnreadable || list.readFailed;
    return lookup;
}

bool gateAsksForPasswords(std::int16_t gateValue, std::int16_t exemptGateValue)
{
    return gateValue != 0 && gateValue != exemptGateValue;
}

bool passwordListIsThere(const std::string& name)
{
    struct stat status {};
    return ::lstat(name.c_str(), &status) == 0 || errno != ENOENT;
}

const std::string& passwordInForce(const PasswordLookup& lookup)
{
    return lookup.password.empty() ? lookup.defaultPassword : lookup.password;
}

bool isMasterPassword(std::string_view reply, std::string_view masterPassword)
{
    return !masterPassword.empty() && reply == masterPassword;
}

bool hasPositionToDraw(std::string_view password)
{
    return password.find_first_not_of(' ') != std::string_view::npos;
}

PasswordPath passwordPath(const PasswordLookup& lookup, bool newUser, bool firstRun)
{
    // A fault of the sysop's setup keeps the door shut, quietly and without touching a file.
    if (lookup.listUnreadable)
        return PasswordPath::DoorShut;
    if (newUser)
        return lookup.hasDefault ? PasswordPath::NewUserRefused : PasswordPath::NewUserAdmitted;
    if (!firstRun)
        return PasswordPath::AnswerRun;
    // Only the password found is tested for "*": a default "*" taken by a listed station is an
    // ordinary one-character password.
    if (lookup.password == "*")
        return PasswordPath::AdmitByStar;
    const std::string& password = passwordInForce(lookup);
    if (password.empty())
        return lookup.hasDefault ? PasswordPath::RefuseNotListed : PasswordPath::AdmitNoPassword;
    // A plain password is sent whole: it needs no position.
    if (lookup.plainPassword)
        return PasswordPath::PlainChallenge;
    // Spaces only leave no position to ask for: the station is refused as one without a password.
    if (!hasPositionToDraw(password))
        return PasswordPath::RefuseNotListed;
    return PasswordPath::ChallengeByPositions;
}

WrongReplyPath wrongReplyPath(const PasswordLookup& lookup, std::int16_t callCounter)
{
    if (lookup.plainPassword)
        return WrongReplyPath::RefuseBbs;
    if (callCounter >= 3)
        return WrongReplyPath::RefuseAccess;
    // The list may have changed since the last challenge, or not have been read this time.
    if (!hasPositionToDraw(passwordInForce(lookup)))
        return WrongReplyPath::RefuseNotListed;
    return WrongReplyPath::ChallengeAgain;
}
