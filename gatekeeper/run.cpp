// One run of the gatekeeper: the command line, the configuration and the stages in their order.
#include "gatekeeper/run.hpp"

#include "gatekeeper/bulletins.hpp"
#include "gatekeeper/callargs.hpp"
#include "gatekeeper/config.hpp"
#include "gatekeeper/password.hpp"
#include "gatekeeper/questionnaire.hpp"
#include "gatekeeper/reminder.hpp"
#include "gatekeeper/route.hpp"

#include "common/fields.hpp"
#include "common/textwrite.hpp"

int runGatekeeper(std::string_view commandTail)
{
    if (commandTail.find_first_not_of(" \t") == std::string_view::npos) {
        writeLine("GATEKEEP.COM v1.8");
        return 0;
    }
    FieldSplitter splitter;
    const CallArgs args = parseCallArgs(commandTail, splitter);
    if (!isPlainCallsign(args.callsign))
        return exitCodeOf(Verdict::Disconnect);

    const GatekeeperConfig config = loadConfig();
    runContributionReminder(args.callsign, config, splitter);
    const RunRoute route =
        routeOfRun(args, config.exemptGateValue, currentDirectorySources(args.callsign));
    if (const std::optional<Verdict> verdict = runQuestionnaire(route.questionnaire, args, config))
        return exitCodeOf(*verdict);
    showWelcomeBulletins(args);
    return exitCodeOf(runPasswordStage(route, args, config));
}
