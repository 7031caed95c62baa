// Whole dialogues of a new user with the questionnaire: what the station sees, the answers file
// and MAIL.IN after every run.
#include "tests/e2e/harness.hpp"

#include <filesystem>
#include <map>
#include <vector>

namespace {

// Gate value 0 in every tail: a run that gets past the questionnaire is admitted without PSWD.LIS.
const std::string englishConfig =
    dosText({"English", "n0sys", "n0bbs", "Password: ", "letmein", "", "", "", "0"});

// Stored as NOUVEAU.BVN and also expected word for word as the output of a new user's run with
// counter 0.
const std::string welcomeText = dosText({"Welcome to the BBS.", "Please answer a few questions."});
// The station after @ is the third line of englishConfig, "n0bbs", shown in capitals. A change to
// that line must be carried over here.
const std::string englishThanks =
    dosText({"Thanks for answering those few questions.", "73 from the sysop @N0BBS"});

using Files = SceneFiles;

// One run of a dialogue and everything that must hold after it.
struct Step {
    // The command tail: callsign with optional SSID, counter, a filler word, the new-user flag, a
    // filler word, the gate value, then the reply. "N0NEW 2 x 1 y 0 Jean" is a new user's run 2
    // with the reply "Jean".
    std::string tail;
    std::string output;
    // In these dialogues 1 means that the questionnaire goes on, 0 that the station is let in and
    // 2 that it is disconnected.
    int exitCode;
    std::string answers; // the bytes of N0NEW.NOV; missing when hasAnswers is false
    // Kept apart from answers so that a missing file and an empty one are different expectations.
    // When this is false, answers must be "", because runSteps compares the bytes in both cases.
    bool hasAnswers;
    // The whole of MAIL.IN after the run, not just what the run added, so earlier messages must be
    // repeated in each step. Empty means that filesIn must list no MAIL.IN.
    std::string mail;
};

// Plays the steps in order in one scene, so each run starts from the files the run before it left.
// fixedFiles must name every other file in the scene: the directory is compared as a whole, and a
// file too many fails just as a missing or changed one does.
void runSteps(const Scene& scene, const Files& fixedFiles, const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        SCOPED_TRACE(step.tail);
        const RunResult run = runGatekeep(scene, step.tail);
        EXPECT_SAME_BYTES(run.output, step.output);
        EXPECT_EQ(run.exitCode, step.exitCode);
        // Starting from fixedFiles makes every run prove that it left those files unchanged. The
        // answers file and MAIL.IN are added for this step alone.
        Files expected = fixedFiles;
        if (step.hasAnswers)
            expected["N0NEW.NOV"] = step.answers;
        if (!step.mail.empty())
            expected["MAIL.IN"] = step.mail;
        // Not const, since the two lookups below use operator[], which adds an empty entry for a
        // file that is missing. They come first because a difference in one file's bytes is easier
        // to read than a difference between whole maps.
        Files actual = filesIn(scene);
        EXPECT_SAME_BYTES(actual["N0NEW.NOV"], step.answers);
        EXPECT_SAME_BYTES(actual["MAIL.IN"], step.mail);
        // Reads the directory again instead of using actual, which may by now hold empty entries
        // for files that do not exist.
        EXPECT_EQ(filesIn(scene), expected);
    }
}

} // namespace

