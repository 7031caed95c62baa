// One-time codes at gatekeep-host's door, over real TCP connections from socat and over a packet
// line, with the codes computed by oathtool as a member's authenticator app computes them, the
// clock frozen by libfaketime: a right code admits once, an old one within the window only, two
// stations at once both land, what a killed login left is cleared, a link or a file that cannot
// be used ends the connection; and gatekeep-otp enrols, tests and removes a station.
#include "tests/e2e/harness.hpp"
#include "tests/e2e/hostservice.hpp"
#include "tests/unit/oathtool.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The frozen clock of every run, and the time step before it.
const std::string now = "2027-01-03 12:00:10";
const std::string stepBefore = "2027-01-03 11:59:40";

const std::string password = "tz4kq9mw";
const std::string danKey = "3132333435363738393031323334353637383930";
const std::string amyKey = "4142434445464748494a4b4c4d4e4f5051525354";

// The TOTP code of the key at the time, as the member's app shows it then.
std::string codeAt(const std::string& key, const std::string& time)
{
    return oathtool("--totp --now '" + time + "' " + key);
}

std::string answerOf(const std::string& challenge)
{
    std::string answer;
    const char* at = challenge.c_str() + challenge.find(':') + 1;
    char* end = nullptr;
    for (long position = std::strtol(at, &end, 10); end != at;
         position = std::strtol(at, &end, 10)) {
        answer += password.at(static_cast<std::size_t>(position - 1));
        at = end;
    }
    return answer;
}

// A BBS directory in bbs/ where VE2DAN, VE2AMY and VE2BOB have one password, a program bin/bbs
// that greets the admitted station, and the users file of one-time codes CODES with lines for
// VE2DAN and VE2AMY.
void putCodeBbs(const Scene& scene, const std::string& language = "English")
{
    putFile(scene, "bbs/GATEKEEP.CNF",
            dosText({language, "SYSOP", "BBS", "Password:", "", "", "", "", "0"}));
    putFile(scene, "bbs/PSWD.LIS",
            dosText({"VE2DAN " + password, "VE2AMY " + password, "VE2BOB " + password}));
    putProgram(scene, "bin/bbs", "printf 'Welcome %s to the BBS\\r\\n' \"$GATEKEEP_CALLSIGN\"\n");
    putFile(scene, "CODES",
            "HOTP/T30/6 VE2DAN - " + danKey + "\nHOTP/T30/6 VE2AMY - " + amyKey + "\n");
    ::chmod((scene.dir / "CODES").c_str(), 0600);
}

// gatekeep-host behind socat with the clock frozen, the one-time codes in CODES.
std::vector<std::string> hostWords(const std::vector<std::string>& more = {})
{
    std::vector<std::string> words = {"--dir", "bbs", "--otp", "CODES", "--verbose"};
    words.insert(words.end(), more.begin(), more.end());
    words.insert(words.end(), {"--", "bin/bbs"});
    return words;
}

// A member that connects, answers its challenge and waits for the code's prompt; false when it
// does not come.
bool reachCode(Station& member, const std::string& callsign)
{
    if (!member.waitFor("Callsign: "))
        return false;
    member.send(callsign + "\r");
    const std::optional<std::string> challenge = member.challenge(0);
    if (!challenge)
        return false;
    member.send(answerOf(*challenge) + "\r");
    return member.waitFor("Code: ");
}

bool welcomed(const Station& member, const std::string& callsign)
{
    return member.received.find("Welcome " + callsign + " to the BBS\r\n") != std::string::npos;
}

// A member that logs in with the code given; whether it got in.
bool logsIn(int port, const std::string& callsign, const std::string& code)
{
    Station member(port);
    if (!reachCode(member, callsign))
        return false;
    member.send(code + "\r");
    return member.waitForEnd() && welcomed(member, callsign);
}

} // namespace

