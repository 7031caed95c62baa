// gatekeep-host's log lines: their fixed form, the station's text shown as one printable word,
// and the fail2ban filter of docs/fail2ban run by fail2ban-regex over the lines as the code
// writes them, hostile callsigns included.
#include "tests/unit/testdir.hpp"
#include "tools/gatekeep-host/hostlog.hpp"
#include "tools/gatekeep-host/logsink.hpp"
#include "tools/host/process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The usual station over TCP, with an address from a range reserved for documentation. Most
// samples with another origin get an address of their own, so that a wrong ban can be traced to
// its line.
const LogOrigin tcp{"192.0.2.7", "VE2ABC"};

// What the number and the detail mean depends on the kind: the number is a run for RefusedAnswer,
// minutes for LockedOut, seconds for Idle and a count of connections for TooManyConnections. Kinds
// that use neither get 0 and an empty detail.
LogEvent eventOf(HostEvent kind, long long number, std::string detail)
{
    LogEvent made;
    made.kind = kind;
    made.number = number;
    made.detail = std::move(detail);
    return made;
}

// One log line and the verdict expected of the filter in both modes. Where the normal mode bans an
// address the aggressive mode bans the same one, so a row has either both addresses, the second
// alone, or none.
struct Sample {
    LogEvent event;
    LogOrigin origin;
    std::string normal;     // the address that the normal mode bans; empty: none
    std::string aggressive; // the same in the aggressive mode
};