// The reply in a run answers what the run before it showed, so two questions take four runs and
// yield three answers: run 0 shows the welcome, run 1 files the reply to it and shows question 1,
// run 2 files the next and shows question 2, and run 3 files the last and sends the mail. The
// bulletins and PSWD.NOV are there to show that they stay out of the dialogue.
TEST(Questionnaire, TwoQuestionsOverFourRuns)
{
    Scene scene;
    const Files fixedFiles = {
        {"GATEKEEP.CNF", englishConfig},
        {"QUESTION.NOV", dosText({"# asked of every new user", "What is your name?", "# then",
                                  "Where is your station?"})},
        {"NOUVEAU.BVN", welcomeText},
        {"COMMUN.BVN", dosText({"Common bulletin"})},
        {"N0NEW.BVN", dosText({"Personal bulletin"})},
        {"PSWD.NOV", dosText({"Bienvenue"})},
    };
    putFiles(scene, fixedFiles);
    const std::string earlierMail = dosText({"SP N0SYS < N0OLD", "An earlier message", "/EX"});
    // MAIL.IN changes in the last run, so it is not one of fixedFiles. The closing 0x1A must
    // survive the runs that send nothing, and must be gone once a message is appended, or it would
    // stand between the two messages.
    putFile(scene, "MAIL.IN", earlierMail + "\x1A");

    // The callsign loses its SSID and is put in capitals, so "n0new-7" writes N0NEW.NOV. Runs of
    // spaces in a reply shrink to one. "/EX" is stored as typed but mailed as " /EX", because a
    // line "/EX" ends a message and would cut off "Paris, France".
    runSteps(scene, fixedFiles,
             {
                 {"n0new-7 0 x 1 y 0", welcomeText, 1, "", false, earlierMail + "\x1A"},
                 {"n0new-7 1 x 1 y 0   Hello   there ", "What is your name?\r\n", 1,
                  "Hello there\r\n", true, earlierMail + "\x1A"},
                 {"n0new-7 2 x 1 y 0 /EX", "Where is your station?\r\n", 1,
                  "Hello there\r\n/EX\r\n", true, earlierMail + "\x1A"},
                 {"n0new-7 3 x 1 y 0 Paris, France", englishThanks, 0, "", false,
                  earlierMail + dosText({"SP N0SYS < GATEK", "New user: N0NEW", "Hello there",
                                         " /EX", "Paris, France", "/EX"})},
             });
}

// A blank reply ends the questionnaire at once with exit code 2 and no output. The two answers
// already stored are deleted and do not appear in the mail, which carries just the notice.
TEST(Questionnaire, EmptyReplyAfterSomeAnswersSendsOnlyTheIncompleteNotice)
{
    // Spaces and tabs alone must count as no reply, the same as nothing after the gate value.
    for (const std::string emptyReply : {"", "   \t "}) {
        SCOPED_TRACE("reply '" + emptyReply + "'");
        Scene scene;
        const Files fixedFiles = {
            {"GATEKEEP.CNF", englishConfig},
            {"QUESTION.NOV", dosText({"Q1", "Q2", "Q3"})},
            {"NOUVEAU.BVN", welcomeText},
        };
        putFiles(scene, fixedFiles);
        runSteps(scene, fixedFiles,
                 {
                     {"N0NEW 0 x 1 y 0", welcomeText, 1, "", false, ""},
                     {"N0NEW 1 x 1 y 0 first", "Q1\r\n", 1, "first\r\n", true, ""},
                     {"N0NEW 2 x 1 y 0 /second", "Q2\r\n", 1, "first\r\n/second\r\n", true, ""},
                     {"N0NEW 3 x 1 y 0 " + emptyReply, "", 2, "", false,
                      dosText({"SP N0SYS < GATEK", "New user: N0NEW",
                               "Incomplete answer: disconnected.", "/EX"})},
                 });
    }
}

// Run 1 carries the reply to the welcome, so a blank one is already a refusal, even though no
// question has been shown yet.
TEST(Questionnaire, EmptyReplyToTheWelcomeDisconnectsAndDeletesALeftoverAnswersFile)
{
    struct Case {
        std::string name;
        std::string leftover; // empty: no answers file before the run
    };
    const Case cases[] = {{"no answers file", ""}, {"answers left behind", "old answer\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const Files fixedFiles = {
            {"GATEKEEP.CNF", englishConfig},
            {"QUESTION.NOV", dosText({"Q1"})},
            {"NOUVEAU.BVN", welcomeText},
        };
        putFiles(scene, fixedFiles);
        // Put beside fixedFiles, not into it: runSteps would otherwise demand that the file is
        // still there, while this test expects it to be gone and its old answer left out of the
        // mail.
        if (!c.leftover.empty())
            putFile(scene, "N0NEW.NOV", c.leftover);
        runSteps(scene, fixedFiles,
                 {{"N0NEW 1 x 1 y 0", "", 2, "", false,
                   dosText({"SP N0SYS < GATEK", "New user: N0NEW",
                            "Incomplete answer: disconnected.", "/EX"})}});
    }
}

