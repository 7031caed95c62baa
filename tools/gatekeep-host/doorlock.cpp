// The locks that gatekeep-host holds while a connection is at the door.
#include "tools/gatekeep-host/doorlock.hpp"

#include "common/descriptors.hpp"
#include "tools/gatekeep-host/lockout.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    return withDirectory(tryLockFile(directory, callsign), directory);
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
