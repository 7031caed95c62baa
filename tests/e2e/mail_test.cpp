// gatekeep-mail: MAIL.IN's messages delivered as mail, and taken out of MAIL.IN only once they
// are delivered, while GATEKEEP goes on appending.
#include "tests/e2e/harness.hpp"

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The mail domain of the messages delivered here.
const std::string domain = "bbs.example.org";

// gatekeep-mail with the arguments, after --domain.
RunResult deliverMail(const Scene& scene, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = {"--domain", domain};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runProgram(programPath("gatekeep-mail"), words, scene);
}

// Three notices as GATEKEEP writes them, the second French with accented letters and an
// answer line that an mbox must quote; a fourth one still being written.
const std::string illegalAccess =
    dosText({"SP VE2SYS < GATEK", "Illegal access: VE2BAD", "Date: 03-07-1994 @ 09:05:03", "/EX"});
const std::string frenchAnswers = dosText({"SP VE2SYS < GATEK", "Nouvel usager: VE2NEW",
                                           "From Montr\x82"
                                           "al, tr\x8As bien",
                                           ">From here", " /EX", "", "/EX"});
const std::string notListed = dosText({"SP VE2SYS < GATEK", "Non list\x82 dans PSWD.LIS: VE2XYZ",
                                       "Date: 12-22-2026 @ 10:00:00", "/EX"});
const std::string unfinished = "SP VE2SYS < GATEK\r\nNew user: VE2HAL\r\nhalf";

// Reads an mbox back with Python's mailbox module: for each message its From, To and decoded
// Subject, its content type, and its text with one level of mboxrd quoting taken away.
const char* const readMbox = R"(
import email.header, mailbox, re, sys
for message in mailbox.mbox(sys.argv[1]):
    subject = str(email.header.make_header(email.header.decode_header(message['Subject'])))
    body = message.get_payload(decode=True).decode('utf-8')
    body = re.sub(r'(?m)^>(>*From )', r'\1', body)
    sys.stdout.write('%s|%s|%s|%s|%s\n' % (message['From'], message['To'], subject,
                     message.get_content_type() + ';' + message.get_content_charset(), body))
    sys.stdout.write('--\n')
)";

RunResult mboxAsRead(const Scene& scene, const std::string& mbox)
{
    return runProgram("python3", {"-c", readMbox, mbox}, scene);
}

// Reads an mbox or a Maildir back with Python's mailbox module and the strict policy of its email
// package, which refuses a header with a defect (an address without a domain, for one): for each
// message, in the order of its Message-ID, that ID, the addresses of From and To and the Subject;
// a defect ends the script with an error.
const char* const readStrictly = R"(
import email, email.policy, mailbox, sys
kind, path = sys.argv[1], sys.argv[2]
box = mailbox.mbox(path) if kind == 'mbox' else mailbox.Maildir(path, create=False)
lines = []
for key in box.keys():
    with box.get_file(key) as file:
        message = email.message_from_binary_file(file, policy=email.policy.strict)
    if message.defects:
        sys.exit('defects: %r' % message.defects)
    lines.append('%s|%s|%s|%s' % (message['Message-ID'], message['From'].addresses[0].addr_spec,
                                  message['To'].addresses[0].addr_spec, message['Subject']))
sys.stdout.write(''.join(line + '\n' for line in sorted(lines)))
)";