// The first line of the configuration picks the language; a lone "E" gives English as well. An
// empty third line leaves nothing after the @ in the thanks.
TEST(Questionnaire, TextsInBothLanguages)
{
    struct Case {
        std::string config;
        std::string thanks;
        std::string title;
        std::string incomplete;
    };
    // \x82 and \x8A are e acute and e grave in the DOS code pages 437 and 850. A hex escape takes
    // in every hex digit that follows it, so a letter from a to f right after one would change the
    // byte; here "p", "t" and "." end the escapes.
    const Case cases[] = {
        {englishConfig, englishThanks, "New user: ", "Incomplete answer: disconnected."},
        {dosText({"francais", "n0sys", "n0bbs"}),
         dosText({"Merci d'avoir repondu a notre questionnaire.", "73 de la part du sysop @N0BBS"}),
         "Nouvel usager: ", "R\x82ponses incompl\x8Ates: disconnect\x82."},
        {dosText({"E", "n0sys", ""}),
         dosText({"Thanks for answering those few questions.", "73 from the sysop @"}),
         "New user: ", "Incomplete answer: disconnected."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", c.config);
        putFile(scene, "QUESTION.NOV", dosText({"Nom?"}));

        // The dialogue starts at counter 1 without a run 0 before it. With one question, run 1
        // shows it and run 2 gives the thanks.
        RunResult run = runGatekeep(scene, "N0NEW 1 x 1 y 0 Jean");
        EXPECT_SAME_BYTES(run.output, "Nom?\r\n");
        EXPECT_EQ(run.exitCode, 1);
        run = runGatekeep(scene, "N0NEW 2 x 1 y 0 Jean-Pierre");
        EXPECT_SAME_BYTES(run.output, c.thanks);
        EXPECT_EQ(run.exitCode, 0);
        // A second station breaks off in the same scene, so that its notice has to be appended
        // after the first station's message and not replace it.
        run = runGatekeep(scene, "N0BRK 1 x 1 y 0");
        EXPECT_SAME_BYTES(run.output, "");
        EXPECT_EQ(run.exitCode, 2);

        EXPECT_SAME_BYTES(
            fileBytes(scene, "MAIL.IN"),
            dosText({"SP N0SYS < GATEK", c.title + "N0NEW", "Jean", "Jean-Pierre", "/EX",
                     "SP N0SYS < GATEK", c.title + "N0BRK", c.incomplete, "/EX"}));
        EXPECT_FALSE(hasFile(scene, "N0NEW.NOV"));
        EXPECT_FALSE(hasFile(scene, "N0BRK.NOV"));
    }
}

// With counter 0 the exit code is 1 even if there is no welcome text to show, so the host still
// comes back with counter 1. The two bulletins are present to prove that they are held back until
// the questionnaire is over.
TEST(Questionnaire, FirstRunShowsOnlyTheWelcomeText)
{
    struct Case {
        std::string name;
        std::string tail;
        bool hasWelcome;
    };
    const Case cases[] = {
        {"welcome text", "N0NEW 0 x 1 y 0", true},
        {"words after the counter 0 are not an answer", "N0NEW 0 x 1 y 0 stray words", true},
        {"no welcome text", "N0NEW 0 x 1 y 0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        Files fixedFiles = {
            {"GATEKEEP.CNF", englishConfig},
            {"QUESTION.NOV", dosText({"Q1"})},
            {"COMMUN.BVN", dosText({"Common bulletin"})},
            {"N0NEW.BVN", dosText({"Personal bulletin"})},
        };
        if (c.hasWelcome)
            fixedFiles["NOUVEAU.BVN"] = welcomeText;
        putFiles(scene, fixedFiles);
        // The step expects no answers file, which is what shows that "stray words" were not
        // stored.
        runSteps(scene, fixedFiles, {{c.tail, c.hasWelcome ? welcomeText : "", 1, "", false, ""}});
    }
}

// A QUESTION.NOV without a usable question still counts as a questionnaire: run 1 takes a reply,
// mails it and gives the thanks. Compare PassesByWhenItDoesNotApply, where the file is missing and
// nothing is mailed.
TEST(Questionnaire, ShapesOfTheQuestionFile)
{
    struct Case {
        std::string name;
        std::string content;
        // The questions that must appear, in order. Lines without CR LF are not among them, so
        // "Q1\r\nQ2" yields just "Q1", and a file with LF alone yields none.
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"comment lines only", dosText({"# one", "# two"}), {}},
        {"an empty line ends the questions", dosText({"Q1", "", "Q3"}), {"Q1"}},
        {"space before # is a question", dosText({" # asked", "Q2"}), {" # asked", "Q2"}},
        {"last line without line end", "Q1\r\nQ2", {"Q1"}},
        {"lines ended by LF alone", "Q1\nQ2\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", englishConfig);
        putFile(scene, "QUESTION.NOV", c.content);
        std::vector<std::string> body = {"SP N0SYS < GATEK", "New user: N0NEW"};
        std::string answers;
        const int questionCount = static_cast<int>(c.shown.size());
        // One run more than there are questions, as the last reply comes after the last question.
        // For {"Q1"}, counter 1 shows Q1 and counter 2 gives the thanks; for an empty list,
        // counter 1 is already the last run.
        for (int counter = 1; counter <= questionCount + 1; ++counter) {
            const std::string reply = "reply " + std::to_string(counter);
            SCOPED_TRACE(reply);
            const RunResult run =
                runGatekeep(scene, "N0NEW " + std::to_string(counter) + " x 1 y 0 " + reply);
            body.push_back(reply);
            answers += reply + "\r\n";
            if (counter <= questionCount) {
                EXPECT_SAME_BYTES(run.output, c.shown[counter - 1] + "\r\n");
                EXPECT_EQ(run.exitCode, 1);
                EXPECT_SAME_BYTES(fileBytes(scene, "N0NEW.NOV"), answers);
                // Nothing may be mailed before the last run, or a station that breaks off later
                // would have its answers sent after all.
                EXPECT_FALSE(hasFile(scene, "MAIL.IN"));
                continue;
            }
            EXPECT_SAME_BYTES(run.output, englishThanks);
            EXPECT_EQ(run.exitCode, 0);
        }
        body.push_back("/EX");
        std::string mail;
        for (const std::string& line : body)
            mail += line + "\r\n";
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), mail);
        EXPECT_FALSE(hasFile(scene, "N0NEW.NOV"));
        EXPECT_SAME_BYTES(fileBytes(scene, "QUESTION.NOV"), c.content);
    }
}

