// Whole runs of gatekeep-edit with a scripted editor (a shell script that changes the file):
// what lands in the sysop's file, what is refused and left untouched, its owner and mode, two
// edits at once, --print and --import, and the questions asked on a terminal.
#include "tests/e2e/harness.hpp"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// A BBS directory in bbs/ of the scene, KITTY's files in bbs/ZOX, the editor scripts beside it.
SceneFiles exampleBbs()
{
    return {
        {"bbs/GATEKEEP.CNF", dosText({"English", "VE2SYS", "VE2PKT", "Password:", "Own-Key-7q2W",
                                      "MEMBERS.LIS", "ZOX/KITTY.DAT", "VE2SYS", "3"})},
        {"bbs/PSWD.LIS", dosText({"*", "VE2AMY t5Rk8mQ2wZx7", "VE2SYS *"})},
        {"bbs/MEMBERS.LIS", dosText({"VE2AMY Amy"})},
        {"bbs/COMMUN.BVN", dosText({"Welcome."})},
        {"bbs/NOUVEAU.BVN", dosText({"Your name?"})},
        {"bbs/ZOX/KITTY.DAT", dosText({"VE2AMY;60.00;20.00;11-17-2025"})},
        {"bbs/ZOX/KITTY.CNF", dosText({"VE2SYS", "1 Main Street", "Montreal", "Canada"})},
    };
}

// An editor: a shell script that gets the private copy as "$1".
void putEditor(const Scene& scene, const std::string& name, const std::string& body)
{
    putFile(scene, name, "#!/bin/sh\n" + body + "\n");
    // The script is started by its path through the "#!" line, which needs the execute bit. Mode
    // 0700 lets only its owner (or root) start it, so a test that runs gatekeep-edit as another
    // user has to open it up afterwards.
    fs::permissions(scene.dir / name, fs::perms::owner_all);
}

// gatekeep-edit with the editor script "editor" of the scene, on standard input (never a
// terminal here) the input given.
RunResult runEdit(const Scene& scene, const std::vector<std::string>& arguments,
                  const std::string& input = "", const std::vector<std::string>& environment = {})
{
    // An existing directory is no error here, so one scene can take several runs.
    // expectNothingLeft needs this directory to exist.
    fs::create_directories(scene.dir / "tmp");
    RunOptions options;
    options.input = input;
    const std::string editor = (scene.dir / "editor").string();
    // Both variables name the same script, so it does not matter which of them is looked at first.
    // TMPDIR puts the private copy inside the scene, where expectNothingLeft can look for remains
    // of it.
    options.environment = {"VISUAL=" + editor, "EDITOR=" + editor,
                           "TMPDIR=" + (scene.dir / "tmp").string(),
                           "KITTY_ROOT=" + (scene.dir / "bbs").string()};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    return runProgram(programPath("gatekeep-edit"), arguments, scene, options);
}

// Nothing of an edit stays behind: no private copy, no lock file, no new file not renamed.
void expectNothingLeft(const Scene& scene)
{
    // is_empty throws when the directory is missing, so tmp must have been made before, by
    // runEdit, runOnTerminal or the test itself. The walk below covers bbs only and looks for the
    // mark anywhere in a name, as in ".PSWD.LIS.gatekeep-edit-lock"; files left in other
    // directories need a check of their own.
    EXPECT_TRUE(fs::is_empty(scene.dir / "tmp"));
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(scene.dir / "bbs"))
        EXPECT_EQ(entry.path().filename().string().find(".gatekeep-edit"), std::string::npos)
            << entry.path();
}

// The mask 07777 drops the file type and keeps the permission bits with setuid, setgid and sticky,
// so the result compares directly with an octal mode. stat follows a link to its target. When it
// fails, the failure is recorded and the zeroed structure gives mode 0.
mode_t modeOf(const Scene& scene, const std::string& name)
{
    struct stat status {};
    EXPECT_EQ(::stat((scene.dir / name).c_str(), &status), 0) << name;
    return status.st_mode & 07777;
}

// The word "struct" is needed in the return type, because the function stat has the same name and
// hides the type. The whole structure is returned so that a test can compare owner, group and
// inode number from before and after an edit.
struct stat statusOf(const Scene& scene, const std::string& name)
{
    struct stat status {};
    EXPECT_EQ(::stat((scene.dir / name).c_str(), &status), 0) << name;
    return status;
}

std::string everyByte()
{
    std::string bytes;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end. In the result LF (10) comes before CR (13), so both stand alone, and the ^Z (26)
    // lies in the middle of the text.
    for (int byte = 0; byte < 256; ++byte)
        bytes += static_cast<char>(byte);
    return bytes;
}

// An editor that writes the text again as it got it, and one that ends a last line left open,
// as vi and most editors do when they save.
const char* const rewritingEditor =
    R"(content=$(cat "$1"; printf x); printf '%s' "${content%x}" > "$1")";
// od -c prints a line feed as the two characters \n, which the shell can compare, while $( ) would
// strip a real one. The line end is added only to a file that is not empty and whose last byte is
// another one. The closing exit 0 is needed because the && chain fails when there is nothing to
// add, and a failing editor makes gatekeep-edit give up.
const char* const lineEndingEditor =
    R"sh([ -s "$1" ] && [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" != '\n' ] && printf '\n' >> "$1"; exit 0)sh";

} // namespace

TEST(Edit, AFileThatIsNotChangedStaysByteForByte)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The control-byte case needs the s suffix: without it the string would be built from a plain
    // char pointer and end at the NUL, so the bytes after "e" would not be tested. The cases
    // without a final line end matter most with lineEndingEditor, which does change the private
    // copy although the sysop typed nothing.
    const Case cases[] = {
        {"CR LF lines", dosText({"*", "VE2AMY t5Rk8mQ2wZx7"})},
        {"a last line without a line end", "*\r\nVE2AMY t5Rk8mQ2wZx7"},
        {"a ^Z end mark", dosText({"*", "VE2AMY abc"}) + "\x1A"},
        {"two ^Z end marks after an open line", "*\r\nVE2AMY abc\x1A\x1A"},
        {"code page 437 letters and graphics", "Bienvenue \x82\x8A\x87 \xB0\xB1\xB2\xDB \xFF\r\n"},
        {"control bytes, a CR and an LF alone, NUL", "a\tb\x01\x1B[1m\x7F\r\nc\rd\ne\0f\x1A"
                                                     "g\r\n"s},
        {"every byte", everyByte()},
        {"an empty file", ""},
    };
    // rewritingEditor prints an x after the text because $( ) strips trailing line feeds;
    // "${content%x}" then takes the x off again, so the text's own line ends survive. Each pair of
    // editor and case gets a fresh scene, since the steps below may write the file.
    for (const char* const editor : {rewritingEditor, lineEndingEditor}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", editor " + editor);
            Scene scene;
            putFiles(scene, exampleBbs());
            putFile(scene, "bbs/PSWD.LIS", c.bytes);
            putEditor(scene, "editor", editor);
            const RunResult run = runEdit(scene, {"bbs/PSWD.LIS"});
            EXPECT_SAME_BYTES(fileBytes(scene, "bbs/PSWD.LIS"), c.bytes);
            // The comparison is exact, so it also shows that no finding of the check is printed
            // for an unchanged file, even when its content, such as everyByte, is no sensible
            // password list.
            EXPECT_EQ(run.errors, "gatekeep-edit: bbs/PSWD.LIS is unchanged\n");
            EXPECT_EQ(run.exitCode, 0);
            expectNothingLeft(scene);

            // The printed view taken back in gives the same bytes too.
            const RunResult printed = runEdit(scene, {"--print", "bbs/PSWD.LIS"});
            EXPECT_EQ(printed.exitCode, 0);
            // The printed view leaves out the ^Z end mark, so the import has to take it from the
            // file that is still in place. That is why the text goes back over the same file and
            // not into a new one.
            const RunResult imported =
                runEdit(scene, {"--import", "-", "bbs/PSWD.LIS"}, printed.output);
            EXPECT_SAME_BYTES(fileBytes(scene, "bbs/PSWD.LIS"), c.bytes);
            EXPECT_EQ(imported.exitCode, 0) << imported.errors;
        }
    }
}

