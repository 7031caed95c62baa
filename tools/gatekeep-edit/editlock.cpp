// The edit lock: a lock file beside the sysop's file, taken with flock and removed when let go.
#include "tools/gatekeep-edit/editlock.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process that holds the lock, as it wrote itself into the lock file; empty when unknown.
std::string holderOf(int descriptor)
{
    char text[32] = {};
    const ssize_t count = ::pread(descriptor, text, sizeof text - 1, 0);
    std::string holder;
    for (ssize_t index = 0; index < count && text[index] >= '0' && text[index] <= '9'; ++index)
        holder += text[index];
    return holder;
}

bool sameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

} // namespace

std::string editFilePrefix(const std::string& name)
{
    return "." + name + ".gatekeep-edit";
}

bool takeEditLock(const std::string& directory, const std::string& name,
                  const std::string& shownName, EditLock& lock, std::string& problem)
{
    lock.path = directory + "/" + editFilePrefix(name) + "-lock";
    bool toldWaiting = false;
    for (;;) {
        int descriptor =
            ::open(lock.path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0660);
        // A lock file that another sysop made, readable but not writable for this one, still
        // locks: flock needs no write access.
        if (descriptor < 0 && errno == EACCES)
            descriptor = ::open(lock.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (descriptor < 0) {
            problem = "cannot make the lock file " + lock.path + ": " + std::strerror(errno);
            return false;
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {
                problem = "cannot lock " + lock.path + ": " + std::strerror(errno);
                ::close(descriptor);
                return false;
            }
            if (!toldWaiting) {
                const std::string holder = holderOf(descriptor);
                const std::string process = holder.empty() ? "" : " (process " + holder + ")";
                std::fprintf(stderr,
                             "gatekeep-edit: %s is being edited by another gatekeep-edit%s; "
                             "waiting for that edit to end\n",
                             shownName.c_str(), process.c_str());
                toldWaiting = true;
            }
            while (::flock(descriptor, LOCK_EX) != 0) {
                if (errno != EINTR) {
                    problem = "cannot lock " + lock.path + ": " + std::strerror(errno);
                    ::close(descriptor);
                    return false;
                }
            }
        }
        // The one that held the lock removed its file before it let go: a lock on that removed
        // file locks nothing, so take the lock of the file that stands there now.
        struct stat held {};
        struct stat named {};
        if (::fstat(descriptor, &held) == 0 && ::lstat(lock.path.c_str(), &named) == 0 &&
            sameFile(held, named)) {
            lock.descriptor = descriptor;
            const std::string self = std::to_string(::getpid()) + "\n";
            if (::ftruncate(descriptor, 0) == 0)
                (void)!::pwrite(descriptor, self.data(), self.size(), 0);
            return true;
        }
        ::close(descriptor);
    }
}

void releaseEditLock(EditLock& lock)
{
    if (lock.descriptor < 0)
        return;
    ::unlink(lock.path.c_str());
    ::close(lock.descriptor);
    lock.descriptor = -1;
}