// Neither run 0 nor run 1 clears an answers file from an earlier call. New replies are appended,
// and all go out in one message in the order of the file. "/kept 2" keeps its form in the file and
// gets its leading space in the mail.
TEST(Questionnaire, AnswersLeftBehindGoFirst)
{
    Scene scene;
    const Files fixedFiles = {
        {"GATEKEEP.CNF", englishConfig},
        {"QUESTION.NOV", dosText({"Q1"})},
    };
    putFiles(scene, fixedFiles);
    putFile(scene, "N0NEW.NOV", dosText({"kept 1", "/kept 2"}));
    runSteps(scene, fixedFiles,
             {
                 {"N0NEW 0 x 1 y 0", "", 1, dosText({"kept 1", "/kept 2"}), true, ""},
                 {"N0NEW 1 x 1 y 0 new 1", "Q1\r\n", 1, dosText({"kept 1", "/kept 2", "new 1"}),
                  true, ""},
                 {"N0NEW 2 x 1 y 0 new 2", englishThanks, 0, "", false,
                  dosText({"SP N0SYS < GATEK", "New user: N0NEW", "kept 1", " /kept 2", "new 1",
                           "new 2", "/EX"})},
             });
}

TEST(Questionnaire, AnswersAreKeptWhenMailCannotBeWritten)
{
    Scene scene;
    const Files fixedFiles = {
        {"GATEKEEP.CNF", englishConfig},
        {"QUESTION.NOV", dosText({"Q1"})},
    };
    putFiles(scene, fixedFiles);
    // A directory of that name cannot be opened as a file, so the mail fails on any platform and
    // for any user. The station still gets its thanks and exit code 0; the answers file is kept,
    // since it is the sole copy.
    std::filesystem::create_directory(scene.dir / "MAIL.IN");
    runSteps(scene, fixedFiles,
             {
                 {"N0NEW 1 x 1 y 0 first", "Q1\r\n", 1, "first\r\n", true, ""},
                 {"N0NEW 2 x 1 y 0 second", englishThanks, 0, "first\r\nsecond\r\n", true, ""},
             });

    // Once MAIL.IN can be written, the next completed questionnaire delivers the kept answers.
    std::filesystem::remove(scene.dir / "MAIL.IN");
    // The counter starts again at 1, yet the file already holds two answers. The message therefore
    // carries four replies to a questionnaire of one question.
    runSteps(scene, fixedFiles,
             {
                 {"N0NEW 1 x 1 y 0 third", "Q1\r\n", 1, "first\r\nsecond\r\nthird\r\n", true, ""},
                 {"N0NEW 2 x 1 y 0 fourth", englishThanks, 0, "", false,
                  dosText({"SP N0SYS < GATEK", "New user: N0NEW", "first", "second", "third",
                           "fourth", "/EX"})},
             });
}

