// What gatekeep-host asks of GATEKEEP's own rules: a station's own line of PSWD.LIS, which runs
// the questionnaire takes, and which are refused answers.
#include "tests/unit/testdir.hpp"
#include "tools/host/dialogue.hpp"
#include "tools/door/gaterules.hpp"

#include <filesystem>
#include <optional>

using GateRulesTest = InFreshDirectory;

// Only a line whose first word is the whole callsign counts, in either case of letters, with or
// without a password after it. The default line * never makes a station listed.
TEST_F(GateRulesTest, AStationsOwnLineOfPswdLis)
{
    struct Case {
        std::string name;
        std::optional<std::string> list; // none: no PSWD.LIS
        std::string callsign;
        PasswordListing listing;
    };
    using Listing = PasswordListing;
    const Case cases[] = {
        {"no list", std::nullopt, "VE2DAN", Listing::NotListed},
        {"own line", "* guest\r\nVE2DAN secret\r\n", "VE2DAN", Listing::Listed},
        {"in lower case", "ve2dan secret\r\n", "VE2DAN", Listing::Listed},
        {"an accented password", "VE2AMY caf\x82noir\r\n", "VE2AMY", Listing::Listed},
        {"no password of its own", "* guest\r\nVE2DAN\r\n", "VE2DAN", Listing::Listed},
        {"below a default line of none", "*\r\nVE2DAN x\r\n", "VE2DAN", Listing::Listed},
        {"the default line only", "* guest\r\n", "VE2DAN", Listing::NotListed},
        {"a longer callsign", "VE2DANX secret\r\n", "VE2DAN", Listing::NotListed},
        {"named in a password", "VE2BOB VE2DAN\r\n", "VE2DAN", Listing::NotListed},
        // GATEKEEP never reads a last line without its line end, nor one ending in LF.
        {"a last line without its end", "* guest\r\nVE2DAN secret", "VE2DAN", Listing::NotListed},
        {"LF line ends", "VE2A x\nVE2DAN secret\n", "VE2DAN", Listing::NotListed},
    };
    std::filesystem::create_directory("bbs");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the list of the case before, so that a case without one really runs without
        // the file; removing a missing file is no error.
        std::filesystem::remove("bbs/PSWD.LIS");
        if (c.list)
            putBytes("bbs/PSWD.LIS", *c.list);
        EXPECT_EQ(passwordListingOf("bbs", c.callsign), c.listing);
    }
    // A directory under the list's name cannot be read as a file even by root, whom permission
    // bits would not stop. The last case's file has to go first, as it holds the name.
    std::filesystem::remove("bbs/PSWD.LIS");
    std::filesystem::create_directory("bbs/PSWD.LIS");
    EXPECT_EQ(passwordListingOf("bbs", "VE2DAN"), Listing::Unreadable);
}

// A run counts as a refused answer when its counter is above 0, it did not admit the station, and
// the station is no new user. An empty reply counts like a wrong one.
TEST_F(GateRulesTest, RefusedAnswersAreTheAnswerRunsOfThePasswordStage)
{
    struct Case {
        std::string name;
        Station station;
        int counter;
        std::vector<std::string> reply;
        // The outcome of the run, handed to isRefusedAnswer beside the words: the same reply abcde
        // is refused without it and not with it.
        bool admitted;
        bool questions; // QUESTION.NOV in the BBS directory
        bool refused;
    };
    const Station known{"VE2DAN-7", false, "1"};
    const Station fresh{"VE2NEW", true, "1"};
    // QUESTION.NOV changes nothing for a known station, whose answer is refused with the file
    // there or not. A new user's run is not refused in either case.
    const Case cases[] = {
        {"the first run", known, 0, {}, false, false, false},
        {"a wrong answer", known, 1, {"abcde"}, false, false, true},
        {"the third wrong answer", known, 3, {"x"}, false, false, true},
        {"an empty answer", known, 2, {}, false, false, true},
        {"a right answer", known, 1, {"abcde"}, true, false, false},
        {"a known station, questions there", known, 2, {"x"}, false, true, true},
        {"an answer to the questionnaire", fresh, 1, {"My", "name"}, false, true, false},
        {"the questionnaire's empty answer", fresh, 3, {}, false, true, false},
        {"a new user without questions", fresh, 1, {"x"}, false, false, false},
        {"a fixed file's name, questions there",
         {"QUESTION", true, "1"},
         1,
         {"x"},
         false,
         true,
         false},
        {"gate 0", {"VE2DAN", false, "0"}, 1, {"x"}, false, false, true},
    };
    std::filesystem::create_directory("bbs");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("bbs/QUESTION.NOV");
        if (c.questions)
            putBytes("bbs/QUESTION.NOV", "Your name?\r\n");
        EXPECT_EQ(isRefusedAnswer(contractWords(c.station, c.counter, c.reply), c.admitted, "bbs"),
                  c.refused);
    }
}

// Two questions about the same words: whether the questionnaire takes the run at all, and whether
// it then waits for a reply. The second is the narrower one: a new user's run with counter 0 is
// taken but awaits nothing, while counter 1 brings the reply to the welcome text.
TEST_F(GateRulesTest, TheQuestionnaireTakesTheRunsOfANewUserWhileItHasQuestions)
{
    struct Case {
        std::string name;
        Station station;
        int counter;
        bool questions; // QUESTION.NOV in the BBS directory
        bool taken;
        bool awaitsAnswer; // an empty reply would end the questionnaire under way
    };
    const Station known{"VE2DAN-7", false, "1"};
    const Station fresh{"VE2NEW", true, "1"};
    // Counter 32768 is one more than a signed 16-bit number holds and reads as -32768, so the run
    // is taken but awaits no answer.
    const Case cases[] = {
        {"a new user's first run", fresh, 0, true, true, false},
        {"the reply to the welcome text", fresh, 1, true, true, true},
        {"a later answer", fresh, 40, true, true, true},
        {"a new user without questions", fresh, 1, false, false, false},
        {"a known station, questions there", known, 1, true, false, false},
        {"a known station's first run", known, 0, true, false, false},
        // GATEKEEP disconnects such a run whatever the reply: it compares none, and touches no
        // answers file.
        {"a fixed file's name", {"QUESTION", true, "1"}, 1, true, true, false},
        {"a counter that GATEKEEP reads as negative", fresh, 32768, true, true, false},
    };
    std::filesystem::create_directory("bbs");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the questions, or those of the case before would make a run
        // look taken.
        std::filesystem::remove("bbs/QUESTION.NOV");
        if (c.questions)
            putBytes("bbs/QUESTION.NOV", "Your name?\r\n");
        // Asked with an empty reply first and with two words next; both must agree, as the
        // decision rests on the station, the counter and the file.
        EXPECT_EQ(questionnaireTakesRun(contractWords(c.station, c.counter, {}), "bbs"), c.taken);
        // The reply's words play no part.
        EXPECT_EQ(questionnaireTakesRun(contractWords(c.station, c.counter, {"a", "b"}), "bbs"),
                  c.taken);
        EXPECT_EQ(questionnaireAwaitsAnswer(contractWords(c.station, c.counter, {}), "bbs"),
                  c.awaitsAnswer);
    }
}
