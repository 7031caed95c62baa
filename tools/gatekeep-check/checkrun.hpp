// One run of gatekeep-check: the findings so far, and what the files tell each other's checks.
#pragma once

#include "tools/gatekeep-check/check.hpp"
#include "tools/gatekeep-check/doslines.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The BBS directory's entries, read once for the run.
struct DirectoryListing {
    std::vector<std::string> sorted; // the names, sorted
    // An upper-case name and the first entry, in sorted order, that writes it in other case.
    std::map<std::string, std::string> inOtherCase;
};

struct CheckRun {
    std::string zoxDirectory; // KITTY's directory ZOX, an absolute path
    std::string today;        // as todayDate gives it, read once for the whole run
    // Files read from another path than their own name (a file being edited), by the name that
    // the findings give them.
    std::map<std::string, std::string> sources;
    CheckReport report;
    std::set<std::string> stations; // every callsign that the sysop's files name
    std::size_t noRemindLine = 1;   // the line of GATEKEEP.CNF that holds setting 8
    std::size_t memberListLine = 1; // and setting 6
    bool cnfSavedAsUtf8 = false;    // GATEKEEP.CNF holds UTF-8 characters: no code page 437 there
    std::optional<DirectoryListing> listing; // when a check first asks (directoryListing)
};

void addFinding(CheckRun& run, const std::string& file, std::size_t line, Severity severity,
                const std::string& text);

// The text between double quotes, made safe for a terminal.
std::string quoted(const std::string& text);

// The items as a sentence names them: "A", "A and B", "A, B and C".
std::string namedInTurn(const std::vector<std::string>& items);

// Where the file of that name is read from: the name itself, unless the run reads it elsewhere.
std::string sourceOf(const CheckRun& run, const std::string& name);

// The file of that name, read from its source.
DosFile readFileOf(const CheckRun& run, const std::string& name);

// True when something of that name is there, whatever it is (or the run reads it elsewhere).
bool isThere(const CheckRun& run, const std::string& name);
