// gatekeep-host at the door, on real TCP connections from socat (nofork, so that it sees the
// station's address): one dialogue per callsign, the lockout after refused answers, a member
// never taken for a new user, the callsign checked whole, a few connections per address, and
// log lines that the fail2ban filter of docs/fail2ban reads.
#include "tests/e2e/harness.hpp"
#include "tests/e2e/hostservice.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The positions of a challenge line ("Password: 3  12  1  3  7 ").
std::vector<int> positionsOf(const std::string& challenge)
{
    std::vector<int> positions;
    const char* at = challenge.c_str() + challenge.find(':') + 1;
    char* end = nullptr;
    for (long number = std::strtol(at, &end, 10); end != at; number = std::strtol(at, &end, 10)) {
        positions.push_back(static_cast<int>(number));
        at = end;
    }
    return positions;
}

std::string answerOf(const std::string& challenge, const std::string& password)
{
    std::string answer;
    for (const int position : positionsOf(challenge))
        answer += password.at(static_cast<std::size_t>(position - 1));
    return answer;
}

const std::string password = "tz4kq9mw";
const std::string commonBulletin = "Caf\x82 du club: mardi \x85 19 h\r\n";

// A BBS directory in bbs/ whose station VE2DAN has a password of 8 characters, with a
// questionnaire for new users, and a program bin/bbs that greets the admitted station.
void putDoorBbs(const Scene& scene)
{
    putFile(scene, "bbs/GATEKEEP.CNF",
            dosText({"English", "SYSOP", "BBS", "Password:", "", "", "", "", "0"}));
    putFile(scene, "bbs/PSWD.LIS", dosText({"VE2DAN " + password}));
    putFile(scene, "bbs/COMMUN.BVN", dosText({"Caf\x82 du club: mardi \x85 19 h"}));
    putFile(scene, "bbs/QUESTION.NOV", dosText({"Your name?"}));
    putFile(scene, "bbs/NOUVEAU.BVN", dosText({"Welcome, new user"}));
    putProgram(scene, "bin/bbs", "printf 'Welcome %s to the BBS\\r\\n' \"$GATEKEEP_CALLSIGN\"\n");
}

// Waits until no connection holds a lock at the door: each takes its file along.
bool locksAreGone(const Scene& scene, const std::string& state)
{
    for (int wait = 0; wait < 250; ++wait) {
        if (fs::is_empty(scene.dir / state / "LOCKS"))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The station gives the member's callsign when asked for it (in the BBS's language); the
// challenge that follows, none when none comes.
std::optional<std::string>
challengeUnderTheMembersCallsign(Station& station, const std::string& prompt = "Callsign: ")
{
    if (!station.waitFor(prompt))
        return std::nullopt;
    station.send("VE2DAN\r");
    return station.challenge(0);
}

// A station that knows its password: connects, answers its challenge, and says whether it got
// in.
bool memberGetsIn(int port, const std::string& source = "127.0.0.1")
{
    Station member(port, source);
    const std::optional<std::string> challenge = challengeUnderTheMembersCallsign(member);
    if (!challenge)
        return false;
    member.send(answerOf(*challenge, password) + "\r");
    return member.waitForEnd() &&
           member.received.find("Welcome VE2DAN to the BBS\r\n") != std::string::npos;
}

} // namespace

TEST(HostDoor, ASecondConnectionUnderACallsignIsRefusedWhileTheFirstOneIsOpen)
{
    Scene scene;
    putDoorBbs(scene);
    Service service(scene, {"--dir", "bbs", "--verbose", "--", "bin/bbs"}, Handover::Connection);
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);

    Station first(service.port);
    ASSERT_TRUE(first.waitFor("Callsign: "));
    first.send("VE2DAN-1\r");
    const std::optional<std::string> challenge = first.challenge(0);
    ASSERT_TRUE(challenge) << visibleBytes(first.received);

    // Under the same callsign, with another SSID and in lower case: the challenge file of
    // GATEKEEP is VE2DAN.PSW for both.
    Station second(service.port);
    ASSERT_TRUE(second.waitFor("Callsign: "));
    second.send("ve2dan-2\r");
    ASSERT_TRUE(second.waitForEnd());
    EXPECT_SAME_BYTES(second.received, "Callsign: VE2DAN is already connected.\r\n");
    EXPECT_TRUE(logShows(scene, "gatekeep-host: already connected, a dialogue under this "
                                "callsign is open, disconnected: from 127.0.0.1 callsign "
                                "VE2DAN-2\n"))
        << errorsOf(scene);

    // The first dialogue goes on untouched: its own challenge's answer admits it.
    first.send(answerOf(*challenge, password) + "\r");
    ASSERT_TRUE(first.waitForEnd());
    EXPECT_NE(first.received.find("Welcome VE2DAN-1 to the BBS\r\n"), std::string::npos)
        << visibleBytes(first.received);

    // The lock went with the dialogue, at the hand-over to the program.
    EXPECT_TRUE(memberGetsIn(service.port));
    EXPECT_TRUE(locksAreGone(scene, "bbs"));
}

