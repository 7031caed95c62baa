// The contribution ledger, today's date and the 365-day calendar by which contributions fall due.
#pragma once

#include "common/fields.hpp"
#include "common/textread.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// One ledger line: callsign;total;last amount;last date (MM-DD-YYYY). Amounts are free text.
struct LedgerRecord {
    std::string callsign;
    std::string total; // empty: the station is not required to contribute
    std::string lastAmount;
    std::string lastDate;
};

// The first line of the ledger in which the callsign stands anywhere (inside a longer callsign
// too, letter case significant), split into its four fields with ";" from the start of the line:
// missing fields are empty, anything after a fourth ";" is ignored. The end is tested before each
// read, so a last line without a line end is looked at too. None for an empty callsign, and for a
// ledger that is missing or cannot be read; a line longer than lineLengthLimit that holds the
// callsign counts as one that cannot be read (the callsign is still found in it, anywhere, without
// the line being held). Leaves the splitter's delimiter at ";".
std::optional<LedgerRecord> findLedgerRecord(const std::string& path, std::string_view callsign,
                                             FieldSplitter& splitter);

// findLedgerRecord in a ledger that the caller opened itself (to tell a missing one from one
// that holds no record), read from where it stands.
std::optional<LedgerRecord> findLedgerRecordIn(TextReader& ledger, std::string_view callsign,
                                               FieldSplitter& splitter);

// The lines that findLedgerRecord takes for many callsigns at once, among the ledger's lines as
// the loop that tests the end before each read gives them (a last line without a line end
// included): for each callsign that a line holds (letter case significant, inside a longer
// callsign too), the index of the first such line. Callsigns that no line holds, and the empty
// callsign, are left out. One pass over the lines, however many callsigns (ledgerlines.cpp).
std::map<std::string, std::size_t> findLedgerLines(const std::vector<std::string_view>& lines,
                                                   const std::set<std::string>& callsigns);

// The same one line at a time, for a ledger read as it goes and never held: a finder made for the
// callsigns (which must outlive it) takes each line in turn and gives the callsigns that this line
// is the first to hold.
struct LedgerLineFinder {
    std::unordered_set<std::string_view> wanted; // the callsigns that no line taken holds yet
    std::set<std::size_t> lengths;
};
LedgerLineFinder ledgerLineFinderFor(const std::set<std::string>& callsigns);
std::vector<std::string> takeLedgerLine(LedgerLineFinder& finder, std::string_view line);

// The record of one ledger line: its four fields with ";" from the start of the line, as
// findLedgerRecord splits them. Resets the splitter and leaves its delimiter at ";".
LedgerRecord ledgerRecordFrom(std::string_view line, FieldSplitter& splitter);

// The system date as MM-DD-YYYY.
std::string todayDate();

// The date's day in a calendar of 365-day years without leap days, counted from 01-01-1980 as
// day 1 by the last two digits of the year: 2000 to 2079 come out below 1980 to 1999, as stored
// ledgers expect. Any text gives a number: a part without digits counts 0, so the empty date is
// -29200, a month of 1 or less adds no month days and a month of 13 or more adds 365. Takes the
// month lengths with the run's splitter, which it resets and leaves at ";".
std::int32_t dayNumber(std::string_view date, FieldSplitter& splitter);

// The day number of today (as todayDate gives it) less that of the date; negative for a date
// after today by the rule. A run that prints today's date too passes the same text, so that both
// stand for one reading of the clock.
std::int32_t elapsedDays(std::string_view date, std::string_view today, FieldSplitter& splitter);

// A contribution falls due when more than a year of 365 days has passed since the last one.
bool isContributionDue(std::int32_t elapsed);
// Days past the due day, 1 or more, for a contribution that is due.
std::int32_t overdueDays(std::int32_t elapsed);
// Days until the due day, 0 or more, for a contribution that is not due; more than 365 for a last
// date after today.
std::int32_t daysLeft(std::int32_t elapsed);