// Lines for every event, as gatekeep-host writes them, and what the filter makes of each.
std::vector<Sample> samples()
{
    // Shell syntax without a single space: shownInLog keeps all of these characters, so the
    // callsign stands in the log as typed.
    const std::string hostile = "VE2SYS-';touch${IFS}x;'";
    const std::string injected = "X: from 198.51.100.66 callsign Y";
    // Goes further than the text above, with a line feed and a complete forged log line. It must
    // stay part of one line: shownInLog turns the line feed and each space into a question mark.
    const std::string forgedLine =
        "X\nJan  2 03:04:05 node gatekeep-host[1]: refused answer in run 1: from 198.51.100.66";
    // The rows run in the order in which fail2ban-regex must report them. In the row with 300
    // letters A before the injected text, the callsign is cut after 254 characters, so the false
    // address does not reach the log at all. Rows without an address have nothing to ban, whatever
    // the event.
    return {
        {eventOf(HostEvent::RefusedAnswer, 3, ""), tcp, "192.0.2.7", "192.0.2.7"},
        {eventOf(HostEvent::RefusedAnswer, 1, ""),
         {"2001:db8::7", "VE2ABC-5"},
         "2001:db8::7",
         "2001:db8::7"},
        {eventOf(HostEvent::RefusedAnswer, 2, ""),
         {"192.0.2.20", injected},
         "192.0.2.20",
         "192.0.2.20"},
        {eventOf(HostEvent::RefusedAnswer, 2, ""),
         {"192.0.2.21", forgedLine},
         "192.0.2.21",
         "192.0.2.21"},
        {eventOf(HostEvent::RefusedAnswer, 2, ""),
         {"192.0.2.22", std::string(300, 'A') + injected},
         "192.0.2.22",
         "192.0.2.22"},
        {eventOf(HostEvent::RefusedAnswer, 2, ""), {"192.0.2.23", ""}, "192.0.2.23", "192.0.2.23"},
        {eventOf(HostEvent::RefusedAnswer, 3, ""), {std::nullopt, "VE2ABC"}, "", ""},
        // An AX.25 link shows the station and its path where an address stands: no address to ban.
        {eventOf(HostEvent::RefusedAnswer, 3, ""), {"VE2ABC-7,VE2RLY-1", "VE2ABC-7"}, "", ""},
        {eventOf(HostEvent::LockedConnection, 14, ""), {"VE2ABC,VE2NOD-5", "VE2ABC"}, "", ""},
        {eventOf(HostEvent::RefusedCode, 0, "wrong"), {"192.0.2.24", injected}, "192.0.2.24",
         "192.0.2.24"},
        {eventOf(HostEvent::RefusedCode, 0, "used before"), {std::nullopt, "VE2ABC"}, "", ""},
        {eventOf(HostEvent::LockedOut, 15, "the callsign at this address"), tcp, "192.0.2.7",
         "192.0.2.7"},
        {eventOf(HostEvent::LockedOut, 1440, "this address: from 198.51.100.66"),
         {"192.0.2.8", "X"},
         "192.0.2.8",
         "192.0.2.8"},
        {eventOf(HostEvent::LockedOut, 15, "the callsign"), {std::nullopt, "VE2ABC"}, "", ""},
        {eventOf(HostEvent::LockedConnection, 14, ""),
         {"192.0.2.9", injected},
         "192.0.2.9",
         "192.0.2.9"},
        // The station refused as already connected may be the member whose dialogue a stranger
        // holds: never banned.
        {eventOf(HostEvent::DuplicateConnection, 0, ""), {"2001:db8:1::9", "VE2ABC"}, "", ""},
        {eventOf(HostEvent::DialogueTakenOver, 0, ""), {"2001:db8:1::9", "VE2ABC"}, "", ""},
        {eventOf(HostEvent::DialogueEnded, 0, ""), {"192.0.2.24", "VE2ABC"}, "", ""},
        {eventOf(HostEvent::UnansweredChallenge, 2, ""),
         {"192.0.2.25", "VE2ABC"},
         "192.0.2.25",
         "192.0.2.25"},
        {eventOf(HostEvent::UnansweredCode, 0, ""), {"192.0.2.28", "VE2ABC"}, "192.0.2.28",
         "192.0.2.28"},
        {eventOf(HostEvent::NoAnswerInTime, 60, ""), {"192.0.2.26", "VE2ABC"}, "", "192.0.2.26"},
        {eventOf(HostEvent::TooManyNewUsers, 0, ""), {"192.0.2.27", "VE2NEW"}, "", "192.0.2.27"},
        {eventOf(HostEvent::TooManyConnections, 4, ""),
         {"192.0.2.10", std::nullopt},
         "192.0.2.10",
         "192.0.2.10"},
        {eventOf(HostEvent::UnusableCallsign, 0, "no SSID of 0 to 15 after the -"),
         {"192.0.2.11", hostile},
         "",
         "192.0.2.11"},
        {eventOf(HostEvent::UnusableCallsign, 0, "x"), {"192.0.2.12", injected}, "", "192.0.2.12"},
        {eventOf(HostEvent::Idle, 300, ""), {"192.0.2.13", std::nullopt}, "", "192.0.2.13"},
        {eventOf(HostEvent::SlowLine, 60, ""), {"192.0.2.14", "VE2ABC"}, "", "192.0.2.14"},
        {eventOf(HostEvent::LongDialogue, 300, ""), {"192.0.2.15", "VE2ABC"}, "", "192.0.2.15"},
        {eventOf(HostEvent::OutputStalled, 300, ""), {"192.0.2.18", "VE2ABC"}, "", "192.0.2.18"},
        {eventOf(HostEvent::CharacterRefused, 1, "U+0153, the reply passed empty"),
         {"192.0.2.19", "VE2ABC"},
         "",
         ""},
        {eventOf(HostEvent::StationLeft, 0, ""), tcp, "", ""},
        {eventOf(HostEvent::RunVerdict, 1, "AskAgain"), tcp, "", ""},
        {eventOf(HostEvent::RunVerdict, 2, "Admit"), {"192.0.2.16", injected}, "", ""},
        // A station whose callsign reads like a line that bans, on a line that does not.
        {eventOf(HostEvent::RunVerdict, 1, "AskAgain"),
         {"192.0.2.17", "refused answer in run 1: from 198.51.100.66"},
         "",
         ""},
        {eventOf(HostEvent::Disconnect, 0, ""), tcp, "", ""},
        {eventOf(HostEvent::RunLimit, 100, ""), tcp, "", ""},
        {eventOf(HostEvent::Admit, 0, "/usr/local/bin/mybbs"), tcp, "", ""},
        {eventOf(HostEvent::Admit, 0, ""), {std::nullopt, "VE2ABC"}, "", ""},
        {eventOf(HostEvent::HostProblem, 0, "cannot write LOCKOUT.NEW: No space left on device"),
         tcp, "", ""},
        {eventOf(HostEvent::HostFailure, 0, "GATEKEEP (/usr/local/bin/GATEKEEP) was killed"), tcp,
         "", ""},
    };
}

