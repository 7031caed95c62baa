// The new-user questionnaire: the questions of QUESTION.NOV, one a run, the answers to the sysop.
#pragma once

#include "callargs.hpp"
#include "config.hpp"

#include <optional>

// No verdict when the stage does not apply (not a new user, or no QUESTION.NOV); otherwise the
// verdict that ends the run.
std::optional<Verdict> runQuestionnaire(const CallArgs& args, const GatekeeperConfig& config);
