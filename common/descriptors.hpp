// The file work under every reader and writer of the programs and the tools: opening a regular
// file without waiting, a bounded wait for a lock, a lock file taken by its name, a write that
// goes on until every byte is out, and every byte of an open file; and the names of a file's owner
// and of the machine, for the lines that the tools write about them.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

// Whether a symbolic link in the place of a name is followed to the file that it names.
enum class Links {
    Follow,
    // A link there, symbolic or hard (a file of more than one name), counts as a file that
    // cannot be opened, for reading or writing.
    Refuse,
};

// A file opened by name, or why not.
struct OpenedFile {
    int descriptor = -1; // -1: not opened
    int error = 0;       // the failed open's errno; 0 when the name is there but no regular file
};

// Opens the name with the open flags given (O_CREAT makes it with the mode before the umask).
// A named pipe or a device where a file is expected could hold a run forever: it is closed again
// and counts as a file that cannot be opened. Opening does not wait, and a regular file never
// blocks afterwards; the descriptor is closed at an exec. With O_NOFOLLOW a file of more than one
// name (a hard link) counts as one that cannot be opened, as a symbolic link does: its error is
// EMLINK.
OpenedFile openRegularFile(const std::string& name, int flags, mode_t mode = 0660);

// openRegularFile for a name in the open directory (AT_FDCWD: a name as openRegularFile takes it).
OpenedFile openRegularFileAt(int directory, const std::string& name, int flags,
                             mode_t mode = 0660);

// The name of the user (a file's owner, say), or its number when it has none.
std::string userName(uid_t user);

// The machine's host name, as the kernel gives it; "localhost" when it gives none.
std::string hostName();

// Whether the two are one file (one device, one inode), whatever names they were found by.
bool isSameFile(const struct stat& one, const struct stat& other);

// How long a run waits for MAIL.IN's lock: other runs hold it for the moment of one write.
constexpr std::chrono::milliseconds lockPatience{10000};

// The lock that a file is shared under: flock, as GATEKEEP takes it on MAIL.IN, or a write lock
// on the whole file through fcntl, as mail readers take it on an mbox.
enum class LockKind { Flock, WholeFileRecord };

// Takes an exclusive lock on the open file, waiting at most about the patience given; false when
// it does not come (errno then one that lockHeldElsewhere knows) or cannot be taken (errno says
// why: a file system without locks, for one). The waiting is counted in the pauses slept, not
// read from a clock, which may stand still.
bool lockWithin(int descriptor, std::chrono::milliseconds patience,
                LockKind kind = LockKind::Flock);

// Whether the errno of a lock that failed says that another holds it (flock says EWOULDBLOCK,
// fcntl EACCES or EAGAIN), or that the wait was cut short by a signal, rather than why it cannot
// be taken at all.
bool lockHeldElsewhere(int error);

// Whether a lock file taken by name waits while another holds it.
enum class LockWait {
    Never,     // a lock held elsewhere is Busy at once
    UntilFree, // as long as it takes: a sysop's edit, which ends when the sysop ends it
    Within,    // about lockPatience for one holder to let go, then Busy: holders that keep it
               // for one update
};

enum class NameLockResult {
    Held,   // the lock is ours, on the file that stands under the name
    Busy,   // another holds it
    Failed, // the file cannot be opened or locked (see error)
};

struct NameLock {
    NameLockResult result = NameLockResult::Failed;
    int descriptor = -1; // with Held: the lock file, open and locked (flock)
    int error = 0;       // with Failed: the errno; 0 when the name is there but no regular file
    bool opened = false; // with Failed: the file was opened, and the lock is what failed
};

// Takes the lock of the lock file NAME of the open directory (AT_FDCWD: NAME is a path), made
// 0660 before the umask when missing; a symbolic link in its place is refused. A lock file that
// this user may read but not write (its mode, its owner, a read-only file system) still locks:
// flock needs no write access, and the file is opened for reading when writing is refused. When
// another holds the lock, `beforeWaiting` (when given) is called once with the open file before the
// first wait. The one who held the lock may have removed its file before letting go: a lock on a
// removed file locks nothing, so the lock is taken again on the file that stands under the name now
// (without waiting, a few times, after which the name counts as Busy).
NameLock lockFileByName(int directory, const std::string& name, LockWait wait,
                        const std::function<void(int descriptor)>& beforeWaiting = {});

// Lets the lock taken by lockFileByName go: its file is removed while it is still held, then
// closed, so that one who opened the file meanwhile sees that it is no longer the one in place.
void releaseFileByName(int directory, const std::string& name, int descriptor);

// Writes every byte at the descriptor's position (a pipe, a connection, a file); false when a
// write fails (a full disk, the file-size limit, a connection gone).
bool writeAll(int descriptor, std::string_view bytes);

// Writes every byte at the offset of the file, whatever its position; false as writeAll.
bool writeAllAt(int descriptor, std::string_view bytes, long long offset);

// writeAllAt that tells how far it came: the count of bytes that landed from the start of them,
// all of them or fewer when a write failed (errno then says why). A caller that must take back
// what it wrote over knows so which bytes changed.
std::size_t writeAt(int descriptor, std::string_view bytes, long long offset);

// Every byte of the open file from its start, whatever its position (a pipe: all that comes
// through it to its end), or its first `limit` bytes when it holds more (a file that a stranger
// may have filled); none when a read fails.
std::optional<std::string> readAllOf(int descriptor,
                                     std::size_t limit = std::numeric_limits<std::size_t>::max());
