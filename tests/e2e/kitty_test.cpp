// Whole runs of KITTY: the caller's contribution state, the day counts and the address block.
#include "tests/e2e/harness.hpp"

#include <filesystem>
#include <optional>
#include <sys/stat.h>

using namespace std::string_literals;

namespace {

const std::string banner = dosText({"KITTY 1.1", "Hi N0CALL"});

// Expected even when ZOX/KITTY.CNF is missing or holds only comments; the empty first line
// separates it from the report above.
const std::string addressIntro = dosText({
    "",
    "You may make your contribution in person",
    "or by sending it to the following address:",
});

// Six lines on purpose: a comment, the four lines that are shown, and a fifth that must not be.
// Each case that expects addressBlock thus also checks that the comment is skipped and that the
// block stops after four lines.
const std::string address = dosText({"# where to send it", "Club Treasurer", "12 Main St",
                                     "Springfield", "Canada", "not an address line"});
const std::string addressBlock =
    addressIntro + dosText({"Club Treasurer", "12 Main St", "Springfield", "Canada"});

// Fixes the clock as well as the root, because the reports print today's date and count days from
// it; with the real clock the expected texts would change daily.
RunOptions optionsFor(const Scene& scene, const std::string& today)
{
    RunOptions options;
    options.fakeTime = today;
    options.environment = {"KITTY_ROOT=" + scene.dir.string()};
    return options;
}

// One run and its whole expected output. `today` is written year first for the fake clock, while
// the ledger and the reports write dates as month-day-year.
struct KittyCase {
    std::string name;
    std::optional<std::string> ledger; // none: no ledger file
    std::string today;
    std::string expected;
};

// Gives each case a scene of its own, so no ledger is left over from the case before. The address
// file is put there in every case, so a report without the address block leaves it out by choice
// and not for want of the file.
void runCase(const KittyCase& c, const std::vector<std::string>& arguments = {"N0CALL"})
{
    SCOPED_TRACE(c.name);
    Scene scene;
    if (c.ledger)
        putFile(scene, "ZOX/KITTY.DAT", *c.ledger);
    putFile(scene, "ZOX/KITTY.CNF", address);
    // Taken after the input files are put and before the run, so that the comparison at the end
    // shows that KITTY neither changes the ledger nor leaves a file behind.
    const auto before = filesIn(scene);
    const RunResult run =
        runProgram(programPath("KITTY"), arguments, scene, optionsFor(scene, c.today));
    EXPECT_SAME_BYTES(run.output, c.expected);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(filesIn(scene), before);
}

// The amounts are fixed and must agree with the ledger lines of DaysLeftAndOverdue: in
// "N0CALL;100;25;date" the total comes first, then the last amount, then its date. The dollar
// signs are expected in the output exactly as written here.
std::string recordLines(const std::string& today, const std::string& lastDate)
{
    return dosText({"Your contribution to $O as of " + today, "",
                    "Your last contribution is of " + lastDate + ", to the amount of $$25",
                    "You total to date is: $$100"});
}

} // namespace

