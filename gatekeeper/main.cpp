// GATEKEEP: started by the host for each connection step; its exit code is the verdict.
#include "run.hpp"

#include "../common/commandtail.hpp"

int main(int argc, char** argv)
{
    return runGatekeeper(commandTailFrom(argc, argv));
}