TEST(HostDoor, TheReplayOfAnOverheardAnswerEndsInALockout)
{
    // An eavesdropper heard one challenge and its answer: the characters at those positions.
    // It replays them against fresh challenges, guessing the others, until it gets in or is
    // locked out. The lockout leaves it six answers in all: should it be lucky within them (the
    // challenge asks only positions that it knows), the scene is set again.
    int lucky = 0;
    for (int scenario = 0; scenario < 30; ++scenario) {
        SCOPED_TRACE("scenario " + std::to_string(scenario));
        Scene scene;
        putDoorBbs(scene);
        Service service(scene, {"--dir", "bbs", "--verbose", "--", "bin/bbs"},
                        Handover::Connection);
        ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);

        std::map<int, char> known;
        {
            Station member(service.port);
            ASSERT_TRUE(member.waitFor("Callsign: "));
            member.send("VE2DAN\r");
            const std::optional<std::string> heard = member.challenge(0);
            ASSERT_TRUE(heard);
            for (const int position : positionsOf(*heard))
                known[position] = password.at(static_cast<std::size_t>(position - 1));
            member.send(answerOf(*heard, password) + "\r");
            ASSERT_TRUE(member.waitForEnd());
        }

        int answers = 0;
        int connections = 0;
        bool admitted = false;
        bool locked = false;
        while (!admitted && !locked && connections < 10) {
            ++connections;
            Station attacker(service.port);
            ASSERT_TRUE(attacker.waitFor("Callsign: "));
            attacker.send("VE2DAN\r");
            for (std::size_t from = 0;;) {
                const std::optional<std::string> challenge = attacker.challenge(from);
                if (!challenge)
                    break;
                std::string reply;
                for (const int position : positionsOf(*challenge))
                    reply += known.count(position) ? known[position] : '?';
                from = attacker.received.size();
                attacker.send(reply + "\r");
                ++answers;
                if (reply.find('?') == std::string::npos)
                    break;
            }
            ASSERT_TRUE(attacker.waitForEnd()) << visibleBytes(attacker.received);
            admitted = attacker.received.find("Welcome VE2DAN") != std::string::npos;
            locked = attacker.received.find("VE2DAN is locked out") != std::string::npos;
        }
        if (admitted) {
            ++lucky;
            continue;
        }
        ASSERT_TRUE(locked) << errorsOf(scene);
        // Three answers a connection: the sixth, at the end of the second connection, locks.
        EXPECT_EQ(answers, 6);
        EXPECT_EQ(connections, 2);
        EXPECT_TRUE(logShows(scene, "gatekeep-host: locked out for 15 minutes (the callsign at "
                                    "this address): from 127.0.0.1 callsign VE2DAN\n"))
            << errorsOf(scene);

        // The next connection is refused right after its callsign, even the member's own, which
        // knows the password.
        Station next(service.port);
        ASSERT_TRUE(next.waitFor("Callsign: "));
        next.send("VE2DAN\r");
        ASSERT_TRUE(next.waitForEnd());
        EXPECT_SAME_BYTES(next.received,
                          "Callsign: VE2DAN is locked out: try again in 15 minutes.\r\n");
        EXPECT_TRUE(logShows(scene, "gatekeep-host: refused while locked out, 15 minutes left, "
                                    "disconnected: from 127.0.0.1 callsign VE2DAN\n"));

        // What is locked is the callsign at this address: the member gets in from elsewhere, and
        // the stranger cannot lock it out at will.
        EXPECT_TRUE(memberGetsIn(service.port, "127.0.0.2"));
        EXPECT_FALSE(memberGetsIn(service.port));

        // The sysop sees the lock and clears it; the member then gets in from here too.
        const RunResult locks =
            runProgram(programPath("gatekeep-host"), {"--state", "bbs", "--locks"}, scene);
        EXPECT_EQ(locks.exitCode, 0) << locks.errors;
        EXPECT_NE(locks.output.find("  1      VE2DAN 127.0.0.1\n"), std::string::npos)
            << locks.output;
        const RunResult unlock =
            runProgram(programPath("gatekeep-host"), {"--dir", "bbs", "--unlock", "ve2dan"}, scene);
        EXPECT_EQ(unlock.exitCode, 0) << unlock.errors;
        EXPECT_SAME_BYTES(unlock.output, "cleared 1 key for ve2dan\n");
        const RunResult after =
            runProgram(programPath("gatekeep-host"), {"--dir", "bbs", "--locks"}, scene);
        EXPECT_SAME_BYTES(after.output, "nothing is locked\n");
        EXPECT_TRUE(memberGetsIn(service.port));
        return;
    }
    FAIL() << "the replay got in within six answers " << lucky << " times in a row";
}

TEST(HostDoor, AnAddressLockedOutMeanwhileEndsItsOtherDialogues)
{
    // A stranger that tries callsign after callsign from one address locks the address; a
    // dialogue from there that is waiting for its reply meanwhile gets no further answer in.
    Scene scene;
    putDoorBbs(scene);
    putFile(scene, "bbs/PSWD.LIS", dosText({"VE2DAN " + password, "VE2AMY " + password}));
    Service service(scene,
                    {"--dir", "bbs", "--verbose", "--max-address-failures", "2", "--", "bin/bbs"},
                    Handover::Connection);
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);

    Station waiting(service.port);
    ASSERT_TRUE(waiting.waitFor("Callsign: "));
    waiting.send("VE2AMY\r");
    const std::optional<std::string> challenge = waiting.challenge(0);
    ASSERT_TRUE(challenge);

    Station stranger(service.port);
    ASSERT_TRUE(stranger.waitFor("Callsign: "));
    stranger.send("VE2DAN\r");
    ASSERT_TRUE(stranger.challenge(0));
    std::size_t from = stranger.received.size();
    stranger.send("wrong\r");
    ASSERT_TRUE(stranger.challenge(from));
    from = stranger.received.size();
    stranger.send("wrong\r");
    ASSERT_TRUE(stranger.waitForEnd());
    EXPECT_NE(stranger.received.find("VE2DAN is locked out: try again in 15 minutes.\r\n", from),
              std::string::npos)
        << visibleBytes(stranger.received);
    EXPECT_TRUE(logShows(scene, "gatekeep-host: locked out for 15 minutes (this address): from "
                                "127.0.0.1 callsign VE2DAN\n"))
        << errorsOf(scene);

    from = waiting.received.size();
    waiting.send(answerOf(*challenge, password) + "\r");
    ASSERT_TRUE(waiting.waitForEnd());
    EXPECT_SAME_BYTES(waiting.received.substr(from),
                      "VE2AMY is locked out: try again in 15 minutes.\r\n");
    EXPECT_TRUE(logShows(scene, "gatekeep-host: refused while locked out, 15 minutes left, "
                                "disconnected: from 127.0.0.1 callsign VE2AMY\n"))
        << errorsOf(scene);
    // Any callsign from there, until the sysop clears the address and the callsigns at it.
    EXPECT_FALSE(memberGetsIn(service.port));
    const RunResult unlock =
        runProgram(programPath("gatekeep-host"), {"--dir", "bbs", "--unlock", "127.0.0.1"}, scene);
    EXPECT_SAME_BYTES(unlock.output, "cleared 2 keys for 127.0.0.1\n");
    EXPECT_TRUE(memberGetsIn(service.port));
}

