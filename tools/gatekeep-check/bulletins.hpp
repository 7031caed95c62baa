// The texts that GATEKEEP shows: the refusal and new-user texts, COMMUN.BVN and each station's
// CALLSIGN.BVN, and the names that Linux tells apart by letter case while DOS did not.
#pragma once

#include "checkrun.hpp"

void checkBulletins(CheckRun& run);
