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
    // The holder's process number, for a later connection of the callsign that may end this one.
    if (taken.result == LockTry::Held) {
        const std::string holder = std::to_string(::getpid()) + "\n";
        if (::ftruncate(taken.lock.descriptor, 0) != 0 ||
            ::pwrite(taken.lock.descriptor, holder.data(), holder.size(), 0) !=
                static_cast<ssize_t>(holder.size())) {
            LockTaken failed;
            failed.problem = "cannot write the lock file " + callsign + ": " + errorText();
            return failed;
        }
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
    char text[24] = {};
    struct stat status {};
    const bool usable = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                        status.st_nlink == 1;
    const ssize_t length = usable ? ::pread(descriptor, text, sizeof text - 1, 0) : -1;
    // A file that is not locked has no holder left to end.
    const bool held = usable && ::flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    if (!held || length < 2 || text[length - 1] != '\n')
        return false;
    long long pid = 0;
    for (ssize_t index = 0; index + 1 < length; ++index) {
        if (text[index] < '0' || text[index] > '9' || pid > 4194304)
            return false;
        pid = pid * 10 + (text[index] - '0');
    }
    if (pid <= 1 || pid == ::getpid())
        return false;
    // Only a gatekeep-host is ended: a number left by a holder that died may name another
    // process by now.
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
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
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
