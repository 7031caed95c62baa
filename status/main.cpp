// KITTY: started by the host when a user asks for the state of its annual contribution.
#include "report.hpp"

#include "../common/commandtail.hpp"

int main(int argc, char** argv)
{
    return runStatusReport(commandTailFrom(argc, argv), zoxDirectoryFromEnvironment());
}
