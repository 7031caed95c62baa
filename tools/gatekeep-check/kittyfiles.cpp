// The contribution ledgers (GATEKEEP's setting 7 and KITTY's ZOX/KITTY.DAT) and KITTY's address
// file: the line each station finds, and the dates its contribution is counted from.
#include "tools/gatekeep-check/kittyfiles.hpp"

#include "tools/gatekeep-check/callsigns.hpp"
#include "tools/gatekeep-check/dosform.hpp"

#include "common/fields.hpp"
#include "common/ledger.hpp"
#include "common/textread.hpp"
#include "gatekeeper/callargs.hpp"
#include "gatekeeper/reminderrules.hpp"
#include "status/report.hpp"

#include <algorithm>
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
    if (date.empty())
        return;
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

// Which programs read a ledger: GATEKEEP's setting 7, KITTY's ZOX/KITTY.DAT, or both.
struct LedgerReaders {
    bool gatekeeper = false;
    bool kitty = false;
};

// An amount as a station reads it after "$$": digits, commas only between thousands, and a point
// with one or two decimals.
bool isAmount(const std::string& text)
{
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    if (point != std::string::npos) {
        const std::string decimals = text.substr(point + 1);
        if (decimals.empty() || decimals.size() > 2 ||
            !std::all_of(decimals.begin(), decimals.end(), isDigit))
            return false;
    }
    if (whole.empty() || !isDigit(whole.front()))
        return false;
    if (whole.find(',') == std::string::npos)
        return std::all_of(whole.begin(), whole.end(), isDigit);
    // 1,250: groups of three after the first comma.
    const std::size_t first = whole.find(',');
    if (first > 3)
        return false;
    for (std::size_t at = first; at < whole.size(); at += 4) {
        if (whole[at] != ',' || at + 4 > whole.size() ||
            !std::all_of(whole.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                         whole.begin() + static_cast<std::ptrdiff_t>(at) + 4, isDigit))
            return false;
    }
    return std::all_of(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(first), isDigit);
}

// What the sysop meant by an amount that is none, when that can be told: 12,50 for 12.50.
std::string amountMeant(const std::string& text)
{
    const std::size_t comma = text.rfind(',');
    if (comma == std::string::npos || text.size() - comma - 1 > 2 || comma + 1 == text.size())
        return {};
    std::string meant = text;
    meant[comma] = '.';
    return isAmount(meant) ? meant : std::string();
}

// The amounts that KITTY prints as they stand: a station reads them after "$$".
void checkAmount(CheckRun& run, const std::string& name, const DosLine& line,
                 const std::string& which, const std::string& field, const std::string& shown,
                 const std::string& callsign)
{
    std::string amount = trimmedEnd(field);
    amount.erase(0, amount.find_first_not_of(std::string(" \0", 2)));
    if (isAmount(amount))
        return;
    const std::string kitty = "KITTY shows " + callsign + " " + quoted(shown);
    if (amount.empty()) {
        addFinding(run, name, line.editorLine, Severity::Warning,
                   "the " + which + " is empty: " + kitty +
                       ", with no amount; write the amount, such as 20.00");
        return;
    }
    if (amount.front() == '-' && isAmount(amount.substr(1))) {
        addFinding(run, name, line.editorLine, Severity::Warning,
                   "the " + which + " " + quoted(amount) + " is negative: " + kitty +
                       "; write the amount contributed, without a sign");
        return;
    }
    const std::string meant = amountMeant(amount);
    addFinding(run, name, line.editorLine, Severity::Warning,
               "the " + which + " " + quoted(amount) + " is not an amount: " + kitty + "; " +
                   (meant.empty() ? std::string("write it as digits, with a point before the "
                                                "cents, such as 20.00")
                                  : "write the cents after a point: " + meant));
}

