// Whole runs of gatekeep-check: each mistake a sysop makes in a copy of the example BBS directory,
// the finding that names it, and the exit code; the example itself is clean; no file is changed.
#include "tests/e2e/harness.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// The example BBS directory, every file but its README.
SceneFiles exampleFiles()
{
    // Keys are paths relative to the example's root, such as "ZOX/KITTY.DAT", which are the names
    // that the cases below use to reach a file. The directory is read again at each call, so a
    // test may change the map it gets without touching what the next caller sees.
    SceneFiles files;
    const fs::path root = sourcePath("examples/bbs");
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        // The name is the relative path, so this drops the README.md at the root alone; one in a
        // subdirectory would be kept. Directories are passed over as well: a file's name carries
        // its directory with it.
        if (entry.is_regular_file() && name != "README.md") {
            // Read as raw bytes, since the tests depend on CR LF, on code page 437 letters and on
            // a ^Z arriving exactly as the example holds them.
            std::ifstream in(entry.path(), std::ios::binary);
            files[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

// The lines of a DOS text, without their CR LF.
std::vector<std::string> linesOf(const std::string& text);
// Declared ahead, like linesOf, because setUpFiles calls both before their definitions further
// down.
std::string withLine(const std::string& text, std::size_t number, std::optional<std::string> line);

// A password of the sysop's own in the place of one that the example prints: its characters in
// the other order, its "**" kept ("*", which asks none, stays).
std::string ownPassword(const std::string& password)
{
    // The number of leading characters to keep: 2 when the password begins with "**", otherwise 0.
    // "**abc" becomes "**cba" and "abc" becomes "cba". A lone "*" does not begin with "**" and
    // reads the same backwards, so it comes back as it was.
    const std::size_t plain = password.rfind("**", 0) == 0 ? 2 : 0;
    // The reversed range ends `plain` characters before rend(), so the "**" is not copied a second
    // time at the end. The length does not change, which is why findings can quote the same number
    // of characters as the example's password has.
    return password.substr(0, plain) + std::string(password.rbegin(), password.rend() - plain);
}

// Built once, after ownPassword and before the tests run. It has 14 characters, the count that the
// settings list is expected to show in the place of the password itself.
const std::string ownMaster = ownPassword("Sysop-Key-1994");

// The example BBS as a sysop sets it up from the example: a master password and station
// passwords of its own, since the example prints its own.
SceneFiles setUpFiles()
{
    // A fresh copy each time, so that a case can damage its files without the next case seeing it.
    // The number of lines stays that of the example in both files changed here, and the line
    // numbers in the expected findings rest on that.
    SceneFiles files = exampleFiles();
    files["GATEKEEP.CNF"] = withLine(files["GATEKEEP.CNF"], 17, ownMaster);
    std::vector<std::string> lines = linesOf(files["PSWD.LIS"]);
    // Taken by reference, since the new password is written back into the list that is joined
    // again below.
    for (std::string& line : lines) {
        const std::size_t space = line.find(' ');
        // The default line begins with "*" and keeps its text, and a line without a space has no
        // password to replace. front() needs a line of at least one byte, so the example's
        // PSWD.LIS must hold no blank line.
        if (line.front() != '*' && space != std::string::npos)
            line = line.substr(0, space + 1) + ownPassword(line.substr(space + 1));
    }
    // linesOf took the line ends off, so they have to be put back: a PSWD.LIS whose lines do not
    // end in CR LF is a mistake of its own, tested further down.
    files["PSWD.LIS"] = dosLines(lines);
    return files;
}

// The files in the scene's directory (or its subdirectory `under`), with PSWD.LIS and
// GATEKEEP.CNF kept to their owner as the sysop's guide asks: git keeps no such mode.
void putBbs(const Scene& scene, const SceneFiles& files, const std::string& under = "")
{
    // The prefix is put straight before the name, so it must bring its own slash: "bbs/" gives
    // "bbs/PSWD.LIS", while "bbs" would give "bbsPSWD.LIS".
    for (const auto& [name, bytes] : files)
        putFile(scene, under + name, bytes);
    // Without this step the check would warn of files that group and others can read, and no
    // fixture would come out clean. The lower-case name is there for the case that renames
    // PSWD.LIS, so that the name is the one mistake in it.
    for (const char* const secret : {"PSWD.LIS", "GATEKEEP.CNF", "pswd.lis"}) {
        const fs::path path = scene.dir / (under + secret);
        // Some cases leave the file out or make a directory of that name, and fs::permissions
        // throws for a path that does not exist. symlink_status looks at the entry itself, so a
        // link is not followed to the file behind it.
        if (fs::is_regular_file(fs::symlink_status(path)))
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    }
}

// The lines of a DOS text, without their CR LF.
std::vector<std::string> linesOf(const std::string& text)
{
    // "a\r\nb\r\n" and "a\r\nb" both give "a" and "b", and an empty text gives no line. A CR or an
    // LF that stands alone is no line end here and stays in its line, as the programs under test
    // take it.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        // When no CR LF is left, `end` is npos, and the count is then larger than what remains;
        // substr cuts it to the rest of the text, which is the last, unended line.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        // Past both bytes of the CR LF. If the text ends there, start equals its size and the loop
        // stops, so no empty line is added after the last line end.
        start = end + 2;
    }
    return lines;
}

// Line number (from 1) replaced by the text; an empty optional removes the line.
std::string withLine(const std::string& text, std::size_t number, std::optional<std::string> line)
{
    // The number must lie between 1 and the count of lines: it is used as an index without a
    // check. A case that names a line past the end of the example's file would write outside the
    // vector.
    std::vector<std::string> lines = linesOf(text);
    // An empty string and an empty optional differ. The string leaves a blank line in place and
    // the lines below keep their numbers; the optional takes the line out, and all below it move
    // up by one. The tests of blank settings and of missing settings depend on this difference.
    if (line)
        lines[number - 1] = *line;
    else
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(number - 1));
    return dosLines(lines);
}

// Drops each CR, whether or not an LF follows, so "a\r\nb\r\n" becomes "a\nb\n". This is the shape
// of a file saved with Linux line ends, in which the programs find no end of line at all.
std::string unixText(const std::string& text)
{
    std::string result;
    for (const char byte : text)
        if (byte != '\r')
            result += byte;
    return result;
}

// The example's ledger dates lie before any day on which the tests run, and a date that is later
// than today is taken from the last year that the programs count: the runs need no fake clock.

RunResult runCheck(const Scene& scene, std::vector<std::string> arguments = {"--quiet"},
                   std::vector<std::string> environment = {})
{
    // Added to whatever the caller passes, so that KITTY's files are looked for in the scene's own
    // ZOX and not in /ZOX of the machine. The default "--quiet" leaves out the settings list and
    // the notes; a caller that passes {} gets the full report.
    arguments.push_back("--kitty-root");
    arguments.push_back(".");
    RunOptions options;
    options.environment = std::move(environment);
    return runProgram(programPath("gatekeep-check"), arguments, scene, options);
}

// One mistake and what the check must say of it. The mistake is made on the map of files before
// they are written; what a map of names and bytes cannot express, such as a mode, an age or a
// link, goes into inScene, which works on the files once they are on disk.
struct CheckCase {
    std::string name;
    std::function<void(SceneFiles&)> mistake;
    // Written without the directory that may stand before the name in the output: KITTY's files
    // are printed with the full path of ZOX. expectEachFinding allows for such a prefix.
    std::string finding; // the start of the finding line: FILE:LINE: severity:
    std::string phrase;  // a phrase of its text
    // In these lists 0 goes with a note, 1 with a warning and 2 with an error. It is the code of
    // the whole run, so a case whose mistake also draws a graver finding than the one named does
    // not pass.
    int exitCode;
    // Left out by most cases and then empty. Calling an empty std::function throws, so each user
    // tests it first.
    std::function<void(const Scene&)> inScene = {}; // done once the files are there
};

// Each mistake made on a copy of the example, checked: the finding is there (notes included),
// the exit code is the one given, and no file was changed.
void expectEachFinding(const std::vector<CheckCase>& cases)
{
    // Each case gets a scene and a set of files of its own, so the order of the cases does not
    // matter. The checks are EXPECTs, so one failed case does not keep the later ones from
    // running, and SCOPED_TRACE puts the case's name on each failure.
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        SceneFiles files = setUpFiles();
        // Before putBbs, which writes the map out and then sets the modes. A file that the mistake
        // erases from the map is therefore never written.
        c.mistake(files);
        putBbs(scene, files);
        if (c.inScene)
            c.inScene(scene);
        // Taken after inScene, so that what the case itself does to the directory is not counted
        // as a change made by the check.
        const SceneFiles before = filesIn(scene);
        // Run without --quiet, because some of the findings looked for are notes, which --quiet
        // would leave out.
        const RunResult run = runCheck(scene, {});
        bool found = false;
        std::size_t start = 0;
        // Goes through the output line by line, so that the place and the phrase must stand in the
        // same finding. Searched for in the whole output, they could come from two different ones.
        while (start < run.output.size()) {
            std::size_t end = run.output.find('\n', start);
            // A last line without a line end is still looked at. `end` is then the size of the
            // output, start becomes one more than that below, and the loop ends.
            if (end == std::string::npos)
                end = run.output.size();
            const std::string line = run.output.substr(start, end - start);
            const std::size_t at = line.find(c.finding);
            // The name must begin the line or follow a slash. "ZOX/KITTY.CNF:1:" is thus found in
            // a line that begins with an absolute path, while a name that merely ends in the same
            // letters, such as "OLDPSWD.LIS:1:" for "PSWD.LIS:1:", is not taken for it.
            if (at != std::string::npos && (at == 0 || line[at - 1] == '/') &&
                line.find(c.phrase) != std::string::npos)
                found = true;
            start = end + 1;
        }
        // The full output goes with the failure, since a changed wording and a finding that is
        // gone look the same from here.
        EXPECT_TRUE(found) << "no finding " << c.finding << " ... " << c.phrase << " in\n"
                           << run.output;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        // Compares names and bytes of the files with those before the run: the check may read the
        // directory but must leave no trace in it.
        EXPECT_EQ(filesIn(scene), before);
    }
}

// At namespace scope, so the lambdas in the case lists can use it without capturing it.
const std::string cnf = "GATEKEEP.CNF";

void setCnfLine(SceneFiles& files, std::size_t line, std::optional<std::string> text)
{
    files[cnf] = withLine(files[cnf], line, std::move(text));
}

void addLine(SceneFiles& files, const std::string& name, const std::string& line)
{
    files[name] += line + "\r\n";
}

} // namespace

// The example is checked twice: as it is copied, where its printed passwords are the one thing
// wrong, and with passwords of its own, where nothing is. The other tests build on the second
// result, since a finding in a case can then come only from its mistake.
TEST(GatekeepCheck, TheExampleAsItStandsAndAsASysopSetsItUp)
{
    // The example prints its master password and its stations' passwords: left in place, they
    // let in whoever has read it.
    Scene example;
    // The files go in without setUpFiles, so the passwords are still the ones that the example
    // prints. The modes are set all the same, which keeps warnings about readable files out of the
    // expected text.
    putBbs(example, exampleFiles());
    const RunResult left = runCheck(example);
    EXPECT_SAME_BYTES(left.output,
                      "GATEKEEP.CNF:17: error: setting 5 (master password) is the example BBS's, "
                      "which the example prints: whoever has read it passes any challenge, and "
                      "so enters as any station; write a master password of your own\n"
                      "PSWD.LIS:2: error: lines 2, 3, 4, 5, 6 and 7 are the example BBS's "
                      "(VE2AMY, VE2BOB, VE2CAT, VE2DAN, VE2DOT and VE2RLY), left in place "
                      "with the passwords that the example prints: whoever has read it gets in as "
                      "any of them; remove the example's stations, and give each station of this "
                      "BBS a line with a password of its own\n");
    // Both findings are errors, since either lets in someone who has merely read the example.
    EXPECT_EQ(left.exitCode, 2);

    // Set up with a master password and passwords of its own, it is clean.
    Scene scene;
    // From here on the files are those that nearly all the other tests start from.
    putBbs(scene, setUpFiles());
    const RunResult quiet = runCheck(scene);
    EXPECT_SAME_BYTES(quiet.output, "");
    EXPECT_EQ(quiet.exitCode, 0);

    // The same scene without --quiet: now the settings, the notes and the closing count are
    // printed as well, and the exit code is still 0, because a note does not raise it.
    const RunResult full = runCheck(scene, {});
    // Compared as a whole, so the layout of the list counts too. The master password is given by
    // its length alone. The closing line has "/./ZOX" in its path because the "." of --kitty-root
    // stays in the middle of the path when it is joined to the scene's directory.
    const std::string expected =
        "GATEKEEP.CNF in ., as GATEKEEP takes it:\n"
        "  1 language           English   (line 8)\n"
        "  2 sysop callsign     \"VE2SYS\"   (line 10)\n"
        "  3 BBS callsign       \"VE2PKT\"   (line 12)\n"
        "  4 challenge prompt   \"VE2PKT security check.^MPassword:\"   (line 15)\n"
        "  5 master password    (set, 14 characters)   (line 17)\n"
        "  6 member list        \"MEMBERS.LIS\"   (line 19)\n"
        "  7 ledger             \"ZOX/KITTY.DAT\"   (line 21)\n"
        "  8 no-remind list     \"VE2SYS VE2RLY\"   (line 24)\n"
        "  9 exempt gate value  3   (line 27)\n"
        "PSWD.LIS:1: note: default line: passwords are in force for the stations listed below it "
        "and for stations not listed; no default password: a new user takes the questionnaire of "
        "QUESTION.NOV and is let in once it is complete, a station not listed sees PSWD.NEG and "
        "is disconnected, and the sysop gets a notice of each\n"
        "0 error(s), 0 warning(s) in . (KITTY's files: " +
        fs::canonical(scene.dir).string() + "/./ZOX): ready\n";
    EXPECT_SAME_BYTES(full.output, expected);
    EXPECT_EQ(full.exitCode, 0);
}