// The messages of the mbox or Maildir as readStrictly reads them, a line each.
std::vector<std::string> messagesReadStrictly(const Scene& scene, const std::string& kind,
                                              const std::string& path)
{
    const RunResult read = runProgram("python3", {"-c", readStrictly, kind, path}, scene);
    EXPECT_EQ(read.exitCode, 0) << read.errors;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < read.output.size();) {
        const std::size_t end = read.output.find('\n', start);
        lines.push_back(read.output.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The Message-ID of a line of messagesReadStrictly, and the rest of it.
std::string idOf(const std::string& line)
{
    return line.substr(0, line.find('|'));
}

std::string withoutId(const std::string& line)
{
    return line.substr(line.find('|'));
}

} // namespace

TEST(MailDelivery, MessagesWithAccentsIntoAnMboxThatMailReadersRead)
{
    Scene scene;
    putFile(scene, "bbs/MAIL.IN", illegalAccess + frenchAnswers + notListed + "\x1A");
    const RunResult run = deliverMail(scene, {"--dir", "bbs", "--mbox", "sysop.mbox"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_SAME_BYTES(run.errors, "");
    EXPECT_SAME_BYTES(fileBytes(scene, "bbs/MAIL.IN"), "");

    const RunResult read = mboxAsRead(scene, "sysop.mbox");
    ASSERT_EQ(read.exitCode, 0) << read.errors;
    EXPECT_SAME_BYTES(
        read.output,
        "GATEK@bbs.example.org|VE2SYS@bbs.example.org|Illegal access: VE2BAD|text/plain;utf-8|"
        "Date: 03-07-1994 @ 09:05:03\n\n--\n"
        "GATEK@bbs.example.org|VE2SYS@bbs.example.org|Nouvel usager: VE2NEW|text/plain;utf-8|"
        "From Montr\xC3\xA9"
        "al, tr\xC3\xA8s bien\n>From here\n /EX\n\n\n--\n"
        "GATEK@bbs.example.org|VE2SYS@bbs.example.org|Non list\xC3\xA9 dans PSWD.LIS: "
        "VE2XYZ|text/plain;utf-8|"
        "Date: 12-22-2026 @ 10:00:00\n\n--\n");

    // A second run adds to the mbox what came since, after what was there.
    putFile(scene, "bbs/MAIL.IN", illegalAccess);
    EXPECT_EQ(deliverMail(scene, {"--dir", "bbs", "--mbox", "sysop.mbox"}).exitCode, 0);
    const RunResult again = mboxAsRead(scene, "sysop.mbox");
    EXPECT_EQ(again.output.substr(0, read.output.size()), read.output);
    EXPECT_EQ(
        again.output.substr(read.output.size()),
        "GATEK@bbs.example.org|VE2SYS@bbs.example.org|Illegal access: VE2BAD|text/plain;utf-8|"
        "Date: 03-07-1994 @ 09:05:03\n\n--\n");
}

TEST(MailDelivery, MaildirGetsOneFileForEachMessageInNew)
{
    Scene scene;
    putFile(scene, "MAIL.IN", frenchAnswers + illegalAccess);
    const RunResult run = deliverMail(scene, {"--maildir", "Maildir"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), "");
    std::set<std::string> messages;
    for (const fs::directory_entry& entry : fs::directory_iterator(scene.dir / "Maildir/new"))
        messages.insert(fileBytes(scene, "Maildir/new/" + entry.path().filename().string()));
    EXPECT_TRUE(fs::is_empty(scene.dir / "Maildir/tmp"));
    EXPECT_TRUE(fs::is_directory(scene.dir / "Maildir/cur"));
    ASSERT_EQ(messages.size(), 2u);
    for (std::string message : messages) {
        SCOPED_TRACE(message);
        // The delivery's date and the notice's own Message-ID (held by the tests of IDs).
        for (const char* const header : {"Date: ", "Message-ID: <"}) {
            const std::size_t start = message.find(header);
            ASSERT_NE(start, std::string::npos);
            message.erase(start, message.find('\n', start) + 1 - start);
        }
        const bool french = message.find("Nouvel") != std::string::npos;
        EXPECT_SAME_BYTES(message,
                          french ? "From: GATEK@bbs.example.org\nTo: VE2SYS@bbs.example.org\n"
                                   "Subject: Nouvel usager: VE2NEW\n"
                                   "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
                                   "Content-Transfer-Encoding: 8bit\n\n"
                                   "From Montr\xC3\xA9"
                                   "al, tr\xC3\xA8s bien\n>From here\n /EX\n\n"
                                 : "From: GATEK@bbs.example.org\nTo: VE2SYS@bbs.example.org\n"
                                   "Subject: Illegal access: VE2BAD\n"
                                   "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
                                   "Content-Transfer-Encoding: 8bit\n\n"
                                   "Date: 03-07-1994 @ 09:05:03\n");
    }
}

TEST(MailDelivery, TwoNoticesOfOneSecondAreTwoMessagesWithIdsOfTheirOwn)
{
    // GATEKEEP refusing VE2BAD twice within one second writes the same bytes twice; a mail reader
    // that files messages by their Message-ID must still see two, and a third one like them on a
    // later run, once the first two are out of MAIL.IN, is a third.
    Scene scene;
    putFile(scene, "MAIL.IN", illegalAccess + illegalAccess);
    const RunResult run = deliverMail(scene, {"--maildir", "Maildir"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), "");
    putFile(scene, "MAIL.IN", illegalAccess);
    EXPECT_EQ(deliverMail(scene, {"--maildir", "Maildir"}).exitCode, 0);

    const std::vector<std::string> messages = messagesReadStrictly(scene, "maildir", "Maildir");
    ASSERT_EQ(messages.size(), 3u);
    std::set<std::string> ids;
    for (const std::string& message : messages) {
        SCOPED_TRACE(message);
        EXPECT_EQ(withoutId(message),
                  "|GATEK@bbs.example.org|VE2SYS@bbs.example.org|Illegal access: VE2BAD");
        EXPECT_TRUE(idOf(message).starts_with("<"));
        EXPECT_TRUE(idOf(message).ends_with("@bbs.example.org>"));
        ids.insert(idOf(message));
    }
    EXPECT_EQ(ids.size(), 3u);
}

TEST(MailDelivery, AMessageDeliveredAgainKeepsItsMessageId)
{
    // The write-back of a stray line is cut short by a file-size limit and taken back, and
    // MAIL.DLV, a directory here, cannot name the messages delivered: the next run delivers them
    // again, and a mail reader must know them for the same messages.
    const std::string stray = std::string(1498, 'x') + "\r\n";
    Scene scene;
    putFile(scene, "MAIL.IN", illegalAccess + stray + illegalAccess);
    fs::create_directories(scene.dir / "MAIL.DLV");
    const RunResult limited = runProgram(
        "prlimit",
        {"--fsize=1024", programPath("gatekeep-mail"), "--domain", domain, "--maildir", "Maildir"},
        scene);
    EXPECT_EQ(limited.exitCode, 3);
    EXPECT_NE(limited.errors.find("will be delivered again"), std::string::npos) << limited.errors;
    const std::vector<std::string> first = messagesReadStrictly(scene, "maildir", "Maildir");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NE(idOf(first[0]), idOf(first[1]));

    EXPECT_EQ(deliverMail(scene, {"--maildir", "Maildir"}).exitCode, 3); // the stray line stays
    EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), stray);
    const std::vector<std::string> both = messagesReadStrictly(scene, "maildir", "Maildir");
    EXPECT_EQ(both, (std::vector<std::string>{first[0], first[0], first[1], first[1]}));
}

TEST(MailDelivery, ProcmailGivenTheSenderFilesSeparateMessages)
{
    // procmail writes the "From " line that separates the messages of an mbox only when it is
    // given the sender (-f): the manual page says so, and this is the command line it shows.
    if (::access("/usr/bin/procmail", X_OK) != 0)
        GTEST_SKIP() << "needs procmail (scripts/setup installs it)";
    Scene scene;
    putFile(scene, "procmailrc", "DEFAULT=" + (scene.dir / "sysop.mbox").string() + "\n");
    putFile(scene, "MAIL.IN", illegalAccess + frenchAnswers + illegalAccess);
    const RunResult run =
        deliverMail(scene, {"--pipe", "/usr/bin/procmail", "-f", "GATEK@" + domain,
                            (scene.dir / "procmailrc").string()});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), "");
    const std::vector<std::string> messages = messagesReadStrictly(scene, "mbox", "sysop.mbox");
    ASSERT_EQ(messages.size(), 3u);
    std::multiset<std::string> filed;
    std::set<std::string> ids;
    for (const std::string& message : messages) {
        filed.insert(withoutId(message));
        ids.insert(idOf(message));
    }
    EXPECT_EQ(filed, (std::multiset<std::string>{
                         "|GATEK@bbs.example.org|VE2SYS@bbs.example.org|Illegal access: VE2BAD",
                         "|GATEK@bbs.example.org|VE2SYS@bbs.example.org|Illegal access: VE2BAD",
                         "|GATEK@bbs.example.org|VE2SYS@bbs.example.org|Nouvel usager: VE2NEW"}));
    EXPECT_EQ(ids.size(), 3u);
}