// What KITTY tells the station of its own line: the amounts it prints, and a total without a date,
// which KITTY counts from long ago while GATEKEEP reminds nobody of it.
void checkKittyRecord(CheckRun& run, const std::string& name, const DosLine& line,
                      const LedgerRecord& record, const std::string& callsign,
                      const LedgerReaders& readers)
{
    if (record.total.empty())
        return;
    FieldSplitter splitter;
    const RecordStatus status = recordStatus(record, run.today, splitter);
    checkAmount(run, name, line, "last amount", record.lastAmount, status.lines[0], callsign);
    checkAmount(run, name, line, "total", record.total, status.lines[1], callsign);
    if (!record.lastDate.empty())
        return;
    addFinding(
        run, name, line.editorLine, Severity::Warning,
        callsign + " has a total but no date: KITTY tells it " + quoted(status.lines.back()) +
            " (an empty date counts from long ago)" +
            (readers.gatekeeper ? ", while GATEKEEP reminds nobody of a line without a date" : "") +
            "; write the date of the last contribution as MM-DD-YYYY");
}

// Each line as its own record: comments, lower case, a station's second line, the date, and what
// KITTY prints of it.
void checkLedgerLines(CheckRun& run, const DosFile& file, const LedgerReaders& readers)
{
    FieldSplitter splitter;
    std::map<std::string, std::size_t> ownLines;
    forEachLine(file, LineLoop::TestedFirst, [&](const DosLine& line) {
        if (line.text.empty())
            return true;
        if (line.text.front() == '#')
            addFinding(run, file.name, line.editorLine, Severity::Warning,
                       "the ledger has no comment lines: a callsign in this line finds it like "
                       "any other line; remove the line");
        if (line.cut) {
            checkLongLine(run, file, line, Severity::Warning,
                          "a station whose callsign stands in it finds no record there, as in a "
                          "ledger that cannot be read");
            return true;
        }
        const LedgerRecord record = ledgerRecordFrom(line.text, splitter);
        const std::string callsign = trimmedEnd(record.callsign);
        checkLowerCaseCallsigns(run, file.name, line.editorLine, callsign, "the ledger");
        bool own = false;
        if (isPlainCallsign(callsign)) {
            run.stations.insert(callsign);
            const auto [seen, first] = ownLines.try_emplace(callsign, line.editorLine);
            own = first;
            if (!first)
                addFinding(run, file.name, line.editorLine, Severity::Warning,
                           callsign + " has a line above (line " + std::to_string(seen->second) +
                               "): the search stops at the first, so this line is never read; "
                               "keep one line for each station");
        }
        checkLedgerDate(run, file.name, line, record);
        if (own && readers.kitty)
            checkKittyRecord(run, file.name, line, record, callsign, readers);
        return true;
    });
}

// A station that GATEKEEP reminds by a date, while KITTY tells it that it owes nothing: the
// ledger line holds a date and no total.
void checkRemindedButNotRequired(CheckRun& run, const DosFile& file, std::size_t editorLine,
                                 const std::string& station, const LedgerRecord& record,
                                 const GatekeeperConfig& config)
{
    if (!record.total.empty() || record.lastDate.empty())
        return;
    FieldSplitter splitter;
    const ReminderDecision reminder = reminderFor(record, run.today, splitter);
    if (reminder.text != ReminderText::Reminder)
        return;
    GatekeeperConfig read = config;
    read.ledgerPath = sourceOf(run, config.ledgerPath);
    read.memberListPath = sourceOf(run, config.memberListPath);
    if (!remindsStation(station, read))
        return;
    addFinding(run, file.name, editorLine, Severity::Warning,
               "GATEKEEP reminds " + station +
                   " on every connection that its contribution is due "
                   "since " +
                   std::to_string(reminder.overdueDays) +
                   " day(s), while KITTY tells it \"You are not required any contribution.\" "
                   "(the total is empty); write the total, or, if " +
                   station +
                   " owes nothing, leave the date empty too or put it on the no-remind list "
                   "(setting 8)");
}

// A line that a station finds, kept when it tells that station something worth a finding.
struct FoundLine {
    std::size_t editorLine = 1;
    LedgerRecord record;
};

