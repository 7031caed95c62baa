// The contribution status report: the caller's ledger line, the days left or overdue, the address.
#include "status/report.hpp"

#include "common/fields.hpp"
#include "common/ledger.hpp"
#include "common/numbers.hpp"
#include "common/textread.hpp"
#include "common/textwrite.hpp"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace {

// Within this many days of the due day the address is shown, so that the caller knows where to
// send the coming contribution.
constexpr std::int32_t addressNoticeDays = 30;

bool isSpaceOrNul(char byte)
{
    return byte == ' ' || byte == '\0';
}

std::string withoutLeadingSpacesAndNuls(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size() && isSpaceOrNul(text[start]))
        ++start;
    return std::string(text.substr(start));
}

// The first word of the upper-cased tail up to its first "-". The command line is the splitter's
// first use in the run, so it is split from the start without a reset.
std::string callsignFrom(std::string_view commandTail, FieldSplitter& splitter)
{
    std::string tail = upperCase(commandTail);
    if (!tail.empty() && tail.back() == '\r')
        tail.pop_back();
    setDelimiter(splitter, ' ');
    std::string word = nextField(splitter, tail);
    const std::size_t dash = word.find('-');
    if (dash != std::string::npos)
        word.erase(dash);
    return word;
}

// Returns whether the address block is to be shown.
bool reportRecord(const LedgerRecord& record, FieldSplitter& splitter)
{
    const std::string today = todayDate();
    writeLine("Your contribution to $O as of " + today);
    writeLine("");
    const RecordStatus status = recordStatus(record, today, splitter);
    for (const std::string& line : status.lines)
        writeLine(line);
    return status.showAddress;
}

void writeAddressBlock(const std::string& addressPath)
{
    std::string lines[addressLineCount];
    {
        TextReader file = openTextReader(addressPath);
        for (std::string& line : lines)
            line = nextNonCommentLine(file);
    }
    writeLine("");
    writeLine("You may make your contribution in person");
    writeLine("or by sending it to the following address:");
    // A blank line still takes its place among the four, so the sysop can leave one out.
    for (const std::string& line : lines) {
        if (!isBlankAddressLine(line))
            writeLine(line);
    }
}

// KITTY.DAT opened for its lines; none when it is missing. One that is there but is no regular
// file (a directory, a named pipe, a device) counts as a missing one: opening does not wait, so
// that a named pipe never holds the caller. One that is there but cannot be opened (no right to
// read it) reads as empty.
std::optional<TextReader> openLedger(const std::string& ledgerPath)
{
    const OpenedFile opened = openRegularFile(ledgerPath, O_RDONLY);
    if (opened.descriptor >= 0)
        return textReaderOf(opened.descriptor);
    struct stat status {};
    if (opened.error != 0 && ::stat(ledgerPath.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        return TextReader{};
    return std::nullopt;
}

} // namespace

RecordStatus recordStatus(const LedgerRecord& record, std::string_view today,
                          FieldSplitter& splitter)
{
    RecordStatus status;
    if (record.total.empty()) {
        status.lines.push_back("You are not required any contribution.");
        status.showAddress = false;
        return status;
    }
    status.lines.push_back("Your last contribution is of " + record.lastDate +
                           ", to the amount of $$" +
                           withoutLeadingSpacesAndNuls(record.lastAmount));
    status.lines.push_back("You total to date is: $$" + withoutLeadingSpacesAndNuls(record.total));
    const std::int32_t elapsed = elapsedDays(record.lastDate, today, splitter);
    if (isContributionDue(elapsed)) {
        status.lines.push_back("Your yearly contribution is due since" +
                               formatNumber(overdueDays(elapsed)) + " day(s)");
        return status;
    }
    const std::int32_t left = daysLeft(elapsed);
    status.lines.push_back("Your next contribution will be due in" + formatNumber(left) +
                           " day(s)");
    status.showAddress = left <= addressNoticeDays;
    return status;
}

bool isBlankAddressLine(std::string_view line)
{
    for (const char byte : line) {
        if (!isSpaceOrNul(byte))
            return false;
    }
    return true;
}

int runStatusReport(std::string_view commandTail, const std::string& zoxDirectory)
{
    FieldSplitter splitter;
    const std::string callsign = callsignFrom(commandTail, splitter);
    writeLine("KITTY 1.1");
    writeLine("Hi " + callsign);

    std::optional<TextReader> ledger = openLedger(zoxDirectory + "/KITTY.DAT");
    if (!ledger) {
        writeLine("The annual contribution system is not");
        writeLine("active presently.");
        return 0;
    }
    bool showAddress = true;
    if (const std::optional<LedgerRecord> record =
            findLedgerRecordIn(*ledger, callsign, splitter)) {
        showAddress = reportRecord(*record, splitter);
    } else {
        writeLine("There is no contribution registered as yet for your callsing.");
        writeLine("Thank you for taking the time to think about contributing!");
    }
    if (showAddress)
        writeAddressBlock(zoxDirectory + "/KITTY.CNF");
    return 0;
}
