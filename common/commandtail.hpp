// The command tail as a DOS program gets it, built from the separate arguments of this platform.
#pragma once

#include <string>

// The arguments joined with single spaces, so an exact tail can be passed as one argument and an
// empty one as none. The tail is one line: it ends at its first CR or LF, as a DOS command tail
// ends at its CR, so a reply can never carry a line break into a file; it ends as well at its
// first ^Z, which would end the file for whoever reads the reply back. Spaces and TABs at its
// start are removed.
std::string commandTailFrom(int argc, char** argv);
