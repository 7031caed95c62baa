// The ledger lookup, the 365-day calendar and the due rule.
#include "tests/unit/testdir.hpp"

#include "common/ledger.hpp"

#include <optional>
#include <string_view>

// Checks the date arithmetic behind contributions and the search for a station's line in the
// ledger file. A date becomes a day number, two day numbers give the elapsed days, and the due
// rule turns those into days overdue or days left. The lookup reads the file line by line and
// splits the first line that holds the callsign into a record. Both dayNumber and findLedgerRecord
// work through a FieldSplitter that the caller passes in, and they leave it set to the semicolon.
// Some tests therefore hand over a splitter with other settings, which must not affect the result.
TEST(DayNumber, CalendarOfYearsFrom1980WithoutLeapDays)
{
    struct Case {
        std::string date;
        std::int32_t day;
    };
    // The expected number is (two-digit year - 80) * 365, plus the days of the months before, plus
    // the day. So 03-01-1994 gives 14 * 365 + 59 + 1. The year 2000 reads as 0 and lands 80 years
    // before the start: 1 - 29200 for its first day. February counts 28 days in every year, so
    // 02-29-1996 and 03-01-1996 share a number. Day and year are taken from fixed positions, the
    // fourth and the ninth character, which explains the results for short or shifted dates.
    const Case cases[] = {
        {"01-01-1980", 1},
        {"12-31-1979", 0},
        {"01-15-1994", 14 * 365 + 15},
        {"03-01-1994", 14 * 365 + 15 + 45},
        {"12-31-1999", 20 * 365},
        {"01-01-2000", 1 - 80 * 365},
        {"12-15-1999", 7284},
        {"01-10-2000", 7284 + 26 - 100 * 365},
        {"", -29200},
        {"02-29-1996", 16 * 365 + 31 + 29},
        {"03-01-1996", 16 * 365 + 31 + 29},
        {"12-01-1980", 334 + 1},
        // Month 13 and above count the whole year, month 0 and below none of it.
        {"13-01-1994", 15 * 365 + 1},
        {"99-01-1994", 15 * 365 + 1},
        {"00-15-1994", 14 * 365 + 15},
        {"-1-01-1994", 14 * 365 + 1},
        // The month word wraps to -32768, which must not wrap again to a year of month days;
        // its year is read from "-1" and its day from "68".
        {"32768-01-1994", -81 * 365 + 68},
        // Read as year 4 (the ninth character), month 1, day 5.
        {"1-15-1994", (4 - 80) * 365 + 5},
        {"01-15", 15 - 80 * 365},
        {"01-15-19", 15 - 80 * 365},
        {"01-15-1994 and more", 14 * 365 + 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        FieldSplitter splitter;
        EXPECT_EQ(dayNumber(c.date, splitter), c.day);
    }
}

TEST(DayNumber, TakesTheMonthLengthsFromTheStartWhateverTheSplitterHeld)
{
    FieldSplitter splitter;
    // A space as delimiter and a position of 7 are left over from some other use. If dayNumber
    // went on from there, the month lengths would be read wrongly and the sum for March would not
    // be 59.
    setDelimiter(splitter, ' ');
    splitter.position = 7;
    EXPECT_EQ(dayNumber("03-01-1994", splitter), 14 * 365 + 59 + 1);
    EXPECT_EQ(splitter.delimiter, ';');
}

namespace {

// Whether the text has the form of a date that the system clock gives: MM-DD-YYYY with a month
// that begins with 0 or 1, a day that begins with 0 to 3, and a year of the 1900s or 2000s.
bool hasTodaysForm(std::string_view text)
{
    // Indexes the text without a bounds check, so it may be called only after the length of 10 has
    // been tested. The && chain below does that first, and the empty string stops there.
    auto isDigit = [&](std::size_t at) { return text[at] >= '0' && text[at] <= '9'; };
    return text.size() == 10 && (text[0] == '0' || text[0] == '1') && isDigit(1) &&
           text[2] == '-' && text[3] >= '0' && text[3] <= '3' && isDigit(4) && text[5] == '-' &&
           (text.substr(6, 2) == "19" || text.substr(6, 2) == "20") && isDigit(8) && isDigit(9);
}

} // namespace

// Tests the helper itself, because the next test relies on it to judge the clock's date.
TEST(ElapsedDays, TodaysFormIsRecognised)
{
    struct Case {
        std::string_view text;
        bool isDate;
    };
    const Case cases[] = {
        {"01-15-1994", true},  {"12-31-2079", true},  {"09-30-2000", true},   {"21-15-1994", false},
        {"01-45-1994", false}, {"01-15-2194", false}, {"01-15-1894", false},  {"01/15/1994", false},
        {"1-15-1994", false},  {"01-15-199x", false}, {"01-15-19940", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(hasTodaysForm(c.text), c.isDate);
    }
}

TEST(ElapsedDays, TodayLessTheDate)
{
    // The clock's date differs from day to day, so only its form can be checked, and that today
    // less today is 0. The cases hold views of this string, which must outlive them.
    const std::string today = todayDate();
    EXPECT_TRUE(hasTodaysForm(today)) << today;
    struct Case {
        std::string_view date, today;
        std::int32_t elapsed;
    };
    // From 12-15-1999 to 01-10-2000 26 days pass, yet the result is 26 - 36500 = -36474, since the
    // year 2000 counts as 0. An empty date is day -29200, so 01-01-1980, which is day 1, comes
    // 29201 days after it.
    const Case cases[] = {
        {today, today, 0},
        {"03-15-1994", "03-15-1995", 365},
        {"03-15-1994", "03-16-1995", 366},
        {"12-15-1999", "01-10-2000", 26 - 100 * 365},
        {"", "01-01-1980", 1 + 29200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " to " + std::string(c.today));
        FieldSplitter splitter;
        EXPECT_EQ(elapsedDays(c.date, c.today, splitter), c.elapsed);
    }
}

TEST(DueRule, DueAfterMoreThan365Days)
{
    struct Case {
        std::int32_t elapsed;
        bool due;
        std::int32_t days; // overdue when due, left otherwise
    };
    // The limit lies between 365, not due with 0 days left, and 366, overdue by 1. Negative
    // elapsed days, as they arise at the turn to 2000, are never due: -36474 leaves 365 + 36474 =
    // 36839 days.
    const Case cases[] = {
        {365, false, 0},  {366, true, 1},    {0, false, 365},
        {335, false, 30}, {1000, true, 635}, {26 - 100 * 365, false, 365 - 26 + 100 * 365},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        EXPECT_EQ(isContributionDue(c.elapsed), c.due);
        // Each row asks only the function that fits its state, so overdueDays is not tested for a
        // contribution that is not due, nor daysLeft for one that is.
        EXPECT_EQ(c.due ? overdueDays(c.elapsed) : daysLeft(c.elapsed), c.days);
    }
}

using FindLedgerRecord = InFreshDirectory;

TEST_F(FindLedgerRecord, FirstLineHoldingTheCallsign)
{
    struct Case {
        std::string name;
        std::optional<std::string> ledger; // none: no file
        std::string callsign;
        std::optional<LedgerRecord> record;
    };
    // The callsign is searched as text anywhere in the line, and the first hit wins. N0CALL
    // therefore finds the line of N0CALLX, or a line with N0CALL in its second field, and the
    // record's callsign is then not the one asked for. An empty callsign finds nothing, even where
    // the file has an empty line.
    const Case cases[] = {
        {"missing ledger", std::nullopt, "N0CALL", std::nullopt},
        {"empty ledger", "", "N0CALL", std::nullopt},
        {"four fields", "N0CALL;100;25;03-15-1994\r\n", "N0CALL",
         LedgerRecord{"N0CALL", "100", "25", "03-15-1994"}},
        {"callsign only", "N0CALL\r\n", "N0CALL", LedgerRecord{"N0CALL", "", "", ""}},
        {"spaces before a field go, after it stay", "N0CALL; 25 ;\t10;01-01-1994\r\n", "N0CALL",
         LedgerRecord{"N0CALL", "25 ", "10", "01-01-1994"}},
        {"after a fourth ; is ignored", "N0CALL;1;2;3;4\r\n", "N0CALL",
         LedgerRecord{"N0CALL", "1", "2", "3"}},
        {"first of two", "N0CALL;1;1;01-01-1990\r\nN0CALL;2;2;01-01-1991\r\n", "N0CALL",
         LedgerRecord{"N0CALL", "1", "1", "01-01-1990"}},
        {"longer callsign first", "N0CALLX;1;1;x\r\nN0CALL;2;2;y\r\n", "N0CALL",
         LedgerRecord{"N0CALLX", "1", "1", "x"}},
        {"callsign in another field", "OTHER;N0CALL\r\n", "N0CALL",
         LedgerRecord{"OTHER", "N0CALL", "", ""}},
        {"lower case never matches", "n0call;1;1;x\r\n", "N0CALL", std::nullopt},
        {"last line without line end", "A;1;1;x\r\nN0CALL;2;3;04-01-1994", "N0CALL",
         LedgerRecord{"N0CALL", "2", "3", "04-01-1994"}},
        {"last line ending in CR alone", "A\r\nN0CALL;2\r", "N0CALL",
         LedgerRecord{"N0CALL", "2", "", ""}},
        {"nothing read behind a ^Z", "A;1\r\n\x1AN0CALL;2\r\n", "N0CALL", std::nullopt},
        {"empty callsign", "N0CALL;1\r\n\r\n", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("KITTY.DAT");
        if (c.ledger)
            putBytes("KITTY.DAT", *c.ledger);
        FieldSplitter splitter;
        // The leftover delimiter and position must not influence the lookup, which has to set the
        // splitter up itself. The last check of the loop confirms the semicolon.
        setDelimiter(splitter, ' ');
        splitter.position = 3;
        const std::optional<LedgerRecord> record =
            findLedgerRecord("KITTY.DAT", c.callsign, splitter);
        // Asserted, because the comparisons below read both optionals. When neither holds a
        // record, nothing is left to compare and the row ends.
        ASSERT_EQ(record.has_value(), c.record.has_value());
        if (!record)
            continue;
        EXPECT_EQ(record->callsign, c.record->callsign);
        EXPECT_EQ(record->total, c.record->total);
        EXPECT_EQ(record->lastAmount, c.record->lastAmount);
        EXPECT_EQ(record->lastDate, c.record->lastDate);
        EXPECT_EQ(splitter.delimiter, ';');
    }
}
