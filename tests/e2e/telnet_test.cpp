// A telnet station as a sysop's users have one: the telnet client of inetutils at a UTF-8
// terminal, played by expect (tests/e2e/telnet/station.exp), connecting to the command line of
// the shipped gatekeep@.service as systemd-socket-activate starts it for each connection, the
// way systemd does with gatekeep.socket, in a copy of the example BBS directory.
#include "tests/e2e/harness.hpp"
#include "tests/e2e/hostservice.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A member of the example BBS whose password, "élève", holds é and è; five characters without a
// space, so that a challenge of five different positions asks every one of them.
const std::string accentedMember = "VE2ELI";
const std::string accentedPassword = "\x82l\x8Ave";
const std::string accentedPasswordUtf8 = "\xC3\xA9l\xC3\xA8ve";

// The words of ExecStart in the shipped gatekeep@.service, for the scene: the BBS directory is
// the scene's, gatekeep-host the one built, the program after Admit the scene's bin/bbs, and
// --verbose added, since systemd-socket-activate keeps standard error its own.
std::vector<std::string> serviceCommandFor(const Scene& scene)
{
    std::ifstream unit(sourcePath("tools/gatekeep-host/systemd/gatekeep@.service"),
                       std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(unit)), {});
    const std::string key = "\nExecStart=";
    const std::size_t start = text.find(key);
    if (start == std::string::npos)
        return {};
    const std::string line =
        text.substr(start + key.size(), text.find('\n', start + key.size()) - start - key.size());
    std::vector<std::string> words;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at)
            words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    const std::string bbs = (scene.dir / "bbs").string();
    for (std::string& word : words) {
        if (word == "gatekeep-host")
            word = programPath("gatekeep-host");
        else if (word.rfind("/srv/bbs", 0) == 0)
            word = bbs + word.substr(8);
        else if (word == "/usr/local/bin/mybbs")
            word = (scene.dir / "bin/bbs").string();
    }
    const auto program = std::find(words.begin(), words.end(), "--");
    words.insert(program, "--verbose");
    return words;
}

// Whether a command is found in PATH.
bool isInstalled(const std::string& command)
{
    Scene scene;
    return runProgram("sh", {"-c", "command -v \"$1\"", "sh", command}, scene).exitCode == 0;
}

// systemd-socket-activate listening on 127.0.0.1 and starting the service's command line for
// each connection, with the connection as standard input and output (--inetd), in the BBS
// directory (the unit's WorkingDirectory); its standard error, gatekeep-host's log included, in
// ACTIVATE.ERR of the scene. Stopped, with every connection's process, at the end.
struct ActivatedService {
    pid_t group = -1;
    int port = -1;
    explicit ActivatedService(const Scene& scene);
    ~ActivatedService();
};

