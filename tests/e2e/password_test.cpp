// Whole connections through the password stage: challenges, answers and refusals over several runs.
#include "tests/e2e/harness.hpp"

#include <optional>
#include <set>

namespace {

// The same moment is written in two forms: fakeNow is what frozenAt takes, dateLine is the dated
// line expected in a notice. They have to change together, and a test that expects a dated notice
// has to freeze its run at fakeNow.
const std::string fakeNow = "2024-03-07 10:20:30";
const std::string dateLine = "Date: 03-07-2024 @ 10:20:30";
const std::string master = "Mast3r key";
// The prompt of gatekeepConfig as the station sees it: the quotation marks around it are gone and
// ^M has become a carriage return.
const std::string shownPrompt = "Your code\rplease:";

// A run at a frozen time; one that hangs is stopped and fails instead of holding the tests.
RunOptions frozenAt(const std::string& time)
{
    RunOptions options;
    options.fakeTime = time;
    options.timeoutSeconds = 5;
    return options;
}

// The nine lines of GATEKEEP.CNF, told apart by their position, so the empty ones have to stay.
// The 5 on the last line is the exempt value that PasswordGate passes as its gate.
std::string gatekeepConfig(const std::string& language, const std::string& masterPassword = master)
{
    return dosText(
        {language, "sysop", "bbs", "\"Your code^Mplease:\"", masterPassword, "", "", "", "5"});
}

// The host's words for one run of the connection of N0CALL-3.
std::string tail(int counter, const std::string& reply = "", int newUser = 0, int gate = 1)
{
    std::string text = "N0CALL-3 " + std::to_string(counter) + " x " + std::to_string(newUser) +
                       " y " + std::to_string(gate);
    if (!reply.empty())
        text += " " + reply;
    return text;
}

// The message expected in MAIL.IN, byte for byte. notice("New user: ", true) is the SP line, "New
// user: N0CALL", dateLine and /EX; without dated the third line is left out, as in the report
// about a plain station.
std::string notice(const std::string& title, bool dated)
{
    std::string text = dosText({"SP SYSOP < GATEK", title + "N0CALL"});
    if (dated)
        text += dosText({dateLine});
    return text + dosText({"/EX"});
}

// The five numbers of a pending-response file as a challenge writes it: digits only, from 1,
// without leading zeros, single spaces between them, CR LF at the end; none for anything else.
std::optional<std::vector<std::string>> positionWords(const std::string& file)
{
    // This test also ensures that the file has at least two bytes, so the size - 2 below cannot
    // wrap around.
    if (!file.ends_with("\r\n"))
        return std::nullopt;
    std::vector<std::string> words;
    std::string word;
    // The space added at the end closes the last number through the same branch as the others. "1
    // 2 3 4 5" thus gives five words, while a leading, doubled or trailing space in the file meets
    // an empty word and gives none.
    for (const char byte : file.substr(0, file.size() - 2) + " ") {
        if (byte == ' ') {
            if (word.empty() || word.front() == '0')
                return std::nullopt;
            words.push_back(word);
            word.clear();
        } else if (byte < '0' || byte > '9') {
            return std::nullopt;
        } else {
            word += byte;
        }
    }
    if (words.size() != 5)
        return std::nullopt;
    return words;
}

// The positions of the challenge that the run issued, read from the pending-response file, which
// holds digits and spaces only; the screen must show the same positions after `before` and the
// prompt, and the run must ask again.
std::vector<std::size_t> issuedPositions(const Scene& scene, const RunResult& run,
                                         const std::string& before = "")
{
    // The checks here are EXPECT and not ASSERT because the function returns a value, so the
    // caller goes on after a failure, with an empty list if the file held no challenge. The file
    // is read as it stands now: call this before another run in the same scene replaces or deletes
    // it.
    EXPECT_EQ(run.exitCode, 1);
    const std::string file = fileBytes(scene, "N0CALL.PSW");
    const std::optional<std::vector<std::string>> words = positionWords(file);
    if (!words) {
        ADD_FAILURE() << "no challenge in N0CALL.PSW: " << visibleBytes(file);
        return {};
    }
    std::vector<std::size_t> positions;
    std::string screen = before + shownPrompt;
    for (const std::string& word : *words) {
        positions.push_back(std::stoul(word));
        // Each number has a space on both sides, so two stand between neighbours on the screen
        // although the file has one: positions 3 and 7 show as " 3  7 ".
        screen += " " + word + " ";
    }
    EXPECT_SAME_BYTES(run.output, screen + "\r\n");
    return positions;
}

// What the station types: the password's characters at the positions, counted from 1.
std::string responseFor(const std::string& password, const std::vector<std::size_t>& positions)
{
    // For the password "Tr0ub4dor&3", positions 1, 3 and 11 give "T03", and position 12 is a
    // failure. The range is tested before the password is indexed, since position 0 would wrap
    // around to a huge index.
    std::string response;
    for (const std::size_t position : positions) {
        if (position < 1 || position > password.size()) {
            ADD_FAILURE() << "position " << position << " lies outside " << password;
            return "";
        }
        EXPECT_NE(password[position - 1], ' ') << "position " << position << " is a space";
        response += password[position - 1];
    }
    return response;
}

} // namespace

