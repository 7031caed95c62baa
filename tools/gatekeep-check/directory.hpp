// The BBS directory itself and MAIL.IN: what GATEKEEP must be able to write, and the files that
// nobody else may read.
#pragma once

#include "tools/gatekeep-check/checkrun.hpp"
#include "tools/gatekeep-check/doslines.hpp"

#include <string>
#include <vector>

void checkWriting(CheckRun& run);

// The names of the BBS directory's entries, sorted: read at the first call of the run.
const std::vector<std::string>& sortedNamesInDirectory(CheckRun& run);

// The entry whose name is `name` in other letter case (pswd.lis for PSWD.LIS, as a DOS floppy
// copies it), the first in sorted order; empty for none. GATEKEEP opens a file by its very name,
// and Linux tells the cases apart.
std::string nameInOtherCase(CheckRun& run, const std::string& name);

// ", and there is only pswd.lis here, as a DOS copy writes the name: rename it PSWD.LIS" for a
// name that stands in other letter case, else nothing.
std::string otherCaseNote(CheckRun& run, const std::string& name);

// The findings about CALLSIGN.NOV files that no questionnaire under way explains, with their age.
void checkLeftAnswers(CheckRun& run);

// PSWD.LIS and GATEKEEP.CNF hold passwords as they are: a warning when the file's group or
// others may read it, an error when they may write it.
void checkKeptPrivate(CheckRun& run, const DosFile& file);