// Which line each station finds, as the ledger's lookup finds it: the first in which its
// callsign stands, also inside a longer callsign; and what the two programs tell it from there.
// The findings come in the order of the stations.
void checkLinesFound(CheckRun& run, const DosFile& file, const LedgerReaders& readers,
                     const GatekeeperConfig& config)
{
    LedgerLineFinder finder = ledgerLineFinderFor(run.stations);
    FieldSplitter splitter;
    std::map<std::string, FoundLine> told;
    forEachLine(file, LineLoop::TestedFirst, [&](const DosLine& line) {
        for (std::string& station : takeLedgerLine(finder, line.text)) {
            if (line.cut)
                continue;
            LedgerRecord record = ledgerRecordFrom(line.text, splitter);
            const bool another = trimmedEnd(record.callsign) != station;
            const bool apart = record.total.empty() && !record.lastDate.empty();
            if (another || apart)
                told.emplace(std::move(station), FoundLine{line.editorLine, std::move(record)});
        }
        return !finder.wanted.empty();
    });
    for (const auto& [station, found] : told) {
        const std::string holder = trimmedEnd(found.record.callsign);
        if (holder != station)
            addFinding(run, file.name, found.editorLine, Severity::Warning,
                       station + " finds this line, the record of " + visibleText(holder) +
                           ", because " + station +
                           " stands in it: KITTY shows it this record, and GATEKEEP reminds it "
                           "by this date; put the line of " +
                           station + " above it, or keep one callsign from being part of another");
        if (readers.gatekeeper && readers.kitty)
            checkRemindedButNotRequired(run, file, found.editorLine, station, found.record, config);
    }
}

// A ledger, GATEKEEP's or KITTY's: every line takes part in the search, which finds a callsign
// anywhere in a line.
void checkLedger(CheckRun& run, const DosFile& file, const LedgerReaders& readers,
                 const GatekeeperConfig& config)
{
    if (!checkDosForm(run, file, LastLine::Taken, Stake::Text).contentChecked)
        return;
    checkLedgerLines(run, file, readers);
    checkLinesFound(run, file, readers, config);
}

// KITTY shows the first four lines that are no comments; a line with text below them is lost. A
// line too long to hold reads as empty.
void checkAddressLines(CheckRun& run, const DosFile& address)
{
    const auto shown = static_cast<std::size_t>(addressLineCount);
    std::vector<std::size_t> places;
    std::size_t lost = 0;
    std::size_t firstLost = 0;
    forEachLine(address, LineLoop::TestedFirst, [&](const DosLine& line) {
        if (isCommentLine(line.text))
            return true;
        if (places.size() < shown) {
            places.push_back(line.editorLine);
            if (line.cut)
                checkLongLine(run, address, line, Severity::Warning,
                              "KITTY shows this address line as empty");
            return true;
        }
        if (!line.cut && isBlankAddressLine(line.text))
            return true;
        if (lost++ == 0)
            firstLost = line.editorLine;
        return true;
    });
    if (lost == 0)
        return;
    std::vector<std::string> listed;
    for (std::size_t index = 0; index < shown; ++index)
        listed.push_back(std::to_string(places[index]));
    addFinding(run, address.name, firstLost, Severity::Warning,
               "KITTY shows only the first four lines that are no comments as the address (here "
               "lines " +
                   namedInTurn(listed) + "; a blank line counts as one and is not shown), so this line" +
                   (lost > 1 ? " and " + std::to_string(lost - 1) + " more below it are" : " is") +
                   " never shown; keep the address to four lines");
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
        checkLedger(run, ledger, {false, true}, config);
    const DosFile address = readFileOf(run, addressPath);
    if (address.state == FileState::Missing)
        addFinding(run, addressPath, 1, Severity::Warning,
                   "there is no KITTY.CNF: KITTY tells callers to send their contribution to an "
                   "address that it does not show; write the four lines of the address");
    if (checkDosForm(run, address, LastLine::Taken, Stake::Text).contentChecked)
        checkAddressLines(run, address);
}

} // namespace

void checkLedgersAndKitty(CheckRun& run, const GatekeeperConfig& config)
{
    const std::string& ledger = config.ledgerPath;
    const std::string kittyLedger = sourceOf(run, run.zoxDirectory + "/KITTY.DAT");
    const bool alsoKitty = sameFile(sourceOf(run, ledger), kittyLedger);
    if (!ledger.empty() && isRegularFile(sourceOf(run, ledger)))
        checkLedger(run, readFileOf(run, ledger), {true, alsoKitty}, config);
    else if (!ledger.empty() && isThere(run, ledger))
        checkDosForm(run, readFileOf(run, ledger), LastLine::Taken, Stake::Text);
    checkKitty(run, config);
}
