// The DOS form of a file, whatever it holds: readable, CR LF line ends, code page 437, one ^Z at
// most at its very end, and a line end after its last line.
#pragma once

#include "tools/gatekeep-check/checkrun.hpp"
#include "tools/gatekeep-check/doslines.hpp"

#include <string>

// How the programs read the file, which decides what its last line without a line end costs.
enum class LastLine {
    Dropped,  // the loop "read until the mark": the last line without a line end is never read
    Taken,    // the loop that tests for the end first: it is read
    NotLines, // read whole, never as lines (the member list): line ends and ^Z mean nothing
    Weighed,  // never read, and what that costs is the file's own check to tell (PSWD.LIS)
};

// What hangs on the file being read as the sysop wrote it, which grades a file that is not.
enum class Stake {
    Door, // who gets in, or the notices (PSWD.LIS, GATEKEEP.CNF): an error
    Text, // a text, a list or a ledger: a warning
};

// What the form of a file leaves to the checks of its content.
struct DosForm {
    // The file was read and its lines are the lines that the sysop wrote. False for a file that
    // is not there or cannot be read, and for one that a Linux editor saved (LF line ends, a
    // UTF-8 byte-order mark): one finding says how to mend it, and every finding about its
    // content would only follow from that one.
    bool contentChecked = false;
    // It holds UTF-8 characters (told once): its bytes above 127 are no code page 437 letters.
    bool savedAsUtf8 = false;
};

// The findings of the form of the file. A file that cannot be read, or that a Linux editor saved,
// is an error when the door hangs on it, else a warning; `unread` says what the programs do with
// a file that they cannot read. A CR without an LF changes nothing for the programs (it ends the
// line), only for the tools: a warning.
DosForm checkDosForm(CheckRun& run, const DosFile& file, LastLine lastLine, Stake stake,
                     const std::string& unread = "the programs read it as empty");

// The severity of what the stake says.
Severity severityOf(Stake stake);

// A line longer than lineLengthLimit, and what the programs make of it (`cost`).
void checkLongLine(CheckRun& run, const DosFile& file, const DosLine& line, Severity severity,
                   const std::string& cost);

// How to turn the text, saved as UTF-8 with LF line ends, into DOS text in its place.
std::string mendingOf(const std::string& name);

// A byte that a Windows editor writes for a letter (Windows-1252, which holds Latin-1's letters)
// and that code page 437 shows as another character, neither a letter of the Latin alphabet: the
// station, and GATEKEEP, read the code page 437 one.
struct WindowsLetter {
    std::size_t offset = std::string::npos; // npos: none in the text
    unsigned char byte = 0;
};
WindowsLetter firstWindowsLetter(const std::string& text);

// "the byte E9, which is é in Windows-1252 but Θ in code page 437" (the two in UTF-8).
std::string describeWindowsLetter(const WindowsLetter& letter);
