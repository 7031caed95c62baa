// gatekeep-host on real connections: socat listening on 127.0.0.1 starts it for each connection,
// as inetd or ax25d would, and a station connects, answers and is handed over or dropped.
#include "tests/e2e/harness.hpp"
#include "tests/e2e/hostservice.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The characters of the password at the five positions that end the last line received.
std::string answerOf(const std::string& received, const std::string& password)
{
    // Trailing line ends and spaces are cut first, so a line that already ended and one still open
    // give the same answer. When nothing but those bytes was received, end is npos, end + 1 wraps
    // to 0, the loop below does not run and the answer is empty.
    std::size_t end = received.find_last_not_of("\r\n ");
    std::size_t start = received.find_last_of("\r\n", end);
    start = start == std::string::npos ? 0 : start + 1;
    std::vector<int> positions;
    std::size_t at = end + 1;
    // The words are read from right to left, `at` being the end of the part not read yet, since
    // the text before the numbers may hold words of its own. Reading stops after five words or at
    // the start of the line.
    while (positions.size() < 5 && at > start) {
        const std::size_t wordEnd = received.find_last_not_of(' ', at - 1);
        // Only spaces are left on this line, or the word found lies on an earlier one: there are
        // fewer than five words, and the answer comes out shorter.
        if (wordEnd == std::string::npos || wordEnd < start)
            break;
        // The space before the word may be on an earlier line, or there may be none; the word then
        // begins where the line does.
        std::size_t wordStart = received.find_last_of(' ', wordEnd);
        wordStart = wordStart == std::string::npos || wordStart < start ? start : wordStart + 1;
        // Each word goes in front, which brings the positions back into the order they were asked
        // in. A word that is no number gives 0 here and is passed over below.
        positions.insert(positions.begin(),
                         std::atoi(received.substr(wordStart, wordEnd + 1 - wordStart).c_str()));
        at = wordStart;
    }
    // Positions count from 1. For "Password: 3 1 12 7 5" and the password "secretpassword" the
    // answer is "csope". The characters are single bytes, so a password with accented letters must
    // be given in code page 437, one byte a letter.
    std::string answer;
    for (const int position : positions) {
        if (position >= 1 && position <= static_cast<int>(password.size()))
            answer += password[position - 1];
    }
    return answer;
}

// A BBS directory in bbs/ whose station VE2DAN is asked for characters of its password, and a
// program bin/bbs that greets the admitted station and shows the first line that it reads.
void putPasswordBbs(const Scene& scene)
{
    // The fourth line is the prompt of the challenge, which the tests wait for as "Password:". The
    // name on the second line is the one that the notices in MAIL.IN are expected to be addressed
    // to, as "SP SYSOP".
    putFile(scene, "bbs/GATEKEEP.CNF",
            dosText({"English", "SYSOP", "BBS", "Password:", "", "", "", "", "0"}));
    putFile(scene, "bbs/PSWD.LIS", dosText({"VE2DAN secretpassword"}));
    // Bytes 0x82 and 0x85 are é and à in code page 437. The tests use them to see whether a line
    // setting passes, converts or damages bytes above 126.
    putFile(scene, "bbs/COMMUN.BVN", dosText({"Caf\x82 du club: mardi \x85 19 h"}));
    // `read -r` waits for an LF, so a test that types a line for this program must end it with LF;
    // a CR alone would leave the program waiting.
    putProgram(scene, "bin/bbs",
               "printf 'Welcome %s to the BBS\\r\\n' \"$GATEKEEP_CALLSIGN\"\n"
               "read -r line\nprintf 'you said: %s\\r\\n' \"$line\"\n");
}

// The bulletin of putPasswordBbs as a raw line shows it, CR LF included. It must be changed
// together with the COMMUN.BVN written there.
const std::string commonBulletin = "Caf\x82 du club: mardi \x85 19 h\r\n";

// A BBS directory in bbs/ that asks a new user the questions "Question 1?" to "Question N?", and
// a program bin/bbs that greets the admitted station.
void putQuestionnaireBbs(const Scene& scene, int questionCount)
{
    putFile(scene, "bbs/GATEKEEP.CNF",
            dosText({"English", "SYSOP", "BBS", "Password:", "", "", "", "", "0"}));
    // This text comes before the first question and asks for a reply itself, so a questionnaire of
    // N questions takes N + 1 replies.
    putFile(scene, "bbs/NOUVEAU.BVN", dosText({"Welcome, new user"}));
    std::vector<std::string> questions;
    // Numbered from 1, so that "Answer 3" of repliesOf belongs to "Question 3?"; "Answer 0" is
    // left for the welcome text.
    for (int number = 1; number <= questionCount; ++number)
        questions.push_back("Question " + std::to_string(number) + "?");
    putFile(scene, "bbs/QUESTION.NOV", dosLines(questions));
    putProgram(scene, "bin/bbs", "printf 'Hello %s\\r\\n' \"$GATEKEEP_CALLSIGN\"\n");
}

// The station's replies: one to the welcome text, then one to each question.
std::vector<std::string> repliesOf(int questionCount)
{
    std::vector<std::string> replies;
    // The bound is included: for 5 questions the replies are "Answer 0" to "Answer 5", six in all.
    for (int number = 0; number <= questionCount; ++number)
        replies.push_back("Answer " + std::to_string(number));
    return replies;
}

// A 30 KB common bulletin: lines of DOS text, the last one telling the end.
std::string longBulletin()
{
    std::string bulletin;
    // The size is tested before a line is added, so the text ends with the first line that passes
    // 30,000 bytes. A line takes 78 bytes and the digits of its number: 372 lines make 30,024
    // bytes, and the closing line brings that to 30,045.
    for (int line = 1; bulletin.size() < 30000; ++line)
        bulletin += "Bulletin line " + std::to_string(line) + ": " + std::string(60, 'x') + "\r\n";
    return bulletin + "End of the bulletin\r\n";
}

// gatekeep-host on one TCP connection as inetd and systemd hand it over: the accepted socket as
// its standard input and output, nothing between it and the station. The socket's send buffer
// and the station's receive buffer are made small, as a slow link's would be full, so that what
// the station has not read yet cannot hide in them. Standard error goes to HOST.ERR.
struct DirectConnection {
    // Stays -1 when a socket call or the fork fails, so a test must check that it is above 0
    // before it uses the connection.
    pid_t host = -1;
    // The value -1 means "not waited for yet" to hostEnds and to the destructor alike. Once it has
    // another value the process has been reaped, and its number must not be used any more.
    int status = -1; // of the host, once it ended
    // Made with no connection of its own; the constructor sets its descriptor to the client end of
    // the TCP connection.
    Station station{-1};
    DirectConnection(const Scene& scene, const std::vector<std::string>& hostWords);
    // Kills and reaps a host that is still running, so a test that stops early at a failed ASSERT
    // leaves no process behind.
    ~DirectConnection();
    // Waits for the host's end; false when it had not ended within the time.
    bool hostEnds(int seconds);
};