TEST(HostDoor, AMemberIsNeverTakenForANewUser)
{
    // The users file starts empty: PSWD.LIS tells the members, by GATEKEEP's own search.
    struct Case {
        std::string name;
        std::string callsign;
        std::string prompt;  // what the station waits for after its callsign
        std::string replies; // then sends
        bool questioned;     // shown NOUVEAU.BVN
        std::string users;   // the users file after the connection
    };
    const std::string wrong = "x\rx\rx\r";
    const Case cases[] = {
        {"a member", "VE2DAN", "Password:", wrong, false, ""},
        {"a member in lower case, with an SSID", "ve2dan-3", "Password:", wrong, false, ""},
        {"a member with an accented password", "VE2AMY", "Password:", wrong, false, ""},
        {"a member without a password of its own", "VE2BOB", "Password:", wrong, false, ""},
        {"a stranger answers the questions", "VE2NEW", "Welcome, new user\r\n", "Ann\rAnn Smith\r",
         true, "VE2NEW\r\n"},
        {"a stranger leaves the questions", "VE2NEW", "Welcome, new user\r\n", "\r", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putDoorBbs(scene);
        putFile(scene, "bbs/PSWD.LIS",
                dosText({"VE2DAN " + password, "VE2AMY caf\x82noir", "* guest", "VE2BOB"}));
        putFile(scene, "USERS", "");
        Service service(scene, {"--dir", "bbs", "--users", "USERS", "--", "bin/bbs"},
                        Handover::Connection);
        ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);
        Station station(service.port);
        ASSERT_TRUE(station.waitFor("Callsign: "));
        station.send(c.callsign + "\r");
        ASSERT_TRUE(station.waitFor(c.prompt)) << visibleBytes(station.received);
        station.send(c.replies);
        ASSERT_TRUE(station.waitForEnd()) << visibleBytes(station.received);
        EXPECT_EQ(station.received.find("Welcome, new user") != std::string::npos, c.questioned)
            << visibleBytes(station.received);
        EXPECT_EQ(station.received.find("Welcome VE2NEW to the BBS") != std::string::npos,
                  !c.users.empty())
            << visibleBytes(station.received);
        EXPECT_SAME_BYTES(fileBytes(scene, "USERS"), c.users);
    }
}

TEST(HostDoor, APswdLisThatCannotBeReadTakesNobodyForANewUser)
{
    // GATEKEEP shuts the door on such a list; a station taken for a new one would instead be
    // let in by the questionnaire.
    Scene scene;
    putDoorBbs(scene);
    fs::remove(scene.dir / "bbs/PSWD.LIS");
    fs::create_directory(scene.dir / "bbs/PSWD.LIS");
    RunOptions options;
    options.input = "My name\rmore\r";
    const RunResult run = runProgram(programPath("gatekeep-host"),
                                     {"--verbose", "--dir", "bbs", "--users", "USERS", "--line",
                                      "raw", "VE2DAN", "--", "bin/bbs"},
                                     scene, options);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_SAME_BYTES(run.output, commonBulletin);
    EXPECT_NE(run.errors.find("gatekeep-host: PSWD.LIS cannot be read: the station is taken for "
                              "a known one: callsign VE2DAN\n"),
              std::string::npos)
        << run.errors;
    EXPECT_FALSE(hasFile(scene, "USERS"));
    EXPECT_FALSE(hasFile(scene, "bbs/MAIL.IN"));
}

TEST(HostDoor, TheCallsignIsCheckedWholeAndPassedInOneForm)
{
    Scene scene;
    putDoorBbs(scene);
    putFile(scene, "bbs/PSWD.LIS", dosText({"VE2DAN *"}));
    putProgram(scene, "bin/bbs",
               "printf '%s %s\\n' \"$GATEKEEP_CALLSIGN\" \"${GATEKEEP_SSID-unset}\" >>ENV.OUT\n");
    // An SSID that the daemon's environment holds is never taken for the station's.
    Service service(scene, {"--dir", "bbs", "--line", "raw", "--verbose", "--", "bin/bbs"},
                    Handover::Connection, {"GATEKEEP_SSID=9"});
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);

    struct Case {
        std::string given;
        std::string passed; // GATEKEEP_CALLSIGN and GATEKEEP_SSID; empty: refused at once
    };
    const Case cases[] = {
        {"VE2DAN", "VE2DAN unset"},
        {"ve2dan-07", "VE2DAN-7 7"},
        {" \tVe2Dan-15 ", "VE2DAN-15 15"},
        {"VE2DAN-0", "VE2DAN-0 0"},
        {"VE2DAN-';touch${IFS}x;'", ""},
        {"VE2DAN-../../x", ""},
        {"VE2DAN-16", ""},
        {"VE2DAN-005", ""},
        {"VE2DAN-", ""},
        {"VE2DAN-1-2", ""},
        {"VE2DAN-1x", ""},
        {"VE2DAN-" + std::string(300, '1'), ""},
        {"VE2D\x82N", ""},
        {"VE2 DAN", ""},
        {"-5", ""},
        {"", ""},
    };
    std::string passed;
    int refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(visibleBytes(c.given));
        Station station(service.port);
        ASSERT_TRUE(station.waitFor("Callsign: "));
        station.send(c.given + "\r");
        ASSERT_TRUE(station.waitForEnd());
        if (c.passed.empty()) {
            EXPECT_SAME_BYTES(station.received, "Callsign: ");
            ++refused;
        } else {
            EXPECT_SAME_BYTES(station.received, "Callsign: " + commonBulletin);
            passed += c.passed + "\n";
        }
    }
    EXPECT_SAME_BYTES(fileBytes(scene, "ENV.OUT"), passed);
    EXPECT_FALSE(fs::exists(scene.dir / "x"));
    EXPECT_FALSE(fs::exists(scene.dir / "bbs/x"));
    // One line each, with the callsign shown as one printable word.
    EXPECT_TRUE(logShows(scene, "gatekeep-host: no usable callsign (no SSID of 0 to 15 after the "
                                "-), disconnected: from 127.0.0.1 callsign "
                                "VE2DAN-';touch${IFS}x;'\n"))
        << errorsOf(scene);
    EXPECT_TRUE(logShows(scene, "gatekeep-host: no usable callsign (no callsign of 1 to 10 "
                                "letters and digits), disconnected: from 127.0.0.1 callsign "
                                "VE2D?N\n"));
    const std::string log = errorsOf(scene);
    int logged = 0;
    for (std::size_t at = log.find("no usable callsign"); at != std::string::npos;
         at = log.find("no usable callsign", at + 1))
        ++logged;
    EXPECT_EQ(logged, refused);
}

