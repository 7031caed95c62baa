// GATEKEEP: started by the host for each connection step; its exit code is the verdict.
#include "gatekeeper/run.hpp"

#include "common/commandtail.hpp"
#include "common/programinfo.hpp"
#include "common/textwrite.hpp"

namespace {

// Repeats what parseCallArgs and Verdict define, so a change there has to be made here too:
// COUNTER is word 2, NEWUSER word 4 and GATE word 6, and the two x are words 3 and 5, which
// parseCallArgs skips.
constexpr std::string_view help =
    "Usage: GATEKEEP CALLSIGN[-SSID] COUNTER x NEWUSER x GATE [reply words ...]\n"
    "\n"
    "The connection gatekeeper of the BBS. The host starts it in the BBS directory (the one\n"
    "that holds GATEKEEP.CNF) each time a station connects, and again after each reply that it\n"
    "asked for. COUNTER is 0 on the first run of a connection and then the number of replies;\n"
    "NEWUSER is not 0 for a station that the host does not know yet; GATE is the gate value (0,\n"
    "or the exempt gate value of GATEKEEP.CNF, asks no password); the words x are not used.\n"
    "What the station sees goes to standard output; notices for the sysop go to MAIL.IN.\n"
    "\n"
    "Exit code, the verdict: 0 admit, 1 ask again (read one line from the station and start\n"
    "GATEKEEP again with COUNTER raised by one and the reply's words at the end), 2 disconnect.\n"
    "Without words it prints its banner and ends with 0.\n"
    "\n"
    "GATEKEEP --help and GATEKEEP --version (alone on the command line) answer the sysop.\n"
    "See GATEKEEP(1), gatekeep(5), and gatekeep-check(1) to check a BBS directory.\n";

} // namespace

int main(int argc, char** argv)
{
    // Comes first, so that a question from the sysop is answered and ended before any step of a
    // connection runs.
    if (const std::optional<int> answered = answerProgramInfo(argc, argv, "GATEKEEP", help))
        return *answered;
    // Both calls have to come before runGatekeeper, which makes them hold from the first text or
    // file that the run writes.
    ignoreClosedOutput();
    ignoreFileSizeLimit();
    // The arguments go on as one text, since parseCallArgs splits a single command tail itself.
    // The result becomes the exit code unchanged.
    return runGatekeeper(commandTailFrom(argc, argv));
}
