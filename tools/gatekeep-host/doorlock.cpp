// The locks that gatekeep-host holds while a connection is at the door.
#include "tools/gatekeep-host/doorlock.hpp"

#include "common/descriptors.hpp"
#include "tools/gatekeep-host/lockout.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const char* const locksName = "LOCKS";

std::string errorText()
{
    return std::strerror(errno);
}

// The LOCKS directory of the state directory, made when missing (0770 before the umask, as
// GATEKEEP makes its files 0660); a symbolic link in its place is refused.
int openLocksDirectory(const std::string& stateDirectory, std::string& problem)
{
    const std::string path = stateDirectory + "/" + locksName;
    if (::mkdir(path.c_str(), 0770) != 0 && errno != EEXIST) {
        problem = "cannot make " + path + ": " + errorText();
        return -1;
    }
    const int directory = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory < 0)
        problem = "cannot open " + path + ": " + errorText();
    return directory;
}

// Tries the lock of one file of the directory, which the taken lock then owns the directory of.
LockTaken tryLockFile(int directory, const std::string& name)
{
    LockTaken taken;
    const NameLock named = lockFileByName(directory, name, LockWait::Never);
    if (named.result == NameLockResult::Held) {
        taken.result = LockTry::Held;
        taken.lock.descriptor = named.descriptor;
        taken.lock.name = name;
    } else if (named.result == NameLockResult::Busy) {
        taken.result = LockTry::Busy;
    } else if (named.opened) {
        taken.problem = "cannot lock " + name + ": " + std::strerror(named.error);
    } else if (named.error == 0) {
        taken.problem = "the lock file " + name + " is no regular file";
    } else {
        taken.problem = "cannot open the lock file " + name + ": " + std::strerror(named.error);
    }
    return taken;
}

// The lock taken owns the directory; any other result closes it.
LockTaken withDirectory(LockTaken taken, int directory)
{
    if (taken.result == LockTry::Held)
        taken.lock.directory = directory;
    else
        ::close(directory);
    return taken;
}

std::string slotBaseOf(const std::string& address)
{
    std::string base = addressKey(address);
    for (char& byte : base) {
        if (byte == '/')
            byte = '_';
    }
    return base;
}

} // namespace

HeldLock::HeldLock(HeldLock&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)),
      directory(std::exchange(other.directory, -1)), name(std::move(other.name))
{
}

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept
{
    if (this != &other) {
        releaseLock(*this);
        descriptor = std::exchange(other.descriptor, -1);
        directory = std::exchange(other.directory, -1);
        name = std::move(other.name);
    }
    return *this;
}

HeldLock::~HeldLock()
{
    releaseLock(*this);
}

LockTaken lockDialogue(const std::string& stateDirectory, const std::string& callsign)
{
    LockTaken taken;
    const int directory = openLocksDirectory(stateDirectory, taken.problem);
    if (directory < 0)
        return taken;
    taken = withDirectory(tryLockFile(directory, callsign), directory);
    // A read lock of the kernel's record locks beside the flock names the holder's process to
    // a later connection of the callsign that may end this one (F_GETLK), with nothing written
    // into the file, which is removed at once when the dialogue ends.
    if (taken.result == LockTry::Held) {
        struct flock holder {};
        holder.l_type = F_RDLCK;
        holder.l_whence = SEEK_SET;
        (void)::fcntl(taken.lock.descriptor, F_SETLK, &holder);
    }
    return taken;
}

bool endDialogueHolder(const std::string& stateDirectory, const std::string& callsign)
{
    const int descriptor =
        ::open((stateDirectory + "/" + locksName + "/" + callsign).c_str(),
               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status {};
    struct flock holder {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    const bool named = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                       status.st_nlink == 1 && ::fcntl(descriptor, F_GETLK, &holder) == 0 &&
                       holder.l_type == F_RDLCK;
    // A file that is not locked has no holder left to end.
    const bool held =
        named && ::flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    const pid_t pid = holder.l_pid;
    if (!held || pid <= 1 || pid == ::getpid())
        return false;
    // Only a gatekeep-host is ended.
    const int comm = ::open(("/proc/" + std::to_string(pid) + "/comm").c_str(),
                            O_RDONLY | O_CLOEXEC);
    if (comm < 0)
        return false;
    char name[32] = {};
    const ssize_t nameLength = ::read(comm, name, sizeof name - 1);
    ::close(comm);
    if (nameLength <= 0 || std::string_view(name, static_cast<std::size_t>(nameLength)) !=
                               "gatekeep-host\n")
        return false;
    return ::kill(pid, SIGTERM) == 0;
}

LockTaken takeConnectionSlot(const std::string& stateDirectory, const std::string& address,
                             int slots)
{
    LockTaken taken;
    const int directory = openLocksDirectory(stateDirectory, taken.problem);
    if (directory < 0)
        return taken;
    const std::string base = slotBaseOf(address);
    taken.result = LockTry::Busy;
    for (int slot = 1; slot <= slots; ++slot) {
        taken = tryLockFile(directory, base + "." + std::to_string(slot));
        if (taken.result != LockTry::Busy)
            break;
    }
    return withDirectory(std::move(taken), directory);
}

void releaseLock(HeldLock& lock)
{
    releaseFileByName(lock.directory, lock.name, lock.descriptor);
    if (lock.directory >= 0)
        ::close(lock.directory);
    lock.descriptor = -1;
    lock.directory = -1;
}