TEST(MailDelivery, ControlBytesOfAnAnswerReachTheSysopDrawn)
{
    // A new user answers with a terminal's title, a bell and a cleared screen, and a TAB.
    Scene scene;
    putFile(scene, "GATEKEEP.CNF",
            dosText({"English", "ve2sys", "ve2bbs", "P: ", "", "", "", "", "0"}));
    putFile(scene, "QUESTION.NOV", dosText({"Q1"}));
    const std::string answer = "\x1B]2;owned\x07\x1B[2J\tdone";
    ASSERT_EQ(runGatekeep(scene, "VE2NEW 1 x 1 y 0 first").exitCode, 1);
    ASSERT_EQ(runGatekeep(scene, "VE2NEW 2 x 1 y 0 " + answer).exitCode, 0);
    // MAIL.IN keeps the station's bytes as they came.
    const std::string mailIn =
        dosText({"SP VE2SYS < GATEK", "New user: VE2NEW", "first", answer, "/EX"});
    EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), mailIn);

    const RunResult run = deliverMail(scene, {"--mbox", "sysop.mbox"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const std::string mbox = fileBytes(scene, "sysop.mbox");
    const std::string drawn = "\xE2\x86\x90]2;owned\xE2\x80\xA2\xE2\x86\x90[2J\tdone\n";
    EXPECT_NE(mbox.find("\nfirst\n" + drawn), std::string::npos) << visibleBytes(mbox);
    for (const char byte : mbox) {
        const unsigned char code = static_cast<unsigned char>(byte);
        EXPECT_FALSE((code < 0x20 || code == 0x7F) && byte != '\n' && byte != '\t')
            << "control byte " << static_cast<int>(code);
    }
}

TEST(MailDelivery, WhatIsNotDeliveredStaysInOrderAndNothingIsDeliveredTwice)
{
    Scene scene;
    // The command takes every message but the French one until FIXED exists; each message that
    // it takes is appended to TAKEN.
    putProgram(scene, "bin/import",
               "message=$(cat)\n"
               "case \"$message\" in *Nouvel*) [ -e FIXED ] || exit 75 ;; esac\n"
               "printf '%s\\n==\\n' \"$message\" >>TAKEN\n");
    const std::string stray = "a line of the sysop's\r\n";
    putFile(scene, "MAIL.IN",
            illegalAccess + "\r\n" + frenchAnswers + stray + notListed + unfinished);

    const RunResult first = deliverMail(scene, {"--pipe", "bin/import"});
    EXPECT_EQ(first.exitCode, 3);
    EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), frenchAnswers + stray + unfinished);
    EXPECT_NE(first.errors.find("the message \"SP VE2SYS < GATEK\" stays in MAIL.IN: bin/import "
                                "ended with exit code 75"),
              std::string::npos)
        << first.errors;
    EXPECT_NE(first.errors.find("a line outside any message stays"), std::string::npos);
    EXPECT_NE(first.errors.find("a message without its /EX line stays"), std::string::npos);
    const std::string takenFirst = fileBytes(scene, "TAKEN");
    EXPECT_NE(takenFirst.find("Subject: Illegal access: VE2BAD"), std::string::npos);
    EXPECT_NE(takenFirst.find("Date: 12-22-2026 @ 10:00:00"), std::string::npos);
    EXPECT_EQ(takenFirst.find("Nouvel"), std::string::npos);

    putFile(scene, "FIXED", "");
    const RunResult second = deliverMail(scene, {"--pipe", "bin/import"});
    EXPECT_EQ(second.exitCode, 3); // the stray line and the unfinished message stay
    EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), stray + unfinished);
    const std::string taken = fileBytes(scene, "TAKEN");
    EXPECT_EQ(taken.substr(0, takenFirst.size()), takenFirst);
    const std::string added = taken.substr(takenFirst.size());
    EXPECT_NE(added.find("Subject: Nouvel usager: VE2NEW"), std::string::npos) << added;
    EXPECT_EQ(added.find("VE2BAD"), std::string::npos) << added;
    EXPECT_EQ(added.find("Date: 12-22-2026"), std::string::npos) << added;
}