TEST(HostDoor, MoreThanFourConnectionsFromOneAddressAreRefused)
{
    Scene scene;
    putDoorBbs(scene);
    fs::create_directory(scene.dir / "state");
    Service service(scene, {"--dir", "bbs", "--state", "state", "--verbose", "--", "bin/bbs"},
                    Handover::Connection);
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);

    std::vector<std::unique_ptr<Station>> open;
    for (int count = 0; count < 4; ++count) {
        open.push_back(std::make_unique<Station>(service.port));
        ASSERT_TRUE(open.back()->waitFor("Callsign: "));
    }
    Station fifth(service.port);
    ASSERT_TRUE(fifth.waitForEnd());
    EXPECT_SAME_BYTES(fifth.received, "Too many connections from your address.\r\n");
    EXPECT_TRUE(logShows(scene, "gatekeep-host: too many connections, 4 open from this address, "
                                "disconnected: from 127.0.0.1\n"))
        << errorsOf(scene);

    // Another address has slots of its own; a connection that ends gives its slot back.
    EXPECT_TRUE(memberGetsIn(service.port, "127.0.0.2"));
    open.front().reset();
    bool admitted = false;
    for (int attempt = 0; attempt < 50 && !admitted; ++attempt) {
        admitted = memberGetsIn(service.port);
        if (!admitted)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(admitted);
    open.clear();
    EXPECT_TRUE(locksAreGone(scene, "state"));
    EXPECT_FALSE(fs::exists(scene.dir / "bbs/LOCKS"));
}

TEST(HostDoor, ALockOnAConnectionWithoutAddressLastsItsTimeThenDoubles)
{
    // A pipe, as an AX.25 connection: the callsign alone is counted. The state lives where
    // --state says, not in the BBS directory.
    Scene scene;
    putDoorBbs(scene);
    fs::create_directory(scene.dir / "state");
    auto connect = [&](const std::string& time, const std::string& input) {
        RunOptions options;
        options.fakeTime = time;
        options.environment = {"TZ=UTC"};
        options.input = input;
        return runProgram(
            programPath("gatekeep-host"),
            {"--dir", "bbs", "--state", "state", "--line", "raw", "VE2DAN", "--", "bin/bbs"}, scene,
            options);
    };
    auto locks = [&](const std::string& time) {
        RunOptions options;
        options.fakeTime = time;
        options.environment = {"TZ=UTC"};
        return runProgram(programPath("gatekeep-host"), {"--state", "state", "--locks"}, scene,
                          options)
            .output;
    };
    const std::string wrong = "x\rx\rx\r";
    EXPECT_EQ(connect("2026-03-01 10:00:00", wrong).exitCode, 2);
    EXPECT_EQ(locks("2026-03-01 10:00:00"), "nothing is locked\n");
    const RunResult sixth = connect("2026-03-01 10:00:00", wrong);
    EXPECT_EQ(sixth.exitCode, 2);
    EXPECT_NE(sixth.output.find("Access denied.\r\nVE2DAN is locked out: try again in 15 "
                                "minutes.\r\n"),
              std::string::npos)
        << visibleBytes(sixth.output);
    EXPECT_EQ(locks("2026-03-01 10:00:00"), "locked until      locks  key\n"
                                            "2026-03-01 10:15  1      VE2DAN\n");

    const RunResult refused = connect("2026-03-01 10:14:30", "");
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_SAME_BYTES(refused.output, "VE2DAN is locked out: try again in 1 minute.\r\n");

    // Once the lock has ended the station is challenged again; six more refused answers lock it
    // for twice as long.
    const RunResult later = connect("2026-03-01 10:15:00", wrong);
    EXPECT_NE(later.output.find("Password:"), std::string::npos) << visibleBytes(later.output);
    EXPECT_EQ(later.output.find("locked out"), std::string::npos);
    connect("2026-03-01 10:16:00", wrong);
    EXPECT_EQ(locks("2026-03-01 10:16:00"), "locked until      locks  key\n"
                                            "2026-03-01 10:46  2      VE2DAN\n");
    EXPECT_TRUE(hasFile(scene, "state/LOCKOUT.DAT"));
    EXPECT_FALSE(hasFile(scene, "bbs/LOCKOUT.DAT"));
    EXPECT_FALSE(fs::exists(scene.dir / "bbs/LOCKS"));

    // The sysop's --unlock clears it; a key that holds nothing says so.
    RunOptions at;
    at.fakeTime = "2026-03-01 10:17:00";
    const RunResult unknown = runProgram(programPath("gatekeep-host"),
                                         {"--state", "state", "--unlock", "K1ABC"}, scene, at);
    EXPECT_EQ(unknown.exitCode, 0);
    EXPECT_SAME_BYTES(unknown.output, "nothing is kept for K1ABC\n");
    const RunResult unlock = runProgram(programPath("gatekeep-host"),
                                        {"--state", "state", "--unlock", "VE2DAN-5"}, scene, at);
    EXPECT_SAME_BYTES(unlock.output, "cleared 1 key for VE2DAN-5\n");
    const RunResult member = connect("2026-03-01 10:17:00", "");
    EXPECT_NE(member.output.find("Password:"), std::string::npos) << visibleBytes(member.output);

    // --max-failures 0 counts nothing where the callsign is the only key: no state is written.
    Scene uncounted;
    putDoorBbs(uncounted);
    for (int connection = 0; connection < 3; ++connection) {
        RunOptions options;
        options.input = wrong;
        const RunResult run = runProgram(
            programPath("gatekeep-host"),
            {"--dir", "bbs", "--max-failures", "0", "--line", "raw", "VE2DAN"}, uncounted, options);
        EXPECT_NE(run.output.find("Access denied.\r\n"), std::string::npos);
        EXPECT_EQ(run.output.find("locked out"), std::string::npos);
    }
    EXPECT_FALSE(hasFile(uncounted, "bbs/LOCKOUT.DAT"));
}