TEST(Edit, WhatTheEditorWritesLandsAsDosText)
{
    // warned has a default so that just the case with a warning has to name it. The editor text is
    // a raw string: its backslashes reach the shell untouched, and printf or sed turns them into
    // bytes there.
    struct Case {
        const char* what;
        std::string file;   // PSWD.NOV, the French bulletin
        std::string editor; // what the editor does to "$1"
        std::string after;
        bool warned = false; // gatekeep-check warns of the last line of PSWD.NOV
    };
    // The octal escapes are UTF-8: \303\251 is é and lands as 82, \303\250 is è and lands as 8A,
    // \303\247 is ç and lands as 87. \342\206\220 is the left arrow, which code page 437 draws for
    // byte 1B. Whether the last line ends is taken from the old file and not from the editor:
    // "Salut" was open, so the line feed after "Au revoir." is dropped; "Bonjour." was ended, so
    // "Salut" gets a CR LF.
    const Case cases[] = {
        {"French letters become code page 437 with CR LF", dosText({"Bonjour."}),
         R"(printf 'Votre mot de passe est refus\303\251, apr\303\250s trois essais; re\303\247u.\n' >> "$1")",
         dosText(
             {"Bonjour.", "Votre mot de passe est refus\x82, apr\x8As trois essais; re\x87u."})},
        {"a line changed in place", dosText({"Bonjour.", "Au revoir."}),
         R"(sed -i 's/Bonjour/Bienvenue \xc3\xa0 VE2PKT/' "$1")",
         dosText({"Bienvenue \x85 VE2PKT.", "Au revoir."})},
        {"a last line left open stays open, below a new line", "Bonjour.\r\nSalut",
         R"(printf '\nAu revoir.\n' >> "$1")", "Bonjour.\r\nSalut\r\nAu revoir.", true},
        {"a last line ended stays ended when the editor drops its line end", dosText({"Bonjour."}),
         R"(printf 'Bonjour.\nSalut' > "$1")", dosText({"Bonjour.", "Salut"})},
        {"the ^Z end mark stays after the new text", dosText({"Bonjour."}) + "\x1A",
         R"(printf 'Salut\n' >> "$1")", dosText({"Bonjour.", "Salut"}) + "\x1A"},
        {"CR LF from an editor set to DOS line ends", dosText({"Bonjour."}),
         R"(printf 'Salut\r\n' >> "$1")", dosText({"Bonjour.", "Salut"})},
        {"a drawn control character becomes its byte", dosText({"Bonjour."}),
         R"(printf '\342\206\220[1mgras\n' >> "$1")", dosText({"Bonjour.", "\x1B[1mgras"})},
        {"a byte-order mark that the editor puts first is dropped", dosText({"Bonjour."}),
         R"(printf '\357\273\277Bonjour!\n' > "$1")", dosText({"Bonjour!"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        putFiles(scene, exampleBbs());
        putFile(scene, "bbs/PSWD.NOV", c.file);
        putEditor(scene, "editor", c.editor);
        const RunResult run = runEdit(scene, {"bbs/PSWD.NOV"});
        EXPECT_SAME_BYTES(fileBytes(scene, "bbs/PSWD.NOV"), c.after);
        // rfind with position 0 matches only at the start, so a result of 0 means "begins with";
        // the same form is used throughout. The line is 3 because the new text is "Bonjour.",
        // "Salut" and the open "Au revoir.". Only the start is compared, which leaves the
        // warning's wording free. Without a warning nothing at all may be printed.
        if (c.warned)
            EXPECT_EQ(run.errors.rfind("bbs/PSWD.NOV:3: warning: ", 0), 0u) << run.errors;
        else
            EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.exitCode, 0);
        expectNothingLeft(scene);
    }
}

TEST(Edit, ACharacterThatCodePage437LacksLeavesTheFileUntouched)
{
    struct Case {
        const char* what;
        std::string editor;
        std::string errors;
    };
    const Case cases[] = {
        {"oe ligature", R"(printf 'VE2ZOE \305\223uvre\n' >> "$1")",
         "gatekeep-edit: bbs/PSWD.LIS, line 4, column 8: U+0153 (\xC5\x93) cannot be written in "
         "code page 437\n"},
        {"typographic apostrophe", R"(sed -i '2s/t5R/t5\xe2\x80\x99R/' "$1")",
         "gatekeep-edit: bbs/PSWD.LIS, line 2, column 10: U+2019 (\xE2\x80\x99) cannot be "
         "written in code page 437\n"},
        {"a Latin-1 byte", R"(printf 'VE2ZOE caf\351\n' >> "$1")",
         "gatekeep-edit: bbs/PSWD.LIS, line 4, column 11: the byte E9, which begins no UTF-8 "
         "character (the text is not UTF-8)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        const SceneFiles before = exampleBbs();
        putFiles(scene, before);
        putEditor(scene, "editor", c.editor);
        const RunResult run = runEdit(scene, {"bbs/PSWD.LIS"});
        EXPECT_SAME_BYTES(fileBytes(scene, "bbs/PSWD.LIS"), before.at("bbs/PSWD.LIS"));
        // Standard input is not a terminal here, so no question is asked: the refusal and the line
        // that the file is left as it was are all that is printed. The same refusal on a terminal
        // offers to edit again, as the EditOnATerminal tests show.
        EXPECT_EQ(run.errors, c.errors + "gatekeep-edit: bbs/PSWD.LIS is left as it was\n");
        EXPECT_EQ(run.exitCode, 1);
        expectNothingLeft(scene);
    }
}

TEST(Edit, AnErrorOfTheCheckLeavesTheFileUntouchedAndAWarningDoesNot)
{
    Scene scene;
    const SceneFiles before = exampleBbs();
    putFiles(scene, before);
    // A byte-order mark drawn as code page 437 draws it: the three bytes come back, and "*" is
    // no longer a default line.
    putEditor(scene, "editor", R"(sed -i '1s/^/\xe2\x88\xa9\xe2\x95\x97\xe2\x94\x90/' "$1")");
    // The three characters put before "*" become the bytes EF, BB and BF when they are written in
    // code page 437. They are ordinary characters to the editor, so they are not dropped as a real
    // byte-order mark (U+FEFF) at the start of the text is; the check of the new bytes has to
    // catch them.
    const RunResult refused = runEdit(scene, {"bbs/PSWD.LIS"});
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/PSWD.LIS"), before.at("bbs/PSWD.LIS"));
    EXPECT_EQ(refused.errors.rfind("bbs/PSWD.LIS:1: error: ", 0), 0u) << refused.errors;
    // The line feed at the start of the pattern makes the summary begin a line of its own after
    // the finding. "1 error" also fixes the count: the lines that follow the damaged one must not
    // add errors.
    EXPECT_NE(refused.errors.find("\ngatekeep-edit: bbs/PSWD.LIS is left as it was: the new text "
                                  "has 1 error\n"),
              std::string::npos)
        << refused.errors;
    EXPECT_EQ(refused.exitCode, 1);
    expectNothingLeft(scene);

    // A warning is shown, and the file is written. The ledger lies in ZOX: it is checked as
    // KITTY's, in a copy of ZOX.
    putEditor(scene, "editor", R"(printf 've2zed;10.00;10.00;01-15-2026\n' >> "$1")");
    const RunResult warned = runEdit(scene, {"bbs/ZOX/KITTY.DAT"});
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/ZOX/KITTY.DAT"),
                      dosText({"VE2AMY;60.00;20.00;11-17-2025", "ve2zed;10.00;10.00;01-15-2026"}));
    EXPECT_EQ(warned.errors.rfind("bbs/ZOX/KITTY.DAT:2: warning: ", 0), 0u) << warned.errors;
    EXPECT_NE(warned.errors.find("ve2zed"), std::string::npos) << warned.errors;
    EXPECT_EQ(warned.exitCode, 0);
    expectNothingLeft(scene);

    // Findings about the other files are not the edit's: the missing QUESTION.NOV and PSWD.NEG
    // say nothing about an edit of the common bulletin.
    putEditor(scene, "editor", R"(printf 'Bonne journ\303\251e.\n' >> "$1")");
    const RunResult quiet = runEdit(scene, {"bbs/COMMUN.BVN"});
    // The literal is split after \x82 because "e" is a hexadecimal digit: written in one piece,
    // the escape would run on and take the "e" as part of the number.
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/COMMUN.BVN"), dosText({"Welcome.", "Bonne journ\x82"
                                                                               "e."}));
    EXPECT_EQ(quiet.errors, "");
    EXPECT_EQ(quiet.exitCode, 0);
}

