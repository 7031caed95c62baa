// The gatekeeper's command line: the words that the host passes, and the verdicts it acts on.
#pragma once

#include "common/fields.hpp"

#include <cstdint>
#include <string>
#include <string_view>

enum class Verdict { Admit = 0, AskAgain = 1, Disconnect = 2 };

struct CallArgs {
    std::string callsign;         // word 1, upper-cased, up to its first "-"
    std::int16_t callCounter = 0; // word 2: 0 on the first run, then the replies so far
    std::int16_t newUserFlag = 0; // word 4: not 0 for a station that the host does not know
    std::int16_t gateValue = 0;   // word 6: whether the password list is searched
    std::string replyText;        // words 7 on, joined by single spaces
    std::string pendingFileName;  // callsign followed by ".PSW"
};

// Splits the tail into at most 40 words with a space as delimiter, from the splitter's position
// and without resetting it (the command line is the splitter's first use in a run). Missing words
// are empty and count 0. A last reply byte below 32 is removed.
CallArgs parseCallArgs(std::string_view commandTail, FieldSplitter& splitter);

// True when the callsign holds from 1 to 251 bytes, only A to Z and 0 to 9: a longer one could not
// name its pending-response and answers files.
bool isPlainCallsign(std::string_view callsign);

int exitCodeOf(Verdict verdict);
