// KITTY: started by the host when a user asks for the state of its annual contribution.
#include "report.hpp"

#include "../common/commandtail.hpp"
#include "../common/textfile.hpp"

int main(int argc, char** argv)
{
    ignoreClosedOutput();
    ignoreFileSizeLimit();
    return runStatusReport(commandTailFrom(argc, argv), zoxDirectoryFromEnvironment());
}