// One thread plays both ends: it listens on a loopback port, connects to it, accepts, and forks
// the host with the accepted socket as its standard input and output. hostWords are the arguments
// behind the program name. On a failure it returns early and host stays -1.
DirectConnection::DirectConnection(const Scene& scene, const std::vector<std::string>& hostWords)
{
    // Close-on-exec keeps the test's own sockets out of the host and of the programs that it
    // starts. A copy of the station's end held there would keep the connection open after the
    // station had closed it.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind picks a free one and tests that run at the same time do not
    // collide. getsockname then writes the chosen port back into address, which connect needs.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int small = 4096;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return;
    }
    // The receive buffer is set before connect, because the TCP window is settled from it during
    // the handshake; set later, the station could be offered a larger window than meant.
    station.descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(station.descriptor, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // This does not wait for accept: the kernel completes the handshake for a listening socket by
    // itself and queues the connection, which accept4 then takes.
    if (::connect(station.descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(listener);
        return;
    }
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (accepted < 0)
        return;
    ::setsockopt(accepted, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    // argv points into these strings, so the vector must not be changed or destroyed between
    // filling argv and the execv call.
    std::vector<std::string> words = {programPath("gatekeep-host")};
    words.insert(words.end(), hostWords.begin(), hostWords.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    // After the fork the parent closes its copy of the accepted socket. With that copy open, the
    // station would not see the end of the stream when the host ends, and waitForEnd would run
    // into its time limit.
    host = ::fork();
    // dup2 leaves close-on-exec off on its copies, so descriptors 0, 1 and 2 survive execv while
    // the accepted socket itself is closed by it.
    if (host == 0) {
        ::dup2(accepted, 0);
        ::dup2(accepted, 1);
        const int errors =
            ::open((scene.dir / "HOST.ERR").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(errors, 2);
        // _exit and not exit: the child is a copy of the test program, and exit would flush its
        // copied output buffers and run its exit handlers a second time. 127 is what a shell
        // reports for a command that cannot be run.
        if (::chdir(scene.dir.c_str()) != 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(accepted);
}

DirectConnection::~DirectConnection()
{
    // A host that hostEnds has already reaped is left alone, because the system may have given its
    // process number to another process since. The waitpid after the kill keeps no zombie for the
    // rest of the test program.
    if (host > 0 && status == -1) {
        ::kill(host, SIGKILL);
        ::waitpid(host, nullptr, 0);
    }
}

bool DirectConnection::hostEnds(int seconds)
{
    // Polls every 20 milliseconds instead of blocking, so that a host that hangs costs the given
    // time and no more. After a call has seen the end, later calls return true at once and status
    // keeps the value found.
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    // With 0 seconds the deadline has passed already and no waitpid is made: the result then tells
    // what an earlier call found.
    while (status == -1 && Clock::now() < deadline) {
        if (::waitpid(host, &status, WNOHANG) == host)
            return true;
        // Puts the mark for "still running" back in every round, since the loop condition, the
        // return value and the destructor all rest on it.
        status = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status != -1;
}

// The GATEKEEP processes that run in the directory, found by their name and current directory.
int gatekeepsRunningIn(const fs::path& directory)
{
    int count = 0;
    // Processes may end between the listing and the reading of their entries. Their comm then
    // reads as empty or their cwd link cannot be read, and they are not counted.
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        // Only the entries of /proc whose names are all digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream comm(entry.path() / "comm", std::ios::binary);
        const std::string command((std::istreambuf_iterator<char>(comm)), {});
        // The kernel ends comm with an LF, hence the one in the comparison. The current directory
        // is compared as well, so that the GATEKEEP processes of other tests running at the same
        // time do not count; fs::equivalent compares the directories themselves, whatever path
        // leads there.
        if (command == "GATEKEEP\n" &&
            fs::equivalent(fs::read_symlink(entry.path() / "cwd", ignored), directory, ignored))
            ++count;
    }
    return count;
}

// For the tests that use a DirectConnection, whose constructor sends the host's standard error to
// this file. It may be read while the host still runs and then holds what was logged so far.
std::string hostErrorsOf(const Scene& scene)
{
    return fileBytes(scene, "HOST.ERR");
}

// The lines of standard error that are not gatekeep-host's log lines, which go there where no
// syslog daemon listens.
std::string besidesTheLog(const std::string& errors)
{
    std::string rest;
    for (std::size_t at = 0; at < errors.size();) {
        const std::size_t end = std::min(errors.find('\n', at), errors.size() - 1);
        const std::string line = errors.substr(at, end + 1 - at);
        if (line.rfind("gatekeep-host: ", 0) != 0)
            rest += line;
        at = end + 1;
    }
    return rest;
}

} // namespace

// The whole way of a listed station through the real GATEKEEP: prompt, bulletin, challenge,
// answer, program. It also checks that input which arrives together with the answer is not lost
// when the program takes over.
TEST(HostConnection, ListedStationAnswersAndIsHandedToTheProgram)
{
    Scene scene;
    putPasswordBbs(scene);
    Service service(scene, {"--dir", "bbs", "--line", "raw", "--verbose", "--", "bin/bbs"});
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);

    Station station(service.port);
    ASSERT_TRUE(station.waitFor("Callsign: "));
    station.send("VE2DAN\r\n");
    ASSERT_TRUE(station.waitFor("Password:")) << visibleBytes(station.received);
    // The search starts at the prompt and waits for the line end behind it, because answerOf needs
    // the whole line: the numbers follow the prompt and may arrive in a later packet.
    ASSERT_TRUE(station.waitFor("\r\n", 10, station.received.find("Password:")));
    // The line that the program reads comes right behind the reply, in the same packet.
    station.send(answerOf(station.received, "secretpassword") + "\r" + "hello bbs\n");
    ASSERT_TRUE(station.waitForEnd()) << visibleBytes(station.received);

    // GATEKEEP's bytes reach the station unchanged, code page 437 included.
    EXPECT_EQ(station.received.rfind("Callsign: " + commonBulletin + "Password:", 0), 0u)
        << visibleBytes(station.received);
    // The second search starts where the welcome was found, so the program's two lines must come
    // in this order. Without a welcome it starts at npos, finds nothing and fails too.
    const std::size_t welcome = station.received.find("Welcome VE2DAN to the BBS\r\n");
    EXPECT_NE(welcome, std::string::npos) << visibleBytes(station.received);
    EXPECT_NE(station.received.find("you said: hello bbs\r\n", welcome), std::string::npos)
        << visibleBytes(station.received);
    EXPECT_TRUE(logShows(scene, "gatekeep-host: Admit: bin/bbs: callsign VE2DAN\n"))
        << errorsOf(scene);
}

TEST(HostConnection, CallsignFromTheDaemonAndNoProgramEndsWithAdmit)
{
    Scene scene;
    putPasswordBbs(scene);
    putFile(scene, "bbs/PSWD.LIS", dosText({"VE2DAN *"}));
    const RunResult run = runProgram(programPath("gatekeep-host"),
                                     {"--dir", "bbs", "--line", "raw", "VE2DAN-7"}, scene);
    EXPECT_SAME_BYTES(run.output, commonBulletin);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_SAME_BYTES(besidesTheLog(run.errors), "");
}

TEST(HostConnection, ThreeWrongAnswersEndTheConnectionWithANotice)
{
    Scene scene;
    putPasswordBbs(scene);
    Service service(scene, {"--dir", "bbs", "--verbose", "--", "bin/bbs"});
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);

    Station station(service.port);
    ASSERT_TRUE(station.waitFor("Callsign: "));
    station.send("VE2DAN\r");
    for (int answer = 1; answer <= 3; ++answer) {
        // Each round looks only at what arrives from here on. Searching from the start would find
        // the first prompt again, and the three answers would be sent without waiting for their
        // challenges.
        const std::size_t before = station.received.size();
        ASSERT_TRUE(station.waitFor("Password:", 10, before)) << visibleBytes(station.received);
        station.send("wrong\r");
    }
    ASSERT_TRUE(station.waitForEnd()) << visibleBytes(station.received);
    EXPECT_EQ(station.received.find("Welcome"), std::string::npos);
    // Only the beginning is compared, since the date that follows differs from run to run.
    const std::string mail = fileBytes(scene, "bbs/MAIL.IN");
    EXPECT_EQ(mail.rfind("SP SYSOP < GATEK\r\nIllegal access: VE2DAN\r\nDate: ", 0), 0u)
        << visibleBytes(mail);
    EXPECT_TRUE(logShows(scene, "gatekeep-host: Disconnect: callsign VE2DAN\n")) << errorsOf(scene);
}

TEST(HostConnection, RepliesReachGatekeepAsSeparateWordsWhateverTheLineEnd)
{
    Scene scene;
    putFile(scene, "bbs/GATEKEEP.CNF", "");
    // Each run's words, one a line, and "--" after the last, in RUNS.LOG.
    putProgram(scene, "bin/GATEKEEP",
               "printf '%s\\n' \"$@\" -- >>RUNS.LOG\nprintf 'say %s\\r' \"$2\"\n"
               "[ \"$2\" -lt 4 ] && exit 1\nexit 0\n");
    // The value of --gate arrives as the sixth word: 0 here, while the packet test below gives no
    // --gate and expects 1.
    Service service(scene, {"--dir", "bbs", "--gatekeep", "bin/GATEKEEP", "--gate", "0", "--line",
                            "raw", "--", "bin/bbs"});
    putProgram(scene, "bin/bbs", "read -r line\nprintf 'program read: %s\\n' \"$line\"\n");
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);

    // Text that a shell would act on. It must reach GATEKEEP as plain words, so "$(id)" has to
    // stand in the log unexpanded. The length tests where a reply is cut.
    const std::string longReply = "; echo $(id) " + std::string(10000, 'y');
    Station station(service.port);
    ASSERT_TRUE(station.waitFor("Callsign: "));
    // Typed in small letters with an SSID; the runs get it as N0CALL-3, in capitals and with the
    // SSID kept.
    station.send("n0call-3\r\n");
    ASSERT_TRUE(station.waitFor("say 0\r"));
    // The length must be given, as the text would otherwise end at its first NUL: ten characters,
    // NUL, CR, NUL make 13. The two spaces separate just two words, the quotes stay, and the NUL
    // bytes reach no word.
    station.send(std::string("one  'two'\0\r\0", 13));
    ASSERT_TRUE(station.waitFor("say 1\r"));
    station.send("three\n");
    ASSERT_TRUE(station.waitFor("say 2\r"));
    station.send(longReply + "\r\n");
    ASSERT_TRUE(station.waitFor("say 3\r"));
    // The first CR LF is an empty reply, so the fifth run gets no words behind its sixth. The line
    // after it is typed before the program exists and must be kept for it.
    station.send("\r\nfor the program\r\n");
    ASSERT_TRUE(station.waitForEnd()) << visibleBytes(station.received);

    // Of the 10,013 characters sent, 255 are kept. The first 13 are "; echo $(id) ", which give
    // three words, so substr(13) below leaves one word of 242 times y.
    const std::string kept = longReply.substr(0, 255);
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/RUNS.LOG"),
                      "N0CALL-3\n0\nx\n0\nx\n0\n--\n"
                      "N0CALL-3\n1\nx\n0\nx\n0\none\n'two'\n--\n"
                      "N0CALL-3\n2\nx\n0\nx\n0\nthree\n--\n"
                      "N0CALL-3\n3\nx\n0\nx\n0\n;\necho\n$(id)\n" +
                          kept.substr(13) +
                          "\n--\n"
                          "N0CALL-3\n4\nx\n0\nx\n0\n--\n");
    // The program's `read` strips the LF and keeps the CR, and its printf adds an LF: that is
    // where the CR LF at the end comes from.
    EXPECT_SAME_BYTES(
        station.received,
        "Callsign: say 0\rsay 1\rsay 2\rsay 3\rsay 4\rprogram read: for the program\r\n");
}

TEST(HostConnection, NewUserIsFlaggedAndListedAfterItsAdmit)
{
    Scene scene;
    putFile(scene, "bbs/GATEKEEP.CNF", "");
    // The last line has no line end and small letters. The host must still match it, and must end
    // it with CR LF before it adds another callsign, as the last check shows.
    putFile(scene, "USERS", "VE2OLD\r\nve2low");
    putProgram(scene, "bin/GATEKEEP", "printf 'new=%s\\r\\n' \"$4\"\nexit 0\n");
    Service service(scene, {"--dir", "bbs", "--gatekeep", "bin/GATEKEEP", "--users", "USERS"});
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);

    struct Case {
        std::string callsign;
        std::string shown;
    };
    // The order matters, since the cases share one users file: ve2new-5 is new and is added as
    // VE2NEW, without its SSID and in capitals, so the next case finds the same station listed.
    const Case cases[] = {
        {"VE2OLD-2", "new=0"}, {"VE2LOW", "new=0"}, {"ve2new-5", "new=1"}, {"VE2NEW", "new=0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callsign);
        Station station(service.port);
        ASSERT_TRUE(station.waitFor("Callsign: "));
        station.send(c.callsign + "\r");
        ASSERT_TRUE(station.waitForEnd());
        EXPECT_SAME_BYTES(station.received, "Callsign: " + c.shown + "\r\n");
    }
    EXPECT_SAME_BYTES(fileBytes(scene, "USERS"), "VE2OLD\r\nve2low\r\nVE2NEW\r\n");
}

TEST(HostConnection, AUsersFileThatCannotBeReadKeepsTheDoorShut)
{
    // A users file that is there but tells nothing ends the connection rather than guess whether
    // a station that PSWD.LIS does not list is new (the questionnaire) or known (the default
    // password).
    struct Case {
        std::string name;
        std::string logged;
    };
    const Case cases[] = {
        {"directory", "the users file is no regular file"},
        {"named pipe", "the users file is no regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putPasswordBbs(scene);
        putFile(scene, "bbs/QUESTION.NOV", dosText({"Your name?"}));
        if (c.name == "directory")
            fs::create_directory(scene.dir / "USERS");
        else
            ASSERT_EQ(::mkfifo((scene.dir / "USERS").c_str(), 0600), 0);
        RunOptions options;
        options.input = "my name\rmore\r";
        const RunResult run =
            runProgram(programPath("gatekeep-host"),
                       {"--verbose", "--dir", "bbs", "--users", "USERS", "VE2OLD", "--", "bin/bbs"},
                       scene, options);
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_SAME_BYTES(run.output, "");
        EXPECT_SAME_BYTES(run.errors,
                          "gatekeep-host: " + c.logged + ": disconnected: callsign VE2OLD\n");
        EXPECT_FALSE(hasFile(scene, "bbs/MAIL.IN"));
    }
}

TEST(HostConnection, TheUsersFileIsReadByTheLineRulesOfTheBbsFiles)
{
    // CR LF ends a line, a CR alone too, and a last line without a line end counts; ^Z ends the
    // text. A line that ends in LF alone would be read as one with the next, making the
    // stations on it new: such a file keeps the door shut, as an unreadable one does.
    const std::string lfLogged =
        "the users file has a line that ends in LF without CR: disconnected: callsign VE2DAN";
    // A line longer than the reader holds could hold the station in its part that is not read.
    const std::string longLogged =
        "the users file has a line longer than 64 KiB: disconnected: callsign VE2DAN";
    const std::string spaces(100 * 1000, ' ');
    struct Case {
        std::string name;
        std::string users;
        std::string shown;  // what GATEKEEP says of the new-user flag; empty: disconnected
        std::string logged; // in the verbose log
        std::string after;  // the users file after the connection
    };
    const Case cases[] = {
        {"CR LF", "VE2A\r\nVE2DAN\r\n", "new=0", "Admit: callsign VE2DAN", "VE2A\r\nVE2DAN\r\n"},
        {"last line without a line end", "VE2A\r\nve2dan", "new=0", "Admit: callsign VE2DAN",
         "VE2A\r\nve2dan"},
        {"CR alone, spaces around", "VE2A\r \tVE2DAN \r", "new=0", "Admit: callsign VE2DAN",
         "VE2A\r \tVE2DAN \r"},
        {"after a ^Z", "VE2A\r\n\x1AVE2DAN\r\n", "new=1", "Admit: callsign VE2DAN",
         "VE2A\r\n\x1AVE2DAN\r\nVE2DAN\r\n"},
        {"not listed, last line open", "VE2A\r\nVE2DANX", "new=1", "Admit: callsign VE2DAN",
         "VE2A\r\nVE2DANX\r\nVE2DAN\r\n"},
        {"LF alone", "VE2A\nVE2DAN\n", "", lfLogged, "VE2A\nVE2DAN\n"},
        {"LF alone after the station", "VE2DAN\r\nVE2A\n", "", lfLogged, "VE2DAN\r\nVE2A\n"},
        {"the station after 100,000 spaces", "VE2A\r\n" + spaces + "VE2DAN\r\n", "", longLogged,
         "VE2A\r\n" + spaces + "VE2DAN\r\n"},
        {"a long line after the station", "VE2DAN\r\n" + spaces + "x\r\n", "", longLogged,
         "VE2DAN\r\n" + spaces + "x\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putFile(scene, "bbs/GATEKEEP.CNF", "");
        putProgram(scene, "bin/GATEKEEP", "printf 'new=%s\\r\\n' \"$4\"\nexit 0\n");
        putFile(scene, "USERS", c.users);
        const RunResult run = runProgram(programPath("gatekeep-host"),
                                         {"--verbose", "--dir", "bbs", "--gatekeep", "bin/GATEKEEP",
                                          "--users", "USERS", "--line", "raw", "VE2DAN"},
                                         scene);
        EXPECT_EQ(run.exitCode, c.shown.empty() ? 3 : 0) << run.errors;
        EXPECT_SAME_BYTES(run.output, c.shown.empty() ? "" : c.shown + "\r\n");
        EXPECT_NE(run.errors.find("gatekeep-host: " + c.logged + "\n"), std::string::npos)
            << run.errors;
        EXPECT_SAME_BYTES(fileBytes(scene, "USERS"), c.after);
    }
}

TEST(HostConnection, TheUsersFileIsMadeForTheBbsUserAndItsGroup)
{
    // Made at the first Admit as GATEKEEP makes its files: 0660 before the umask.
    for (const mode_t umask : {00, 02, 027}) {
        SCOPED_TRACE(umask);
        Scene scene;
        putFile(scene, "bbs/GATEKEEP.CNF", "");
        putProgram(scene, "bin/GATEKEEP", "exit 0\n");
        char umaskText[8];
        // Written in octal as the shell's umask expects it: 027 becomes the text "027".
        std::snprintf(umaskText, sizeof umaskText, "%03o", umask);
        // The umask must be set in the process that becomes the host. The word after the script is
        // $0 and the rest are "$@", so nothing needs quoting, and exec makes the exit code that of
        // gatekeep-host.
        const RunResult run =
            runProgram("sh",
                       {"-c", std::string("umask ") + umaskText + "; exec \"$0\" \"$@\"",
                        programPath("gatekeep-host"), "--dir", "bbs", "--gatekeep", "bin/GATEKEEP",
                        "--users", "USERS", "VE2NEW-3"},
                       scene);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_SAME_BYTES(fileBytes(scene, "USERS"), "VE2NEW\r\n");
        struct stat status {};
        ASSERT_EQ(::stat((scene.dir / "USERS").c_str(), &status), 0);
        // The mask 07777 drops the file type from st_mode. A umask of 00 or 02 leaves 0660, as 02
        // takes away only what others would get; 027 leaves 0640.
        EXPECT_EQ(status.st_mode & 07777, 0660u & ~umask);
    }
}

// The idle time must hold in both places where the host waits for the station: at the prompt,
// before any callsign is known, and at a challenge, where the log names the station.
TEST(HostConnection, AStationThatSendsNothingIsDisconnected)
{
    Scene scene;
    putPasswordBbs(scene);
    Service service(scene, {"--dir", "bbs", "--idle", "1", "--verbose", "--", "bin/bbs"});
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);

    Station silent(service.port);
    ASSERT_TRUE(silent.waitForEnd(10)) << visibleBytes(silent.received);
    EXPECT_SAME_BYTES(silent.received, "Callsign: ");

    // A second connection to the same service, which starts a new host for it; nothing of the
    // first one's state is carried over.
    Station challenged(service.port);
    ASSERT_TRUE(challenged.waitFor("Callsign: "));
    challenged.send("VE2DAN\r");
    ASSERT_TRUE(challenged.waitForEnd(10)) << visibleBytes(challenged.received);
    EXPECT_EQ(challenged.received.find("Welcome"), std::string::npos);
    EXPECT_TRUE(logShows(scene, "gatekeep-host: sent nothing for 1 seconds, disconnected: callsign "
                                "VE2DAN\n"))
        << errorsOf(scene);
}

// The station sees the prompt and then the end of the connection, and the reason stands in the log
// alone. The path given relative to the scene must be logged in full.
TEST(HostConnection, AMissingGatekeepEndsTheConnectionAfterTheCallsign)
{
    Scene scene;
    putPasswordBbs(scene);
    Service service(scene,
                    {"--dir", "bbs", "--gatekeep", "bin/NOGATEKEEP", "--verbose", "--", "bin/bbs"});
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);

    Station station(service.port);
    ASSERT_TRUE(station.waitFor("Callsign: "));
    station.send("VE2DAN\r\n");
    ASSERT_TRUE(station.waitForEnd()) << visibleBytes(station.received);
    EXPECT_SAME_BYTES(station.received, "Callsign: ");
    EXPECT_TRUE(logShows(scene, "gatekeep-host: GATEKEEP (" +
                                    (scene.dir / "bin/NOGATEKEEP").string() +
                                    ") could not be started: No such file or directory: "
                                    "disconnected: callsign VE2DAN\n"))
        << errorsOf(scene);
}

TEST(HostConnection, NoVerdictEndsTheConnectionWithoutAWordToTheStation)
{
    struct Case {
        std::string name;
        std::string script; // empty: no GATEKEEP at all
        std::string logged;
        int exitCode; // 3: the host could not play the dialogue; 2: the station's dialogue ran out
    };
    const Case cases[] = {
        {"missing", "",
         "GATEKEEP (%) could not be started: No such file or directory: disconnected", 3},
        {"killed", "printf 'half'\nkill -9 $$\n",
         "GATEKEEP (%) was killed by signal 9 (Killed): disconnected", 3},
        {"no verdict", "printf 'text\\r\\n'\necho oops >&2\nexit 7\n",
         "GATEKEEP (%) ended with exit code 7, which is no verdict: disconnected", 3},
        {"asks for ever", "exit 1\n", "100 runs without a verdict, disconnected", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putFile(scene, "bbs/GATEKEEP.CNF", "");
        putProgram(scene, "bin/bbs", "echo admitted\n");
        if (!c.script.empty())
            putProgram(scene, "bin/GATEKEEP", c.script);
        std::string replies;
        for (int line = 0; line < 120; ++line)
            replies += "again\r";
        RunOptions options;
        options.input = "N0CALL\r" + replies;
        // Each AskAgain after the first run is a refused answer to the lockout, which would end
        // the stand-in that asks for ever before the run limit.
        const RunResult run =
            runProgram(programPath("gatekeep-host"),
                       {"--dir", "bbs", "--gatekeep", "bin/GATEKEEP", "--max-runs", "100",
                        "--max-failures", "0", "--", "bin/bbs"},
                       scene, options);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.output.find("admitted"), std::string::npos);
        EXPECT_EQ(run.output.find("oops"), std::string::npos);
        EXPECT_SAME_BYTES(besidesTheLog(run.errors), "");

        options.input = "N0CALL\r" + replies;
        const RunResult verbose =
            runProgram(programPath("gatekeep-host"),
                       {"--verbose", "--dir", "bbs", "--gatekeep", "bin/GATEKEEP", "--max-runs",
                        "100", "--max-failures", "0"},
                       scene, options);
        EXPECT_EQ(verbose.exitCode, c.exitCode);
        std::string logged = "gatekeep-host: " + c.logged + ": callsign N0CALL\n";
        if (const std::size_t path = logged.find('%'); path != std::string::npos)
            logged.replace(path, 1, (scene.dir / "bin/GATEKEEP").string());
        EXPECT_NE(verbose.errors.find(logged), std::string::npos) << verbose.errors;
    }
}

TEST(HostConnection, ADaemonThatIgnoresChildEndsStillGetsEachVerdict)
{
    // A daemon may leave SIGCHLD ignored for the programs that it starts; GATEKEEP's end must
    // still be its exit code, never a verdict read from nothing.
    struct Case {
        std::string callsign;
        std::string replies;
        int exitCode;
        bool admitted;
    };
    // One case for each way that a verdict comes about: refused at once, refused after three
    // answers, admitted at once. Exit code 2 alone would not tell a refusal from a lost verdict,
    // so the admitted station is the one that proves the exit code arrives.
    const Case cases[] = {
        {"VE2ZZZ", "", 2, false},                      // not listed while a default line exists
        {"VE2DAN", "wrong\rwrong\rwrong\r", 2, false}, // three wrong answers
        {"VE2SYS", "", 0, true},                       // no challenge for the password *
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callsign);
        Scene scene;
        putPasswordBbs(scene);
        putFile(scene, "bbs/PSWD.LIS", dosText({"*", "VE2DAN secretpassword", "VE2SYS *"}));
        RunOptions options;
        options.input = c.replies;
        // An ignored signal stays ignored across exec, so the host starts as such a daemon would
        // start it. While SIGCHLD is ignored the kernel discards the exit codes of ended children,
        // and waitpid has none to give.
        const RunResult run = runProgram("env",
                                         {"--ignore-signal=CHLD", programPath("gatekeep-host"),
                                          "--dir", "bbs", c.callsign, "--", "bin/bbs"},
                                         scene, options);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
        EXPECT_EQ(run.output.find("Welcome " + c.callsign) != std::string::npos, c.admitted)
            << visibleBytes(run.output);
    }
}