TEST(Questionnaire, UnwritableAnswersFileLosesOnlyTheReplies)
{
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", englishConfig);
    putFile(scene, "QUESTION.NOV", dosText({"Q1"}));
    // The directory stands where the answers file should be, so no reply can be stored or read
    // back, but the dialogue must run on to its end.
    std::filesystem::create_directory(scene.dir / "N0NEW.NOV");

    RunResult run = runGatekeep(scene, "N0NEW 1 x 1 y 0 first");
    EXPECT_SAME_BYTES(run.output, "Q1\r\n");
    EXPECT_EQ(run.exitCode, 1);
    run = runGatekeep(scene, "N0NEW 2 x 1 y 0 second");
    EXPECT_SAME_BYTES(run.output, englishThanks);
    EXPECT_EQ(run.exitCode, 0);
    // The message is sent even with no answers in it, so the sysop still learns of the new user.
    EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"),
                      dosText({"SP N0SYS < GATEK", "New user: N0NEW", "/EX"}));
    // An empty directory could be deleted by a plain remove; the clean-up after the mail must
    // leave it alone.
    EXPECT_TRUE(std::filesystem::is_directory(scene.dir / "N0NEW.NOV"));
}

TEST(Questionnaire, AnswersFileStopsAt64KiBAndTheQuestionsGoOn)
{
    Scene scene;
    const Files fixedFiles = {
        {"GATEKEEP.CNF", englishConfig},
        {"QUESTION.NOV", dosText({"Q1", "Q2", "Q3", "Q4", "Q5"})},
    };
    putFiles(scene, fixedFiles);
    // Each of these replies takes 20,002 bytes in the file, with its line end. The bound is tested
    // against the size before a reply is added, not the size after it.
    const std::string long1(20000, 'a'), long2(20000, 'b'), long3(20000, 'c');
    // 60,006 bytes after three replies, less than 65,536: the fourth reply is stored whole and
    // the file then holds 65,537 bytes, so that no further reply is, however short.
    const std::string crossing(5529, 'd'), shortOne(1, 'e');
    // The expected file after both run 4 and run 5: "e" is dropped without a sign to the station,
    // and so is the final "x", which is missing from the mail too.
    const std::string stored = dosLines({long1, long2, long3, crossing});
    runSteps(
        scene, fixedFiles,
        {
            {"N0NEW 1 x 1 y 0 " + long1, "Q1\r\n", 1, dosLines({long1}), true, ""},
            {"N0NEW 2 x 1 y 0 " + long2, "Q2\r\n", 1, dosLines({long1, long2}), true, ""},
            {"N0NEW 3 x 1 y 0 " + long3, "Q3\r\n", 1, dosLines({long1, long2, long3}), true, ""},
            {"N0NEW 4 x 1 y 0 " + crossing, "Q4\r\n", 1, stored, true, ""},
            {"N0NEW 5 x 1 y 0 " + shortOne, "Q5\r\n", 1, stored, true, ""},
            {"N0NEW 6 x 1 y 0 x", englishThanks, 0, "", false,
             dosLines(
                 {"SP N0SYS < GATEK", "New user: N0NEW", long1, long2, long3, crossing, "/EX"})},
        });
}