TEST(HostDoor, AnAnswerThatCannotBeCountedEndsTheConnection)
{
    // Fail closed: a lockout that cannot be read or written is no reason to let answers in.
    struct Case {
        std::string name;
        std::string lockout; // what stands in place of LOCKOUT.DAT: "directory" or "link"
        std::string logged;
    };
    const Case cases[] = {
        {"a directory in its place", "directory",
         "LOCKOUT.DAT is no regular file: disconnected: callsign VE2DAN"},
        {"a symbolic link in its place", "link",
         "LOCKOUT.DAT is a symbolic link: disconnected: callsign VE2DAN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putDoorBbs(scene);
        if (c.lockout == "directory")
            fs::create_directory(scene.dir / "bbs/LOCKOUT.DAT");
        else
            fs::create_symlink("/dev/null", scene.dir / "bbs/LOCKOUT.DAT");
        RunOptions options;
        options.input = "x\rx\rx\r";
        const RunResult run =
            runProgram(programPath("gatekeep-host"),
                       {"--verbose", "--dir", "bbs", "--line", "raw", "VE2DAN"}, scene, options);
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_SAME_BYTES(run.output, "");
        EXPECT_NE(run.errors.find("gatekeep-host: " + c.logged + "\n"), std::string::npos)
            << run.errors;
    }

    // Read at the start, written after each refused answer: a state file that goes bad during
    // the dialogue ends it at its next refused answer, before another.
    Scene scene;
    putDoorBbs(scene);
    putProgram(scene, "bin/GATEKEEP",
               "[ \"$2\" = 1 ] && mkdir LOCKOUT.DAT\nprintf 'run %s\\r\\n' \"$2\"\nexit 1\n");
    RunOptions options;
    options.input = "a\rb\rc\r";
    const RunResult run = runProgram(
        programPath("gatekeep-host"),
        {"--verbose", "--dir", "bbs", "--gatekeep", "bin/GATEKEEP", "--line", "raw", "VE2DAN"},
        scene, options);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_SAME_BYTES(run.output, "run 0\r\nrun 1\r\n");
    EXPECT_NE(run.errors.find("gatekeep-host: a refused answer not counted: LOCKOUT.DAT is no "
                              "regular file: disconnected: callsign VE2DAN\n"),
              std::string::npos)
        << run.errors;
}

TEST(HostDoor, WrongValuesOfTheDoorsOptionsAreAWrongCommandLine)
{
    Scene scene;
    const std::vector<std::vector<std::string>> wrong = {
        {"--max-failures", "x"},
        {"--max-failures", "1001"},
        {"--max-address-failures", "-1"},
        {"--lock-minutes", "0"},
        {"--max-lock-minutes", "525601"},
        {"--lock-minutes", "20", "--max-lock-minutes", "10"},
        {"--max-per-address", "1.5"},
        {"--state"},
        {"--unlock"},
        {"--locks", "--unlock", "VE2DAN"},
        {"--locks", "VE2DAN"},
        {"--unlock", "VE2DAN", "--", "bin/bbs"},
    };
    for (const std::vector<std::string>& words : wrong) {
        SCOPED_TRACE(words.front() + (words.size() > 1 ? " " + words[1] : ""));
        RunOptions options;
        options.input = "N0CALL\r";
        const RunResult run = runProgram(programPath("gatekeep-host"), words, scene, options);
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_SAME_BYTES(run.output, "");
    }
    // A state directory that cannot be read: --locks says so and fails.
    putFile(scene, "plain", "");
    const RunResult locks =
        runProgram(programPath("gatekeep-host"), {"--state", "plain", "--locks"}, scene);
    EXPECT_EQ(locks.exitCode, 3);
    EXPECT_EQ(locks.errors.rfind("gatekeep-host: ", 0), 0u) << locks.errors;
}

TEST(HostDoor, TheLinesThatGatekeepHostWritesFitTheFail2banFilter)
{
    if (std::string(FAIL2BAN_REGEX).empty())
        GTEST_SKIP() << "fail2ban is not installed (scripts/setup installs it)";
    Scene scene;
    putDoorBbs(scene);
    putFile(scene, "bbs/PSWD.LIS", dosText({"VE2DAN " + password, "VE2AMY other"}));
    Service service(scene, {"--dir", "bbs", "--verbose", "--max-per-address", "2", "--", "bin/bbs"},
                    Handover::Connection);
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);

    // Two connections of three wrong answers (6 lines, and 1 for the lockout that the sixth sets),
    // one connection refused while locked out, one duplicate connection, one too many, from
    // 127.0.0.1; an unusable callsign from 127.0.0.3, which only the aggressive mode bans; an
    // Admit and a station that leaves, which no mode bans.
    for (int connection = 0; connection < 2; ++connection) {
        Station attacker(service.port);
        ASSERT_TRUE(attacker.waitFor("Callsign: "));
        attacker.send("VE2DAN\r");
        for (std::size_t answer = 0, from = 0; answer < 3; ++answer) {
            ASSERT_TRUE(attacker.challenge(from)) << visibleBytes(attacker.received);
            from = attacker.received.size();
            attacker.send("wrong\r");
        }
        ASSERT_TRUE(attacker.waitForEnd());
    }
    {
        Station locked(service.port);
        ASSERT_TRUE(locked.waitFor("Callsign: "));
        locked.send("VE2DAN\r");
        ASSERT_TRUE(locked.waitForEnd());
    }
    {
        Station first(service.port);
        ASSERT_TRUE(first.waitFor("Callsign: "));
        first.send("VE2AMY\r");
        ASSERT_TRUE(first.challenge(0));
        Station second(service.port);
        ASSERT_TRUE(second.waitFor("Callsign: "));
        Station third(service.port);
        ASSERT_TRUE(third.waitForEnd());
        second.send("VE2AMY-1\r");
        ASSERT_TRUE(second.waitForEnd());
    }
    {
        Station hostile(service.port, "127.0.0.3");
        ASSERT_TRUE(hostile.waitFor("Callsign: "));
        hostile.send("VE2SYS-';touch${IFS}x;'\r");
        ASSERT_TRUE(hostile.waitForEnd());
    }
    EXPECT_TRUE(memberGetsIn(service.port, "127.0.0.4"));
    ASSERT_TRUE(logShows(scene, "Admit: bin/bbs: from 127.0.0.4 callsign VE2DAN\n"));
    ASSERT_TRUE(logShows(scene, "the station closed the connection: from 127.0.0.1 callsign "
                                "VE2AMY\n"));

    // Each line of gatekeep-host as syslog writes it.
    std::string log;
    const std::string errors = errorsOf(scene);
    for (std::size_t at = 0; at < errors.size();) {
        const std::size_t end = errors.find('\n', at);
        const std::string line = errors.substr(at, end - at);
        at = end == std::string::npos ? errors.size() : end + 1;
        const std::string tag = "gatekeep-host: ";
        if (line.rfind(tag, 0) == 0)
            log += "Jan  2 03:04:05 node gatekeep-host[4711]: " + line.substr(tag.size()) + "\n";
    }
    putFile(scene, "gatekeep-host.log", log);
    fs::create_directory(scene.dir / "filter.d");
    fs::copy_file(sourcePath("docs/fail2ban/filter.d/gatekeep-host.conf"),
                  scene.dir / "filter.d/gatekeep-host.conf");
    fs::create_symlink(std::string(FAIL2BAN_CONFIG) + "/filter.d/common.conf",
                       scene.dir / "filter.d/common.conf");
    auto banned = [&](const std::string& mode) {
        const std::string filter = (scene.dir / "filter.d/gatekeep-host.conf").string() + mode;
        const RunResult run =
            runProgram(FAIL2BAN_REGEX, {"-o", "ip", "gatekeep-host.log", filter}, scene);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        std::multiset<std::string> addresses;
        for (std::size_t at = 0; at < run.output.size();) {
            const std::size_t end = run.output.find('\n', at);
            addresses.insert(run.output.substr(at, end - at));
            at = end == std::string::npos ? run.output.size() : end + 1;
        }
        return addresses;
    };
    SCOPED_TRACE(log);
    std::multiset<std::string> normal;
    for (int line = 0; line < 10; ++line)
        normal.insert("127.0.0.1");
    EXPECT_EQ(banned(""), normal);
    std::multiset<std::string> aggressive = normal;
    aggressive.insert("127.0.0.3");
    EXPECT_EQ(banned("[mode=aggressive]"), aggressive);
}

