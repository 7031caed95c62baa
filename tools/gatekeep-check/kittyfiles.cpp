// The contribution ledgers (GATEKEEP's setting 7 and KITTY's ZOX/KITTY.DAT) and KITTY's address
// file: the line each station finds, and the dates its contribution is counted from.
#include "kittyfiles.hpp"

#include "callsigns.hpp"
#include "dosform.hpp"

#include "common/fields.hpp"
#include "common/ledger.hpp"
#include "gatekeeper/callargs.hpp"

#include <map>
#include <string_view>

namespace {

// The date as the year, month and day, so that two dates compare as texts.
std::string dateKey(const std::string& date)
{
    return date.substr(6, 4) + date.substr(0, 2) + date.substr(3, 2);
}

bool isDateForm(const std::string& date)
{
    bool form = date.size() == 10 && date[2] == '-' && date[5] == '-';
    for (const std::size_t index : {0, 1, 3, 4, 6, 7, 8, 9})
        form = form && isDigit(date[index]);
    return form;
}

bool isCalendarDate(const std::string& date)
{
    if (!isDateForm(date))
        return false;
    const int month = std::stoi(date.substr(0, 2));
    const int day = std::stoi(date.substr(3, 2));
    static const int monthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month >= 1 && month <= 12 && day >= 1 && day <= monthDays[month - 1];
}

// The last date of a contribution: the day count takes the month, the day and the year from the
// first ten characters, so spaces behind the date change nothing.
void checkLedgerDate(CheckRun& run, const std::string& name, const DosLine& line,
                     const LedgerRecord& record)
{
    const std::string date = trimmedEnd(record.lastDate);
    if (date.empty()) {
        if (!record.total.empty())
            addFinding(run, name, line.editorLine, Severity::Warning,
                       "a total but no date: the empty date counts as long ago, so the station "
                       "is told that its contribution is due since thousands of days; write the "
                       "date of the last contribution as MM-DD-YYYY");
        return;
    }
    if (!isCalendarDate(date)) {
        addFinding(run, name, line.editorLine, Severity::Warning,
                   "the date " + quoted(date) +
                       " is not a date in the form MM-DD-YYYY (two-digit month, two-digit day, "
                       "four-digit year): its day count comes out wrong; write it so, such as " +
                       run.today);
        return;
    }
    const int year = std::stoi(date.substr(6, 4));
    if (year >= 1980 && year <= 1999)
        addFinding(run, name, line.editorLine, Severity::Warning,
                   "the date " + date +
                       " is of the 1990s: the programs count the year by its last two digits, so "
                       "from 2000 on such a date lies in the future and the contribution is "
                       "never due again; write the date of the last contribution, of 2000 or "
                       "later");
    else if (year < 1980 || year > 2079)
        addFinding(run, name, line.editorLine, Severity::Warning,
                   "the date " + date +
                       " lies outside 1980 to 2079, the years that the programs count; write the "
                       "date of the last contribution");
    else if (dateKey(date) > dateKey(run.today))
        addFinding(run, name, line.editorLine, Severity::Warning,
                   "the date " + date + " is later than today (" + run.today +
                       "): the contribution is not due for more than a year; write the date of "
                       "the last contribution");
}

// Each line as its own record: comments, lower case, a station's second line, the date.
void checkLedgerLines(CheckRun& run, const DosFile& file)
{
    FieldSplitter splitter;
    std::map<std::string, std::size_t> ownLines;
    for (const DosLine& line : linesTestedFirst(file)) {
        if (line.text.empty())
            continue;
        if (line.text.front() == '#')
            addFinding(run, file.name, line.editorLine, Severity::Warning,
                       "the ledger has no comment lines: a callsign in this line finds it like "
                       "any other line; remove the line");
        const LedgerRecord record = ledgerRecordFrom(line.text, splitter);
        const std::string callsign = trimmedEnd(record.callsign);
        checkLowerCaseCallsigns(run, file.name, line.editorLine, callsign, "the ledger");
        if (isPlainCallsign(callsign)) {
            run.stations.insert(callsign);
            const auto [seen, first] = ownLines.try_emplace(callsign, line.editorLine);
            if (!first)
                addFinding(run, file.name, line.editorLine, Severity::Warning,
                           callsign + " has a line above (line " + std::to_string(seen->second) +
                               "): the search stops at the first, so this line is never read; "
                               "keep one line for each station");
        }
        checkLedgerDate(run, file.name, line, record);
    }
}

// Which line each station finds, as the ledger's lookup finds it: the first in which its
// callsign stands, also inside a longer callsign.
void checkLinesFound(CheckRun& run, const DosFile& file)
{
    const std::vector<DosLine>& lines = linesTestedFirst(file);
    std::vector<std::string_view> texts;
    texts.reserve(lines.size());
    for (const DosLine& line : lines)
        texts.emplace_back(line.text);
    FieldSplitter splitter;
    for (const auto& [station, index] : findLedgerLines(texts, run.stations)) {
        const DosLine& line = lines[index];
        const std::string holder = trimmedEnd(ledgerRecordFrom(line.text, splitter).callsign);
        if (holder != station)
            addFinding(run, file.name, line.editorLine, Severity::Warning,
                       station + " finds this line, the record of " + visibleText(holder) +
                           ", because " + station +
                           " stands in it: KITTY shows it this record, and GATEKEEP reminds it "
                           "by this date; put the line of " +
                           station + " above it, or keep one callsign from being part of another");
    }
}

// A ledger, GATEKEEP's or KITTY's: every line takes part in the search, which finds a callsign
// anywhere in a line.
void checkLedger(CheckRun& run, const DosFile& file)
{
    checkDosForm(run, file, LastLine::Taken, true);
    if (file.state != FileState::Read)
        return;
    checkLedgerLines(run, file);
    checkLinesFound(run, file);
}

void checkKitty(CheckRun& run, const GatekeeperConfig& config)
{
    const std::string ledgerPath = run.zoxDirectory + "/KITTY.DAT";
    const std::string addressPath = run.zoxDirectory + "/KITTY.CNF";
    const DosFile ledger = readFileOf(run, ledgerPath);
    const std::string gatekeepSource = sourceOf(run, config.ledgerPath);
    const bool gatekeepLedger = isRegularFile(gatekeepSource);
    if (ledger.state == FileState::Missing) {
        if (gatekeepLedger)
            addFinding(run, ledgerPath, 1, Severity::Warning,
                       "KITTY's ledger is missing, so KITTY tells every caller that the "
                       "contribution system is not active, while GATEKEEP reminds members from " +
                           config.ledgerPath +
                           "; set KITTY_ROOT for KITTY to the directory that holds ZOX/KITTY.DAT "
                           "(gatekeep-check --kitty-root DIR checks another)");
        return;
    }
    const bool sameLedger = gatekeepLedger && sameFile(ledger.path, gatekeepSource);
    if (gatekeepLedger && !sameLedger)
        addFinding(run, ledgerPath, 1, Severity::Warning,
                   "KITTY reads this ledger, GATEKEEP another one (" + config.ledgerPath +
                       "): a station may be reminded by one and told the other by the other; "
                       "make setting 7 the path of this file");
    if (!sameLedger)
        checkLedger(run, ledger);
    const DosFile address = readFileOf(run, addressPath);
    if (address.state == FileState::Missing)
        addFinding(run, addressPath, 1, Severity::Warning,
                   "there is no KITTY.CNF: KITTY tells callers to send their contribution to an "
                   "address that it does not show; write the four lines of the address");
    checkDosForm(run, address, LastLine::Taken, false);
}

} // namespace

void checkLedgersAndKitty(CheckRun& run, const GatekeeperConfig& config)
{
    const std::string& ledger = config.ledgerPath;
    if (!ledger.empty() && isRegularFile(sourceOf(run, ledger)))
        checkLedger(run, readFileOf(run, ledger));
    else if (!ledger.empty() && isThere(run, ledger))
        checkDosForm(run, readFileOf(run, ledger), LastLine::Taken, true);
    checkKitty(run, config);
}