TEST(OneTimeCode, ARightCodeAdmitsOnceAndAWrongOrUsedOneIsARefusedAnswer)
{
    Scene scene;
    putCodeBbs(scene);
    Service service(scene, hostWords(), Handover::Connection, frozenClockEnvironment(now));
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);
    const std::string code = codeAt(danKey, now);

    EXPECT_TRUE(logsIn(service.port, "VE2DAN", code)) << errorsOf(scene);
    // liboath recorded the code as the last one used.
    EXPECT_NE(fileBytes(scene, "CODES").find("\t" + code + "\t2027-01-03T12:00:10L"),
              std::string::npos)
        << fileBytes(scene, "CODES");

    // An eavesdropper who heard the code, and the challenge's answer, comes a moment later.
    Station replay(service.port);
    ASSERT_TRUE(reachCode(replay, "VE2DAN"));
    replay.send(code + "\r");
    ASSERT_TRUE(replay.waitForEnd());
    EXPECT_FALSE(welcomed(replay, "VE2DAN")) << visibleBytes(replay.received);
    EXPECT_TRUE(logShows(scene, "gatekeep-host: refused answer to the one-time code (used "
                                "before): from 127.0.0.1 callsign VE2DAN\n"))
        << errorsOf(scene);

    Station wrong(service.port);
    ASSERT_TRUE(reachCode(wrong, "VE2DAN"));
    wrong.send("123456\r");
    ASSERT_TRUE(wrong.waitForEnd());
    EXPECT_FALSE(welcomed(wrong, "VE2DAN"));
    EXPECT_TRUE(logShows(scene, "gatekeep-host: refused answer to the one-time code (wrong): "
                                "from 127.0.0.1 callsign VE2DAN\n"))
        << errorsOf(scene);
    // A station that hangs up at the code's prompt is counted as one that gives a wrong code.
    {
        Station hangsUp(service.port);
        ASSERT_TRUE(reachCode(hangsUp, "VE2DAN"));
    }
    EXPECT_TRUE(logShows(scene, "gatekeep-host: unanswered challenge for the one-time code, "
                                "counted as a refused answer: from 127.0.0.1 callsign VE2DAN\n"))
        << errorsOf(scene);
    // All three counted as refused answers, under the callsign at the address and the address
    // (the hang-up's count is written just after its log line).
    std::string lockout = fileBytes(scene, "bbs/LOCKOUT.DAT");
    for (int wait = 0; wait < 250 && lockout.find("\n3 0 ") == std::string::npos; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lockout = fileBytes(scene, "bbs/LOCKOUT.DAT");
    }
    EXPECT_NE(lockout.find("\n3 0 "), std::string::npos) << lockout;
    EXPECT_NE(lockout.find(" VE2DAN 127.0.0.1\n"), std::string::npos) << lockout;

    // A station without a line goes in as before, asked for no code.
    Station other(service.port);
    ASSERT_TRUE(other.waitFor("Callsign: "));
    other.send("VE2BOB\r");
    const std::optional<std::string> challenge = other.challenge(0);
    ASSERT_TRUE(challenge);
    other.send(answerOf(*challenge) + "\r");
    ASSERT_TRUE(other.waitForEnd());
    EXPECT_TRUE(welcomed(other, "VE2BOB")) << visibleBytes(other.received);
    EXPECT_EQ(other.received.find("Code: "), std::string::npos);
}

TEST(OneTimeCode, ACodeOneStepOldIsAdmittedWithinTheWindowAndRefusedOutsideIt)
{
    struct Case {
        std::string window;
        bool admitted;
    };
    const Case cases[] = {{"1", true}, {"0", false}, {"2", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("--otp-window " + c.window);
        Scene scene;
        putCodeBbs(scene);
        Service service(scene, hostWords({"--otp-window", c.window}), Handover::Connection,
                        frozenClockEnvironment(now));
        ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);
        EXPECT_EQ(logsIn(service.port, "VE2DAN", codeAt(danKey, stepBefore)), c.admitted)
            << errorsOf(scene);
    }
}

TEST(OneTimeCode, TwoStationsAtOnceBothLandInTheFile)
{
    Scene scene;
    putCodeBbs(scene);
    Service service(scene, hostWords(), Handover::Connection, frozenClockEnvironment(now));
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);
    // Round after round, both at the prompt, then both codes sent in one moment: liboath alone
    // would fail the second on the first one's FILE.lock.
    const std::string times[] = {stepBefore, now};
    for (const std::string& time : times) {
        SCOPED_TRACE(time);
        Station dan(service.port);
        Station amy(service.port, "127.0.0.2");
        ASSERT_TRUE(reachCode(dan, "VE2DAN"));
        ASSERT_TRUE(reachCode(amy, "VE2AMY"));
        const std::string danCode = codeAt(danKey, time);
        const std::string amyCode = codeAt(amyKey, time);
        dan.send(danCode + "\r");
        amy.send(amyCode + "\r");
        ASSERT_TRUE(dan.waitForEnd());
        ASSERT_TRUE(amy.waitForEnd());
        EXPECT_TRUE(welcomed(dan, "VE2DAN")) << errorsOf(scene);
        EXPECT_TRUE(welcomed(amy, "VE2AMY")) << errorsOf(scene);
        const std::string codes = fileBytes(scene, "CODES");
        EXPECT_NE(codes.find("VE2DAN\t-\t" + danKey + "\t"), std::string::npos) << codes;
        EXPECT_NE(codes.find("\t" + danCode + "\t"), std::string::npos) << codes;
        EXPECT_NE(codes.find("\t" + amyCode + "\t"), std::string::npos) << codes;
    }
    EXPECT_FALSE(hasFile(scene, "CODES.lock"));
    EXPECT_FALSE(hasFile(scene, "CODES.new"));
    EXPECT_FALSE(hasFile(scene, "CODES.guard"));
}