ActivatedService::ActivatedService(const Scene& scene)
{
    const std::vector<std::string> command = serviceCommandFor(scene);
    if (command.empty())
        return;
    for (int attempt = 0; attempt < 5 && port < 0; ++attempt) {
        const int candidate = freePort();
        const std::string errors = (scene.dir / "ACTIVATE.ERR").string();
        ::unlink(errors.c_str());
        std::vector<std::string> words = {"systemd-socket-activate", "--inetd", "--accept",
                                          "--listen=127.0.0.1:" + std::to_string(candidate)};
        words.insert(words.end(), command.begin(), command.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::setpgid(0, 0);
            const int log = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(log, 2);
            const int nothing = ::open("/dev/null", O_RDWR);
            ::dup2(nothing, 0);
            ::dup2(nothing, 1);
            if (::chdir((scene.dir / "bbs").c_str()) != 0)
                ::_exit(127);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::setpgid(child, child);
        group = child;
        // Ready once it says that it listens; a port that is taken ends it.
        for (int wait = 0; wait < 250; ++wait) {
            if (::waitpid(child, nullptr, WNOHANG) == child)
                break;
            if (fileBytes(scene, "ACTIVATE.ERR").find("Listening on") != std::string::npos) {
                port = candidate;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (port < 0) {
            ::kill(-child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            group = -1;
        }
    }
}

ActivatedService::~ActivatedService()
{
    if (group < 0)
        return;
    ::kill(-group, SIGTERM);
    ::waitpid(group, nullptr, 0);
    ::kill(-group, SIGKILL);
}

// A copy of the example BBS directory with the accented member in PSWD.LIS, an empty users file
// (a station of PSWD.LIS is never new, so the members need no line there), and a program bin/bbs
// that greets the admitted station and repeats the first line it reads.
void putExampleBbs(const Scene& scene)
{
    fs::copy(sourcePath("examples/bbs"), scene.dir / "bbs", fs::copy_options::recursive);
    putFile(scene, "bbs/PSWD.LIS",
            fileBytes(scene, "bbs/PSWD.LIS") + accentedMember + " " + accentedPassword + "\r\n");
    putFile(scene, "bbs/USERS.LIS", "");
    putProgram(scene, "bin/bbs",
               "printf 'Welcome %s to the BBS\\r\\n' \"$GATEKEEP_CALLSIGN\"\n"
               "IFS= read -r line\nprintf 'you said: %s\\n' \"$line\"\n");
}

// The station's dialogue through telnet under expect; its exit code, its screen on failure.
RunResult playStation(const Scene& scene, const ActivatedService& service,
                      const std::vector<std::string>& words)
{
    std::vector<std::string> arguments = {sourcePath("tests/e2e/telnet/station.exp"),
                                          std::to_string(service.port)};
    arguments.insert(arguments.end(), words.begin(), words.end());
    RunOptions options;
    options.environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    options.timeoutSeconds = 90;
    return runProgram("expect", arguments, scene, options);
}

// Waits until the log holds the text; gatekeep-host writes it as the connection ends.
bool activationLogShows(const Scene& scene, const std::string& text)
{
    return logShowsIn(scene, "ACTIVATE.ERR", text);
}

// The positions of each challenge on the station's screen, in the order shown: the numbers after
// each "Password:" up to its line end.
std::vector<std::vector<int>> challengesOn(const std::string& screen)
{
    std::vector<std::vector<int>> challenges;
    const std::string prompt = "Password:";
    for (std::size_t at = screen.find(prompt); at != std::string::npos;
         at = screen.find(prompt, at + 1)) {
        const std::size_t start = at + prompt.size();
        const std::size_t end = screen.find("\r\n", start);
        std::vector<int> positions;
        int position = 0;
        bool inNumber = false;
        for (const char byte : screen.substr(start, end - start)) {
            if (byte >= '0' && byte <= '9') {
                position = position * 10 + (byte - '0');
                inNumber = true;
            } else if (inNumber) {
                positions.push_back(position);
                position = 0;
                inNumber = false;
            }
        }
        if (inNumber)
            positions.push_back(position);
        challenges.push_back(positions);
    }
    return challenges;
}

class TelnetStation : public testing::Test {
  protected:
    void SetUp() override
    {
        // scripts/setup installs them (expect, inetutils-telnet, systemd): without them these
        // tests cannot be run, and say so.
        for (const char* const command : {"expect", "telnet", "systemd-socket-activate"})
            ASSERT_TRUE(isInstalled(command))
                << command << " is not installed: run scripts/setup, which installs it";
    }
};

} // namespace

TEST_F(TelnetStation, AMemberWithAnAccentedPasswordTypesItInUtf8AndIsAdmitted)
{
    Scene scene;
    putExampleBbs(scene);
    ActivatedService service(scene);
    ASSERT_GT(service.port, 0) << fileBytes(scene, "ACTIVATE.ERR");

    // Five different positions of a password of five characters: every challenge asks é and è,
    // on each connection.
    for (int connection = 1; connection <= 3; ++connection) {
        SCOPED_TRACE("connection " + std::to_string(connection));
        const RunResult member =
            playStation(scene, service, {"member", accentedMember, accentedPasswordUtf8});
        EXPECT_EQ(member.exitCode, 0) << member.output << member.errors;
        const std::vector<std::vector<int>> challenges = challengesOn(member.output);
        ASSERT_EQ(challenges.size(), 1u) << member.output;
        std::vector<int> asked = challenges.front();
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, (std::vector<int>{1, 2, 3, 4, 5})) << member.output;
        // Absent from the empty users file, the member was never taken for a new user.
        EXPECT_EQ(member.output.find("Welcome to VE2PKT"), std::string::npos) << member.output;
        // GATEKEEP's bulletin reached the terminal in its own characters.
        EXPECT_NE(member.output.find("R\xC3\xA9union du club: le deuxi\xC3\xA8me mardi du mois, "
                                     "\xC3\xA0 19 h 30, au local.\r\n"),
                  std::string::npos)
            << member.output;
    }
    EXPECT_TRUE(
        activationLogShows(scene, "gatekeep-host: Admit: " + (scene.dir / "bin/bbs").string() +
                                      ": from 127.0.0.1 callsign VE2ELI\n"))
        << fileBytes(scene, "ACTIVATE.ERR");
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/USERS.LIS"), "");
    EXPECT_FALSE(hasFile(scene, "bbs/MAIL.IN"));
}

TEST_F(TelnetStation, ANewUserAnswersInFrenchAndTheSysopReadsTheAccents)
{
    Scene scene;
    putExampleBbs(scene);
    ActivatedService service(scene);
    ASSERT_GT(service.port, 0) << fileBytes(scene, "ACTIVATE.ERR");

    const RunResult newcomer = playStation(scene, service,
                                           {"newuser", "VE2NOU", "G\xC3\xA9rard L\xC3\xA9vesque",
                                            "Trois-Rivi\xC3\xA8res", "Linux, tr\xC3\xA8s bien",
                                            "Par un ami \xC3\xA0 Qu\xC3\xA9"
                                            "bec"});
    EXPECT_EQ(newcomer.exitCode, 0) << newcomer.output << newcomer.errors;
    EXPECT_TRUE(
        activationLogShows(scene, "gatekeep-host: Admit: " + (scene.dir / "bin/bbs").string() +
                                      ": from 127.0.0.1 callsign VE2NOU\n"))
        << fileBytes(scene, "ACTIVATE.ERR");

    // GATEKEEP stored the answers in code page 437, as the sysop's files are.
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/MAIL.IN"),
                      dosText({"SP VE2SYS < GATEK", "New user: VE2NOU", "G\x82rard L\x82vesque",
                               "Trois-Rivi\x8Ares", "Linux, tr\x8As bien",
                               "Par un ami \x85 Qu\x82"
                               "bec",
                               "/EX"}));
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/USERS.LIS"), dosText({"VE2NOU"}));
    // And the sysop's mail shows them right, in UTF-8.
    const RunResult mail =
        runProgram(programPath("gatekeep-mail"), {"--dir", "bbs", "--mbox", "sysop.mbox"}, scene);
    EXPECT_EQ(mail.exitCode, 0) << mail.errors;
    const std::string mbox = fileBytes(scene, "sysop.mbox");
    EXPECT_NE(mbox.find("\nG\xC3\xA9rard L\xC3\xA9vesque\n"
                        "Trois-Rivi\xC3\xA8res\n"
                        "Linux, tr\xC3\xA8s bien\n"
                        "Par un ami \xC3\xA0 Qu\xC3\xA9"
                        "bec\n"),
              std::string::npos)
        << mbox;
}

TEST_F(TelnetStation, AStrangerWhoGuessesUnderAMembersCallsignIsRefused)
{
    Scene scene;
    putExampleBbs(scene);
    ActivatedService service(scene);
    ASSERT_GT(service.port, 0) << fileBytes(scene, "ACTIVATE.ERR");

    // Guesses of letters that the password does not hold; one holds "œ", which code page 437
    // cannot hold: that reply reaches GATEKEEP empty.
    const RunResult stranger =
        playStation(scene, service, {"stranger", accentedMember, "zzzzz", "c\xC5\x93ur", "xxxxx"});
    EXPECT_EQ(stranger.exitCode, 0) << stranger.output << stranger.errors;
    // The member's callsign: challenged three times, never questioned.
    EXPECT_EQ(challengesOn(stranger.output).size(), 3u) << stranger.output;
    EXPECT_EQ(stranger.output.find("Welcome to VE2PKT"), std::string::npos) << stranger.output;
    EXPECT_NE(stranger.output.find("Access denied.\r\n"), std::string::npos) << stranger.output;
    EXPECT_TRUE(
        activationLogShows(scene, "gatekeep-host: Disconnect: from 127.0.0.1 callsign VE2ELI\n"))
        << fileBytes(scene, "ACTIVATE.ERR");
    EXPECT_TRUE(activationLogShows(scene,
                                   "1 typed character that code page 437 cannot hold (U+0153, the "
                                   "reply passed empty): from 127.0.0.1 callsign VE2ELI"))
        << fileBytes(scene, "ACTIVATE.ERR");
    EXPECT_EQ(
        fileBytes(scene, "bbs/MAIL.IN").rfind("SP VE2SYS < GATEK\r\nIllegal access: VE2ELI\r\n", 0),
        0u)
        << visibleBytes(fileBytes(scene, "bbs/MAIL.IN"));
}

TEST_F(TelnetStation, AStrangerUnderAnUnlistedCallsignIsOnlyQuestioned)
{
    Scene scene;
    putExampleBbs(scene);
    ActivatedService service(scene);
    ASSERT_GT(service.port, 0) << fileBytes(scene, "ACTIVATE.ERR");

    // A callsign that PSWD.LIS does not list is a new user's: the master password, sent where a
    // member would answer its challenge, is only the answer to the first question (the station
    // is shown the second), and the empty answer to that one lets it go, never challenged; the
    // sysop hears of an incomplete questionnaire, which carries no answer.
    const RunResult stranger =
        playStation(scene, service, {"unlisted", "VE2XYZ", "Sysop-Key-1994", ""});
    EXPECT_EQ(stranger.exitCode, 0) << stranger.output << stranger.errors;
    EXPECT_TRUE(challengesOn(stranger.output).empty()) << stranger.output;
    EXPECT_TRUE(
        activationLogShows(scene, "gatekeep-host: Disconnect: from 127.0.0.1 callsign VE2XYZ\n"))
        << fileBytes(scene, "ACTIVATE.ERR");
    const std::string log = fileBytes(scene, "ACTIVATE.ERR");
    EXPECT_EQ(log.find("Admit"), std::string::npos) << log;
    // Answers to the questionnaire are no refused answers.
    EXPECT_EQ(log.find("refused answer"), std::string::npos) << log;
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/MAIL.IN"),
                      dosText({"SP VE2SYS < GATEK", "New user: VE2XYZ",
                               "Incomplete answer: disconnected.", "/EX"}));
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/USERS.LIS"), "");
    EXPECT_FALSE(hasFile(scene, "bbs/VE2XYZ.NOV"));
}
