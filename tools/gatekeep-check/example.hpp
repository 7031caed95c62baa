// The example BBS of examples/bbs: its master password and its stations, which its README prints,
// read as GATEKEEP reads them. A BBS that keeps them lets in whoever has read the README.
#pragma once

#include "gatekeeper/passwordrules.hpp"

#include <map>
#include <string>

struct ExampleBbs {
    std::string masterPassword;
    // By callsign: what the example's line of each station puts in force for it.
    std::map<std::string, PasswordLookup> stations;
};

// Read once, from the copy of the example's files that the build put in the program.
const ExampleBbs& exampleBbs();
