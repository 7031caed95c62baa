// The contribution status report: the caller's ledger line, the days left or overdue, the address.
#pragma once

#include <string>
#include <string_view>

// One run for a command tail: the callsign is its first word, upper-cased and cut at its first
// "-" (an empty tail, or a first word that begins with "-", gives the empty callsign, which has no
// ledger line). Prints the state of the contribution and, when it is due, due within 30 days or
// not recorded at all, the address block. Without a ledger (no KITTY.DAT, or one that is no regular
// file: a directory, a named pipe, a device) it says that the system is not active.
// Writes no file; returns the exit code, 0 on every path.
// zoxDirectory is where KITTY.DAT and KITTY.CNF stand (common/zox.hpp).
int runStatusReport(std::string_view commandTail, const std::string& zoxDirectory);
