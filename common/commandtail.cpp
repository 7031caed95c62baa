// The command tail as a DOS program gets it, built from the separate arguments of this platform.
#include "common/commandtail.hpp"

std::string commandTailFrom(int argc, char** argv)
{
    std::string tail;
    for (int index = 1; index < argc; ++index) {
        if (index > 1)
            tail += ' ';
        tail += argv[index];
    }
    const std::size_t lineEnd = tail.find_first_of("\r\n\x1A");
    if (lineEnd != std::string::npos)
        tail.erase(lineEnd);
    const std::size_t start = tail.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : tail.substr(start);
}