TEST(MailDelivery, ACommandThatFailsOrIsMissingKeepsEveryMessage)
{
    const std::vector<std::vector<std::string>> commands = {
        {"--pipe", "false"}, {"--pipe", "bin/none"}, {"--pipe", "sh", "-c", "exec 0<&-; exit 0"}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.back());
        Scene scene;
        const std::string mail = illegalAccess + frenchAnswers + "\x1A";
        putFile(scene, "MAIL.IN", mail);
        const RunResult run = deliverMail(scene, command);
        if (command.back() == "exec 0<&-; exit 0") {
            // A command that takes nothing but ends well is taken at its word.
            EXPECT_EQ(run.exitCode, 0) << run.errors;
            continue;
        }
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), mail);
    }
}

TEST(MailDelivery, ACommandThatFailsUnderAnIgnoredSigchldKeepsEveryMessage)
{
    // cron or a wrapper may start the run with SIGCHLD ignored: a command's end must still be
    // its exit code, so that a failed delivery is not taken for a done one.
    Scene scene;
    const std::string mail = illegalAccess + frenchAnswers;
    putFile(scene, "MAIL.IN", mail);
    const RunResult failed = runProgram(
        "env", {"--ignore-signal=CHLD", programPath("gatekeep-mail"), "--pipe", "false"}, scene);
    EXPECT_EQ(failed.exitCode, 3) << failed.errors;
    EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), mail);

    const RunResult delivered = runProgram(
        "env",
        {"--ignore-signal=CHLD", programPath("gatekeep-mail"), "--pipe", "sh", "-c", "cat >>TAKEN"},
        scene);
    EXPECT_EQ(delivered.exitCode, 0) << delivered.errors;
    EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), "");
    EXPECT_NE(fileBytes(scene, "TAKEN").find("Subject: Nouvel usager: VE2NEW"), std::string::npos);
}

TEST(MailDelivery, AFileSizeLimitLeavesNoHalfMessageBehind)
{
    // Under a file-size limit the write of a message fails part way: the mbox or the Maildir is
    // left as it was and the message stays, to come whole, once, on a later run.
    const std::string before = "From x Tue Dec 22 10:00:00 2026\nFrom: x\nTo: y\nSubject: old\n"
                               "Content-Type: text/plain; charset=utf-8\n\n" +
                               std::string(850, 'x') + "\n\n";
    struct Case {
        std::string kind;
        std::string target;
        std::string limit; // below the size that the message would take
    };
    const Case cases[] = {{"--mbox", "sysop.mbox", "--fsize=1024"},
                          {"--maildir", "Maildir", "--fsize=100"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Scene scene;
        putFile(scene, "MAIL.IN", illegalAccess);
        if (c.kind == "--mbox")
            putFile(scene, c.target, before);
        const RunResult limited = runProgram(
            "prlimit",
            {c.limit, programPath("gatekeep-mail"), "--domain", domain, c.kind, c.target}, scene);
        EXPECT_EQ(limited.exitCode, 3);
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), illegalAccess);
        if (c.kind == "--mbox") {
            EXPECT_SAME_BYTES(fileBytes(scene, c.target), before);
        } else {
            EXPECT_TRUE(fs::is_empty(scene.dir / "Maildir/tmp"));
            EXPECT_TRUE(fs::is_empty(scene.dir / "Maildir/new"));
        }
        EXPECT_EQ(deliverMail(scene, {c.kind, c.target}).exitCode, 0);
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), "");
        if (c.kind != "--mbox")
            continue;
        const RunResult read = mboxAsRead(scene, c.target);
        EXPECT_SAME_BYTES(read.output, "x|y|old|text/plain;utf-8|" + std::string(850, 'x') +
                                           "\n\n--\n"
                                           "GATEK@bbs.example.org|VE2SYS@bbs.example.org|Illegal "
                                           "access: VE2BAD|text/plain;utf-8|"
                                           "Date: 03-07-1994 @ 09:05:03\n\n--\n");
    }
}

