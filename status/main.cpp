// KITTY: started by the host when a user asks for the state of its annual contribution.
#include "status/report.hpp"

#include "common/commandtail.hpp"
#include "common/programinfo.hpp"
#include "common/textwrite.hpp"
#include "common/zox.hpp"

namespace {

// Answers a request for program information from the arguments, or else prints the caller's
// contribution report. The help text goes to answerProgramInfo, and only when that gives no value
// does the report run.
constexpr std::string_view help =
    "Usage: KITTY CALLSIGN[-SSID]\n"
    "\n"
    "The contribution status command of the BBS. The host starts it when a user gives its\n"
    "command, with the caller's callsign as the first word. It prints the state of the caller's\n"
    "annual contribution from the ledger ZOX/KITTY.DAT and, when it is due, soon due or not\n"
    "recorded, the address in ZOX/KITTY.CNF. ZOX is the directory at the root named by the\n"
    "environment variable KITTY_ROOT ($KITTY_ROOT/ZOX), or /ZOX when KITTY_ROOT is not set.\n"
    "It writes no file. Exit code: 0.\n"
    "\n"
    "KITTY --help and KITTY --version (alone on the command line) answer the sysop.\n"
    "See KITTY(1) and gatekeep(5).\n";

} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> answered = answerProgramInfo(argc, argv, "KITTY", help))
        return *answered;
    // Set before the report, which writes its banner at once.
    ignoreClosedOutput();
    ignoreFileSizeLimit();
    // The report upper-cases the tail and cuts its first word at the dash: n0call-1 is greeted as
    // N0CALL.
    return runStatusReport(commandTailFrom(argc, argv), zoxDirectoryFromEnvironment());
}