// The station's own line has to win over the default line "* common" before it, and n0call has to
// match N0CALL-3 whatever the case and the suffix. The wrong answer at counter 1 draws a new
// challenge, so the positions of the first one are dropped and only those of the second are
// answered.
TEST(PasswordConnection, RightAnswerToTheLatestChallengeAdmits)
{
    const std::string password = "Tr0ub4dor&3";
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", gatekeepConfig("English"));
    putFile(scene, "PSWD.LIS", dosText({"* common", "n0call " + password}));

    issuedPositions(scene, runGatekeep(scene, tail(0)));
    const RunResult wrong = runGatekeep(scene, tail(1, "nope"));
    const std::vector<std::size_t> positions =
        issuedPositions(scene, wrong, dosText({"Bad password!", "Try again."}));
    const RunResult right = runGatekeep(scene, tail(2, responseFor(password, positions)));
    EXPECT_SAME_BYTES(right.output, "");
    EXPECT_EQ(right.exitCode, 0);
    EXPECT_FALSE(hasFile(scene, "N0CALL.PSW"));
    EXPECT_FALSE(hasFile(scene, "MAIL.IN"));
}

TEST(PasswordConnection, ThirdWrongAnswerIsRefused)
{
    struct Case {
        std::string language, badPassword, tryAgain, denied, title;
    };
    // The literal is split after \x87 because a hexadecimal escape takes every hex digit that
    // follows, and the "a" of "ais" is one. 0x87 is the c with a cedilla in DOS code pages 437 and
    // 850.
    const Case cases[] = {
        {"English", "Bad password!", "Try again.", "Access denied.", "Illegal access: "},
        {"Fran\x87"
         "ais",
         "Mauvais code d'acces!", "Essayez de nouveau.", "Acces refuse.",
         "Tentative de piratage: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", gatekeepConfig(c.language));
        putFile(scene, "PSWD.LIS", dosText({"N0CALL Tr0ub4dor&3"}));
        issuedPositions(scene, runGatekeep(scene, tail(0)));
        // Counters 1 and 2 still get a fresh challenge after the refusal text; the limit is
        // reached at 3. These runs need no frozen clock, as nothing they are checked for carries a
        // date.
        for (const int counter : {1, 2}) {
            SCOPED_TRACE(counter);
            issuedPositions(scene, runGatekeep(scene, tail(counter, "wrong")),
                            dosText({c.badPassword, c.tryAgain}));
        }
        const RunOptions atNow = frozenAt(fakeNow);
        const RunResult third = runGatekeep(scene, tail(3, "wrong"), atNow);
        EXPECT_SAME_BYTES(third.output, dosText({c.denied}));
        EXPECT_EQ(third.exitCode, 2);
        EXPECT_FALSE(hasFile(scene, "N0CALL.PSW"));
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), notice(c.title, true));

        // A counter past 3 is refused in the same way, even though the pending-response file is
        // already gone. The second notice has to follow the first, so MAIL.IN is appended to and
        // not overwritten.
        const RunResult later = runGatekeep(scene, tail(7, "wrong"), atNow);
        EXPECT_SAME_BYTES(later.output, dosText({c.denied}));
        EXPECT_EQ(later.exitCode, 2);
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"),
                          notice(c.title, true) + notice(c.title, true));
    }
}

