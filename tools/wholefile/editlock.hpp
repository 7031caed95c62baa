// One gatekeep-edit at a time for each file, from reading it to replacing it, so that two sysops
// who edit the same file never lose each other's change. The lock is a file of its own beside
// the file, never the file itself: GATEKEEP locks MAIL.IN and a station's .PSW and .NOV files to
// write them, and an editor left open must not keep a notice waiting.
#pragma once

#include <string>

struct EditLock {
    int descriptor = -1;
    std::string path; // DIRECTORY/.NAME.gatekeep-edit-lock
};

// The name of the lock file for the file NAME (also the start of every name that gatekeep-edit
// makes beside the file, which the check leaves out of its copy of the directory).
std::string editFilePrefix(const std::string& name);

// Takes the lock of DIRECTORY/NAME, waiting as long as another gatekeep-edit holds it; the first
// time it must wait it says so once on standard error (`shownName` is the file as the sysop named
// it). None when the lock file cannot be made (a directory that this user cannot write), with
// the reason in `problem`.
bool takeEditLock(const std::string& directory, const std::string& name,
                  const std::string& shownName, EditLock& lock, std::string& problem);

// Removes the lock file and lets the lock go; a gatekeep-edit that waited for it then takes a
// fresh one.
void releaseEditLock(EditLock& lock);
