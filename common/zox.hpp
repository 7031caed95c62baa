// Where KITTY's files stand: the directory ZOX at the root, as on DOS ("\ZOX\KITTY.DAT").
#pragma once

#include <string>

// The root that the environment variable KITTY_ROOT names when it is set and not empty, and
// `fallback` otherwise: "/" for KITTY itself, as on DOS; a tool that runs KITTY for a BBS
// directory that it tries may give that directory.
std::string kittyRootFromEnvironment(const std::string& fallback);

// ROOT/ZOX, where ROOT is kittyRootFromEnvironment with the fallback "/". A ROOT that ends in "/"
// gets no second one. The directory need not exist: a missing KITTY.DAT is an ordinary event for
// the reader.
std::string zoxDirectoryFromEnvironment();