// Two asterisks before the password mark a station that gets no prompt: the run writes "**" as its
// pending response, prints nothing and exits with 1. The next reply is compared with the whole
// password. A wrong one ends the connection at counter 1, where a challenged station would be
// asked again, and is reported without a date.
TEST(PasswordPlainStation, NoChallengeTextAndOneReply)
{
    struct Case {
        std::vector<std::string> list;
        std::string reply;
        int exitCode;
        bool reported;
    };
    // The reply must match in case, and the master password passes too. In the fourth case N0CALL
    // is listed without a password and takes over the default line's, its asterisks included. The
    // last case expects a password with two spaces in a row to be refused even when it is typed
    // exactly.
    const Case cases[] = {
        {{"N0CALL **Open sesame"}, "Open sesame", 0, false},
        {{"N0CALL **Open sesame"}, "open sesame", 2, true},
        {{"N0CALL **Open sesame"}, master, 0, false},
        {{"* **Shared one", "N0CALL"}, "Shared one", 0, false},
        {{"N0CALL **a  b"}, "a  b", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.back() + " / " + c.reply);
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", gatekeepConfig("English"));
        putFile(scene, "PSWD.LIS", dosLines(c.list));

        const RunResult first = runGatekeep(scene, tail(0));
        EXPECT_SAME_BYTES(first.output, "");
        EXPECT_EQ(first.exitCode, 1);
        EXPECT_SAME_BYTES(fileBytes(scene, "N0CALL.PSW"), "**\r\n");

        const RunResult answer = runGatekeep(scene, tail(1, c.reply));
        EXPECT_SAME_BYTES(answer.output, "");
        EXPECT_EQ(answer.exitCode, c.exitCode);
        EXPECT_FALSE(hasFile(scene, "N0CALL.PSW"));
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"),
                          c.reported ? notice("Bad pswd from BBS ", false) : "");
    }
}

// The password is "sS", so position 1 is "s" and position 2 is "S". Every refused case has counter
// 1, below the limit of three, so a refusal shows as a new challenge and not as a denial, and no
// mail is written.
TEST(PasswordAnswer, OnlyTheChallengeReadOrTheMasterPasswordPasses)
{
    struct Case {
        std::optional<std::string> pending; // none: no pending-response file
        std::string reply;
        int counter;
        std::string masterPassword;
        bool admitted;
    };
    // "2 1 2 1 1" asks for "SsSss" and is read even without CR LF at its end. Position 3 lies past
    // the two characters, four numbers are one too few, and letters are no positions: none of
    // these can be answered. The master password needs no pending file and passes even at counter
    // 9, but an empty one must not let an empty reply in.
    const Case cases[] = {
        {"1 1 1 1 1\r\n", "sssss", 1, master, true},
        {"2 1 2 1 1", "SsSss", 1, master, true},
        {"1 1 1 1 1\r\n", "SSSSS", 1, master, false},
        {"1 1 1 1 3\r\n", "sssss", 1, master, false},
        {"1 1 1 1\r\n", "ssss", 1, master, false},
        {"sssss\r\n", "sssss", 1, master, false},
        {std::nullopt, "sssss", 1, master, false},
        {std::nullopt, master, 1, master, true},
        {"1 1 1 1 1\r\n", master, 2, master, true},
        {std::nullopt, master, 9, master, true},
        {std::nullopt, "", 1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pending.value_or("(no file)") + " / " + c.reply);
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", gatekeepConfig("English", c.masterPassword));
        putFile(scene, "PSWD.LIS", dosText({"N0CALL sS"}));
        if (c.pending)
            putFile(scene, "N0CALL.PSW", *c.pending);
        const RunResult run = runGatekeep(scene, tail(c.counter, c.reply));
        if (c.admitted) {
            EXPECT_SAME_BYTES(run.output, "");
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_FALSE(hasFile(scene, "N0CALL.PSW"));
        } else {
            issuedPositions(scene, run, dosText({"Bad password!", "Try again."}));
        }
        EXPECT_FALSE(hasFile(scene, "MAIL.IN"));
    }
}

