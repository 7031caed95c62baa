// Where KITTY's files stand: the directory ZOX at the root, as on DOS ("\ZOX\KITTY.DAT").
#include "common/zox.hpp"

#include <cstdlib>

std::string kittyRootFromEnvironment(const std::string& fallback)
{
    const char* root = std::getenv("KITTY_ROOT");
    return root != nullptr && root[0] != '\0' ? std::string(root) : fallback;
}

std::string zoxDirectoryFromEnvironment()
{
    std::string directory = kittyRootFromEnvironment("/");
    if (directory.back() != '/')
        directory += '/';
    return directory + "ZOX";
}