TEST(MailDelivery, AWriteBackCutShortIsTakenBackAndNothingIsDeliveredTwice)
{
    // A message of 84 bytes, a stray line of 1,500 and a second message: under a file-size limit
    // of 1 KiB the write-back of the stray line stops part way. MAIL.IN must be left byte for byte
    // as it was, and the two messages, delivered already, must never come a second time: not on
    // a run under the same limit, nor on the run after it, when GATEKEEP has appended a third.
    const std::string first = dosText({"SP VE2SYS < GATEK", "Not listed in PSWD.LIS: K1ONE",
                                       "Date: 03-07-2026 @ 09:05:03", "/EX"});
    ASSERT_EQ(first.size(), 84u);
    const std::string stray = std::string(1498, 'x') + "\r\n";
    const std::string second = dosText({"SP VE2SYS < GATEK", "Not listed in PSWD.LIS: K1TWO",
                                        "Date: 03-07-2026 @ 09:05:04", "/EX"});
    const std::string third = dosText({"SP VE2SYS < GATEK", "Not listed in PSWD.LIS: K1SIX",
                                       "Date: 03-07-2026 @ 09:05:05", "/EX"});
    Scene scene;
    const std::string mail = first + stray + second;
    putFile(scene, "MAIL.IN", mail);
    const auto subjectsDelivered = [&scene] {
        std::multiset<std::string> subjects;
        if (!fs::is_directory(scene.dir / "Maildir/new"))
            return subjects;
        for (const fs::directory_entry& entry : fs::directory_iterator(scene.dir / "Maildir/new")) {
            const std::string message =
                fileBytes(scene, "Maildir/new/" + entry.path().filename().string());
            const std::size_t subject = message.find("Subject: ");
            subjects.insert(message.substr(subject, message.find('\n', subject) - subject));
        }
        return subjects;
    };

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("limited run " + std::to_string(round));
        const RunResult limited = runProgram(
            "prlimit", {"--fsize=1024", programPath("gatekeep-mail"), "--maildir", "Maildir"},
            scene);
        EXPECT_EQ(limited.exitCode, 3);
        EXPECT_NE(limited.errors.find("File too large"), std::string::npos) << limited.errors;
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), mail);
        EXPECT_EQ(subjectsDelivered(),
                  (std::multiset<std::string>{"Subject: Not listed in PSWD.LIS: K1ONE",
                                              "Subject: Not listed in PSWD.LIS: K1TWO"}));
    }

    putFile(scene, "MAIL.IN", mail + third);
    const RunResult free = deliverMail(scene, {"--maildir", "Maildir"});
    EXPECT_EQ(free.exitCode, 3) << free.errors; // the stray line stays
    EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), stray);
    EXPECT_EQ(subjectsDelivered(),
              (std::multiset<std::string>{"Subject: Not listed in PSWD.LIS: K1ONE",
                                          "Subject: Not listed in PSWD.LIS: K1TWO",
                                          "Subject: Not listed in PSWD.LIS: K1SIX"}));
    EXPECT_FALSE(hasFile(scene, "MAIL.DLV"));
}