// Both cases hold the same bytes and get the same correct answer, so only the link can make the
// difference. The target lies in a scene of its own, outside the directory that the program runs
// in.
TEST(PasswordAnswer, AChallengeFileThatIsALinkIsNotObeyed)
{
    struct Case {
        std::string what;
        bool link; // N0CALL.PSW a link to a file outside that holds the positions, or that file
        bool admitted;
    };
    const Case cases[] = {
        {"a file of its own", false, true},
        {"a link to a file outside", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        Scene outside;
        const std::string ones = "1 1 1 1 1\r\n";
        putFile(outside, "ONES", ones);
        putFile(scene, "GATEKEEP.CNF", gatekeepConfig("English"));
        putFile(scene, "PSWD.LIS", dosText({"N0CALL sS"}));
        if (c.link)
            std::filesystem::create_symlink(outside.dir / "ONES", scene.dir / "N0CALL.PSW");
        else
            putFile(scene, "N0CALL.PSW", ones);
        const RunResult run = runGatekeep(scene, tail(1, "sssss"));
        if (c.admitted) {
            EXPECT_SAME_BYTES(run.output, "");
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_FALSE(hasFile(scene, "N0CALL.PSW"));
        } else {
            // The link is gone and a challenge of the run's own stands in its place.
            issuedPositions(scene, run, dosText({"Bad password!", "Try again."}));
            EXPECT_FALSE(std::filesystem::is_symlink(scene.dir / "N0CALL.PSW"));
        }
        // Checked in both cases: the new challenge must replace the link and not be written
        // through it into its target.
        EXPECT_SAME_BYTES(fileBytes(outside, "ONES"), ones);
    }
}

// The leftover "**" would let the next reply be taken as one to a plain station, so a run at
// counter 0 has to remove it, or replace it with its own challenge.
TEST(PasswordFirstRun, LeftoverPendingFileIsDeleted)
{
    struct Case {
        std::optional<std::string> list; // none: no PSWD.LIS
        bool challenged;
    };
    // A lone asterisk as password admits without a challenge, on the station's own line even when
    // the default has a password, or on the default line for a station not listed. A list without
    // a line for the station and without a default admits too, as does having no list. Only
    // "N0CALL abc" leads to a challenge.
    const Case cases[] = {
        {dosText({"* x", "N0CALL *"}), false}, {dosText({"* *", "K1ABC x"}), false},
        {dosText({"K1ABC x"}), false},         {std::nullopt, false},
        {dosText({"N0CALL abc"}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.value_or("(no file)"));
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", gatekeepConfig("English"));
        if (c.list)
            putFile(scene, "PSWD.LIS", *c.list);
        putFile(scene, "N0CALL.PSW", "**\r\n");
        const RunResult run = runGatekeep(scene, tail(0));
        if (c.challenged) {
            issuedPositions(scene, run);
        } else {
            EXPECT_SAME_BYTES(run.output, "");
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_FALSE(hasFile(scene, "N0CALL.PSW"));
        }
        EXPECT_FALSE(hasFile(scene, "MAIL.IN"));
    }
}

// The same default line "* *" admits an unlisted station at once, as the test before this one
// shows. A station listed without a password takes the asterisk as a password of one character
// instead, so all five positions are 1 and the answer is five asterisks.
TEST(PasswordFirstRun, DefaultPasswordStarIsChallengedWhenTakenByAListedStation)
{
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", gatekeepConfig("English"));
    putFile(scene, "PSWD.LIS", dosText({"* *", "N0CALL"}));
    const std::vector<std::size_t> positions = issuedPositions(scene, runGatekeep(scene, tail(0)));
    EXPECT_EQ(positions, std::vector<std::size_t>(5, 1));
    const RunResult answer = runGatekeep(scene, tail(1, "*****"));
    EXPECT_EQ(answer.exitCode, 0);
}

TEST(PasswordFirstRun, NoUsablePasswordWhileADefaultLineExistsIsRefused)
{
    struct Case {
        std::string language;
        std::vector<std::string> list;
        std::string shown, title;
    };
    const std::string english = "Not listed in PSWD.LIS: ";
    // The default line gives no password when it is bare, ends in a space or has only the
    // plain-station mark. In the fourth case the bare line after "* x" counts, so N0CALL, which
    // has no password of its own, finds none. "French" selects French texts just as the spelling
    // with the cedilla does.
    const Case cases[] = {
        {"English", {"*", "K1ABC x"}, "No password.", english},
        {"English", {"* "}, "No password.", english},
        {"English", {"* **"}, "No password.", english},
        {"English", {"* x", "*", "N0CALL"}, "No password.", english},
        {"French", {"*"}, "Pas de code.", "Non list\x82 dans PSWD.LIS: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language + " / " + c.list.back());
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", gatekeepConfig(c.language));
        putFile(scene, "PSWD.LIS", dosLines(c.list));
        // Both texts are present in each case, so the one that is shown tells which file the
        // language selected.
        putFile(scene, "PSWD.NEG", dosText({"No password."}));
        putFile(scene, "PSWD.NON", dosText({"Pas de code."}));
        const RunResult run = runGatekeep(scene, tail(0), frozenAt(fakeNow));
        EXPECT_SAME_BYTES(run.output, dosText({c.shown}));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_FALSE(hasFile(scene, "N0CALL.PSW"));
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), notice(c.title, true));
    }
}

// The new-user text is shown in every case; what varies is whether the station is then refused.
// That depends on a default line being read: without one, or with the station's own line ahead of
// it, the run admits. The password "mine" is not asked for, since a new user gets no challenge.
TEST(PasswordNewUser, RefusedOnlyWhenADefaultLineWasRead)
{
    struct Case {
        std::string language;
        std::vector<std::string> list;
        int counter;
        std::string shown;
        std::string mail;
    };
    const std::string refused = notice("New user: ", true);
    const Case cases[] = {
        {"English", {"* x"}, 0, "Passwords apply.", refused},
        {"English", {"K1ABC x", "* x"}, 2, "Passwords apply.", refused},
        {"French", {"* x"}, 0, "Codes en vigueur.", notice("Nouvel usager: ", true)},
        {"English", {"K1ABC x"}, 0, "Passwords apply.", ""},
        {"English", {"N0CALL mine", "* x"}, 0, "Passwords apply.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language + " / " + c.list.front());
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", gatekeepConfig(c.language));
        putFile(scene, "PSWD.LIS", dosLines(c.list));
        putFile(scene, "PSWD.NEW", dosText({"Passwords apply."}));
        putFile(scene, "PSWD.NOV", dosText({"Codes en vigueur."}));
        putFile(scene, "N0CALL.PSW", "1 2 3 4 5\r\n");
        const RunResult run = runGatekeep(scene, tail(c.counter, "", 1), frozenAt(fakeNow));
        EXPECT_SAME_BYTES(run.output, dosText({c.shown}));
        // A notice and a refusal go together, so the expected exit code follows from the expected
        // mail.
        EXPECT_EQ(run.exitCode, c.mail.empty() ? 0 : 2);
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), c.mail);
        // The new-user path leaves the pending-response file as it found it, unlike a known
        // station's first run, which deletes or replaces it.
        EXPECT_SAME_BYTES(fileBytes(scene, "N0CALL.PSW"), "1 2 3 4 5\r\n");
    }
}