namespace {

// The passwords that a scene's PSWD.LIS and GATEKEEP.CNF hold, of 4 characters or more (shorter
// ones, such as "*", stand in many a text): the text after the first space or TAB of a line of
// PSWD.LIS without its "**", and the fifth line of GATEKEEP.CNF that is no comment.
std::vector<std::string> passwordsIn(const Scene& scene)
{
    // Read back from the files on disk and not from the map, so that a password which the case
    // itself has changed is among those looked for in the output.
    std::vector<std::string> passwords;
    // Taken by value, since the "**" is cut off its own copy.
    auto take = [&passwords](std::string password) {
        // The "**" marks a password that is sent whole and is no part of it. The length is
        // measured after the cut, so "**abc" counts as three characters and is passed over.
        if (password.rfind("**", 0) == 0)
            password.erase(0, 2);
        if (password.size() >= 4)
            passwords.push_back(password);
    };
    // Some cases rename the list or leave it out, and then the master password is the only one to
    // look for.
    if (hasFile(scene, "PSWD.LIS"))
        for (const std::string& line : linesOf(fileBytes(scene, "PSWD.LIS"))) {
            // A TAB ends the callsign here too, because one case puts a TAB there and its password
            // must not be printed either. A line without either byte has no password.
            const std::size_t split = line.find_first_of(" \t");
            if (split != std::string::npos)
                take(line.substr(split + 1));
        }
    std::size_t setting = 0;
    // The counter moves only on lines that are no comments, because && stops before it on the
    // others; blank lines count, since a blank setting still has its place. With the master
    // password's line left out, the fifth setting is the member list's name, so that name must
    // then not be printed.
    for (const std::string& line : linesOf(fileBytes(scene, "GATEKEEP.CNF")))
        if ((line.empty() || line.front() != '#') && ++setting == 5)
            take(line);
    return passwords;
}

// Set three days and an hour before now: the age that the check tells of a file.
void writtenThreeDaysAgo(const Scene& scene, const std::string& name)
{
    // That makes 73 hours. The extra hour keeps the age above three full days and well below four,
    // so the finding says "3 days" however long the run takes to get to the file.
    fs::last_write_time(scene.dir / name,
                        fs::file_time_type::clock::now() - std::chrono::hours(3 * 24 + 1));
}

// The mistakes that a new sysop makes on a copy of the example, each with the finding it draws:
// what lets in a station not meant to get in, or keeps a listed member out for good, is an error.
std::vector<CheckCase> newSysopMistakes()
{
    // The own form of these two passwords is needed, since it is what setUpFiles puts into the
    // files. The lambdas below capture them by value: the list outlives this function, and a
    // reference to a local string would dangle.
    const std::string own = ownPassword("mQ7vT2kX9pLw"); // VE2AMY's, line 2
    const std::string relay = ownPassword("forward73");  // VE2RLY's plain one, line 7
    return {
        {"pswd.lis in lower case, as copied from a DOS disk",
         [](SceneFiles& f) {
             // A rename in two steps, as the map has none of its own. The second step matters:
             // with PSWD.LIS still there, GATEKEEP would have its list and the lower-case copy
             // would do no harm.
             f["pswd.lis"] = f["PSWD.LIS"];
             f.erase("PSWD.LIS");
         },
         "PSWD.LIS:1: error:",
         "there is no PSWD.LIS: no password is asked, and every station gets in, at every gate, "
         "and there is only \"pswd.lis\" here, which GATEKEEP never opens",
         2},
        {"nouveau.bvn in lower case",
         [](SceneFiles& f) {
             // The same rename as for the password list, but graded as a warning: a missing
             // welcome text shows the new user nothing, and lets nobody in or out.
             f["nouveau.bvn"] = f["NOUVEAU.BVN"];
             f.erase("NOUVEAU.BVN");
         },
         "NOUVEAU.BVN:1: warning:",
         "there is no NOUVEAU.BVN: a new user is shown nothing on connecting, and there is only "
         "\"nouveau.bvn\" here",
         1},
        {"a TAB between callsign and password",
         [own](SceneFiles& f) { f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 2, "VE2AMY\t" + own); },
         "PSWD.LIS:2: error:",
         "the callsign \"VE2AMY\" is followed by a TAB, not a space, so the first field runs on "
         "into the password of line 2 (12 characters) and is no callsign: no station ever finds "
         "this line, so VE2AMY counts as not listed: it is shown PSWD.NEG and refused on every "
         "connection",
         2},
        {"a trailing space on a ** line",
         [relay](SceneFiles& f) {
             // The password has nine characters and the space makes ten, the count that the
             // finding gives. The line begins with "**", so the password must be sent whole, and a
             // reply cannot end in a space; that is why it is an error here.
             f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 7, "VE2RLY **" + relay + " ");
         },
         "PSWD.LIS:7: error:",
         "the password of line 7 (10 characters) ends with a space. A plain password is sent "
         "whole, and a reply never holds a space at either end or two in a row, so only the "
         "master password admits VE2RLY",
         2},
        {"PSWD.LIS saved as UTF-8 with CR LF, a password with an e acute",
         [](SceneFiles& f) {
             // The check counts bytes: four characters, two bytes for the one accented letter and
             // six characters more make the 12 of the finding. The station counts 11, so from the
             // letter on its positions are one off from those that GATEKEEP asks for.
             f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 3, "VE2BOB bT8r\xC3\xA9zNc2yV");
         },
         "PSWD.LIS:3: error:",
         "the password of line 3 (12 characters) holds a letter saved as UTF-8, 2 bytes for one "
         "letter, while the station's terminal sends the letter as its one byte of code page 437 "
         "(an e with an acute accent as 82): every position from the letter on is counted "
         "otherwise by the station than by GATEKEEP, so VE2BOB is refused at every challenge "
         "that asks for one of them: nearly every challenge",
         2},
        {"the master password equal to a member's",
         [own](SceneFiles& f) { setCnfLine(f, 17, own); }, "PSWD.LIS:2: error:",
         "the password of line 2 (12 characters) is the master password (setting 5 of "
         "GATEKEEP.CNF): VE2AMY passes the challenge of any station with it, and so enters as "
         "any station",
         2},
        {"the master password equal to a ** station's",
         [relay](SceneFiles& f) { setCnfLine(f, 17, relay); }, "PSWD.LIS:7: error:",
         "the password of line 7 (9 characters) is the master password (setting 5 of "
         "GATEKEEP.CNF): VE2RLY sends it whole, in the clear, each time it forwards, so whoever "
         "hears it on the air passes the challenge of any station with it",
         2},
        {"the example's master password left", [](SceneFiles& f) { f[cnf] = exampleFiles()[cnf]; },
         "GATEKEEP.CNF:17: error:",
         "setting 5 (master password) is the example BBS's, which the example prints", 2},
        {"the example's stations left",
         [](SceneFiles& f) { f["PSWD.LIS"] = exampleFiles()["PSWD.LIS"]; }, "PSWD.LIS:2: error:",
         "lines 2, 3, 4, 5, 6 and 7 are the example BBS's (VE2AMY, VE2BOB, VE2CAT, VE2DAN, "
         "VE2DOT and VE2RLY), left in place with the passwords that the example prints",
         2},
        {"a question of spaces only",
         [](SceneFiles& f) { f["QUESTION.NOV"] = withLine(f["QUESTION.NOV"], 4, "    "); },
         "QUESTION.NOV:4: warning:",
         "question 2 is made of spaces only: the new user sees a blank line, and the Enter that "
         "answers it sends an empty reply, which ends the questionnaire and the connection",
         1},
        {"a question longer than a terminal line",
         [](SceneFiles& f) {
             // The two pieces are joined by the compiler into one line of 53 + 37 = 90 characters,
             // 11 more than the 79 that fit.
             f["QUESTION.NOV"] = withLine(f["QUESTION.NOV"], 3,
                                          "Your town (QTH), your county, your province and your "
                                          "country, please? / Votre ville (QTH)?");
         },
         "QUESTION.NOV:3: warning:",
         "question 1 is 90 characters long, more than the 79 of a terminal line", 1},
        {"a # line in the member list",
         [](SceneFiles& f) { f["MEMBERS.LIS"] = withLine(f["MEMBERS.LIS"], 3, "#VE2BOB Bob"); },
         "MEMBERS.LIS:3: warning:",
         "the member list has no comment lines: GATEKEEP finds a callsign anywhere in the file, "
         "so VE2BOB, on this line, is still a member, \"#\" or not",
         1},
        {"a CALLSIGN.NOV left by a questionnaire that never ended",
         [](SceneFiles& f) {
             // Two answers and no end of the questionnaire. The age of the file cannot be stated
             // in the map, so inScene sets it once the file is written; writing the file later
             // would make it new again.
             f["VE2NEW.NOV"] = dosText({"Eve", "Quebec"});
         },
         "VE2NEW.NOV:1: warning:",
         "the answers of a questionnaire of VE2NEW that never ended (the connection broke off), "
         "last written 3 days ago: the sysop never got them",
         1, [](const Scene& scene) { writtenThreeDaysAgo(scene, "VE2NEW.NOV"); }},
        {"PSWD.LIS with LF line ends",
         [](SceneFiles& f) { f["PSWD.LIS"] = unixText(f["PSWD.LIS"]); },
         "PSWD.LIS:1: error:", "its lines end in LF without CR (Linux line ends)", 2},
        {"GATEKEEP.CNF with LF line ends", [](SceneFiles& f) { f[cnf] = unixText(f[cnf]); },
         "GATEKEEP.CNF:1: error:", "its lines end in LF without CR (Linux line ends)", 2},
        {"PSWD.LIS with a byte-order mark: its default line is none",
         [](SceneFiles& f) { f["PSWD.LIS"] = "\xEF\xBB\xBF" + f["PSWD.LIS"]; },
         "PSWD.LIS:1: error:", "the file begins with the bytes EF BB BF (a UTF-8 byte-order mark)",
         2},
        {"the master password's line left out", [](SceneFiles& f) { setCnfLine(f, 17, {}); },
         "GATEKEEP.CNF:18: error:",
         "line 18, meant as the member list, is now the master password: whoever types the "
         "member list's name passes any challenge",
         2},
        {"an empty master password", [](SceneFiles& f) { setCnfLine(f, 17, ""); },
         "GATEKEEP.CNF:17: warning:",
         "setting 5 (master password) is empty: no reply is the master password", 1},
        {"a station without a password above the default line",
         [](SceneFiles& f) { f["PSWD.LIS"] = "VE2NEW\r\n" + f["PSWD.LIS"]; }, "PSWD.LIS:1: error:",
         "VE2NEW is listed without a password above the default line on line 2: the search stops "
         "at this line before it reads a default line, so no password is in force for VE2NEW and "
         "it gets in without a challenge",
         2},
        {"a member's callsign in lower case",
         [](SceneFiles& f) { f["MEMBERS.LIS"] = withLine(f["MEMBERS.LIS"], 5, "ve2dot Dot"); },
         "MEMBERS.LIS:5: warning:", "the callsign \"ve2dot\" is in lower case", 1},
    };
}

} // namespace