// The days left are 365 less the days since the last contribution; below zero the text turns to
// "due since". The address comes with 30 days left or fewer, so 30 and 31 are tested as the two
// sides of that limit.
TEST(Kitty, DaysLeftAndOverdue)
{
    // Seen from 03-15-1995: 03-15-1994 lies 365 days back, 03-14-1994 366, 04-14-1994 335 and
    // 04-15-1994 334.
    const std::string today = "1995-03-15 09:30:00";
    // Another station's line stands first, with other amounts and an older date, so a run that
    // took the first record instead of the caller's would fail.
    const auto ledgerFor = [](const std::string& lastDate) {
        return dosText({"W1AW;5;5;01-01-1990", "N0CALL;100;25;" + lastDate});
    };
    // The expected numbers follow from a day count of 365 for each year since 1980, by the last
    // two digits of the year, plus the day within a year of 365 days. 12-15-1999 is 19 * 365 + 349
    // = 7284, but 01-10-2000 is -80 * 365 + 10 = -29190; that is -36474 days elapsed, and 365 +
    // 36474 = 36839 left. For the empty date, 5549 + 29200 = 34749 days elapsed, less 365, gives
    // 34384 overdue.
    const KittyCase cases[] = {
        {"365 days: due in 0 days, with the address", ledgerFor("03-15-1994"), today,
         banner + recordLines("03-15-1995", "03-15-1994") +
             dosText({"Your next contribution will be due in 0 day(s)"}) + addressBlock},
        {"366 days: due since 1 day, with the address", ledgerFor("03-14-1994"), today,
         banner + recordLines("03-15-1995", "03-14-1994") +
             dosText({"Your yearly contribution is due since 1 day(s)"}) + addressBlock},
        {"30 days left, with the address", ledgerFor("04-14-1994"), today,
         banner + recordLines("03-15-1995", "04-14-1994") +
             dosText({"Your next contribution will be due in 30 day(s)"}) + addressBlock},
        {"31 days left, without the address", ledgerFor("04-15-1994"), today,
         banner + recordLines("03-15-1995", "04-15-1994") +
             dosText({"Your next contribution will be due in 31 day(s)"})},
        // A real year from 02-01-2024 has 366 days; the ledger's calendar has no leap day.
        {"a year across a leap day is 365 days", ledgerFor("02-01-2024"), "2025-02-01 12:00:00",
         banner + recordLines("02-01-2025", "02-01-2024") +
             dosText({"Your next contribution will be due in 0 day(s)"}) + addressBlock},
        {"1999 seen from 2000 lies ahead", ledgerFor("12-15-1999"), "2000-01-10 12:00:00",
         banner + recordLines("01-10-2000", "12-15-1999") +
             dosText({"Your next contribution will be due in 36839 day(s)"})},
        {"a last date after today", ledgerFor("03-16-1995"), today,
         banner + recordLines("03-15-1995", "03-16-1995") +
             dosText({"Your next contribution will be due in 366 day(s)"})},
        // The empty date is day -29200, and 03-15-1995 is day 5549.
        {"a total without a last date is long due", dosText({"N0CALL;100;25;"}), today,
         banner + recordLines("03-15-1995", "") +
             dosText({"Your yearly contribution is due since 34384 day(s)"}) + addressBlock},
    };
    for (const KittyCase& c : cases)
        runCase(c);
}

TEST(Kitty, RecordTexts)
{
    const std::string today = "1995-03-15 09:30:00";
    // Opens the report of any record that is found, before it is decided whether a contribution is
    // required.
    const std::string asOf = dosText({"Your contribution to $O as of 03-15-1995", ""});
    // An empty or absent total decides before the date is looked at: the date of 1980 would
    // otherwise be long overdue. In the last case the space after 100 and the NUL after 12.50 must
    // survive into the output; the s suffix keeps the NULs, where a plain literal would end at the
    // first one. 03-01-1995 lies 14 days back, and 365 - 14 = 351.
    const KittyCase cases[] = {
        {"no ledger: not active, no address", std::nullopt, today,
         banner + dosText({"The annual contribution system is not", "active presently."})},
        {"no line: not registered, with the address", dosText({"W1AW;5;5;01-01-1995"}), today,
         banner +
             dosText({"There is no contribution registered as yet for your callsing.",
                      "Thank you for taking the time to think about contributing!"}) +
             addressBlock},
        {"empty total: not required, whatever else", dosText({"N0CALL;;25;01-01-1980"}), today,
         banner + asOf + dosText({"You are not required any contribution."})},
        {"callsign only: not required", "N0CALL", today,
         banner + asOf + dosText({"You are not required any contribution."})},
        {"amounts lose leading spaces and NULs only",
         dosText({"N0CALL;\0 100 ;  \0 12.50\0;03-01-1995"s}), today,
         banner + asOf +
             dosText({"Your last contribution is of 03-01-1995, to the amount of $$12.50\0"s,
                      "You total to date is: $$100 ",
                      "Your next contribution will be due in 351 day(s)"})},
    };
    for (const KittyCase& c : cases)
        runCase(c);
}

