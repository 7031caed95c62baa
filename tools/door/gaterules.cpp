// What gatekeep-host asks of GATEKEEP's own rules.
#include "tools/door/gaterules.hpp"

#include "common/commandtail.hpp"
#include "common/textread.hpp"
#include "gatekeeper/callargs.hpp"
#include "gatekeeper/config.hpp"
#include "gatekeeper/passwordrules.hpp"
#include "gatekeeper/route.hpp"

namespace {

// The run's words as GATEKEEP takes them: the command tail built from its arguments, parsed.
CallArgs callArgsOf(const std::vector<std::string>& runWords)
{
    std::vector<char*> argv{const_cast<char*>("GATEKEEP")};
    for (const std::string& word : runWords)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    FieldSplitter splitter;
    return parseCallArgs(commandTailFrom(static_cast<int>(argv.size()) - 1, argv.data()), splitter);
}

// The route of a run as the host tells it, before the run or after it, without GATEKEEP.CNF and
// PSWD.LIS: what the list holds makes no run the questionnaire's, nor an answer run (only a list
// that cannot be read changes the path, and it shuts the door before any challenge), so the list
// counts as not searched, and the exempt gate value, which only decides whether it is searched,
// plays no part.
RunRoute routeOf(const CallArgs& args, const std::string& directory)
{
    const RouteSources sources{[&] { return fileExists(directory + "/QUESTION.NOV"); }, {}};
    return routeOfRun(args, 0, sources);
}

} // namespace

PasswordListing passwordListingOf(const std::string& directory, const std::string& callsign)
{
    const PasswordLookup lookup = lookupPasswordIn(directory + "/PSWD.LIS", callsign);
    if (lookup.listUnreadable)
        return PasswordListing::Unreadable;
    return lookup.stationListed ? PasswordListing::Listed : PasswordListing::NotListed;
}

bool questionnaireTakesRun(const std::vector<std::string>& runWords, const std::string& directory)
{
    return routeOf(callArgsOf(runWords), directory).questionnaire != QuestionnaireStep::PassOn;
}

bool questionnaireAwaitsAnswer(const std::vector<std::string>& runWords,
                               const std::string& directory)
{
    return routeOf(callArgsOf(runWords), directory).questionnaire == QuestionnaireStep::TakeReply;
}

bool isRefusedAnswer(const std::vector<std::string>& runWords, bool admitted,
                     const std::string& directory)
{
    if (admitted)
        return false;
    return routeOf(callArgsOf(runWords), directory).password == PasswordPath::AnswerRun;
}

Language bbsLanguage(const std::string& directory)
{
    return loadConfigFrom(directory + "/GATEKEEP.CNF").language;
}