TEST(HostConnection, FiftyStationsAtOnceLoseNoNoticeAndNoUser)
{
    Scene scene;
    putFile(scene, "bbs/GATEKEEP.CNF",
            dosText({"English", "SYSOP", "BBS", "Password:", "", "", "", "", "0"}));
    putFile(scene, "bbs/QUESTION.NOV", dosText({"Your name?"}));
    putFile(scene, "bbs/NOUVEAU.BVN", dosText({"Welcome, new user"}));
    putProgram(scene, "bin/bbs", "printf 'Hello %s\\r\\n' \"$GATEKEEP_CALLSIGN\"\n");
    // Behind socat without nofork gatekeep-host sees no peer address; the limit of connections
    // from one address is lifted all the same, since these all come from 127.0.0.1.
    Service service(
        scene, {"--dir", "bbs", "--users", "USERS", "--max-per-address", "0",
                "--new-users-per-hour", "0", "--all-new-users-per-hour", "0", "--", "bin/bbs"});
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);

    constexpr int stationCount = 50;
    std::vector<std::string> callsigns;
    for (int index = 0; index < stationCount; ++index)
        callsigns.push_back("N" + std::to_string(index / 10) + "AB" + std::to_string(index % 10));
    std::atomic<int> admitted{0};
    std::vector<std::thread> stations;
    for (const std::string& callsign : callsigns) {
        stations.emplace_back([&, callsign] {
            Station station(service.port);
            if (!station.waitFor("Callsign: ", 20))
                return;
            station.send(callsign + "\r");
            if (!station.waitFor("Welcome, new user\r\n", 20))
                return;
            station.send("I am " + callsign + "\r");
            if (!station.waitFor("Your name?\r\n", 20))
                return;
            station.send("Name of " + callsign + "\r\n");
            if (station.waitForEnd(20) &&
                station.received.find("Hello " + callsign + "\r\n") != std::string::npos)
                ++admitted;
        });
    }
    for (std::thread& station : stations)
        station.join();
    EXPECT_EQ(admitted.load(), stationCount);

    std::multiset<std::string> notices;
    const std::string mail = fileBytes(scene, "bbs/MAIL.IN");
    for (std::size_t at = 0; at < mail.size();) {
        const std::size_t end = mail.find("/EX\r\n", at);
        if (end == std::string::npos)
            break;
        notices.insert(mail.substr(at, end + 5 - at));
        at = end + 5;
    }
    std::multiset<std::string> expected;
    std::multiset<std::string> listed;
    for (const std::string& callsign : callsigns) {
        expected.insert(dosText({"SP SYSOP < GATEK", "New user: " + callsign, "I am " + callsign,
                                 "Name of " + callsign, "/EX"}));
        listed.insert(callsign);
    }
    EXPECT_EQ(notices, expected);
    std::multiset<std::string> users;
    const std::string usersFile = fileBytes(scene, "USERS");
    for (std::size_t at = 0; at < usersFile.size();) {
        const std::size_t end = usersFile.find("\r\n", at);
        if (end == std::string::npos)
            break;
        users.insert(usersFile.substr(at, end - at));
        at = end + 2;
    }
    EXPECT_EQ(users, listed);
}

