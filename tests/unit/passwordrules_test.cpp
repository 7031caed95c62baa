// The rules that the password stage and gatekeep-check share: what a line of PSWD.LIS is to the
// search, the path of a run from the lookup, and the questionnaire's step.
#include "gatekeeper/passwordrules.hpp"
#include "gatekeeper/questionnaire.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the decisions of the password stage as plain calls on values, with no list read from
// disk. lookupOf builds the outcome of a search by hand; takePasswordLine changes such an outcome
// line by line, while passwordPath and wrongReplyPath turn a finished one into the next step. The
// questionnaire's step is decided from a CallArgs instead. Rows and tests share no state, so their
// order is free, and the larger tables trace each row so that a failure tells which one it was.
PasswordLookup lookupOf(bool hasDefault, std::string defaultPassword, std::string password,
                        bool plain, bool unreadable = false)
{
    // The values go in by position, and the last two are both bool: exchanged, they would still
    // compile and show up only as wrong paths.
    return {hasDefault, std::move(defaultPassword), std::move(password), plain, unreadable};
}

} // namespace

TEST(TakePasswordLine, RoleForTheCallsignAndWhatItPutsInForce)
{
    struct Case {
        std::string line;
        // Set, it outweighs the text: "N0CALL mine" would match, yet it is NotRead and the lookup
        // stays as it was.
        bool endOfInput;
        PasswordLineRole role;
        bool hasDefault;
        // A station's line leaves this at "old" and changes only the password in force; a default
        // line replaces both.
        std::string defaultPassword;
        std::string password;
        // A bare "N0CALL" ends with this true, but "N0CALL " with its trailing space ends with it
        // false, so the space alone counts as giving a password.
        bool plain;
    };
    using Role = PasswordLineRole;
    // The lookup starts each row as a search that has read the default line "* **old".
    const Case cases[] = {
        {"N0CALL mine", false, Role::StationLine, true, "old", "mine", false},
        {"n0call MiXed", false, Role::StationLine, true, "old", "MiXed", false},
        {"N0CALL", false, Role::StationLine, true, "old", "", true},
        {"N0CALL ", false, Role::StationLine, true, "old", "", false},
        {"N0CALL **", false, Role::StationLine, true, "old", "", true},
        {"N0CALL mine", true, Role::NotRead, true, "old", "old", true},
        {"* new", true, Role::NotRead, true, "old", "old", true},
        {"* new", false, Role::DefaultLine, true, "new", "new", false},
        {"*", false, Role::DefaultLine, true, "", "", true},
        {"*N0CALL x", false, Role::DefaultLine, true, "x", "x", false},
        {"N0CALLX x", false, Role::PassedOver, true, "old", "old", true},
        {"N0CAL x", false, Role::PassedOver, true, "old", "old", true},
        {"K1ABC N0CALL", false, Role::PassedOver, true, "old", "old", true},
        {"N0CALL\tx", false, Role::PassedOver, true, "old", "old", true},
        {" N0CALL x", false, Role::PassedOver, true, "old", "old", true},
        {"", false, Role::PassedOver, true, "old", "old", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + (c.endOfInput ? " (with the mark)" : ""));
        // Built anew for each row because takePasswordLine writes into it. With "old" and plain
        // set beforehand, a PassedOver or NotRead row that touched a field would show.
        PasswordLookup lookup = lookupOf(true, "old", "old", true);
        EXPECT_EQ(takePasswordLine(LineView{c.line, c.endOfInput}, "N0CALL", lookup), c.role);
        EXPECT_EQ(lookup.hasDefault, c.hasDefault);
        EXPECT_EQ(lookup.defaultPassword, c.defaultPassword);
        EXPECT_EQ(lookup.password, c.password);
        EXPECT_EQ(lookup.plainPassword, c.plain);
        // Only the station's own line lists it; a default line that puts a password in force
        // does not.
        EXPECT_EQ(lookup.stationListed, c.role == Role::StationLine);
        // A default line must not end the search, since the station's own line may still follow
        // and takes precedence over it.
        EXPECT_EQ(endsPasswordSearch(c.role),
                  c.role == Role::NotRead || c.role == Role::StationLine);
    }
    // An empty line matches nothing, not even an empty callsign.
    PasswordLookup lookup;
    EXPECT_EQ(takePasswordLine(LineView{"", false}, "", lookup), Role::PassedOver);
}

