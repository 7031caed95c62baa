// The BBS directory itself and MAIL.IN: what GATEKEEP must be able to write, and the files that
// nobody else may read.
#pragma once

#include "tools/gatekeep-check/checkrun.hpp"
#include "tools/gatekeep-check/doslines.hpp"

void checkWriting(CheckRun& run);

// PSWD.LIS and GATEKEEP.CNF hold passwords as they are: a warning when the file's group or
// others may read or write it.
void checkKeptPrivate(CheckRun& run, const DosFile& file);