TEST(MailDelivery, AWriteBackTooLargeToHoldIsTakenBackWholeFromItsCopy)
{
    // A stray line of 2 MiB between two messages: taking them out moves it to the front, and
    // what it writes over is more than a run holds in memory, so the copy that takes it back is
    // a file. Under a file-size limit that the copy fits in but the move does not (the move
    // writes from after a first stray line that stays in place), MAIL.IN must be put back byte
    // for byte; under one that the copy does not fit in, it must not be touched at all. Either
    // way the messages, delivered already, never come a second time, and no file is left behind.
    const std::string first = dosText({"SP VE2SYS < GATEK", "Not listed in PSWD.LIS: K1ONE",
                                       "Date: 03-07-2026 @ 09:05:03", "/EX"});
    const std::string second = dosText({"SP VE2SYS < GATEK", "Not listed in PSWD.LIS: K1TWO",
                                        "Date: 03-07-2026 @ 09:05:04", "/EX"});
    const std::string inPlace = std::string(100 * 1000, 'a') + "\r\n";
    const std::string moved = std::string(2 * 1024 * 1024, 'b') + "\r\n";
    const std::string mail = inPlace + first + moved + second;
    struct Case {
        std::string what;
        long long limit;     // the file-size limit, in bytes
        std::string problem; // on standard error
    };
    const Case cases[] = {
        {"the move cut short", 2 * 1024 * 1024 + 50 * 1000, "File too large; it is left as it was"},
        {"no room for the copy", 1024 * 1024 + 50 * 1000,
         "cannot keep a copy of what it would write over: File too large; it is left as it was"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        putFile(scene, "MAIL.IN", mail);
        const RunResult limited =
            runProgram("prlimit",
                       {"--fsize=" + std::to_string(c.limit), programPath("gatekeep-mail"),
                        "--pipe", "sh", "-c", "cat >>TAKEN; printf '==\\n' >>TAKEN"},
                       scene);
        EXPECT_EQ(limited.exitCode, 3);
        EXPECT_NE(limited.errors.find("cannot write ./MAIL.IN: " + c.problem), std::string::npos)
            << limited.errors;
        EXPECT_TRUE(fileBytes(scene, "MAIL.IN") == mail) << "MAIL.IN changed";
        EXPECT_TRUE(hasFile(scene, "MAIL.DLV"));

        const RunResult free = deliverMail(scene, {"--pipe", "sh", "-c", "cat >>TAKEN"});
        EXPECT_EQ(free.exitCode, 3) << free.errors; // the stray lines stay
        EXPECT_TRUE(fileBytes(scene, "MAIL.IN") == inPlace + moved) << "MAIL.IN is not its strays";
        const std::string taken = fileBytes(scene, "TAKEN");
        EXPECT_EQ(taken.find("K1ONE"), taken.rfind("K1ONE")) << taken;
        EXPECT_NE(taken.find("K1TWO"), std::string::npos) << taken;
        EXPECT_EQ(taken.find("K1TWO"), taken.rfind("K1TWO")) << taken;
        EXPECT_EQ(filesIn(scene).size(), 3u); // MAIL.IN, MAIL.MID and TAKEN
    }
}

TEST(MailDelivery, AMessageLargerThanANoticeStaysInItsPlace)
{
    // No notice of GATEKEEP's comes near 256 KiB: a larger message is neither held nor delivered
    // cut, and stays in MAIL.IN where it was; the messages around it are delivered.
    const std::string large =
        dosText({"SP VE2SYS < GATEK", "New user: VE2BIG", std::string(300 * 1024, 'x'), "/EX"});
    Scene scene;
    putFile(scene, "MAIL.IN", illegalAccess + large + notListed);
    const RunResult run = deliverMail(scene, {"--pipe", "sh", "-c", "cat >>TAKEN"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_SAME_BYTES(run.errors, "gatekeep-mail: the message \"SP VE2SYS < GATEK\" stays in "
                                  "MAIL.IN: it is larger than 256 KiB, which no notice of "
                                  "GATEKEEP's is, and is not delivered\n");
    EXPECT_TRUE(fileBytes(scene, "MAIL.IN") == large) << "the large message is not left alone";
    const std::string taken = fileBytes(scene, "TAKEN");
    EXPECT_NE(taken.find("Subject: Illegal access: VE2BAD"), std::string::npos) << taken;
    EXPECT_NE(taken.find("Date: 12-22-2026 @ 10:00:00"), std::string::npos) << taken;
    EXPECT_EQ(taken.find("VE2BIG"), std::string::npos);
}

TEST(MailDelivery, ANoteThatNoLongerHoldsKeepsNoMessageFromDelivery)
{
    // MAIL.DLV names messages by where they stand in the bytes that the run read: once the host
    // has imported MAIL.IN, or the note was edited, it names nothing, and every message of
    // MAIL.IN is delivered.
    const std::string stray = std::string(1498, 'x') + "\r\n";
    struct Case {
        std::string name;
        std::string mailAfter; // MAIL.IN when the next run comes: two messages
        std::string note;      // MAIL.DLV then; empty: as the limited run left it
        std::string stays;     // MAIL.IN after the next run
    };
    const Case cases[] = {
        {"imported again, as large as before", notListed + stray + illegalAccess, "", stray},
        {"imported, a longer notice first", frenchAnswers + illegalAccess, "", ""},
        {"the note edited", illegalAccess + stray + notListed,
         "# gatekeep-mail: messages of MAIL.IN delivered, to be taken out of it without "
         "delivery\r\nabc\r\n0\r\n",
         stray},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putFile(scene, "MAIL.IN", illegalAccess + stray + notListed);
        const RunResult limited = runProgram(
            "prlimit",
            {"--fsize=1024", programPath("gatekeep-mail"), "--pipe", "sh", "-c", "cat >/dev/null"},
            scene);
        ASSERT_EQ(limited.exitCode, 3) << limited.errors;
        ASSERT_TRUE(hasFile(scene, "MAIL.DLV")) << limited.errors;
        putFile(scene, "MAIL.IN", c.mailAfter);
        if (!c.note.empty())
            putFile(scene, "MAIL.DLV", c.note);
        const RunResult next =
            deliverMail(scene, {"--pipe", "sh", "-c", "cat >>TAKEN; printf '==\\n' >>TAKEN"});
        const std::string taken = fileBytes(scene, "TAKEN");
        std::size_t count = 0;
        for (std::size_t at = taken.find("==\n"); at != std::string::npos;
             at = taken.find("==\n", at + 1))
            ++count;
        EXPECT_EQ(count, 2u) << next.errors;
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), c.stays);
        EXPECT_FALSE(hasFile(scene, "MAIL.DLV"));
    }
}

TEST(MailDelivery, GatekeepAppendingWhileMailIsDeliveredLosesNothing)
{
    Scene scene;
    // Every station that is not listed is refused at once, with a notice.
    putFile(scene, "GATEKEEP.CNF",
            dosText({"English", "SYSOP", "BBS", "Password:", "", "", "", "", "0"}));
    putFile(scene, "PSWD.LIS", dosText({"*"}));
    constexpr int writers = 4;
    constexpr int runsEach = 30;
    std::atomic<int> writing{writers};
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer) {
        threads.emplace_back([&, writer] {
            for (int run = 0; run < runsEach; ++run)
                runGatekeep(scene, "N" + std::to_string(writer) + "W" + std::to_string(run) +
                                       " 0 x 0 x 1");
            --writing;
        });
    }
    int drains = 0;
    while (writing.load() > 0 && drains < 1000) {
        deliverMail(scene, {"--mbox", "sysop.mbox"});
        ++drains;
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(deliverMail(scene, {"--mbox", "sysop.mbox"}).exitCode, 0);
    EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), "");

    const RunResult read = mboxAsRead(scene, "sysop.mbox");
    ASSERT_EQ(read.exitCode, 0) << read.errors;
    std::multiset<std::string> subjects;
    for (std::size_t at = 0; at < read.output.size();) {
        const std::size_t end = read.output.find("--\n", at);
        if (end == std::string::npos)
            break;
        const std::string entry = read.output.substr(at, end - at);
        subjects.insert(entry.substr(0, entry.find("|Date: ")));
        at = end + 3;
    }
    std::multiset<std::string> expected;
    for (int writer = 0; writer < writers; ++writer) {
        for (int run = 0; run < runsEach; ++run)
            expected.insert(
                "GATEK@bbs.example.org|SYSOP@bbs.example.org|Not listed in PSWD.LIS: N" +
                std::to_string(writer) + "W" + std::to_string(run) + "|text/plain;utf-8");
    }
    EXPECT_EQ(subjects, expected);
    EXPECT_GT(drains, 1);
}