TEST(HostConnection, AQuestionnaireOfMoreThanAHundredQuestionsRunsToItsEnd)
{
    // 152 runs: the welcome text, 150 questions, and the run that completes.
    constexpr int questionCount = 150;
    Scene scene;
    putQuestionnaireBbs(scene, questionCount);
    const std::vector<std::string> replies = repliesOf(questionCount);
    RunOptions options;
    // All 151 replies wait in the standard input from the start. The host must hand out one line
    // for each run and keep the rest for the runs that follow.
    for (const std::string& reply : replies)
        options.input += reply + "\r";
    const RunResult run = runProgram(programPath("gatekeep-host"),
                                     {"--verbose", "--dir", "bbs", "--users", "USERS", "--line",
                                      "raw", "N0NEW", "--", "bin/bbs"},
                                     scene, options);
    EXPECT_EQ(run.exitCode, 0) << run.errors;

    // Run 1 shows the welcome text, run n + 1 shows question n, and run 152 shows the thanks. The
    // program's greeting comes right behind them.
    std::string shown = "Welcome, new user\r\n";
    for (int number = 1; number <= questionCount; ++number)
        shown += "Question " + std::to_string(number) + "?\r\n";
    shown += "Thanks for answering those few questions.\r\n73 from the sysop @BBS\r\n"
             "Hello N0NEW\r\n";
    EXPECT_SAME_BYTES(run.output, shown);
    std::vector<std::string> notice = {"SP SYSOP < GATEK", "New user: N0NEW"};
    notice.insert(notice.end(), replies.begin(), replies.end());
    notice.push_back("/EX");
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/MAIL.IN"), dosLines(notice));
    EXPECT_SAME_BYTES(fileBytes(scene, "USERS"), "N0NEW\r\n");
    // The number of the run proves that the default limit of runs lies above 152, since no
    // --max-runs is given here.
    EXPECT_NE(run.errors.find("gatekeep-host: run 152: Admit: callsign N0NEW\n"), std::string::npos)
        << run.errors;
}

