// The contribution ledgers (GATEKEEP's setting 7 and KITTY's ZOX/KITTY.DAT) and KITTY's address
// file: the line each station finds, and the dates its contribution is counted from.
#pragma once

#include "tools/gatekeep-check/checkrun.hpp"

#include "gatekeeper/config.hpp"

// GATEKEEP's ledger, then KITTY's files (its ledger checked again only when it is another file).
void checkLedgersAndKitty(CheckRun& run, const GatekeeperConfig& config);
