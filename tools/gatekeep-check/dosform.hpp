// The DOS form of a file, whatever it holds: readable, CR LF line ends, code page 437, one ^Z at
// most at its very end, and a line end after its last line.
#pragma once

#include "checkrun.hpp"
#include "doslines.hpp"

#include <string>

// How the programs read the file, which decides what its last line without a line end costs.
enum class LastLine {
    Dropped,  // the loop "read until the mark": the last line without a line end is never read
    Taken,    // the loop that tests for the end first: it is read
    NotLines, // read whole, never as lines (the member list): line ends and ^Z mean nothing
};

// The findings of the file's form. A file that cannot be read is an error when the programs
// `mustRead` it, else a warning; `unread` says what the programs then do.
void checkDosForm(CheckRun& run, const DosFile& file, LastLine lastLine, bool mustRead,
                  const std::string& unread = "the programs read it as empty");
