// Where KITTY's files stand: the directory ZOX at the root, as on DOS ("\ZOX\KITTY.DAT").
#include "common/zox.hpp"

#include <cstdlib>

std::string zoxDirectoryFromEnvironment()
{
    const char* root = std::getenv("KITTY_ROOT");
    std::string directory = root != nullptr && root[0] != '\0' ? root : "/";
    if (directory.back() != '/')
        directory += '/';
    return directory + "ZOX";
}