TEST(Edit, OwnerGroupAndModeAreKept)
{
    Scene scene;
    putFiles(scene, exampleBbs());
    ::chmod((scene.dir / "bbs/PSWD.LIS").c_str(), 0600);
    ::chmod((scene.dir / "bbs/COMMUN.BVN").c_str(), 0640);
    // Only root may give a file to another user, so the foreign owner 1234 and group 5678 are
    // tried only then. For any other user the test still compares owner and group with what they
    // were before.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((scene.dir / "bbs/PSWD.LIS").c_str(), 1234, 5678), 0);
    }
    // Taken after the chmod and chown above and before the edit, so that it holds the state the
    // edit must keep. Its inode number serves below to show the replacement: the new file exists
    // beside the old one until it takes its place, so the two numbers cannot be the same.
    const struct stat before = statusOf(scene, "bbs/PSWD.LIS");
    putEditor(scene, "editor", R"(printf 'VE2BOB b9Nc2zH8tRy4\n' >> "$1")");
    for (const char* const name : {"bbs/PSWD.LIS", "bbs/COMMUN.BVN"}) {
        const RunResult run = runEdit(scene, {name});
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.errors;
    }
    const struct stat after = statusOf(scene, "bbs/PSWD.LIS");
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (root) {
        EXPECT_EQ(after.st_uid, 1234u);
        EXPECT_EQ(after.st_gid, 5678u);
    }
    // Replaced whole: a new file took the old one's place.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/PSWD.LIS"),
                      dosText({"*", "VE2AMY t5Rk8mQ2wZx7", "VE2SYS *", "VE2BOB b9Nc2zH8tRy4"}));
    // A new file made with a plain 0666 under the usual umask 022 would end as 0644. Getting 0640
    // here, and 0600 above, shows that the old mode is put on the new file and not left to the
    // umask.
    EXPECT_EQ(modeOf(scene, "bbs/COMMUN.BVN"), 0640u);
    expectNothingLeft(scene);
}

// A new file made by another user than the owner would give the file to that user: the BBS
// user might then no longer read its own password list.
TEST(Edit, AnotherUsersFileIsRefusedBeforeTheEditorStarts)
{
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv, to run as another user";
    Scene scene;
    putFiles(scene, exampleBbs());
    // The editor would leave a mark: it must not run.
    putEditor(scene, "editor", R"(touch ran)");
    fs::create_directories(scene.dir / "tmp");
    // The empty name stands for the scene's own directory. All four are opened to everybody, so
    // that the other user can reach the file, write the directory and run the editor (made 0700 by
    // putEditor). Otherwise the run could fail for a lack of permission before it came to the
    // question of the owner.
    for (const char* const name : {"", "bbs", "tmp", "editor"})
        fs::permissions(scene.dir / name, fs::perms::all);
    ::chmod((scene.dir / "bbs/PSWD.LIS").c_str(), 0644);
    RunOptions options;
    const std::string editor = (scene.dir / "editor").string();
    options.environment = {"VISUAL=" + editor, "EDITOR=" + editor,
                           "TMPDIR=" + (scene.dir / "tmp").string()};
    // runEdit cannot be used, since the program started is setpriv, which changes the user and
    // then runs gatekeep-edit. --clear-groups drops root's supplementary groups too, so that no
    // group permission helps the other user.
    const RunResult run = runProgram("/usr/bin/setpriv",
                                     {"--reuid=65534", "--regid=65534", "--clear-groups",
                                      programPath("gatekeep-edit"), "bbs/PSWD.LIS"},
                                     scene, options);
    EXPECT_EQ(run.errors.rfind("gatekeep-edit: cannot keep the owner of bbs/PSWD.LIS: it belongs "
                               "to the user root, and the new file would belong to this user; "
                               "run gatekeep-edit as root (sudo -u root gatekeep-edit "
                               "bbs/PSWD.LIS)\n",
                               0),
              0u)
        << run.errors;
    EXPECT_EQ(run.exitCode, 3);
    // The editor script would have made the file "ran" in the scene. That it is missing shows that
    // the refusal comes before the sysop has typed anything that would then be lost.
    EXPECT_FALSE(fs::exists(scene.dir / "ran"));
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/PSWD.LIS"), exampleBbs().at("bbs/PSWD.LIS"));
    EXPECT_EQ(modeOf(scene, "bbs/PSWD.LIS"), 0644u);
    expectNothingLeft(scene);
}