TEST(HostDoor, AnAbandonedQuestionnaireStopsGrowingAt64KiB)
{
    // A stranger that answers question after question, each reply as long as a line may be, and
    // leaves before the end: the answers file takes no further reply once it holds 64 KiB.
    Scene scene;
    putDoorBbs(scene);
    std::vector<std::string> questions;
    for (int number = 1; number <= 400; ++number)
        questions.push_back("Q" + std::to_string(number) + "?");
    putFile(scene, "bbs/QUESTION.NOV", dosLines(questions));
    putFile(scene, "USERS", "");
    Service service(scene, {"--dir", "bbs", "--users", "USERS", "--", "bin/bbs"},
                    Handover::Connection);
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);
    const std::string reply(250, 'a');
    constexpr std::size_t bound = 64 * 1024;
    {
        Station station(service.port);
        ASSERT_TRUE(station.waitFor("Callsign: "));
        station.send("VE2NEW\r");
        ASSERT_TRUE(station.waitFor("Welcome, new user\r\n"));
        std::string replies;
        for (int number = 0; number < 300; ++number)
            replies += reply + "\r";
        station.send(replies);
        // Every reply was taken and the questions went on past the bound.
        ASSERT_TRUE(station.waitFor("Q300?\r\n", 60)) << visibleBytes(station.received.substr(
            station.received.size() - std::min<std::size_t>(200, station.received.size())));
        const std::uintmax_t size = fs::file_size(scene.dir / "bbs/VE2NEW.NOV");
        EXPECT_GE(size, bound);
        EXPECT_LT(size, bound + reply.size() + 2);
        EXPECT_EQ(size % (reply.size() + 2), 0u); // whole replies, each with its line end
    }
    // Once the stranger left, its questionnaire ended as on an empty reply: the sysop hears of
    // it, and nothing of its answers stays.
    ASSERT_TRUE(locksAreGone(scene, "bbs"));
    EXPECT_FALSE(hasFile(scene, "bbs/VE2NEW.NOV"));
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/MAIL.IN"),
                      dosText({"SP SYSOP < GATEK", "New user: VE2NEW",
                               "Incomplete answer: disconnected.", "/EX"}));
}

namespace {

// A stranger under the member's callsign that reaches the challenge and hangs up on it.
// Whether it was shown a challenge.
bool hangUpOnTheChallenge(int port, const std::string& source,
                          const std::string& prompt = "Callsign: ")
{
    Station stranger(port, source);
    return challengeUnderTheMembersCallsign(stranger, prompt).has_value();
}

// What a station under the member's callsign receives up to the end of its connection, when it
// hangs up on any challenge.
std::string receivedBy(int port, const std::string& source,
                       const std::string& prompt = "Callsign: ")
{
    Station station(port, source);
    if (!challengeUnderTheMembersCallsign(station, prompt))
        station.waitForEnd();
    return station.received;
}

} // namespace

TEST(HostDoor, AChallengeLeftUnansweredCountsAsARefusedAnswer)
{
    // An eavesdropper that knows some of the password's characters hangs up on each challenge
    // that asks for others, and calls again. Each hang-up costs it what a wrong answer costs.
    Scene scene;
    putDoorBbs(scene);
    Service service(scene, {"--dir", "bbs", "--verbose", "--", "bin/bbs"}, Handover::Connection);
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);
    for (int connection = 0; connection < 6; ++connection) {
        SCOPED_TRACE("connection " + std::to_string(connection));
        ASSERT_TRUE(hangUpOnTheChallenge(service.port, "127.0.0.1"));
        ASSERT_TRUE(logShows(scene, "gatekeep-host: unanswered challenge, counted as a refused "
                                    "answer in run 1: from 127.0.0.1 callsign VE2DAN\n"));
        ASSERT_TRUE(locksAreGone(scene, "bbs"));
    }
    EXPECT_TRUE(logShows(scene, "gatekeep-host: locked out for 15 minutes (the callsign at this "
                                "address): from 127.0.0.1 callsign VE2DAN\n"))
        << errorsOf(scene);
    EXPECT_SAME_BYTES(receivedBy(service.port, "127.0.0.1"),
                      "Callsign: VE2DAN is locked out: try again in 15 minutes.\r\n");
}

