// gatekeep-check: what GATEKEEP and KITTY will read in a BBS directory, and what will surprise a
// station or the sysop, found before a station finds it. Reads files; never changes one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class Severity { Note, Warning, Error };

// One finding, shown as FILE:LINE: error|warning|note: text.
struct Finding {
    std::string file;
    std::size_t line = 1;
    Severity severity = Severity::Note;
    std::string text;
};

struct CheckReport {
    std::vector<std::string> settings; // the nine settings as GATEKEEP takes them, one a line
    std::vector<Finding> findings;     // in the order in which the files are checked
};

// Checks the BBS directory in which the process now stands (GATEKEEP's current directory) and
// KITTY's directory ZOX (an absolute path).
CheckReport checkBbsDirectory(const std::string& zoxDirectory);

// The findings that name one file of the BBS directory, by the name that the findings give it
// (PSWD.LIS; the ledger's path as setting 7 writes it; KITTY's files as zoxDirectory followed by
// /KITTY.DAT or /KITTY.CNF), with its content read from `contentPath` in its place: an edited
// copy, checked before it replaces the file. The rest of the directory is read as it is. The
// checks of each kind of file live in the source file named for it (settings, passwordlist,
// exemptlist, memberlists, questionnaire, bulletins, kittyfiles, directory, dosform).
std::vector<Finding> checkFileInPlace(const std::string& zoxDirectory, const std::string& name,
                                      const std::string& contentPath);

// A finding as one line, without its line end.
std::string formatFinding(const Finding& finding);

// 0 when there is no warning and no error, 1 with warnings only, 2 with an error.
int checkExitCode(const CheckReport& report);

// Bytes made safe for a terminal: the bytes above 127 as the code page 437 characters that they
// are, in UTF-8; CR as ^M, the other control bytes and DEL as \xNN.
std::string visibleText(const std::string& text);
