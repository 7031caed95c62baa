// What gatekeep-check says each station meets, held against what GATEKEEP does when that station
// runs: generated BBS directories with every shape of PSWD.LIS line, listed and unlisted stations,
// new users with and without QUESTION.NOV, and gates that ask for the list or not.
#include "tests/e2e/harness.hpp"

#include "common/fields.hpp"
#include "gatekeeper/callargs.hpp"
#include "tools/gatekeep-check/passwordlist.hpp"

#include <filesystem>
#include <map>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The stations that run: N0AA is the start of N0AAB, and PSWD names a fixed file.
const std::vector<std::string> stations = {"N0AA", "N0AAB", "K1XYZ", "PSWD"};

std::string pick(std::mt19937& random, const std::vector<std::string>& choices)
{
    return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random)];
}

bool chance(std::mt19937& random, double probability)
{
    return std::uniform_real_distribution<double>(0, 1)(random) < probability;
}

// A callsign as a sysop may write it: upper case, lower case, or another station's.
std::string writtenCallsign(std::mt19937& random)
{
    std::string callsign = pick(random, {"N0AA", "N0AAB", "K1XYZ", "PSWD", "N0A", "W1AW"});
    if (chance(random, 0.25)) {
        for (char& byte : callsign)
            byte = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
    }
    return callsign;
}

std::string passwordLine(std::mt19937& random)
{
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    if (kind < 3)
        return pick(random, {"*", "*x", "* ", "* guest", "* **bbs", "* *", "*  lead", "*   ",
                             "* **", "* ***", "* two words", "* trail ", "* **spa  ced"});
    if (kind == 9)
        return pick(random,
                    {"", "#N0AA pw", " N0AA pw", "xN0AA pw", "N0AA;pw", "N0AA-1 pw", "N0AA\tpw"});
    return writtenCallsign(random) +
           pick(random, {"", " ", " pw", " **pw", " *", " **", "  pw", "   ", " pw ", " two words",
                         " **p  q", " p\x82z", " ***"});
}

// A PSWD.LIS of a few lines; the last one may lack its line end, and a line end may be a CR alone
// or an LF alone (which is none).
std::string passwordList(std::mt19937& random)
{
    std::string list;
    const int count = std::uniform_int_distribution<int>(0, 7)(random);
    for (int index = 0; index < count; ++index) {
        list += passwordLine(random);
        const bool last = index + 1 == count;
        if (last)
            list += pick(random, {"\r\n", "\r\n", "", "\r", "\r\n\x1A", "\r\x1A"});
        else
            list += chance(random, 0.08) ? pick(random, {"\r", "\n"}) : "\r\n";
    }
    return list;
}

struct Directory {
    std::string description; // what the test says about it when a station does not agree
};

Directory makeDirectory(std::mt19937& random, const Scene& scene)
{
    Directory directory;
    const std::string exempt = pick(random, {"0", "1", "3"});
    putFile(scene, "GATEKEEP.CNF",
            dosText({"English", "N0SYS", "N0BBS", "Password:", "master", "", "", "", exempt}));
    putFile(scene, "PSWD.NEW", dosText({"NEW-TEXT"}));
    putFile(scene, "PSWD.NEG", dosText({"NEG-TEXT"}));
    putFile(scene, "NOUVEAU.BVN", dosText({"WELCOME"}));
    const bool questions = chance(random, 0.3);
    if (questions)
        putFile(scene, "QUESTION.NOV", dosText({"Your name?"}));
    std::string list = "(none)";
    if (chance(random, 0.04)) {
        fs::create_directory(scene.dir / "PSWD.LIS");
        list = "(a directory)";
    } else if (!chance(random, 0.04)) {
        list = passwordList(random);
        putFile(scene, "PSWD.LIS", list);
    }
    directory.description = "PSWD.LIS " + visibleBytes(list) + ", exempt gate value " + exempt +
                            (questions ? ", QUESTION.NOV" : "");
    return directory;
}

// What the run shows and leaves behind, as the route says it must be.
struct Expected {
    int exitCode = 0;
    std::string shown; // standard output, without the positions of a challenge
    enum class Pending { None, Positions, Plain } pending = Pending::None;
    std::string notice; // the start of the notice's title line in MAIL.IN, empty for none
};

