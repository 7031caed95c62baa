// Whole runs of GATEKEEP for the contribution reminder: who is reminded, who is invited, in which
// words.
#include "tests/e2e/harness.hpp"

#include <optional>

namespace {

// The day count is part of the text, so this fits only runs where the last date in the ledger lies
// 366 days before the faked day.
const std::string englishReminderOneDay = dosText({
    "Your annual contribution is now due",
    "since 1 day(s).",
    "Use the 'KITTY' command for details",
});

// The invitation holds no number or date, so runs that expect it do not depend on the clock.
const std::string englishInvitation = dosText({
    "This BBS is funded in part by its users.",
    "As a user, you are invited to send in your",
    "annual contribution to sustain the financial",
    "effort required to keep it running.",
    "Please use the 'KITTY' command for details.",
});

// Settings 1 and 6 to 8 as the case needs; the gate value of the runs is 0, so no password list is
// searched, and the runs are not for new users, so no questionnaire applies.
std::string configText(const std::string& language, const std::string& noRemindList,
                       const std::string& ledgerPath = "LEDGER.DAT")
{
    // The place in the list is what counts: the ledger is the seventh line, the no-remind list the
    // eighth, the gate value the ninth. An empty noRemindList must still take its line, or the "0"
    // would move up into its place.
    return dosText({language, "SYSOP", "BBS", "Password:", "master", "MEMBERS.LIS", ledgerPath,
                    noRemindList, "0"});
}

// The cases below fill these members by position, so a new member belongs at the end, or each case
// must be changed with it.
struct ReminderCase {
    std::string name;
    std::string language;
    std::string members;
    // An empty string is not the same as none: it makes an empty ledger, with which a member is
    // invited, while without the file nobody is told anything.
    std::optional<std::string> ledger; // none: no ledger file
    // This is the text of the setting itself, not the name of a file.
    std::string noRemindList;
    // Year first, with a time of day, while the dates in the ledger are written month-day-year.
    std::string today;
    // The whole output of the run; empty means that nothing at all may be shown.
    std::string expected;
};

// Each case gets a scene of its own, so no file of one case can reach the next.
void runCase(const ReminderCase& c)
{
    SCOPED_TRACE(c.name);
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", configText(c.language, c.noRemindList));
    putFile(scene, "MEMBERS.LIS", c.members);
    if (c.ledger)
        putFile(scene, "LEDGER.DAT", *c.ledger);
    // Taken after the last putFile and before the run, so that the comparison at the end sees only
    // what GATEKEEP did.
    const auto before = filesIn(scene);
    RunOptions options;
    options.fakeTime = c.today;
    // The station calls as N0CALL-2 while the lists and the ledger say N0CALL, so each case that
    // expects words also needs the suffix to be left out of the search.
    const RunResult run = runGatekeep(scene, "N0CALL-2 0 x 0 y 0", options);
    EXPECT_SAME_BYTES(run.output, c.expected);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(filesIn(scene), before);
}

} // namespace