// Two passes over the same cases: the first looks for the finding, the second for passwords in
// what is printed. The second builds its own scenes, because expectEachFinding keeps its scenes to
// itself.
TEST(GatekeepCheck, EachMistakeOfANewSysopIsGradedByItsConsequence)
{
    const std::vector<CheckCase> cases = newSysopMistakes();
    // Pins the length of the list: whoever adds or removes a case has to change this number too,
    // so a case cannot drop out unnoticed.
    EXPECT_EQ(cases.size(), 20u);
    expectEachFinding(cases);
    // No output tells a password, whatever the mistake.
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        SceneFiles files = setUpFiles();
        c.mistake(files);
        putBbs(scene, files);
        if (c.inScene)
            c.inScene(scene);
        // The full report again, since the settings list is the place where a password would most
        // easily be printed.
        const RunResult run = runCheck(scene, {});
        // Each password is looked for in both streams. On a failure the test prints the password
        // itself, which does no harm with the made-up ones used here.
        for (const std::string& password : passwordsIn(scene)) {
            EXPECT_EQ(run.output.find(password), std::string::npos) << password << " in\n"
                                                                    << run.output;
            EXPECT_EQ(run.errors.find(password), std::string::npos) << password;
        }
    }
}

namespace {

// Each mistake of the sysop's on a copy of the example, and the finding that names it.
std::vector<CheckCase> mistakeCases()
{
    // Most cases change one line of the example and so draw one finding. The first two make the
    // same mistake and differ in the phrase: one looks for the cause, the other for the command
    // that mends it.
    return {
        {"GATEKEEP.CNF with Linux line ends", [](SceneFiles& f) { f[cnf] = unixText(f[cnf]); },
         "GATEKEEP.CNF:1: error:", "LF without CR", 2},
        {"GATEKEEP.CNF with Linux line ends reads as one line",
         [](SceneFiles& f) { f[cnf] = unixText(f[cnf]); },
         "GATEKEEP.CNF:1: error:", "gatekeep-edit --import GATEKEEP.CNF GATEKEEP.CNF", 2},
        {"a bulletin with CR alone", [](SceneFiles& f) { f["COMMUN.BVN"] = "one\rtwo\r\n"; },
         "COMMUN.BVN:1: warning:", "CR without LF", 1},
        {"PSWD.LIS that is a directory",
         [](SceneFiles& f) {
             // The file has to go before the second line makes a directory of the same name, which
             // comes into being because a file is put inside it. Both names in the map would ask
             // for a file and a directory at one path.
             f.erase("PSWD.LIS");
             f["PSWD.LIS/inside"] = "";
         },
         "PSWD.LIS:1: error:", "not a regular file", 2},
        {"MAIL.IN that is a directory", [](SceneFiles& f) { f["MAIL.IN/inside"] = ""; },
         "MAIL.IN:1: error:", "no notice reaches the sysop", 2},
        {"an empty sysop callsign", [](SceneFiles& f) { setCnfLine(f, 10, ""); },
         "GATEKEEP.CNF:10: error:", "SP  < GATEK", 2},
        {"the master password line missing", [](SceneFiles& f) { setCnfLine(f, 17, {}); },
         "GATEKEEP.CNF:18: error:", "line 18, meant as the member list, is now the master password",
         2},
        {"the last setting line missing: nine settings no more",
         [](SceneFiles& f) { setCnfLine(f, 27, {}); },
         "GATEKEEP.CNF:26: error:", "holds only 8 of the nine settings: setting 9 is empty", 2},
        {"a number where the ledger stands", [](SceneFiles& f) { setCnfLine(f, 21, "3"); },
         "GATEKEEP.CNF:21: error:", "a number where a file name stands", 2},
        {"an exempt gate value that is no number",
         [](SceneFiles& f) { setCnfLine(f, 27, "three"); },
         "GATEKEEP.CNF:27: error:", "is not a number", 2},
        {"a negative exempt gate value with a word after it",
         [](SceneFiles& f) { setCnfLine(f, 27, "-3 gate"); },
         "GATEKEEP.CNF:27: error:", "is not a number: it reads as -3;", 2},
        {"a UTF-8 master password", [](SceneFiles& f) { setCnfLine(f, 17, "Cl\xC3\xA9-1994"); },
         "GATEKEEP.CNF:17: warning:", "a character of 2 bytes on this line is a UTF-8 character",
         1},
        {"a ^Z inside a bulletin",
         [](SceneFiles& f) { f["COMMUN.BVN"] = dosText({"one"}) + "\x1A" + dosText({"two"}); },
         "COMMUN.BVN:2: warning:", "nothing after it is ever read", 1},
        {"a ^Z at the very end is right",
         [](SceneFiles& f) {
             f["COMMUN.BVN"] += "\x1A";
             addLine(f, "QUESTION.NOV", "");
             addLine(f, "QUESTION.NOV", "Your age?");
         },
         "QUESTION.NOV:6: warning:", "empty line ends the questions", 1},
        {"PSWD.LIS without a line end at its end",
         [](SceneFiles& f) { f["PSWD.LIS"] += "VE2EVE secret"; }, "PSWD.LIS:9: error:",
         "GATEKEEP never reads this line, so VE2EVE counts as not listed: it is shown PSWD.NEG "
         "and refused on every connection",
         2},
        {"GATEKEEP.CNF without a line end at its end",
         [](SceneFiles& f) { f[cnf].resize(f[cnf].size() - 2); },
         "GATEKEEP.CNF:27: warning:", "it is read, but end it", 1},
        {"a second default line", [](SceneFiles& f) { addLine(f, "PSWD.LIS", "* guest"); },
         "PSWD.LIS:9: warning:", "a second default line", 1},
        {"a default line without a space",
         [](SceneFiles& f) { f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 1, "*guest"); },
         "PSWD.LIS:1: warning:", "has no space", 1},
        {"a station listed twice", [](SceneFiles& f) { addLine(f, "PSWD.LIS", "ve2amy other"); },
         "PSWD.LIS:9: warning:", "VE2AMY is listed on line 2 already", 1},
        {"station lines after a ^Z",
         [](SceneFiles& f) {
             const std::string list = f["PSWD.LIS"];
             const std::size_t fifth = list.find("VE2DAN");
             f["PSWD.LIS"] = list.substr(0, fifth) + "\x1A" + list.substr(fifth);
         },
         "PSWD.LIS:5: error:",
         "this line stands after the ^Z (end-of-text mark) of line 5: GATEKEEP never reads it, so "
         "VE2DAN counts as not listed: it is shown PSWD.NEG and refused on every connection; "
         "remove the ^Z",
         2},
        {"a semicolon between callsign and password: only the callsign's start is shown",
         [](SceneFiles& f) { addLine(f, "PSWD.LIS", "VE2EVE;secretpw"); },
         "PSWD.LIS:9: warning:",
         "the first field \"VE2EVE\" and 9 characters more is no callsign", 1},
        {"a station with its SSID", [](SceneFiles& f) { addLine(f, "PSWD.LIS", "VE2EVE-1 pw"); },
         "PSWD.LIS:9: error:", "the SSID is dropped", 2},
        {"two spaces after the callsign",
         [](SceneFiles& f) { f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 2, "VE2AMY  mQ7vT2kX9pLw"); },
         "PSWD.LIS:2: error:",
         "begins with a space (two spaces after the callsign). The space counts", 2},
        {"a trailing space in a password",
         [](SceneFiles& f) { f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 3, "VE2BOB 4hRt8zNc2yVb "); },
         "PSWD.LIS:3: warning:", "ends with a space", 1},
        {"two spaces in a plain password",
         [](SceneFiles& f) { f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 7, "VE2RLY **for  ward"); },
         "PSWD.LIS:7: error:", "only the master password admits VE2RLY", 2},
        {"a password of spaces only",
         [](SceneFiles& f) { f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 4, "VE2CAT   "); },
         "PSWD.LIS:4: error:", "spaces only", 2},
        {"a member in lower case",
         [](SceneFiles& f) { f["MEMBERS.LIS"] = withLine(f["MEMBERS.LIS"], 5, "ve2dot Dot"); },
         "MEMBERS.LIS:5: warning:", "\"ve2dot\" is in lower case", 1},
        {"an exempt station in lower case",
         [](SceneFiles& f) {
             // The second line is a right one, in upper case; the finding must name the first and
             // leave the second alone.
             f["EXEMPT.LIS"] = dosText({"ve2rly", "VE2SYS"});
         },
         "EXEMPT.LIS:1: warning:", "in lower case", 1},
        {"a ledger callsign in lower case",
         [](SceneFiles& f) { addLine(f, "ZOX/KITTY.DAT", "ve2dan;10.00;10.00;12-01-2026"); },
         "ZOX/KITTY.DAT:5: warning:", "in lower case", 1},
        {"a no-remind callsign in lower case",
         [](SceneFiles& f) { setCnfLine(f, 24, "VE2SYS ve2rly"); },
         "GATEKEEP.CNF:24: warning:", "in lower case", 1},
        {"a callsign inside a longer one in the ledger",
         [](SceneFiles& f) { addLine(f, "PSWD.LIS", "VE2BO abcdefgh"); },
         "ZOX/KITTY.DAT:2: warning:", "VE2BO finds this line, the record of VE2BOB", 1},
        {"a callsign inside a longer one in the member list",
         [](SceneFiles& f) { addLine(f, "PSWD.LIS", "VE2BO abcdefgh"); },
         "MEMBERS.LIS:3: warning:", "VE2BO stands inside VE2BOB here", 1},
        {"a callsign inside a longer one on the no-remind list",
         [](SceneFiles& f) { addLine(f, "PSWD.LIS", "VE2SY abcdefgh"); },
         "GATEKEEP.CNF:24: warning:", "is on the no-remind list too", 1},
        {"a ledger date not in MM-DD-YYYY form",
         [](SceneFiles& f) { addLine(f, "ZOX/KITTY.DAT", "VE2DAN;10.00;10.00;1-15-2026"); },
         "ZOX/KITTY.DAT:5: warning:", "not a date in the form MM-DD-YYYY", 1},
        {"a ledger date with its dashes out of place",
         [](SceneFiles& f) { addLine(f, "ZOX/KITTY.DAT", "VE2DAN;10.00;10.00;1---1-2026"); },
         "ZOX/KITTY.DAT:5: warning:", "not a date in the form MM-DD-YYYY", 1},
        {"a member list that is not there", [](SceneFiles& f) { setCnfLine(f, 19, "MEMBER.LIS"); },
         "GATEKEEP.CNF:19: warning:", "nobody is a member", 1},
        {"a ledger date of the 1990s",
         [](SceneFiles& f) { addLine(f, "ZOX/KITTY.DAT", "VE2DAN;10.00;10.00;06-01-1998"); },
         "ZOX/KITTY.DAT:5: warning:", "of the 1990s", 1},
        {"a ledger date after today",
         [](SceneFiles& f) { addLine(f, "ZOX/KITTY.DAT", "VE2DAN;10.00;10.00;12-31-2079"); },
         "ZOX/KITTY.DAT:5: warning:", "the date 12-31-2079 is later than today", 1},
        {"a ledger line with a total and no date",
         [](SceneFiles& f) { addLine(f, "ZOX/KITTY.DAT", "VE2DAN;10.00;10.00;"); },
         "ZOX/KITTY.DAT:5: warning:", "a total but no date", 1},
        {"a ledger station listed twice",
         [](SceneFiles& f) { addLine(f, "ZOX/KITTY.DAT", "VE2AMY;1.00;1.00;12-01-2026"); },
         "ZOX/KITTY.DAT:5: warning:", "VE2AMY has a line above (line 1)", 1},
        {"a ledger path written the DOS way",
         [](SceneFiles& f) { setCnfLine(f, 21, "\\ZOX\\KITTY.DAT"); },
         "GATEKEEP.CNF:21: warning:", "holds a backslash", 1},
        {"a ledger path that does not exist",
         [](SceneFiles& f) { setCnfLine(f, 21, "ZOX/KITTY.DTA"); },
         "GATEKEEP.CNF:21: warning:", "the contribution reminder is off for everybody", 1},
        {"an empty line among the questions",
         [](SceneFiles& f) { f["QUESTION.NOV"] = withLine(f["QUESTION.NOV"], 4, ""); },
         "QUESTION.NOV:4: warning:", "question 2 and those below it (from line 5)", 1},
        {"no PSWD.NEG while a default line refuses", [](SceneFiles& f) { f.erase("PSWD.NEG"); },
         "PSWD.NEG:1: warning:",
         "a station without a usable password is disconnected without a word", 1},
        {"no PSWD.NON for a French BBS",
         [](SceneFiles& f) {
             // The language decides which texts are used: a French BBS shows PSWD.NON where an
             // English one shows PSWD.NEG. Without this line the missing PSWD.NON would matter to
             // nobody. Erasing a name that the map does not hold does nothing.
             setCnfLine(f, 8, "Francais");
             f.erase("PSWD.NON");
         },
         "PSWD.NON:1: warning:", "write the text, in French", 1},
        {"no PSWD.NEW while there is no questionnaire",
         [](SceneFiles& f) {
             // Both have to go. While there is a questionnaire, a new user takes it and is not
             // shown PSWD.NEW, so the missing text has a consequence only when QUESTION.NOV is
             // missing too.
             f.erase("QUESTION.NOV");
             f.erase("PSWD.NEW");
         },
         "PSWD.NEW:1: warning:", "a new user is disconnected without a word", 1},
        {"a trailing space in a password asked by positions",
         [](SceneFiles& f) { f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 5, "VE2DAN bX5nL8qTr2Hm "); },
         "PSWD.LIS:5: warning:", "may not know that it is there", 1},
        {"two spaces inside a password asked by positions",
         [](SceneFiles& f) { f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 5, "VE2DAN bX5nL  8qTr"); },
         "PSWD.LIS:5: warning:", "the station must count both", 1},
        {"no NOUVEAU.BVN", [](SceneFiles& f) { f.erase("NOUVEAU.BVN"); },
         "NOUVEAU.BVN:1: warning:", "there is no NOUVEAU.BVN", 1},
        {"no COMMUN.BVN", [](SceneFiles& f) { f.erase("COMMUN.BVN"); },
         "COMMUN.BVN:1: warning:", "there is no COMMUN.BVN", 1},
        {"NOUVEAU.BVN that asks nothing",
         [](SceneFiles& f) {
             f["NOUVEAU.BVN"] = dosText({"Welcome!", ""});
         },
         "NOUVEAU.BVN:2: warning:", "does not end with a question", 1},
        {"a trailing space in EXEMPT.LIS",
         [](SceneFiles& f) {
             // The space behind the callsign is the mistake. EXEMPT.LIS is compared with it
             // included, so the line matches no station, as the finding says.
             f["EXEMPT.LIS"] = dosText({"VE2RLY ", "VE2SYS"});
         },
         "EXEMPT.LIS:1: warning:", "names nobody", 1},
        {"an SSID in EXEMPT.LIS",
         [](SceneFiles& f) {
             // A hyphen and a number after the callsign, where the programs know a station by its
             // bare callsign; the second line is right and draws nothing.
             f["EXEMPT.LIS"] = dosText({"VE2RLY-1", "VE2SYS"});
         },
         "EXEMPT.LIS:1: warning:", "holds an SSID", 1},
        {"KITTY's ledger missing", [](SceneFiles& f) { f.erase("ZOX/KITTY.DAT"); },
         "GATEKEEP.CNF:21: warning:", "does not exist", 1},
        {"KITTY's ledger with Linux line ends",
         [](SceneFiles& f) { f["ZOX/KITTY.DAT"] = unixText(f["ZOX/KITTY.DAT"]); },
         "ZOX/KITTY.DAT:1: warning:", "LF without CR", 1},
        {"KITTY's address file missing", [](SceneFiles& f) { f.erase("ZOX/KITTY.CNF"); },
         "ZOX/KITTY.CNF:1: warning:", "there is no KITTY.CNF", 1},
        {"a bulletin named for no callsign",
         [](SceneFiles& f) { f["ve2bob.BVN"] = dosText({"Hello Bob"}); },
         "ve2bob.BVN:1: warning:", "named for no callsign", 1},
        {"two spaces after the star of the default line",
         [](SceneFiles& f) { f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 1, "*  guest"); },
         "PSWD.LIS:1: warning:",
         "the default password of line 1 (6 characters) begins with a space (two spaces after "
         "the *)",
         1},
        {"a station's bulletin with its extension in lower case",
         [](SceneFiles& f) { f["VE2BOB.bvn"] = dosText({"Hello Bob"}); }, "VE2BOB.BVN:1: warning:",
         "VE2BOB is shown COMMUN.BVN instead of its own bulletin, and there is only "
         "\"VE2BOB.bvn\" here",
         1},
    };
}

} // namespace