TEST(HostConnection, TheRunBoundEndsALongerDialogue)
{
    Scene scene;
    putQuestionnaireBbs(scene, 5);
    RunOptions options;
    for (const std::string& reply : repliesOf(5))
        options.input += reply + "\r";
    const RunResult run = runProgram(programPath("gatekeep-host"),
                                     {"--verbose", "--dir", "bbs", "--users", "USERS", "--max-runs",
                                      "3", "--line", "raw", "N0NEW", "--", "bin/bbs"},
                                     scene, options);
    EXPECT_EQ(run.exitCode, 2);
    // The third run asked again: its question is shown, and no fourth reply is read. The
    // questionnaire that it leaves unfinished ends as on an empty reply: the sysop is told, and
    // the answers go with it.
    EXPECT_SAME_BYTES(run.output, "Welcome, new user\r\nQuestion 1?\r\nQuestion 2?\r\n");
    EXPECT_SAME_BYTES(run.errors,
                      "gatekeep-host: run 1: AskAgain: callsign N0NEW\n"
                      "gatekeep-host: run 2: AskAgain: callsign N0NEW\n"
                      "gatekeep-host: run 3: AskAgain: callsign N0NEW\n"
                      "gatekeep-host: run 4: Disconnect (the unfinished questionnaire ended on an "
                      "empty reply): callsign N0NEW\n"
                      "gatekeep-host: 3 runs without a verdict, disconnected: callsign N0NEW\n");
    EXPECT_FALSE(hasFile(scene, "USERS"));
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/MAIL.IN"),
                      dosText({"SP SYSOP < GATEK", "New user: N0NEW",
                               "Incomplete answer: disconnected.", "/EX"}));
    EXPECT_FALSE(hasFile(scene, "bbs/N0NEW.NOV"));
}

TEST(HostConnection, PacketsOfAnAx25LikeSocketArriveWhole)
{
    Scene scene;
    putFile(scene, "bbs/GATEKEEP.CNF", "");
    putProgram(scene, "bin/GATEKEEP",
               "printf '%s\\n' \"$@\" -- >>RUNS.LOG\nprintf 'say %s\\r' \"$2\"\n"
               "[ \"$2\" -lt 2 ] && exit 1\nexit 0\n");
    // A program for packet connections reads whole packets.
    putProgram(scene, "bin/bbs",
               "line=$(dd bs=512 count=1 2>/dev/null)\nprintf 'program read: %s\\r' \"$line\"\n");
    // A packet socket, as ax25d hands over an AX.25 connection: each send is one packet.
    int pair[2];
    // SOCK_SEQPACKET keeps the bounds between sends and still reports the end of the connection,
    // which the station waits for below.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    const pid_t child = ::fork();
    // The dup2 copies stay open across execl while both ends of the pair close. The callsign is an
    // argument, so the dialogue starts with GATEKEEP's first run and no prompt.
    if (child == 0) {
        ::dup2(pair[1], 0);
        ::dup2(pair[1], 1);
        if (::chdir(scene.dir.c_str()) != 0)
            ::_exit(127);
        const std::string host = programPath("gatekeep-host");
        ::execl(host.c_str(), host.c_str(), "--dir", "bbs", "--gatekeep", "bin/GATEKEEP",
                "VE2PKT-3", "--", "bin/bbs", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pair[1]);
    Station station(-1);
    station.descriptor = pair[0];
    ASSERT_TRUE(station.waitFor("say 0\r"));
    station.send("one  two\r");
    ASSERT_TRUE(station.waitFor("say 1\r"));
    station.send("three\r");
    ASSERT_TRUE(station.waitFor("say 2\r"));
    station.send("for the program\n");
    // EXPECT and not ASSERT, since the descriptor must still be closed and the child reaped when
    // this fails.
    EXPECT_TRUE(station.waitForEnd()) << visibleBytes(station.received);
    ::close(station.descriptor);
    // Marks the station as having no connection, as the number just closed may soon stand for
    // another file.
    station.descriptor = -1;
    int status = -1;
    // 250 waits of 20 milliseconds give the host 5 seconds to end. Status stays -1 if it does not,
    // and the child is then killed, which the check of a normal exit reports as a failure.
    for (int wait = 0; wait < 250 && ::waitpid(child, &status, WNOHANG) != child; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (status == -1) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The LF that was sent behind the last line is missing here, because the shell's $( ) drops
    // line ends at the end of the text; the CR comes from the program's printf.
    EXPECT_SAME_BYTES(station.received, "say 0\rsay 1\rsay 2\rprogram read: for the program\r");
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/RUNS.LOG"), "VE2PKT-3\n0\nx\n0\nx\n1\n--\n"
                                                        "VE2PKT-3\n1\nx\n0\nx\n1\none\ntwo\n--\n"
                                                        "VE2PKT-3\n2\nx\n0\nx\n1\nthree\n--\n");
}

// The UTF-8 of the code page 437 text, for the few letters that these scenes type or are shown.
std::string utf8Of(std::string_view text)
{
    std::string utf8;
    for (const char byte : text) {
        // Through unsigned char, because where char is signed the byte 0x82 is a negative number
        // and would match no case.
        switch (static_cast<unsigned char>(byte)) {
        case 0x82:
            utf8 += "\xC3\xA9"; // é
            break;
        case 0x85:
            utf8 += "\xC3\xA0"; // à
            break;
        case 0x8A:
            utf8 += "\xC3\xA8"; // è
            break;
        // Other bytes pass unchanged, which is right for ASCII alone: a scene that uses another
        // accented letter needs a case of its own here.
        default:
            utf8 += byte;
        }
    }
    return utf8;
}

TEST(HostLine, ATelnetStationInUtf8AnswersWithAccentedLetters)
{
    // Without a CALLSIGN the host asks for it, as a telnet service does: the line is telnet in
    // UTF-8 unless --line says otherwise.
    Scene scene;
    putPasswordBbs(scene);
    // The ^M in the prompt must reach the station as a line end: it is shown as "Security check.",
    // CR LF, "Password: ".
    putFile(
        scene, "bbs/GATEKEEP.CNF",
        dosText({"English", "SYSOP", "BBS", "Security check.^MPassword:", "", "", "", "", "0"}));
    // Eight bytes in code page 437, one for each character, the space included. The positions of a
    // challenge count these; in UTF-8 each accented letter takes two bytes, which is why the
    // answer is picked first and converted after that.
    const std::string password = "cl\x82 d\x8At\x82";
    putFile(scene, "bbs/PSWD.LIS", dosText({"VE2ACC " + password}));
    Service service(scene, {"--dir", "bbs", "--verbose", "--", "bin/bbs"});
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);

    Station station(service.port);
    // A client's negotiation first: DO ECHO is refused, WILL TERMINAL-TYPE too.
    station.send("\xFF\xFD\x01\xFF\xFB\x18");
    ASSERT_TRUE(station.waitFor("Callsign: "));
    // Telnet commands begin with 0xFF. DO ECHO (FD 01) is answered by WONT ECHO (FC 01) and WILL
    // TERMINAL-TYPE (FB 18) by DONT (FE 18). Waiting for the second answer makes sure that the
    // negotiation is over before the callsign is typed.
    ASSERT_TRUE(station.waitFor("\xFF\xFE\x18"));
    station.send("VE2ACC\r\n");
    ASSERT_TRUE(station.waitFor("Password:")) << visibleBytes(station.received);
    ASSERT_TRUE(station.waitFor("\r\n", 10, station.received.find("Password:")));
    // A program's line, typed ahead with the answer, reaches it as it was sent.
    station.send(utf8Of(answerOf(station.received, password)) + "\r\n" + "h\xC3\xA9 bbs\n");
    ASSERT_TRUE(station.waitForEnd()) << visibleBytes(station.received);

    // The text is written in two pieces before "Caf" because C is a hexadecimal digit and would
    // otherwise become part of the escape \x18.
    EXPECT_EQ(station.received.rfind("Callsign: \xFF\xFC\x01\xFF\xFE\x18"
                                     "Caf\xC3\xA9 du club: mardi \xC3\xA0 19 h\r\n"
                                     "Security check.\r\nPassword: ",
                                     0),
              0u)
        << visibleBytes(station.received);
    EXPECT_NE(station.received.find("Welcome VE2ACC to the BBS\r\nyou said: h\xC3\xA9 bbs\r\n"),
              std::string::npos)
        << visibleBytes(station.received);
    EXPECT_TRUE(logShows(scene, "gatekeep-host: Admit: bin/bbs: callsign VE2ACC\n"))
        << errorsOf(scene);
}

