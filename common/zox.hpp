// Where KITTY's files stand: the directory ZOX at the root, as on DOS ("\ZOX\KITTY.DAT").
#pragma once

#include <string>

// ROOT/ZOX, where ROOT is the directory named by the environment variable KITTY_ROOT when it is
// set and not empty, and "/" otherwise. A ROOT that ends in "/" gets no second one. The directory
// need not exist: a missing KITTY.DAT is an ordinary event for the reader.
std::string zoxDirectoryFromEnvironment();
