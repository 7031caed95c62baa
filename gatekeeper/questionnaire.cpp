// The new-user questionnaire: the questions of QUESTION.NOV, one a run, the answers to the sysop.
#include "questionnaire.hpp"

std::optional<Verdict> runQuestionnaire(const CallArgs&, const GatekeeperConfig&)
{
    return std::nullopt;
}
