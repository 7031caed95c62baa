// QUESTION.NOV and NOUVEAU.BVN: what a new user is asked, and the welcome before the questions.
#pragma once

#include "tools/gatekeep-check/checkrun.hpp"

void checkQuestionnaire(CheckRun& run);
