// gatekeep-check's run: the checks of each kind of file, in the order in which a run of GATEKEEP
// reads the files, and how the findings are told.
#include "tools/gatekeep-check/check.hpp"

#include "tools/gatekeep-check/bulletins.hpp"
#include "tools/gatekeep-check/callsigns.hpp"
#include "tools/gatekeep-check/checkrun.hpp"
#include "tools/gatekeep-check/directory.hpp"
#include "tools/gatekeep-check/exemptlist.hpp"
#include "tools/gatekeep-check/kittyfiles.hpp"
#include "tools/gatekeep-check/memberlists.hpp"
#include "tools/gatekeep-check/passwordlist.hpp"
#include "tools/gatekeep-check/questionnaire.hpp"
#include "tools/gatekeep-check/settings.hpp"

#include "common/cp437.hpp"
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
    checkLeftAnswers(run);
    checkLedgersAndKitty(run, config);
    // Membership and the no-remind list, once every file has named its stations.
    checkMembership(run, config);
    return run.report;
}

} // namespace

std::string visibleText(const std::string& text)
{
    // The letters of code page 437 as the terminal's UTF-8 shows them; a control byte could steer
    // the terminal, so it stays named by its number.
    std::string shown;
    shown.reserve(text.size());
    for (const char byte : text) {
        if (static_cast<unsigned char>(byte) >= 0x80)
            appendUtf8(shown, drawnCharacter(static_cast<unsigned char>(byte)));
        else
            appendPrintable(shown, byte, Unprintable::HexEscape);
    }
    return shown;
}

CheckReport checkBbsDirectory(const std::string& zoxDirectory)
{
    CheckRun run;
    run.zoxDirectory = zoxDirectory;
    return runChecks(run);
}

// Runs every check on the directory and filters afterwards, since what is found in one file can
// depend on the settings and on the stations that the others name.
std::vector<Finding> checkFileInPlace(const std::string& zoxDirectory, const std::string& name,
                                      const std::string& contentPath)
{
    CheckRun run;
    run.zoxDirectory = zoxDirectory;
    // sourceOf looks the name up here, so only this file is read from contentPath, while findings
    // still carry its usual name.
    run.sources[name] = contentPath;
    std::vector<Finding> findings = runChecks(run).findings;
    // The comparison is exact: a name spelled otherwise than in the findings gives an empty
    // result.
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
        // An error settles the code at once; a warning must wait, as an error may follow. Note,
        // warning, note gives 1.
        if (finding.severity == Severity::Error)
            return 2;
        if (finding.severity == Severity::Warning)
            code = 1;
    }
    return code;
}
