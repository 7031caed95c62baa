// Whole runs against faults of the machine and of the sysop's setup: a full disk, a file-size
// limit, an unreadable password list, a MAIL.IN whose last line has no line end, a callsign too
// long to name its files, and who may read the files that a run creates.
#include "tests/e2e/harness.hpp"

#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string config = dosText({"English", "ve2sys", "ve2bbs", "Code:", "", "", "", "", "5"});
const std::string refusedNotice = dosText(
    {"SP VE2SYS < GATEK", "Not listed in PSWD.LIS: N0CALL", "Date: 03-07-2024 @ 10:20:30", "/EX"});
const std::string answersNotice =
    dosText({"SP VE2SYS < GATEK", "New user: N0NEW", "first", "second", "/EX"});
const std::string thanks =
    dosText({"Thanks for answering those few questions.", "73 from the sysop @VE2BBS"});

// A station that a default line without a password refuses, with a dated notice.
const std::string refusedTail = "N0CALL 0 x 0 y 1";
// The last answer of a questionnaire of two questions: the answers notice, then admitted.
const std::string lastAnswerTail = "N0NEW 3 x 1 y 0 second";

RunOptions frozen()
{
    RunOptions options;
    options.fakeTime = "2024-03-07 10:20:30";
    options.timeoutSeconds = 10;
    return options;
}

// MAIL.IN holding earlier mail, of the given size, ending with its line end and then the ^Z bytes.
std::string earlierMail(std::size_t size, std::size_t ctrlZ = 0)
{
    const std::string line = "SP VE2SYS < N0OLD\r\n";
    const std::size_t text = size - ctrlZ;
    std::string mail;
    while (mail.size() + line.size() + 4 <= text)
        mail += line;
    mail += std::string(text - mail.size() - 2, 'x') + "\r\n";
    return mail + std::string(ctrlZ, '\x1A');
}

// The mail without its trailing ^Z bytes.
std::string withoutCtrlZ(std::string mail)
{
    mail.erase(mail.find_last_not_of('\x1A') + 1);
    return mail;
}

SceneFiles faultFiles(const std::string& mail)
{
    return {
        {"GATEKEEP.CNF", config},
        {"PSWD.LIS", dosText({"*"})},
        {"QUESTION.NOV", dosText({"Q1", "Q2"})},
        {"N0NEW.NOV", dosText({"first"})},
        {"MAIL.IN", mail},
    };
}

// A tmpfs of its own mounted over the scene's directory, unmounted before the scene goes.
struct SmallDisk {
    std::filesystem::path dir;
    bool mounted = false;
    SmallDisk(const Scene& scene, const std::string& size) : dir(scene.dir)
    {
        mounted = ::geteuid() == 0 &&
                  ::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(dir.c_str(), MNT_DETACH);
    }
};

// Takes every page that the disk has left.
void fillDisk(const Scene& scene)
{
    const int descriptor = ::open((scene.dir / "FILL").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(descriptor, 0);
    const std::string chunk(4096, 'f');
    while (::write(descriptor, chunk.data(), chunk.size()) > 0) {
    }
    ::close(descriptor);
}

RunResult runLimited(const Scene& scene, int kilobytes, const std::string& tail)
{
    return runProgram("/bin/bash",
                      {"-c", "ulimit -f " + std::to_string(kilobytes) + "; exec \"$0\" \"$1\"",
                       programPath("GATEKEEP"), tail},
                      scene, frozen());
}

struct FaultCase {
    std::string tail;
    std::string output;
    int exitCode;
};

const FaultCase noticeCases[] = {
    {refusedTail, "", 2},
    {lastAnswerTail, thanks, 0},
};

} // namespace

TEST(FullDisk, TheNoticeIsLostWholeAndMailInIsAsBefore)
{
    for (const std::size_t ctrlZ : {0, 3}) {
        for (const FaultCase& c : noticeCases) {
            SCOPED_TRACE(c.tail + ", ^Z bytes: " + std::to_string(ctrlZ));
            Scene scene;
            SmallDisk disk(scene, "64k");
            if (!disk.mounted)
                GTEST_SKIP() << "mounting a small tmpfs needs root";
            // 20 bytes left in MAIL.IN's last page, and no page left on the disk.
            const SceneFiles before = faultFiles(earlierMail(4096 - 20, ctrlZ));
            putFiles(scene, before);
            fillDisk(scene);
            SceneFiles expected = filesIn(scene);
            expected["N0NEW.NOV"] = dosText({"first", "second"});
            const RunResult run = runGatekeep(scene, c.tail, frozen());
            EXPECT_SAME_BYTES(run.output, c.output);
            EXPECT_EQ(run.exitCode, c.exitCode);
            EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), before.at("MAIL.IN"));
            // The answers stay for the next completed questionnaire, whole.
            SceneFiles after = filesIn(scene);
            if (c.tail == refusedTail)
                expected["N0NEW.NOV"] = before.at("N0NEW.NOV");
            EXPECT_EQ(after, expected);

            // With room again, the next notice follows the earlier mail as a whole notice.
            std::filesystem::remove(scene.dir / "FILL");
            const RunResult again = runGatekeep(scene, refusedTail, frozen());
            EXPECT_EQ(again.exitCode, 2);
            EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"),
                              withoutCtrlZ(before.at("MAIL.IN")) + refusedNotice);
        }
    }
}