TEST(Questionnaire, AnswersFileLargerThan64KiBTakesNoReplyAndIsSentUpToTheBound)
{
    // Left by an earlier program that set no bound: the lines that begin within 64 KiB go out.
    Scene scene;
    const Files fixedFiles = {
        {"GATEKEEP.CNF", englishConfig},
        {"QUESTION.NOV", dosText({"Q1"})},
    };
    putFiles(scene, fixedFiles);
    std::vector<std::string> lines;
    // Each line is 998 characters plus CR LF, 1,000 bytes, so line number index begins at byte
    // 1,000 * index and the file has 100,000 bytes. The changing letter makes a lost or misplaced
    // line visible.
    for (int index = 0; index < 100; ++index)
        lines.push_back(std::string(998, static_cast<char>('A' + index % 26)));
    const std::string leftover = dosLines(lines);
    putFile(scene, "N0NEW.NOV", leftover);
    std::vector<std::string> mail = {"SP N0SYS < GATEK", "New user: N0NEW"};
    mail.insert(mail.end(), lines.begin(), lines.begin() + 66);
    mail.push_back("/EX");
    runSteps(scene, fixedFiles,
             {
                 {"N0NEW 1 x 1 y 0 first", "Q1\r\n", 1, leftover, true, ""},
                 {"N0NEW 2 x 1 y 0 second", englishThanks, 0, "", false, dosLines(mail)},
             });
}

// The link is neither followed for writing nor for reading, and the station sees the usual
// dialogue. The target that does not exist matters because opening such a link for writing would
// create the file it names.
TEST(Questionnaire, AnAnswersFileThatIsALinkTakesNoReply)
{
    struct Case {
        std::string what;
        std::string target; // in the directory outside
    };
    const Case cases[] = {
        {"a link to a file", "TARGET"},
        {"a link to a file that is not there", "NEW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        // A second scene serves as the directory outside, so filesIn can compare all of it at the
        // end: TARGET must be unchanged and NEW must not have appeared.
        Scene outside;
        const std::string before = dosText({"outside"});
        putFile(outside, "TARGET", before);
        const Files fixedFiles = {
            {"GATEKEEP.CNF", englishConfig},
            {"QUESTION.NOV", dosText({"Q1"})},
        };
        putFiles(scene, fixedFiles);
        std::filesystem::create_symlink(outside.dir / c.target, scene.dir / "N0NEW.NOV");
        RunResult run = runGatekeep(scene, "N0NEW 1 x 1 y 0 first");
        EXPECT_SAME_BYTES(run.output, "Q1\r\n");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(std::filesystem::is_symlink(scene.dir / "N0NEW.NOV"));

        // Nothing was read through it either; the link is deleted, not what it names.
        run = runGatekeep(scene, "N0NEW 2 x 1 y 0 second");
        EXPECT_SAME_BYTES(run.output, englishThanks);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"),
                          dosText({"SP N0SYS < GATEK", "New user: N0NEW", "/EX"}));
        EXPECT_FALSE(std::filesystem::is_symlink(scene.dir / "N0NEW.NOV"));
        EXPECT_EQ(filesIn(outside), (Files{{"TARGET", before}}));
    }
}