TEST(GatekeepCheck, EachMistakeIsFound)
{
    expectEachFinding(mistakeCases());
}

namespace {

// A text of `count` lines of the same bytes, each ended by CR LF.
std::string repeatedLines(const std::string& line, std::size_t count)
{
    // Each line adds its own length and 2 for the CR LF. At the 120 bytes a second of the
    // findings, 1250 lines of 80 bytes are 102500 bytes, about 14 minutes; 200 lines of 70 are
    // 14400 bytes, two minutes; 100 lines of 70 are 7200 bytes, exactly one minute.
    std::string text;
    for (std::size_t index = 0; index < count; ++index)
        text += line + "\r\n";
    return text;
}

// Questions numbered from 1, each on its line, after the example's two comment lines.
std::string numberedQuestions(std::size_t count)
{
    std::string text = "# questions\r\n# one a line\r\n";
    // Counts from 1 up to and including count, so that the number in the text is the number that
    // GATEKEEP gives the question.
    for (std::size_t index = 1; index <= count; ++index)
        text += "Question " + std::to_string(index) + "?\r\n";
    return text;
}

void setMode(const Scene& scene, const std::string& name, fs::perms mode)
{
    // Replaces the whole mode and adds nothing to the old one, so a caller has to name the owner's
    // rights as well.
    fs::permissions(scene.dir / name, mode);
}

// The findings that the issue of the sysop's tools added, each in a small fixture.
std::vector<CheckCase> newFindingCases()
{
    using fs::perms;
    // Where a mode is the mistake, the map is left alone and inScene sets the mode. It has to be
    // done that late, because putBbs gives PSWD.LIS and GATEKEEP.CNF back to their owner when it
    // writes them.
    return {
        {"a password of three characters",
         [](SceneFiles& f) { f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 2, "VE2AMY a7Q"); },
         "PSWD.LIS:2: warning:",
         "the password of line 2 has only 3 characters (spaces not counted): a challenge asks "
         "for five positions among them, so positions repeat",
         1},
        {"a password of five characters and a space",
         [](SceneFiles& f) { f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 3, "VE2BOB 4h Rt8"); },
         "PSWD.LIS:3: warning:",
         "has only 5 characters (spaces not counted): a challenge asks for five different "
         "positions, so one answer overheard on the air gives away the whole password",
         1},
        {"a default password of four characters",
         [](SceneFiles& f) { f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 1, "* gst1"); },
         "PSWD.LIS:1: warning:", "the default password of line 1 has only 4 characters", 1},
        {"a Windows-1252 e acute in a password",
         [](SceneFiles& f) {
             // One byte for the letter, so the 4 + 1 + 8 = 13 characters are counted alike on both
             // sides and only that one position goes wrong. That makes it a warning; in the plain
             // password of the next case the same kind of byte spoils the whole reply, and it is
             // an error.
             f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 2, "VE2AMY mQ7v\xE9T2kX9pLw");
         },
         "PSWD.LIS:2: warning:",
         "the password of line 2 (13 characters) holds the byte E9, which is \xC3\xA9 in "
         "Windows-1252 but \xCE\x98 in code page 437, which GATEKEEP compares: typed as the "
         "letter, it never matches, so VE2AMY is refused whenever a challenge asks for the "
         "position of it",
         1},
        {"a Windows-1252 a grave in a plain password",
         [](SceneFiles& f) { f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 7, "VE2RLY **for\xE0ward"); },
         "PSWD.LIS:7: error:",
         "the byte E0, which is \xC3\xA0 in Windows-1252 but \xCE\xB1 in code page 437, which "
         "GATEKEEP compares: typed as the letter, it never matches, so VE2RLY never sends it "
         "right",
         2},
        {"a Windows-1252 letter in the master password",
         [](SceneFiles& f) { setCnfLine(f, 17, "Cl\xE9-1994-Sysop"); }, "GATEKEEP.CNF:17: warning:",
         "setting 5 (master password) holds the byte E9, which is \xC3\xA9 in Windows-1252 but "
         "\xCE\x98 in code page 437",
         1},
        {"PSWD.LIS readable by group and others", [](SceneFiles&) {}, "PSWD.LIS:1: warning:",
         "PSWD.LIS can be read by its group and by others (mode 0644), and it holds passwords "
         "as they are; keep it to the user that runs the BBS: chmod 600 PSWD.LIS",
         1,
         [](const Scene& scene) {
             // Read and write for the owner is 6, read for the group 4 and for others 4: the 0644
             // that the finding prints.
             setMode(scene, "PSWD.LIS",
                     perms::owner_read | perms::owner_write | perms::group_read |
                         perms::others_read);
         }},
        {"GATEKEEP.CNF readable by its group", [](SceneFiles&) {},
         "GATEKEEP.CNF:1: warning:", "GATEKEEP.CNF can be read by its group (mode 0640)", 1,
         [](const Scene& scene) {
             // 6 for the owner, 4 for the group, nothing for others: mode 0640, so the finding
             // must speak of the group alone.
             setMode(scene, "GATEKEEP.CNF",
                     perms::owner_read | perms::owner_write | perms::group_read);
         }},
        {"PSWD.LIS writable by others", [](SceneFiles&) {}, "PSWD.LIS:1: error:",
         "PSWD.LIS can be written by others (mode 0602), and it holds passwords as they are; "
         "whoever writes it chooses who gets in",
         2,
         [](const Scene& scene) {
             // 6 for the owner and 2 for others: mode 0602. Others may write but not read, and the
             // case is an error and no warning, because whoever writes the list decides who gets
             // in.
             setMode(scene, "PSWD.LIS",
                     perms::owner_read | perms::owner_write | perms::others_write);
         }},
        {"KITTY.CNF with six address lines",
         [](SceneFiles& f) {
             addLine(f, "ZOX/KITTY.CNF", "Tel. 555-0199");
             addLine(f, "ZOX/KITTY.CNF", "ve2pkt@example.org");
         },
         "ZOX/KITTY.CNF:8: warning:",
         "KITTY shows only the first four lines that are no comments as the address (here lines "
         "4, 5, 6 and 7; a blank line counts as one and is not shown), so this line and 1 more "
         "below it are never shown; keep the address to four lines",
         1},
        {"KITTY.CNF whose blank line pushes the last one out",
         [](SceneFiles& f) {
             f["ZOX/KITTY.CNF"] = dosText(
                 {"# address", "VE2PKT club", "", "1234, rue des Erables", "Quebec", "Canada"});
         },
         "ZOX/KITTY.CNF:6: warning:", "(here lines 2, 3, 4 and 5", 1},
        {"a questionnaire beyond GATEKEEP's call counter",
         [](SceneFiles& f) { f["QUESTION.NOV"] = numberedQuestions(32767); },
         "QUESTION.NOV:32769: note:",
         "a new user is asked 32767 questions, but GATEKEEP's call counter, which numbers the "
         "question to show, stops at 32767 (16 bits): question 32767, here, is the last ever "
         "shown, and the questionnaire is never complete",
         0},
        {"a common bulletin of 100 KB",
         [](SceneFiles& f) { f["COMMUN.BVN"] = repeatedLines(std::string(80, '='), 1250); },
         "COMMUN.BVN:1: note:",
         "GATEKEEP sends these 102500 bytes to every station without a bulletin of its own, on "
         "each connection, which takes about 14 minutes at 1200 baud (120 bytes a second)",
         0},
        {"a new-user welcome of two minutes",
         [](SceneFiles& f) {
             // 200 lines of 72 bytes and the 12 bytes of the last line make 14412 bytes, 120.1
             // seconds at 120 bytes a second, hence "2.0 minutes". The question at the end keeps
             // out the warning about a welcome that asks nothing.
             f["NOUVEAU.BVN"] = repeatedLines(std::string(70, '-'), 200) + "Your name?\r\n";
         },
         "NOUVEAU.BVN:1: note:",
         "GATEKEEP sends these 14412 bytes to every new user, on "
         "connecting, which takes about 2.0 minutes",
         0},
        {"a station's bulletin of two minutes",
         [](SceneFiles& f) { f["VE2AMY.BVN"] = repeatedLines(std::string(70, '*'), 200); },
         "VE2AMY.BVN:1: note:", "to VE2AMY on each connection", 0},
        {"a refusal text of two minutes",
         [](SceneFiles& f) { f["PSWD.NEG"] = repeatedLines(std::string(70, '!'), 200); },
         "PSWD.NEG:1: note:", "to every station refused for want of a password", 0},
        {"an exempt gate value beyond 65535", [](SceneFiles& f) { setCnfLine(f, 27, "70000"); },
         "GATEKEEP.CNF:27: warning:",
         "setting 9 (exempt gate value) \"70000\" is outside 0 to 65535, the gate values that a "
         "host passes: GATEKEEP reads it as 4464 (numbers wrap at 65536), as it reads gate 4464, "
         "so the stations that come in at gate 4464 are asked no password",
         1},
        {"a negative exempt gate value", [](SceneFiles& f) { setCnfLine(f, 27, "-3"); },
         "GATEKEEP.CNF:27: warning:",
         "GATEKEEP reads it as -3 (numbers wrap at 65536), as it "
         "reads gate 65533",
         1},
        {"a negative total",
         [](SceneFiles& f) { addLine(f, "ZOX/KITTY.DAT", "VE2DAN;-20;20.00;12-01-2026"); },
         "ZOX/KITTY.DAT:5: warning:",
         "the total \"-20\" is negative: KITTY shows VE2DAN \"You total to date is: $$-20\"; "
         "write the amount contributed, without a sign",
         1},
        {"a last amount with a decimal comma",
         [](SceneFiles& f) { addLine(f, "ZOX/KITTY.DAT", "VE2DAN;40.00;12,50;12-01-2026"); },
         "ZOX/KITTY.DAT:5: warning:",
         "the last amount \"12,50\" is not an amount: KITTY shows VE2DAN \"Your last "
         "contribution is of 12-01-2026, to the amount of $$12,50\"; write the cents after a "
         "point: 12.50",
         1},
        {"a total that is a word",
         [](SceneFiles& f) { addLine(f, "ZOX/KITTY.DAT", "VE2DAN;twenty;20.00;12-01-2026"); },
         "ZOX/KITTY.DAT:5: warning:", "the total \"twenty\" is not an amount", 1},
        {"a total without a date: KITTY says due, GATEKEEP reminds nobody",
         [](SceneFiles& f) { addLine(f, "ZOX/KITTY.DAT", "VE2DOT;10.00"); },
         "ZOX/KITTY.DAT:5: warning:",
         "VE2DOT has a total but no date: KITTY tells it \"Your yearly contribution is due "
         "since",
         1},
        {"a date without a total: GATEKEEP reminds, KITTY asks nothing",
         [](SceneFiles& f) { addLine(f, "ZOX/KITTY.DAT", "VE2DOT;;;01-15-2025"); },
         "ZOX/KITTY.DAT:5: warning:",
         "while KITTY tells it \"You are not required any contribution.\" (the total is empty)", 1},
    };
}

} // namespace

