// gatekeep-edit: a sysop's DOS file shown to a Linux editor as UTF-8 with LF line ends, taken
// back as code page 437 with CR LF, checked as gatekeep-check checks it, and put back whole under
// a lock.
#pragma once

#include "tools/commandline/commandline.hpp"

#include <string>

enum class EditMode {
    Edit,   // the file in $VISUAL or $EDITOR
    Print,  // the view on standard output
    Import, // a UTF-8 text written elsewhere, as the new text of the file
};

struct EditRequest {
    EditMode mode = EditMode::Edit;
    std::string file;     // the sysop's file, as named on the command line
    std::string textFile; // Import: the UTF-8 text; "-" for standard input
};

// The exit codes of a request.
enum EditExit {
    editDone = 0,    // the file was replaced, or it is unchanged; Print: the view was written
    editRefused = 1, // the file is left as it was: a character or an error refused, or the sysop
                     // quit, the editor failed, or something else changed the file meanwhile
    editFailed = jobFailedExit, // the file is left as it was: it could not be read, locked or
                                // written
};

// Carries the request out; says what went wrong on standard error, in one line for each thing.
int runEditRequest(const EditRequest& request);
