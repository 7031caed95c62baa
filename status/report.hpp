// The contribution status report: the caller's ledger line, the days left or overdue, the address.
#pragma once

#include "common/fields.hpp"
#include "common/ledger.hpp"

#include <string>
#include <string_view>
#include <vector>

// One run for a command tail: the callsign is its first word, upper-cased and cut at its first
// "-" (an empty tail, or a first word that begins with "-", gives the empty callsign, which has no
// ledger line). Prints the state of the contribution and, when it is due, due within 30 days or
// not recorded at all, the address block. Without a ledger (no KITTY.DAT, or one that is no regular
// file: a directory, a named pipe, a device) it says that the system is not active.
// Writes no file; returns the exit code, 0 on every path.
// zoxDirectory is where KITTY.DAT and KITTY.CNF stand (common/zox.hpp).
int runStatusReport(std::string_view commandTail, const std::string& zoxDirectory);

// What KITTY prints for a ledger record found, after the as-of line and the empty line below it:
// "You are not required any contribution." for an empty total; otherwise the last contribution
// and the total as the ledger writes them (after "$$", without leading spaces and NULs), then the
// days left or overdue. And whether the address block follows. `today` as todayDate gives it.
struct RecordStatus {
    std::vector<std::string> lines;
    bool showAddress = true;
};
RecordStatus recordStatus(const LedgerRecord& record, std::string_view today,
                          FieldSplitter& splitter);

// KITTY.CNF: the first four lines that are no comments are the address, blank ones included.
inline constexpr int addressLineCount = 4;

// True for an address line that KITTY does not print: nothing but spaces and NULs.
bool isBlankAddressLine(std::string_view line);
