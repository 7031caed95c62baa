// The gatekeeper's command line, configuration and sysop notices.
#include "gatekeeper/callargs.hpp"
#include "gatekeeper/config.hpp"
#include "gatekeeper/notices.hpp"
#include "tests/unit/testdir.hpp"

#include <sys/wait.h>
#include <unistd.h>

// Checks how the gatekeeper turns text from outside into values, and events into mail for the
// sysop. The command tail, the challenge prompt and the notices are checked through tables of
// input and exact expected bytes, while the LoadConfig and AppendSysopNotice tests work on real
// files in a fresh directory. The last test leans on formatSysopNotice, whose output the table
// before it pins down, to recognize each notice that forty processes wrote to MAIL.IN at once.
TEST(ParseCallArgs, WordsOfTheCommandTail)
{
    struct Case {
        std::string_view tail;
        std::string callsign;
        int counter, newUser, gate;
        std::string reply;
    };
    // This tail has 44 words: six before the reply, then r7 to r44. The reply stops at word 40, so
    // r41 to r44 must be missing from the expected text.
    const std::string fortyFour =
        "N0CALL 1 x 0 y 1 r7 r8 r9 r10 r11 r12 r13 r14 r15 r16 r17 r18 r19 "
        "r20 r21 r22 r23 r24 r25 r26 r27 r28 r29 r30 r31 r32 r33 r34 r35 "
        "r36 r37 r38 r39 r40 r41 r42 r43 r44";
    // Word 1 gives the callsign, upper-cased and cut at the first "-"; words 2, 4 and 6 give the
    // numbers and the reply starts at word 7. Numbers take their leading digits, so "2x" is 2 and
    // "x2" is 0, and wrap to 16 signed bits: 65535 becomes -1 and 40000 becomes 40000 - 65536 =
    // -25536. In the reply, runs of spaces shrink to one but inner tabs stay. One control byte at
    // its end is dropped, so "abc\x01\x02" keeps its \x01, while \x7F and \x82 stay.
    const Case cases[] = {
        {"N0CALL-12 0 x 0 y 1", "N0CALL", 0, 0, 1, ""},
        {"n0call-1", "N0CALL", 0, 0, 0, ""},
        {"-N0CALL 0", "", 0, 0, 0, ""},
        {"N0CALL 2x a x2 b 65535", "N0CALL", 2, 0, -1, ""},
        {"N0CALL -1 a 40000 b 7", "N0CALL", -1, -25536, 7, ""},
        {"N0CALL 1 x 0 y 1   Hello   big\tworld  ", "N0CALL", 1, 0, 1, "Hello big\tworld"},
        {"N0CALL 1 x 0 y 1 \tword", "N0CALL", 1, 0, 1, "word"},
        {"N0CALL 1 x 0 y 1 \t \t", "N0CALL", 1, 0, 1, ""},
        {"N0CALL 1 x 0 y 1 abc\t", "N0CALL", 1, 0, 1, "abc"},
        {"N0CALL 1 x 0 y 1 abc\x01\x02", "N0CALL", 1, 0, 1, "abc\x01"},
        {"N0CALL 1 x 0 y 1 \x01", "N0CALL", 1, 0, 1, ""},
        {"N0CALL 1 x 0 y 1 abc\x7F", "N0CALL", 1, 0, 1, "abc\x7F"},
        {"N0CALL 1 x 0 y 1 abc\x82", "N0CALL", 1, 0, 1, "abc\x82"},
        {"N0CALL 1 x 0 y 1 a\tb c", "N0CALL", 1, 0, 1, "a\tb c"},
        {"N0CALL 1 x 0 y 1 a\t b", "N0CALL", 1, 0, 1, "a\t b"},
        {"N0CALL 1 x 0 y 1 MiXeD", "N0CALL", 1, 0, 1, "MiXeD"},
        {fortyFour, "N0CALL", 1, 0, 1,
         "r7 r8 r9 r10 r11 r12 r13 r14 r15 r16 r17 r18 r19 r20 r21 r22 r23 r24 r25 r26 r27 r28 r29 "
         "r30 r31 r32 r33 r34 r35 r36 r37 r38 r39 r40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tail));
        FieldSplitter splitter;
        const CallArgs args = parseCallArgs(c.tail, splitter);
        EXPECT_EQ(args.callsign, c.callsign);
        EXPECT_EQ(args.callCounter, c.counter);
        EXPECT_EQ(args.newUserFlag, c.newUser);
        EXPECT_EQ(args.gateValue, c.gate);
        EXPECT_EQ(args.replyText, c.reply);
        // The name is built from the cut callsign, so "n0call-1" gives N0CALL.PSW, and "-N0CALL 0"
        // with its empty callsign gives just ".PSW".
        EXPECT_EQ(args.pendingFileName, c.callsign + ".PSW");
    }
}

TEST(IsPlainCallsign, LettersAndDigitsOnly)
{
    EXPECT_TRUE(isPlainCallsign("N0CALL"));
    EXPECT_TRUE(isPlainCallsign("9"));
    // Lower case fails here because the check does no folding of its own; parseCallArgs has
    // already raised the letters. The empty callsign that parseCallArgs can return fails as well,
    // as does a byte above 127.
    for (const std::string_view callsign :
         {"", "N0CALL/P", "n0call", "N0 CALL", "N0CALL\x82", "../X"})
        EXPECT_FALSE(isPlainCallsign(callsign)) << callsign;
}

TEST(ChallengePrompt, QuotesGoThenCaretM)
{
    struct Case {
        std::string line, prompt;
    };
    // The order of the two steps shows in ^"M: the quote goes first, which leaves ^M, and that
    // becomes a CR. The replacement does not look again at its own result: in ^^MM the inner ^M
    // becomes a CR and the outer ^ and M stay. A lower-case ^m is plain text.
    const Case cases[] = {
        {"\"Password:\"", "Password:"},
        {"Line one^MLine two: ", "Line one\rLine two: "},
        {"^\"M", "\r"},
        {"^m stays", "^m stays"},
        {"^^MM", "^\rM"},
        {"^M^M", "\r\r"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(challengePromptFrom(c.line), c.prompt);
    }
}

using LoadConfig = InFreshDirectory;

TEST_F(LoadConfig, NineSettingsAsRead)
{
    // Settings are known only by their order among the lines that are not comments, so the two #
    // lines must not shift the ones after them. Callsigns are raised to upper case, while the
    // password keeps its spaces and quote and the paths keep their case. The last line has no line
    // end and must still be read as -3.
    putBytes("GATEKEEP.CNF", "# comment first\r\n"
                             "francais\r\n"
                             "#between\r\n"
                             "ve2sys\r\n"
                             "ve2bbs-1\r\n"
                             "\"Code:^M\"\r\n"
                             " Master\"Pw \r\n"
                             "members.lis\r\n"
                             "/data/Kitty.DAT\r\n"
                             "VE2AAA VE2BBB\r\n"
                             "-3");
    const GatekeeperConfig config = loadConfig();
    EXPECT_EQ(config.language, Language::French);
    EXPECT_EQ(config.sysopCallsign, "VE2SYS");
    EXPECT_EQ(config.bbsCallsign, "VE2BBS-1");
    EXPECT_EQ(config.challengePrompt, "Code:\r");
    EXPECT_EQ(config.masterPassword, " Master\"Pw ");
    EXPECT_EQ(config.memberListPath, "members.lis");
    EXPECT_EQ(config.ledgerPath, "/data/Kitty.DAT");
    EXPECT_EQ(config.noRemindList, "VE2AAA VE2BBB");
    EXPECT_EQ(config.exemptGateValue, -3);
}

TEST_F(LoadConfig, EmptyLinesAreSettingsAndMissingOnesAreEmpty)
{
    // The empty third line holds the place of the BBS callsign; were it skipped, "Prompt" would
    // land there. " #master" starts with a space, so it is a setting and no comment. The file
    // stops after five settings, and the rest stay empty or 0.
    putBytes("GATEKEEP.CNF", "English\r\nSYSOP\r\n\r\nPrompt\r\n #master\r\n");
    const GatekeeperConfig config = loadConfig();
    EXPECT_EQ(config.language, Language::English);
    EXPECT_EQ(config.bbsCallsign, "");
    EXPECT_EQ(config.challengePrompt, "Prompt");
    EXPECT_EQ(config.masterPassword, " #master");
    EXPECT_EQ(config.memberListPath, "");
    EXPECT_EQ(config.exemptGateValue, 0);
}

TEST_F(LoadConfig, LanguageLine)
{
    struct Case {
        std::string content;
        Language language;
    };
    // The very first byte decides: F or f means French, and anything else, a leading space
    // included, means English. In "\r\nF\r\n" the empty line is already the language setting, so
    // the F comes too late to count.
    const Case cases[] = {
        {"Fr\r\n", Language::French},       {"f\r\n", Language::French},
        {"English\r\n", Language::English}, {" F\r\n", Language::English},
        {"\r\nF\r\n", Language::English},   {"F\nX\nY\n", Language::French},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        putBytes("GATEKEEP.CNF", c.content);
        EXPECT_EQ(loadConfig().language, c.language);
    }
    // No file at all is no error: the settings come out as they do for lines that are absent.
    std::filesystem::remove("GATEKEEP.CNF");
    const GatekeeperConfig missing = loadConfig();
    EXPECT_EQ(missing.language, Language::English);
    EXPECT_EQ(missing.sysopCallsign, "");
}

TEST_F(LoadConfig, LinesEndingInLfAloneAreOneSetting)
{
    // Without a CR the three names form a single line. It begins with F, hence French, and nothing
    // is left for the sysop's callsign.
    putBytes("GATEKEEP.CNF", "French\nSYSOP\nBBS\n");
    const GatekeeperConfig config = loadConfig();
    EXPECT_EQ(config.language, Language::French);
    EXPECT_EQ(config.sysopCallsign, "");
}

TEST(FormatSysopNotice, EachKindHasExactlyItsLines)
{
    struct Case {
        NoticeKind kind;
        Language language;
        std::vector<std::string> body;
        std::string text;
    };
    // The date is handed in as text, which keeps the expected bytes fixed. It shows up in the
    // refused, not-listed and illegal-access notices; the other kinds leave it out.
    const std::string date = "03-07-1994 @ 09:05:03";
    // A line that is just /EX closes the message, so a body line beginning with "/" gets a space
    // in front: "/EX" becomes " /EX" and cannot end the notice early. " /x" already has its space
    // and stays as it is, and an empty answer keeps its empty line.
    const Case cases[] = {
        {NoticeKind::NewUserAnswers,
         Language::English,
         {"first", "/EX", "", " /x", "/"},
         "SP VE2SYS < GATEK\r\nNew user: N0CALL\r\nfirst\r\n /EX\r\n\r\n /x\r\n /\r\n/EX\r\n"},
        {NoticeKind::NewUserAnswers,
         Language::French,
         {},
         "SP VE2SYS < GATEK\r\nNouvel usager: N0CALL\r\n/EX\r\n"},
        {NoticeKind::NewUserIncomplete,
         Language::English,
         {},
         "SP VE2SYS < GATEK\r\nNew user: N0CALL\r\nIncomplete answer: disconnected.\r\n/EX\r\n"},
        {NoticeKind::NewUserIncomplete,
         Language::French,
         {},
         "SP VE2SYS < GATEK\r\nNouvel usager: N0CALL\r\nR\x82ponses incompl\x8Ates: disconnect\x82."
         "\r\n/EX\r\n"},
        {NoticeKind::NewUserRefused,
         Language::English,
         {},
         "SP VE2SYS < GATEK\r\nNew user: N0CALL\r\nDate: 03-07-1994 @ 09:05:03\r\n/EX\r\n"},
        {NoticeKind::NotListed,
         Language::English,
         {},
         "SP VE2SYS < GATEK\r\nNot listed in PSWD.LIS: N0CALL\r\nDate: 03-07-1994 @ "
         "09:05:03\r\n/EX\r\n"},
        {NoticeKind::NotListed,
         Language::French,
         {},
         "SP VE2SYS < GATEK\r\nNon list\x82 dans PSWD.LIS: N0CALL\r\nDate: 03-07-1994 @ "
         "09:05:03\r\n"
         "/EX\r\n"},
        {NoticeKind::BadBbsPassword,
         Language::English,
         {},
         "SP VE2SYS < GATEK\r\nBad pswd from BBS N0CALL\r\n/EX\r\n"},
        {NoticeKind::BadBbsPassword,
         Language::French,
         {},
         "SP VE2SYS < GATEK\r\nMauvais acc\x8As pour BBS N0CALL\r\n/EX\r\n"},
        {NoticeKind::IllegalAccess,
         Language::English,
         {},
         "SP VE2SYS < GATEK\r\nIllegal access: N0CALL\r\nDate: 03-07-1994 @ 09:05:03\r\n/EX\r\n"},
        {NoticeKind::IllegalAccess,
         Language::French,
         {},
         "SP VE2SYS < GATEK\r\nTentative de piratage: N0CALL\r\nDate: 03-07-1994 @ 09:05:03\r\n"
         "/EX\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GatekeeperConfig config;
        config.language = c.language;
        config.sysopCallsign = "VE2SYS";
        EXPECT_EQ(formatSysopNotice({c.kind, "N0CALL", c.body}, config, date), c.text);
    }
    // With no sysop configured the header is still written, with nothing between its two spaces.
    GatekeeperConfig noSysop;
    EXPECT_EQ(formatSysopNotice({NoticeKind::BadBbsPassword, "N0CALL", {}}, noSysop, date),
              "SP  < GATEK\r\nBad pswd from BBS N0CALL\r\n/EX\r\n");
}

using AppendSysopNotice = InFreshDirectory;

TEST_F(AppendSysopNotice, WritesOverTrailingCtrlZAndReportsFailure)
{
    GatekeeperConfig config;
    config.sysopCallsign = "SYSOP";
    const SysopNotice notice{NoticeKind::BadBbsPassword, "N0CALL", {}};
    const std::string text = "SP SYSOP < GATEK\r\nBad pswd from BBS N0CALL\r\n/EX\r\n";
    EXPECT_TRUE(appendSysopNotice(notice, config));
    EXPECT_EQ(bytesOf("MAIL.IN"), text);
    // A ^Z marks the end of a DOS text file, so a notice added behind it would be hidden from a
    // reader that stops there. The new text must start on the ^Z itself.
    putBytes("MAIL.IN", "old\r\n\x1A");
    EXPECT_TRUE(appendSysopNotice(notice, config));
    EXPECT_EQ(bytesOf("MAIL.IN"), "old\r\n" + text);

    std::filesystem::remove("MAIL.IN");
    // A directory in the file's place cannot be opened for writing, and the caller must learn of
    // it from the return value.
    std::filesystem::create_directory("MAIL.IN");
    EXPECT_FALSE(appendSysopNotice(notice, config));
}

TEST_F(AppendSysopNotice, FortyProcessesAtOnceLeaveFortyWholeNotices)
{
    // Each process appends a notice whose body names it; every notice must come out whole.
    GatekeeperConfig config;
    config.sysopCallsign = "SYSOP";
    // The file starts as a lone ^Z, which the first process to write must cover. The check below
    // compares from position 0, so a ^Z left there would fail it.
    putBytes("MAIL.IN", "\x1A");
    constexpr int processCount = 40;
    int startPipe[2];
    ASSERT_EQ(::pipe(startPipe), 0);
    std::vector<pid_t> children;
    for (int number = 0; number < processCount; ++number) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(startPipe[1]);
            // The read returns only when no process holds the write end any more. Each child
            // therefore closes its own copy first, and the parent's close after the last fork
            // releases them.
            char go;
            (void)!::read(startPipe[0], &go, 1); // all start together when the pipe closes
            const std::vector<std::string> body(50, "line of process " + std::to_string(number));
            // A failed expectation in a child would not reach the parent's test result, so the
            // outcome travels as the exit code. _exit ends the child here, without running the
            // rest of the test or flushing buffers copied from the parent.
            const bool whole =
                appendSysopNotice({NoticeKind::NewUserAnswers, "N0CALL", body}, config);
            ::_exit(whole ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(startPipe[0]);
    ::close(startPipe[1]);
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::string expected;
    // The processes may finish in any order, so each notice is ticked off by number. No number
    // twice and a count of forty together mean that none is lost.
    std::vector<bool> seen(processCount, false);
    const std::string mail = bytesOf("MAIL.IN");
    std::size_t position = 0;
    int notices = 0;
    while (position < mail.size()) {
        const std::size_t numberAt = mail.find("line of process ", position);
        ASSERT_NE(numberAt, std::string::npos);
        // 16 is the length of "line of process ", so the text from there on starts with the
        // digits.
        const int number = std::stoi(mail.substr(numberAt + 16));
        ASSERT_LT(number, processCount);
        EXPECT_FALSE(seen[number]);
        seen[number] = true;
        const std::vector<std::string> body(50, "line of process " + std::to_string(number));
        // The first body line tells whose notice this should be; the whole notice is then rebuilt
        // and compared, which catches lines of another process mixed in. The date can be empty
        // because this kind does not show it.
        const std::string notice =
            formatSysopNotice({NoticeKind::NewUserAnswers, "N0CALL", body}, config, "");
        ASSERT_EQ(mail.compare(position, notice.size(), notice), 0) << "notice " << notices;
        // Stepping by exactly one notice means that stray bytes between two notices, or after the
        // last, fail the next round.
        position += notice.size();
        ++notices;
    }
    EXPECT_EQ(notices, processCount);
}