TEST(HostDoor, ACallsignTriedFromAddressAfterAddressIsLockedButNotAtTheMembersOwn)
{
    Scene scene;
    putDoorBbs(scene);
    Service service(scene, {"--dir", "bbs", "--verbose", "--", "bin/bbs"}, Handover::Connection);
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);
    // The member logs in from its own address, which so becomes one the callsign is known at.
    ASSERT_TRUE(memberGetsIn(service.port, "127.0.0.1"));
    ASSERT_TRUE(locksAreGone(scene, "bbs"));

    // A stranger that moves to a new address for each try: ten unanswered challenges from ten
    // addresses lock the callsign out at every address but the member's.
    for (int address = 2; address < 12; ++address) {
        SCOPED_TRACE("address " + std::to_string(address));
        ASSERT_TRUE(hangUpOnTheChallenge(service.port, "127.0.0." + std::to_string(address)));
        ASSERT_TRUE(locksAreGone(scene, "bbs"));
    }
    EXPECT_TRUE(logShows(scene, "gatekeep-host: locked out for 15 minutes (the callsign at every "
                                "address): from 127.0.0.11 callsign VE2DAN\n"))
        << errorsOf(scene);
    EXPECT_SAME_BYTES(receivedBy(service.port, "127.0.0.12"),
                      "Callsign: VE2DAN is locked out: try again in 15 minutes.\r\n");

    // The member still gets in from its own address, and hears what was tried.
    Station member(service.port, "127.0.0.1");
    ASSERT_TRUE(member.waitFor("Callsign: "));
    member.send("VE2DAN\r");
    const std::optional<std::string> challenge = member.challenge(0);
    ASSERT_TRUE(challenge) << visibleBytes(member.received);
    member.send(answerOf(*challenge, password) + "\r");
    ASSERT_TRUE(member.waitForEnd());
    EXPECT_NE(member.received.find("VE2DAN: 10 refused answers since the last login, from 10 "
                                   "addresses.\r\nWelcome VE2DAN to the BBS\r\n"),
              std::string::npos)
        << visibleBytes(member.received);
    // The Admit cleared the count: a stranger's next try is challenged again.
    ASSERT_TRUE(locksAreGone(scene, "bbs"));
    EXPECT_TRUE(hangUpOnTheChallenge(service.port, "127.0.0.13"));
}

TEST(HostDoor, ASilentHolderOfAMembersDialogueKeepsItOutNoLongerThanTheAnswerTime)
{
    Scene scene;
    putDoorBbs(scene);
    Service service(scene, {"--dir", "bbs", "--verbose", "--answer-time", "3", "--", "bin/bbs"},
                    Handover::Connection);
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);
    ASSERT_TRUE(memberGetsIn(service.port, "127.0.0.1"));
    ASSERT_TRUE(locksAreGone(scene, "bbs"));

    // A stranger holds the member's dialogue in silence. From its own address the member ends
    // that dialogue and gets in at once.
    Station holder(service.port, "127.0.0.5");
    ASSERT_TRUE(holder.waitFor("Callsign: "));
    holder.send("VE2DAN\r");
    ASSERT_TRUE(holder.challenge(0));
    const Clock::time_point before = Clock::now();
    EXPECT_TRUE(memberGetsIn(service.port, "127.0.0.1"));
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(3));
    EXPECT_TRUE(holder.waitForEnd(5));
    EXPECT_TRUE(logShows(scene, "gatekeep-host: ended the open dialogue of this callsign, from an "
                                "address it was admitted from: from 127.0.0.1 callsign VE2DAN\n"))
        << errorsOf(scene);
    EXPECT_TRUE(logShows(scene, "gatekeep-host: dialogue ended by a newer connection of this "
                                "callsign: from 127.0.0.5 callsign VE2DAN\n"));
    // Its challenge, left unanswered, counted against it.
    EXPECT_TRUE(logShows(scene, "gatekeep-host: unanswered challenge, counted as a refused answer "
                                "in run 1: from 127.0.0.5 callsign VE2DAN\n"));
    ASSERT_TRUE(locksAreGone(scene, "bbs"));

    // From an address that the callsign is not known at, the second connection is refused, and
    // the holder's dialogue ends at the answer time.
    Station again(service.port, "127.0.0.5");
    ASSERT_TRUE(again.waitFor("Callsign: "));
    again.send("VE2DAN\r");
    ASSERT_TRUE(again.challenge(0));
    EXPECT_SAME_BYTES(receivedBy(service.port, "127.0.0.6"),
                      "Callsign: VE2DAN is already connected.\r\n");
    EXPECT_TRUE(again.waitForEnd(6));
    EXPECT_TRUE(logShows(scene, "gatekeep-host: no answer within 3 seconds of the challenge, "
                                "disconnected: from 127.0.0.5 callsign VE2DAN\n"))
        << errorsOf(scene);
    ASSERT_TRUE(locksAreGone(scene, "bbs"));
    EXPECT_TRUE(memberGetsIn(service.port, "127.0.0.6"));
}

TEST(HostDoor, NewUsersPastTheBoundsOfAnHourAreToldToCallAgain)
{
    Scene scene;
    putDoorBbs(scene);
    Service service(scene,
                    {"--dir", "bbs", "--users", "USERS", "--verbose", "--all-new-users-per-hour",
                     "4", "--", "bin/bbs"},
                    Handover::Connection);
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);
    const auto newUserStarts = [&](const std::string& callsign, const std::string& source) {
        Station station(service.port, source);
        if (!station.waitFor("Callsign: "))
            return false;
        station.send(callsign + "\r");
        station.waitFor("Welcome, new user\r\n", 10);
        station.send("\r");
        station.waitForEnd();
        return station.received.find("Welcome, new user") != std::string::npos;
    };
    EXPECT_TRUE(newUserStarts("VE2NA", "127.0.0.1"));
    EXPECT_TRUE(newUserStarts("VE2NB", "127.0.0.1"));
    EXPECT_TRUE(newUserStarts("VE2NC", "127.0.0.1"));
    // A fourth from the same address within the hour, then a fifth in all.
    Station fourth(service.port, "127.0.0.1");
    ASSERT_TRUE(fourth.waitFor("Callsign: "));
    fourth.send("VE2ND\r");
    ASSERT_TRUE(fourth.waitForEnd());
    EXPECT_SAME_BYTES(fourth.received,
                      "Callsign: Too many new users just now: please call again later.\r\n");
    EXPECT_TRUE(logShows(scene, "gatekeep-host: too many new users in an hour, disconnected: from "
                                "127.0.0.1 callsign VE2ND\n"))
        << errorsOf(scene);
    EXPECT_TRUE(newUserStarts("VE2NE", "127.0.0.2"));
    EXPECT_FALSE(newUserStarts("VE2NF", "127.0.0.3"));
    // A member is no new user, and is never bounded so.
    EXPECT_TRUE(memberGetsIn(service.port, "127.0.0.1"));

    // Callsigns that no station can have are refused before anything is counted or written.
    for (const std::string given : {"VE2ABCDEFGH", "ABCDEF", "123456"}) {
        SCOPED_TRACE(given);
        Station station(service.port, "127.0.0.4");
        ASSERT_TRUE(station.waitFor("Callsign: "));
        station.send(given + "\r");
        ASSERT_TRUE(station.waitForEnd());
        EXPECT_SAME_BYTES(station.received, "Callsign: ");
        EXPECT_FALSE(hasFile(scene, "bbs/" + given + ".NOV"));
    }
}

