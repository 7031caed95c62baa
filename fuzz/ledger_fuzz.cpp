// The ledger of any bytes searched for a callsign, and the day number of any date.
#include "fuzz/model.hpp"
#include "fuzz/support.hpp"

#include "common/ledger.hpp"
#include "common/numbers.hpp"
#include "common/textread.hpp"

#include <algorithm>

namespace {

// Takes the month from the start of the date, the day from offset 3 and the year from offset 8,
// with no leap days. For "03-05-1985" that is (85 - 80) * 365 + 59 + 5 = 1889.
std::int32_t modelDayNumber(std::string_view date)
{
    // A date too short for the offset gives an empty view, where substr alone could throw.
    const auto twoAt = [date](std::size_t index) {
        return index < date.size() ? date.substr(index, 2) : std::string_view();
    };
    const std::int32_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const std::int32_t month = modelParseNumber(date);
    std::int32_t monthDays = 0;
    // The cap at 13 keeps the index within the table: month 13 or above adds all 365 days, month 1
    // or below none.
    for (std::int32_t earlier = 1; earlier < std::min(month, 13); ++earlier)
        monthDays += lengths[earlier - 1];
    return (modelParseNumber(twoAt(8)) - 80) * 365 + monthDays + modelParseNumber(twoAt(3));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Input part 0 is the callsign (and the date), the rest (NULs kept) the ledger.
    const std::string_view input = bytesOf(data, size);
    const std::size_t cut = input.find('\0');
    if (cut == std::string_view::npos)
        return 0;
    const std::string callsign(input.substr(0, cut));
    const std::string ledger(input.substr(cut + 1));
    const std::string& dir = freshScratch();
    putFiles(dir, {{"KITTY.DAT", ledger}});

    FieldSplitter splitter;
    // Starts the splitter at 0 to 6, since a position left from earlier use must not change the
    // record found.
    splitter.position = callsign.size() % 7;
    const std::optional<LedgerRecord> record =
        findLedgerRecord(dir + "/KITTY.DAT", callsign, splitter);

    std::optional<LedgerRecord> expected;
    ModelReader reader{ledger};
    // An empty callsign would match at once in find, so it is kept out and expects no record.
    while (!callsign.empty() && !modelAtEnd(reader)) {
        const std::string line = modelReadWholeLine(reader).text;
        if (line.find(callsign) == std::string::npos)
            continue;
        // A line too long to hold is no record.
        if (line.size() > lineLengthLimit)
            break;
        ModelSplitter fields;
        // Braces evaluate their items left to right, so the four calls take consecutive fields.
        expected = LedgerRecord{modelNextField(fields, line), modelNextField(fields, line),
                                modelNextField(fields, line), modelNextField(fields, line)};
        break;
    }
    FUZZ_CHECK(record.has_value() == expected.has_value());
    if (record) {
        FUZZ_CHECK(record->callsign == expected->callsign && record->total == expected->total);
        FUZZ_CHECK(record->lastAmount == expected->lastAmount);
        FUZZ_CHECK(record->lastDate == expected->lastDate);
        FUZZ_CHECK(splitter.delimiter == ';');
    }

    FUZZ_CHECK(dayNumber(callsign, splitter) == modelDayNumber(callsign));
    FUZZ_CHECK(splitter.delimiter == ';');
    // The ledger's first ten bytes serve as the later date; an empty ledger gives an empty one.
    FUZZ_CHECK(elapsedDays(callsign, ledger.substr(0, 10), splitter) ==
               modelDayNumber(ledger.substr(0, 10)) - modelDayNumber(callsign));
    return 0;
}
