// Putting the sysop's file back whole: a new file beside it, with its owner, group and mode,
// renamed over it; or, for a file that GATEKEEP appends to, rewritten in place under GATEKEEP's
// own lock, since a GATEKEEP that waits for the lock on the old file would append to a file that
// is no longer there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

// The largest file that gatekeep-edit edits, prints or writes: it holds the file, and the
// editor's text of it, in memory. A larger one is refused before anything of it is read.
constexpr long long fileSizeLimit = 16 * 1024 * 1024;

// The file as it was read under the edit lock.
struct FileOnDisk {
    bool exists = false;
    std::string bytes;
    struct stat status {};
};

// Reads the file at the path: a missing one is a FileOnDisk that does not exist; anything but a
// regular file (a directory, a pipe, a device), a file larger than fileSizeLimit and a read that
// fails give false with the reason, which names the file as `shownName`.
bool readFileOnDisk(const std::string& path, const std::string& shownName, FileOnDisk& file,
                    std::string& problem);

enum class ReplaceOutcome {
    Replaced,
    ChangedMeanwhile, // something else changed the file since it was read: it is left as it is
    Failed,           // the file is left as it was; `problem` says why
};

struct ReplaceResult {
    ReplaceOutcome outcome = ReplaceOutcome::Failed;
    std::string problem; // Failed: why; Replaced: what did not go well after the file was replaced
};

// The mode of a file that does not exist yet: 0600 for PSWD.LIS and GATEKEEP.CNF, which hold
// passwords; 0660 before the umask for the others, as GATEKEEP makes its files.
mode_t newFileMode(const std::string& name);

// Why this user cannot put a new file in the place of the existing one and keep its owner and
// group (only root gives a file to another user, or to a group it is not in); empty when it can.
std::string cannotKeepOwner(const FileOnDisk& file, const std::string& shownName);

// Writes the bytes into a new file in the directory (named after the file, beginning with ".")
// that takes the existing file's owner, group and mode (or newFileMode for a new file; the mode
// given, when one is, whatever the file had), puts it on the disk, and renames it over
// DIRECTORY/NAME, after making sure that the file still holds what was read. The directory is
// put on the disk too.
ReplaceResult replaceByRename(const std::string& directory, const std::string& name,
                              std::string_view bytes, const FileOnDisk& original,
                              std::optional<mode_t> mode = std::nullopt);

// For the files that GATEKEEP appends to (MAIL.IN, a station's .PSW and .NOV): under the file's
// own flock, held only for this, the file is rewritten in place with the edited text (its ^Z end
// marks not included). What GATEKEEP appended since the file was read (at `originalText`'s end,
// over its end marks) stays after the edited text; a file changed otherwise is left as it is, and
// one that grew past fileSizeLimit meanwhile too. A write that does not land whole is taken back:
// the file holds what it held before.
ReplaceResult rewriteInPlace(const std::string& directory, const std::string& name,
                             std::string_view editedText, std::string_view originalText,
                             const FileOnDisk& original);
