// GATEKEEP.CNF: the nine settings as GATEKEEP takes them, the line that each comes from, and the
// mistakes that a missing or misplaced line makes.
#pragma once

#include "tools/gatekeep-check/checkrun.hpp"

#include "gatekeeper/config.hpp"

// Reads GATEKEEP.CNF with GATEKEEP's own reading, puts the nine settings into the report, checks
// them, and gives them to the checks of the other files.
GatekeeperConfig checkSettings(CheckRun& run);