TEST(FullDisk, RunsSideBySideEachLandAWholeNoticeOrNone)
{
    // Room on MAIL.IN's last page for two notices and a little more: of eight runs at once, two
    // land theirs whole, one after the other under the lock, and the others lose theirs whole,
    // each taken back before the next run may write.
    Scene scene;
    SmallDisk disk(scene, "64k");
    if (!disk.mounted)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::size_t room = 2 * refusedNotice.size() + 10;
    const SceneFiles before = faultFiles(earlierMail(4096 - room + 3, 3));
    putFiles(scene, before);
    fillDisk(scene);
    const RunResult runs =
        runProgram("/bin/bash",
                   {"-c",
                    "pids=(); for run in 1 2 3 4 5 6 7 8; do \"$0\" \"$1\" & pids+=($!); done; "
                    "for pid in \"${pids[@]}\"; do wait \"$pid\"; printf %s $?; done",
                    programPath("GATEKEEP"), refusedTail},
                   scene, frozen());
    EXPECT_EQ(runs.output, "22222222") << runs.errors;
    EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"),
                      withoutCtrlZ(before.at("MAIL.IN")) + refusedNotice + refusedNotice);
}

TEST(FileSizeLimit, TheNoticeIsLostWholeAndTheRunEndsWithItsVerdict)
{
    for (const std::size_t ctrlZ : {0, 3}) {
        for (const FaultCase& c : noticeCases) {
            SCOPED_TRACE(c.tail + ", ^Z bytes: " + std::to_string(ctrlZ));
            Scene scene;
            const SceneFiles before = faultFiles(earlierMail(4096 - 20, ctrlZ));
            putFiles(scene, before);
            SceneFiles expected = before;
            if (c.tail == lastAnswerTail)
                expected["N0NEW.NOV"] = dosText({"first", "second"});
            const RunResult run = runLimited(scene, 4, c.tail);
            EXPECT_SAME_BYTES(run.output, c.output);
            EXPECT_EQ(run.exitCode, c.exitCode);
            EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), before.at("MAIL.IN"));
            EXPECT_EQ(filesIn(scene), expected);
        }
    }
}

TEST(FileSizeLimit, AnAnswerIsStoredWholeOrNotAtAll)
{
    Scene scene;
    std::string answers;
    while (answers.size() < 4090)
        answers += "an earlier answer\r\n";
    answers.resize(4090 - 2, 'a');
    answers += "\r\n";
    const SceneFiles before = {
        {"GATEKEEP.CNF", config},
        {"QUESTION.NOV", dosText({"Q1", "Q2", "Q3"})},
        {"N0NEW.NOV", answers},
    };
    putFiles(scene, before);
    const RunResult run = runLimited(scene, 4, "N0NEW 2 x 1 y 0 a reply too long to fit");
    EXPECT_SAME_BYTES(run.output, dosText({"Q2"}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(filesIn(scene), before);
}

TEST(UnreadablePasswordList, TheDoorStaysShutAndNothingIsTouched)
{
    struct Kind {
        std::string what;
        void (*make)(const Scene&);
    };
    const Kind kinds[] = {
        {"a directory",
         [](const Scene& scene) { std::filesystem::create_directory(scene.dir / "PSWD.LIS"); }},
        {"a named pipe",
         [](const Scene& scene) { ::mkfifo((scene.dir / "PSWD.LIS").c_str(), 0644); }},
        {"mode 000",
         [](const Scene& scene) {
             putFile(scene, "PSWD.LIS", dosText({"N0CALL secret"}));
             ::chmod((scene.dir / "PSWD.LIS").c_str(), 0);
         }},
    };
    // A first run, an answer run with its challenge pending, the master password, and a new user.
    const std::string tails[] = {"N0CALL 0 x 0 y 1", "N0CALL 1 x 0 y 1 ecr",
                                 "N0CALL 1 x 0 y 1 Open", "N0CALL 0 x 1 y 1"};
    for (const Kind& kind : kinds) {
        for (const std::string& tail : tails) {
            SCOPED_TRACE(kind.what + ": " + tail);
            Scene scene;
            putFiles(scene, {
                                {"GATEKEEP.CNF", dosText({"English", "ve2sys", "ve2bbs",
                                                          "Code:", "Open", "", "", "", "5"})},
                                {"PSWD.NEG", dosText({"Not listed."})},
                                {"PSWD.NEW", dosText({"Welcome."})},
                                {"N0CALL.PSW", dosText({"2 3 4 2 3"})},
                                {"MAIL.IN", dosText({"SP VE2SYS < N0OLD", "/EX"})},
                            });
            kind.make(scene);
            const SceneFiles before = filesIn(scene);
            // Run as a user without rights of its own, so that the file's mode is what counts.
            ::chmod(scene.dir.c_str(), 0777);
            const RunResult run =
                ::geteuid() == 0 ? runProgram("/usr/bin/setpriv",
                                              {"--reuid=65534", "--regid=65534", "--clear-groups",
                                               programPath("GATEKEEP"), tail},
                                              scene)
                                 : runGatekeep(scene, tail);
            EXPECT_SAME_BYTES(run.output, "");
            EXPECT_EQ(run.exitCode, 2) << run.errors;
            EXPECT_EQ(filesIn(scene), before);
        }
    }
}

TEST(UnreadablePasswordList, NotReadWhenTheGateAsksForNoList)
{
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", config);
    std::filesystem::create_directory(scene.dir / "PSWD.LIS");
    const RunResult run = runGatekeep(scene, "N0CALL 0 x 0 y 0");
    EXPECT_SAME_BYTES(run.output, "");
    EXPECT_EQ(run.exitCode, 0);
}

TEST(NoticeAfterAnOpenLastLine, BeginsWithALineEnd)
{
    struct Case {
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"old", "old\r\n" + refusedNotice},
        {"old\n", "old\n\r\n" + refusedNotice},
        {"old\r", "old\r\r\n" + refusedNotice},
        {"old\x1A", "old\r\n" + refusedNotice},
        {"old\x1A\x1A", "old\r\n" + refusedNotice},
        {"old\r\n", "old\r\n" + refusedNotice},
        {"old\r\n\x1A", "old\r\n" + refusedNotice},
        {"\x1A", refusedNotice},
        {"", refusedNotice},
        // A ^Z inside the file is left where it stands.
        {"a\x1A"
         "b\r\n",
         "a\x1A"
         "b\r\n" +
             refusedNotice},
        {"a\x1A"
         "b",
         "a\x1A"
         "b\r\n" +
             refusedNotice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(visibleBytes(c.before));
        Scene scene;
        putFiles(scene, {{"GATEKEEP.CNF", config}, {"PSWD.LIS", dosText({"*"})}});
        if (!c.before.empty())
            putFile(scene, "MAIL.IN", c.before);
        const RunResult run = runGatekeep(scene, refusedTail, frozen());
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), c.after);
    }
}

