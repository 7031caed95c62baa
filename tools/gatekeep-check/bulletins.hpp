// The texts that GATEKEEP shows: the refusal and new-user texts, COMMUN.BVN and each station's
// CALLSIGN.BVN, and the names that Linux tells apart by letter case while DOS did not.
#pragma once

#include "tools/gatekeep-check/checkrun.hpp"

void checkBulletins(CheckRun& run);

// A text that takes more than a minute to send at 1200 baud: a note with the figure. `sentTo`
// says who is sent it and when.
void checkSendingTime(CheckRun& run, const DosFile& file, const std::string& sentTo);
