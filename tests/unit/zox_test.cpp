// Where KITTY's files stand, from KITTY_ROOT.
#include "common/zox.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

// Sets KITTY_ROOT to the value of each row, or removes it, and checks the directory that
// zoxDirectoryFromEnvironment gives.
TEST(ZoxDirectory, FromKittyRootOrTheRoot)
{
    struct Case {
        std::optional<std::string> root; // none: KITTY_ROOT is not set
        std::string zox;
    };
    // Unset and empty both mean the root; a slash at the end is not doubled, and a relative root
    // stays relative.
    const Case cases[] = {
        {std::nullopt, "/ZOX"},
        {"", "/ZOX"},
        {"/", "/ZOX"},
        {"/srv/bbs", "/srv/bbs/ZOX"},
        {"/srv/bbs/", "/srv/bbs/ZOX"},
        {"bbs", "bbs/ZOX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root ? "\"" + *c.root + "\"" : "unset");
        if (c.root)
            ::setenv("KITTY_ROOT", c.root->c_str(), 1);
        else
            ::unsetenv("KITTY_ROOT");
        EXPECT_EQ(zoxDirectoryFromEnvironment(), c.zox);
    }
    ::unsetenv("KITTY_ROOT");
}
