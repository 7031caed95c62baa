// gatekeep-check's findings for a file as it would be after an edit, got without touching the BBS
// directory: the check runs in a private stand-in for the directory that holds the new text.
#pragma once

#include "tools/gatekeep-check/check.hpp"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Where the file is read: the directory in which GATEKEEP stands (or KITTY's ZOX, for KITTY.DAT
// and KITTY.CNF in a directory named ZOX) and the file's name in it.
struct CandidatePlace {
    std::string directory; // absolute
    std::string name;
};

struct CandidateFindings {
    std::vector<Finding> findings; // the file's own, in the check's order, named as the check does
    std::string problem;           // set when the check could not be run
};

// Checks the file with the bytes and the mode it would have. The stand-in is made in
// `scratchDirectory` (private to this user) and removed again: every other entry of the
// directory is a symbolic link to the real one, so the check reads the other files, their modes
// and the subdirectories as they are, and nothing of the directory is copied or changed. Only
// the findings about the file itself are kept: those about the others do not come from the edit.
CandidateFindings checkCandidate(const CandidatePlace& place, std::string_view bytes, mode_t mode,
                                 const std::string& scratchDirectory);
