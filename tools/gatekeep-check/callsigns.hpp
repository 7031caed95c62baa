// Callsigns in the sysop's texts: their shape, where they stand, and the findings that every list
// of callsigns shares.
#pragma once

#include "tools/gatekeep-check/checkrun.hpp"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

bool isLetter(char byte); // A to Z
bool isDigit(char byte);
bool isWordByte(char byte); // a letter of either case or a digit: a byte of a word

// The shape of an amateur callsign, upper case: a prefix that holds a letter, one or two digits,
// and a suffix of one to four letters (W1AW, VE2AMY, 2E0ABC).
bool looksLikeCallsign(const std::string& word);

// A run of letters and digits (either case) of a text, and where it begins.
struct Word {
    std::string text;
    std::size_t offset = 0;
};
std::vector<Word> wordsOf(const std::string& text);

// Without the spaces, TABs and NULs at its end.
std::string trimmedEnd(std::string text);

// A run of letters and digits (either case) of a file, or a piece of a run too long to hold: the
// pieces of one run overlap, so that every part of it as long as a callsign stands whole in one.
struct WordPiece {
    std::string_view text;
    std::uint64_t offset = 0;   // in the file
    std::size_t editorLine = 1; // the line of an editor (LF counted) at which it stands
    bool whole = true;          // the whole run, not a piece of a longer one
    // The parts of the piece to look at begin before this: the later ones begin again in the next
    // piece, which repeats them.
    std::size_t freshStarts = 0;
};

// The words of a file, read block by block and never held whole, each given to `take` (valid
// during the call): a run longer than a few hundred bytes comes in overlapping pieces.
void forEachWordOf(const DosFile& file, const std::function<void(const WordPiece&)>& take);

// The words of a text, all whole, standing at the editor line given.
void forEachWordOf(const std::string& text, std::size_t editorLine,
                   const std::function<void(const WordPiece&)>& take);

// Where the stations stand in a text: a callsign is letters and digits, so it can only stand
// inside a run of them. Each run is looked at once, for every part of it that could be a station,
// so the search takes a time in proportion to the text and not to the stations too.
struct Occurrence {
    std::uint64_t offset = 0;   // the first occurrence
    std::size_t editorLine = 1; // and its line
    std::string word;           // the run (or the piece of it) that holds it there
};
// The stations that a text holds only inside a longer run: a station seen as a whole run once is
// looked for no more.
struct StationSearch {
    const std::set<std::string>* stations = nullptr;
    bool hashed = false; // `wanted` holds the stations not seen as a whole run yet
    std::unordered_set<std::string_view> wanted;
    std::set<std::string> seenAsWord; // otherwise: the stations seen as a whole run
    std::set<std::size_t> lengths;    // of the stations
    // The first two bytes of the stations (the first byte alone for a station of one), so that
    // a part of a run that begins as no station does is passed over at once.
    std::bitset<65536> firstPairs;
    std::bitset<256> singles;
    std::map<std::string, Occurrence> found; // seen inside a longer run, and never as one
};
// A search over a long text (the member list) hashes the stations first; one over a short text
// (the no-remind list) looks each part up among them.
enum class TextLength { Long, Short };
StationSearch stationSearchFor(const std::set<std::string>& stations, TextLength length);
void searchStationsIn(StationSearch& search, const WordPiece& piece);

// Notes every word that looks like a callsign as a station of the run.
void collectStation(CheckRun& run, const WordPiece& piece);
void collectStations(CheckRun& run, const std::string& text);

// Callsigns written in lower case never match: every match of the member list, the no-remind
// list, EXEMPT.LIS and the ledger is case-sensitive, and callsigns are upper case. `where` names
// the list in the finding, which stands at the word's line.
void checkLowerCaseCallsign(CheckRun& run, const std::string& name, const WordPiece& piece,
                            const std::string& where);
// The same for every word of a text, which stands at the line given.
void checkLowerCaseCallsigns(CheckRun& run, const std::string& name, std::size_t line,
                             const std::string& text, const std::string& where);
