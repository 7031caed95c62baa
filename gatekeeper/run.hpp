// One run of the gatekeeper: the command line, the configuration and the stages in their order.
#pragma once

#include <string_view>

// The whole run for one command tail; returns the exit code of the process. An empty tail (or
// one of spaces and TABs) prints the banner and gives 0 without touching any file; a callsign
// that is not plain gives Disconnect, also without touching any file.
int runGatekeeper(std::string_view commandTail);