// With a gate of 1 this list would have N0CALL challenged for "secret" and a new user refused
// because of the default line. Gates 0 and 5 admit both, so the list plays no part; the new user
// still gets the text.
TEST(PasswordGate, ZeroOrTheExemptValueReadsNoList)
{
    for (const int gate : {0, 5}) {
        SCOPED_TRACE(gate);
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", gatekeepConfig("English"));
        putFile(scene, "PSWD.LIS", dosText({"* **x", "N0CALL secret"}));
        putFile(scene, "PSWD.NEW", dosText({"Passwords apply."}));

        const RunResult known = runGatekeep(scene, tail(0, "", 0, gate));
        EXPECT_SAME_BYTES(known.output, "");
        EXPECT_EQ(known.exitCode, 0);
        const RunResult newUser = runGatekeep(scene, tail(0, "", 1, gate));
        EXPECT_SAME_BYTES(newUser.output, dosText({"Passwords apply."}));
        EXPECT_EQ(newUser.exitCode, 0);
        EXPECT_FALSE(hasFile(scene, "N0CALL.PSW"));
        EXPECT_FALSE(hasFile(scene, "MAIL.IN"));
    }
}

// Positions are not drawn on spaces, so a password of spaces alone leaves nothing to ask for, and
// the station is refused whether this is the first run or a reply to an old challenge.
TEST(PasswordSpacesOnly, RefusedAtOnceWithoutAChallenge)
{
    struct Case {
        std::string list;
        int counter;
        int gate;
        std::optional<std::string> pending;
    };
    // The last case has a usable password, but its gate is 0, so the list is not read. At counter
    // 0 such a run admits; at counter 2, with a reply to judge and no password to judge it by, it
    // is refused as not listed.
    const Case cases[] = {
        {dosText({"N0CALL    "}), 0, 1, std::nullopt},
        {dosText({"*    ", "K1ABC x"}), 0, 1, std::nullopt},
        {dosText({"N0CALL   "}), 1, 1, "1 1 1 1 1\r\n"},
        {dosText({"N0CALL secret"}), 2, 0, "1 2 3 4 5\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list + " / counter " + std::to_string(c.counter));
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", gatekeepConfig("English"));
        putFile(scene, "PSWD.LIS", c.list);
        putFile(scene, "PSWD.NEG", dosText({"No password."}));
        if (c.pending)
            putFile(scene, "N0CALL.PSW", *c.pending);
        const RunResult run =
            runGatekeep(scene, tail(c.counter, "x", 0, c.gate), frozenAt(fakeNow));
        EXPECT_SAME_BYTES(run.output, dosText({"No password."}));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_FALSE(hasFile(scene, "N0CALL.PSW"));
        EXPECT_SAME_BYTES(fileBytes(scene, "MAIL.IN"), notice("Not listed in PSWD.LIS: ", true));
    }
}

// No position has to be drawn for a plain station, so here a password of spaces alone is not
// refused at the first run.
TEST(PasswordSpacesOnly, PlainStationIsAskedForTheWholePassword)
{
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", gatekeepConfig("English"));
    putFile(scene, "PSWD.LIS", dosText({"N0CALL **   "}));
    const RunResult run = runGatekeep(scene, tail(0), frozenAt(fakeNow));
    EXPECT_SAME_BYTES(run.output, "");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_SAME_BYTES(fileBytes(scene, "N0CALL.PSW"), "**\r\n");
}

TEST(PasswordPositions, NeverOnASpace)
{
    struct Case {
        std::string password;
        std::set<std::size_t> allowed;
    };
    // Spaces are skipped but still counted. In " x " the letter is at 2, so the leading space
    // belongs to the password and just one space separates it from the callsign; in "a b  c" the
    // letters are at 1, 3 and 6.
    const Case cases[] = {
        {"Q", {1}},
        {" x ", {2}},
        {"a b  c", {1, 3, 6}},
    };
    for (const Case& c : cases) {
        for (const std::string time : {"00:00:00", "04:30:58", "13:37:01", "23:59:59"}) {
            SCOPED_TRACE("\"" + c.password + "\" at " + time);
            Scene scene;
            putFile(scene, "GATEKEEP.CNF", gatekeepConfig("English"));
            putFile(scene, "PSWD.LIS", dosText({"N0CALL " + c.password}));
            const std::vector<std::size_t> positions =
                issuedPositions(scene, runGatekeep(scene, tail(0), frozenAt("2024-03-07 " + time)));
            for (const std::size_t position : positions)
                EXPECT_TRUE(c.allowed.count(position)) << "position " << position;
            // Answering shows that the program counts the positions in the same way when it checks
            // a reply as when it asks.
            const RunResult answer =
                runGatekeep(scene, tail(1, responseFor(c.password, positions)));
            EXPECT_EQ(answer.exitCode, 0);
        }
    }
}

TEST(PasswordPositions, NotForeseeableFromTheClock)
{
    // The same frozen time for every run: positions that followed from the clock would repeat.
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", gatekeepConfig("English"));
    putFile(scene, "PSWD.LIS", dosText({"N0CALL abcdefghijklmnopqrstuvwxyz0123456789"}));
    std::set<std::vector<std::size_t>> seen;
    // Counter 0 starts afresh each time, so every run draws a new challenge in place of the one
    // the run before left in the scene. The set keeps only those that differ.
    for (int run = 0; run < 12; ++run)
        seen.insert(issuedPositions(scene, runGatekeep(scene, tail(0), frozenAt(fakeNow))));
    // Twelve challenges of five positions among 36 that all coincide: odds below 1 in 10^80.
    EXPECT_GT(seen.size(), 1u);
}

TEST(PasswordPositions, DrawnFromTheSystemsRandomSource)
{
    // With fixed bytes in place of the system's random source, the positions follow the bytes
    // alone: the same bytes give the same challenge at any time of the day and in every process
    // (each run has a pid of its own), other bytes give others. Positions seeded from the clock
    // or the pid would change with them instead.
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", gatekeepConfig("English"));
    putFile(scene, "PSWD.LIS", dosText({"N0CALL abcdefghijklmnopqrstuvwxyz0123456789"}));
    // Each call is a first run in the same scene and replaces the challenge of the call before, so
    // results can be compared without clearing anything between them.
    const auto challengeWith = [&](const std::string& bytes, const std::string& time) {
        RunOptions options = frozenAt("2024-03-07 " + time);
        options.randomBytes = bytes;
        return issuedPositions(scene, runGatekeep(scene, tail(0), options));
    };
    const std::vector<std::size_t> first = challengeWith("first bytes", "00:00:00");
    for (const std::string time : {"00:00:00", "04:30:58", "13:37:01", "23:59:59"}) {
        SCOPED_TRACE(time);
        EXPECT_EQ(challengeWith("first bytes", time), first);
    }
    // These literals become strings at their first zero byte, so a zero byte among them would cut
    // the rest off. Fixed bytes give a fixed outcome: the comparison below cannot fail now and
    // then by chance, as it could with real random bytes.
    for (const std::string bytes : {"other bytes", "x", "\x01\x02\x03\x04"}) {
        SCOPED_TRACE(bytes);
        EXPECT_NE(challengeWith(bytes, "00:00:00"), first);
    }
}

// The password is 4000 spaces, one letter and 95 spaces, 4096 characters in all, so the only
// position to ask for is 4001. The line has to be read in full: cut before the letter, it would
// hold spaces only and be refused. The time limit of frozenAt turns an endless search for a
// position into a failure.
TEST(PasswordPositions, OneLetterAmongManySpacesIsAskedAtOnce)
{
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", gatekeepConfig("English"));
    const std::string password = std::string(4000, ' ') + "k" + std::string(95, ' ');
    putFile(scene, "PSWD.LIS", dosText({"N0CALL " + password}));
    const std::vector<std::size_t> positions =
        issuedPositions(scene, runGatekeep(scene, tail(0), frozenAt(fakeNow)));
    EXPECT_EQ(positions, std::vector<std::size_t>(5, 4001));
    EXPECT_EQ(runGatekeep(scene, tail(1, "kkkkk")).exitCode, 0);
}