TEST(MailDelivery, AMailInChangedOtherwiseThanByAnAppendIsLeftAsItIs)
{
    // The command that delivers the first message changes MAIL.IN meanwhile, as a host that
    // imports it or an editor would: whatever no longer begins with the bytes that were read is
    // left as that program left it, and its messages are delivered again by a later run. An
    // append, as GATEKEEP makes, is no change of what was read.
    const std::string mail = illegalAccess + notListed;
    struct Case {
        std::string name;
        std::string change; // run in the scene by the command, once
        std::string left;   // MAIL.IN afterwards
        bool guarded;       // the change is one of what was read
    };
    const Case cases[] = {
        {"a byte changed in what was read",
         "printf X | dd of=MAIL.IN bs=1 seek=3 conv=notrunc 2>/dev/null",
         illegalAccess.substr(0, 3) + "X" + illegalAccess.substr(4) + notListed, true},
        {"cut shorter than what was read", "truncate -s 10 MAIL.IN", mail.substr(0, 10), true},
        {"emptied, then appended to", ": >MAIL.IN; printf 'SP VE2SYS < GATEK\\r\\n' >>MAIL.IN",
         "SP VE2SYS < GATEK\r\n", true},
        {"appended to", "cat APPENDED >>MAIL.IN", frenchAnswers, false},
    };
    const std::string guard = "gatekeep-mail: ./MAIL.IN was changed by something else than an "
                              "append while its messages were delivered: it is left as it is, and "
                              "they will be delivered again\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putFile(scene, "MAIL.IN", mail);
        putFile(scene, "APPENDED", frenchAnswers);
        putProgram(scene, "bin/import",
                   "cat >/dev/null\n[ -e CHANGED ] || { " + c.change + "; : >CHANGED; }\n");
        const RunResult run = deliverMail(scene, {"--pipe", "bin/import"});
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), c.left);
        EXPECT_EQ(run.errors, c.guarded ? guard : "");
        EXPECT_EQ(run.exitCode, c.guarded ? 3 : 0);
    }
}

