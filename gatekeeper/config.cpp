// GATEKEEP.CNF: the sysop's nine settings, read afresh on every run.
#include "gatekeeper/config.hpp"

#include "common/fields.hpp"
#include "common/numbers.hpp"
#include "common/textread.hpp"

#include <algorithm>

std::string challengePromptFrom(std::string line)
{
    line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
    // A replacement leaves a CR, which is neither a caret nor an M, so it makes no new pair:
    // one pass from left to right finds what a search from the start after each one would find.
    std::string prompt;
    prompt.reserve(line.size());
    for (std::size_t index = 0; index < line.size(); ++index) {
        if (line[index] == '^' && index + 1 < line.size() && line[index + 1] == 'M') {
            prompt += '\r';
            ++index;
        } else {
            prompt += line[index];
        }
    }
    return prompt;
}

GatekeeperConfig loadConfig()
{
    return loadConfigFrom("GATEKEEP.CNF");
}

GatekeeperConfig loadConfigFrom(const std::string& path)
{
    TextReader file = openTextReader(path);
    GatekeeperConfig config;
    const std::string language = nextNonCommentLine(file);
    if (!language.empty() && (language.front() == 'F' || language.front() == 'f'))
        config.language = Language::French;
    config.sysopCallsign = upperCase(nextNonCommentLine(file));
    config.bbsCallsign = upperCase(nextNonCommentLine(file));
    config.challengePrompt = challengePromptFrom(nextNonCommentLine(file));
    config.masterPassword = nextNonCommentLine(file);
    config.memberListPath = nextNonCommentLine(file);
    config.ledgerPath = nextNonCommentLine(file);
    config.noRemindList = nextNonCommentLine(file);
    config.exemptGateValue = parseNumber(nextNonCommentLine(file));
    return config;
}