// What the system said is what the sysop reads: a directory, a file or a temporary directory
// that this user may not write or read is "Permission denied", never another error that a later
// call left behind. Run as nobody, since root may write anything.
TEST(Edit, WhatThisUserMayNotDoIsNamedAsTheSystemSaysIt)
{
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv, to run as a user that permissions hold";
    struct Case {
        const char* what;
        std::string file;               // edited, as named on the command line
        std::vector<std::string> modes; // NAME=MODE, after the example BBS is put
        std::string problem;            // after "gatekeep-edit: "; BBS for the directory's path
    };
    // The messages name a file as it was typed ("bbs/PSWD.LIS") but its directory by its full
    // path, hence the mark BBS in the texts. The cases with a lock file left behind and with an
    // unwritable directory differ by that file alone: where it exists, the making of the lock file
    // no longer fails, and the directory itself has to be named as the obstacle.
    const Case cases[] = {
        {"a directory that it cannot write",
         "bbs/PSWD.LIS",
         {"bbs=0755", "bbs/PSWD.LIS=0666"},
         "cannot make the lock file BBS/.PSWD.LIS.gatekeep-edit-lock: Permission denied"},
        {"a new file in a directory that it cannot write",
         "bbs/EXEMPT.LIS",
         {"bbs=0755"},
         "cannot make the lock file BBS/.EXEMPT.LIS.gatekeep-edit-lock: Permission denied"},
        {"a directory that it cannot write, with a lock file left in it",
         "bbs/PSWD.LIS",
         {"bbs=0755", "bbs/PSWD.LIS=0666", "bbs/.PSWD.LIS.gatekeep-edit-lock=0644"},
         "cannot write the directory BBS, where the new PSWD.LIS is made before it takes the "
         "place of the old one: Permission denied"},
        {"a MAIL.IN that it cannot write",
         "bbs/MAIL.IN",
         {"bbs=0777", "bbs/MAIL.IN=0644"},
         "cannot write bbs/MAIL.IN: Permission denied"},
        {"a file that it cannot read",
         "bbs/PSWD.LIS",
         {"bbs=0777", "bbs/PSWD.LIS=0600"},
         "cannot read bbs/PSWD.LIS: Permission denied"},
        {"a temporary directory that it cannot write",
         "bbs/MAIL.IN",
         {"bbs=0777", "bbs/MAIL.IN=0666", "tmp=0755"},
         "cannot make a private directory in TMP: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        SceneFiles files = exampleBbs();
        files["bbs/MAIL.IN"] = dosText({"SP VE2SYS < GATEK", "New user: VE2NEW", "/EX"});
        putFiles(scene, files);
        // The new text is given with --import, so no editor script is needed and nothing but the
        // permissions under test can stop the run.
        putFile(scene, "text", "VE2AMY mQ7vT2kX9pLw\n");
        fs::create_directories(scene.dir / "tmp");
        for (const char* const name : {"", "tmp"})
            fs::permissions(scene.dir / name, fs::perms::all);
        // Applied after the directories are opened to everybody, so a case can close one again, as
        // "tmp=0755" does. "bbs=0755" splits into the name "bbs" and the text after the "=", read
        // in base 8. A file that the example lacks, such as the lock file, is made empty first,
        // because chmod needs something to work on; root can make it even in a closed directory.
        for (const std::string& mode : c.modes) {
            const std::string name = mode.substr(0, mode.find('='));
            if (!fs::exists(scene.dir / name))
                putFile(scene, name, "");
            ::chmod((scene.dir / name).c_str(),
                    static_cast<mode_t>(std::stoul(mode.substr(name.size() + 1), nullptr, 8)));
        }
        const SceneFiles before = filesIn(scene);
        RunOptions options;
        options.environment = {"TMPDIR=" + (scene.dir / "tmp").string(),
                               "KITTY_ROOT=" + (scene.dir / "bbs").string()};
        const RunResult run = runProgram("/usr/bin/setpriv",
                                         {"--reuid=65534", "--regid=65534", "--clear-groups",
                                          programPath("gatekeep-edit"), "--import",
                                          (scene.dir / "text").string(), c.file},
                                         scene, options);
        std::string problem = c.problem;
        // The directory of the file is reported with links resolved, so its mark becomes the
        // canonical path, while the temporary directory is reported as TMPDIR gives it. Both marks
        // are three letters long, which the replace below relies on. Being in capitals, BBS does
        // not match the "bbs/" of a typed file name.
        for (const auto& [mark, path] : {std::pair{"BBS", fs::canonical(scene.dir / "bbs")},
                                         std::pair{"TMP", scene.dir / "tmp"}}) {
            if (const std::size_t at = problem.find(mark); at != std::string::npos)
                problem.replace(at, 3, path.string());
        }
        EXPECT_EQ(run.errors, "gatekeep-edit: " + problem + "\n");
        EXPECT_EQ(run.exitCode, 3);
        // Compared with the snapshot taken after the modes were set, so neither a changed file nor
        // a lock file or temporary file left behind goes unnoticed.
        EXPECT_EQ(filesIn(scene), before);
    }
}

TEST(Edit, ANewFileGetsTheModeOfItsKind)
{
    Scene scene;
    putFiles(scene, exampleBbs());
    // Both files must go first: an edit of an existing file keeps its mode, and here the mode
    // given to a new file is tested. EXEMPT.LIS is not in the example BBS, so it is new already.
    fs::remove(scene.dir / "bbs/PSWD.LIS");
    fs::remove(scene.dir / "bbs/GATEKEEP.CNF");
    putEditor(scene, "editor", R"(cat "$TEXT" > "$1")");
    // The umask can only be read by setting another one, so it is set to 0 and put back at once.
    // The programs started later inherit it. With a umask of 022 EXEMPT.LIS is expected as 0660 &
    // ~022 = 0640, whereas the password list and the settings, which hold passwords, are expected
    // as 0600 whatever the umask is.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const std::vector<std::string> settings = {"English",       "VE2SYS",       "VE2PKT",
                                               "Password:",     "Own-Key-7q2W", "MEMBERS.LIS",
                                               "ZOX/KITTY.DAT", "VE2SYS",       "3"};
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        mode_t mode;
    };
    const Case cases[] = {
        {"bbs/PSWD.LIS", {"*", "VE2AMY abc"}, 0600},
        {"bbs/GATEKEEP.CNF", settings, 0600},
        {"bbs/EXEMPT.LIS", {"VE2RLY"}, static_cast<mode_t>(0660 & ~mask)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (const std::string& line : c.lines)
            text += line + "\n";
        putFile(scene, "text", text);
        // The editor script copies the file named by TEXT over its private copy, so the same
        // script serves all the cases, with "text" written anew for each one.
        const RunResult run =
            runEdit(scene, {c.name}, "", {"TEXT=" + (scene.dir / "text").string()});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_SAME_BYTES(fileBytes(scene, c.name), dosLines(c.lines));
        EXPECT_EQ(modeOf(scene, c.name), c.mode);
    }
    // A new file left empty is not made.
    putEditor(scene, "editor", "exit 0");
    const RunResult empty = runEdit(scene, {"bbs/VE2AMY.BVN"});
    EXPECT_EQ(empty.errors, "gatekeep-edit: bbs/VE2AMY.BVN is not made\n");
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_FALSE(fs::exists(scene.dir / "bbs/VE2AMY.BVN"));
    expectNothingLeft(scene);
}

