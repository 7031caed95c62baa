// The field splitter of a run, and the letter-case and callsign rules of text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One per run, owned by the program's run and handed to every caller: its position belongs to
// the splitter, not to a text, so a new text goes on from where the last one left it until reset.
struct FieldSplitter {
    char delimiter = ';';
    std::size_t position = 0;
};

void setDelimiter(FieldSplitter& splitter, char delimiter);
void resetPosition(FieldSplitter& splitter);

// The next field from the shared position: spaces and TABs before it are skipped, it runs to the
// next delimiter (which is passed over) or the end, and keeps any spaces at its end. Empty text
// once the text is used up; a field that begins with the delimiter is empty.
std::string nextField(FieldSplitter& splitter, std::string_view text);

// a to z become A to Z; every other byte, accented letters included, stays.
std::string upperCase(std::string_view text);

// True when the callsign is not empty and stands in the text as it is, letter case significant.
bool containsCallsign(std::string_view text, std::string_view callsign);

// Where the callsign first stands in the text from `from` on (letter case significant), or npos;
// npos for an empty callsign. Fast over a large text: it looks for one byte of the callsign with
// memchr, the last letter, which varies most between callsigns that share a prefix.
std::size_t findCallsign(std::string_view text, std::string_view callsign, std::size_t from = 0);