TEST(MailDelivery, MoreRunsOfLinesThatStayThanARunKeepsWaitForTheNextRun)
{
    // Lines of the sysop's, each apart from the next by an empty line, which goes: one run keeps
    // track of 65,536 runs of lines that stay. The first message after them is delivered, the
    // line after it would be one run too many: the run stops there, and what follows (the second
    // message) waits. Taken out, the empty lines join the lines into one run, and the next run
    // goes on to the end.
    std::string lines;
    std::string joined;
    for (int line = 0; line < 65536; ++line) {
        const std::string text = "line " + std::to_string(line) + "\r\n";
        lines += text + "\r\n";
        joined += text;
    }
    const std::string last = "the last line\r\n";
    Scene scene;
    putFile(scene, "MAIL.IN", lines + illegalAccess + last + notListed);

    const RunResult first = deliverMail(scene, {"--mbox", "sysop.mbox"});
    EXPECT_EQ(first.exitCode, 3);
    EXPECT_NE(first.errors.find("gatekeep-mail: MAIL.IN holds more runs of lines that stay than "
                                "one run keeps track of: the rest of it waits for the next run\n"),
              std::string::npos)
        << first.errors.substr(0, 300);
    EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), joined + last + notListed);
    const std::string delivered = fileBytes(scene, "sysop.mbox");
    EXPECT_NE(delivered.find("Subject: Illegal access: VE2BAD"), std::string::npos);
    EXPECT_EQ(delivered.find("Date: 12-22-2026"), std::string::npos);

    const RunResult second = deliverMail(scene, {"--mbox", "sysop.mbox"});
    EXPECT_EQ(second.exitCode, 3); // the lines stay
    EXPECT_EQ(second.errors.find("more runs of lines"), std::string::npos);
    EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), joined + last);
    const std::string both = fileBytes(scene, "sysop.mbox");
    EXPECT_EQ(both.substr(0, delivered.size()), delivered);
    EXPECT_NE(both.find("Date: 12-22-2026", delivered.size()), std::string::npos);
}

TEST(MailDelivery, APipeCommandThatOutlivesTheRunLimitIsStoppedAndItsMessageStays)
{
    // --run-limit bounds each run of the command: one within it delivers, one past it is
    // stopped then, not at the default two minutes, and its message stays in MAIL.IN.
    struct Case {
        std::string name;
        std::string script; // the command, through sh -c
        std::string left;   // MAIL.IN afterwards
        std::string errors;
        int exitCode;
    };
    const Case cases[] = {
        {"within the limit", "cat >/dev/null; sleep 0.2", "", "", 0},
        {"past the limit", "cat >/dev/null; exec sleep 30", illegalAccess,
         "gatekeep-mail: the message \"SP VE2SYS < GATEK\" stays in MAIL.IN: sh did not end "
         "within 1 seconds and was stopped\n",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putFile(scene, "MAIL.IN", illegalAccess);
        const auto began = std::chrono::steady_clock::now();
        const RunResult run =
            deliverMail(scene, {"--run-limit", "1", "--pipe", "sh", "-c", c.script});
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), c.left);
    }
}

TEST(MailCommandLine, HelpVersionAndWrongWords)
{
    Scene scene;
    const RunResult help = deliverMail(scene, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.output.rfind("Usage: gatekeep-mail [--dir BBSDIR]", 0), 0u);
    const RunResult version = deliverMail(scene, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output.rfind("gatekeep-mail ", 0), 0u);

    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"--mbox", "a", "--maildir", "b"},
        {"--pipe"},
        {"--dir", "bbs"},
        {"--bogus"},
        {"--run-limit", "0", "--pipe", "true"},
        {"--run-limit", "86401", "--pipe", "true"},
        {"--run-limit", "-5", "--pipe", "true"},
        {"--run-limit", "1s", "--pipe", "true"},
    };
    for (const std::vector<std::string>& words : wrong) {
        SCOPED_TRACE(words.empty() ? "none" : words.front() + " " + words[1 % words.size()]);
        putFile(scene, "MAIL.IN", illegalAccess);
        const RunResult run = deliverMail(scene, words);
        EXPECT_EQ(run.exitCode, 64);
        if (!words.empty() && words.front() == "--run-limit") {
            EXPECT_EQ(run.errors, "gatekeep-mail: --run-limit needs a number of seconds from 1 to "
                                  "86400; see --help\n");
        }
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), illegalAccess);
    }
    // A domain that no address may hold is a wrong command line, and MAIL.IN is left.
    const RunResult badDomain =
        runProgram(programPath("gatekeep-mail"), {"--domain", "bbs..org", "--mbox", "m"}, scene);
    EXPECT_EQ(badDomain.errors, "gatekeep-mail: --domain needs a domain name (labels of letters, "
                                "digits and \"-\" joined by dots), not \"bbs..org\"; see --help\n");
    EXPECT_EQ(badDomain.exitCode, 64);
    EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), illegalAccess);

    // Without --domain, the machine's host name.
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(runProgram(programPath("gatekeep-mail"), {"--maildir", "Maildir"}, scene).exitCode,
              0);
    const std::vector<std::string> delivered = messagesReadStrictly(scene, "maildir", "Maildir");
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(withoutId(delivered[0]), "|GATEK@" + std::string(host) + "|VE2SYS@" +
                                           std::string(host) + "|Illegal access: VE2BAD");
    EXPECT_TRUE(idOf(delivered[0]).ends_with("@" + std::string(host) + ">")) << delivered[0];

    // No MAIL.IN: nothing to deliver.
    fs::remove(scene.dir / "MAIL.IN");
    EXPECT_EQ(deliverMail(scene, {"--mbox", "m"}).exitCode, 0);
    EXPECT_FALSE(hasFile(scene, "m"));
}
