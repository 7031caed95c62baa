// The file work under every reader and writer of the programs and the tools.
#include "common/descriptors.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// One try at the lock; false with errno set when it is held elsewhere or cannot be taken.
bool tryLock(int descriptor, LockKind kind)
{
    if (kind == LockKind::Flock)
        return ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(descriptor, F_SETLK, &whole) == 0;
}

// Writes at the offset, or at the position when there is none; the count of bytes that landed.
std::size_t writeEveryByte(int descriptor, std::string_view bytes, std::optional<long long> offset)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count =
            offset ? ::pwrite(descriptor, bytes.data() + done, bytes.size() - done,
                              static_cast<off_t>(*offset + static_cast<long long>(done)))
                   : ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return done;
        done += static_cast<std::size_t>(count);
    }
    return done;
}

} // namespace

OpenedFile openRegularFile(const std::string& name, int flags, mode_t mode)
{
    return openRegularFileAt(AT_FDCWD, name, flags, mode);
}

OpenedFile openRegularFileAt(int directory, const std::string& name, int flags, mode_t mode)
{
    OpenedFile opened;
    const int descriptor =
        ::openat(directory, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (descriptor < 0) {
        opened.error = errno;
        return opened;
    }
    struct stat status {};
    // A name that must not be a link must not be a second name of another file either: a hard
    // link would carry what is written there into that file as surely as a symbolic one.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return opened;
    }
    if ((flags & O_NOFOLLOW) != 0 && status.st_nlink > 1) {
        ::close(descriptor);
        opened.error = EMLINK;
        return opened;
    }
    opened.descriptor = descriptor;
    return opened;
}

std::string userName(uid_t user)
{
    const passwd* entry = ::getpwuid(user);
    return entry != nullptr ? entry->pw_name : std::to_string(user);
}

std::string hostName()
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
        return "localhost";
    return host;
}

bool isSameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

NameLock lockFileByName(int directory, const std::string& name, LockWait wait,
                        const std::function<void(int descriptor)>& beforeWaiting)
{
    // A file removed by its last holder between our open and our lock is taken again; without a
    // wait, a few times in a row means that the name is busy.
    constexpr int attemptsWithoutWaiting = 8;
    NameLock taken;
    bool toldWaiting = false;
    for (int attempt = 0; wait != LockWait::Never || attempt < attemptsWithoutWaiting;
         ++attempt) {
        OpenedFile opened = openRegularFileAt(directory, name, O_RDWR | O_CREAT | O_NOFOLLOW);
        // A lock file that this user may only read (another user's, a read-only file system)
        // locks all the same: flock needs no write access.
        if (opened.descriptor < 0 && (opened.error == EACCES || opened.error == EROFS)) {
            const OpenedFile readable = openRegularFileAt(directory, name, O_RDONLY | O_NOFOLLOW);
            if (readable.descriptor >= 0 || readable.error == 0)
                opened = readable;
        }
        if (opened.descriptor < 0) {
            taken.error = opened.error;
            return taken;
        }
        const int descriptor = opened.descriptor;
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error != EWOULDBLOCK) {
                ::close(descriptor);
                taken.error = error;
                taken.opened = true;
                return taken;
            }
            if (wait == LockWait::Never) {
                ::close(descriptor);
                taken.result = NameLockResult::Busy;
                return taken;
            }
            if (!toldWaiting && beforeWaiting)
                beforeWaiting(descriptor);
            toldWaiting = true;
            if (wait == LockWait::Within && !lockWithin(descriptor, lockPatience)) {
                ::close(descriptor);
                taken.result = NameLockResult::Busy;
                return taken;
            }
            while (wait == LockWait::UntilFree && ::flock(descriptor, LOCK_EX) != 0) {
                if (errno != EINTR) {
                    taken.error = errno;
                    taken.opened = true;
                    ::close(descriptor);
                    return taken;
                }
            }
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(descriptor, &held) == 0 &&
            ::fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            isSameFile(held, named)) {
            taken.result = NameLockResult::Held;
            taken.descriptor = descriptor;
            return taken;
        }
        ::close(descriptor);
    }
    taken.result = NameLockResult::Busy;
    return taken;
}

void releaseFileByName(int directory, const std::string& name, int descriptor)
{
    if (descriptor < 0)
        return;
    ::unlinkat(directory, name.c_str(), 0);
    ::close(descriptor);
}

bool lockWithin(int descriptor, std::chrono::milliseconds patience, LockKind kind)
{
    std::chrono::milliseconds waited{0};
    std::chrono::milliseconds pause{1};
    for (;;) {
        if (tryLock(descriptor, kind))
            return true;
        if (!lockHeldElsewhere(errno))
            return false;
        if (waited >= patience)
            return false;
        std::this_thread::sleep_for(pause);
        waited += pause;
        pause = std::min(pause * 2, std::chrono::milliseconds{20});
    }
}

bool lockHeldElsewhere(int error)
{
    return error == EWOULDBLOCK || error == EAGAIN || error == EACCES || error == EINTR;
}

bool writeAll(int descriptor, std::string_view bytes)
{
    return writeEveryByte(descriptor, bytes, std::nullopt) == bytes.size();
}

bool writeAllAt(int descriptor, std::string_view bytes, long long offset)
{
    return writeEveryByte(descriptor, bytes, offset) == bytes.size();
}

std::size_t writeAt(int descriptor, std::string_view bytes, long long offset)
{
    return writeEveryByte(descriptor, bytes, offset);
}

std::optional<std::string> readAllOf(int descriptor, std::size_t limit)
{
    std::string content;
    struct stat status {};
    // One byte more than the size, so that a file of the size it had is read to its end at once.
    std::size_t capacity = 64 * 1024;
    if (::fstat(descriptor, &status) == 0 && status.st_size > 0)
        capacity = static_cast<std::size_t>(status.st_size) + 1;
    capacity = std::min(capacity, limit);
    std::size_t length = 0;
    while (length < limit) {
        if (content.size() < length + 1)
            content.resize(std::min(std::max(capacity, content.size() * 2), limit));
        // A pipe has no offsets: it is read from where it stands, which is its start for us.
        ssize_t count = ::pread(descriptor, content.data() + length, content.size() - length,
                                static_cast<off_t>(length));
        if (count < 0 && errno == ESPIPE)
            count = ::read(descriptor, content.data() + length, content.size() - length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        length += static_cast<std::size_t>(count);
    }
    content.resize(length);
    return content;
}
