// The contribution reminder: overdue members are reminded, members without a ledger line invited.
#pragma once

#include "gatekeeper/config.hpp"
#include "gatekeeper/reminderrules.hpp"

#include "common/fields.hpp"

#include <string>

// For a member (callsign anywhere in the member list file) who is not on the no-remind list:
// the invitation when the ledger has no line for the station, the reminder with the overdue days
// when its last contribution is more than 365 days old; nothing for a line without a last date.
// Nothing at all when the ledger file does not exist; a missing member list makes nobody a member.
// Runs on every run, never ends the run and writes no file.
void runContributionReminder(const std::string& callsign, const GatekeeperConfig& config,
                             FieldSplitter& splitter);
