// EXEMPT.LIS: the stations that see no bulletin, each a whole line.
#pragma once

#include "tools/gatekeep-check/checkrun.hpp"

void checkExemptList(CheckRun& run);
