// The welcome bulletins of a connection's first run, and the exempt list.
#pragma once

#include "callargs.hpp"

// On a first run: NOUVEAU.BVN for a new user, then the personal or the common bulletin unless
// the station is exempt. Never ends the run.
void showWelcomeBulletins(const CallArgs& args);