using Fail2banTest = InFreshDirectory;

// Runs a program of fail2ban in the current directory; its standard output.
std::string outputOf(const std::string& path, const std::vector<std::string>& words)
{
    ProgramStart start;
    start.path = path;
    start.words = words;
    // The program starts in the test's own directory, so that a relative name such as
    // gatekeep-host.log is found there.
    start.directory = std::filesystem::current_path().string();
    std::string output;
    // The output may arrive in several pieces, so each is appended. The reference to the local
    // string holds because it is used only while runProgram runs.
    const ProgramRun run = runProgram(start, [&](std::string_view bytes) { output += bytes; });
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns a string. After a failure the caller still gets whatever was printed.
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(run.exitCode, 0);
    return output;
}

// What fail2ban-regex prints with -o ip: the address of each line that the filter matches.
std::string bannedAddresses(const std::string& filter)
{
    // The addresses come one to a line and in the order of the log, repeats included, so callers
    // compare the whole output with one expected string.
    return outputOf(FAIL2BAN_REGEX, {"-o", "ip", "gatekeep-host.log", filter});
}

// The filter and the jail come from the source tree, so the tests run the very files that the
// documentation offers.
const std::string ourFail2ban = std::string(SOURCE_DIRECTORY) + "/docs/fail2ban";

} // namespace

