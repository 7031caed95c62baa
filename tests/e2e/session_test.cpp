// Whole runs of bbs-session, the host's side of a dialogue: the words that it passes, the replies
// that it takes, what it shows, and the programs that it cannot run.
#include "tests/e2e/harness.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each run's words, one a line, and "--" after the last, in RUNS.LOG of the BBS directory.
const std::string logWords = "printf '%s\\n' \"$@\" -- >>RUNS.LOG\n";

// Paths in the arguments are relative to the scene. The options are taken by value, so the locale
// added here does not show up in the caller's copy. Tests that need another locale call runProgram
// themselves.
RunResult playSession(const Scene& scene, const std::vector<std::string>& arguments,
                      RunOptions options = {})
{
    // What the session shows is turned into the character set of the locale, so without a fixed
    // one the expected accents would depend on the machine that runs the tests.
    options.environment.push_back("LC_ALL=C.UTF-8");
    return runProgram(programPath("bbs-session"), arguments, scene, options);
}

// The search goes on one byte after each find, so overlapping finds count too: "aa" is twice in
// "aaa". The marks counted in this file, "--\n" and "== run ", cannot overlap themselves.
std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A BBS directory in bbs/ whose listed stations are asked for their passwords at the default gate
// 1 (the exempt gate value is 0), with no master password.
void putPasswordBbs(const Scene& scene, const std::string& passwordList)
{
    // The empty strings keep the places of the settings that are not used, so that "0" stays the
    // ninth line. The fifth is the master password, left empty.
    putFile(scene, "bbs/GATEKEEP.CNF",
            dosText({"English", "SYSOP", "BBS", "Password:", "", "", "", "", "0"}));
    putFile(scene, "bbs/PSWD.LIS", passwordList);
}

// Every entry below a directory of the scene, by its name: its kind, its mode, and its bytes or
// the place a link names. Equal listings are equal directories, byte for byte.
std::map<std::string, std::string> listingOf(const Scene& scene, const std::string& directory)
{
    std::map<std::string, std::string> listing;
    const fs::path root = scene.dir / directory;
    // By default this iterator does not step into a folder reached through a link, so what lies
    // behind the link needs a listing of its own.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        // This asks about the link itself. A plain status() would follow it and describe the file
        // or folder that it names.
        const fs::file_status status = entry.symlink_status();
        // The mode is written as a decimal number, 0644 as 420; it serves only to compare two
        // listings.
        std::string description = std::to_string(static_cast<unsigned>(status.permissions())) + " ";
        if (fs::is_symlink(status))
            description += "link to " + fs::read_symlink(entry.path()).string();
        else if (fs::is_directory(status))
            description += "directory";
        else
            description +=
                "file " + visibleBytes(fileBytes(scene, fs::relative(entry.path(), scene.dir)));
        listing[fs::relative(entry.path(), root).string()] = description;
    }
    return listing;
}

// The files of the scene's tmp/, where a dry run keeps its copies (TMPDIR).
std::vector<std::string> leftInTmp(const Scene& scene)
{
    std::vector<std::string> names;
    // One level is enough, since a copy left behind shows by its top directory. The folder must
    // exist or the iterator throws, so dryRunOptions has to come first.
    for (const fs::directory_entry& entry : fs::directory_iterator(scene.dir / "tmp"))
        names.push_back(entry.path().filename().string());
    return names;
}

RunOptions dryRunOptions(const Scene& scene)
{
    fs::create_directories(scene.dir / "tmp");
    RunOptions options;
    // TMPDIR must stay the first entry, because NoCopyIsLeftWhenTheSessionCannotBePlayed replaces
    // the front one.
    options.environment = {"TMPDIR=" + (scene.dir / "tmp").string(), "SCENE=" + scene.dir.string()};
    return options;
}

// The given mode replaces the old one as a whole, so modes that a test expects do not depend on
// the umask.
void setMode(const Scene& scene, const std::string& name, fs::perms mode)
{
    fs::permissions(scene.dir / name, mode);
}

} // namespace

TEST(SessionReplies, FileRepliesReachGatekeepAsTheHostPassesThem)
{
    Scene scene;
    putFile(scene, "bbs/GATEKEEP.CNF", dosText({"English"}));
    putProgram(scene, "bin/GATEKEEP",
               logWords +
                   "printf 'question %s\\r\\n' \"$2\"\n[ \"$2\" -lt 3 ] && exit 1\nexit 0\n");
    // Two spaces inside, a space at the end, an empty line and a tab: each shows something
    // different about how a reply is cut into words.
    putFile(scene, "replies.txt", "first  reply \r\n\r\nthird\tword\n");

    const RunResult run =
        playSession(scene, {"--dir", "bbs", "--gatekeep", "bin/GATEKEEP", "--new", "--gate", "5",
                            "--replies", "replies.txt", "VE2EVE-7"});

    // Spaces part the words and runs of them count as one, so "first  reply " becomes two words.
    // The empty reply adds no word at all, and the tab does not part "third\tword".
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/RUNS.LOG"),
                      "VE2EVE-7\n0\nx\n1\nx\n5\n--\n"
                      "VE2EVE-7\n1\nx\n1\nx\n5\nfirst\nreply\n--\n"
                      "VE2EVE-7\n2\nx\n1\nx\n5\n--\n"
                      "VE2EVE-7\n3\nx\n1\nx\n5\nthird\tword\n--\n");
    EXPECT_SAME_BYTES(run.output,
                      "\n== run 1: GATEKEEP VE2EVE-7 0 x 1 x 5\n"
                      "question 0\n"
                      "== AskAgain (exit code 1): the host reads one more line from the station\n"
                      ">> first  reply \n"
                      "\n== run 2: GATEKEEP VE2EVE-7 1 x 1 x 5 first reply\n"
                      "question 1\n"
                      "== AskAgain (exit code 1): the host reads one more line from the station\n"
                      ">> \n"
                      "\n== run 3: GATEKEEP VE2EVE-7 2 x 1 x 5\n"
                      "question 2\n"
                      "== AskAgain (exit code 1): the host reads one more line from the station\n"
                      ">> third\tword\n"
                      "\n== run 4: GATEKEEP VE2EVE-7 3 x 1 x 5 third\tword\n"
                      "question 3\n"
                      "== Admit (exit code 0): the station is let in\n"
                      "\n== MAIL.IN: this dialogue appended no notice\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exitCode, 0);
}

