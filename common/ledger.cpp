// The contribution ledger, today's date and the 365-day calendar by which contributions fall due.
#include "common/ledger.hpp"

#include "common/clock.hpp"
#include "common/numbers.hpp"
#include "common/textread.hpp"

namespace {

constexpr std::int32_t daysInYear = 365;
constexpr std::string_view monthLengths = "31;28;31;30;31;30;31;31;30;31;30;31";

// Up to two characters from a 0-based index, as many as the date has.
std::string_view twoCharactersAt(std::string_view date, std::size_t index)
{
    return index < date.size() ? date.substr(index, 2) : std::string_view();
}

} // namespace

std::optional<LedgerRecord> findLedgerRecord(const std::string& path, std::string_view callsign,
                                             FieldSplitter& splitter)
{
    // An empty callsign stands in no line, and the ledger need not be opened to know it.
    if (callsign.empty())
        return std::nullopt;
    TextReader ledger = openTextReader(path);
    return findLedgerRecordIn(ledger, callsign, splitter);
}

std::optional<LedgerRecord> findLedgerRecordIn(TextReader& ledger, std::string_view callsign,
                                               FieldSplitter& splitter)
{
    if (callsign.empty())
        return std::nullopt;
    // The first line that holds the callsign, as a line-by-line test before each read would find
    // it (the last line without a line end included), searched for over whole blocks.
    const std::optional<LineView> found = findLineContaining(ledger, callsign);
    // A line too long to hold cannot be split into its fields: it counts as no record, as in a
    // ledger that cannot be read.
    if (!found || found->cut)
        return std::nullopt;
    return ledgerRecordFrom(found->text, splitter);
}

LedgerRecord ledgerRecordFrom(std::string_view line, FieldSplitter& splitter)
{
    setDelimiter(splitter, ';');
    resetPosition(splitter);
    LedgerRecord record;
    record.callsign = nextField(splitter, line);
    record.total = nextField(splitter, line);
    record.lastAmount = nextField(splitter, line);
    record.lastDate = nextField(splitter, line);
    return record;
}

std::string todayDate()
{
    return formatDate(readClock());
}

std::int32_t dayNumber(std::string_view date, FieldSplitter& splitter)
{
    const std::int32_t year = parseNumber(twoCharactersAt(date, 8));
    // Counted in 32 bits, so that a month of -32768 cannot wrap round to a full year.
    const std::int32_t month = parseNumber(date);
    setDelimiter(splitter, ';');
    resetPosition(splitter);
    std::int32_t monthDays = 0;
    for (std::int32_t earlier = 1; earlier < month; ++earlier) {
        // Past December the lengths are used up and every further month adds nothing.
        if (splitter.position >= monthLengths.size())
            break;
        monthDays += parseNumber(nextField(splitter, monthLengths));
    }
    const std::int32_t day = parseNumber(twoCharactersAt(date, 3));
    return (year - 80) * daysInYear + monthDays + day;
}

std::int32_t elapsedDays(std::string_view date, std::string_view today, FieldSplitter& splitter)
{
    const std::int32_t todayNumber = dayNumber(today, splitter);
    return todayNumber - dayNumber(date, splitter);
}

bool isContributionDue(std::int32_t elapsed)
{
    return elapsed > daysInYear;
}

std::int32_t overdueDays(std::int32_t elapsed)
{
    return elapsed - daysInYear;
}

std::int32_t daysLeft(std::int32_t elapsed)
{
    return daysInYear - elapsed;
}