TEST(GatekeepReminder, WhoSeesWhat)
{
    // One ledger line serves most cases and only the day moves: on 1995-03-15 it is 365 days old
    // and nothing is due, on 1995-03-16 it is 366 days old and one day overdue.
    const std::string overdueLine = dosText({"N0CALL;100;25;03-15-1994"});
    // The 50 days of the third case fit a year counted as 365 days: from day 10 of 2024 to day 60
    // of 2025 is 365 + 50, less the 365 allowed. A calendar count, with 29 February, would give
    // 51. The callsign is also found inside a longer word: N0CALLX in the no-remind list spares
    // N0CALL, and in the member list makes it a member.
    const ReminderCase cases[] = {
        {"366 days back: one day overdue", "English", dosText({"N0CALL"}), overdueLine, "",
         "1995-03-16 08:00:00", englishReminderOneDay},
        {"365 days back: not due", "English", dosText({"N0CALL"}), overdueLine, "",
         "1995-03-15 08:00:00", ""},
        {"many days overdue", "English", "N0CALL", dosText({"N0CALL;1;1;01-10-2024"}), "",
         "2025-03-01 23:59:59",
         dosText({"Your annual contribution is now due", "since 50 day(s).",
                  "Use the 'KITTY' command for details"})},
        {"French reminder", "Francais", dosText({"N0CALL"}), overdueLine, "", "1995-03-16 08:00:00",
         dosText({"Votre contribution annuelle est due", "depuis 1 jour(s).",
                  "Utilisez la command 'MA-PART' pour les details"})},
        {"no ledger line: invitation", "English", dosText({"N0CALL"}), dosText({"OTHER;1;1;x"}), "",
         "1995-03-16 08:00:00", englishInvitation},
        {"French invitation", "f", dosText({"N0CALL"}), "", "", "1995-03-16 08:00:00",
         dosText({"Chaque usager de ce BBS est invite a verser",
                  "une contribution annuelle pour soutenir le",
                  "financement des equipements du BBS",
                  "Utilez la commande 'MA-PART' pour les details"})},
        {"empty last date", "English", dosText({"N0CALL"}), dosText({"N0CALL;100;25;"}), "",
         "1995-03-16 08:00:00", ""},
        {"last date after today", "English", dosText({"N0CALL"}),
         dosText({"N0CALL;100;25;03-17-1995"}), "", "1995-03-16 08:00:00", ""},
        {"1999 seen from 2001 is not due", "English", dosText({"N0CALL"}),
         dosText({"N0CALL;100;25;12-15-1999"}), "", "2001-06-01 08:00:00", ""},
        {"no-remind list spares the overdue", "English", dosText({"N0CALL"}), overdueLine,
         "W1AW N0CALL", "1995-03-16 08:00:00", ""},
        {"no-remind list spares the invitation", "English", dosText({"N0CALL"}), "", "N0CALLX",
         "1995-03-16 08:00:00", ""},
        {"not a member though overdue", "English", dosText({"W1AW"}), overdueLine, "",
         "1995-03-16 08:00:00", ""},
        {"lower case makes no member", "English", dosText({"n0call"}), overdueLine, "",
         "1995-03-16 08:00:00", ""},
        {"longer callsign makes a member", "English", "#list\r\nN0CALLX,W1AW", "", "",
         "1995-03-16 08:00:00", englishInvitation},
        {"no ledger file: nothing for anybody", "English", dosText({"N0CALL"}), std::nullopt, "",
         "1995-03-16 08:00:00", ""},
        {"last ledger line without a line end", "English", dosText({"N0CALL"}),
         "OTHER;1;1;x\r\nN0CALL;100;25;03-15-1994", "", "1995-03-16 08:00:00",
         englishReminderOneDay},
    };
    for (const ReminderCase& c : cases)
        runCase(c);
}

TEST(GatekeepReminder, MissingMemberListMakesNobodyAMember)
{
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", configText("English", ""));
    // With an empty ledger a member would be invited, so the silence expected here can come only
    // from the missing MEMBERS.LIS.
    putFile(scene, "LEDGER.DAT", "");
    const RunResult run = runGatekeep(scene, "N0CALL 0 x 0 y 0");
    EXPECT_SAME_BYTES(run.output, "");
    EXPECT_EQ(run.exitCode, 0);
}

TEST(GatekeepReminder, AgainOnEveryAskAgainRun)
{
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", configText("English", ""));
    putFile(scene, "MEMBERS.LIS", dosText({"N0CALL"}));
    putFile(scene, "LEDGER.DAT", dosText({"N0CALL;100;25;03-15-1994"}));
    RunOptions options;
    options.fakeTime = "1995-03-16 08:00:00";
    // The master password passes the answer run, so the run shows nothing after the reminder.
    for (const std::string tail : {"N0CALL 1 x 0 y 0 master", "N0CALL 2 x 0 y 0 master"}) {
        SCOPED_TRACE(tail);
        // The second word is the number of the run, 1 or 2 here, and the last is the reply, equal
        // to the fifth setting of configText.
        const RunResult run = runGatekeep(scene, tail, options);
        EXPECT_SAME_BYTES(run.output, englishReminderOneDay);
        EXPECT_EQ(run.exitCode, 0);
    }
}

TEST(GatekeepReminder, ComesBeforeTheBulletin)
{
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", configText("English", ""));
    putFile(scene, "MEMBERS.LIS", dosText({"N0CALL"}));
    putFile(scene, "LEDGER.DAT", dosText({"N0CALL;100;25;03-15-1994"}));
    putFile(scene, "COMMUN.BVN", dosText({"Welcome to the BBS"}));
    RunOptions options;
    options.fakeTime = "1995-03-16 08:00:00";
    const RunResult run = runGatekeep(scene, "N0CALL 0 x 0 y 0", options);
    // Comparing the joined text byte for byte fixes the order and also shows that nothing stands
    // between the two or after them.
    EXPECT_SAME_BYTES(run.output, englishReminderOneDay + dosText({"Welcome to the BBS"}));
    EXPECT_EQ(run.exitCode, 0);
}