TEST(HostLine, AStationInAnEightBitSetAnswersAnAccentedPosition)
{
    // A terminal in Latin-1 or windows-1252 sends one byte a character: the host takes it into
    // code page 437 for GATEKEEP, and GATEKEEP's bytes out of it. Every position of the password
    // is the accented letter, so that every challenge asks for it.
    struct Case {
        std::string charset;
        std::string letter; // in code page 437, as PSWD.LIS holds it
        std::string typed;  // as the terminal sends it
        bool admitted;
        std::string bulletin; // the common bulletin as the station gets it
    };
    const Case cases[] = {
        {"latin1", "\x82", "\xE9", true, "Caf\xE9 du club: mardi \xE0 19 h\r\n"},
        // windows-1252's f with hook (0x83) is a letter of code page 437 (0x9F) that Latin-1
        // does not have: there 0x83 is a control, refused, and the reply passes empty.
        {"windows-1252", "\x9F", "\x83", true, "Caf\xE9 du club: mardi \xE0 19 h\r\n"},
        {"latin1", "\x9F", "\x83", false, "Caf\xE9 du club: mardi \xE0 19 h\r\n"},
        // What code page 437 has and the set lacks goes out as "?".
        {"windows-1252", "\x82", "\xE9", true, "Caf\xE9 du club: mardi \xE0 19 h ??\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset + " " + visibleBytes(c.typed));
        Scene scene;
        putPasswordBbs(scene);
        const std::string bulletinEnd =
            c.bulletin.find("??") != std::string::npos ? " \xC4\xE0" : "";
        putFile(scene, "bbs/COMMUN.BVN",
                dosText({"Caf\x82 du club: mardi \x85 19 h" + bulletinEnd}));
        putFile(scene, "bbs/PSWD.LIS", dosText({"VE2ACC " + std::string(6, c.letter[0])}));
        Service service(scene, {"--dir", "bbs", "--line", "telnet", "--charset", c.charset,
                                "--verbose", "--", "bin/bbs"});
        ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);
        Station station(service.port);
        ASSERT_TRUE(station.waitFor("Callsign: "));
        station.send("VE2ACC\r\n");
        ASSERT_TRUE(station.waitFor("Password:")) << visibleBytes(station.received);
        ASSERT_TRUE(station.waitFor("\r\n", 10, station.received.find("Password:")));
        EXPECT_EQ(station.received.rfind("Callsign: " + c.bulletin + "Password: ", 0), 0u)
            << visibleBytes(station.received);
        station.send(std::string(5, c.typed[0]) + "\r\n");
        if (c.admitted) {
            EXPECT_TRUE(station.waitFor("Welcome VE2ACC to the BBS\r\n"))
                << visibleBytes(station.received);
        } else {
            EXPECT_TRUE(station.waitFor("Bad password!\r\nTry again.\r\n"))
                << visibleBytes(station.received);
            EXPECT_TRUE(logShows(scene, "5 typed characters that code page 437 cannot hold "
                                        "(U+0083 U+0083 U+0083 and 2 more, the reply passed "
                                        "empty)"))
                << errorsOf(scene);
        }
    }
}

TEST(HostLine, TelnetsAreYouThereIsAnsweredInTheBbssLanguage)
{
    struct Case {
        std::string language;
        std::string received;
    };
    const Case cases[] = {{"English", "Callsign: \r\n[Yes]\r\n"},
                          {"Fran\x87"
                           "ais",
                           "Indicatif : \r\n[Oui]\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Scene scene;
        putPasswordBbs(scene);
        putFile(scene, "bbs/GATEKEEP.CNF",
                dosText({c.language, "SYSOP", "BBS", "Password:", "", "", "", "", "0"}));
        Service service(scene, {"--dir", "bbs", "--", "bin/bbs"});
        ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);
        Station station(service.port);
        ASSERT_TRUE(station.waitFor(c.received.substr(0, c.received.find('\r'))));
        station.send("\xFF\xF6");
        EXPECT_TRUE(station.waitFor(c.received)) << visibleBytes(station.received);
        // Still at the callsign prompt: the question changed nothing of the line.
        station.send("VE2DAN\r\n");
        EXPECT_TRUE(station.waitFor("Password:")) << visibleBytes(station.received);
        EXPECT_SAME_BYTES(station.received.substr(0, c.received.size()), c.received);
    }
}

TEST(HostLine, APacketStationGetsCrLineEnds)
{
    // A CALLSIGN on the command line comes from ax25d: the line is packet in code page 437.
    Scene scene;
    putPasswordBbs(scene);
    putFile(scene, "bbs/PSWD.LIS", dosText({"VE2DAN *"}));
    const RunResult run =
        runProgram(programPath("gatekeep-host"), {"--dir", "bbs", "VE2DAN-7"}, scene);
    // The same bulletin ends in CR LF on a raw line; here the LF is gone and the bytes of code
    // page 437 stay as they are.
    EXPECT_SAME_BYTES(run.output, "Caf\x82 du club: mardi \x85 19 h\r");
    EXPECT_EQ(run.exitCode, 0);
}

TEST(HostLine, ACharacterThatCodePage437CannotHoldIsRefusedOrMarked)
{
    // "œ" has no place in code page 437. In an answer to a challenge the reply is made empty,
    // which no challenge accepts; in an answer to the questionnaire, which compares nothing, it
    // stands as "?" and the questionnaire goes on.
    Scene scene;
    putPasswordBbs(scene);
    putFile(scene, "bbs/PSWD.LIS", dosText({"VE2DAN c\x82ur"}));
    putFile(scene, "bbs/QUESTION.NOV", dosText({"Your town?"}));
    putFile(scene, "bbs/NOUVEAU.BVN", dosText({"Your name?"}));
    Service service(scene, {"--dir", "bbs", "--users", "USERS", "--verbose"});
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);
    // Written before the first station connects, so VE2DAN counts as known and gets the challenge,
    // while VE2NEW is new and gets the questionnaire.
    putFile(scene, "USERS", "VE2DAN\r\n");

    Station member(service.port);
    ASSERT_TRUE(member.waitFor("Callsign: "));
    member.send("VE2DAN\r\n");
    ASSERT_TRUE(member.waitFor("Password:"));
    ASSERT_TRUE(member.waitFor("\r\n", 10, member.received.find("Password:")));
    // Five times U+0153, one for each character asked for. The log names the first three and
    // counts the other two.
    member.send("\xC5\x93\xC5\x93\xC5\x93\xC5\x93\xC5\x93\r\n");
    ASSERT_TRUE(member.waitFor("Bad password!\r\nTry again.\r\n")) << visibleBytes(member.received);
    EXPECT_TRUE(logShows(scene, "5 typed characters that code page 437 cannot hold (U+0153 U+0153 "
                                "U+0153 and 2 more, the reply passed empty)"))
        << errorsOf(scene);

    Station newcomer(service.port);
    ASSERT_TRUE(newcomer.waitFor("Callsign: "));
    newcomer.send("VE2NEW\r\n");
    ASSERT_TRUE(newcomer.waitFor("Your name?\r\n"));
    newcomer.send("Fran\xC3\xA7ois C\xC5\x93ur\r\n");
    ASSERT_TRUE(newcomer.waitFor("Your town?\r\n"));
    // Written in two pieces because the a of "al" is a hexadecimal digit and would be taken into
    // the escape before it.
    newcomer.send("Montr\xC3\xA9"
                  "al\r\n");
    ASSERT_TRUE(newcomer.waitForEnd()) << visibleBytes(newcomer.received);
    // The ç exists in code page 437 as 0x87 and is converted, and so is é as 0x82; only œ becomes
    // a question mark. The file holds no notice about VE2DAN, whose single wrong answer is not yet
    // an illegal access.
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/MAIL.IN"),
                      dosText({"SP SYSOP < GATEK", "New user: VE2NEW", "Fran\x87ois C?ur",
                               "Montr\x82"
                               "al",
                               "/EX"}));
    EXPECT_TRUE(logShows(scene, "1 typed character that code page 437 cannot hold (U+0153, each "
                                "a ? in the answer): callsign VE2NEW"))
        << errorsOf(scene);
}