TEST(LongCallsign, OneThatCannotNameItsFilesIsDisconnectedUntouched)
{
    struct Case {
        std::size_t length;
        int exitCode;
    };
    const Case cases[] = {{251, 1}, {252, 2}, {300, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Scene scene;
        const std::string callsign(c.length, 'K');
        const SceneFiles before = {
            {"GATEKEEP.CNF", config},
            {"PSWD.LIS", dosText({callsign + " secret"})},
            {"QUESTION.NOV", dosText({"Q1"})},
        };
        putFiles(scene, before);
        const RunResult first = runGatekeep(scene, callsign + "-1 0 x 0 y 1", frozen());
        EXPECT_EQ(first.exitCode, c.exitCode);
        const RunResult newUser = runGatekeep(scene, callsign + " 1 x 1 y 1 answer", frozen());
        if (c.exitCode == 2) {
            EXPECT_SAME_BYTES(first.output, "");
            EXPECT_SAME_BYTES(newUser.output, "");
            EXPECT_EQ(newUser.exitCode, 2);
            EXPECT_EQ(filesIn(scene), before);
        } else {
            // The pending file and the answers file both exist under the callsign's name.
            EXPECT_TRUE(hasFile(scene, callsign + ".PSW"));
            EXPECT_SAME_BYTES(fileBytes(scene, callsign + ".NOV"), "answer\r\n");
            EXPECT_EQ(newUser.exitCode, 1);
        }
    }
}

TEST(CreatedFiles, ForTheOwnerAndTheHostsGroupOnly)
{
    for (const std::string mask : {"000", "022", "027"}) {
        SCOPED_TRACE("umask " + mask);
        Scene scene;
        putFiles(scene, {{"GATEKEEP.CNF", config},
                         {"PSWD.LIS", dosText({"* ", "N0CALL secret"})},
                         {"QUESTION.NOV", dosText({"Q1", "Q2"})}});
        const auto run = [&](const std::string& tail) {
            return runProgram(
                "/bin/bash",
                {"-c", "umask " + mask + "; exec \"$0\" \"$1\"", programPath("GATEKEEP"), tail},
                scene, frozen());
        };
        EXPECT_EQ(run("N0CALL 0 x 0 y 1").exitCode, 1);
        EXPECT_EQ(run("N0NEW 1 x 1 y 0 first").exitCode, 1);
        EXPECT_EQ(run("K1ABC 0 x 0 y 1").exitCode, 2);
        const mode_t expected = 0660 & ~static_cast<mode_t>(std::stoi(mask, nullptr, 8));
        for (const std::string name : {"N0CALL.PSW", "N0NEW.NOV", "MAIL.IN"}) {
            struct stat status {};
            ASSERT_EQ(::stat((scene.dir / name).c_str(), &status), 0) << name;
            EXPECT_EQ(status.st_mode & 07777, expected) << name;
        }
    }
}
