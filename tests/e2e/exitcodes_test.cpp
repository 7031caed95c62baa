// The exit codes of the programs and tools, held against the one table of them in the sysop's
// guide: every code that the table gives a program is played here, each case of it a run of the
// program that must end with that code, and every code played here stands in the table, in the
// program's --help and in its manual page. A manual page that lists its codes (.It N), and the
// guide's words on the check's codes, give the table's codes, no more and no fewer.
#include "tests/e2e/harness.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Each name here gets the three general cases of cases(), receives the codes of an "every tool"
// row in guideTable(), and needs a manual page docs/man/NAME.1. A tool added to this list
// therefore needs its codes in the guide's table too, or the tests below fail.
const std::vector<std::string> tools = {"gatekeep-check", "gatekeep-edit", "gatekeep-mail",
                                        "bbs-session",    "gatekeep-host", "gatekeep-otp"};
// The programs that the host starts: no tools, so that "every tool" of the table is not theirs.
const std::vector<std::string> hostPrograms = {"GATEKEEP", "KITTY"};

const std::string guideName = "docs/sysop-guide.md";

using CodeOfTool = std::pair<std::string, int>; // a tool, and a code it ends with

// A file that cannot be opened yields an empty string and no error of its own. The callers notice
// it later: guideTable() finds no heading, and the tests find an empty section.
std::string sourceFile(const std::string& relative)
{
    std::ifstream in(sourcePath(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A row of the table, "| CODE | TOOL | WHEN |": the code's digits, the tool's name (letters, spaces
// and dashes) and a text without a bar; false for any other line.
bool splitRow(const std::string& line, std::string& code, std::string& tool)
{
    // The length is tested first for two reasons: "| |" would otherwise pass both comparisons by
    // sharing its one space, and the subtraction of 4 below must not wrap around.
    if (line.size() < 4 || line.compare(0, 2, "| ") != 0 ||
        line.compare(line.size() - 2, 2, " |") != 0)
        return false;
    const std::string inner = line.substr(2, line.size() - 4);
    const std::size_t first = inner.find(" | ");
    // The second search starts behind the first separator, and only if there was one, since npos +
    // 3 would wrap to a small index. For "| 64 | every tool | Wrong use |" the inner text is "64 |
    // every tool | Wrong use", first is 2 and second is 15, so the tool is the 10 characters from
    // index 5.
    const std::size_t second =
        first == std::string::npos ? std::string::npos : inner.find(" | ", first + 3);
    if (second == std::string::npos)
        return false;
    // Both outputs are filled before they are checked, so after a false result they may hold
    // pieces of a bad row and must not be used.
    code = inner.substr(0, first);
    tool = inner.substr(first + 3, second - first - 3);
    const std::string when = inner.substr(second + 3);
    // The digits-only test keeps words away from std::stoi in guideTable(), which would throw on
    // them. The last test turns down a row with a fourth column, whose extra bar would end up in
    // the text.
    return !code.empty() && code.find_first_not_of("0123456789") == std::string::npos &&
           !tool.empty() &&
           tool.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz -") ==
               std::string::npos &&
           !when.empty() && when.find('|') == std::string::npos;
}

// The guide's table of exit codes: each program with each code that the table gives it.
std::set<CodeOfTool> guideTable()
{
    std::set<CodeOfTool> table;
    const std::string guide = sourceFile(guideName);
    // The newline in front ties the heading to the start of a line, so head is the index of that
    // newline and not of the bar.
    const std::size_t head = guide.find("\n| Code | Tool | When |\n");
    if (head == std::string::npos) {
        ADD_FAILURE() << guideName << " has no table of exit codes";
        return table;
    }
    // From head + 1 the inner search finds the end of the heading row, the outer one the end of
    // the dashes below it, and the last + 1 steps onto the first row of codes.
    std::size_t start = guide.find('\n', guide.find('\n', head + 1) + 1) + 1; // after |---|
    // The table ends at the first line that does not begin with a bar. A malformed row in between
    // is reported and passed over, so the rows after it still count.
    while (start < guide.size() && guide[start] == '|') {
        const std::size_t end = guide.find('\n', start);
        const std::string line = guide.substr(start, end - start);
        std::string code;
        std::string tool;
        if (!splitRow(line, code, tool)) {
            ADD_FAILURE() << "a row of the table that is not CODE, TOOL, WHEN: " << line;
        } else if (tool == "every tool") {
            // The row is spread over the tools one by one, so that the tests can compare plain
            // pairs of program and code. A pair that a row of the tool's own also gives is held
            // once, as the table is a set.
            for (const std::string& each : tools)
                table.insert({each, std::stoi(code)});
        } else {
            table.insert({tool, std::stoi(code)});
        }
        start = end + 1;
    }
    return table;
}

// A scene for every case: the example BBS directory in bbs/ (KITTY's files in bbs/ZOX), stand-ins
// for GATEKEEP in bin/ that end with each verdict, and a file that is no directory.
void putScene(const Scene& scene)
{
    // Every run works on a copy, so a case may overwrite or delete files in bbs/ without touching
    // the source tree or another case.
    fs::copy(sourcePath("examples/bbs"), scene.dir / "bbs", fs::copy_options::recursive);
    // The copy takes over the modes of the source tree. These two files are set to reading and
    // writing by the owner alone, whatever modes they had there.
    for (const char* const secret : {"bbs/PSWD.LIS", "bbs/GATEKEEP.CNF"})
        fs::permissions(scene.dir / secret, fs::perms::owner_read | fs::perms::owner_write);
    // One message, closed by its /EX line. The gatekeep-mail cases that need other input replace
    // or remove this file in their change.
    putFile(scene, "bbs/MAIL.IN",
            dosText({"SP VE2SYS < GATEK", "Illegal access: VE2BAD", "Date: 03-07-1994 @ 09:05:03",
                     "/EX"}));
    // The exit codes 0, 1 and 2 of these three scripts are the ones that the bbs-session cases
    // expect back from the session.
    putProgram(scene, "bin/ADMIT", "printf 'Welcome\\r\\n'\nexit 0\n");
    putProgram(scene, "bin/ASK", "printf 'Password:\\r\\n'\nexit 1\n");
    putProgram(scene, "bin/REFUSE", "printf 'Bye\\r\\n'\nexit 2\n");
    // An editor that leaves its file alone. runCase() names it in EDITOR, and the gatekeep-edit
    // case of an unchanged file depends on it.
    putProgram(scene, "bin/EDITOR", "exit 0\n");
    // Cases use this plain file where a directory is needed, as the --state value and as the
    // parent in plain/host.log, and as the target of a symbolic link.
    putFile(scene, "plain", "");
}

// The rows of cases() fill this by position, so the order of the fields must stay. Only tool and
// code are held against the guide; what serves to name the case in a failure.
struct Case {
    std::string tool;
    int code;
    std::string what;
    std::vector<std::string> arguments;
    std::function<void(const Scene&)> change; // of the scene, before the run; none: as it is
};

// The leading arguments shared by the bbs-session cases here, and by the gatekeep-host cases
// below. The paths are relative to the scene.
const std::vector<std::string> session = {"--dir", "bbs", "--pause", "0"};
const std::vector<std::string> host = {"--dir", "bbs", "--line", "raw"};

// The first list is taken by value, so the shared lists stay as they are. with({"N0CALL"},
// firstRun) gives N0CALL 0 x 0 x 1, and with(session, ...) puts the shared options in front.
std::vector<std::string> with(std::vector<std::string> words, const std::vector<std::string>& more)
{
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// Builds the whole list anew on each call. One test only reads the pairs of tool and code from it,
// another runs it, so a case added here is both counted against the guide's table and played.
std::vector<Case> cases()
{
    std::vector<Case> all;
    // These rows alone cover the codes 0 and 64 for each tool. The programs of hostPrograms are
    // left out and have their cases among the rows below.
    for (const std::string& tool : tools) {
        all.push_back({tool, 0, "-h", {"-h"}, {}});
        all.push_back({tool, 0, "--version", {"--version"}, {}});
        all.push_back({tool, 64, "an unknown option", {"--bogus"}, {}});
    }
    const std::vector<std::string> check = {"--quiet", "--kitty-root", "bbs", "bbs"};
    // GATEKEEP runs in the scene's own directory, which holds no GATEKEEP.CNF: its defaults.
    const std::vector<std::string> firstRun = {"0", "x", "0", "x", "1"};
    // The example with a master password and a station of its own: the example's, which it
    // prints, are an error.
    const auto setUp = [](const Scene& scene) {
        // Overwrites the copied example, so it has to run after putScene(); runCase() keeps that
        // order.
        putFile(scene, "bbs/GATEKEEP.CNF",
                dosText({"English", "VE2SYS", "VE2PKT", "Password:", "Own-Key-7q2W", "MEMBERS.LIS",
                         "ZOX/KITTY.DAT", "VE2SYS VE2RLY", "3"}));
        putFile(scene, "bbs/PSWD.LIS", dosText({"*", "VE2AMY t5Rk8mQ2wZx7"}));
        // The modes are set again after the writing, so that they hold for the files as they now
        // stand.
        for (const char* const secret : {"bbs/PSWD.LIS", "bbs/GATEKEEP.CNF"})
            fs::permissions(scene.dir / secret, fs::perms::owner_read | fs::perms::owner_write);
    };
    // Each code that the guide gives a program needs at least one row, either here or among the
    // general ones above; several rows may share a code. An empty last field means that the scene
    // is used unchanged.
    const std::vector<Case> own = {
        {"GATEKEEP", 0, "the banner", {}, {}},
        {"GATEKEEP", 0, "--help", {"--help"}, {}},
        {"GATEKEEP", 0, "--version", {"--version"}, {}},
        {"GATEKEEP", 0, "a station, and no password list", with({"N0CALL"}, firstRun), {}},
        {"GATEKEEP", 1, "a challenge", with({"N0CALL"}, firstRun),
         [](const Scene& scene) { putFile(scene, "PSWD.LIS", dosText({"N0CALL k7Rt2mQx9L"})); }},
        {"GATEKEEP", 2, "a callsign that is no callsign", with({"N0/CALL"}, firstRun), {}},
        {"GATEKEEP", 2, "a station not listed behind a default line without a password",
         with({"N1CALL"}, firstRun),
         [](const Scene& scene) { putFile(scene, "PSWD.LIS", dosText({"*", "N0CALL k7Rt2mQx9L"})); }},
        {"KITTY", 0, "a station, and no ledger", {"N0CALL"}, {}},
        {"KITTY", 0, "--version", {"--version"}, {}},

        {"gatekeep-check", 0, "the example directory set up", check, setUp},
        {"gatekeep-check", 1, "a callsign in lower case", check,
         [setUp](const Scene& scene) {
             // The scene starts from the state that gives 0 in the case above, so the one change
             // to MEMBERS.LIS has to bring out the 1. The lambda holds setUp by copy because the
             // case outlives this function's local variables.
             setUp(scene);
             putFile(scene, "bbs/MEMBERS.LIS", dosText({"ve2bob Bob"}));
         }},
        {"gatekeep-check", 2, "GATEKEEP.CNF saved with LF line ends", check,
         [](const Scene& scene) { putFile(scene, "bbs/GATEKEEP.CNF", "English\nVE2SYS\n"); }},
        {"gatekeep-check", 3, "no BBS directory", {"--kitty-root", "bbs", "nowhere"}, {}},
        {"gatekeep-check", 64, "two directories", {"bbs", "bbs"}, {}},

        {"gatekeep-edit", 0, "a file printed", {"--print", "bbs/COMMUN.BVN"}, {}},
        {"gatekeep-edit", 0, "a file left unchanged by the editor", {"bbs/COMMUN.BVN"}, {}},
        {"gatekeep-edit",
         1,
         "a character that code page 437 cannot hold",
         {"--import", "text", "bbs/COMMUN.BVN"},
         [](const Scene& scene) { putFile(scene, "text", "10 \xE2\x82\xAC\n"); }},
        {"gatekeep-edit", 3, "a file that is not there", {"--print", "bbs/NOWHERE.BVN"}, {}},
        {"gatekeep-edit",
         3,
         "a text that is not there",
         {"--import", "nothing", "bbs/COMMUN.BVN"},
         {}},
        {"gatekeep-edit", 64, "no FILE", {}, {}},

        {"gatekeep-mail", 0, "a notice delivered", {"--dir", "bbs", "--maildir", "Maildir"}, {}},
        {"gatekeep-mail",
         0,
         "no MAIL.IN",
         {"--dir", "bbs", "--maildir", "Maildir"},
         [](const Scene& scene) { fs::remove(scene.dir / "bbs/MAIL.IN"); }},
        {"gatekeep-mail",
         3,
         "a line outside any message",
         {"--dir", "bbs", "--maildir", "Maildir"},
         [](const Scene& scene) { putFile(scene, "bbs/MAIL.IN", dosText({"a stray line"})); }},
        {"gatekeep-mail", 3, "a delivery that fails", {"--dir", "bbs", "--pipe", "false"}, {}},
        {"gatekeep-mail", 3, "no BBS directory", {"--dir", "nowhere", "--maildir", "Maildir"}, {}},
        {"gatekeep-mail", 64, "nowhere to deliver", {"--dir", "bbs"}, {}},

        {"bbs-session", 0, "Admit", with(session, {"--gatekeep", "bin/ADMIT", "N0CALL"}), {}},
        {"bbs-session",
         1,
         "AskAgain, and no reply",
         with(session, {"--gatekeep", "bin/ASK", "N0CALL"}),
         {}},
        {"bbs-session",
         1,
         "AskAgain on the last run",
         with(session, {"--gatekeep", "bin/ASK", "--max-runs", "1", "N0CALL"}),
         {}},
        {"bbs-session", 2, "Disconnect", with(session, {"--gatekeep", "bin/REFUSE", "N0CALL"}), {}},
        {"bbs-session", 4, "a dry run while another program changes a live file",
         with(session, {"--dry-run", "--gatekeep", "bin/CHANGE", "N0CALL"}),
         [](const Scene& scene) {
             // The script needs the path of this run's scene, so it can only be written once the
             // scene exists. It appends to MAIL.IN while the dry run is going on and then exits
             // with 0, so the expected 4 cannot be the script's own code passed on.
             putProgram(scene, "bin/CHANGE",
                        "printf x >>'" + (scene.dir / "bbs/MAIL.IN").string() + "'\nexit 0\n");
         }},
        {"bbs-session",
         3,
         "no GATEKEEP",
         with(session, {"--gatekeep", "bin/NOWHERE", "N0CALL"}),
         {}},
        {"bbs-session",
         3,
         "no BBS directory",
         {"--dir", "nowhere", "--gatekeep", "bin/ADMIT", "N0CALL"},
         {}},
        {"bbs-session", 64, "no callsign", with(session, {"--gatekeep", "bin/ADMIT"}), {}},

        {"gatekeep-host",
         0,
         "Admit without a PROGRAM",
         with(host, {"--gatekeep", "bin/ADMIT", "N0CALL"}),
         {}},
        {"gatekeep-host", 0, "--locks", {"--state", "bbs", "--locks"}, {}},
        {"gatekeep-host", 2, "Disconnect", with(host, {"--gatekeep", "bin/REFUSE", "N0CALL"}), {}},
        {"gatekeep-host",
         2,
         "an unusable callsign",
         with(host, {"--gatekeep", "bin/ADMIT", "N0/CALL"}),
         {}},
        {"gatekeep-host",
         2,
         "the station leaves",
         with(host, {"--gatekeep", "bin/ASK", "N0CALL"}),
         {}},
        {"gatekeep-host",
         3,
         "no GATEKEEP",
         with(host, {"--gatekeep", "bin/NOWHERE", "N0CALL"}),
         {}},
        {"gatekeep-host",
         3,
         "a PROGRAM that cannot be started",
         with(host, {"--gatekeep", "bin/ADMIT", "N0CALL", "--", "bin/NOWHERE"}),
         {}},
        {"gatekeep-host",
         3,
         "--locks without a state directory",
         {"--state", "plain", "--locks"},
         {}},
        {"gatekeep-host",
         3,
         "a --log file that cannot be opened",
         with(host, {"--gatekeep", "bin/ADMIT", "--log", "plain/host.log", "N0CALL"}),
         {}},
        {"gatekeep-host", 64, "a second callsign", with(host, {"N0CALL", "N1CALL"}), {}},
        {"gatekeep-host", 2, "a wrong one-time code",
         with(host, {"--gatekeep", "bin/ADMIT", "--otp", "codes", "N0CALL"}),
         [](const Scene& scene) { putFile(scene, "codes", "HOTP/T30/6 N0CALL - 3132\n"); }},
        {"gatekeep-host", 3, "a file of one-time codes that is a symbolic link",
         with(host, {"--gatekeep", "bin/ADMIT", "--otp", "codes", "N0CALL"}),
         [](const Scene& scene) { fs::create_symlink("plain", scene.dir / "codes"); }},

        {"gatekeep-otp", 0, "a station added", {"--file", "codes", "add", "N0CALL"}, {}},
        {"gatekeep-otp", 0, "the stations listed", {"--file", "codes", "list"}, {}},
        {"gatekeep-otp",
         1,
         "a code tested that is wrong",
         {"--file", "codes", "test", "N0CALL", "12345678"},
         [](const Scene& scene) { putFile(scene, "codes", "HOTP/T30/6 N0CALL - 3132\n"); }},
        {"gatekeep-otp",
         3,
         "a station without a line removed",
         {"--file", "codes", "remove", "N0CALL"},
         {}},
        {"gatekeep-otp", 64, "no --file", {"list"}, {}},
    };
    all.insert(all.end(), own.begin(), own.end());
    return all;
}

// Each case gets a new scene, so no case sees what another left behind and their order does not
// matter.
RunResult runCase(const Case& c)
{
    Scene scene;
    putScene(scene);
    // Calling an empty std::function would throw, and most rows leave it empty. The change comes
    // after putScene(), so what it writes replaces the common files.
    if (c.change)
        c.change(scene);
    RunOptions options;
    // The UTF-8 locale is fixed here rather than left to the machine, and TMPDIR points into the
    // scene, so temporary files that honour it stay with the run.
    options.environment = {"LC_ALL=C.UTF-8", "EDITOR=" + (scene.dir / "bin/EDITOR").string(),
                           "TMPDIR=" + scene.dir.string()};
    return runProgram(programPath(c.tool), c.arguments, scene, options);
}

// The text from the heading on to the next heading that begins with the same mark, or to the end.
std::string sectionOf(const std::string& text, const std::string& heading, const std::string& next)
{
    // The result begins with the heading itself, and is empty if the heading is missing; the tests
    // use that to tell a missing section.
    const std::size_t start = text.find(heading);
    if (start == std::string::npos)
        return "";
    // The search starts behind the heading, since the heading may begin with the mark itself:
    // "\n## 5. " also matches "\n## " and would otherwise end its own section at once.
    const std::size_t end = text.find(next, start + heading.size());
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Whether the number stands in the text as a number of its own: no digit or point before it, no
// digit after it.
bool hasNumber(const std::string& text, int number)
{
    const std::string digits = std::to_string(number);
    const auto isDigit = [](char byte) { return byte >= '0' && byte <= '9'; };
    // A match that does not stand alone is passed over and the search goes on one character later.
    // For 3 in "0.3, 13 or 3." the first is turned down for the point before it, the second for
    // the digit before it, and the third counts, as a point may follow.
    for (std::size_t at = text.find(digits); at != std::string::npos;
         at = text.find(digits, at + 1)) {
        const bool startsAlone = at == 0 || (!isDigit(text[at - 1]) && text[at - 1] != '.');
        const std::size_t after = at + digits.size();
        if (startsAlone && (after == text.size() || !isDigit(text[after])))
            return true;
    }
    return false;
}

// The codes that an mdoc EXIT STATUS lists as items of its own, ".It N" lines.
std::vector<std::string> listedCodes(const std::string& status)
{
    std::vector<std::string> codes;
    // The newline in front lets only items at the start of a line count. It may also be the one
    // that ends the item before, which is why the loop moves on from at + 1 and not from the end
    // of the line.
    const std::string item = "\n.It ";
    for (std::size_t at = status.find(item); at != std::string::npos;
         at = status.find(item, at + 1)) {
        const std::size_t start = at + item.size();
        const std::size_t end = status.find('\n', start);
        // The word is the whole rest of the line, so an item with anything besides digits, such as
        // an option, is no code.
        const std::string word = status.substr(start, end - start);
        if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos)
            codes.push_back(word);
    }
    return codes;
}

} // namespace

// Compares the lists without running a program. It goes through them in both directions, so the
// message says which side lacks the code: the cases here or the guide.
TEST(ExitCodes, TheGuideTableAndTheCasesListTheSameCodes)
{
    const std::set<CodeOfTool> table = guideTable();
    std::set<CodeOfTool> played;
    for (const Case& c : cases())
        played.insert({c.tool, c.code});
    for (const CodeOfTool& listed : table)
        EXPECT_TRUE(played.count(listed) == 1)
            << guideName << " gives " << listed.first << " the exit code " << listed.second
            << ", and no case here ends with it";
    for (const CodeOfTool& code : played)
        EXPECT_TRUE(table.count(code) == 1)
            << code.first << " ends with " << code.second << ", which " << guideName
            << " does not list";
}

TEST(ExitCodes, EachCaseEndsWithItsCode)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.tool + ": " + c.what);
        const RunResult run = runCase(c);
        // An expectation and not an assertion, so one wrong code does not keep the remaining cases
        // from running. What the program wrote to standard error is shown with it.
        EXPECT_EQ(run.exitCode, c.code) << run.errors;
        // A failure, and a wrong command line, say why on standard error (gatekeep-host logs).
        if ((c.code == 3 || c.code == 64) && c.tool != "gatekeep-host") {
            // With 0 as its second argument rfind() can match only at the very start, so the
            // result is 0 just when the text begins with the tool's name and a colon, as in
            // "gatekeep-mail: ".
            EXPECT_EQ(run.errors.rfind(c.tool + ": ", 0), 0u) << run.errors;
        }
    }
}

TEST(ExitCodes, TheUsageAndTheManualPageNameEachCode)
{
    const std::set<CodeOfTool> table = guideTable();
    std::vector<std::string> programs = tools;
    programs.insert(programs.end(), hostPrograms.begin(), hostPrograms.end());
    for (const std::string& tool : programs) {
        SCOPED_TRACE(tool);
        Scene scene;
        // The part of the help that counts runs from "Exit code" to the first blank line, so a
        // number elsewhere in the options cannot stand in for a missing code. The scene stays
        // empty, as putScene() is not called.
        const std::string usage =
            sectionOf(runProgram(programPath(tool), {"--help"}, scene).output, "Exit code", "\n\n");
        const std::string manual = sourceFile("docs/man/" + tool + ".1");
        // Pages in the man macros write .SH and pages in mdoc write .Sh. The search heeds case, so
        // the second form is tried only when the first finds nothing.
        std::string status = sectionOf(manual, ".SH EXIT STATUS", ".SH ");
        if (status.empty())
            status = sectionOf(manual, ".Sh EXIT STATUS", ".Sh ");
        EXPECT_FALSE(usage.empty());
        EXPECT_FALSE(status.empty());
        for (const auto& [listed, code] : table) {
            // The code 0 is not asked for here; every other code of the table must be named in
            // both texts.
            if (listed != tool || code == 0)
                continue;
            EXPECT_TRUE(hasNumber(usage, code)) << code << " in --help:\n" << usage;
            EXPECT_TRUE(hasNumber(status, code)) << code << " in EXIT STATUS:\n" << status;
        }
    }
}

TEST(ExitCodes, AManualPageThatListsItsCodesListsTheTable)
{
    const std::set<CodeOfTool> table = guideTable();
    std::vector<std::string> programs = tools;
    programs.insert(programs.end(), hostPrograms.begin(), hostPrograms.end());
    int listing = 0;
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        // Only the mdoc form is looked for. A page with .SH gives an empty section, hence no
        // items, and is passed over below.
        const std::string status =
            sectionOf(sourceFile("docs/man/" + program + ".1"), ".Sh EXIT STATUS", ".Sh ");
        std::set<int> listed;
        for (const std::string& code : listedCodes(status))
            listed.insert(std::stoi(code));
        if (listed.empty())
            continue; // the codes in a sentence: TheUsageAndTheManualPageNameEachCode
        // Counts the pages really compared, so that the test cannot pass by skipping all of them.
        ++listing;
        std::set<int> inTable;
        for (const auto& [tool, code] : table)
            if (tool == program)
                inTable.insert(code);
        // Whole sets are compared, so an item too many fails as well as one too few, and here 0
        // must be listed if the table gives it.
        EXPECT_EQ(listed, inTable) << "the .It items of EXIT STATUS:\n" << status;
    }
    // GATEKEEP(1), gatekeep-check(1) and gatekeep-edit(1) list theirs.
    EXPECT_GE(listing, 3);
}

