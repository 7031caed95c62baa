// GATEKEEP.CNF: the sysop's nine settings, read afresh on every run.
#pragma once

#include <cstdint>
#include <string>

enum class Language { English = 1, French = 2 };

struct GatekeeperConfig {
    Language language = Language::English;
    std::string sysopCallsign;   // addressee of every sysop notice, upper case
    std::string bbsCallsign;     // closes the questionnaire, upper case
    std::string challengePrompt; // double quotes gone, each "^M" a CR
    std::string masterPassword;  // passes any challenge; never when empty
    std::string memberListPath;
    std::string ledgerPath;
    std::string noRemindList; // a text of callsigns, not a file name
    std::int16_t exemptGateValue = 0;
};

// The first nine lines of GATEKEEP.CNF in the current directory that do not begin with "#", an
// empty line included. A missing file, or one that stops short, leaves the rest empty (0).
GatekeeperConfig loadConfig();
// The same from a file of another name (gatekeep-check reads an edited copy so).
GatekeeperConfig loadConfigFrom(const std::string& path);

// The prompt rule: every double quote removed, then each "^M" replaced by one CR, searching
// again from the start after each replacement.
std::string challengePromptFrom(std::string line);
