// gatekeep-host as the sysop runs it: as root or as the owner of the BBS directory, where a
// syslog daemon listens or none does (a container), with its log in a file of its own for
// fail2ban's file backend, and beside lock files that it may read but not write.
#include "tests/e2e/harness.hpp"
#include "tests/e2e/hostservice.hpp"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;

// A BBS directory in bbs/ that admits VE2DAN without a challenge and challenges VE2AMY, and a
// program bin/bbs that greets the admitted station.
void putOpenBbs(const Scene& scene)
{
    putFile(scene, "bbs/GATEKEEP.CNF",
            dosText({"English", "SYSOP", "BBS", "Password:", "", "", "", "", "0"}));
    putFile(scene, "bbs/PSWD.LIS", dosText({"VE2DAN *", "VE2AMY tz4kq9mw"}));
    putFile(scene, "bbs/COMMUN.BVN", dosText({"Caf\x82 du club: mardi \x85 19 h"}));
    putProgram(scene, "bin/bbs", "printf 'Welcome %s to the BBS\\r\\n' \"$GATEKEEP_CALLSIGN\"\n");
}

// The directory of the scene and everything in it given to the user.
void giveTo(const Scene& scene, const std::string& name, uid_t user)
{
    const fs::path top = scene.dir / name;
    ASSERT_EQ(::chown(top.c_str(), user, user), 0) << std::strerror(errno);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top))
        ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
}

// Whether a syslog daemon listens on /dev/log, as syslog(3) would reach it.
bool syslogListens()
{
    for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int descriptor = ::socket(AF_UNIX, type, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "/dev/log");
        const bool connected =
            ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(descriptor);
        if (connected)
            return true;
    }
    return false;
}

// The program and its words as run where no syslog daemon listens: as they are where none does
// here, else in a mount namespace of their own with /dev/null over /dev/log (as root). None when
// neither can be had.
std::optional<std::vector<std::string>> withoutSyslog(const std::vector<std::string>& words)
{
    if (!syslogListens())
        return words;
    if (::geteuid() != 0)
        return std::nullopt;
    std::vector<std::string> wrapped = {"--mount", "sh", "-c",
                                        "mount --bind /dev/null /dev/log && exec \"$0\" \"$@\""};
    wrapped.insert(wrapped.end(), words.begin(), words.end());
    return wrapped;
}