TEST(ExitCodes, TheGuideGivesTheCheckItsCodes)
{
    // Section 5 of the guide names each exit code of gatekeep-check as "N: what it means".
    const std::string guide = sourceFile(guideName);
    const std::string section = sectionOf(guide, "\n## 5. ", "\n## ");
    const std::string sentence = sectionOf(section, "Exit code ", "\n\n");
    // Stops the test here, since an empty sentence would only produce a second, less clear failure
    // in the comparison below.
    ASSERT_FALSE(sentence.empty()) << guideName << ", section 5, names no exit code";
    std::set<int> named;
    // Looks for a run of digits with a space or newline before it and a colon right after it. In
    // "Exit code 0: fine, 64: wrong use of 2 names" it takes 0 and 64 but not 2, which has no
    // colon.
    for (std::size_t at = 0; at < sentence.size(); ++at) {
        std::size_t end = at;
        while (end < sentence.size() && sentence[end] >= '0' && sentence[end] <= '9')
            ++end;
        const bool startsAlone = at == 0 || sentence[at - 1] == ' ' || sentence[at - 1] == '\n';
        if (end > at && startsAlone && end < sentence.size() && sentence[end] == ':')
            named.insert(std::stoi(sentence.substr(at, end - at)));
        // Jumps behind the digits just read, so the 4 of 64 is not tried as a number again.
        // Without digits end equals at, and the loop moves on by one character.
        at = std::max(at, end);
    }
    // guideTable() has already spread the "every tool" rows, so the sentence must name those codes
    // too, not just the rows of gatekeep-check itself.
    std::set<int> inTable;
    for (const auto& [tool, code] : guideTable())
        if (tool == "gatekeep-check")
            inTable.insert(code);
    EXPECT_EQ(named, inTable) << sentence;
}
