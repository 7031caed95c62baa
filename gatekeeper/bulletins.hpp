// The welcome bulletins of a connection's first run, and the exempt list.
#pragma once

#include "gatekeeper/callargs.hpp"

#include <string_view>

// On a first run (counter 0) only: NOUVEAU.BVN for a new user, then, unless the station is
// exempt, its personal bulletin <CALLSIGN>.BVN when that file exists (even empty) or else
// COMMUN.BVN. A missing bulletin shows nothing. Never ends the run.
void showWelcomeBulletins(const CallArgs& args);

// True when a line of EXEMPT.LIS is exactly the callsign: nothing trimmed, case told apart, no
// comment lines. A last line without its line end is not looked at; a missing or unreadable list,
// and an empty callsign, give false. A line longer than lineLengthLimit is passed over unheld.
bool isExempt(std::string_view callsign);