TEST(SessionReplies, DialogueStopsWhenRepliesRunOutOrAtTheBound)
{
    struct Case {
        std::vector<std::string> options;
        std::string input;
        std::size_t runs;
        std::string lastNote;
    };
    // One reply makes two runs, the first question and the answer to it. A password can be sent
    // again without end, so only --max-runs stops that case. With no option the replies come from
    // standard input, where the "b" without a line end still counts: two replies, three runs.
    const Case cases[] = {
        {{"--replies", "one.txt"},
         "",
         2,
         "== no more replies: the station leaves without an answer\n"},
        {{"--password", "x", "--max-runs", "3"},
         "",
         3,
         "== stopped after 3 runs (--max-runs): the station leaves\n"},
        {{}, "a\r\nb", 3, "== no more replies: the station leaves without an answer\n"},
    };
    for (const Case& c : cases) {
        // The case without options has no first word to show, and front() on an empty vector is
        // undefined, so its input stands in.
        SCOPED_TRACE(c.options.empty() ? c.input : c.options.front());
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", "");
        putProgram(scene, "GATEKEEP", logWords + "exit 1\n");
        putFile(scene, "one.txt", "only\r\n");
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"--gatekeep", "GATEKEEP", "N0CALL"});
        RunOptions options;
        options.input = c.input;
        const RunResult run = playSession(scene, arguments, options);
        // logWords writes one "--" for each run, so the count comes from the runs themselves and
        // not from what bbs-session says about them.
        EXPECT_EQ(countOf(fileBytes(scene, "RUNS.LOG"), "--\n"), c.runs);
        EXPECT_NE(run.output.find(c.lastNote), std::string::npos) << run.output;
        // The last verdict was AskAgain, and its code 1 is also the exit code of the session.
        EXPECT_EQ(run.exitCode, 1);
    }
}