TEST(GatekeepCheck, EachNewFindingInAFixture)
{
    expectEachFinding(newFindingCases());
}

// The settings file is in code page 437 and the terminal in UTF-8, so each letter of a setting has
// to be converted before it is shown, and a byte that would act on the terminal must not reach it.
TEST(GatekeepCheck, SettingsAreShownAsTheirLetters)
{
    // Code page 437 shown in the terminal's UTF-8; a control byte by its number.
    Scene scene;
    SceneFiles files = setUpFiles();
    // The literal is broken after the first \x82 on purpose: a hex escape goes on for as long as
    // hex digits follow, and the "c" of the next piece is one. Written in one piece, it would be
    // read as a single escape with a larger value.
    setCnfLine(files, 15,
               "Contr\x93le de s\x82"
               "curit\x82 \x07^MMot de passe:");
    // The byte 8A is an e with a grave accent in code page 437. It stands as a word of its own
    // behind the two callsigns, so those stay as they were.
    setCnfLine(files, 24, "VE2SYS VE2RLY \x8A");
    putBbs(scene, files);
    const RunResult check = runCheck(scene, {});
    // 93 becomes the two UTF-8 bytes of the o with a circumflex and 82 those of the e with an
    // acute. The control byte 07 is printed as the four characters \x07, while the ^M, two
    // ordinary characters in the file, stays as written.
    EXPECT_NE(check.output.find("  4 challenge prompt   \"Contr\xC3\xB4le de s\xC3\xA9"
                                "curit\xC3\xA9 "
                                "\\x07^MMot de passe:\"   (line 15)\n"),
              std::string::npos)
        << check.output;
    EXPECT_NE(check.output.find("  8 no-remind list     \"VE2SYS VE2RLY \xC3\xA8\"   (line 24)\n"),
              std::string::npos)
        << check.output;
}

// The counterpart of the test before: each case comes close to one of the findings without being a
// mistake, so that a rule made too strict shows up here.
TEST(GatekeepCheck, WhatLooksLikeANewFindingButIsRight)
{
    // A code page 437 é, a blank line below the four address lines, a bulletin of a minute, 200
    // questions, the highest gate value, amounts with thousands, and a date without a total for a
    // station that GATEKEEP does not remind: the example stays clean.
    const std::vector<std::pair<std::string, std::function<void(SceneFiles&)>>> cases = {
        {"a code page 437 e acute in a password",
         [](SceneFiles& f) { f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 2, "VE2AMY mQ7v\x82T2kX9"); }},
        {"a blank fifth address line", [](SceneFiles& f) { addLine(f, "ZOX/KITTY.CNF", "   "); }},
        {"a bulletin of exactly a minute",
         [](SceneFiles& f) { f["COMMUN.BVN"] = repeatedLines(std::string(70, '='), 100); }},
        {"200 questions, which gatekeep-host runs to their end",
         [](SceneFiles& f) { f["QUESTION.NOV"] = numberedQuestions(200); }},
        {"gate 65535", [](SceneFiles& f) { setCnfLine(f, 27, "65535"); }},
        {"amounts with thousands",
         [](SceneFiles& f) { addLine(f, "ZOX/KITTY.DAT", "VE2DAN;1,250.00;1,000;12-01-2026"); }},
        {"a date without a total on the no-remind list",
         [](SceneFiles& f) {
             // The same kind of line draws a warning for VE2DOT. Here the station is VE2SYS, which
             // setting 8 of the example names, so GATEKEEP does not remind it and the two programs
             // do not contradict each other.
             f["ZOX/KITTY.DAT"] = withLine(f["ZOX/KITTY.DAT"], 4, "VE2SYS;;;01-15-2025");
         }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        Scene scene;
        SceneFiles files = setUpFiles();
        change(files);
        putBbs(scene, files);
        // With the default --quiet the settings and the notes are left out, so an empty output
        // means that there is no warning and no error.
        const RunResult check = runCheck(scene);
        EXPECT_SAME_BYTES(check.output, "");
        EXPECT_EQ(check.exitCode, 0);
    }
}

TEST(GatekeepCheck, ALedgerLineTheTwoProgramsReadApart)
{
    // What the finding says, held against what GATEKEEP and KITTY tell the station.
    Scene scene;
    SceneFiles files = setUpFiles();
    // The fields are callsign, total, last amount and date. Here both amounts are empty and the
    // date is there: KITTY goes by the empty total, GATEKEEP by the date.
    addLine(files, "ZOX/KITTY.DAT", "VE2DOT;;;01-15-2025");
    putBbs(scene, files);
    const RunResult check = runCheck(scene);
    EXPECT_NE(check.output.find("ZOX/KITTY.DAT:5: warning: GATEKEEP reminds VE2DOT on every "
                                "connection that its contribution is due since "),
              std::string::npos)
        << check.output;
    // KITTY takes its root from the environment, while GATEKEEP finds the same ledger by setting
    // 7, a path inside the scene. Both runs therefore read one file.
    RunOptions kittyRoot;
    kittyRoot.environment = {"KITTY_ROOT=" + scene.dir.string()};
    // The last word of the call is the gate. Gate 3 is the example's exempt gate value, so no
    // password challenge comes into this run.
    const RunResult reminded = runGatekeep(scene, "VE2DOT 0 x 0 x 3");
    // rfind from position 0 can match at the start alone, so this asks whether the output begins
    // with the reminder. The number of days behind it grows with time and is left out.
    EXPECT_EQ(reminded.output.rfind("Your annual contribution is now due\r\nsince ", 0), 0u)
        << visibleBytes(reminded.output);
    // For an empty total recordStatus gives this one line and returns before it looks at the date,
    // so KITTY says nothing of the days although the ledger has a date.
    const RunResult kitty = runProgram(programPath("KITTY"), {"VE2DOT"}, scene, kittyRoot);
    EXPECT_NE(kitty.output.find("\r\nYou are not required any contribution.\r\n"),
              std::string::npos)
        << visibleBytes(kitty.output);

    // Two fields: KITTY counts from the empty date, GATEKEEP reminds nobody.
    putFile(scene, "ZOX/KITTY.DAT",
            withLine(fileBytes(scene, "ZOX/KITTY.DAT"), 5, std::string("VE2DOT;10.00")));
    // Now the line has a total and neither an amount nor a date, and the two programs change
    // roles: KITTY counts the days, GATEKEEP keeps silent.
    const RunResult twoFields = runCheck(scene);
    const RunResult told = runProgram(programPath("KITTY"), {"VE2DOT"}, scene, kittyRoot);
    const std::size_t due = told.output.find("Your yearly contribution is due since");
    // An ASSERT and not an EXPECT, because the next line cuts the text at this position, and
    // substr throws for npos.
    ASSERT_NE(due, std::string::npos) << visibleBytes(told.output);
    // The number of days depends on the day of the run, so the line is taken from KITTY's own
    // output, up to its CR, and put into the expected finding. That also proves that the check
    // quotes KITTY word for word.
    const std::string dueLine = told.output.substr(due, told.output.find('\r', due) - due);
    EXPECT_SAME_BYTES(twoFields.output,
                      "ZOX/KITTY.DAT:5: warning: the last amount is empty: KITTY shows VE2DOT "
                      "\"Your last contribution is of , to the amount of $$\", with no amount; "
                      "write the amount, such as 20.00\n"
                      "ZOX/KITTY.DAT:5: warning: VE2DOT has a total but no date: KITTY tells it "
                      "\"" +
                          dueLine +
                          "\" (an empty date counts from long ago), while GATEKEEP reminds "
                          "nobody of a line without a date; write the date of the last "
                          "contribution as MM-DD-YYYY\n");
    // The same call as above, at the exempt gate. The word must not occur anywhere in the output,
    // neither in a reminder nor in an invitation.
    const RunResult notReminded = runGatekeep(scene, "VE2DOT 0 x 0 x 3");
    EXPECT_EQ(notReminded.output.find("contribution"), std::string::npos)
        << visibleBytes(notReminded.output);
}

