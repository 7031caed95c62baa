// GATEKEEP: started by the host for each connection step; its exit code is the verdict.
#include "run.hpp"

#include "../common/commandtail.hpp"
#include "../common/textfile.hpp"

int main(int argc, char** argv)
{
    ignoreClosedOutput();
    ignoreFileSizeLimit();
    return runGatekeeper(commandTailFrom(argc, argv));
}
