// The edit lock: a lock file beside the sysop's file, taken with flock and removed when let go.
#include "tools/wholefile/editlock.hpp"

#include "common/descriptors.hpp"
#include "tools/commandline/commandline.hpp"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The process that holds the lock, as it wrote itself into the lock file; empty when unknown.
std::string holderOf(int descriptor)
{
    // At most 31 bytes are read, and the digits end at the first other byte: "4711\n" gives
    // "4711". A read that fails gives -1, so the loop does not run and the holder stays unknown.
    // pread leaves the file offset where it was.
    char text[32] = {};
    const ssize_t count = ::pread(descriptor, text, sizeof text - 1, 0);
    std::string holder;
    for (ssize_t index = 0; index < count && text[index] >= '0' && text[index] <= '9'; ++index)
        holder += text[index];
    return holder;
}

} // namespace

std::string editFilePrefix(const std::string& name)
{
    return "." + name + ".gatekeep-edit";
}

bool takeEditLock(const std::string& directory, const std::string& name,
                  const std::string& shownName, EditLock& lock, std::string& problem)
{
    // For the name MAIL.IN the lock file is .MAIL.IN.gatekeep-edit-lock in the same directory.
    lock.path = directory + "/" + editFilePrefix(name) + "-lock";
    const NameLock taken =
        lockFileByName(AT_FDCWD, lock.path, LockWait::UntilFree, [&](int descriptor) {
            // The number can be missing here: the holder takes the lock first and writes its
            // number afterwards.
            const std::string holder = holderOf(descriptor);
            const std::string process = holder.empty() ? "" : " (process " + holder + ")";
            reportProblem("gatekeep-edit", shownName + " is being edited by another gatekeep-edit" +
                                               process + "; waiting for that edit to end");
        });
    if (taken.result != NameLockResult::Held) {
        if (taken.opened)
            problem = "cannot lock " + lock.path + ": " + std::strerror(taken.error);
        else if (taken.error == 0)
            problem = "the lock file " + lock.path + " is no regular file";
        else
            problem = "cannot make the lock file " + lock.path + ": " + std::strerror(taken.error);
        return false;
    }
    lock.descriptor = taken.descriptor;
    const std::string self = std::to_string(::getpid()) + "\n";
    // Emptied first, so that when the write fails the file names no holder rather than an earlier
    // one. Both results are ignored: the number only serves the waiting message, and the lock does
    // not depend on it.
    if (::ftruncate(lock.descriptor, 0) == 0)
        (void)!::pwrite(lock.descriptor, self.data(), self.size(), 0);
    return true;
}

void releaseEditLock(EditLock& lock)
{
    // The lock file is removed by its name, so lock.path must still be what takeEditLock stored.
    releaseFileByName(AT_FDCWD, lock.path, lock.descriptor);
    lock.descriptor = -1;
}