// Runs gatekeep-host with the words where no syslog daemon listens (through unshare where one
// does), standard error apart or the same as standard output (the connection, as under inetd).
RunResult runWithoutSyslog(const Scene& scene, std::vector<std::string> words,
                           bool errorsOnTheConnection, const RunOptions& options = {})
{
    words.insert(words.begin(), programPath("gatekeep-host"));
    if (errorsOnTheConnection)
        words.insert(words.begin(), {"sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
    const std::optional<std::vector<std::string>> run = withoutSyslog(words);
    if (!run)
        return RunResult{};
    if (run->front() == "--mount")
        return runProgram("unshare", *run, scene, options);
    return runProgram(run->front(), {run->begin() + 1, run->end()}, scene, options);
}

// A line in the form that syslog writes its files in: "Jan  3 06:03:06 HOST gatekeep-host[PID]: "
// and printable ASCII behind it.
bool hasSyslogFileForm(std::string_view line, std::string_view host)
{
    const auto digits = [&](std::size_t at, std::size_t count) {
        for (std::size_t index = at; index < at + count; ++index)
            if (index >= line.size() || line[index] < '0' || line[index] > '9')
                return false;
        return true;
    };
    static constexpr std::string_view months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    if (line.size() < 16 || months.find(line.substr(0, 3)) % 3 != 0 || line[3] != ' ' ||
        std::string_view(" 123").find(line[4]) == std::string_view::npos || !digits(5, 1) ||
        line[6] != ' ' || !digits(7, 2) || line[9] != ':' || !digits(10, 2) || line[12] != ':' ||
        !digits(13, 2) || line[15] != ' ')
        return false;
    line.remove_prefix(16);
    const std::string tag = std::string(host) + " gatekeep-host[";
    if (!line.starts_with(tag))
        return false;
    line.remove_prefix(tag.size());
    std::size_t pid = 0;
    while (pid < line.size() && line[pid] >= '0' && line[pid] <= '9')
        ++pid;
    if (pid == 0 || line.substr(pid, 3) != "]: " || line.size() == pid + 3)
        return false;
    for (const char byte : line.substr(pid + 3))
        if (byte < ' ' || byte > '~')
            return false;
    return true;
}

} // namespace

TEST(HostRun, AsRootOnlyOnDirectoriesOfRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "not run as root";
    // Started by hand as root on the BBS user's directory, it would leave LOCKS, LOCKOUT.DAT,
    // MAIL.IN and the .PSW files root's, and shut every connection of the service out after it.
    struct Case {
        std::string name;
        std::string owned; // the directory of the scene given to nobody; empty: none
        std::vector<std::string> words;
        int exitCode;
        std::string errors;
    };
    const std::string refusal = "gatekeep-host: not run as root: % belongs to nobody, who could "
                                "not write the files that root would make there; run "
                                "gatekeep-host as nobody\n";
    const Case cases[] = {
        {"the BBS directory of another user", "bbs", {"--dir", "bbs"}, 3, "bbs"},
        {"the state directory of another user",
         "state",
         {"--dir", "bbs", "--state", "state"},
         3,
         "state"},
        {"directories of root", "", {"--dir", "bbs", "--state", "state"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putOpenBbs(scene);
        fs::create_directory(scene.dir / "state");
        if (!c.owned.empty())
            giveTo(scene, c.owned, nobody);
        std::vector<std::string> words = c.words;
        words.insert(words.end(), {"--line", "raw", "VE2DAN"});
        const RunResult run = runWithoutSyslog(scene, words, false);
        EXPECT_EQ(run.exitCode, c.exitCode);
        if (c.exitCode == 0) {
            EXPECT_SAME_BYTES(run.output, "Caf\x82 du club: mardi \x85 19 h\r\n");
            continue;
        }
        // One line, never to the station, and nothing made in the directories.
        std::string expected = refusal;
        expected.replace(expected.find('%'), 1, c.errors);
        EXPECT_SAME_BYTES(run.errors, expected);
        EXPECT_SAME_BYTES(run.output, "");
        EXPECT_FALSE(hasFile(scene, "bbs/LOCKS"));
        EXPECT_FALSE(hasFile(scene, "state/LOCKS"));
    }
}

TEST(HostRun, ALockFileThatItMayOnlyReadStillLocks)
{
    // LOCKS/VE2DAN of another user's (root's, left by a gatekeep-host run as root), held by a
    // dialogue: the BBS user opens it for reading, and its lock still keeps a second dialogue of
    // the callsign out.
    Scene scene;
    putOpenBbs(scene);
    fs::create_directory(scene.dir / "bbs/LOCKS");
    putFile(scene, "bbs/LOCKS/VE2DAN", "");
    ASSERT_EQ(::chmod((scene.dir / "bbs/LOCKS/VE2DAN").c_str(), 0444), 0);
    const int holder = ::open((scene.dir / "bbs/LOCKS/VE2DAN").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    std::vector<std::string> words = {
        programPath("gatekeep-host"), "--dir", "bbs", "--line", "raw", "VE2DAN"};
    if (::geteuid() == 0) {
        // Root may write any file: the BBS user, nobody here, serves the connection.
        ASSERT_EQ(::chmod(scene.dir.c_str(), 0755), 0);
        giveTo(scene, "bbs", nobody);
        ASSERT_EQ(::chown((scene.dir / "bbs/LOCKS/VE2DAN").c_str(), 0, 0), 0);
        words.insert(words.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    const RunResult refused =
        runProgram(::geteuid() == 0 ? "setpriv" : words.front(),
                   {words.begin() + (::geteuid() == 0 ? 0 : 1), words.end()}, scene);
    EXPECT_EQ(refused.exitCode, 2) << refused.errors;
    EXPECT_SAME_BYTES(refused.output, "VE2DAN is already connected.\r\n");
    ::close(holder);
}

TEST(HostRun, WithoutSyslogTheLogGoesToStandardErrorUnlessThatIsTheConnection)
{
    struct Case {
        std::string name;
        std::vector<std::string> words;
        bool errorsOnTheConnection;
        std::string errors;
    };
    const std::string logged =
        "gatekeep-host: run 1: Admit: callsign VE2DAN\ngatekeep-host: Admit: callsign VE2DAN\n";
    const Case cases[] = {
        {"standard error apart (the journal)", {}, false, logged},
        {"and --verbose, each line once", {"--verbose"}, false, logged},
        // Under inetd standard error is the connection: the station sees no log line, even
        // with --verbose.
        {"standard error the connection", {}, true, ""},
        {"the connection, with --verbose", {"--verbose"}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putOpenBbs(scene);
        std::vector<std::string> words = c.words;
        words.insert(words.end(), {"--dir", "bbs", "--line", "raw", "VE2DAN"});
        const RunResult run = runWithoutSyslog(scene, words, c.errorsOnTheConnection);
        if (run.exitCode == -1 && !syslogListens())
            FAIL() << "gatekeep-host did not run";
        if (run.exitCode == -1)
            GTEST_SKIP() << "a syslog daemon listens, and /dev/log cannot be hidden (not root)";
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_SAME_BYTES(run.output, "Caf\x82 du club: mardi \x85 19 h\r\n");
        EXPECT_SAME_BYTES(run.errors, c.errors);
    }
}

TEST(HostRun, TheLogFileIsInSyslogsFormAndFail2bansFileBackendBansOnIt)
{
    // --log FILE: the lines go to the file alone, each as a syslog daemon writes it in its
    // files, appended by every connection; fail2ban's file backend reads them with the filter.
    Scene scene;
    putOpenBbs(scene);
    Service service(scene, {"--dir", "bbs", "--log", "gatekeep-host.log", "--", "bin/bbs"},
                    Handover::Connection);
    ASSERT_GT(service.port, 0) << "socat could not listen: " << errorsOf(scene);
    for (int connection = 0; connection < 2; ++connection) {
        Station stranger(service.port);
        ASSERT_TRUE(stranger.waitFor("Callsign: "));
        stranger.send("VE2AMY\r");
        for (std::size_t answer = 0, from = 0; answer < 3; ++answer) {
            ASSERT_TRUE(stranger.challenge(from)) << visibleBytes(stranger.received);
            from = stranger.received.size();
            stranger.send("wrong\r");
        }
        ASSERT_TRUE(stranger.waitForEnd());
    }
    {
        Station member(service.port, "127.0.0.4");
        ASSERT_TRUE(member.waitFor("Callsign: "));
        member.send("VE2DAN\r");
        ASSERT_TRUE(member.waitForEnd());
    }
    ASSERT_TRUE(logShowsIn(scene, "gatekeep-host.log",
                           ": Admit: bin/bbs: from 127.0.0.4 callsign VE2DAN\n"))
        << fileBytes(scene, "gatekeep-host.log");
    const std::string log = fileBytes(scene, "gatekeep-host.log");
    SCOPED_TRACE(log);
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const std::string shortHost = std::string(host).substr(0, std::string(host).find('.'));
    int lines = 0;
    for (std::size_t at = 0; at < log.size(); ++lines) {
        const std::size_t end = log.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(hasSyslogFileForm(std::string_view(log).substr(at, end - at), shortHost))
            << log.substr(at, end - at);
        at = end + 1;
    }
    EXPECT_GE(lines, 9);
    // No reply of a station, and nothing on standard error.
    EXPECT_EQ(log.find("wrong"), std::string::npos);
    EXPECT_EQ(errorsOf(scene).find("gatekeep-host"), std::string::npos) << errorsOf(scene);

    if (std::string(FAIL2BAN_REGEX).empty())
        GTEST_SKIP() << "fail2ban is not installed (scripts/setup installs it)";
    fs::create_directory(scene.dir / "filter.d");
    fs::copy_file(sourcePath("docs/fail2ban/filter.d/gatekeep-host.conf"),
                  scene.dir / "filter.d/gatekeep-host.conf");
    fs::create_symlink(std::string(FAIL2BAN_CONFIG) + "/filter.d/common.conf",
                       scene.dir / "filter.d/common.conf");
    const RunResult run = runProgram(
        FAIL2BAN_REGEX,
        {"-o", "ip", "gatekeep-host.log", (scene.dir / "filter.d/gatekeep-host.conf").string()},
        scene);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // Six refused answers and the lock that the sixth set, all from the stranger's address.
    std::multiset<std::string> banned;
    for (std::size_t at = 0; at < run.output.size();) {
        const std::size_t end = run.output.find('\n', at);
        banned.insert(run.output.substr(at, end - at));
        at = end == std::string::npos ? run.output.size() : end + 1;
    }
    const std::vector<std::string> stranger(7, "127.0.0.1");
    EXPECT_EQ(banned, std::multiset<std::string>(stranger.begin(), stranger.end())) << run.output;
}