TEST(Edit, TwoEditsAtOnceLoseNothing)
{
    Scene scene;
    putFiles(scene, exampleBbs());
    // Each editor takes its time, so that the second gatekeep-edit starts while the first one's
    // editor is open.
    putEditor(scene, "editor", R"(sleep 1; printf '%s\n' "$LINE" >> "$1")");
    const std::string program = programPath("gatekeep-edit");
    RunOptions options;
    const std::string editor = (scene.dir / "editor").string();
    fs::create_directories(scene.dir / "tmp");
    options.environment = {"VISUAL=" + editor, "EDITOR=" + editor,
                           "TMPDIR=" + (scene.dir / "tmp").string(), "PROGRAM=" + program};
    // The first edit is in its editor for about a second; the second starts 0.3 seconds later,
    // must wait, and opens its own editor only afterwards. LINE is set for each process by itself,
    // so one script appends two different lines. "wait" with a process number gives that edit's
    // own exit status, and the messages of both arrive together in errors.
    const RunResult both = runProgram(
        "/bin/sh",
        {"-c", R"(LINE='VE2BOB b9Nc2zH8tRy4' "$PROGRAM" bbs/PSWD.LIS </dev/null & first=$!
sleep 0.3
LINE='VE2CAT Jk4pW8sLe2Qa' "$PROGRAM" bbs/PSWD.LIS </dev/null & second=$!
wait $first; echo "first $?"; wait $second; echo "second $?")"},
        scene, options);
    EXPECT_EQ(both.output, "first 0\nsecond 0\n");
    EXPECT_NE(both.errors.find("gatekeep-edit: bbs/PSWD.LIS is being edited by another "
                               "gatekeep-edit (process "),
              std::string::npos)
        << both.errors;
    EXPECT_NE(both.errors.find("); waiting for that edit to end\n"), std::string::npos);
    // VE2CAT after VE2BOB, with both present, shows that the second edit read the file only once
    // the first had written it. Had it taken its copy before waiting, VE2BOB's line would be
    // missing or the edit refused as a change by another program.
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/PSWD.LIS"),
                      dosText({"*", "VE2AMY t5Rk8mQ2wZx7", "VE2SYS *", "VE2BOB b9Nc2zH8tRy4",
                               "VE2CAT Jk4pW8sLe2Qa"}));
    expectNothingLeft(scene);
}