TEST(HostDoor, AnAnswersFileOfTwoNamesIsNotWrittenThrough)
{
    Scene scene;
    putDoorBbs(scene);
    putFile(scene, "bbs/TARGET", "kept\r\n");
    ASSERT_EQ(::link((scene.dir / "bbs/TARGET").c_str(), (scene.dir / "bbs/VE2NEW.NOV").c_str()),
              0);
    Service service(scene, {"--dir", "bbs", "--users", "USERS", "--verbose", "--", "bin/bbs"},
                    Handover::Connection);
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);
    Station station(service.port);
    ASSERT_TRUE(station.waitFor("Callsign: "));
    station.send("VE2NEW\r");
    ASSERT_TRUE(station.waitFor("Welcome, new user\r\n"));
    station.send("my answer\r");
    ASSERT_TRUE(station.waitFor("Your name?\r\n"));
    station.send("Dan\r");
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/TARGET"), "kept\r\n");
    EXPECT_EQ(fileBytes(scene, "bbs/MAIL.IN").find("my answer"), std::string::npos);

    // A users file of two names is neither read nor added to: the connection ends, logged.
    putFile(scene, "OTHER", "K1ABC\r\n");
    fs::remove(scene.dir / "USERS");
    ASSERT_EQ(::link((scene.dir / "OTHER").c_str(), (scene.dir / "USERS").c_str()), 0);
    Station next(service.port);
    ASSERT_TRUE(next.waitFor("Callsign: "));
    next.send("VE2NXT\r");
    ASSERT_TRUE(next.waitForEnd());
    EXPECT_SAME_BYTES(next.received, "Callsign: ");
    EXPECT_SAME_BYTES(fileBytes(scene, "OTHER"), "K1ABC\r\n");
    EXPECT_TRUE(logShows(scene, "gatekeep-host: the users file has another name (a hard link): "
                                "disconnected: from 127.0.0.1 callsign VE2NXT\n"))
        << errorsOf(scene);
}

TEST(HostDoor, ALockBeyondTheLongestFromNowIsCutToIt)
{
    Scene scene;
    putDoorBbs(scene);
    // A lock set by a clock that ran years ahead.
    putFile(scene, "bbs/LOCKOUT.DAT", "0 1 1700000000 4000000000 VE2DAN 127.0.0.1\n");
    Service service(scene, {"--dir", "bbs", "--max-lock-minutes", "90", "--", "bin/bbs"},
                    Handover::Connection);
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);
    EXPECT_SAME_BYTES(receivedBy(service.port, "127.0.0.1"),
                      "Callsign: VE2DAN is locked out: try again in 90 minutes.\r\n");
}

TEST(HostDoor, AFrenchBbsTellsTheLockInFrenchInTheStationsCharacters)
{
    // GATEKEEP.CNF says French: the host's own lines are French, in code page 437 as GATEKEEP
    // writes its texts, and reach the station through the line's conversion like its output.
    struct Case {
        std::string charset; // empty: telnet's own, UTF-8
        std::string received;
    };
    const Case cases[] = {
        {"cp437", "Indicatif : VE2DAN est bloqu\x82 : r\x82"
                  "essayez dans 90 minutes.\r\n"},
        {"", "Indicatif : VE2DAN est bloqu\xC3\xA9 : r\xC3\xA9"
             "essayez dans 90 minutes.\r\n"},
        {"latin1", "Indicatif : VE2DAN est bloqu\xE9 : r\xE9"
                   "essayez dans 90 minutes.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        Scene scene;
        putDoorBbs(scene);
        putFile(scene, "bbs/GATEKEEP.CNF",
                dosText({"Fran\x87"
                         "ais",
                         "SYSOP", "BBS", "Password:", "", "", "", "", "0"}));
        putFile(scene, "bbs/LOCKOUT.DAT", "0 1 1700000000 4000000000 VE2DAN 127.0.0.1\n");
        std::vector<std::string> words = {"--dir", "bbs", "--max-lock-minutes", "90"};
        if (!c.charset.empty())
            words.insert(words.end(), {"--charset", c.charset});
        words.insert(words.end(), {"--", "bin/bbs"});
        Service service(scene, words, Handover::Connection);
        ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);
        EXPECT_SAME_BYTES(receivedBy(service.port, "127.0.0.1", "Indicatif : "), c.received);
    }
}

TEST(HostDoor, AMemberIsToldInTheBbssLanguageWhatWasRefusedUnderItsCallsign)
{
    Scene scene;
    putDoorBbs(scene);
    putFile(scene, "bbs/GATEKEEP.CNF",
            dosText({"Fran\x87" "ais", "SYSOP", "BBS", "Password:", "", "", "", "", "0"}));
    Service service(scene, {"--dir", "bbs", "--charset", "cp437", "--", "bin/bbs"},
                    Handover::Connection);
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);
    for (const std::string source : {"127.0.0.2", "127.0.0.2", "127.0.0.3"}) {
        ASSERT_TRUE(hangUpOnTheChallenge(service.port, source, "Indicatif : "));
        ASSERT_TRUE(locksAreGone(scene, "bbs"));
    }
    Station member(service.port, "127.0.0.1");
    ASSERT_TRUE(member.waitFor("Indicatif : "));
    member.send("VE2DAN\r");
    const std::optional<std::string> challenge = member.challenge(0);
    ASSERT_TRUE(challenge) << visibleBytes(member.received);
    member.send(answerOf(*challenge, password) + "\r");
    ASSERT_TRUE(member.waitForEnd());
    EXPECT_NE(member.received.find("VE2DAN : 3 r\x82ponses refus\x82" "es depuis la derni\x8Are "
                                   "connexion, de 2 adresses.\r\nWelcome VE2DAN to the BBS\r\n"),
              std::string::npos)
        << visibleBytes(member.received);
}