TEST(HostPace, ASlowStationGetsALongBulletinWholeAndThenItsChallenge)
{
    // 30 KB at 1,000 bytes a second take 30 seconds, six times the run limit: GATEKEEP's run
    // must not wait for the link. Nor does the time the output takes count as the station's
    // input.
    Scene scene;
    putPasswordBbs(scene);
    const std::string bulletin = longBulletin();
    putFile(scene, "bbs/COMMUN.BVN", bulletin);
    // The limits are set below what the bulletin takes: a host that counted the 30 seconds of
    // output against the run limit of 5 or the input time of 10 would end the connection long
    // before the challenge.
    DirectConnection connection(scene,
                                {"--dir", "bbs", "--line", "raw", "--run-limit", "5",
                                 "--input-time", "10", "--verbose", "VE2DAN", "--", "bin/bbs"});
    ASSERT_GT(connection.host, 0);
    Station& station = connection.station;
    const auto start = Clock::now();
    ASSERT_TRUE(station.readSlowly(1000, "Password:", 60)) << hostErrorsOf(scene);
    ASSERT_TRUE(station.readSlowly(1000, "\r\n", 10, station.received.find("Password:")));
    // Shows that the reading really was slow: 30,045 bytes at 1,000 a second take about 30
    // seconds, and the check leaves some room below that.
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(25));
    EXPECT_EQ(station.received.rfind(bulletin + "Password:", 0), 0u)
        << visibleBytes(station.received.substr(0, 200));
    // The peer's address is in the log here because the host holds the TCP socket itself.
    EXPECT_NE(hostErrorsOf(scene).find("run 1: AskAgain: from 127.0.0.1 callsign VE2DAN\n"),
              std::string::npos)
        << hostErrorsOf(scene);
    station.send(answerOf(station.received, "secretpassword") + "\rhello bbs\n");
    ASSERT_TRUE(station.waitForEnd()) << hostErrorsOf(scene);
    EXPECT_NE(station.received.find("Welcome VE2DAN to the BBS\r\n"), std::string::npos);
    ASSERT_TRUE(connection.hostEnds(10));
    EXPECT_NE(hostErrorsOf(scene).find("Admit: bin/bbs: from 127.0.0.1 callsign VE2DAN\n"),
              std::string::npos)
        << hostErrorsOf(scene);
}

// The station connects and never reads. The host must keep the rest of the output itself, let
// GATEKEEP end, and close the connection by the idle time.
TEST(HostPace, AStationThatTakesNoOutputIsDisconnectedWithGatekeepLongGone)
{
    Scene scene;
    putPasswordBbs(scene);
    putFile(scene, "bbs/COMMUN.BVN", longBulletin());
    DirectConnection connection(scene, {"--dir", "bbs", "--line", "raw", "--idle", "3", "--verbose",
                                        "VE2DAN", "--", "bin/bbs"});
    ASSERT_GT(connection.host, 0);
    const auto start = Clock::now();
    // GATEKEEP ran to its verdict at once, while the station took next to nothing.
    ASSERT_TRUE(logShowsIn(scene, "HOST.ERR", "run 1: AskAgain: from 127.0.0.1 callsign VE2DAN\n"))
        << hostErrorsOf(scene);
    // A GATEKEEP blocked on its output would still be found here, in the BBS directory that it
    // runs in.
    EXPECT_EQ(gatekeepsRunningIn(scene.dir / "bbs"), 0);
    // The verdict is in but the output is not delivered, so the host must still be waiting one
    // second later.
    EXPECT_FALSE(connection.hostEnds(1));
    ASSERT_TRUE(connection.hostEnds(10)) << hostErrorsOf(scene);
    // The station's kernel may take a last few bytes into its buffer a while after the last
    // read, which counts as taken: the idle time may start once more.
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::seconds(3));
    // Three seconds of idle time, perhaps three more after a late read by the kernel, and some
    // room for a busy machine.
    EXPECT_LT(took, std::chrono::seconds(9));
    EXPECT_TRUE(WIFEXITED(connection.status) && WEXITSTATUS(connection.status) == 2);
    EXPECT_NE(hostErrorsOf(scene).find("took no output for 3 seconds, disconnected"),
              std::string::npos)
        << hostErrorsOf(scene);
    EXPECT_EQ(hostErrorsOf(scene).find("Admit"), std::string::npos);
    EXPECT_EQ(gatekeepsRunningIn(scene.dir / "bbs"), 0);
}

TEST(HostPace, PastFourMebibytesWaitingGatekeepWaitsForTheStationAndItsRunLimitCounts)
{
    // The output kept for a station is bounded: a GATEKEEP that writes more than that for a
    // station that takes nothing is held in its pipe, and stopped at its run limit.
    Scene scene;
    putFile(scene, "bbs/GATEKEEP.CNF", "");
    // 6,000,000 bytes are about 1.8 million more than the 4 MiB (4,194,304) that the host keeps.
    // The pipe holds only a small part of the rest, so the script hangs in its first line and does
    // not reach `exit 1`.
    putProgram(scene, "bin/GATEKEEP", "head -c 6000000 /dev/zero | tr '\\0' x\nexit 1\n");
    DirectConnection connection(scene, {"--dir", "bbs", "--gatekeep", "bin/GATEKEEP", "--line",
                                        "raw", "--run-limit", "2", "--verbose", "VE2DAN"});
    ASSERT_GT(connection.host, 0);
    ASSERT_TRUE(connection.hostEnds(15)) << hostErrorsOf(scene);
    EXPECT_NE(hostErrorsOf(scene).find("GATEKEEP (" + (scene.dir / "bin/GATEKEEP").string() +
                                       ") did not end within 2 seconds and was stopped: "
                                       "disconnected: from 127.0.0.1 callsign VE2DAN\n"),
              std::string::npos)
        << hostErrorsOf(scene);
    // The exit code 1 would have been logged as AskAgain; its absence shows that the script was
    // stopped while still writing.
    EXPECT_EQ(hostErrorsOf(scene).find("run 1: AskAgain"), std::string::npos);
}

