// The users file of gatekeep-host: the stations that the host knows, read and added to.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

// The text without the spaces and TABs around it; empty when it holds nothing else.
std::string_view withoutSpacesAround(std::string_view text);

enum class Acquaintance { Known, New, Unknowable };

// The users file as a look at it left it: which file it was, and the start of its last line that
// ended in a CR, from where a later look at the same file goes on.
struct UsersFileSeen {
    bool read = false; // false: no file was read
    dev_t device = 0;
    ino_t inode = 0;
    long long lastEndedLineOffset = 0;
};

// Whether the users file lists the station, a line of its own, read by the line rules of the
// BBS's files (CR LF ends a line, a last line without one counts; spaces and TABs around the
// callsign do not). A missing file lists nobody yet: it is made at the first Admit. A file that
// is there but cannot be read (no read permission, a directory, a read error) tells nothing:
// taking every station for a new one would let a listed station in by the new-user rule, without
// its password. So does a file with a line that ends in LF alone, which these rules read as one
// line with the next: the stations on it would all be new. And so does a line longer than the
// reader holds (lineLengthLimit): the file is searched a block at a time, in the same small
// memory whatever its shape, and the station could stand in the part of such a line that is not
// held. `seen` tells addStation where this look ended.
Acquaintance acquaintanceOf(const std::string& usersPath, const std::string& listed,
                            std::string& problem, UsersFileSeen& seen);

// Adds the station to the users file as one whole line ending in CR LF, under an exclusive
// lock, so that connections side by side lose no station and list none twice. A last line
// without a line end gets one first; ^Z bytes that end the file are written over; a line that
// does not land whole is taken back. The file is made, when missing, as GATEKEEP makes its
// files: 0660 before the umask. Under the lock the file is looked at again, from where the look
// that `seen` tells of ended when it is still that file, whole otherwise (a station that was
// written into the middle of the same file meanwhile is then listed twice, which changes nothing
// for it). Returns the problem, empty when the station is listed.
std::string addStation(const std::string& usersPath, const std::string& listed, UsersFileSeen seen);