TEST(OneTimeCode, WhatAKilledLoginLeftIsCleared)
{
    Scene scene;
    putCodeBbs(scene);
    // A login killed inside liboath's update leaves both, which liboath makes with O_EXCL.
    putFile(scene, "CODES.lock", "");
    putFile(scene, "CODES.new", "HOTP/T30/6 VE2DAN - 31");
    Service service(scene, hostWords(), Handover::Connection, frozenClockEnvironment(now));
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);
    EXPECT_TRUE(logsIn(service.port, "VE2DAN", codeAt(danKey, now))) << errorsOf(scene);
    EXPECT_FALSE(hasFile(scene, "CODES.lock"));
    EXPECT_FALSE(hasFile(scene, "CODES.new"));
}

TEST(OneTimeCode, AFileThatIsALinkOrCannotBeUsedEndsTheConnectionBeforeTheChallenge)
{
    struct Case {
        std::string name;
        std::function<void(const Scene&)> make;
        std::string logged;
    };
    const Case cases[] = {
        {"a symbolic link",
         [](const Scene& scene) {
             fs::rename(scene.dir / "CODES", scene.dir / "REAL");
             fs::create_symlink("REAL", scene.dir / "CODES");
         },
         "CODES is a symbolic link: disconnected"},
        {"a hard link",
         [](const Scene& scene) { fs::create_hard_link(scene.dir / "CODES", scene.dir / "REAL"); },
         "CODES has more than one link: disconnected"},
        {"a directory",
         [](const Scene& scene) {
             fs::remove(scene.dir / "CODES");
             fs::create_directory(scene.dir / "CODES");
         },
         "cannot read and write CODES: Is a directory: disconnected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putCodeBbs(scene);
        c.make(scene);
        Service service(scene, hostWords(), Handover::Connection, frozenClockEnvironment(now));
        ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);
        Station member(service.port);
        ASSERT_TRUE(member.waitFor("Callsign: "));
        member.send("VE2DAN\r");
        ASSERT_TRUE(member.waitForEnd());
        // No character of the password is asked on the air for a code that cannot be checked.
        EXPECT_SAME_BYTES(member.received, "Callsign: ");
        EXPECT_TRUE(logShows(scene, "gatekeep-host: " + c.logged + ": from 127.0.0.1 callsign "
                                                                   "VE2DAN\n"))
            << errorsOf(scene);
        if (hasFile(scene, "REAL")) {
            EXPECT_EQ(fileBytes(scene, "REAL"),
                      "HOTP/T30/6 VE2DAN - " + danKey + "\nHOTP/T30/6 VE2AMY - " + amyKey + "\n");
        }
    }
}

