// The BBS directory itself and MAIL.IN: what GATEKEEP must be able to write.
#include "directory.hpp"

#include <sys/stat.h>
#include <unistd.h>

void checkWriting(CheckRun& run)
{
    if (access(".", W_OK) != 0)
        addFinding(run, ".", 1, Severity::Error,
                   "this user cannot write the BBS directory: GATEKEEP can save no challenge and "
                   "no answers file; run gatekeep-check as the user that runs the BBS, and give "
                   "that user the directory");
    const std::string mail = sourceOf(run, "MAIL.IN");
    struct stat status {};
    if (stat(mail.c_str(), &status) != 0)
        return;
    if (!S_ISREG(status.st_mode))
        addFinding(run, "MAIL.IN", 1, Severity::Error,
                   "is not a regular file: no notice reaches the sysop; remove it, GATEKEEP "
                   "makes the file");
    else if (access(mail.c_str(), W_OK) != 0)
        addFinding(run, "MAIL.IN", 1, Severity::Error,
                   "this user cannot write MAIL.IN: every notice is lost; give the user that "
                   "runs the BBS write permission");
}