TEST(StationCallsignOf, FirstFieldUpperCased)
{
    // Only a space ends the field: a leading one leaves nothing, while a tab stays inside and "pw"
    // after it is upper-cased too. Byte 0x82 comes through unchanged, as only ASCII letters are
    // raised. In the literal, the x after \x82 is no hex digit and so ends the escape; a letter
    // from a to f there would be read into it.
    const std::pair<std::string, std::string> cases[] = {
        {"n0call pw", "N0CALL"}, {"N0CALL", "N0CALL"},           {"ve2\x82x pw", "VE2\x82X"},
        {" N0CALL", ""},         {"N0CALL\tpw x", "N0CALL\tPW"},
    };
    for (const auto& [line, callsign] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(stationCallsignOf(line), callsign);
    }
}

TEST(PasswordPath, FromTheLookupAndTheRun)
{
    struct Case {
        std::string name;
        PasswordLookup lookup;
        bool newUser;
        // False on the run that brings an answer; the password "*" then gives AnswerRun, not
        // AdmitByStar.
        bool firstRun;
        PasswordPath path;
    };
    using Path = PasswordPath;
    // The rows pin the order of the checks. An unread list shuts the door before anything else,
    // then a new user is decided by hasDefault alone, even with "mine" in the lookup, and then the
    // answer run. The star admits only as the password in force: with that empty and a default of
    // "*", the result is a challenge. With nothing in either password, hasDefault separates
    // RefuseNotListed from AdmitNoPassword. Spaces count as no password to ask by positions,
    // though the plain form still challenges with them.
    const Case cases[] = {
        {"unread list, before any rule", lookupOf(true, "x", "x", false, true), true, true,
         Path::DoorShut},
        {"unread list, answer run", lookupOf(false, "", "", false, true), false, false,
         Path::DoorShut},
        {"new user, no default", lookupOf(false, "", "mine", false), true, true,
         Path::NewUserAdmitted},
        {"new user, a default line", lookupOf(true, "", "", false), true, false,
         Path::NewUserRefused},
        {"own password \"*\"", lookupOf(true, "x", "*", false), false, true, Path::AdmitByStar},
        {"not listed, default \"*\"", lookupOf(true, "*", "*", false), false, true,
         Path::AdmitByStar},
        {"listed without a password, default \"*\"", lookupOf(true, "*", "", false), false, true,
         Path::ChallengeByPositions},
        {"nothing in force", lookupOf(false, "", "", false), false, true, Path::AdmitNoPassword},
        {"plain mark, nothing in force", lookupOf(false, "", "", true), false, true,
         Path::AdmitNoPassword},
        {"a default line without a password", lookupOf(true, "", "", false), false, true,
         Path::RefuseNotListed},
        {"own password", lookupOf(false, "", "mine", false), false, true,
         Path::ChallengeByPositions},
        {"the default's", lookupOf(true, "guest", "", false), false, true,
         Path::ChallengeByPositions},
        {"plain", lookupOf(true, "", "bbs", true), false, true, Path::PlainChallenge},
        {"plain of spaces", lookupOf(false, "", "  ", true), false, true, Path::PlainChallenge},
        {"spaces only", lookupOf(false, "", "   ", false), false, true, Path::RefuseNotListed},
        {"default of spaces only", lookupOf(true, "  ", "", false), false, true,
         Path::RefuseNotListed},
        {"answer run", lookupOf(false, "", "*", false), false, false, Path::AnswerRun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(passwordPath(c.lookup, c.newUser, c.firstRun), c.path);
    }
}

TEST(WrongReplyPath, PlainFirstThenTheCounterThenThePassword)
{
    struct Case {
        std::string name;
        PasswordLookup lookup;
        // Signed, so -1 lies below the limit and the station is asked again; 3 and 4 refuse.
        std::int16_t counter;
        WrongReplyPath path;
    };
    using Path = WrongReplyPath;
    // Rows that meet two conditions fix the order: plain with counter 3 gives RefuseBbs, not
    // RefuseAccess, and counter 4 with nothing left gives RefuseAccess, not RefuseNotListed. With
    // "guest" only as the default, the second reply still leads to another challenge.
    const Case cases[] = {
        {"plain, first reply", lookupOf(false, "", "bbs", true), 1, Path::RefuseBbs},
        {"plain, third reply", lookupOf(false, "", "bbs", true), 3, Path::RefuseBbs},
        {"third reply", lookupOf(false, "", "mine", false), 3, Path::RefuseAccess},
        {"fourth reply, nothing left", lookupOf(false, "", "", false), 4, Path::RefuseAccess},
        {"nothing left to ask", lookupOf(false, "", "", false), 1, Path::RefuseNotListed},
        {"spaces only", lookupOf(true, "  ", "", false), 2, Path::RefuseNotListed},
        {"the default's", lookupOf(true, "guest", "", false), 2, Path::ChallengeAgain},
        {"a negative counter", lookupOf(false, "", "mine", false), -1, Path::ChallengeAgain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrongReplyPath(c.lookup, c.counter), c.path);
    }
}

TEST(GateAsksForPasswords, NeitherZeroNorTheExemptValue)
{
    // The first argument is the gate's value, the second the exempt one. A negative value asks for
    // passwords like any other that is neither zero nor exempt.
    EXPECT_FALSE(gateAsksForPasswords(0, 3));
    EXPECT_FALSE(gateAsksForPasswords(3, 3));
    EXPECT_FALSE(gateAsksForPasswords(0, 0));
    EXPECT_TRUE(gateAsksForPasswords(1, 3));
    EXPECT_TRUE(gateAsksForPasswords(-1, 0));
}

TEST(QuestionnaireStep, NewUsersWithQuestionsOnly)
{
    struct Case {
        std::string callsign;
        std::int16_t counter;
        // Any value but zero marks a new user: -1 with counter 2 reaches TakeReply.
        std::int16_t newUser;
        bool questions;
        QuestionnaireStep step;
    };
    using Step = QuestionnaireStep;
    // PassOn is decided first, so PSWD passes when the user is not new and QUESTION when there are
    // no questions. After that a negative counter or one of these two names refuses; otherwise
    // counter 0 welcomes and a later one takes the reply.
    const Case cases[] = {
        {"N0CALL", 0, 0, true, Step::PassOn},    {"N0CALL", 0, 1, false, Step::PassOn},
        {"N0CALL", 0, 1, true, Step::Welcome},   {"N0CALL", 2, -1, true, Step::TakeReply},
        {"N0CALL", -1, 1, true, Step::Refuse},   {"QUESTION", 0, 1, true, Step::Refuse},
        {"PSWD", 1, 1, true, Step::Refuse},      {"PSWD", 0, 0, true, Step::PassOn},
        {"QUESTION", 0, 1, false, Step::PassOn},
    };
    for (const Case& c : cases) {
        // Several rows share a callsign, so the trace spells out all the inputs.
        SCOPED_TRACE(c.callsign + " " + std::to_string(c.counter) + " " +
                     std::to_string(c.newUser) + (c.questions ? " with questions" : ""));
        CallArgs args;
        args.callsign = c.callsign;
        args.callCounter = c.counter;
        args.newUserFlag = c.newUser;
        EXPECT_EQ(questionnaireStep(args, c.questions), c.step);
    }
}

TEST(AnswersFileName, TheCallsignsOwnUnlessAFixedFile)
{
    // The fixed names are compared whole: PSWDX merely begins with one and still gets its own
    // file. QUESTION and PSWD get none, matching the Refuse that questionnaireStep gives them.
    EXPECT_EQ(answersFileName("VE2NEW"), "VE2NEW.NOV");
    EXPECT_EQ(answersFileName("PSWDX"), "PSWDX.NOV");
    EXPECT_EQ(answersFileName("QUESTION"), "");
    EXPECT_EQ(answersFileName("PSWD"), "");
}

TEST(IsMasterPassword, TheWholeReplyAndNeverAnEmptyOne)
{
    // Case and length both count: a reply that is one character short fails although all it has
    // agrees.
    EXPECT_TRUE(isMasterPassword("Key-2027", "Key-2027"));
    EXPECT_FALSE(isMasterPassword("key-2027", "Key-2027"));
    EXPECT_FALSE(isMasterPassword("Key-202", "Key-2027"));
    EXPECT_FALSE(isMasterPassword("", ""));
    EXPECT_FALSE(isMasterPassword("x", ""));
}