Expected expectedOf(const StationRoute& route, const std::string& callsign, bool newUser)
{
    Expected expected;
    switch (route.questionnaire) {
    case QuestionnaireStep::Welcome:
        return {1, dosText({"WELCOME"}), Expected::Pending::None, ""};
    case QuestionnaireStep::Refuse:
        return {2, "", Expected::Pending::None, ""};
    case QuestionnaireStep::TakeReply:
        ADD_FAILURE() << "a first run takes no reply";
        return expected;
    case QuestionnaireStep::PassOn:
        break;
    }
    // The bulletins come first: a new user without a questionnaire is welcomed there, and no
    // directory has a COMMUN.BVN.
    const std::string bulletins = newUser ? dosText({"WELCOME"}) : "";
    switch (route.password) {
    case PasswordPath::DoorShut:
        return {2, bulletins, Expected::Pending::None, ""};
    case PasswordPath::NewUserAdmitted:
        return {0, bulletins + dosText({"NEW-TEXT"}), Expected::Pending::None, ""};
    case PasswordPath::NewUserRefused:
        return {2, bulletins + dosText({"NEW-TEXT"}), Expected::Pending::None,
                "New user: " + callsign};
    case PasswordPath::AdmitByStar:
    case PasswordPath::AdmitNoPassword:
        return {0, bulletins, Expected::Pending::None, ""};
    case PasswordPath::ChallengeByPositions:
        return {1, bulletins + "Password:", Expected::Pending::Positions, ""};
    case PasswordPath::PlainChallenge:
        return {1, bulletins, Expected::Pending::Plain, ""};
    case PasswordPath::RefuseNotListed:
        return {2, bulletins + dosText({"NEG-TEXT"}), Expected::Pending::None,
                "Not listed in PSWD.LIS: " + callsign};
    case PasswordPath::AnswerRun:
        ADD_FAILURE() << "a first run is no answer run";
        break;
    }
    return expected;
}

// The route by name, so that the test can tell that each is met.
std::string nameOf(const StationRoute& route)
{
    if (route.questionnaire == QuestionnaireStep::Welcome)
        return "questionnaire";
    if (route.questionnaire == QuestionnaireStep::Refuse)
        return "questionnaire refused";
    const char* const names[] = {"door shut",         "new user admitted",     "new user refused",
                                 "admitted by \"*\"", "admitted, no password", "challenge",
                                 "plain challenge",   "refused as not listed", "answer run"};
    return names[static_cast<int>(route.password)];
}

std::vector<std::size_t> positionsIn(const std::string& pending)
{
    std::vector<std::size_t> positions;
    std::istringstream words(pending);
    for (std::size_t position = 0; words >> position;)
        positions.push_back(position);
    return positions;
}

// True when the host passes the text as the reply unchanged: words joined by single spaces, none
// at either end, and no control byte (the command tail ends at a CR or an LF).
bool passesAsReply(const std::string& text)
{
    for (const char byte : text) {
        if (static_cast<unsigned char>(byte) < 32)
            return false;
    }
    return !text.empty() && text.front() != ' ' && text.back() != ' ' &&
           text.find("  ") == std::string::npos;
}

void removeRunFiles(const Scene& scene)
{
    for (const char* name : {"MAIL.IN", "N0AA.PSW", "N0AAB.PSW", "K1XYZ.PSW", "PSWD.PSW"})
        fs::remove(scene.dir / name);
}

