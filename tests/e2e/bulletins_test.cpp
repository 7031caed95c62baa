// Whole runs of the welcome bulletins: which texts a station sees on its first run, and the
// exempt list.
#include "tests/e2e/harness.hpp"

#include <map>
#include <optional>

namespace {

// Gate value 0 in every tail: the run ends with Admit after the bulletins, without PSWD.LIS.
const std::string config =
    dosText({"English", "n0sys", "n0bbs", "Password: ", "letmein", "", "", "", "0"});
// The three texts differ, so the output alone tells which files were shown and in what order. A
// new user without a bulletin of its own must give welcome + common, and the same bytes in another
// order fail the comparison.
const std::string welcome = dosText({"Welcome, new user."});
const std::string common = dosText({"Common bulletin", "second line"});
const std::string personal = dosText({"Personal bulletin"});

} // namespace

TEST(WelcomeBulletins, WhichTextsAreShown)
{
    // For the two optional files, an empty optional means that the file is not written, while ""
    // writes a file of no bytes. The difference decides the result: without N0CALL.BVN the common
    // bulletin is shown, but an empty N0CALL.BVN takes its place and nothing is shown.
    struct Case {
        std::string name;
        std::string tail;
        std::optional<std::string> exemptList;
        std::optional<std::string> personalBulletin;
        bool hasCommon;
        std::string output;
    };
    // In a tail, the number after the callsign is 0 on a first run and 1 on a later one, and the
    // number after "x" is 1 for a new user. So "N0CALL 0 x 1 y 0" expects the welcome text first,
    // and "N0CALL 1 x 1 y 0 reply" expects no bulletin.
    const Case cases[] = {
        {"known station: common bulletin", "N0CALL 0 x 0 y 0", {}, {}, true, common},
        {"known station: personal bulletin instead",
         "N0CALL 0 x 0 y 0",
         {},
         personal,
         true,
         personal},
        {"empty personal bulletin hides the common one", "N0CALL 0 x 0 y 0", {}, "", true, ""},
        {"callsign with SSID names the personal bulletin",
         "n0call-5 0 x 0 y 0",
         {},
         personal,
         true,
         personal},
        {"no bulletin at all", "N0CALL 0 x 0 y 0", {}, {}, false, ""},
        {"last bulletin line without line end is not shown",
         "N0CALL 0 x 0 y 0",
         {},
         "Shown\r\nnot shown",
         true,
         "Shown\r\n"},
        {"new user: welcome text, then common bulletin",
         "N0CALL 0 x 1 y 0",
         {},
         {},
         true,
         welcome + common},
        {"new user: welcome text, then personal bulletin",
         "N0CALL 0 x 1 y 0",
         {},
         personal,
         true,
         welcome + personal},
        {"exempt known station sees nothing", "N0CALL 0 x 0 y 0", dosText({"N0CALL"}), personal,
         true, ""},
        {"exempt new user sees the welcome text alone", "N0CALL 0 x 1 y 0", dosText({"N0CALL"}),
         personal, true, welcome},
        {"new user, later run", "N0CALL 1 x 1 y 0 reply", {}, personal, true, ""},
        // The master password admits the answer run, whatever the password list holds.
        {"known station, later run", "N0CALL 1 x 0 y 0 letmein", {}, personal, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        // OTHER.BVN is there in every case and its text is in no expected output, so a run that
        // took another station's bulletin would fail.
        SceneFiles before = {
            {"GATEKEEP.CNF", config},
            {"NOUVEAU.BVN", welcome},
            {"OTHER.BVN", dosText({"Another station's bulletin"})},
        };
        if (c.exemptList)
            before["EXEMPT.LIS"] = *c.exemptList;
        if (c.personalBulletin)
            before["N0CALL.BVN"] = *c.personalBulletin;
        if (c.hasCommon)
            before["COMMUN.BVN"] = common;
        putFiles(scene, before);
        const RunResult run = runGatekeep(scene, c.tail);
        EXPECT_SAME_BYTES(run.output, c.output);
        EXPECT_EQ(run.exitCode, 0);
        // The directory must hold the same names and bytes as before the run, so a challenge, a
        // notice or a changed list left behind fails the case too.
        EXPECT_EQ(filesIn(scene), before);
    }
}

TEST(WelcomeBulletins, ExemptListNeedsTheWholeLine)
{
    struct Case {
        std::string name;
        std::string list;
        bool exempt;
    };
    // A CR ends a line even without an LF, so "N0AAA\rN0CALL\rN0ZZZ\r\n" exempts the station. A CR
    // that is the last byte of the file does not, so "N0AAA\r\nN0CALL\r" exempts nobody, and LFs
    // alone leave the list one long line that equals no callsign.
    const Case cases[] = {
        {"callsign on a middle line", dosText({"N0AAA", "N0CALL", "N0ZZZ"}), true},
        {"callsign on the first of several lines", dosText({"N0CALL", "junk \x82", "#"}), true},
        {"line ended by CR alone", "N0AAA\rN0CALL\rN0ZZZ\r\n", true},
        {"with SSID", dosText({"N0CALL-1"}), false},
        {"lower case", dosText({"n0call"}), false},
        {"trailing space", dosText({"N0CALL "}), false},
        {"leading space", dosText({" N0CALL"}), false},
        {"longer callsign", dosText({"N0CALLX"}), false},
        {"shorter callsign", dosText({"N0CAL"}), false},
        {"as a comment", dosText({"#N0CALL"}), false},
        {"blank lines only", dosText({"", ""}), false},
        {"last line without line end", "N0AAA\r\nN0CALL", false},
        {"last CR is the last byte", "N0AAA\r\nN0CALL\r", false},
        {"lines ended by LF alone", "N0AAA\nN0CALL\n", false},
        {"after a ^Z", "N0AAA\r\n\x1AN0CALL\r\n", false},
        {"empty list", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", config);
        putFile(scene, "COMMUN.BVN", common);
        putFile(scene, "EXEMPT.LIS", c.list);
        // A known station without a bulletin of its own sees either the common bulletin or
        // nothing, so the output alone tells whether the list exempted it.
        const RunResult run = runGatekeep(scene, "N0CALL 0 x 0 y 0");
        EXPECT_SAME_BYTES(run.output, c.exempt ? "" : common);
        EXPECT_EQ(run.exitCode, 0);
    }
}

TEST(WelcomeBulletins, LanguageDoesNotChangeTheChoice)
{
    Scene scene;
    // Three settings are enough here: the lines for the prompt, the lists and the exempt gate
    // value are absent, and the run at gate 0 must still end with exit code 0.
    putFile(scene, "GATEKEEP.CNF", dosText({"French", "n0sys", "n0bbs"}));
    putFile(scene, "NOUVEAU.BVN", welcome);
    putFile(scene, "COMMUN.BVN", common);
    const RunResult run = runGatekeep(scene, "N0CALL 0 x 1 y 0");
    EXPECT_SAME_BYTES(run.output, welcome + common);
    EXPECT_EQ(run.exitCode, 0);
}
