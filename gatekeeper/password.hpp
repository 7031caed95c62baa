// The station password check: challenges by five positions over successive runs.
#pragma once

#include "callargs.hpp"
#include "config.hpp"

// The last stage of every run that reaches it; always gives the verdict.
Verdict runPasswordStage(const CallArgs& args, const GatekeeperConfig& config);