// One station's first run, and for a challenge the answer that the check's password gives: the
// differences from what the route says, as text, or nothing.
std::string differencesFor(const Scene& scene, const std::string& callsign, bool newUser,
                           std::map<std::string, int>& met)
{
    removeRunFiles(scene);
    const std::string tail = callsign + " 0 x " + (newUser ? "1" : "0") + " x 1";
    FieldSplitter splitter;
    const StationRoute route = stationRouteIn(scene.dir.string(), parseCallArgs(tail, splitter));
    const Expected expected = expectedOf(route, callsign, newUser);
    ++met[nameOf(route)];
    const RunResult run = runGatekeep(scene, tail);
    const std::string pendingName = callsign + ".PSW";
    const std::string pending = hasFile(scene, pendingName) ? fileBytes(scene, pendingName) : "";
    const std::string mail = fileBytes(scene, "MAIL.IN");
    std::ostringstream differences;
    if (run.exitCode != expected.exitCode)
        differences << " exit code " << run.exitCode << ", the check says " << expected.exitCode
                    << ";";
    std::string shown = expected.shown;
    const std::string password = passwordInForce(route.search.lookup);
    const std::vector<std::size_t> positions = positionsIn(pending);
    switch (expected.pending) {
    case Expected::Pending::None:
        if (hasFile(scene, pendingName))
            differences << " a challenge " << visibleBytes(pending) << " where none is due;";
        break;
    case Expected::Pending::Plain:
        if (pending != "**\r\n")
            differences << " the challenge " << visibleBytes(pending) << " where \"**\" is due;";
        break;
    case Expected::Pending::Positions:
        if (positions.size() != 5 || !pending.ends_with("\r\n"))
            differences << " the challenge " << visibleBytes(pending) << " is no five positions;";
        for (const std::size_t position : positions) {
            if (position < 1 || position > password.size() || password[position - 1] == ' ')
                differences << " position " << position << " is no character of the password "
                            << visibleBytes(password) << " that the check finds;";
            shown += " " + std::to_string(position) + " ";
        }
        shown += "\r\n";
        break;
    }
    if (run.output != shown)
        differences << " shown " << visibleBytes(run.output) << ", the check says "
                    << visibleBytes(shown) << ";";
    if (expected.notice.empty() != mail.empty() ||
        (!expected.notice.empty() && mail.find("\r\n" + expected.notice) == std::string::npos))
        differences << " MAIL.IN " << visibleBytes(mail) << ", the check says "
                    << (expected.notice.empty() ? "no notice" : expected.notice) << ";";
    if (!differences.str().empty() || expected.pending == Expected::Pending::None)
        return differences.str();

    // The answer that the password in force gives must let the station in.
    std::string answer = password;
    if (expected.pending == Expected::Pending::Positions) {
        answer.clear();
        for (const std::size_t position : positions)
            answer += password[position - 1];
    }
    const RunResult reply = runGatekeep(scene, callsign + " 1 x 0 x 1 " + answer);
    // An answer that the host cannot pass as it is (a plain password with a space at an end or
    // two in a row, a character that ends the command line) is a wrong reply: a plain-password
    // station has no other, one challenged by positions is asked again.
    const bool plain = expected.pending == Expected::Pending::Plain;
    const int admitted = passesAsReply(answer) ? 0 : plain ? 2 : 1;
    if (reply.exitCode != admitted)
        differences << " the answer " << visibleBytes(answer) << " gives exit code "
                    << reply.exitCode << ", the check's password says " << admitted << ";";
    return differences.str();
}

} // namespace

TEST(CheckRoute, EachStationMeetsWhatGatekeepDoes)
{
    std::mt19937 random(20261222);
    std::size_t runs = 0;
    std::size_t disagreements = 0;
    std::map<std::string, int> met;
    for (int index = 0; index < 300; ++index) {
        Scene scene;
        const Directory directory = makeDirectory(random, scene);
        for (const std::string& callsign : stations) {
            const bool newUser = chance(random, 0.5);
            ++runs;
            const std::string differences = differencesFor(scene, callsign, newUser, met);
            if (differences.empty())
                continue;
            // The first few are enough to see the difference.
            if (++disagreements <= 5)
                ADD_FAILURE() << directory.description << ": " << callsign
                              << (newUser ? " (new user)" : "") << ":" << differences;
        }
    }
    EXPECT_EQ(disagreements, 0u) << "of " << runs << " runs";
    // The directories must lead the stations down every way, or the agreement says little.
    for (const char* route :
         {"questionnaire", "questionnaire refused", "door shut", "new user admitted",
          "new user refused", "admitted by \"*\"", "admitted, no password", "challenge",
          "plain challenge", "refused as not listed"}) {
        SCOPED_TRACE(route);
        EXPECT_GE(met[route], 5);
    }
}
