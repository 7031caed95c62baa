// Callsigns in the sysop's texts: their shape, where they stand, and the findings that every list
// of callsigns shares.
#pragma once

#include "checkrun.hpp"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

bool isLetter(char byte); // A to Z
bool isDigit(char byte);

// The shape of an amateur callsign, upper case: a prefix that holds a letter, one or two digits,
// and a suffix of one to four letters (W1AW, VE2AMY, 2E0ABC).
bool looksLikeCallsign(const std::string& word);

// A run of letters and digits (either case) of a text, and where it begins.
struct Word {
    std::string text;
    std::size_t offset = 0;
};
std::vector<Word> wordsOf(const std::string& text);

// The word of the text that holds the byte at the offset.
std::string wordAround(const std::string& text, std::size_t offset);

// Without the spaces, TABs and NULs at its end.
std::string trimmedEnd(std::string text);

// Where the stations stand in a text: a callsign is letters and digits, so it can only stand
// inside a run of them. Each run is looked at once, for every part of it that could be a
// station, so the search takes a time in proportion to the text and not to the stations too.
struct Occurrence {
    std::size_t offset = 0; // the first occurrence
    bool asWord = false;    // it stands somewhere as a whole run, not only inside a longer one
};
std::map<std::string, Occurrence> stationsIn(const std::string& text,
                                             const std::set<std::string>& stations);

// Notes every word of the text that looks like a callsign as a station of the run.
void collectStations(CheckRun& run, const std::string& text);

// Callsigns written in lower case never match: every match of the member list, the no-remind
// list, EXEMPT.LIS and the ledger is case-sensitive, and callsigns are upper case. `where` names
// the list in the finding, which stands at the line given.
void checkLowerCaseCallsigns(CheckRun& run, const std::string& name, std::size_t line,
                             const std::string& text, const std::string& where);
// The same over a whole file, each callsign found at its own editor line.
void checkLowerCaseCallsigns(CheckRun& run, const std::string& name, const EditorLines& lines,
                             const std::string& text, const std::string& where);
