// gatekeep-check's run: the checks of each kind of file, in the order in which a run of GATEKEEP
// reads the files, and how the findings are told.
#include "check.hpp"

#include "bulletins.hpp"
#include "callsigns.hpp"
#include "checkrun.hpp"
#include "directory.hpp"
#include "exemptlist.hpp"
#include "kittyfiles.hpp"
#include "memberlists.hpp"
#include "passwordlist.hpp"
#include "questionnaire.hpp"
#include "settings.hpp"

#include "common/ledger.hpp"
#include "common/printable.hpp"

#include <cstdio>

namespace {

CheckReport runChecks(CheckRun& run)
{
    run.today = todayDate();
    const GatekeeperConfig config = checkSettings(run);
    collectStations(run, config.noRemindList);
    checkWriting(run);
    checkPasswordList(run, config);
    checkExemptList(run);
    checkMemberList(run, config);
    checkQuestionnaire(run);
    checkBulletins(run);
    checkLedgersAndKitty(run, config);
    // Membership and the no-remind list, once every file has named its stations.
    checkMembership(run, config);
    return run.report;
}

} // namespace

std::string visibleText(const std::string& text)
{
    return printableText(text, Unprintable::HexEscape);
}

CheckReport checkBbsDirectory(const std::string& zoxDirectory)
{
    CheckRun run;
    run.zoxDirectory = zoxDirectory;
    return runChecks(run);
}

std::vector<Finding> checkFileInPlace(const std::string& zoxDirectory, const std::string& name,
                                      const std::string& contentPath)
{
    CheckRun run;
    run.zoxDirectory = zoxDirectory;
    run.sources[name] = contentPath;
    std::vector<Finding> findings = runChecks(run).findings;
    std::erase_if(findings, [&name](const Finding& finding) { return finding.file != name; });
    return findings;
}

std::string formatFinding(const Finding& finding)
{
    const char* severity = finding.severity == Severity::Error     ? "error"
                           : finding.severity == Severity::Warning ? "warning"
                                                                   : "note";
    return finding.file + ":" + std::to_string(finding.line) + ": " + severity + ": " +
           finding.text;
}

int checkExitCode(const CheckReport& report)
{
    int code = 0;
    for (const Finding& finding : report.findings) {
        if (finding.severity == Severity::Error)
            return 2;
        if (finding.severity == Severity::Warning)
            code = 1;
    }
    return code;
}
