// What gatekeep-host asks of GATEKEEP's own rules.
#include "tools/gatekeep-host/gaterules.hpp"

#include "common/commandtail.hpp"
#include "common/textread.hpp"
#include "gatekeeper/callargs.hpp"
#include "gatekeeper/password.hpp"
#include "gatekeeper/passwordrules.hpp"
#include "gatekeeper/questionnaire.hpp"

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

// Whether the questionnaire stage acts on the run, as the run sequence asks it: a known station
// never needs QUESTION.NOV looked at.
bool questionnaireTakes(const CallArgs& args, const std::string& directory)
{
    const bool questionsExist = args.newUserFlag != 0 && fileExists(directory + "/QUESTION.NOV");
    return questionnaireStep(args, questionsExist) != QuestionnaireStep::PassOn;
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
    return questionnaireTakes(callArgsOf(runWords), directory);
}

bool isRefusedAnswer(const std::vector<std::string>& runWords, bool admitted,
                     const std::string& directory)
{
    if (admitted)
        return false;
    const CallArgs args = callArgsOf(runWords);
    if (questionnaireTakes(args, directory))
        return false;
    // Which run is an answer run is the password stage's rule; of the lookup it reads only
    // whether the list is unreadable, which shuts the door on any run.
    return passwordPath(PasswordLookup{}, args.newUserFlag != 0, args.callCounter == 0) ==
           PasswordPath::AnswerRun;
}