TEST(GatekeepCheck, AMissingSettingsLineIsToldOnceAsAShift)
{
    struct Case {
        std::string name;
        std::size_t removed; // the line of the example's GATEKEEP.CNF left out
        std::string finding;
    };
    const Case cases[] = {
        {"the master password's line", 17,
         "GATEKEEP.CNF:18: error: the file holds only 8 of the nine settings, because a line is "
         "missing: setting 5 (master password) has no line of its own, so every line below it "
         "moved up by one place: line 18 (the member list) is read as setting 5 (master "
         "password), line 20 (the ledger) as setting 6 (member list), line 23 (the no-remind "
         "list) as setting 7 (ledger), line 26 (the exempt gate value) as setting 8 (no-remind "
         "list), and setting 9 (exempt gate value) is empty. Worst: line 18, meant as the member "
         "list, is now the master password: whoever types the member list's name passes any "
         "challenge; "
         "setting 7 (ledger) now holds \"VE2SYS VE2RLY\", which names no file: the contribution "
         "reminder is off; setting 9 (exempt gate value) is empty, so the stations that come in "
         "at gate 3 are asked for passwords. Put the missing line back in its place\n"},
        {"the sysop's line", 10,
         "GATEKEEP.CNF:14: error: the file holds only 8 of the nine settings, because a line is "
         "missing: setting 2 (sysop callsign) or setting 3 (BBS callsign) has no line of its "
         "own, so every line below it moved up by one place: line 14 (the challenge prompt) is "
         "read as setting 3 (BBS callsign), line 16 (the master password) as setting 4 "
         "(challenge prompt), line 18 (the member list) as setting 5 (master password), line 20 "
         "(the ledger) as setting 6 (member list), line 23 (the no-remind list) as setting 7 "
         "(ledger), line 26 (the exempt gate value) as setting 8 (no-remind list), and setting 9 "
         "(exempt gate value) is empty. Worst: line 16, meant as the master password, is now "
         "setting 4, the challenge prompt: every station that is challenged is shown it; setting "
         "7 (ledger) now holds \"VE2SYS VE2RLY\", which names no file: the contribution reminder "
         "is off; setting 9 (exempt gate value) is empty, so the stations that come in at gate 3 "
         "are asked for passwords. Put the missing line back in its place\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        SceneFiles files = setUpFiles();
        setCnfLine(files, c.removed, {});
        putBbs(scene, files);
        const RunResult check = runCheck(scene);
        // The whole output is compared, so the shift has to be told in one finding; a separate
        // complaint about each setting that ended up in the wrong place would fail here.
        EXPECT_SAME_BYTES(check.output, c.finding);
        EXPECT_EQ(check.exitCode, 2);
    }
    // What the finding says of the master password: the prompt shows it to a station. The
    // check's own list of the settings does not.
    Scene scene;
    SceneFiles files = setUpFiles();
    setCnfLine(files, 10, {});
    putBbs(scene, files);
    // The full report, since the settings list is what has to hide the value. It shows the length,
    // 14, and no more.
    const RunResult settings = runCheck(scene, {});
    EXPECT_NE(settings.output.find("  4 challenge prompt   (meant as the master password: not "
                                   "shown, 14 characters)   (line 16)\n"),
              std::string::npos)
        << settings.output;
    EXPECT_EQ(settings.output.find(ownMaster), std::string::npos) << settings.output;
    // Gate 1 is not exempt, so VE2BOB is challenged and gets the prompt to see.
    const RunResult challenge = runGatekeep(scene, "VE2BOB 0 x 0 x 1");
    // The space is part of the proof: the positions of a challenge follow the prompt with a space
    // before them, so the password is found in the place of the prompt.
    EXPECT_NE(challenge.output.find(ownMaster + " "), std::string::npos)
        << visibleBytes(challenge.output);
}

TEST(GatekeepCheck, AFileSavedByALinuxEditorIsOneFinding)
{
    // One finding, with how to mend it; nothing of the content that follows from it. An error
    // where the door hangs on the file, a warning elsewhere.
    struct Case {
        std::string name;
        std::function<void(SceneFiles&)> save;
        std::string finding;
        int exitCode;
    };
    // The door hangs on GATEKEEP.CNF and PSWD.LIS, so those two are errors. The last case gets
    // other advice than the rest: its file is in code page 437 already, and the import converts
    // from UTF-8, so the finding speaks of line ends alone.
    const Case cases[] = {
        {"GATEKEEP.CNF with LF line ends", [](SceneFiles& f) { f[cnf] = unixText(f[cnf]); },
         "GATEKEEP.CNF:1: error: its lines end in LF without CR (Linux line ends): the programs "
         "take an LF for an ordinary character, so the whole file reads as one line; mend it in "
         "its place with gatekeep-edit --import GATEKEEP.CNF GATEKEEP.CNF, which converts a "
         "UTF-8 text with LF line ends to code page 437 with CR LF. The rest of the file is "
         "checked once it is mended\n",
         2},
        {"the ledger with LF line ends",
         [](SceneFiles& f) { f["ZOX/KITTY.DAT"] = unixText(f["ZOX/KITTY.DAT"]); },
         "ZOX/KITTY.DAT:1: warning: its lines end in LF without CR (Linux line ends): the "
         "programs take an LF for an ordinary character, so the whole file reads as one line; "
         "mend it in its place with gatekeep-edit --import ZOX/KITTY.DAT ZOX/KITTY.DAT, which "
         "converts a UTF-8 text with LF line ends to code page 437 with CR LF. The rest of the "
         "file is checked once it is mended\n",
         1},
        {"PSWD.LIS with a byte-order mark",
         [](SceneFiles& f) { f["PSWD.LIS"] = "\xEF\xBB\xBF" + f["PSWD.LIS"]; },
         "PSWD.LIS:1: error: the file begins with the bytes EF BB BF (a UTF-8 byte-order mark): "
         "the programs read them as the first three characters of the first line, which then is "
         "not what it says (a default line, a comment, a setting); mend it in its place with "
         "gatekeep-edit --import PSWD.LIS PSWD.LIS, which converts a UTF-8 text with LF line "
         "ends to code page 437 with CR LF. The rest of the file is checked once it is mended\n",
         2},
        {"KITTY.CNF in code page 437 with LF line ends",
         [](SceneFiles& f) { f["ZOX/KITTY.CNF"] = unixText(f["ZOX/KITTY.CNF"]); },
         "{zox}/KITTY.CNF:1: warning: its lines end in LF without CR (Linux line ends): the "
         "programs take an LF for an ordinary character, so the whole file reads as one line; "
         "end every line with CR LF (an editor set to DOS line ends, or sed -i 's/\\r*$/\\r/' "
         "{zox}/KITTY.CNF). The rest of the file is checked once it is mended\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        SceneFiles files = setUpFiles();
        c.save(files);
        putBbs(scene, files);
        const RunResult check = runCheck(scene);
        // KITTY's files are named by the path of ZOX.
        std::string finding = c.finding;
        // KITTY's files are printed with the full path of ZOX, which is known only once the scene
        // exists. The table therefore writes {zox}, which is filled in here.
        const std::string zox = fs::canonical(scene.dir).string() + "/./ZOX";
        // The finding holds the mark twice, at its start and inside the command, so one
        // replacement is not enough. The loop ends because the path put in does not contain the
        // mark; 5 is the length of "{zox}".
        for (std::size_t at = finding.find("{zox}"); at != std::string::npos;
             at = finding.find("{zox}"))
            finding.replace(at, 5, zox);
        EXPECT_SAME_BYTES(check.output, finding);
        EXPECT_EQ(check.exitCode, c.exitCode);
    }
}

// The note sums up what the default line does to a station, and that depends on three other
// things: the questionnaire, the language and a default password. Each case changes one or two of
// them and then lets a new user connect.
TEST(GatekeepCheck, DefaultLineNotesWithAndWithoutQuestionnaire)
{
    struct Case {
        std::string name;
        std::function<void(SceneFiles&)> change;
        std::string note;
    };
    // The part that is the same in each case. It holds for the bare "*" as well as for the "*"
    // with a password, since either puts passwords in force.
    const std::string head = "PSWD.LIS:1: note: default line: passwords are in force for the "
                             "stations listed below it and for stations not listed; ";
    const Case cases[] = {
        {"with QUESTION.NOV", [](SceneFiles&) {},
         head + "no default password: a new user takes the questionnaire of QUESTION.NOV and is "
                "let in once it is complete, a station not listed sees PSWD.NEG and is "
                "disconnected, and the sysop gets a notice of each\n"},
        {"without QUESTION.NOV", [](SceneFiles& f) { f.erase("QUESTION.NOV"); },
         head + "no default password: a new user sees PSWD.NEW and is disconnected, a station "
                "not listed sees PSWD.NEG and is disconnected, and the sysop gets a notice of "
                "each\n"},
        {"French, without QUESTION.NOV",
         [](SceneFiles& f) {
             // Without the questionnaire a new user is refused with a text, and in French that
             // text is PSWD.NOV where the English one is PSWD.NEW. Both changes are needed for the
             // note to name it.
             f.erase("QUESTION.NOV");
             setCnfLine(f, 8, "Francais");
         },
         head + "no default password: a new user sees PSWD.NOV and is disconnected, a station "
                "not listed sees PSWD.NON and is disconnected, and the sysop gets a notice of "
                "each\n"},
        {"a default password, with QUESTION.NOV",
         [](SceneFiles& f) { f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 1, "* guest123"); },
         head + "a default password: stations not listed, and listed ones without a password, "
                "are challenged on it; a new user takes the questionnaire of QUESTION.NOV and "
                "is let in once it is complete\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        SceneFiles files = setUpFiles();
        c.change(files);
        putBbs(scene, files);
        // Without --quiet, which would leave the note out.
        const RunResult check = runCheck(scene, {});
        EXPECT_NE(check.output.find(c.note), std::string::npos) << check.output;
        // What GATEKEEP does with a new user: the questionnaire's welcome, or the refusal.
        const bool questions = files.count("QUESTION.NOV") != 0;
        // The fourth word, 1, marks a new user, and the last one is gate 1, where passwords are
        // asked. VE2NEW is not in the list, so what it meets comes from the default line and the
        // questionnaire alone.
        const RunResult newUser = runGatekeep(scene, "VE2NEW 0 x 1 x 1");
        // 1 keeps the station connected for its next call, here to answer the first question; 2
        // disconnects it. The case with a default password has a questionnaire too and so also
        // gives 1: the questions come before the password.
        EXPECT_EQ(newUser.exitCode, questions ? 1 : 2) << visibleBytes(newUser.output);
    }
}

TEST(GatekeepCheck, AnUnwritableDirectoryRefusesEveryChallengedStation)
{
    // The finding, and GATEKEEP in such a directory: the challenge is shown, but the answer run
    // finds none, so the right answer is refused and only the master password admits.
    Scene scene;
    SceneFiles files = setUpFiles();
    // Made beforehand, and writable below, so that notices still get through. The finding then
    // speaks of the directory alone; the next test, without this file, expects the added words
    // about MAIL.IN.
    files["MAIL.IN"] = "";
    putBbs(scene, files);
    // Read for all three classes, mode 0444. When the test runs as root, the files belong to root
    // and the programs run as someone else, who needs the right given to others.
    const fs::perms readable =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    // Mode 0555: the directory can be listed and entered, but nothing can be created in it.
    const fs::perms enterable =
        readable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(scene.dir / "PSWD.LIS", readable);
    fs::permissions(scene.dir / "GATEKEEP.CNF", readable);
    fs::permissions(scene.dir / "MAIL.IN", readable | fs::perms::others_write |
                                               fs::perms::owner_write | fs::perms::group_write);
    // Done last, once all files are in place: an ordinary user could not create them any more
    // after this.
    fs::permissions(scene.dir, enterable);
    // Run by root, every program plays an ordinary user (nobody), which may not write here.
    auto asUser = [](std::string program, std::vector<std::string> arguments) {
        // Root may write whatever the modes say, so as root the test would prove nothing. setpriv
        // gives up the rights before it starts the program.
        if (geteuid() == 0) {
            // The program's own path goes in behind the options and before its arguments, which is
            // the order that setpriv expects. This has to happen before `program` is overwritten
            // on the next line.
            arguments.insert(arguments.begin(),
                             {"--reuid=65534", "--regid=65534", "--clear-groups", program});
            program = "setpriv";
        }
        return std::make_pair(program, arguments);
    };
    const auto [checker, checkArguments] =
        asUser(programPath("gatekeep-check"), {"--quiet", "--kitty-root", "."});
    const RunResult check = runProgram(checker, checkArguments, scene);
    EXPECT_NE(check.output.find(".:1: error: this user cannot write the BBS directory: GATEKEEP "
                                "cannot save the positions of a challenge (CALLSIGN.PSW), so the "
                                "answer run finds no challenge and only the master password "
                                "admits: every station that is challenged is refused, after "
                                "three tries as an illegal access, and a new user's answers "
                                "(CALLSIGN.NOV) are lost; run gatekeep-check"),
              std::string::npos)
        << check.output;
    EXPECT_EQ(check.exitCode, 2);

    // The words of a call go to GATEKEEP as one argument, spaces included, and are split there.
    // Captures by reference, so it must not outlive the scene and asUser.
    auto gatekeep = [&](const std::string& tail) {
        const auto [program, arguments] = asUser(programPath("GATEKEEP"), {tail});
        return runProgram(program, arguments, scene);
    };
    // The run cannot save the positions it shows, yet it ends with 1 as for any challenge: the
    // station does not notice until it answers.
    const RunResult first = gatekeep("VE2CAT 0 x 0 x 1");
    EXPECT_EQ(first.exitCode, 1) << visibleBytes(first.output);
    EXPECT_NE(first.output.find("Password: "), std::string::npos);
    // The file that would hold the positions is missing, and the answers below have nothing to be
    // compared with.
    EXPECT_FALSE(hasFile(scene, "VE2CAT.PSW"));
    // Whatever the station answers, even each character of its password, is wrong.
    const RunResult answer = gatekeep("VE2CAT 1 x 0 x 1 aJ9eK");
    EXPECT_EQ(answer.exitCode, 1);
    EXPECT_NE(answer.output.find("Bad password!\r\nTry again.\r\n"), std::string::npos);
    // The second word counts the calls: 3 is the third try, on which the same wrong answer no
    // longer gives 1 with "Try again" but 2, the refusal.
    const RunResult third = gatekeep("VE2CAT 3 x 0 x 1 aJ9eK");
    EXPECT_EQ(third.exitCode, 2);
    EXPECT_NE(third.output.find("Access denied."), std::string::npos);
    // The master password needs no stored positions, so it still admits the station: this is the
    // exception that the finding names.
    EXPECT_EQ(gatekeep("VE2CAT 1 x 0 x 1 " + ownMaster).exitCode, 0);
    // Gives the owner the right to write again. Without it an ordinary user could not delete the
    // files in the directory.
    fs::permissions(scene.dir, fs::perms::owner_all);
}

TEST(GatekeepCheck, WhatTheBbsUserCannotReadOrWrite)
{
    // The check sees what the user that runs it may do. Run by root, it plays an ordinary user
    // (nobody), for whom the directory cannot be written and PSWD.LIS cannot be read.
    Scene scene;
    putBbs(scene, setUpFiles());
    // Read while the modes still allow it, and compared at the end, after they have been restored.
    const SceneFiles before = filesIn(scene);
    const fs::perms readable =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms enterable =
        readable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // The files get 0444 and the subdirectories 0555, for directories need the right to be
    // entered. The walk does not visit the scene's directory itself, so the next line sets that
    // one.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(scene.dir))
        fs::permissions(entry.path(), entry.is_directory() ? enterable : readable);
    fs::permissions(scene.dir, enterable);
    // Has to come after the loop, which would otherwise make the list readable again. With mode 0
    // even the owner cannot read it, unless it is root.
    fs::permissions(scene.dir / "PSWD.LIS", fs::perms::none);

    std::string program = programPath("gatekeep-check");
    std::vector<std::string> arguments = {"--quiet", "--kitty-root", "."};
    // Root reads and writes regardless of modes, so it steps down to the user 65534 first. For an
    // ordinary user the program is run directly, as the owner, and the modes above bind it just
    // the same.
    if (geteuid() == 0) {
        arguments.insert(arguments.begin(),
                         {"--reuid=65534", "--regid=65534", "--clear-groups", program});
        program = "setpriv";
    }
    RunOptions options;
    const RunResult run = runProgram(program, arguments, scene, options);
    // Restored before filesIn reads the scene again: an ordinary user could not read PSWD.LIS at
    // mode 0, and the last comparison would fail for the wrong reason.
    fs::permissions(scene.dir, fs::perms::owner_all);
    fs::permissions(scene.dir / "PSWD.LIS", fs::perms::owner_read | fs::perms::owner_write);
    // Every file is readable by others here, so that the ordinary user may read it: GATEKEEP.CNF
    // is then told to be kept private.
    EXPECT_SAME_BYTES(run.output,
                      "GATEKEEP.CNF:1: warning: GATEKEEP.CNF can be read by its group and by "
                      "others (mode 0444), and it holds passwords as they are; keep it to the "
                      "user that runs the BBS: chmod 600 GATEKEEP.CNF\n"
                      ".:1: error: this user cannot write the BBS directory: GATEKEEP cannot "
                      "save the positions of a challenge (CALLSIGN.PSW), so the answer run finds "
                      "no challenge and only the master password admits: every station that is "
                      "challenged is refused, after three tries as an illegal access, and a new "
                      "user's answers (CALLSIGN.NOV) are lost, and MAIL.IN cannot be made, so "
                      "every notice is lost; run gatekeep-check as the user that runs the BBS, "
                      "and give that user the directory (chown it to that user, chmod 700)\n"
                      "PSWD.LIS:1: error: cannot be read by this user: GATEKEEP disconnects every "
                      "station that reaches the password check at a gate that asks for "
                      "passwords, without telling it why and without a notice to the sysop (a "
                      "new user never reaches it while there is a QUESTION.NOV: the "
                      "questionnaire comes first, and lets it in once it is complete); run "
                      "gatekeep-check as the user "
                      "that runs the BBS, and give that user read permission (chmod 600 and "
                      "chown to that user)\n");
    EXPECT_EQ(run.exitCode, 2) << run.errors;
    // SceneFiles holds names and bytes, so the modes changed by the test itself do not count here.
    EXPECT_EQ(filesIn(scene), before);
}

TEST(GatekeepCheck, TellsWhatGatekeepDoesWithThePasswordList)
{
    // The finding and a run of GATEKEEP on the same directory: a station let in without a
    // challenge while a default line is there, and a list that is there but cannot be read,
    // which shuts the door.
    struct DoorCase {
        // Holds two results for one directory: `verdict` is GATEKEEP's exit code for the station,
        // with 0 let in, 1 challenged and 2 refused, and `exitCode` is that of the check. The
        // mistake works on the scene on disk, because links and directories have no place in a map
        // of files.
        std::string name;
        std::function<void(Scene&)> mistake;
        std::string station;
        int verdict;
        std::string finding;
        std::string phrase;
        int exitCode;
    };
    const std::vector<DoorCase> cases = {
        {"a station without a password above the default line",
         [](Scene& scene) {
             putFile(scene, "PSWD.LIS", "VE2NEW\r\n" + fileBytes(scene, "PSWD.LIS"));
         },
         "VE2NEW", 0, "PSWD.LIS:1: error:",
         "VE2NEW is listed without a password above the default line on line 2", 2},
        {"a station with an empty password above the default line",
         [](Scene& scene) {
             // "**" with nothing behind it is a plain password without a character, so it counts
             // as none. The callsign is in lower case on purpose: VE2NEW is let in by this line,
             // while a station not listed would be refused, so the list is matched regardless of
             // case.
             putFile(scene, "PSWD.LIS", "ve2new **\r\n" + fileBytes(scene, "PSWD.LIS"));
         },
         "VE2NEW", 0, "PSWD.LIS:1: error:", "VE2NEW and it gets in without a challenge", 2},
        {"the default line at the end without a line end",
         [](Scene& scene) {
             const std::string list = fileBytes(scene, "PSWD.LIS");
             putFile(scene, "PSWD.LIS", list.substr(3) + "* guest");
         },
         "VE2EVE", 0, "PSWD.LIS:8: error:", "this default line is never read", 2},
        {"a default password of spaces only",
         [](Scene& scene) {
             const std::string list = fileBytes(scene, "PSWD.LIS");
             putFile(scene, "PSWD.LIS", "*    " + list.substr(1));
         },
         "VE2EVE", 2, "PSWD.LIS:1: note:",
         "a default password of spaces only, which leaves nothing to ask for", 1},
        {"a plain default password, and a station with a space and no password",
         [](Scene& scene) {
             // VE2NEW's line ends in a space, so the station is listed with a password field that
             // is empty. It is then asked for the default password by positions, although that one
             // is written with "**" and is asked plainly of others.
             const std::string list = fileBytes(scene, "PSWD.LIS");
             putFile(scene, "PSWD.LIS", "* **guest\r\nVE2NEW \r\n" + list.substr(3));
         },
         "VE2NEW", 1, "PSWD.LIS:1: note:",
         "while a listed one with a space and nothing after it is challenged on it by positions",
         0},
        {"a password list that links to nothing",
         [](Scene& scene) {
             // The file has to go first, as a link cannot be made over an existing name. The
             // link's target does not exist: the name is there, but it cannot be opened, and that
             // shuts the door, unlike a list that is missing altogether.
             fs::remove(scene.dir / "PSWD.LIS");
             fs::create_symlink(scene.dir / "PSWD.LIS.gone", scene.dir / "PSWD.LIS");
         },
         "VE2AMY", 2, "PSWD.LIS:1: error:", "is a link to nothing", 2},
        {"a password list that is a directory",
         [](Scene& scene) {
             // Again a name that is there and cannot be read as a list, so even a station with a
             // good password is refused.
             fs::remove(scene.dir / "PSWD.LIS");
             fs::create_directory(scene.dir / "PSWD.LIS");
         },
         "VE2AMY", 2, "PSWD.LIS:1: error:",
         "GATEKEEP disconnects every station that reaches the password check", 2},
    };
    for (const DoorCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putBbs(scene, setUpFiles());
        // Unlike in expectEachFinding, this comes after putBbs, on files already written.
        c.mistake(scene);
        const RunResult check = runCheck(scene, {});
        EXPECT_NE(check.output.find(c.finding), std::string::npos) << check.output;
        EXPECT_NE(check.output.find(c.phrase), std::string::npos) << check.output;
        EXPECT_EQ(check.exitCode, c.exitCode) << check.output;
        // A first call at gate 1, which is not exempt, so the password list decides what happens.
        const RunResult run = runGatekeep(scene, c.station + " 0 x 0 x 1");
        EXPECT_EQ(run.exitCode, c.verdict) << visibleBytes(run.output);
        // The pending file must exist exactly when the station was challenged: a station let in or
        // refused must leave none.
        EXPECT_EQ(hasFile(scene, c.station + ".PSW"), c.verdict == 1);
        if (c.verdict == 1) {
            // "**" in the file stands for a challenge on the whole password. The one case that is
            // challenged is to be asked by positions, so the file must hold something else.
            EXPECT_NE(fileBytes(scene, c.station + ".PSW"), "**\r\n");
        }
    }
}

TEST(GatekeepCheck, MemberListIsReadPastACtrlZ)
{
    // GATEKEEP reads the member list whole, a ^Z and what follows it included: VE2DOT, behind the
    // ^Z, is a member (she has no ledger line, so she is invited), and the lower-case callsign
    // behind it is what needs mending, not the ^Z.
    Scene scene;
    putBbs(scene, setUpFiles());
    putFile(scene, "MEMBERS.LIS", "Members:\r\n\x1AVE2DOT Dot\r\nve2bob Bob\r\n");
    const RunResult check = runCheck(scene);
    EXPECT_SAME_BYTES(
        check.output,
        "MEMBERS.LIS:3: warning: the callsign \"ve2bob\" is in lower case: the member "
        "list matches callsigns case-sensitively and callsigns are upper case, so "
        "it names nobody; write VE2BOB\n");
    EXPECT_EQ(check.exitCode, 1);
    // Gate 3 asks no password. The invitation to contribute goes to a member without a ledger
    // line, so its appearance shows that VE2DOT was found behind the ^Z.
    const RunResult run = runGatekeep(scene, "VE2DOT 0 x 0 x 3");
    EXPECT_EQ(run.output.rfind("This BBS is funded in part by its users.\r\n", 0), 0u)
        << visibleBytes(run.output);
}

TEST(GatekeepCheck, SpacesBehindALedgerDateAreNoWrongDate)
{
    // KITTY counts VE2CAT's days from "10-23-2025 " as from "10-23-2025": the date is right.
    Scene scene;
    putBbs(scene, setUpFiles());
    // The space after the year is the point of the test; the rest is the form that the ledger asks
    // for.
    putFile(scene, "ZOX/KITTY.DAT", dosText({"VE2CAT;100.00;25.00;10-23-2025 "}));
    const RunResult check = runCheck(scene);
    EXPECT_SAME_BYTES(check.output, "");
    EXPECT_EQ(check.exitCode, 0);
    // Also with a space behind it, but with a year of two digits: spaces are forgiven, the form of
    // the date is not. The finding quotes the date without the space.
    putFile(scene, "ZOX/KITTY.DAT", dosText({"VE2CAT;100.00;25.00;10-23-26 "}));
    const RunResult shortYear = runCheck(scene);
    EXPECT_NE(shortYear.output.find("ZOX/KITTY.DAT:1: warning: the date \"10-23-26\" is not a "
                                    "date in the form MM-DD-YYYY"),
              std::string::npos)
        << shortYear.output;
    EXPECT_EQ(shortYear.exitCode, 1);
}

// The password is tried with a space at its end, at its start and doubled inside. In each form
// GATEKEEP must refuse exactly what the settings file holds.
TEST(GatekeepCheck, MasterPasswordWithStraySpaces)
{
    // A reply is the station's words joined by single spaces: the master password with a space
    // at an end, or two in a row, is never the reply, whatever the station types.
    for (const std::string master : {"Sysop-Key-1994 ", " Sysop-Key-1994", "Sysop  Key"}) {
        SCOPED_TRACE(master);
        Scene scene;
        SceneFiles files = setUpFiles();
        setCnfLine(files, 17, master);
        putBbs(scene, files);
        const RunResult check = runCheck(scene);
        EXPECT_SAME_BYTES(check.output,
                          "GATEKEEP.CNF:17: warning: setting 5 (master password) has a space at "
                          "its start or end, or two in a row: a reply never has, so the master "
                          "password never matches; remove the spaces\n");
        EXPECT_EQ(check.exitCode, 1);
        // The first call challenges VE2AMY and has to come before the answer, so that the next run
        // has a challenge to answer.
        EXPECT_EQ(runGatekeep(scene, "VE2AMY 0 x 0 x 1").exitCode, 1);
        // The password goes into the call as the file has it, but it comes out of the splitting
        // without its extra spaces and no longer matches. The result, 1, means asked again; a
        // master password that matched would give 0.
        const RunResult answer = runGatekeep(scene, "VE2AMY 1 x 0 x 1 " + master);
        EXPECT_EQ(answer.exitCode, 1) << visibleBytes(answer.output);
    }
}

TEST(GatekeepCheck, KittyFilesAsKittyFindsThem)
{
    // Without --kitty-root the check looks where KITTY looks: $KITTY_ROOT/ZOX, else /ZOX.
    Scene scene;
    putBbs(scene, setUpFiles());
    RunOptions options;
    // runCheck cannot be used here, since it adds --kitty-root to each run; the point is what the
    // check does without it.
    options.environment = {"KITTY_ROOT=" + scene.dir.string()};
    const RunResult rooted = runProgram(programPath("gatekeep-check"), {"--quiet"}, scene, options);
    EXPECT_SAME_BYTES(rooted.output, "");
    EXPECT_EQ(rooted.exitCode, 0);

    // The directory named here does not exist. GATEKEEP's ledger, by setting 7, is still found in
    // the scene, so the warning concerns the place where KITTY would look.
    options.environment = {"KITTY_ROOT=" + (scene.dir / "elsewhere").string()};
    const RunResult elsewhere =
        runProgram(programPath("gatekeep-check"), {"--quiet"}, scene, options);
    EXPECT_NE(elsewhere.output.find("/elsewhere/ZOX/KITTY.DAT:1: warning: KITTY's ledger is "
                                    "missing"),
              std::string::npos)
        << elsewhere.output;
    EXPECT_EQ(elsewhere.exitCode, 1);
}

TEST(GatekeepCheck, DirectoryOnTheCommandLine)
{
    // Findings name the files by the directory given, so that an editor opens them from here.
    Scene scene;
    SceneFiles files = setUpFiles();
    // The slash belongs to the prefix, which is put directly before each name.
    putBbs(scene, files, "bbs/");
    putFile(scene, "bbs/EXEMPT.LIS", dosText({"VE2RLY ", "VE2SYS"}));
    RunOptions options;
    // Both paths are given from the directory in which the check runs: the value of --kitty-root
    // is not taken from inside the BBS directory named behind it.
    const RunResult run = runProgram(programPath("gatekeep-check"),
                                     {"--quiet", "--kitty-root", "bbs", "bbs"}, scene, options);
    EXPECT_EQ(run.output.rfind("bbs/EXEMPT.LIS:1: warning: the line \"VE2RLY \" has a space", 0),
              0u)
        << run.output;
    EXPECT_EQ(run.exitCode, 1);

    const RunResult missing =
        runProgram(programPath("gatekeep-check"), {"nowhere"}, scene, options);
    // 3 is kept apart from the results of a check, 0 to 2, so that a script can tell a directory
    // that was not checked from one with errors. Standard output stays empty, as there are no
    // findings to print.
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_SAME_BYTES(missing.output, "");
}

TEST(GatekeepCheck, HelpAndVersion)
{
    Scene scene;
    const RunResult help = runProgram(programPath("gatekeep-check"), {"--help"}, scene);
    // Only the start is compared, so that the options listed in the help, and the number of the
    // version below, can change without this test.
    EXPECT_EQ(help.output.rfind("Usage: gatekeep-check ", 0), 0u);
    EXPECT_EQ(help.exitCode, 0);
    const RunResult version = runProgram(programPath("gatekeep-check"), {"--version"}, scene);
    EXPECT_EQ(version.output.rfind("gatekeep-check ", 0), 0u);
    EXPECT_EQ(version.output.back(), '\n');
    EXPECT_EQ(version.exitCode, 0);
}

namespace {

// The quotes of the last column of a table of pitfalls in a document, each as a whole; the table
// is the one whose heading row is given.
std::vector<std::string> pitfallQuotes(const std::string& document, const std::string& heading)
{
    std::ifstream in(sourcePath(document), std::ios::binary);
    const std::string readme(std::istreambuf_iterator<char>(in), {});
    std::size_t at = readme.find(heading);
    std::vector<std::string> quotes;
    // A heading that was reworded gives no quotes at all. The caller demands a minimum number, so
    // that this does not pass as a table without mistakes.
    if (at == std::string::npos)
        return quotes;
    // The inner search finds the end of the heading row and the outer one the end of the rule
    // below it; one past that is the first row of the table.
    at = readme.find('\n', readme.find('\n', at) + 1) + 1; // past the heading and its rule
    // The table ends at the first line that does not begin with a bar, such as the blank line
    // behind it.
    while (at < readme.size() && readme[at] == '|') {
        const std::size_t end = readme.find('\n', at);
        const std::string row = readme.substr(at, end - at);
        // The bar that closes the row. The one before it opens the last column, so in "| a | b |
        // `x` |" the column is " `x` |". A quote must therefore hold no bar of its own, or it
        // would be cut there.
        const std::size_t last = row.rfind('|');
        const std::string column = row.substr(row.rfind('|', last - 1) + 1);
        // Backquotes are taken in pairs, and one cell may hold several quotes. The loop has no
        // step of its own: its last statement looks for the next opening one behind the closing
        // one just used.
        for (std::size_t open = column.find('`'); open != std::string::npos;) {
            const std::size_t close = column.find('`', open + 1);
            // What stands between the two marks, without them. The marks must be balanced in each
            // row for the pairs to come out right.
            quotes.push_back(column.substr(open + 1, close - open - 1));
            open = column.find('`', close + 1);
        }
        at = end + 1;
    }
    return quotes;
}

// Runs the program as an ordinary user (nobody) when the test runs as root, so that the modes of
// the files hold for it.
RunResult runAsOrdinaryUser(std::string program, std::vector<std::string> arguments,
                            const Scene& scene)
{
    // As root, the path of the program moves into the arguments and setpriv takes its place;
    // otherwise the call goes through unchanged. The modes bind the program in both cases.
    if (geteuid() == 0) {
        arguments.insert(arguments.begin(),
                         {"--reuid=65534", "--regid=65534", "--clear-groups", program});
        program = "setpriv";
    }
    return runProgram(program, arguments, scene);
}

// The check, as the ordinary user, of the example with the modes that `modes` gives it.
std::string checkAsOrdinaryUser(const std::function<void(const Scene&)>& modes)
{
    Scene scene;
    putBbs(scene, setUpFiles());
    const fs::perms readable =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    // Opens all files for reading and all subdirectories for entering, so that what `modes` closes
    // afterwards is the one obstacle. The scene's own directory is not visited, so `modes` has to
    // set it, and both callers do.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(scene.dir))
        fs::permissions(entry.path(), entry.is_directory()
                                          ? readable | fs::perms::owner_exec |
                                                fs::perms::group_exec | fs::perms::others_exec
                                          : readable);
    // After the loop, or the loop would undo it.
    modes(scene);
    const RunResult check =
        runAsOrdinaryUser(programPath("gatekeep-check"), {"--kitty-root", "."}, scene);
    // Gives the owner its rights back once the output is in hand, so that the scene can be cleared
    // away again.
    fs::permissions(scene.dir, fs::perms::owner_all);
    return check.output;
}

} // namespace

TEST(GatekeepCheck, ThePitfallTablesQuoteTheCheck)
{
    // Every message that the sysop's guide quotes in its table of mistakes is what the check
    // prints for that mistake.
    std::vector<CheckCase> cases = mistakeCases();
    // The lists of the other tests serve a second time here, now for the words that they make the
    // check print; what each case expects is not looked at.
    for (const std::vector<CheckCase>& added : {newFindingCases(), newSysopMistakes()})
        cases.insert(cases.end(), added.begin(), added.end());
    // Mistakes that the guide quotes and the other lists do not hold. Their finding, phrase and
    // exit code are left blank because this test does not use them.
    const std::vector<CheckCase> more = {
        {"*secret as the default line",
         [](SceneFiles& f) { f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 1, "*secret"); }, "", "", 0},
        {"a station without a password above the default line",
         [](SceneFiles& f) { f["PSWD.LIS"] = "VE2NEW\r\n" + f["PSWD.LIS"]; }, "", "", 0},
        {"the only default line last, without a line end",
         [](SceneFiles& f) { f["PSWD.LIS"] = f["PSWD.LIS"].substr(3) + "*"; }, "", "", 0},
        {"the sysop's line missing", [](SceneFiles& f) { setCnfLine(f, 10, {}); }, "", "", 0},
        {"a default line too long to hold",
         [](SceneFiles& f) {
             // 70000 characters are more than the 65536 bytes of a line that the programs hold,
             // which is enough to draw the finding without a large file.
             f["PSWD.LIS"] = withLine(f["PSWD.LIS"], 1, "* " + std::string(70000, 'x'));
         },
         "", "", 0},
        {"a space after the master password",
         [](SceneFiles& f) { setCnfLine(f, 17, ownMaster + " "); }, "", "", 0},
        {"a bulletin saved as UTF-8",
         [](SceneFiles& f) { f["COMMUN.BVN"] = dosText({"Caf\xC3\xA9 du club"}); }, "", "", 0},
        {"a bulletin without a line end at its end", [](SceneFiles& f) { f["COMMUN.BVN"] += "73"; },
         "", "", 0},
        {"a list that links to nothing", [](SceneFiles&) {}, "", "", 0,
         [](const Scene& scene) {
             fs::remove(scene.dir / "PSWD.LIS");
             fs::create_symlink(scene.dir / "PSWD.LIS.gone", scene.dir / "PSWD.LIS");
         }},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    // The output of all runs in one string. A quote passes if any run printed it, so the test
    // proves that the wording exists and not which mistake draws it.
    std::string printed;
    for (const CheckCase& c : cases) {
        Scene scene;
        SceneFiles files = setUpFiles();
        c.mistake(files);
        putBbs(scene, files);
        if (c.inScene)
            c.inScene(scene);
        // The full report, because the guide may quote notes as well.
        printed += runCheck(scene, {}).output;
    }
    // KITTY's ledger where KITTY looks, here not set.
    Scene unrooted;
    putBbs(unrooted, setUpFiles());
    RunOptions elsewhere;
    // A root without a ZOX, to draw the message about a ledger missing where KITTY looks.
    // runProgram is called directly, as runCheck would name the scene as the root.
    elsewhere.environment = {"KITTY_ROOT=" + (unrooted.dir / "elsewhere").string()};
    printed += runProgram(programPath("gatekeep-check"), {}, unrooted, elsewhere).output;
    // What the user that runs the BBS cannot read or write.
    printed += checkAsOrdinaryUser([](const Scene& scene) {
        // Two obstacles at once: the list cannot be read, and the directory, at mode 0555, cannot
        // be written. One run thus gives both messages.
        fs::permissions(scene.dir / "PSWD.LIS", fs::perms::none);
        fs::permissions(scene.dir, fs::perms::owner_read | fs::perms::owner_exec |
                                       fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    });
    // The reverse of the run before: the directory can be written by all, mode 0777, but MAIL.IN
    // in it is read-only, so challenges can be saved while notices cannot. The file is created
    // first, since the loop over the modes has already run.
    printed += checkAsOrdinaryUser([](const Scene& scene) {
        putFile(scene, "MAIL.IN", "");
        fs::permissions(scene.dir / "MAIL.IN",
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        fs::permissions(scene.dir, fs::perms::all);
    });

    // A table of one row for now: a second document with the same kind of table needs its path and
    // its heading row here. The heading must match the document letter for letter, since it is
    // searched for as it stands.
    const struct {
        const char* document;
        const char* heading;
    } tables[] = {
        {"docs/sysop-guide.md", "| Mistake | What happens | gatekeep-check |"},
    };
    for (const auto& table : tables) {
        SCOPED_TRACE(table.document);
        const std::vector<std::string> quotes = pitfallQuotes(table.document, table.heading);
        // Without a lower bound the loop below would pass with nothing to compare, as it would
        // when the heading is not found.
        EXPECT_GT(quotes.size(), 40u);
        // Each quote must occur as it stands, so a quote in the guide cannot shorten a message in
        // the middle; a part of one, taken whole, is enough.
        for (const std::string& quote : quotes)
            EXPECT_NE(printed.find(quote), std::string::npos) << "the table quotes: " << quote;
    }
}
