// What PSWD.LIS puts in force for a station, and what the password stage does with it: the rules
// that the stage and the tools share, the search of the list and pure functions over its lines
// and lookups.
#pragma once

#include "common/textread.hpp"

#include <cstdint>
#include <string>
#include <string_view>

// What PSWD.LIS says about one station, made afresh on every run.
struct PasswordLookup {
    bool hasDefault = false;     // a default line ("*" first) was read before the search stopped
    std::string defaultPassword; // the password of the last default line read
    std::string password;        // the station line's, else the last default line's, else empty
    bool plainPassword = false;  // the last parsed line with a space marked its password "**"
    bool listUnreadable = false; // PSWD.LIS is there but could not be opened or read to the end
    bool stationListed = false;  // the search came to a line of the station's own
};

// What one line of PSWD.LIS is to the search for a callsign.
enum class PasswordLineRole {
    NotRead,     // it comes with the end-of-input mark (no line end after it): the search ends
    PassedOver,  // neither a default line nor the station's: the search reads on
    DefaultLine, // "*" first: its password becomes the default, and passwords are in force
    StationLine, // the station's line: the search ends here
    TooLong,     // a default or station line longer than a line that is held: the list counts
                 // as one that cannot be read, and the search ends
};

// True for the roles after which the search reads no further line.
bool endsPasswordSearch(PasswordLineRole role);

// True for a line whose first byte is "*".
bool isDefaultPasswordLine(std::string_view line);

// The callsign that a line is the station line of: its first field (the text before its first
// space, or the whole line) upper-cased. A default line and an empty line are no station's line,
// whatever this gives for them.
std::string stationCallsignOf(std::string_view line);

// Takes one line that the search comes to, with readLine's mark, into the lookup, and says what it
// was to the search for the callsign: a default line notes its password as the default, the
// station line (the first whose first field upper-cased equals the callsign; an empty line
// matches nothing) puts its own password in force and sets stationListed, and any other line
// changes nothing. The line that comes with the mark is not looked at.
PasswordLineRole takePasswordLine(const LineView& line, std::string_view callsign,
                                  PasswordLookup& lookup);

// Takes the password field of one line: the text after its first space, without a leading "**",
// which marks a plain-password station. A line without a space gives an empty password and leaves
// the plain-password flag as it was.
void parsePasswordLine(std::string_view line, PasswordLookup& lookup);

// Searches PSWD.LIS from the top for the station line, taking each line as takePasswordLine
// does: the default lines above the station line count, lines below it are never read, and a last
// line that comes with the end-of-input mark (no line end) is not looked at. A missing list gives
// the lookup as it starts: no default, no password. A list that exists but cannot be opened (no
// read permission, a directory, a pipe) or fails to read sets listUnreadable, and so does a
// default line or the station line that is longer than lineLengthLimit (its password cannot be
// held whole). Lines passed over are never held, whatever their length.
PasswordLookup lookupPassword(const std::string& callsign);

// lookupPassword over the list of that name: the host reads the BBS directory's PSWD.LIS from
// outside it.
PasswordLookup lookupPasswordIn(const std::string& listName, const std::string& callsign);

// True when the gate value asks for the password list: it is not 0 and not the exempt gate value.
bool gateAsksForPasswords(std::int16_t gateValue, std::int16_t exemptGateValue);

// True when something of the list's name is there, whatever it is (a link to nothing, a name that
// cannot be looked at): such a list that cannot be read must not read as a list without passwords.
bool passwordListIsThere(const std::string& name);

// The password that a challenge asks for: the station's own, else the default line's.
const std::string& passwordInForce(const PasswordLookup& lookup);

// True when the reply is the master password (setting 5), which passes any challenge: an empty
// master password is never one.
bool isMasterPassword(std::string_view reply, std::string_view masterPassword);

// False for a password of spaces only, or an empty one: no position that a challenge may show.
bool hasPositionToDraw(std::string_view password);

// What the password stage does with a run, decided from the lookup alone (an empty one when the
// gate value did not ask for the list).
enum class PasswordPath {
    DoorShut,        // the list is there but unread: Disconnect, nothing shown, no file touched
    NewUserAdmitted, // PSWD.NEW (PSWD.NOV) shown: Admit
    NewUserRefused,  // PSWD.NEW (PSWD.NOV) shown, a NewUserRefused notice: Disconnect
    AdmitByStar,     // first run, the password found is "*": Admit without a challenge
    AdmitNoPassword, // first run, no password in force and no default line: Admit
    ChallengeByPositions, // first run: five positions shown and kept in CALLSIGN.PSW: AskAgain
    PlainChallenge,       // first run, a plain password: "**" in CALLSIGN.PSW, nothing shown
    RefuseNotListed,      // first run, no usable password: PSWD.NEG (PSWD.NON), a NotListed notice
    AnswerRun,            // a reply to a challenge: compared, see wrongReplyPath
};

// The path of a run: the door shut before any rule, then the new-user rule (on every run), then
// the first run or the answer run. The test for "*" comes before the default password is taken,
// so a default "*" taken by a listed station is an ordinary one-character password.
PasswordPath passwordPath(const PasswordLookup& lookup, bool newUser, bool firstRun);

// What an answer run does with a reply that is neither the master password nor the answer.
enum class WrongReplyPath {
    RefuseBbs,       // a plain-password station has one reply: a BadBbsPassword notice
    RefuseAccess,    // the third wrong reply: "Access denied.", an IllegalAccess notice
    RefuseNotListed, // no password left to ask for: as a first run without one
    ChallengeAgain,  // "Bad password!", "Try again." and a new challenge
};
WrongReplyPath wrongReplyPath(const PasswordLookup& lookup, std::int16_t callCounter);
