// The member list (setting 6) and the no-remind list (setting 8): who is reminded. Both hold a
// callsign wherever it stands in their text, also inside a longer one.
#pragma once

#include "tools/gatekeep-check/checkrun.hpp"

#include "gatekeeper/config.hpp"

// The member list's own form and callsigns; its stations join the run's.
void checkMemberList(CheckRun& run, const GatekeeperConfig& config);

// Stations that the lists name only inside a longer callsign, once every file has named its
// stations.
void checkMembership(CheckRun& run, const GatekeeperConfig& config);
