// The station's route through a run: the questionnaire first, then the gate and the password path.
#include "gatekeeper/route.hpp"

#include "common/textread.hpp"

std::string answersFileName(const std::string& callsign)
{
    // The answers file shares its extension with these fixed files, which it must never be.
    if (callsign == "QUESTION" || callsign == "PSWD")
        return {};
    return callsign + ".NOV";
}

QuestionnaireStep questionnaireStep(const CallArgs& args, bool questionsExist)
{
    if (args.newUserFlag == 0 || !questionsExist)
        return QuestionnaireStep::PassOn;
    if (answersFileName(args.callsign).empty())
        return QuestionnaireStep::Refuse;
    // The host never sends one; a reply to no known question is neither recorded nor reported.
    if (args.callCounter < 0)
        return QuestionnaireStep::Refuse;
    if (args.callCounter == 0)
        return QuestionnaireStep::Welcome;
    return QuestionnaireStep::TakeReply;
}

RouteSources currentDirectorySources(const std::string& callsign)
{
    return {[] { return fileExists("QUESTION.NOV"); },
            [callsign] { return lookupPassword(callsign); }};
}

RunRoute routeOfRun(const CallArgs& args, std::int16_t exemptGateValue, const RouteSources& sources)
{
    RunRoute route;
    // A station that the host knows never needs the file looked at.
    const bool questionsExist =
        args.newUserFlag != 0 && sources.questionsExist && sources.questionsExist();
    route.questionnaire = questionnaireStep(args, questionsExist);
    if (route.questionnaire != QuestionnaireStep::PassOn)
        return route;
    if (sources.searchPasswordList && gateAsksForPasswords(args.gateValue, exemptGateValue))
        route.lookup = sources.searchPasswordList();
    route.password = passwordPath(route.lookup, args.newUserFlag != 0, args.callCounter == 0);
    return route;
}
