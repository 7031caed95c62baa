// The contribution reminder: overdue members are reminded, members without a ledger line invited.
#pragma once

#include "config.hpp"

#include "../common/fields.hpp"

#include <string>

// Prints the reminder or the invitation for a member who is not on the no-remind list, on every
// run; nothing without a ledger file. Never ends the run and writes no file.
void runContributionReminder(const std::string& callsign, const GatekeeperConfig& config,
                             FieldSplitter& splitter);