// The callsign is the first word in capitals, up to a hyphen or a carriage return; leading spaces
// and later words do not count.
TEST(Kitty, CallsignFromTheFirstWord)
{
    // An empty total gives a report that does not depend on the last date, so a match and a miss
    // differ plainly in the output.
    const std::string ledger = dosText({"N0CALL;;;"});
    const std::string notRequired = dosText(
        {"Your contribution to $O as of 03-15-1995", "", "You are not required any contribution."});
    const std::string notRegistered =
        dosText({"There is no contribution registered as yet for your callsing.",
                 "Thank you for taking the time to think about contributing!"}) +
        addressBlock;
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    // A word that begins with a hyphen leaves an empty callsign, just as no argument does: the
    // greeting then ends after "Hi " and no record matches.
    const Case cases[] = {
        {{"n0call-5"}, banner + notRequired},
        {{"n0Call", "W1AW"}, banner + notRequired},
        {{"  N0CALL-1 more words"}, banner + notRequired},
        {{"N0CALL\r", "W1AW"}, banner + notRequired},
        {{"-N0CALL"}, dosText({"KITTY 1.1", "Hi "}) + notRegistered},
        {{}, dosText({"KITTY 1.1", "Hi "}) + notRegistered},
    };
    for (const Case& c : cases) {
        // The empty list is tested first because front() on an empty vector is undefined.
        SCOPED_TRACE(c.arguments.empty() ? "(no tail)" : c.arguments.front());
        Scene scene;
        putFile(scene, "ZOX/KITTY.DAT", ledger);
        putFile(scene, "ZOX/KITTY.CNF", address);
        const RunResult run = runProgram(programPath("KITTY"), c.arguments, scene,
                                         optionsFor(scene, "1995-03-15 09:30:00"));
        EXPECT_SAME_BYTES(run.output, c.expected);
        EXPECT_EQ(run.exitCode, 0);
    }
}

