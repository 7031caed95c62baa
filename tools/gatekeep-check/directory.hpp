// The BBS directory itself and MAIL.IN: what GATEKEEP must be able to write.
#pragma once

#include "checkrun.hpp"

void checkWriting(CheckRun& run);