TEST(SessionReplies, ARepliesFileIsReadALineAtATimeAndALongLineCut)
{
    // Each reply that reaches GATEKEEP, one a line of REPLIES; the dialogue goes on until the
    // replies run out.
    struct Case {
        std::string what;
        std::string file;
        std::vector<std::string> replies;
    };
    // Of the 100000 bytes the first 65536 are kept and the rest is dropped, not handed on as the
    // next reply. In the second case the CR is byte 65536 and the LF the first byte of the next 64
    // KiB; taken apart, they would give an empty reply between the two. In the last case the
    // second CR ends an empty line, hence the "" before "c".
    const Case cases[] = {
        {"a line longer than 64 KiB",
         std::string(100000, 'a') + "\r\nb\r\n",
         {std::string(65536, 'a'), "b"}},
        {"a CR LF across two blocks of the file",
         std::string(65535, 'x') + "\r\nnext\r\n",
         {std::string(65535, 'x'), "next"}},
        {"a ^Z ends the text", "one\r\n\x1Atwo\r\n", {"one"}},
        {"LF, CR and a last line without a line end", "a\nb\r\rc", {"a", "b", "", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        putFile(scene, "bbs/GATEKEEP.CNF", dosText({"English"}));
        // The seventh word is the first word of the reply, and the replies here hold no spaces, so
        // it is the whole reply. Run 0 has none and writes nothing. For an empty reply the word is
        // missing and an empty line is written.
        putProgram(scene, "bin/GATEKEEP",
                   "[ \"$2\" -gt 0 ] && printf '%s\\n' \"$7\" >>REPLIES\nexit 1\n");
        putFile(scene, "replies.txt", c.file);
        const RunResult run =
            playSession(scene, {"--dir", "bbs", "--gatekeep", "bin/GATEKEEP", "--pause", "0",
                                "--replies", "replies.txt", "N0A"});
        EXPECT_EQ(run.exitCode, 1) << run.errors;
        std::string expected;
        for (const std::string& reply : c.replies)
            expected += reply + "\n";
        // Not EXPECT_EQ, which would print both texts, up to 64 KiB each, when they differ; the
        // first 200 bytes are enough to see what went wrong.
        EXPECT_TRUE(fileBytes(scene, "bbs/REPLIES") == expected)
            << visibleBytes(fileBytes(scene, "bbs/REPLIES").substr(0, 200));
    }
}

TEST(SessionReplies, WhatADialogueAppendedToMailInIsShownUpToABound)
{
    // Only the bytes from where GATEKEEP appends on are read back, and at most 16384 of them are
    // shown; a MAIL.IN emptied meanwhile (by the host's import) is new from its start.
    struct Case {
        std::string what;
        std::string before; // MAIL.IN before the dialogue
        std::string script; // what the stand-in for GATEKEEP does to it
        std::string shown;  // what is shown after "== MAIL.IN: this dialogue appended"
    };
    // An older notice that must not be shown again; its size is also the place where the first
    // case starts to write.
    const std::string old = "SP SYSOP < GATEK\r\nNew user: N0OLD\r\n/EX\r\n";
    // In the first case the script keeps only the bytes before the two ^Z marks and puts the
    // notice in their place, so the new text starts where the marks stood, not at the old end of
    // the file. In the second, 20000 - 16384 leaves the 3616 bytes that are only counted. In the
    // third the file ends up shorter than it was, so all of it is new.
    const Case cases[] = {
        {"written over the ^Z marks", old + "\x1A\x1A",
         "printf 'SP SYSOP < GATEK\\r\\nnotice\\r\\n/EX\\r\\n' >MAIL.IN.new\n"
         "head -c " +
             std::to_string(old.size()) +
             " MAIL.IN >x; cat x MAIL.IN.new >MAIL.IN; rm x MAIL.IN.new\n",
         "SP SYSOP < GATEK\nnotice\n/EX\n"},
        {"more than is shown", old, "head -c 20000 /dev/zero | tr '\\0' n >>MAIL.IN\n",
         std::string(16384, 'n') + "\n== ... and 3616 bytes more, not shown\n"},
        {"emptied meanwhile", old + old, "printf 'new\\r\\n' >MAIL.IN\n", "new\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        putFile(scene, "bbs/GATEKEEP.CNF", dosText({"English"}));
        putFile(scene, "bbs/MAIL.IN", c.before);
        putProgram(scene, "bin/GATEKEEP", c.script + "exit 0\n");
        const RunResult run =
            playSession(scene, {"--dir", "bbs", "--gatekeep", "bin/GATEKEEP", "N0A"});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        const std::string tail = "\n== MAIL.IN: this dialogue appended\n" + c.shown +
                                 "== end of what was appended to MAIL.IN\n";
        // If the output were shorter than the tail, the subtraction below would wrap round and
        // substr would throw, so the test has to stop here.
        ASSERT_GE(run.output.size(), tail.size()) << run.output;
        EXPECT_SAME_BYTES(run.output.substr(run.output.size() - tail.size()), tail);
    }
}

TEST(SessionPassword, AnswersTheChallengeOnTheLastLineOrSendsTheWholePassword)
{
    struct Case {
        std::string name;
        std::string shown; // what GATEKEEP shows before it asks again
        std::string password;
        std::string replyWords; // one a line
    };
    // The numbers are places in the password, counted from 1: 3 12 1 3 7 in "abcdefghijkl" gives c
    // l a c g. Only the five numbers that end the last line count, so neither the gates of the
    // bulletin nor the 7 of "Code 7:" is used. Place 30 of a password of four letters adds
    // nothing, which leaves "zyxw". Five numbers with words after them, or only four numbers, are
    // no challenge, and the whole password is sent.
    const Case cases[] = {
        {"positions", "Password: 3  12  1  3  7 \r\n", "abcdefghijkl", "clacg\n"},
        {"prompt of two lines after a bulletin that ends in numbers",
         "Gates 1 2 3 4 5 6\r\nSecurity check.\rCode 7: 2  2  4  1  3 \r\n", "wxyz", "xxzwy\n"},
        {"a position beyond the password", "Pass: 4  3  30  2  1 \r\n", "wxyz", "zyxw\n"},
        {"no challenge: a plain-password station", "Welcome 1 2 3 4 5 to the BBS\r\n", "relay 73",
         "relay\n73\n"},
        {"four numbers are no challenge", "Password: 1  2  3  4 \r\n", "secret", "secret\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", "");
        putFile(scene, "SHOWN.TXT", c.shown);
        // Run 0 shows the text and asks again. On the next run "shift 6" drops the six words that
        // come before the reply, so REPLY.LOG holds the reply alone, one word a line.
        putProgram(scene, "GATEKEEP",
                   "[ \"$2\" = 0 ] && { cat SHOWN.TXT; exit 1; }\n"
                   "shift 6\nprintf '%s\\n' \"$@\" >REPLY.LOG\nexit 0\n");
        const RunResult run =
            playSession(scene, {"--gatekeep", "GATEKEEP", "--password", c.password, "N0CALL"});
        EXPECT_SAME_BYTES(fileBytes(scene, "REPLY.LOG"), c.replyWords);
        EXPECT_EQ(run.exitCode, 0);
    }
}

TEST(SessionPassword, GetsAListedStationInAndFailsWithTheWrongOne)
{
    struct Case {
        std::string station;
        std::string password;
        int exitCode;
        std::size_t runs;
        std::string notice; // a line of the notice appended, or empty for none
    };
    // A right answer takes two runs, the question and the reply. N0CALL gets three tries, so
    // failing takes four runs; its password holds no z, so the answer is wrong whichever places
    // are asked for. N0BBS, listed with "**", gets one try, and "relay" is refused because it is
    // only the first part of "relay pw".
    const Case cases[] = {
        {"N0CALL-2", "s3cretPassw0rd", 0, 2, ""},
        {"N0CALL", "zzzzzzzzzzzzzz", 2, 4, "Illegal access: N0CALL\r\n"},
        {"N0BBS", "relay pw", 0, 2, ""},
        {"N0BBS", "relay", 2, 2, "Bad pswd from BBS N0BBS\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.station + " " + c.password);
        Scene scene;
        putPasswordBbs(scene, dosText({"N0CALL s3cretPassw0rd", "N0BBS **relay pw"}));
        const RunResult run =
            playSession(scene, {"--dir", "bbs", "--password", c.password, c.station});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output << run.errors;
        EXPECT_EQ(countOf(run.output, "== run "), c.runs);
        const std::string mail = fileBytes(scene, "bbs/MAIL.IN");
        if (c.notice.empty())
            EXPECT_EQ(mail, "");
        else
            EXPECT_NE(mail.find(c.notice), std::string::npos) << visibleBytes(mail);
    }
}

TEST(SessionPassword, MailInShowsOnlyWhatTheDialogueAppended)
{
    Scene scene;
    putPasswordBbs(scene, dosText({"N0BBS **relay"}));
    // The old notice ends in a ^Z, as a mail file may. Neither the mark nor N0OLD may turn up in
    // what is shown as appended.
    putFile(scene, "bbs/MAIL.IN", "SP SYSOP < GATEK\r\nNew user: N0OLD\r\n/EX\r\n\x1A");
    const RunResult run = playSession(scene, {"--dir", "bbs", "--password", "wrong", "N0BBS"});
    EXPECT_EQ(run.exitCode, 2);
    // The file holds CR LF, but the lines are shown with LF alone.
    const std::string tail = "== Disconnect (exit code 2): the host ends the connection\n"
                             "\n== MAIL.IN: this dialogue appended\n"
                             "SP SYSOP < GATEK\nBad pswd from BBS N0BBS\n/EX\n"
                             "== end of what was appended to MAIL.IN\n";
    ASSERT_GE(run.output.size(), tail.size());
    EXPECT_SAME_BYTES(run.output.substr(run.output.size() - tail.size()), tail);
}

TEST(SessionReplies, QuestionnaireFromARepliesFileInTheTerminalsSet)
{
    // The replies file is written in the terminal's set, as the replies typed there are: a UTF-8
    // e-acute reaches MAIL.IN as the byte 0x82, and a locale without accented letters sends '?'.
    struct Case {
        std::string locale;
        std::string answer; // the second line of the replies file
        std::string stored; // in MAIL.IN
        std::string shown;  // the notice as the terminal shows it
    };
    const Case cases[] = {
        {"C.UTF-8", "L\xC3\xA9vis", "L\x82vis", "L\xC3\xA9vis"},
        {"C", "L\xC3\xA9vis", "L??vis", "L??vis"},
        {"C.UTF-8", "L\x82vis", "L?vis", "L?vis"}, // code page 437 bytes are no UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale + " " + c.stored);
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", dosText({"English", "SYSOP", "MYBBS"}));
        putFile(scene, "QUESTION.NOV", dosText({"# one question", "Your QTH?"}));
        putFile(scene, "NOUVEAU.BVN", dosText({"Your name?"}));
        putFile(scene, "answers.txt", "Eve\n" + c.answer + "\n");
        RunOptions options;
        options.environment = {"LC_ALL=" + c.locale};
        const RunResult run =
            runProgram(programPath("bbs-session"), {"--new", "--replies", "answers.txt", "N0EVE"},
                       scene, options);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(countOf(run.output, "== run "), 3u);
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"),
                          dosText({"SP SYSOP < GATEK", "New user: N0EVE", "Eve", c.stored, "/EX"}));
        EXPECT_NE(run.output.find(">> " + c.shown + "\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("New user: N0EVE\nEve\n" + c.shown + "\n/EX\n"),
                  std::string::npos)
            << run.output;
    }
}

TEST(SessionReplies, RepliesThatRunOutMidQuestionnaireEndItAsAnEmptyReply)
{
    // Two answers of three: the questionnaire ends as GATEKEEP ends it on an empty reply, and
    // the answers file left by an earlier call goes with it.
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", dosText({"English", "SYSOP", "MYBBS"}));
    putFile(scene, "QUESTION.NOV", dosText({"Your QTH?", "Your rig?"}));
    putFile(scene, "NOUVEAU.BVN", dosText({"Your name?"}));
    putFile(scene, "answers.txt", "Eve\r\nLevis\r\n");
    const RunResult run = playSession(scene, {"--new", "--replies", "answers.txt", "N0EVE"});
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_EQ(countOf(run.output, "== run "), 4u);
    EXPECT_NE(run.output.find("== no more replies: the station leaves without an answer\n"
                              "== the questionnaire is unfinished: it ends as on an empty reply\n"
                              "\n== run 4: GATEKEEP N0EVE 3 x 1 x 1\n"),
              std::string::npos)
        << run.output;
    EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"),
                      dosText({"SP SYSOP < GATEK", "New user: N0EVE",
                               "Incomplete answer: disconnected.", "/EX"}));
    EXPECT_FALSE(hasFile(scene, "N0EVE.NOV"));
}

TEST(SessionCharset, CodePage437ShownInTheTerminalsSetAndTypedRepliesTurnedBack)
{
    struct Case {
        std::string locale;
        std::string typed;
        std::string shownPart; // how GATEKEEP's "caf\x82 \x8A" looks
        std::string reply;     // the bytes that reach GATEKEEP
    };
    const Case cases[] = {
        {"C.UTF-8", "\xC3\xA9t\xC3\xA8\n", "caf\xC3\xA9 \xC3\xA8\n", "\x82t\x8A"},
        {"C.UTF-8", "\xC3\x88ve\n", "caf\xC3\xA9 \xC3\xA8\n", "?ve"}, // code page 437 has no È
        {"C", "\xC3\xA9t\xC3\xA8\n", "caf? ?\n", "??t??"},
        // The set's name in any case, with or without its "-".
        {"en_CA.utf8", "\xC3\xA9\n", "caf\xC3\xA9 \xC3\xA8\n", "\x82"},
        // A drawn control would reach GATEKEEP as the control; bytes that are no character, as
        // one '?' for each piece, as a telnet station's are refused one by one.
        {"C.UTF-8", "\xE2\x98\xBA\xE2\x82t\xED\xA0\x80\n", "caf\xC3\xA9 \xC3\xA8\n", "??t?"},
        // A set other than UTF-8 is taken for ASCII: only ASCII means the same on both sides.
        {"fr_CA.ISO-8859-1", "\xE9t\n", "caf? ?\n", "?t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale + " " + c.typed);
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", "");
        putProgram(scene, "GATEKEEP",
                   "[ \"$2\" = 0 ] && { printf 'caf\\202 \\212\\r\\n'; exit 1; }\n"
                   "printf '%s' \"$7\" >REPLY.LOG\nexit 0\n");
        RunOptions options;
        options.environment = {"LC_ALL=" + c.locale};
        options.input = c.typed;
        const RunResult run = runProgram(programPath("bbs-session"),
                                         {"--gatekeep", "GATEKEEP", "N0CALL"}, scene, options);
        EXPECT_NE(run.output.find(c.shownPart), std::string::npos) << visibleBytes(run.output);
        EXPECT_SAME_BYTES(fileBytes(scene, "REPLY.LOG"), c.reply);
        EXPECT_EQ(run.exitCode, 0);
    }
}

TEST(SessionCharset, ControlBytesReachTheTerminalDrawnAsInTheMail)
{
    // A bulletin that sets the terminal's title and clears its screen, and a reply that does the
    // same, stored in MAIL.IN as they came: on the sysop's terminal each control byte is the
    // character that code page 437 draws for it (ESC an arrow, BEL a bullet), as in the mail of
    // gatekeep-mail, or '?' on a terminal of ASCII alone.
    struct Case {
        std::string locale;
        std::string bulletin; // as shown
        std::string reply;    // as shown
    };
    const Case cases[] = {
        {"C.UTF-8", "\xE2\x86\x90]2;owned\xE2\x80\xA2\xE2\x86\x90[2J\tready",
         "\xE2\x86\x90]0;x\xE2\x80\xA2ok"},
        {"C", "?]2;owned??[2J\tready", "?]0;x?ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", "");
        putProgram(
            scene, "GATEKEEP",
            "[ \"$2\" = 0 ] && { printf '\\033]2;owned\\007\\033[2J\\tready\\r\\n'; exit 1; }\n"
            "printf 'SP SYSOP < GATEK\\r\\n%s\\r\\n/EX\\r\\n' \"$7\" >>MAIL.IN\nexit 0\n");
        putFile(scene, "replies.txt", "\x1B]0;x\x07ok\n");
        RunOptions options;
        options.environment = {"LC_ALL=" + c.locale};
        const RunResult run = runProgram(
            programPath("bbs-session"),
            {"--gatekeep", "GATEKEEP", "--pause", "0", "--replies", "replies.txt", "N0CALL"}, scene,
            options);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"),
                          dosText({"SP SYSOP < GATEK", "\x1B]0;x\x07ok", "/EX"}));
        EXPECT_NE(run.output.find("\n" + c.bulletin + "\n"), std::string::npos)
            << visibleBytes(run.output);
        EXPECT_NE(run.output.find(">> " + c.reply + "\n"), std::string::npos)
            << visibleBytes(run.output);
        EXPECT_NE(run.output.find("SP SYSOP < GATEK\n" + c.reply + "\n/EX\n"), std::string::npos)
            << visibleBytes(run.output);
        for (const char byte : run.output) {
            const unsigned char code = static_cast<unsigned char>(byte);
            EXPECT_FALSE((code < 0x20 || code == 0x7F) && byte != '\n' && byte != '\t')
                << "control byte " << static_cast<int>(code);
        }
    }
}

TEST(SessionCommandLine, HelpSendsAnInstalledUserToTheExampleBbs)
{
    Scene scene;
    const RunResult help = playSession(scene, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.output.find("scripts/"), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("cp -R /usr/share/doc/gatekeep/examples/bbs /tmp/mybbs\n"),
              std::string::npos)
        << help.output;
    EXPECT_NE(help.output.find("bbs-session --dir /tmp/mybbs --password mQ7vT2kX9pLw VE2AMY\n"),
              std::string::npos)
        << help.output;
    // What the help says to run lets the example's station in, on a copy of the example BBS.
    fs::copy(sourcePath("examples/bbs"), scene.dir / "mybbs", fs::copy_options::recursive);
    const RunResult tried =
        playSession(scene, {"--dir", "mybbs", "--pause", "0", "--password", "mQ7vT2kX9pLw",
                            "--gatekeep", programPath("GATEKEEP"), "VE2AMY"});
    EXPECT_EQ(tried.exitCode, 0) << tried.output << tried.errors;
}

TEST(SessionFailures, ProgramThatCannotGiveAVerdictIsAnErrorNotACrash)
{
    struct Case {
        std::string name;
        std::string script; // empty: no program at all
        std::string message;
    };
    // The verdicts are 0, 1 and 2, so 7 is none. The script of the second case kills its own shell
    // with SIGSEGV, which is signal 11.
    const Case cases[] = {
        {"missing", "", "could not be started: No such file or directory"},
        {"crash", "kill -SEGV $$\n", "was killed by signal 11"},
        {"no verdict", "exit 7\n", "ended with exit code 7, which is no verdict"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", "");
        if (!c.script.empty())
            putProgram(scene, "GATEKEEP", c.script);
        // The message repeats the path as it was given, so a full path here makes the whole start
        // of the message known.
        const RunResult run =
            playSession(scene, {"--gatekeep", (scene.dir / "GATEKEEP").string(), "N0CALL"});
        // Code 3 is none of the three verdicts, so a host can tell a session that failed from a
        // station that was let in or refused.
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_NE(run.errors.find("bbs-session: GATEKEEP (" + (scene.dir / "GATEKEEP").string() +
                                  ") " + c.message),
                  std::string::npos)
            << run.errors;
    }
}

TEST(SessionFailures, AnExitCodeThatCannotBeLearnedIsNoVerdict)
{
    // With SIGCHLD ignored, as a parent may leave it, the end of a run vanishes: that is no
    // Admit.
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", "");
    putProgram(scene, "GATEKEEP", "printf 'refused\\r\\n'\nexit 2\n");
    RunOptions options;
    options.environment.push_back("LC_ALL=C.UTF-8");
    // An ignored signal stays ignored across exec, so env can hand this state on to bbs-session.
    // The program started is env, so playSession cannot be used and the locale is set by hand.
    const RunResult run = runProgram(
        "env",
        {"--ignore-signal=CHLD", programPath("bbs-session"), "--gatekeep", "GATEKEEP", "N0CALL"},
        scene, options);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output.find("Admit"), std::string::npos) << run.output;
    EXPECT_NE(run.errors.find("ended, but its exit code could not be learned"), std::string::npos)
        << run.errors;
}

TEST(SessionFailures, MissingKittyIsAnError)
{
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", "");
    // The station must be admitted, or KITTY's turn would not come. The session still ends with 3,
    // not with the 0 of Admit.
    putProgram(scene, "GATEKEEP", "exit 0\n");
    const RunResult run = playSession(
        scene, {"--gatekeep", "GATEKEEP", "--kitty-program", "/no/such/KITTY", "N0CALL"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.errors.find("KITTY (/no/such/KITTY) could not be started"), std::string::npos)
        << run.errors;
}

TEST(SessionFailures, WrongCommandLinesAreRefused)
{
    // A word that the command line cannot take is a wrong command line (64); a directory or a
    // file that it names and that is not there keeps the session from being played (3).
    struct Case {
        std::vector<std::string> words;
        int exitCode;
    };
    // Besides missing, surplus and unknown words, the refused lines include two sources of replies
    // at once, since --replies and --password exclude each other, and run bounds on both sides, 0
    // and 32769.
    const Case cases[] = {
        {{}, 64},
        {{"N0CALL", "N0OTHER"}, 64},
        {{"--gate", "one", "N0CALL"}, 64},
        {{"--replies", "a.txt", "--password", "pw", "N0CALL"}, 64},
        {{"--colour", "N0CALL"}, 64},
        {{"--dir", "no-such-directory", "N0CALL"}, 3},
        {{"--replies", "no-such-file", "N0CALL"}, 3},
        {{"--max-runs", "0", "N0CALL"}, 64},
        {{"--max-runs", "32769", "N0CALL"}, 64},
    };
    for (const Case& c : cases) {
        const std::vector<std::string>& words = c.words;
        SCOPED_TRACE(words.empty() ? "(none)" : words.front());
        Scene scene;
        putFile(scene, "a.txt", "");
        putProgram(scene, "GATEKEEP", logWords + "exit 0\n");
        std::vector<std::string> arguments = {"--gatekeep", "GATEKEEP"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        const RunResult run = playSession(scene, arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the message opens with the program's name.
        EXPECT_EQ(run.errors.rfind("bbs-session: ", 0), 0u) << run.errors;
        EXPECT_FALSE(hasFile(scene, "RUNS.LOG"));
    }
}

TEST(SessionKitty, KittyRootIsTheBbsDirectoryUnlessAlreadySet)
{
    struct Case {
        std::string setting; // added to the environment; empty for none
        std::string root;    // empty: the BBS directory
    };
    // A KITTY_ROOT that is set but empty counts as not set, and the BBS directory is used.
    const Case cases[] = {{"", ""}, {"KITTY_ROOT=", ""}, {"KITTY_ROOT=/srv/bbs", "/srv/bbs"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Scene scene;
        putFile(scene, "bbs/GATEKEEP.CNF", "");
        putProgram(scene, "GATEKEEP", "exit 0\n");
        // The "|" closes the list of words, so an additional word after the callsign would break
        // the match. KITTY gets the callsign with its suffix, N0CALL-5.
        putProgram(scene, "KITTY", "printf 'root=%s words=%s|\\r\\n' \"$KITTY_ROOT\" \"$*\"\n");
        RunOptions options;
        if (!c.setting.empty())
            options.environment.push_back(c.setting);
        const RunResult run = playSession(
            scene,
            {"--dir", "bbs", "--gatekeep", "GATEKEEP", "--kitty-program", "KITTY", "N0CALL-5"},
            options);
        // The BBS directory reaches KITTY as a full path with links resolved, though --dir gave it
        // as the relative "bbs"; a root set by the user is passed on unchanged.
        const std::string root =
            c.root.empty() ? fs::canonical(scene.dir / "bbs").string() : c.root;
        EXPECT_NE(run.output.find("root=" + root + " words=N0CALL-5|\n"), std::string::npos)
            << run.output;
        EXPECT_EQ(run.exitCode, 0);
    }
}

TEST(SessionKitty, ExampleBbsRunsKittyAfterAdmit)
{
    Scene scene;
    // Played on a copy, so that nothing a run writes can end up in the example in the source tree.
    fs::copy(sourcePath("examples/bbs"), scene.dir / "bbs", fs::copy_options::recursive);
    const RunResult run = playSession(scene, {"--dir", "bbs", "--kitty", "VE2SYS"});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("== Admit (exit code 0)"), std::string::npos) << run.output;
    // KITTY's first lines, which can appear only if it ran after the verdict and found its files
    // below the copied directory.
    EXPECT_NE(run.output.find("KITTY 1.1\nHi VE2SYS\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nYou are not required any contribution.\n"), std::string::npos)
        << run.output;
}

TEST(SessionCharset, TypedAccentsInTheCLocaleAreBlamedOnTheLocale)
{
    struct Case {
        std::string locale;
        std::string notePart; // in the note about the reply; empty: no note at all
    };
    const Case cases[] = {
        {"C", "== note: the terminal's character set, ANSI_X3.4-1968 (the C or POSIX locale)"},
        {"POSIX", "export LC_ALL=C.UTF-8"},
        {"C.UTF-8", ""},
        {"fr_CA.ISO-8859-1",
         "== note: the terminal's character set, ISO-8859-1, which bbs-session does not convert "
         "to, has no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", "");
        putProgram(scene, "GATEKEEP", "[ \"$2\" = 0 ] && exit 1\nexit 0\n");
        RunOptions options;
        options.environment = {"LC_ALL=" + c.locale};
        options.input = "caf\xC3\xA9\n";
        const RunResult run = runProgram(programPath("bbs-session"),
                                         {"--gatekeep", "GATEKEEP", "N0CALL"}, scene, options);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output.find("code page 437 lacks"), std::string::npos) << run.output;
        if (c.notePart.empty())
            EXPECT_EQ(run.output.find("== note: the terminal's"), std::string::npos) << run.output;
        else
            EXPECT_NE(run.output.find(c.notePart), std::string::npos) << run.output;
    }
}

TEST(SessionCharset, TheLocaleIsTheFirstOfLcAllLcCtypeAndLangThatIsSet)
{
    struct Case {
        std::vector<std::string> environment;
        bool utf8;
    };
    const Case cases[] = {
        {{"LC_ALL=", "LC_CTYPE=C.UTF-8", "LANG=C"}, true},
        {{"LC_ALL=", "LC_CTYPE=", "LANG=C.UTF-8"}, true},
        {{"LC_ALL=C", "LC_CTYPE=C.UTF-8", "LANG=C.UTF-8"}, false},
        {{"LC_ALL=", "LC_CTYPE=", "LANG="}, false},
        {{"LC_ALL=sr_RS.UTF-8@latin"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.front() + " " + c.environment.back());
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", "");
        putProgram(scene, "GATEKEEP", "printf 'caf\\202\\r\\n'\nexit 2\n");
        RunOptions options;
        options.environment = c.environment;
        const RunResult run = runProgram(programPath("bbs-session"),
                                         {"--gatekeep", "GATEKEEP", "N0CALL"}, scene, options);
        EXPECT_EQ(run.exitCode, 2) << run.errors;
        EXPECT_NE(run.output.find(c.utf8 ? "caf\xC3\xA9\n" : "caf?\n"), std::string::npos)
            << visibleBytes(run.output);
        EXPECT_EQ(run.output.find("cannot show accented") == std::string::npos, c.utf8)
            << visibleBytes(run.output);
    }
}

TEST(SessionCommandLine, VersionIsThePackageVersion)
{
    Scene scene;
    const RunResult run = runProgram(programPath("bbs-session"), {"--version"}, scene);
    EXPECT_EQ(run.exitCode, 0);
    // The macro must be a string literal, because it is joined to its neighbours when the test is
    // compiled.
    EXPECT_SAME_BYTES(run.output, "bbs-session " GATEKEEP_PACKAGE_VERSION "\n");
}

TEST(SessionDryRun, ThreeWrongAnswersLeaveTheLiveDirectoryAsItWas)
{
    Scene scene;
    putPasswordBbs(scene, dosText({"N0CALL s3cretPassw0rd"}));
    putFile(scene, "bbs/MAIL.IN", "SP SYSOP < GATEK\r\nNew user: N0OLD\r\n/EX\r\n\x1A");
    putFile(scene, "bbs/ZOX/KITTY.DAT", dosText({"N0CALL 01-15-2026 20.00"}));
    putFile(scene, "bbs/LISTS/MEMBERS.LIS", dosText({"N0CALL"}));
    // A mode of 0600 for the passwords, so that the listing afterwards also shows whether the dry
    // run touched the mode.
    setMode(scene, "bbs/PSWD.LIS", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("PSWD.LIS", scene.dir / "bbs/PSWD.LNK");
    // Taken when the directory is complete; anything put there later would look like a change made
    // by the session.
    const std::map<std::string, std::string> before = listingOf(scene, "bbs");

    RunOptions options = dryRunOptions(scene);
    // The notice of an illegal access carries date and time, so the clock must be fixed for the
    // tail to match byte for byte.
    options.fakeTime = "2026-03-01 10:20:30";
    const RunResult run =
        playSession(scene, {"--dry-run", "--dir", "bbs", "--password", "zzzz", "N0CALL"}, options);

    EXPECT_EQ(run.exitCode, 2) << run.output << run.errors;
    // One run for the question and three wrong answers, the same count as without --dry-run: the
    // copy must not change how the dialogue goes.
    EXPECT_EQ(countOf(run.output, "== run "), 4u);
    EXPECT_EQ(listingOf(scene, "bbs"), before);
    // No part of the copy may stay behind, as it would hold the password list.
    EXPECT_EQ(leftInTmp(scene), std::vector<std::string>{});
    const std::string live = fs::canonical(scene.dir / "bbs").string();
    // The promise comes first in the output, before the dialogue, and names the live directory by
    // its full path.
    EXPECT_EQ(run.output.rfind("== dry run: the dialogue plays on a private copy of " + live +
                                   ", which is left as it is\n",
                               0),
              0u)
        << run.output;
    // PSWD.LNK is copied, and compared, as the file that it names.
    const std::string tail = "== Disconnect (exit code 2): the host ends the connection\n"
                             "\n== dry run: what this dialogue would have changed\n"
                             "== MAIL.IN: this dialogue would have appended\n"
                             "SP SYSOP < GATEK\nIllegal access: N0CALL\n"
                             "Date: 03-01-2026 @ 10:20:30\n/EX\n"
                             "== end of what would have been appended to MAIL.IN\n"
                             "== dry run: " +
                             live +
                             " is byte for byte as before (5 files compared); the copy is "
                             "removed\n";
    ASSERT_GE(run.output.size(), tail.size()) << run.output;
    EXPECT_SAME_BYTES(run.output.substr(run.output.size() - tail.size()), tail);
    EXPECT_EQ(run.errors, "");
}

TEST(SessionDryRun, EveryKindOfChangeIsShownAndLinkedFoldersSurvive)
{
    Scene scene;
    putFile(scene, "bbs/GATEKEEP.CNF", "");
    putFile(scene, "bbs/MAIL.IN", "old\r\n");
    putFile(scene, "bbs/N0CALL.PSW", "1 2 3 4 5\r\n");
    putFile(scene, "bbs/N0OLD.PSW", "5 4 3 2 1\r\n");
    putFile(scene, "bbs/EXEMPT.LIS", dosText({"N0BBS"}));
    putFile(scene, "lists/NOTE.TXT", "read through the link\r\n");
    fs::create_directory_symlink(scene.dir / "lists", scene.dir / "bbs/LISTS");
    // Set by hand because the report names the old mode, 0644, and a umask could have given the
    // files another one.
    for (const char* name : {"bbs/MAIL.IN", "bbs/N0CALL.PSW", "bbs/N0OLD.PSW", "bbs/EXEMPT.LIS"})
        setMode(scene, name,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                    fs::perms::others_read);
    // One change of each kind: MAIL.IN grows, N0CALL.NOV is new, N0CALL.PSW gets other bytes,
    // N0OLD.PSW goes and EXEMPT.LIS changes only its mode. The first command reads through the
    // link, so the linked folder must be reachable from the copy.
    putProgram(scene, "GATEKEEP",
               "cat LISTS/NOTE.TXT\n"
               "printf 'SP SYSOP < GATEK\\r\\nL\\202vis\\r\\n/EX\\r\\n' >>MAIL.IN\n"
               "printf 'Caf\\202\\r\\n' >N0CALL.NOV\nchmod 640 N0CALL.NOV\n"
               "printf '9 9 9 9 9\\r\\n' >N0CALL.PSW\nrm N0OLD.PSW\nchmod 600 EXEMPT.LIS\n"
               "exit 2\n");
    const std::map<std::string, std::string> before = listingOf(scene, "bbs");
    // The folder behind the link is listed separately, because removing the copy must not follow
    // the link and delete what it names.
    const std::map<std::string, std::string> linked = listingOf(scene, "lists");

    const RunResult run =
        playSession(scene, {"--dry-run", "--dir", "bbs", "--gatekeep", "GATEKEEP", "N0CALL"},
                    dryRunOptions(scene));

    EXPECT_EQ(run.exitCode, 2) << run.output << run.errors;
    EXPECT_NE(run.output.find("read through the link\n"), std::string::npos) << run.output;
    EXPECT_EQ(listingOf(scene, "bbs"), before);
    EXPECT_EQ(listingOf(scene, "lists"), linked);
    EXPECT_EQ(leftInTmp(scene), std::vector<std::string>{});
    // The changes are reported by name, not in the order in which the script makes them. "Caf\202"
    // with CR LF is 6 bytes. N0CALL.PSW has 11 bytes before and after, so the rewrite is found by
    // its bytes and not by its size.
    const std::string tail = "== dry run: what this dialogue would have changed\n"
                             "== EXEMPT.LIS: its mode would change from 0644 to 0600\n"
                             "== MAIL.IN: this dialogue would have appended\n"
                             "SP SYSOP < GATEK\nL\xC3\xA9vis\n/EX\n"
                             "== end of what would have been appended to MAIL.IN\n"
                             "== N0CALL.NOV: would be created (6 bytes, mode 0640)\n"
                             "Caf\xC3\xA9\n"
                             "== end of N0CALL.NOV\n"
                             "== N0CALL.PSW: would be rewritten (11 bytes, 11 before)\n"
                             "9 9 9 9 9\n"
                             "== end of N0CALL.PSW\n"
                             "== N0OLD.PSW: would be removed (11 bytes)\n"
                             "== dry run: " +
                             fs::canonical(scene.dir / "bbs").string() +
                             " is byte for byte as before (5 files compared); the copy is "
                             "removed\n";
    ASSERT_GE(run.output.size(), tail.size()) << run.output;
    EXPECT_SAME_BYTES(run.output.substr(run.output.size() - tail.size()), tail);
}

TEST(SessionDryRun, KittyReadsACopyOfItsZox)
{
    struct Case {
        std::string root; // KITTY_ROOT, below the scene; relative: from the BBS directory
        bool absolute;
    };
    // Both name the same folder of the scene, once by its full path and once as seen from bbs/.
    const Case cases[] = {{"kitty", true}, {"../kitty", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        Scene scene;
        putFile(scene, "bbs/GATEKEEP.CNF", "");
        putFile(scene, "kitty/ZOX/KITTY.DAT", dosText({"N0CALL 01-15-2026 20.00"}));
        putProgram(scene, "GATEKEEP", "exit 0\n");
        // A KITTY that writes where it reads shows that it was given the copy.
        putProgram(scene, "KITTY",
                   "cat \"$KITTY_ROOT/ZOX/KITTY.DAT\"\n"
                   "printf 'x\\r\\n' >>\"$KITTY_ROOT/ZOX/KITTY.DAT\"\n");
        const std::map<std::string, std::string> before = listingOf(scene, "kitty");
        RunOptions options = dryRunOptions(scene);
        // Kept as it was given, because the session shows KITTY_ROOT in those words even when it
        // is relative.
        const std::string given = c.absolute ? (scene.dir / c.root).string() : c.root;
        options.environment.push_back("KITTY_ROOT=" + given);

        const RunResult run = playSession(scene,
                                          {"--dry-run", "--dir", "bbs", "--gatekeep", "GATEKEEP",
                                           "--kitty-program", "KITTY", "N0CALL"},
                                          options);

        EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
        // The script appended a line below the root that it was given, so an unchanged kitty/
        // shows that this root was not the live one.
        EXPECT_EQ(listingOf(scene, "kitty"), before);
        EXPECT_EQ(leftInTmp(scene), std::vector<std::string>{});
        EXPECT_NE(
            run.output.find("== (KITTY_ROOT=" + given + ", its copy)\nN0CALL 01-15-2026 20.00\n"),
            std::string::npos)
            << run.output;
        const std::string bbs = fs::canonical(scene.dir / "bbs").string();
        // The report names files by full path, so a relative root has to be worked out from the
        // parent of the BBS directory.
        const std::string root =
            c.absolute ? given : (fs::path(bbs).parent_path() / "kitty").string();
        // The two files compared are GATEKEEP.CNF and KITTY.DAT, one from each of the two places.
        const std::string tail = "== dry run: what this dialogue would have changed\n"
                                 "== " +
                                 root +
                                 "/ZOX/KITTY.DAT: this dialogue would have appended\n"
                                 "x\n"
                                 "== end of what would have been appended to " +
                                 root +
                                 "/ZOX/KITTY.DAT\n"
                                 "== dry run: " +
                                 bbs + " and " + root +
                                 "/ZOX are byte for byte as before (2 files compared); the copy "
                                 "is removed\n";
        ASSERT_GE(run.output.size(), tail.size()) << run.output;
        EXPECT_SAME_BYTES(run.output.substr(run.output.size() - tail.size()), tail);
    }
}

TEST(SessionDryRun, ALiveChangeByAnotherProgramIsSaid)
{
    // What another connection (here the stand-in, through the live path) writes meanwhile is
    // found and named, so that "byte for byte as before" is never said of a changed directory.
    Scene scene;
    putFile(scene, "bbs/GATEKEEP.CNF", "");
    putFile(scene, "bbs/MAIL.IN", "");
    putProgram(scene, "GATEKEEP",
               "printf 'x' >>\"$SCENE/bbs/MAIL.IN\"\nprintf 'y' >\"$SCENE/bbs/N0NEW.PSW\"\n"
               "exit 2\n");
    const RunResult run =
        playSession(scene, {"--dry-run", "--dir", "bbs", "--gatekeep", "GATEKEEP", "N0CALL"},
                    dryRunOptions(scene));
    // Whatever the verdict (here Disconnect), the exit code says that the report cannot be
    // trusted, and so does standard error.
    EXPECT_EQ(run.exitCode, 4);
    const std::string bbs = fs::canonical(scene.dir / "bbs").string();
    const std::string tail = "== dry run: this dialogue would have changed no file\n"
                             "== dry run: warning: " +
                             bbs +
                             " changed while the dialogue played, not through the copy: MAIL.IN "
                             "(changed), N0NEW.PSW (created); the copy is removed\n";
    ASSERT_GE(run.output.size(), tail.size()) << run.output;
    EXPECT_SAME_BYTES(run.output.substr(run.output.size() - tail.size()), tail);
    EXPECT_EQ(run.errors, "bbs-session: the dry run found " + bbs +
                              " changed while the dialogue played, not through the copy: MAIL.IN "
                              "(changed), N0NEW.PSW (created)\n");
    EXPECT_EQ(leftInTmp(scene), std::vector<std::string>{});
}

TEST(SessionDryRun, ACopyThatCannotBeRemovedIsAFailure)
{
    // The stand-in leaves a folder in the copy that its user cannot empty (root may: it plays
    // nobody then), so that the copy, PSWD.LIS with it, stays behind after an Admit.
    const bool root = ::geteuid() == 0;
    if (root && ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs setpriv as root, to run as a user that permissions hold";
    Scene scene;
    putFile(scene, "bbs/GATEKEEP.CNF", "");
    putFile(scene, "bbs/PSWD.LIS", dosText({"N0CALL secret"}));
    putProgram(scene, "GATEKEEP", "mkdir kept && : >kept/FILE && chmod 500 kept\nexit 0\n");
    RunOptions options = dryRunOptions(scene);
    options.environment.push_back("LC_ALL=C.UTF-8");
    for (const char* const name : {"", "bbs", "tmp", "GATEKEEP"})
        fs::permissions(scene.dir / name, fs::perms::all);
    for (const char* const name : {"bbs/GATEKEEP.CNF", "bbs/PSWD.LIS"})
        fs::permissions(scene.dir / name, fs::perms::owner_read | fs::perms::owner_write |
                                              fs::perms::others_read | fs::perms::others_write);
    std::vector<std::string> words = {"--dry-run", "--dir", "bbs", "--gatekeep", "GATEKEEP",
                                      "N0CALL"};
    std::string program = programPath("bbs-session");
    if (root) {
        words.insert(words.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
        program = "setpriv";
    }
    const RunResult run = runProgram(program, words, scene, options);
    const std::vector<std::string> left = leftInTmp(scene);
    ASSERT_EQ(left.size(), 1u) << run.output << run.errors;
    const std::string copy = (scene.dir / "tmp" / left.front()).string();
    fs::permissions(copy + "/bbs/kept", fs::perms::owner_all);
    EXPECT_EQ(run.exitCode, 4) << run.output << run.errors;
    EXPECT_TRUE(run.output.ends_with("; the copy could not be removed from " + copy + "\n"))
        << run.output;
    EXPECT_EQ(run.errors, "bbs-session: the dry run could not remove its private copy " + copy +
                              ", which holds the files of the BBS directory: remove it\n");
}

TEST(SessionDryRun, TheCopyGoesWhenBbsSessionIsKilled)
{
    Scene scene;
    putFile(scene, "bbs/GATEKEEP.CNF", "");
    putFile(scene, "bbs/PSWD.LIS", dosText({"N0CALL secret"}));
    // The stand-in tells where it runs, then kills bbs-session, as a kill -9 by the sysop would.
    putProgram(scene, "GATEKEEP", "pwd >\"$SCENE/where.txt\"\nkill -KILL $PPID\nexit 1\n");
    const std::map<std::string, std::string> before = listingOf(scene, "bbs");
    const RunResult run =
        playSession(scene, {"--dry-run", "--dir", "bbs", "--gatekeep", "GATEKEEP", "N0CALL"},
                    dryRunOptions(scene));
    // The harness gives -1 here, where bbs-session is ended by a signal and has no exit code of
    // its own.
    EXPECT_EQ(run.exitCode, -1) << run.output << run.errors;
    // Shows that the run really took place in a copy below tmp/. Without this, an empty tmp/ at
    // the end could also mean that no copy was ever made.
    EXPECT_EQ(fileBytes(scene, "where.txt").rfind((scene.dir / "tmp/bbs-session-").string(), 0), 0u)
        << fileBytes(scene, "where.txt");
    // The helper that removes the copy outlives bbs-session by a moment.
    for (int wait = 0; wait < 100 && !leftInTmp(scene).empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The wait above gives up after 100 times 20 ms, about two seconds, without failing by itself;
    // a copy that is still there is reported here.
    EXPECT_EQ(leftInTmp(scene), std::vector<std::string>{});
    EXPECT_EQ(listingOf(scene, "bbs"), before);
}

TEST(SessionDryRun, NoCopyIsLeftWhenTheSessionCannotBePlayed)
{
    struct Case {
        std::string name;
        std::string gatekeep;  // the program to run
        std::string temporary; // TMPDIR, below the scene
        std::string message;
    };
    // In the first case the program cannot be started, and tmp/ must still end up empty. In the
    // second TMPDIR names a folder that does not exist, so no copy can be made at all.
    const Case cases[] = {
        {"GATEKEEP missing", "NOSUCH", "tmp", "could not be started"},
        {"no private directory", "GATEKEEP", "tmp/none",
         "bbs-session: no dry run: cannot make a private directory for the copy: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putFile(scene, "bbs/GATEKEEP.CNF", "");
        // Written through SCENE, so that a run leaves its mark in the scene whether it works in
        // the copy or in the live directory.
        putProgram(scene, "GATEKEEP", "printf run >\"$SCENE/RUNS.LOG\"\nexit 0\n");
        RunOptions options = dryRunOptions(scene);
        // Replaces the TMPDIR that dryRunOptions put first. The tmp/ folder itself still exists,
        // so leftInTmp can read it.
        options.environment.front() = "TMPDIR=" + (scene.dir / c.temporary).string();
        const RunResult run = playSession(
            scene, {"--dry-run", "--dir", "bbs", "--gatekeep", c.gatekeep, "N0CALL"}, options);
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        // Without a private copy the session must give up and not fall back on playing in the live
        // directory.
        EXPECT_FALSE(hasFile(scene, "RUNS.LOG"));
        EXPECT_EQ(leftInTmp(scene), std::vector<std::string>{});
    }
}