TEST(Edit, MailInIsRewrittenInPlaceAndKeepsWhatGatekeepAppends)
{
    Scene scene;
    putFiles(scene, exampleBbs());
    const std::string notice = dosText({"SP VE2SYS < GATEK", "Illegal access: VE2XYZ", "/EX"});
    // The stray line is the last one before the ^Z, so the sysop's deletion and the program's
    // appending meet at the same place in the file: the hardest spot to put the two together.
    putFile(scene, "bbs/MAIL.IN", notice + dosText({"a stray line"}) + "\x1A");
    const struct stat before = statusOf(scene, "bbs/MAIL.IN");
    // While the editor is open MAIL.IN is not locked, and GATEKEEP appends a notice (over the ^Z,
    // as it does); the sysop takes the stray line out.
    const std::string appended = dosText({"SP VE2SYS < GATEK", "New user: VE2NEW", "/EX"});
    putFile(scene, "appended", appended);
    // flock --nonblock fails at once if somebody holds the lock; the script then exits with 1,
    // which makes the edit fail and the test with it. truncate takes off the one byte of the ^Z
    // before the notice is appended to the real file. The sed works on "$1", the private copy,
    // which does not have the new notice.
    putEditor(scene, "editor",
              R"(flock --nonblock bbs/MAIL.IN true || exit 1
truncate -s -1 bbs/MAIL.IN; cat appended >> bbs/MAIL.IN
sed -i '/a stray line/d' "$1")");
    const RunResult run = runEdit(scene, {"bbs/MAIL.IN"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // While the editor ran, the file held the notice, the stray line and the appended notice, and
    // the private copy held the first notice alone. The result joins both changes. No ^Z is
    // expected, since the appending removed it. The inode number must stay as well: a program that
    // has MAIL.IN open would otherwise go on writing to a file that no longer bears the name.
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/MAIL.IN"), notice + appended);
    EXPECT_EQ(statusOf(scene, "bbs/MAIL.IN").st_ino, before.st_ino);
    expectNothingLeft(scene);
}

TEST(Edit, AChangeByAnotherProgramMeanwhileIsNotOverwritten)
{
    Scene scene;
    putFiles(scene, exampleBbs());
    // Kept to its owner, as the sysop's guide asks, so that the edit's check warns of nothing.
    ::chmod((scene.dir / "bbs/PSWD.LIS").c_str(), 0600);
    // The script changes both sides: VE2BOB goes into the real file, as another program would
    // write it, and VE2CAT into the private copy. Without the second change there would be nothing
    // to write and so no conflict to find.
    putEditor(scene, "editor", R"(printf 'VE2BOB secret\r\n' >> bbs/PSWD.LIS
printf 'VE2CAT otherpw\n' >> "$1")");
    const RunResult run = runEdit(scene, {"bbs/PSWD.LIS"});
    EXPECT_EQ(run.errors, "gatekeep-edit: bbs/PSWD.LIS was changed by another program while it "
                          "was being edited; it is left as that program left it\n");
    EXPECT_EQ(run.exitCode, 1);
    // VE2BOB is there and VE2CAT is not: the other program's change wins and the sysop's is given
    // up. Only MAIL.IN, which is expected to grow during an edit, has both changes put together.
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/PSWD.LIS"),
                      dosText({"*", "VE2AMY t5Rk8mQ2wZx7", "VE2SYS *", "VE2BOB secret"}));
    expectNothingLeft(scene);
}

TEST(Edit, ALinkIsFollowedAndKept)
{
    Scene scene;
    putFiles(scene, exampleBbs());
    putFile(scene, "elsewhere/PASSWORDS", dosText({"*"}));
    fs::remove(scene.dir / "bbs/PSWD.LIS");
    fs::create_symlink(scene.dir / "elsewhere/PASSWORDS", scene.dir / "bbs/PSWD.LIS");
    putEditor(scene, "editor", R"(printf 'VE2AMY abc\n' >> "$1")");
    const RunResult run = runEdit(scene, {"bbs/PSWD.LIS"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(fs::is_symlink(scene.dir / "bbs/PSWD.LIS"));
    EXPECT_SAME_BYTES(fileBytes(scene, "elsewhere/PASSWORDS"), dosText({"*", "VE2AMY abc"}));
    // expectNothingLeft walks bbs only, so the directory that the link leads to is counted here:
    // PASSWORDS must be its one entry, without a lock file or a new file beside it. The
    // default-constructed iterator is the end of the range.
    EXPECT_EQ(std::distance(fs::directory_iterator(scene.dir / "elsewhere"), {}), 1);
    expectNothingLeft(scene);
}

TEST(Edit, PrintShowsTheTextAsTheEditorGetsIt)
{
    Scene scene;
    putFiles(scene, exampleBbs());
    putFile(scene, "bbs/PSWD.NOV", "Refus\x82 \x8A\x87\r\na\tb\x1B\rc\x01\r\nopen\x1A");
    const RunResult run = runEdit(scene, {"--print", "bbs/PSWD.NOV"});
    // é, è and ç come out as UTF-8 and the tab stays. The control bytes are drawn as code page 437
    // draws them: 1B as a left arrow, the CR that stands alone as a note, 01 as a face. CR LF
    // becomes LF, the open last line gets no line end, and the ^Z is not shown. The literal is
    // split before "c" because that letter is a hexadecimal digit and would join \xAA.
    EXPECT_SAME_BYTES(run.output, "Refus\xC3\xA9 \xC3\xA8\xC3\xA7\na\tb\xE2\x86\x90\xE2\x99\xAA"
                                  "c\xE2\x98\xBA\nopen");
    EXPECT_EQ(run.exitCode, 0);

    // A missing file is an error for --print, with exit status 3, although an edit of the same
    // name would start a new file.
    const RunResult missing = runEdit(scene, {"--print", "bbs/NONE.BVN"});
    EXPECT_EQ(missing.errors, "gatekeep-edit: there is no bbs/NONE.BVN\n");
    EXPECT_EQ(missing.exitCode, 3);
}

TEST(Edit, ImportTakesATextWrittenElsewhere)
{
    struct Case {
        const char* what;
        std::string file; // PSWD.NOV before
        std::string text; // the UTF-8 text imported
        std::string after;
        int exitCode;
    };
    // Here the imported text decides whether the last line ends: the old file was ended, yet "fin"
    // stays open. After an editor it is the old file that decides, since editors add a line end on
    // their own. The ^Z is taken from the old file in both ways, as it has no place in the text.
    const Case cases[] = {
        {"LF lines", dosText({"old"}), "Refus\xC3\xA9.\nAu revoir.\n",
         dosText({"Refus\x82.", "Au revoir."}), 0},
        {"CR LF lines", dosText({"old"}), "Refus\xC3\xA9.\r\nAu revoir.\r\n",
         dosText({"Refus\x82.", "Au revoir."}), 0},
        {"a last line without a line end stays so", dosText({"old"}), "Refus\xC3\xA9.\nfin",
         "Refus\x82.\r\nfin", 0},
        {"the ^Z end mark of the file stays", dosText({"old"}) + "\x1A", "new\n",
         dosText({"new"}) + "\x1A", 0},
        {"oe refused, the file untouched", dosText({"old"}), "Bonjour.\n\xC5\x93uvre\n",
         dosText({"old"}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        putFiles(scene, exampleBbs());
        putFile(scene, "bbs/PSWD.NOV", c.file);
        putFile(scene, "text.txt", c.text);
        // An editor that fails: if --import started it, the run would not end with the status
        // expected, so the cases that succeed also show that no editor is run.
        putEditor(scene, "editor", "exit 3");
        const RunResult fromFile = runEdit(scene, {"--import", "text.txt", "bbs/PSWD.NOV"});
        EXPECT_SAME_BYTES(fileBytes(scene, "bbs/PSWD.NOV"), c.after);
        EXPECT_EQ(fromFile.exitCode, c.exitCode) << fromFile.errors;
        if (c.exitCode != 0) {
            EXPECT_EQ(fromFile.errors,
                      "gatekeep-edit: text.txt, line 2, column 1: U+0153 (\xC5\x93) cannot be "
                      "written in code page 437\ngatekeep-edit: bbs/PSWD.NOV is left as it was\n");
        }

        // The first import has changed the file, so the old content is put back; otherwise the
        // second import would find its text in place already and prove nothing about standard
        // input.
        putFile(scene, "bbs/PSWD.NOV", c.file);
        const RunResult fromInput = runEdit(scene, {"--import=-", "bbs/PSWD.NOV"}, c.text);
        EXPECT_SAME_BYTES(fileBytes(scene, "bbs/PSWD.NOV"), c.after);
        EXPECT_EQ(fromInput.exitCode, c.exitCode) << fromInput.errors;
        expectNothingLeft(scene);
    }

    // A file that a Linux editor wrote in UTF-8 with LF line ends, mended in its place.
    {
        Scene scene;
        putFiles(scene, exampleBbs());
        putFile(scene, "bbs/PSWD.NOV", "Refus\xC3\xA9.\nAu revoir.\n");
        // Source and target are one file, so the text must be read in full before anything is
        // written. The old bytes count only as UTF-8 text here: C3 A9 becomes the one byte 82.
        const RunResult mended = runEdit(scene, {"--import", "bbs/PSWD.NOV", "bbs/PSWD.NOV"});
        EXPECT_SAME_BYTES(fileBytes(scene, "bbs/PSWD.NOV"), dosText({"Refus\x82.", "Au revoir."}));
        EXPECT_EQ(mended.exitCode, 0) << mended.errors;
    }

    // The same check as after an edit.
    Scene scene;
    putFiles(scene, exampleBbs());
    // The same three characters as in the edit test, which become EF, BB and BF before the "*".
    // The text converts without trouble, so the refusal comes from the check of the result and not
    // from the conversion.
    putFile(scene, "text.txt", "\xE2\x88\xA9\xE2\x95\x97\xE2\x94\x90*\n");
    const RunResult refused = runEdit(scene, {"--import", "text.txt", "bbs/PSWD.LIS"});
    EXPECT_EQ(refused.errors.rfind("bbs/PSWD.LIS:1: error: ", 0), 0u) << refused.errors;
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/PSWD.LIS"), exampleBbs().at("bbs/PSWD.LIS"));
}

TEST(Edit, WhatCannotBeDoneLeavesTheFileAsItWas)
{
    Scene scene;
    putFiles(scene, exampleBbs());
    putEditor(scene, "editor", "exit 1");
    const RunResult quit = runEdit(scene, {"bbs/PSWD.LIS"});
    // The status of the editor is reported and gatekeep-edit ends with 1. In the next two runs the
    // file itself cannot be edited, and the exit status is 3.
    EXPECT_EQ(quit.errors, "gatekeep-edit: the editor " + (scene.dir / "editor").string() +
                               " ended with exit status 1; bbs/PSWD.LIS is left as it was\n");
    EXPECT_EQ(quit.exitCode, 1);

    fs::create_directories(scene.dir / "bbs/QUESTION.NOV");
    const RunResult directory = runEdit(scene, {"bbs/QUESTION.NOV"});
    EXPECT_EQ(directory.errors, "gatekeep-edit: bbs/QUESTION.NOV is not a regular file (a "
                                "directory, a pipe or a device)\n");
    EXPECT_EQ(directory.exitCode, 3);

    const RunResult nowhere = runEdit(scene, {"nowhere/PSWD.LIS"});
    EXPECT_EQ(nowhere.errors, "gatekeep-edit: cannot find the directory nowhere: No such file or "
                              "directory\n");
    EXPECT_EQ(nowhere.exitCode, 3);
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/PSWD.LIS"), exampleBbs().at("bbs/PSWD.LIS"));
    expectNothingLeft(scene);
}

TEST(Edit, AFileOrATextTooLargeToHoldIsRefusedBeforeItIsRead)
{
    // gatekeep-edit holds the file and its text: past 16 MiB for a file, and 64 MiB for a text, it
    // refuses, without starting the editor and without a copy of anything.
    const std::string bigFileSize = std::to_string(16 * 1024 * 1024 + 1);
    // One byte past each bound, so the limits themselves are still allowed: 16777217 for a file
    // and 67108865 for a text. Where the size is not known beforehand, as with standard input or
    // /dev/zero, the message can only say "more than 67108864 bytes".
    const std::string bigTextSize = std::to_string(64 * 1024 * 1024 + 1);
    struct Case {
        std::string what;
        std::string command; // after gatekeep-edit, in a shell
        std::string errors;
        int exitCode;
    };
    const Case cases[] = {
        {"edited", "bbs/BIG.BVN",
         "gatekeep-edit: bbs/BIG.BVN is " + bigFileSize +
             " bytes, larger than the 16 MiB that gatekeep-edit edits\n",
         3},
        {"printed", "--print bbs/BIG.BVN",
         "gatekeep-edit: bbs/BIG.BVN is " + bigFileSize +
             " bytes, larger than the 16 MiB that gatekeep-edit edits\n",
         3},
        {"a text to import", "--import big.txt bbs/COMMUN.BVN",
         "gatekeep-edit: cannot take big.txt: it is " + bigTextSize +
             " bytes, larger than the 64 MiB that gatekeep-edit takes for a text\n",
         3},
        {"a text on standard input", "--import - bbs/COMMUN.BVN <big.txt",
         "gatekeep-edit: cannot take standard input: it is more than 67108864 bytes, larger than "
         "the 64 MiB that gatekeep-edit takes for a text\n",
         3},
        // A source without an end is read up to the bound and no further.
        {"a text without an end", "--import /dev/zero bbs/COMMUN.BVN",
         "gatekeep-edit: cannot take /dev/zero: it is more than 67108864 bytes, larger than the 64 "
         "MiB that gatekeep-edit takes for a text\n",
         3},
        {"a text without an end on standard input", "--import - bbs/COMMUN.BVN </dev/zero",
         "gatekeep-edit: cannot take standard input: it is more than 67108864 bytes, larger than "
         "the 64 MiB that gatekeep-edit takes for a text\n",
         3},
        {"a text that makes a file too large", "--import long.txt bbs/COMMUN.BVN",
         "gatekeep-edit: the new text of bbs/COMMUN.BVN is 17825792 bytes, larger than the 16 MiB "
         "that gatekeep-edit writes\ngatekeep-edit: bbs/COMMUN.BVN is left as it was\n",
         1},
    };
    // One scene serves all the cases, since each must leave it as it was; the checks at the end of
    // the loop hold that rule after every run.
    Scene scene;
    putFiles(scene, exampleBbs());
    fs::create_directories(scene.dir / "tmp");
    // 17 MiB (17825792 bytes) lies between the two bounds: small enough to be taken as a text, too
    // large to be written as a file. So this case gets past the first refusal and meets the
    // second, which ends with exit status 1 instead of 3.
    putFile(scene, "long.txt", std::string(17 * 1024 * 1024, 'a'));
    // Files of NUL bytes that take no room on the disk.
    putFile(scene, "bbs/BIG.BVN", "");
    fs::resize_file(scene.dir / "bbs/BIG.BVN", 16 * 1024 * 1024 + 1);
    putFile(scene, "big.txt", "");
    fs::resize_file(scene.dir / "big.txt", 64 * 1024 * 1024 + 1);
    putEditor(scene, "editor", "touch EDITED");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.environment = {"EDITOR=" + (scene.dir / "editor").string(),
                               "TMPDIR=" + (scene.dir / "tmp").string()};
        // A shell is needed for the "<" of some cases, so the command is pasted in unquoted. The
        // program's path comes in as $0, and exec puts gatekeep-edit in the shell's place, so that
        // the exit status is its own.
        const RunResult run = runProgram(
            "sh", {"-c", "exec \"$0\" " + c.command, programPath("gatekeep-edit")}, scene, options);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_SAME_BYTES(run.output, "");
        EXPECT_FALSE(hasFile(scene, "EDITED"));
        EXPECT_EQ(fs::file_size(scene.dir / "bbs/BIG.BVN"), 16u * 1024 * 1024 + 1);
        EXPECT_SAME_BYTES(fileBytes(scene, "bbs/COMMUN.BVN"), exampleBbs().at("bbs/COMMUN.BVN"));
        expectNothingLeft(scene);
    }

    // The editor's copy is read back within the same bound: an editor that leaves it without an
    // end (here a link to /dev/zero) leaves the file as it was.
    putEditor(scene, "editor", R"(ln -sf /dev/zero "$1")");
    const RunResult endless = runEdit(scene, {"bbs/COMMUN.BVN"});
    EXPECT_EQ(endless.exitCode, 3);
    // The private directory has a name that differs from run to run, so the message is compared in
    // two parts: up to "gatekeep-edit." before that name, and from "/COMMUN.BVN" after it.
    EXPECT_TRUE(endless.errors.starts_with("gatekeep-edit: cannot take " +
                                           (scene.dir / "tmp/gatekeep-edit.").string()))
        << endless.errors;
    EXPECT_TRUE(endless.errors.ends_with(
        "/COMMUN.BVN: it is more than 67108864 bytes, larger than the 64 MiB that gatekeep-edit "
        "takes for a text; bbs/COMMUN.BVN is left as it was\n"))
        << endless.errors;
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/COMMUN.BVN"), exampleBbs().at("bbs/COMMUN.BVN"));
    expectNothingLeft(scene);
}

TEST(Edit, TheCommandLine)
{
    // The scene is left empty: neither F nor T exists. That the answers are still about the
    // command line shows that it is judged before any file is looked for.
    Scene scene;
    struct Case {
        std::vector<std::string> arguments;
        std::string errors;
    };
    const Case cases[] = {
        {{"--foo"}, "gatekeep-edit: unknown option --foo; see --help\n"},
        {{"--foo=bar", "F"}, "gatekeep-edit: unknown option --foo; see --help\n"},
        {{"-x", "F"}, "gatekeep-edit: unknown option -x; see --help\n"},
        {{"--print=F"}, "gatekeep-edit: option --print takes no value; see --help\n"},
        {{"F", "--import"}, "gatekeep-edit: option --import needs a value; see --help\n"},
        {{"--print", "--import", "T", "F"},
         "gatekeep-edit: --print and --import do not go together; see --help\n"},
        {{}, "gatekeep-edit: say which FILE; see --help\n"},
        {{"A", "B"}, "gatekeep-edit: one FILE only, not also B; see --help\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const RunResult run = runProgram(programPath("gatekeep-edit"), c.arguments, scene);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.exitCode, 64);
    }
    // "--he" is the start of just one long option, so it is taken as --help, as getopt_long does.
    for (const char* const help : {"-h", "--help", "--he"}) {
        const RunResult run = runProgram(programPath("gatekeep-edit"), {help}, scene);
        EXPECT_EQ(run.output.rfind("Usage: gatekeep-edit FILE\n", 0), 0u) << help;
        EXPECT_EQ(run.exitCode, 0);
    }
    const RunResult version = runProgram(programPath("gatekeep-edit"), {"--version"}, scene);
    EXPECT_EQ(version.output.rfind("gatekeep-edit ", 0), 0u);
    EXPECT_EQ(version.exitCode, 0);
}

// On a terminal: a pseudo-terminal that gives the answers, one to each question.
namespace {

// The child of pty.fork has the terminal as its input, output and error. A question counts as open
// when the text ends with "? " and holds more "(q)uit" than answers given, so one question is not
// answered twice when its text comes in several reads. On Linux, reading fails once the child's
// side is closed, which ends the loop. The terminal turns LF into CR LF, undone before printing.
const char* const terminalDriver = R"(
import os, pty, select, sys, time
answers = sys.argv[1].split(',') if sys.argv[1] else []
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[2], sys.argv[2:])
seen = b''
given = 0
deadline = time.time() + 20
while time.time() < deadline:
    ready, _, _ = select.select([fd], [], [], 0.5)
    if not ready:
        continue
    try:
        data = os.read(fd, 4096)
    except OSError:
        break
    if not data:
        break
    seen += data
    if seen.endswith(b'? ') and seen.count(b'(q)uit') > given and given < len(answers):
        os.write(fd, answers[given].encode() + b'\n')
        given += 1
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(seen.replace(b'\r\n', b'\n'))
sys.exit(os.waitstatus_to_exitcode(status))
)";

RunResult runOnTerminal(const Scene& scene, const std::string& answers,
                        const std::vector<std::string>& arguments)
{
    fs::create_directories(scene.dir / "tmp");
    RunOptions options;
    const std::string editor = (scene.dir / "editor").string();
    options.environment = {"VISUAL=" + editor, "EDITOR=" + editor,
                           "TMPDIR=" + (scene.dir / "tmp").string()};
    // After -c and the script, Python numbers the rest from sys.argv[1]: first the answers,
    // separated by commas, then the program and its words. Since the terminal takes both of its
    // streams, gatekeep-edit's messages are found in the result's output and not in errors.
    std::vector<std::string> command = {"-c", terminalDriver, answers,
                                        programPath("gatekeep-edit")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram("/usr/bin/python3", command, scene, options);
}

} // namespace

TEST(EditOnATerminal, ARefusedCharacterAsksAndQuitLeavesTheFile)
{
    Scene scene;
    putFiles(scene, exampleBbs());
    putEditor(scene, "editor", R"(printf 'VE2ZOE \305\223uvre\n' >> "$1")");
    const RunResult run = runOnTerminal(scene, "q", {"bbs/PSWD.LIS"});
    // The "q" and line end at the close of the expected text are the answer itself, echoed by the
    // terminal.
    EXPECT_EQ(run.output, "gatekeep-edit: bbs/PSWD.LIS, line 4, column 8: U+0153 (\xC5\x93) "
                          "cannot be written in code page 437\n(e)dit again, or (q)uit and leave "
                          "bbs/PSWD.LIS as it was? q\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/PSWD.LIS"), exampleBbs().at("bbs/PSWD.LIS"));
    expectNothingLeft(scene);
}

TEST(EditOnATerminal, EditAgainGivesBackTheTextAsItWasLeft)
{
    Scene scene;
    putFiles(scene, exampleBbs());
    // The first run of the editor writes an oe ligature; the second, on the same text, spells it
    // out.
    putEditor(scene, "editor", R"(if [ -e ran ]; then sed -i 's/\xc5\x93/oe/' "$1"
else touch ran; printf 'VE2ZOE \305\223uvre\n' >> "$1"; fi)");
    // The mark "ran" tells the script which run it is in. Its second run only replaces the
    // ligature, so the line "VE2ZOE oeuvre" can come about only if the editor got back the refused
    // text. Begun again from the file, the sed would find nothing to change. One answer is enough,
    // because the second text passes without a question.
    const RunResult run = runOnTerminal(scene, "e", {"bbs/PSWD.LIS"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/PSWD.LIS"),
                      dosText({"*", "VE2AMY t5Rk8mQ2wZx7", "VE2SYS *", "VE2ZOE oeuvre"}));
    expectNothingLeft(scene);
}

TEST(EditOnATerminal, AnErrorAsksAndWriteAnywayWrites)
{
    struct Case {
        const char* answer;
        bool written;
        int exitCode;
    };
    // An error of the check can be overruled with (w), and the run then counts as a success. A
    // character that code page 437 lacks gives no such choice, as the first question above shows:
    // there is no byte to write for it.
    const Case cases[] = {{"w", true, 0}, {"q", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Scene scene;
        putFiles(scene, exampleBbs());
        putEditor(scene, "editor", R"(sed -i '1s/^/\xe2\x88\xa9\xe2\x95\x97\xe2\x94\x90/' "$1")");
        const RunResult run = runOnTerminal(scene, c.answer, {"bbs/PSWD.LIS"});
        EXPECT_EQ(run.output.rfind("bbs/PSWD.LIS:1: error: ", 0), 0u) << run.output;
        EXPECT_NE(run.output.find("\n(e)dit again, (w)rite bbs/PSWD.LIS anyway, or (q)uit and "
                                  "leave it as it was? " +
                                  std::string(c.answer) + "\n"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.exitCode, c.exitCode);
        // Written anyway, the file begins with EF BB BF, the code page 437 bytes of the three
        // characters that the editor put in, and the rest of it is unchanged.
        EXPECT_SAME_BYTES(fileBytes(scene, "bbs/PSWD.LIS"),
                          c.written ? "\xEF\xBB\xBF" + exampleBbs().at("bbs/PSWD.LIS")
                                    : exampleBbs().at("bbs/PSWD.LIS"));
        expectNothingLeft(scene);
    }
}