// A reply ends at its first CR or LF and the rest is dropped. Otherwise "/EX" on its own line
// would close the message and the "SP" line after it would open another.
TEST(Questionnaire, LineBreaksInAReplyForgeNoLines)
{
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"tail in one argument", {"N0NEW 1 x 1 y 0 first\r\n/EX\r\nSP N0EVIL < X"}},
        {"separate arguments", {"N0NEW", "1", "x", "1", "y", "0", "first\r\n/EX\r\nSP N0EVIL < X"}},
        {"LF alone", {"N0NEW 1 x 1 y 0 first\n/EX\nSP N0EVIL < X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", englishConfig);
        putFile(scene, "QUESTION.NOV", dosText({"Q1"}));

        // Called through runProgram because the cases differ in how the tail is split into
        // arguments; both forms must give the same stored reply.
        RunResult run = runProgram(programPath("GATEKEEP"), c.arguments, scene);
        EXPECT_SAME_BYTES(run.output, "Q1\r\n");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_SAME_BYTES(fileBytes(scene, "N0NEW.NOV"), "first\r\n");

        run = runGatekeep(scene, "N0NEW 2 x 1 y 0 second\r\n/EX");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_SAME_BYTES(
            fileBytes(scene, "MAIL.IN"),
            dosText({"SP N0SYS < GATEK", "New user: N0NEW", "first", "second", "/EX"}));

        // A reply that begins with a line break is no reply at all.
        run = runGatekeep(scene, "N0BRK 1 x 1 y 0 \r\n/EX\r\nSP N0EVIL < X");
        // What follows the line break is not taken as the reply, so this is a blank reply to the
        // welcome: exit code 2 and a notice added after the finished message.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"),
                          dosText({"SP N0SYS < GATEK", "New user: N0NEW", "first", "second", "/EX",
                                   "SP N0SYS < GATEK", "New user: N0BRK",
                                   "Incomplete answer: disconnected.", "/EX"}));
    }
}

TEST(Questionnaire, AControlZEndsTheReplyAndKeepsTheLaterAnswers)
{
    Scene scene;
    const Files fixedFiles = {
        {"GATEKEEP.CNF", englishConfig},
        {"QUESTION.NOV", dosText({"Q1", "Q2"})},
    };
    putFiles(scene, fixedFiles);
    // "sec\x1Ato" is stored as "sec". Had the 0x1A gone into the file, a reader that takes it as
    // the end of the text would stop there and lose "third". The "t" after the escape is no hex
    // digit, so the byte is 0x1A as meant.
    runSteps(scene, fixedFiles,
             {
                 {"N0NEW 1 x 1 y 0 first", "Q1\r\n", 1, "first\r\n", true, ""},
                 {"N0NEW 2 x 1 y 0 sec\x1Ato", "Q2\r\n", 1, "first\r\nsec\r\n", true, ""},
                 {"N0NEW 3 x 1 y 0 third", englishThanks, 0, "", false,
                  dosText({"SP N0SYS < GATEK", "New user: N0NEW", "first", "sec", "third", "/EX"})},
             });
}