// The first four lines that do not begin with # are taken, and those of them that are blank are
// then left out, so fewer than four may be printed.
TEST(Kitty, AddressBlockLines)
{
    struct Case {
        std::string name;
        std::optional<std::string> addressFile; // none: no file
        std::string shown;
    };
    // In the first case the four lines taken are the spaces, the treasurer, the empty line and the
    // one of spaces and a NUL, which counts as blank too; "Fifth" comes too late although only one
    // line is shown. Spaces around a printed line are kept.
    const Case cases[] = {
        {"blank lines count but are not printed",
         dosText({"# comment", "   ", "  Club Treasurer  ", "", " \0 "s, "Fifth"}),
         dosText({"  Club Treasurer  "})},
        {"comments only", dosText({"# one", "#two"}), ""},
        {"missing file", std::nullopt, ""},
        {"fewer than four lines, the last without a line end", "# c\r\nOne\r\nTwo",
         dosText({"One", "Two"})},
        {"a line beginning with a space and # is an address line", dosText({" # Box 7"}),
         dosText({" # Box 7"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        // An empty ledger still makes the system active, and with no record in it the report is
        // the one that ends with the address block. Without the file the run would say "not
        // active" and never reach the address.
        putFile(scene, "ZOX/KITTY.DAT", "");
        if (c.addressFile)
            putFile(scene, "ZOX/KITTY.CNF", *c.addressFile);
        const RunResult run = runProgram(programPath("KITTY"), {"N0CALL"}, scene,
                                         optionsFor(scene, "1995-03-15 09:30:00"));
        EXPECT_SAME_BYTES(
            run.output,
            banner +
                dosText({"There is no contribution registered as yet for your callsing.",
                         "Thank you for taking the time to think about contributing!"}) +
                addressIntro + c.shown);
        EXPECT_EQ(run.exitCode, 0);
    }
}

// A slash at the end of KITTY_ROOT must make no difference, and an empty value must not fall back
// to the working directory or another default.
TEST(Kitty, RootFromTheEnvironment)
{
    Scene scene;
    putFile(scene, "ZOX/KITTY.DAT", dosText({"N0CALL;;;"}));
    const std::string notRequired =
        banner + dosText({"Your contribution to $O as of 03-15-1995", "",
                          "You are not required any contribution."});
    RunOptions options = optionsFor(scene, "1995-03-15 09:30:00");
    // Replaces the whole list set by optionsFor, so that KITTY_ROOT is given once, here with the
    // slash at its end.
    options.environment = {"KITTY_ROOT=" + scene.dir.string() + "/"};
    EXPECT_SAME_BYTES(runProgram(programPath("KITTY"), {"N0CALL"}, scene, options).output,
                      notRequired);

    // An empty KITTY_ROOT means the root directory, where the scene's ledger is not.
    if (std::filesystem::exists("/ZOX/KITTY.DAT"))
        GTEST_SKIP() << "/ZOX/KITTY.DAT exists on this machine";
    options.environment = {"KITTY_ROOT="};
    const RunResult run = runProgram(programPath("KITTY"), {"N0CALL"}, scene, options);
    EXPECT_SAME_BYTES(run.output, banner + dosText({"The annual contribution system is not",
                                                    "active presently."}));
    EXPECT_EQ(run.exitCode, 0);
}

// A ledger that is no regular file must count as absent instead of being read; a link is judged by
// what it leads to, so one to a real ledger still works.
TEST(Kitty, ALedgerThatIsNoRegularFileIsNotActive)
{
    struct Case {
        std::string what;
        // A plain function pointer is enough, since the lambdas below capture nothing; it returns
        // void because ASSERT_EQ can only be used in such a function.
        void (*make)(const std::filesystem::path& ledger);
        bool active;
    };
    // The pipe has no writer, so an ordinary open for reading would wait for one, and /dev/zero
    // never comes to an end. The target REAL.DAT is relative and so is looked up beside the link,
    // in ZOX.
    const Case cases[] = {
        {"a directory", [](const auto& ledger) { std::filesystem::create_directory(ledger); },
         false},
        {"a named pipe", [](const auto& ledger) { ASSERT_EQ(::mkfifo(ledger.c_str(), 0644), 0); },
         false},
        {"a link to /dev/zero",
         [](const auto& ledger) { std::filesystem::create_symlink("/dev/zero", ledger); }, false},
        {"a link to /dev/null",
         [](const auto& ledger) { std::filesystem::create_symlink("/dev/null", ledger); }, false},
        {"a link to a directory",
         [](const auto& ledger) { std::filesystem::create_directory_symlink("/", ledger); }, false},
        {"a link to a ledger",
         [](const auto& ledger) { std::filesystem::create_symlink("REAL.DAT", ledger); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        // Must come before make(): it puts ZOX in place, where the pipe, the directory and the
        // links are created, and it is the ledger that the last case links to.
        putFile(scene, "ZOX/REAL.DAT", dosText({"N0CALL;;;"}));
        c.make(scene.dir / "ZOX/KITTY.DAT");
        RunOptions options = optionsFor(scene, "1995-03-15 09:30:00");
        // Keeps the wait short if KITTY should block on the pipe or read /dev/zero without end.
        options.timeoutSeconds = 5;
        const RunResult run = runProgram(programPath("KITTY"), {"N0CALL"}, scene, options);
        EXPECT_SAME_BYTES(
            run.output, banner + (c.active ? dosText({"Your contribution to $O as of 03-15-1995",
                                                      "", "You are not required any contribution."})
                                           : dosText({"The annual contribution system is not",
                                                      "active presently."})));
        EXPECT_EQ(run.exitCode, 0);
    }
}

TEST(Kitty, ExitCodeIsZeroWhenNobodyReadsTheOutput)
{
    Scene scene;
    // A record with a total and a date, so that the run has a full report to write: 73 days have
    // gone by and 292 are left.
    putFile(scene, "ZOX/KITTY.DAT", dosText({"N0CALL;10;10;01-01-1995"}));
    RunOptions options = optionsFor(scene, "1995-03-15 09:30:00");
    options.stationGone = true;
    // Only the exit code is compared here: failing to write the report must not turn into a
    // failure of the run.
    EXPECT_EQ(runProgram(programPath("KITTY"), {"N0CALL"}, scene, options).exitCode, 0);
}