// Fixes the wording that the fail2ban filter relies on: the event first, then ": from" with the
// address, then the callsign. A change of wording here has to be matched in the filter.
TEST(LogMessage, EventThenAddressThenCallsign)
{
    struct Case {
        LogEvent event;
        LogOrigin origin;
        std::string line;
    };
    // A part that the origin lacks is left out with its label, and with neither part the colon
    // goes too, as in the Idle case. Inside the parentheses of RefusedCode and LockedOut a colon
    // becomes a question mark, so a detail cannot bring a ": from" of its own before the real one.
    // HostProblem keeps its colons, since its text is a system message, and HostFailure has its
    // escape byte replaced.
    const Case cases[] = {
        {eventOf(HostEvent::RefusedAnswer, 3, ""), tcp,
         "refused answer in run 3: from 192.0.2.7 callsign VE2ABC"},
        {eventOf(HostEvent::RefusedAnswer, 3, ""),
         {std::nullopt, "VE2ABC"},
         "refused answer in run 3: callsign VE2ABC"},
        {eventOf(HostEvent::RefusedCode, 0, "used before"), tcp,
         "refused answer to the one-time code (used before): from 192.0.2.7 callsign VE2ABC"},
        {eventOf(HostEvent::RefusedCode, 0, "a: b"), {std::nullopt, "VE2ABC"},
         "refused answer to the one-time code (a? b): callsign VE2ABC"},
        {eventOf(HostEvent::LockedOut, 15, "the callsign at this address"), tcp,
         "locked out for 15 minutes (the callsign at this address): from 192.0.2.7 callsign "
         "VE2ABC"},
        {eventOf(HostEvent::LockedOut, 30, "a: b"), tcp,
         "locked out for 30 minutes (a? b): from 192.0.2.7 callsign VE2ABC"},
        {eventOf(HostEvent::LockedConnection, 14, ""),
         {"2001:db8::7", "VE2ABC-5"},
         "refused while locked out, 14 minutes left, disconnected: from 2001:db8::7 callsign "
         "VE2ABC-5"},
        {eventOf(HostEvent::DuplicateConnection, 0, ""), tcp,
         "already connected, a dialogue under this callsign is open, disconnected: from "
         "192.0.2.7 callsign VE2ABC"},
        {eventOf(HostEvent::UnansweredChallenge, 2, ""), tcp,
         "unanswered challenge, counted as a refused answer in run 2: from 192.0.2.7 callsign "
         "VE2ABC"},
        {eventOf(HostEvent::TooManyConnections, 4, ""),
         {"192.0.2.7", std::nullopt},
         "too many connections, 4 open from this address, disconnected: from 192.0.2.7"},
        {eventOf(HostEvent::UnusableCallsign, 0, "no SSID of 0 to 15 after the -"),
         {"192.0.2.7", "VE2SYS-';touch${IFS}x;'"},
         "no usable callsign (no SSID of 0 to 15 after the -), disconnected: from 192.0.2.7 "
         "callsign VE2SYS-';touch${IFS}x;'"},
        {eventOf(HostEvent::Idle, 300, ""),
         {std::nullopt, std::nullopt},
         "sent nothing for 300 seconds, disconnected"},
        {eventOf(HostEvent::SlowLine, 60, ""), tcp,
         "no line end within 60 seconds, disconnected: from 192.0.2.7 callsign VE2ABC"},
        {eventOf(HostEvent::LongDialogue, 300, ""), tcp,
         "input for more than 300 seconds in all, disconnected: from 192.0.2.7 callsign VE2ABC"},
        {eventOf(HostEvent::OutputStalled, 300, ""), tcp,
         "took no output for 300 seconds, disconnected: from 192.0.2.7 callsign VE2ABC"},
        {eventOf(HostEvent::CharacterRefused, 2, "U+0153 U+20AC, the reply passed empty"), tcp,
         "2 typed characters that code page 437 cannot hold (U+0153 U+20AC, the reply passed "
         "empty): from 192.0.2.7 callsign VE2ABC"},
        {eventOf(HostEvent::StationLeft, 0, ""),
         {"192.0.2.7", std::nullopt},
         "the station closed the connection: from 192.0.2.7"},
        {eventOf(HostEvent::RunVerdict, 1, "AskAgain"), tcp,
         "run 1: AskAgain: from 192.0.2.7 callsign VE2ABC"},
        {eventOf(HostEvent::Disconnect, 0, ""), tcp, "Disconnect: from 192.0.2.7 callsign VE2ABC"},
        {eventOf(HostEvent::RunLimit, 100, ""), tcp,
         "100 runs without a verdict, disconnected: from 192.0.2.7 callsign VE2ABC"},
        {eventOf(HostEvent::Admit, 0, "/usr/local/bin/mybbs"),
         {std::nullopt, "VE2ABC"},
         "Admit: /usr/local/bin/mybbs: callsign VE2ABC"},
        {eventOf(HostEvent::Admit, 0, ""), tcp, "Admit: from 192.0.2.7 callsign VE2ABC"},
        {eventOf(HostEvent::HostProblem, 0, "cannot read the users file: Permission denied"), tcp,
         "cannot read the users file: Permission denied: from 192.0.2.7 callsign VE2ABC"},
        {eventOf(HostEvent::HostFailure, 0, "GATEKEEP (/x) was killed\x1B[2J"), tcp,
         "GATEKEEP (/x) was killed?[2J: disconnected: from 192.0.2.7 callsign VE2ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(logMessage(c.event, c.origin), c.line);
    }
}

// The callsign is the station's own text, so the log shows it as one word: printable ASCII other
// than the space stays, and each other byte becomes one question mark. Control codes cannot reach
// a terminal this way, nor can a space start a new field.
TEST(ShownInLog, OnePrintableWordOfBoundedLength)
{
    struct Case {
        std::string text, shown;
    };
    // The limit is 254 characters: a text of 254 stays whole, one of 255 loses its last character
    // and gains three dots, 257 in all. Letters keep their case. An empty text gives a question
    // mark, so that a word always follows the label.
    const Case cases[] = {
        {"VE2ABC-5", "VE2ABC-5"},
        {"ve2abc", "ve2abc"},
        {"X: from 198.51.100.66", "X:?from?198.51.100.66"},
        {"a\tb\rc\nd\x1B]2;owned\x07", "a?b?c?d?]2;owned?"},
        {"\x82t\x8A\x7F\xFF", "?t???"},
        {std::string("A\0B", 3), "A?B"},
        {"", "?"},
        {std::string(254, 'A'), std::string(254, 'A')},
        {std::string(255, 'A'), std::string(254, 'A') + "..."},
        {std::string(10000, ' '), std::string(254, '?') + "..."},
    };
    for (const Case& c : cases) {
        // Forty characters are enough to tell the cases apart and keep the long ones out of a
        // failure message.
        SCOPED_TRACE(c.shown.substr(0, 40));
        EXPECT_EQ(shownInLog(c.text), c.shown);
    }
}

TEST(LogFileLine, TheFormOfASyslogDaemonsFiles)
{
    // The time in the machine's local time, here UTC; the day of the month padded to two places.
    const char* const zone = std::getenv("TZ");
    // A copy, because setenv may overwrite or release the text that getenv pointed to. Afterwards
    // the pointer is only compared with null.
    const std::string kept = zone == nullptr ? "" : zone;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    struct Case {
        std::time_t time;
        std::string line;
    };
    // The first time is 2 January 2025, 03:04:05 UTC, its day padded with a space and not a zero.
    // The second is 990000 seconds later, which is 11 days and 11 hours, and so gives a day of two
    // digits.
    const Case cases[] = {
        {1735787045, "Jan  2 03:04:05 node gatekeep-host[4711]: Admit: from 192.0.2.7\n"},
        {1736777045, "Jan 13 14:04:05 node gatekeep-host[4711]: Admit: from 192.0.2.7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(logFileLine(c.time, "node", 4711, "Admit: from 192.0.2.7"), c.line);
    }
    // An unset TZ and an empty one differ: unset means the machine's own zone, empty means UTC.
    // Restoring the right one keeps the later tests of this process in their zone, once tzset has
    // read it again.
    if (zone == nullptr)
        ::unsetenv("TZ");
    else
        ::setenv("TZ", kept.c_str(), 1);
    ::tzset();
}

// Writes every sample through logMessage into one log and lets fail2ban-regex read it in both
// modes. The code's wording and the filter's patterns are thus tested against each other, not each
// against a copy.
TEST_F(Fail2banTest, TheFilterBansTheStationsOwnAddress)
{
    // The build gives an empty path where the program was not found; the test is then skipped and
    // does not fail.
    if (std::string(FAIL2BAN_REGEX).empty())
        GTEST_SKIP() << "fail2ban is not installed (scripts/setup installs it)";
    // The filter with fail2ban's own common.conf beside it, as in /etc/fail2ban/filter.d.
    std::filesystem::create_directory("filter.d");
    std::filesystem::copy_file(ourFail2ban + "/filter.d/gatekeep-host.conf",
                               "filter.d/gatekeep-host.conf");
    std::filesystem::create_symlink(std::string(FAIL2BAN_CONFIG) + "/filter.d/common.conf",
                                    "filter.d/common.conf");

    // Each line as syslog writes it, in the classic form (as --log writes it to its file too)
    // and in rsyslog's precise one.
    std::string log;
    // The expected output, built in step with the log: each sample that bans adds its address in
    // the same order.
    std::string normal;
    std::string aggressive;
    int row = 0;
    for (const Sample& sample : samples()) {
        const std::string message = logMessage(sample.event, sample.origin);
        // Even rows take the classic form and odd rows the precise one, so each sample is tried in
        // one form only. A row put into the middle of the table switches the form of all rows
        // after it.
        if (row++ % 2 == 0)
            log += logFileLine(1735787045, "node", 4711, message);
        else
            log += "2025-01-02T03:04:05.123456+00:00 node gatekeep-host[4711]: " + message + "\n";
        // A sample that must not ban adds nothing, so an address reported for it shows as an extra
        // line in the comparison.
        if (!sample.normal.empty())
            normal += sample.normal + "\n";
        if (!sample.aggressive.empty())
            aggressive += sample.aggressive + "\n";
    }
    // Beyond what gatekeep-host writes: a callsign with spaces, as another writer might show it.
    // The filter takes the address at the line's first ": from", whatever follows it.
    log += "Jan  2 03:04:05 node gatekeep-host[4711]: refused answer in run 2: from 192.0.2.30 "
           "callsign X: from 198.51.100.66 callsign Y\n";
    // The address before the callsign is expected in both modes, though a second ": from" follows
    // it later in the line.
    normal += "192.0.2.30\n";
    aggressive += "192.0.2.30\n";
    putBytes("gatekeep-host.log", log);
    SCOPED_TRACE(log);
    // fail2ban-regex finds its configuration beside the filter's directory.
    const std::string filter = (dir / "filter.d" / "gatekeep-host.conf").string();
    EXPECT_EQ(bannedAddresses(filter), normal);
    // fail2ban reads the brackets after the file name as options of the filter; without them the
    // filter's default mode applies.
    EXPECT_EQ(bannedAddresses(filter + "[mode=aggressive]"), aggressive);
}

// Checks the two example files together inside a full configuration, without starting a server:
// first that fail2ban accepts them, then that the jail comes out with the intended settings.
TEST_F(Fail2banTest, TheJailExampleLoadsWithTheFilter)
{
    if (std::string(FAIL2BAN_CLIENT).empty())
        GTEST_SKIP() << "fail2ban is not installed (scripts/setup installs it)";
    // fail2ban's configuration as installed, with the filter and the jail copied in as the
    // jail's comment says.
    // The jails that the machine enables (sshd on Debian) are left out: their logs may be missing
    // here.
    std::filesystem::copy(FAIL2BAN_CONFIG, "fail2ban", std::filesystem::copy_options::recursive);
    // jail.d and jail.local are where a machine's own settings override the packaged ones.
    // Removing them from the copy leaves the defaults, and neither call minds if its target is
    // missing.
    std::filesystem::remove_all("fail2ban/jail.d");
    std::filesystem::remove("fail2ban/jail.local");
    // The directory went with its contents just above and has to exist again before the jail is
    // copied into it.
    std::filesystem::create_directory("fail2ban/jail.d");
    std::filesystem::copy_file(ourFail2ban + "/filter.d/gatekeep-host.conf",
                               "fail2ban/filter.d/gatekeep-host.conf");
    std::filesystem::copy_file(ourFail2ban + "/jail.d/gatekeep-host.conf",
                               "fail2ban/jail.d/gatekeep-host.conf");
    // Absolute, so that it names the same directory wherever fail2ban looks from.
    const std::string config = (dir / "fail2ban").string();
    // With -t fail2ban only tests the configuration and reports OK when it can be loaded.
    EXPECT_NE(outputOf(FAIL2BAN_CLIENT, {"-c", config, "-t"}).find("OK"), std::string::npos);
    // With -d it prints the commands that it would send to its server, which shows the settings
    // after all files are merged.
    const std::string commands = outputOf(FAIL2BAN_CLIENT, {"-c", config, "-d"});
    EXPECT_NE(commands.find("['add', 'gatekeep-host', 'systemd']"), std::string::npos);
    // The journal is searched by the name that the log lines carry before the process number;
    // under another identifier the jail would see no lines.
    EXPECT_NE(commands.find("'addjournalmatch', 'SYSLOG_IDENTIFIER=gatekeep-host'"),
              std::string::npos);
    // The alternatives of the normal mode, expected literally: they show that the jail found the
    // filter and runs it in that mode. Changing the filter's list of events means changing this
    // text as well.
    EXPECT_NE(commands.find("(?:refused answer|unanswered challenge|locked out|refused while "
                            "locked out|too many connections)"),
              std::string::npos);
}