// The answers file is named after the callsign, so these two would write to, or delete,
// QUESTION.NOV and PSWD.NOV themselves. They are turned away at every counter, with or without a
// reply, in small letters and with an SSID.
TEST(Questionnaire, CallsignsNamingFixedFilesAreDisconnectedUntouched)
{
    const std::string tails[] = {
        "QUESTION 0 x 1 y 0",      "QUESTION 1 x 1 y 0 hello", "QUESTION 1 x 1 y 0",
        "question-2 3 x 1 y 0 Q1", "PSWD 0 x 1 y 0",           "PSWD 1 x 1 y 0 hello",
        "PSWD 1 x 1 y 0",          "pswd-1 5 x 1 y 0 hello",
    };
    for (const std::string& tail : tails) {
        SCOPED_TRACE(tail);
        Scene scene;
        // MAIL.IN is included to show that even the tails with a blank reply add no notice.
        const Files before = {
            {"GATEKEEP.CNF", englishConfig},
            {"QUESTION.NOV", dosText({"Q1", "Q2"})},
            {"PSWD.NOV", dosText({"Bienvenue"})},
            {"NOUVEAU.BVN", welcomeText},
            {"MAIL.IN", dosText({"SP N0SYS < N0OLD", "/EX"})},
        };
        putFiles(scene, before);
        const RunResult run = runGatekeep(scene, tail);
        EXPECT_SAME_BYTES(run.output, "");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(filesIn(scene), before);
    }
}

// 65535 is -1 when read as a signed 16-bit number, so it must be treated like "-1". Unlike a blank
// reply at a valid counter, these runs send no notice and leave the earlier answers in place, even
// the last tail, which has no reply.
TEST(Questionnaire, NegativeCounterDisconnectsUntouched)
{
    for (const std::string tail :
         {"N0NEW -1 x 1 y 0 hello", "N0NEW 65535 x 1 y 0 hello", "N0NEW -32768 x 1 y 0"}) {
        SCOPED_TRACE(tail);
        Scene scene;
        const Files before = {
            {"GATEKEEP.CNF", englishConfig},
            {"QUESTION.NOV", dosText({"Q1"})},
            {"NOUVEAU.BVN", welcomeText},
            {"N0NEW.NOV", dosText({"earlier"})},
        };
        putFiles(scene, before);
        const RunResult run = runGatekeep(scene, tail);
        EXPECT_SAME_BYTES(run.output, "");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(filesIn(scene), before);
    }
}

// The questionnaire needs both a new-user flag other than 0 and a QUESTION.NOV. Without either,
// the run goes on to the normal admission: bulletins at counter 0, with the welcome for a new
// user, and no output in the later runs shown here.
TEST(Questionnaire, PassesByWhenItDoesNotApply)
{
    struct Case {
        std::string name;
        std::string tail;
        bool hasQuestions;
        std::string output;
    };
    const Case cases[] = {
        {"known station, first run", "N0NEW 0 x 0 y 0", true, "Common bulletin\r\n"},
        // The master password admits the answer run, whatever the password list holds.
        {"known station, answer run", "N0NEW 1 x 0 y 0 letmein", true, ""},
        {"no questions, first run", "N0NEW 0 x 1 y 0", false, welcomeText + "Common bulletin\r\n"},
        {"questions removed under way", "N0NEW 2 x 1 y 0 second", false, ""},
        {"questions removed, empty reply", "N0NEW 2 x 1 y 0", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        // The answers file from an earlier run must stay as it is: a run that passes the
        // questionnaire by neither sends nor deletes it. The last case would end with exit code 2
        // and a notice if QUESTION.NOV were still there.
        Files before = {
            {"GATEKEEP.CNF", englishConfig},
            {"NOUVEAU.BVN", welcomeText},
            {"COMMUN.BVN", dosText({"Common bulletin"})},
            {"N0NEW.NOV", dosText({"first"})},
        };
        if (c.hasQuestions)
            before["QUESTION.NOV"] = dosText({"Q1", "Q2"});
        putFiles(scene, before);
        const RunResult run = runGatekeep(scene, c.tail);
        EXPECT_SAME_BYTES(run.output, c.output);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(filesIn(scene), before);
    }
}