TEST(OneTimeCode, OverAPacketLineInTheBbssLanguage)
{
    // ax25d's way: the callsign on the command line, no address, the prompt in GATEKEEP.CNF's
    // language; a refused code counts under the callsign alone.
    struct Case {
        std::string language;
        std::string prompt;
    };
    const Case cases[] = {{"English", "Code: "}, {"Fran\x87" "ais", "Code : "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Scene scene;
        putCodeBbs(scene, c.language);
        putFile(scene, "bbs/PSWD.LIS", dosText({"VE2DAN *"}));
        const std::vector<std::string> words = {"--dir", "bbs", "--otp", "CODES", "--line",
                                                "packet", "VE2DAN-7", "--", "bin/bbs"};
        RunOptions options;
        options.fakeTime = now;
        options.input = codeAt(danKey, now) + "\r";
        const RunResult admitted = runProgram(programPath("gatekeep-host"), words, scene, options);
        EXPECT_EQ(admitted.exitCode, 0) << admitted.errors;
        EXPECT_SAME_BYTES(admitted.output, c.prompt + "Welcome VE2DAN-7 to the BBS\r\n");

        const RunResult replayed = runProgram(programPath("gatekeep-host"), words, scene, options);
        EXPECT_EQ(replayed.exitCode, 2);
        EXPECT_SAME_BYTES(replayed.output, c.prompt);
        EXPECT_NE(fileBytes(scene, "bbs/LOCKOUT.DAT").find("1 0 "), std::string::npos);
        EXPECT_NE(fileBytes(scene, "bbs/LOCKOUT.DAT").find(" VE2DAN\n"), std::string::npos);
    }
}

TEST(OneTimeCode, GatekeepOtpEnrolsTestsAndRemovesAStation)
{
    Scene scene;
    putCodeBbs(scene);
    putFile(scene, "bbs/PSWD.LIS", dosText({"VE2CAT *"}));
    RunOptions frozen;
    frozen.fakeTime = now;
    const std::string tool = programPath("gatekeep-otp");
    const RunResult added = runProgram(tool, {"--file", "CODES", "add", "ve2cat-3"}, scene);
    ASSERT_EQ(added.exitCode, 0) << added.errors;
    EXPECT_NE(added.output.find("otpauth://totp/GATEKEEP:VE2CAT?secret="), std::string::npos);
    EXPECT_NE(added.output.find("\xE2\x96\x88"), std::string::npos); // the QR code's blocks
    // The secret in base32, on the line after its heading, as a packet terminal's script takes it.
    const std::string heading = "the secret in base32:\n";
    const std::size_t at = added.output.find(heading);
    ASSERT_NE(at, std::string::npos) << added.output;
    const std::string secret = added.output.substr(at + heading.size(), 32);
    const std::string code = oathtool("--totp --base32 --now '" + now + "' " + secret);

    const std::vector<std::string> testWords = {"--file", "CODES", "test", "VE2CAT", code};
    RunResult tested = runProgram(tool, testWords, scene, frozen);
    EXPECT_EQ(tested.exitCode, 0) << tested.errors;
    EXPECT_EQ(tested.output, "the code would be accepted now\n");
    RunOptions login = frozen;
    login.input = code + "\r";
    const RunResult admitted = runProgram(
        programPath("gatekeep-host"),
        {"--dir", "bbs", "--otp", "CODES", "--line", "raw", "VE2CAT", "--", "bin/bbs"}, scene,
        login);
    EXPECT_EQ(admitted.exitCode, 0) << admitted.errors;
    EXPECT_SAME_BYTES(admitted.output, "Code: Welcome VE2CAT to the BBS\r\n");
    // The code from standard input, used up now.
    RunOptions fromInput = frozen;
    fromInput.input = code + "\n";
    tested = runProgram(tool, {"--file", "CODES", "test", "VE2CAT"}, scene, fromInput);
    EXPECT_EQ(tested.exitCode, 1);
    EXPECT_EQ(tested.output, "the code is used up\n");

    RunResult listed = runProgram(tool, {"--file", "CODES", "list"}, scene);
    EXPECT_EQ(listed.output, "VE2DAN HOTP/T30/6\nVE2AMY HOTP/T30/6\nVE2CAT HOTP/T30/6\n");
    EXPECT_EQ(runProgram(tool, {"--file", "CODES", "add", "VE2CAT"}, scene).exitCode, 3);
    const RunResult removed = runProgram(tool, {"--file", "CODES", "remove", "VE2CAT"}, scene);
    EXPECT_EQ(removed.exitCode, 0) << removed.errors;
    listed = runProgram(tool, {"--file", "CODES", "list"}, scene);
    EXPECT_EQ(listed.output, "VE2DAN HOTP/T30/6\nVE2AMY HOTP/T30/6\n");
    struct stat status {};
    ASSERT_EQ(::stat((scene.dir / "CODES").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    struct Wrong {
        std::vector<std::string> words;
        std::string line;
    };
    const Wrong wrongs[] = {
        {{"list"}, "gatekeep-otp: name the users file with --file FILE; see --help\n"},
        {{"--file", "CODES"}, "gatekeep-otp: name a command: add, remove, list or test; see --help\n"},
        {{"--file", "CODES", "add"}, "gatekeep-otp: add needs a CALLSIGN; see --help\n"},
        {{"--file", "CODES", "add", "VE2/P"},
         "gatekeep-otp: no usable callsign VE2/P (no callsign of 1 to 251 letters and digits); see "
         "--help\n"},
        {{"--file", "CODES", "--digits", "9", "add", "VE2X"},
         "gatekeep-otp: --digits takes 6, 7 or 8; see --help\n"},
        {{"--file", "CODES", "list", "VE2X"}, "gatekeep-otp: unexpected word VE2X; see --help\n"},
        {{"--file", "CODES", "--window", "21", "test", "VE2X", "1"},
         "gatekeep-otp: --window needs a number of steps from 0 to 20; see --help\n"},
        {{"--frob"}, "gatekeep-otp: unknown option --frob; see --help\n"},
    };
    for (const Wrong& wrong : wrongs) {
        SCOPED_TRACE(wrong.line);
        const RunResult run = runProgram(tool, wrong.words, scene);
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_EQ(run.errors, wrong.line);
    }
}
