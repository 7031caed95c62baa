// The ledger's line for many callsigns at once, held against findLedgerRecord over the same file.
#include "tests/unit/testdir.hpp"

#include "common/ledger.hpp"
#include "common/textread.hpp"

#include <random>
#include <set>
#include <vector>

namespace {

// The lines of the file as the loop that tests the end before each read gives them.
std::vector<std::string> linesOf(const std::string& name)
{
    std::vector<std::string> lines;
    TextReader file = openTextReader(name);
    // The end is tested before each read, so an empty file gives no line at all, and a last line
    // without a line end is still taken.
    while (!atEndOfInput(file))
        lines.push_back(readLine(file).text);
    return lines;
}

// Runs both lookups over the same bytes: findLedgerLines once for the whole set, findLedgerRecord
// once for each callsign. They must agree on whether there is a line and on all four fields of it.
void expectSameAsFindLedgerRecord(const std::string& ledger, const std::set<std::string>& callsigns)
{
    putBytes("KITTY.DAT", ledger);
    const std::vector<std::string> lines = linesOf("KITTY.DAT");
    // The views point into the strings of lines, so that vector must stay alive and unchanged
    // while they are in use.
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    const std::map<std::string, std::size_t> found = findLedgerLines(views, callsigns);
    for (const std::string& callsign : callsigns) {
        SCOPED_TRACE(callsign);
        FieldSplitter splitter;
        const std::optional<LedgerRecord> record =
            findLedgerRecord("KITTY.DAT", callsign, splitter);
        const auto line = found.find(callsign);
        // A callsign without a line is absent from the map. The assertion guards the use of both
        // results below, and on failure it leaves only this function, so the calling test goes on
        // with its next ledger.
        ASSERT_EQ(line != found.end(), record.has_value());
        if (!record)
            continue;
        // The map gives an index into lines, and the record is split from that line with the
        // splitter that findLedgerRecord has just used.
        const LedgerRecord fromLine = ledgerRecordFrom(lines[line->second], splitter);
        EXPECT_EQ(fromLine.callsign, record->callsign);
        EXPECT_EQ(fromLine.total, record->total);
        EXPECT_EQ(fromLine.lastAmount, record->lastAmount);
        EXPECT_EQ(fromLine.lastDate, record->lastDate);
    }
}

} // namespace

using FindLedgerLines = InFreshDirectory;

TEST_F(FindLedgerLines, TheFirstLineThatHoldsEachCallsign)
{
    struct Case {
        std::string name;
        std::string ledger;
        std::map<std::string, std::size_t> found;
    };
    // N0CAL is part of N0CALL, so the two are found on the same line in every row that has either.
    // The empty callsign would be part of any line, yet no row expects it in the map.
    const std::set<std::string> callsigns = {"N0CALL", "N0CAL", "K1ABC", "W1AW", ""};
    const Case cases[] = {
        {"each its own line",
         "N0CALL;1;1;01-01-2020\r\nK1ABC;2;2;01-01-2020\r\n",
         {{"N0CALL", 0}, {"N0CAL", 0}, {"K1ABC", 1}}},
        {"inside a longer callsign first",
         "N0CALLX;1\r\nN0CALL;2\r\n",
         {{"N0CALL", 0}, {"N0CAL", 0}}},
        {"in another field",
         "K1ABC;by N0CALL\r\nN0CALL;2\r\n",
         {{"N0CALL", 0}, {"K1ABC", 0}, {"N0CAL", 0}}},
        {"lower case finds nothing", "n0call;1\r\nk1abc;2\r\n", {}},
        {"the last line without a line end", "K1ABC;1\r\nW1AW;5", {{"K1ABC", 0}, {"W1AW", 1}}},
        {"nothing behind a ^Z", "K1ABC;1\r\n\x1AW1AW;5\r\n", {{"K1ABC", 0}}},
        {"an LF alone is inside a line", "K1ABC;1\nW1AW;5\r\n", {{"K1ABC", 0}, {"W1AW", 0}}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putBytes("KITTY.DAT", c.ledger);
        const std::vector<std::string> lines = linesOf("KITTY.DAT");
        const std::vector<std::string_view> views(lines.begin(), lines.end());
        EXPECT_EQ(findLedgerLines(views, callsigns), c.found);
        // The table fixes the line numbers, and this second check shows that the single lookup
        // gives the same lines for the same content.
        expectSameAsFindLedgerRecord(c.ledger, callsigns);
    }
}

TEST_F(FindLedgerLines, AgreesWithFindLedgerRecordOverGeneratedLedgers)
{
    // The fixed seed makes each run with the same standard library test the same 300 ledgers, so a
    // failure can be repeated.
    std::mt19937 random(1994);
    // Callsigns arise only where pieces meet, as N0 and CALL do, and CALLK1 and ABC; run across
    // such joints. CR and LF also come singly, so lines with stray halves of a line end occur, and
    // the ^Z piece can end the input anywhere.
    const std::vector<std::string> pieces = {"N0",    "CALL", "K1", "ABC",       ";",
                                             "10.00", "\r\n", "\r", "\n",        " ",
                                             "W1AW",  "\x1A", "-",  "01-01-2020"};
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    const std::set<std::string> callsigns = {"N0CALL", "N0", "K1ABC", "CALLK1", "W1AW", "ABC;"};
    for (int round = 0; round < 300; ++round) {
        std::string ledger;
        // The count is drawn once, at the start of the loop, and runs from 0 to 30, so an empty
        // ledger is possible too.
        for (int count = std::uniform_int_distribution<int>(0, 30)(random); count > 0; --count)
            ledger += pieces[piece(random)];
        // PrintToString escapes the control characters, so that CR, LF and ^Z can be read in the
        // report of a failure.
        SCOPED_TRACE(testing::PrintToString(ledger));
        expectSameAsFindLedgerRecord(ledger, callsigns);
    }
}