TEST(HostBounds, AStationThatNeverEndsItsLineIsCutOffWithinTheBounds)
{
    // One byte every 2 seconds keeps the idle time from ending the connection; the bound of a
    // line, or of the connection's input in all, does.
    struct Case {
        std::string name;
        std::vector<std::string> bounds;
        bool atChallenge;  // else at the "Callsign: " prompt
        std::string typed; // a byte every 2 seconds, again and again
        std::string logged;
        int seconds; // the bound that ends it, counted from the first byte
    };
    const Case cases[] = {
        {"a line at the prompt",
         {"--line-time", "5"},
         false,
         "V",
         "no line end within 5 seconds",
         5},
        {"a line at the challenge",
         {"--line-time", "5"},
         true,
         "x",
         "no line end within 5 seconds",
         5},
        {"short lines at the challenge",
         {"--input-time", "9"},
         true,
         "xy\r",
         "input for more than 9 seconds in all",
         9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putPasswordBbs(scene);
        // The idle time of 3 seconds is longer than the 2 seconds between bytes, so it cannot be
        // what ends these connections.
        std::vector<std::string> words = {"--dir",  "bbs", "--line",   "raw",
                                          "--idle", "3",   "--verbose"};
        words.insert(words.end(), c.bounds.begin(), c.bounds.end());
        words.insert(words.end(), {"--", "bin/bbs"});
        DirectConnection connection(scene, words);
        ASSERT_GT(connection.host, 0);
        Station& station = connection.station;
        ASSERT_TRUE(station.waitFor("Callsign: "));
        if (c.atChallenge) {
            station.send("VE2DAN\r");
            ASSERT_TRUE(station.waitFor("Password:"));
        }
        // Taken before the first byte is sent, so the time measured cannot come out shorter than
        // the bound that the host counts.
        const auto start = Clock::now();
        // hostEnds(0) reads the result of the wait at the end of the round before. The 40 rounds
        // of 2 seconds stop the loop after 80 seconds if no bound takes effect.
        for (std::size_t sent = 0; !connection.hostEnds(0) && sent < 40; ++sent) {
            // Goes round the text byte by byte: "xy\r" sends x, y, CR, x and so on. The first line
            // is complete after 4 seconds, so only one wrong answer is given before the 9 seconds
            // are over, too few for a refusal.
            station.send(c.typed.substr(sent % c.typed.size(), 1));
            // Serves as the pause between two bytes, and cuts it short when the host ends, so that
            // the time taken is measured closely.
            connection.hostEnds(2);
        }
        const auto took = Clock::now() - start;
        ASSERT_NE(connection.status, -1);
        EXPECT_GE(took, std::chrono::seconds(c.seconds));
        EXPECT_LT(took, std::chrono::seconds(c.seconds + 3));
        EXPECT_NE(hostErrorsOf(scene).find(c.logged), std::string::npos) << hostErrorsOf(scene);
        EXPECT_EQ(station.received.find("Welcome"), std::string::npos);
        // GATEKEEP's refusal would also end the connection; its text must be missing, so that the
        // end is known to come from the bound.
        EXPECT_EQ(station.received.find("Access denied"), std::string::npos);
    }
}

TEST(HostCommandLine, HelpVersionAndWrongWords)
{
    Scene scene;
    const RunResult help = runProgram(programPath("gatekeep-host"), {"--help"}, scene);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.output.rfind("Usage: gatekeep-host [options] [CALLSIGN[-SSID]]", 0), 0u);
    const RunResult version = runProgram(programPath("gatekeep-host"), {"--version"}, scene);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output.rfind("gatekeep-host ", 0), 0u);
    EXPECT_EQ(version.output.back(), '\n');

    const std::vector<std::vector<std::string>> wrong = {{"--idle", "0"},
                                                         {"--gate", "x"},
                                                         {"--bogus"},
                                                         {"A1A", "B1B"},
                                                         {"--"},
                                                         {"--dir"},
                                                         {"--max-runs=0"},
                                                         {"--max-runs=32769"},
                                                         {"--max-runs=ten"},
                                                         {"--max-runs", "-5"},
                                                         {"--line", "serial"},
                                                         {"--charset", "koi8-r"},
                                                         {"--run-limit", "0"},
                                                         {"--line-time", "x"},
                                                         {"--input-time", "90000"},
                                                         {"--lin", "raw"}};
    for (const std::vector<std::string>& words : wrong) {
        SCOPED_TRACE(words.front());
        RunOptions options;
        options.input = "N0CALL\r";
        const RunResult run = runProgram(programPath("gatekeep-host"), words, scene, options);
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_SAME_BYTES(run.output, "");
    }
}

TEST(HostEnd, ANewUserWhoLeavesMidQuestionnaireStartsAfreshOnItsNextCall)
{
    Scene scene;
    putQuestionnaireBbs(scene, 4);
    putFile(scene, "USERS", "");
    // A call of VE2NEW that sends the replies, each once it has what the last one brought, and
    // then leaves; the host's exit status.
    const auto call = [&scene](const std::vector<std::string>& replies) {
        DirectConnection connection(scene, {"--dir", "bbs", "--users", "USERS", "--line", "raw",
                                            "--verbose", "--", "bin/bbs"});
        EXPECT_GT(connection.host, 0);
        Station& station = connection.station;
        EXPECT_TRUE(station.waitFor("Callsign: "));
        station.send("VE2NEW\r");
        EXPECT_TRUE(station.waitFor("Welcome, new user\r\n"));
        for (std::size_t number = 0; number < replies.size(); ++number) {
            station.send(replies[number] + "\r");
            EXPECT_TRUE(station.waitFor(number < 4 ? "Question " + std::to_string(number + 1) + "?"
                                                   : std::string("Hello VE2NEW\r\n")));
        }
        ::close(station.descriptor);
        station.descriptor = -1;
        EXPECT_TRUE(connection.hostEnds(10)) << fileBytes(scene, "HOST.ERR");
        return connection.status;
    };
    // Two answers, then the link drops.
    const int dropped = call({"First 0", "First 1"});
    EXPECT_TRUE(WIFEXITED(dropped) && WEXITSTATUS(dropped) == 2);
    EXPECT_FALSE(hasFile(scene, "bbs/VE2NEW.NOV"));
    EXPECT_NE(fileBytes(scene, "HOST.ERR")
                  .find("run 4: Disconnect (the unfinished questionnaire ended on an empty "
                        "reply): from 127.0.0.1 callsign VE2NEW\n"),
              std::string::npos)
        << fileBytes(scene, "HOST.ERR");
    const std::string incomplete = dosText(
        {"SP SYSOP < GATEK", "New user: VE2NEW", "Incomplete answer: disconnected.", "/EX"});
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/MAIL.IN"), incomplete);
    // The next call answers every question: the sysop gets its answers, and only those.
    const std::vector<std::string> answers = {"Second 0", "Second 1", "Second 2", "Second 3",
                                              "Second 4"};
    const int completed = call(answers);
    EXPECT_TRUE(WIFEXITED(completed) && WEXITSTATUS(completed) == 0);
    std::vector<std::string> notice = {"SP SYSOP < GATEK", "New user: VE2NEW"};
    notice.insert(notice.end(), answers.begin(), answers.end());
    notice.push_back("/EX");
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/MAIL.IN"), incomplete + dosLines(notice));
    EXPECT_FALSE(hasFile(scene, "bbs/VE2NEW.NOV"));
    EXPECT_SAME_BYTES(fileBytes(scene, "USERS"), "VE2NEW\r\n");
}

// Reads as a slow link delivers, so many bytes a second, to the end of the connection: the
// errno of that end (0 for an orderly end of file), or -1 when the time ran out first.
int readSlowlyToTheEnd(Station& station, int bytesPerSecond, int seconds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    char block[4096];
    const std::size_t step = std::min<std::size_t>(sizeof block, bytesPerSecond / 10);
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const ssize_t count = ::recv(station.descriptor, block, step, MSG_DONTWAIT);
        if (count > 0)
            station.received.append(block, static_cast<std::size_t>(count));
        else if (count == 0)
            return 0;
        else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return errno;
    }
    return -1;
}

TEST(HostEnd, ARefusedSlowReaderGetsEveryByteAndAnOrderlyEnd)
{
    // The station's callsign ends in CR LF, as every telnet client sends it: the LF is still
    // unread when the host is done. Closed so, the connection would be reset, and the station
    // would lose what its kernel had not yet handed it.
    struct Case {
        std::string name;
        std::vector<std::string> words;
        std::string lineEnd;
    };
    const Case cases[] = {
        {"CR LF", {"--line", "raw"}, "\r\n"},
        {"CR NUL on telnet", {"--line", "telnet", "--charset", "cp437"}, "\r\0"},
        {"CR alone", {"--line", "raw"}, "\r"},
    };
    std::string bulletin;
    for (int line = 1; bulletin.size() < 100000; ++line)
        bulletin += "Bulletin line " + std::to_string(line) + ": " + std::string(60, 'x') + "\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putFile(scene, "bbs/GATEKEEP.CNF",
                dosText({"English", "SYSOP", "BBS", "Password:", "", "", "", "", "0"}));
        putFile(scene, "bbs/PSWD.LIS", dosText({"*", "VE2DAN secretpassword"}));
        putFile(scene, "bbs/COMMUN.BVN", bulletin);
        putFile(scene, "bbs/PSWD.NEG", dosText({"Not on the list: ask the sysop."}));
        std::vector<std::string> words = {"--dir", "bbs", "--verbose"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        DirectConnection connection(scene, words);
        ASSERT_GT(connection.host, 0);
        Station& station = connection.station;
        ASSERT_TRUE(station.waitFor("Callsign: "));
        station.send(std::string("VE2ZZZ") + std::string(c.lineEnd.data(), c.lineEnd.size()));
        const std::size_t start = station.received.size();
        EXPECT_EQ(readSlowlyToTheEnd(station, 40000, 30), 0) << std::strerror(errno);
        EXPECT_SAME_BYTES(station.received.substr(start),
                          bulletin + "Not on the list: ask the sysop.\r\n");
        ASSERT_TRUE(connection.hostEnds(10));
        EXPECT_TRUE(WIFEXITED(connection.status) && WEXITSTATUS(connection.status) == 2);
        EXPECT_NE(fileBytes(scene, "HOST.ERR").find("Disconnect: from 127.0.0.1 callsign VE2ZZZ\n"),
                  std::string::npos)
            << fileBytes(scene, "HOST.ERR");
    }
}
