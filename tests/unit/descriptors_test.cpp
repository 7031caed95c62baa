// The file work under the readers, the writers and the tools: opening only regular files and
// without waiting, a lock wait that ends, writes that say how far they came, whole reads.
#include "common/descriptors.hpp"
#include "tests/unit/testdir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Descriptors = InFreshDirectory;

// A child process that holds the lock on the file until it is told to end (a byte on the pipe);
// fcntl locks are per process, so the holder must be another one.
struct LockHolder {
    pid_t child = -1;
    int release = -1;
    // Tests must check this before they count on the file being locked: it stays false when any
    // step of the setup fails.
    bool locked = false;
    // Two pipes join parent and child: ready carries the child's answer, done keeps the child
    // waiting. The constructor returns only after the answer or the child's end, so the lock is
    // already in place when a test goes on.
    LockHolder(const std::string& name, LockKind kind)
    {
        int ready[2];
        int done[2];
        if (::pipe(ready) != 0 || ::pipe(done) != 0)
            return;
        child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            ::close(done[1]);
            ::alarm(20); // a test that fails before it lets go must not leave the holder behind
            // Opened after the fork, so that the child has an open file of its own. A flock lock
            // belongs to the open file, and a descriptor shared with the parent would not conflict
            // with it.
            const int descriptor = ::open(name.c_str(), O_RDWR);
            struct flock whole {};
            // The start and length stay 0 from the braces, and a length of 0 reaches to the end of
            // the file however long it grows. A write lock needs a descriptor open for writing,
            // hence O_RDWR above.
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            const bool locked = kind == LockKind::Flock
                                    ? ::flock(descriptor, LOCK_EX) == 0
                                    : ::fcntl(descriptor, F_SETLKW, &whole) == 0;
            const char signal = locked ? 'y' : 'n';
            (void)!::write(ready[1], &signal, 1);
            // This read also returns when the last write end of done is closed, which is how the
            // destructor ends the wait. The child had to close its own copy of that end, or it
            // would wait for itself until the alarm.
            char ignored;
            (void)!::read(done[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        // If the child dies without answering, the read meets the end of the pipe and the 'n'
        // stands. That works only because the parent has closed its own write end first.
        char signal = 'n';
        (void)!::read(ready[0], &signal, 1);
        ::close(ready[0]);
        release = done[1];
        locked = signal == 'y';
    }
    // The close must come before the wait, since the child ends only once the pipe is closed.
    // After waitpid the process is gone and its lock with it, so the file is free when the
    // destructor returns.
    ~LockHolder()
    {
        ::close(release);
        if (child > 0)
            ::waitpid(child, nullptr, 0);
    }
};

// Where the lock file is one that a process may read but not write.
enum class ReadOnlyBy {
    Mode,  // its mode and owner: the file is not the process's, nor writable by others
    Mount, // the file system: the directory mounted read-only
};

// A child process that takes the lock file LOCK of the current directory by name where it may
// only read it, and holds it until it is told to end (the holder is destroyed). outcome: 'y' held,
// 'n' not ('error' then says why), 's' the read-only mount could not be made here.
struct ReadOnlyHolder {
    pid_t child = -1;
    int release = -1;
    char outcome = 'n';
    int error = 0;
    explicit ReadOnlyHolder(ReadOnlyBy by)
    {
        int ready[2];
        int done[2];
        if (::pipe(ready) != 0 || ::pipe(done) != 0)
            return;
        child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            ::close(done[1]);
            ::alarm(20);
            const char report[2] = {takeReadOnly(by), 0};
            const NameLock taken =
                report[0] == 'y' ? lockFileByName(AT_FDCWD, "LOCK", LockWait::Never) : NameLock{};
            char message[2 + sizeof(int)] = {report[0], 'n'};
            if (report[0] == 'y' && taken.result != NameLockResult::Held)
                message[0] = 'n';
            std::memcpy(message + 2, &taken.error, sizeof(int));
            (void)!::write(ready[1], message, sizeof message);
            char ignored;
            (void)!::read(done[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        char message[2 + sizeof(int)] = {};
        if (::read(ready[0], message, sizeof message) == static_cast<ssize_t>(sizeof message)) {
            outcome = message[0];
            std::memcpy(&error, message + 2, sizeof(int));
        }
        ::close(ready[0]);
        release = done[1];
    }
    ~ReadOnlyHolder()
    {
        ::close(release);
        if (child > 0)
            ::waitpid(child, nullptr, 0);
    }

    // In the child: makes LOCK readable but not writable to it; 'y' when it is so, 's' when the
    // mount cannot be made, 'n' when the user cannot be changed.
    static char takeReadOnly(ReadOnlyBy by)
    {
        if (by == ReadOnlyBy::Mode) {
            if (::geteuid() != 0)
                return 'y';
            constexpr uid_t nobody = 65534;
            return ::setgroups(0, nullptr) == 0 && ::setresgid(nobody, nobody, nobody) == 0 &&
                           ::setresuid(nobody, nobody, nobody) == 0
                       ? 'y'
                       : 'n';
        }
        const std::string here = std::filesystem::current_path().string();
        const bool mounted = ::unshare(CLONE_NEWNS) == 0 &&
                             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                             ::mount(here.c_str(), here.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                             ::mount(nullptr, here.c_str(), nullptr,
                                     MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0 &&
                             ::chdir(here.c_str()) == 0;
        return mounted ? 'y' : 's';
    }
};

} // namespace

TEST_F(Descriptors, OpenRegularFileTellsWhyNot)
{
    putBytes("FILE.TXT", "x");
    std::filesystem::create_directory("DIR");
    ASSERT_EQ(::mkfifo("PIPE", 0666), 0);
    ::alarm(10); // a named pipe opened with waiting would hold the test for ever
    struct Case {
        std::string name;
        int flags;
        bool opened;
        int error;
    };
    // Error 0 with no descriptor means that the thing exists but is no regular file, as with DIR,
    // PIPE and /dev/null opened for reading. EISDIR and ENXIO are the system's own answers: a
    // directory opened for writing, and a pipe without a reader opened for writing without
    // waiting.
    const Case cases[] = {
        {"FILE.TXT", O_RDONLY, true, 0},      {"FILE.TXT", O_RDWR, true, 0},
        {"MISSING", O_RDONLY, false, ENOENT}, {"DIR", O_RDONLY, false, 0},
        {"DIR", O_RDWR, false, EISDIR},       {"PIPE", O_RDONLY, false, 0},
        {"PIPE", O_WRONLY, false, ENXIO},     {"/dev/null", O_RDONLY, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.flags));
        const OpenedFile opened = openRegularFile(c.name, c.flags);
        EXPECT_EQ(opened.descriptor >= 0, c.opened);
        EXPECT_EQ(opened.error, c.error);
        if (opened.descriptor >= 0) {
            // Close-on-exec keeps the descriptor from leaking into a program that this process
            // starts.
            EXPECT_EQ(::fcntl(opened.descriptor, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
            ::close(opened.descriptor);
        }
    }
    ::alarm(0);
}

TEST_F(Descriptors, OpenRegularFileMakesAMissingFileWithTheModeBeforeTheUmask)
{
    // The mask 027 takes writing from the group and everything from others: 0660 becomes 0640,
    // while 0600 stays as it is.
    const mode_t previous = ::umask(027);
    for (const mode_t mode : {0660, 0600}) {
        SCOPED_TRACE(mode);
        ::unlink("NEW.TXT");
        // The mode counts only when the file is made, so each round has to start without it.
        const OpenedFile opened = openRegularFile("NEW.TXT", O_RDWR | O_CREAT, mode);
        ASSERT_GE(opened.descriptor, 0);
        ::close(opened.descriptor);
        struct stat status {};
        ASSERT_EQ(::stat("NEW.TXT", &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode & ~027u);
    }
    ::umask(previous);
}

TEST_F(Descriptors, LockWithinWaitsOnlyAsLongAsItsPatience)
{
    putBytes("MAIL.IN", "x");
    for (const LockKind kind : {LockKind::Flock, LockKind::WholeFileRecord}) {
        SCOPED_TRACE(kind == LockKind::Flock ? "flock" : "fcntl");
        const int descriptor = ::open("MAIL.IN", O_RDWR);
        ASSERT_GE(descriptor, 0);
        {
            // The inner block sets the holder's lifetime: its destructor at the closing brace
            // frees the lock, and the second try must then succeed.
            LockHolder holder("MAIL.IN", kind);
            ASSERT_TRUE(holder.locked);
            EXPECT_FALSE(lockWithin(descriptor, std::chrono::milliseconds(100), kind));
        }
        EXPECT_TRUE(lockWithin(descriptor, std::chrono::milliseconds(100), kind));
        ::close(descriptor);
    }
    // A descriptor that is not open gives a plain false.
    EXPECT_FALSE(lockWithin(-1, std::chrono::milliseconds(100)));
}

TEST_F(Descriptors, WriteAtTellsHowFarAWriteCameUnderTheFileSizeLimit)
{
    // In a child held to 100 bytes: the bytes up to the limit land, the rest does not.
    struct Case {
        long long offset;
        std::size_t size;
        std::size_t landed;
    };
    // With the limit at 100, a write of 50 bytes at 60 lands bytes 60 to 99, which is 40. At 100
    // there is no room left and nothing lands.
    const Case cases[] = {{0, 50, 50}, {0, 150, 100}, {60, 50, 40}, {100, 10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.size));
        ::unlink("FILE.TXT");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child reports the count through its exit status, which holds only 8 bits: counts up
        // to 100 fit, and 254 and 255 are kept for failures. SIGXFSZ is ignored because it would
        // otherwise end the child at the limit, where now the write fails with an error.
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit bound{100, 100};
            const int descriptor = ::open("FILE.TXT", O_RDWR | O_CREAT, 0600);
            if (::setrlimit(RLIMIT_FSIZE, &bound) != 0 || descriptor < 0)
                ::_exit(255);
            const std::size_t landed = writeAt(descriptor, std::string(c.size, 'y'), c.offset);
            // The same range is written again, so writeAllAt must say true exactly when writeAt
            // landed every byte: true for 50 of 50, false for 40 of 50.
            const bool whole = writeAllAt(descriptor, std::string(c.size, 'y'), c.offset);
            ::_exit(whole == (landed == c.size) ? static_cast<int>(landed) : 254);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(c.landed));
    }
}

TEST_F(Descriptors, ReadAllOfReadsFromTheStartWhereverThePositionIs)
{
    // The CR LF and the 1A must come through as plain bytes, with no translation and no early end.
    const std::string content = std::string(100000, 'a') + "\r\n\x1A" + "end";
    putBytes("FILE.TXT", content);
    const int descriptor = ::open("FILE.TXT", O_RDONLY);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::lseek(descriptor, 500, SEEK_SET), 500);
    EXPECT_EQ(readAllOf(descriptor), content);
    ::close(descriptor);
    putBytes("EMPTY.TXT", "");
    const int empty = ::open("EMPTY.TXT", O_RDONLY);
    // An empty file gives an empty string, which differs from the nullopt of a failed read below.
    EXPECT_EQ(readAllOf(empty), std::string());
    ::close(empty);
    EXPECT_EQ(readAllOf(-1), std::nullopt);
}

TEST_F(Descriptors, ReadAllOfStopsAtItsLimitAndReadsAPipe)
{
    const std::string content(200000, 'q');
    putBytes("FILE.TXT", content);
    const int descriptor = ::open("FILE.TXT", O_RDONLY);
    ASSERT_GE(descriptor, 0);
    // One descriptor serves all the limits, so each call must begin again at the start. The last
    // three limits lie just below, at and above the size of 200000.
    for (const std::size_t limit :
         {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{199999},
          std::size_t{200000}, std::size_t{300000}}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(readAllOf(descriptor, limit), content.substr(0, limit));
    }
    ::close(descriptor);
    // A pipe has no offsets: what comes through it is read to its end, or to the limit.
    for (const std::size_t limit : {std::size_t{100000}, std::size_t{1000000}}) {
        SCOPED_TRACE(limit);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // The writer is a process of its own because the content is larger than a pipe usually
        // holds: a single process would block in the write with nobody reading.
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ::close(ends[0]);
            ::_exit(writeAll(ends[1], content) ? 0 : 1);
        }
        ::close(ends[1]);
        EXPECT_EQ(readAllOf(ends[0], limit), content.substr(0, limit));
        ::close(ends[0]);
        // The writer's status is collected but not checked: when the limit stops the reading
        // early, closing the read end can cut the writer off.
        int status = 0;
        ::waitpid(writer, &status, 0);
    }
}

TEST_F(Descriptors, WriteAllGoesOnUntilEveryByteIsOut)
{
    // A pipe takes 64 KiB before a write must wait for its reader: a larger text is written in
    // several writes.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string text(300000, 'z');
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        ::close(ends[1]);
        std::size_t total = 0;
        char chunk[4096];
        // A count of 0 comes only when every write end is closed, so the child closes its copy
        // first and the parent closes its own after writing.
        for (ssize_t count; (count = ::read(ends[0], chunk, sizeof chunk)) > 0;)
            total += static_cast<std::size_t>(count);
        ::_exit(total == 300000 ? 0 : 1);
    }
    ::close(ends[0]);
    EXPECT_TRUE(writeAll(ends[1], text));
    ::close(ends[1]);
    int status = 0;
    ::waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Descriptors, IsSameFileByDeviceAndInodeWhateverTheName)
{
    putBytes("FILE.TXT", "x");
    putBytes("COPY.TXT", "x");
    ASSERT_EQ(::link("FILE.TXT", "LINKED.TXT"), 0);
    struct Case {
        std::string name;
        bool same;
    };
    const Case cases[] = {{"FILE.TXT", true}, {"LINKED.TXT", true}, {"COPY.TXT", false}};
    struct stat file {};
    ASSERT_EQ(::stat("FILE.TXT", &file), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat other {};
        ASSERT_EQ(::stat(c.name.c_str(), &other), 0);
        EXPECT_EQ(isSameFile(file, other), c.same);
    }
}

TEST_F(Descriptors, LockFileByNameIsBusyWhileHeldAndGoesWithItsFile)
{
    const NameLock first = lockFileByName(AT_FDCWD, "LOCK", LockWait::Never);
    ASSERT_EQ(first.result, NameLockResult::Held) << first.error;
    EXPECT_EQ(::fcntl(first.descriptor, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // flock belongs to the open file: a second open of the name, even here, meets the lock.
    EXPECT_EQ(lockFileByName(AT_FDCWD, "LOCK", LockWait::Never).result, NameLockResult::Busy);
    releaseFileByName(AT_FDCWD, "LOCK", first.descriptor);
    EXPECT_FALSE(std::filesystem::exists("LOCK"));
    const NameLock again = lockFileByName(AT_FDCWD, "LOCK", LockWait::Never);
    EXPECT_EQ(again.result, NameLockResult::Held);
    releaseFileByName(AT_FDCWD, "LOCK", again.descriptor);
    releaseFileByName(AT_FDCWD, "LOCK", -1); // nothing held: nothing to do
}

TEST_F(Descriptors, LockFileByNameTakesTheFileThatStandsUnderTheNameOnceItsHolderLetsGo)
{
    // The holder lets go while the lock is waited for, after its file was replaced under the name
    // or removed: the lock on the file that was opened locks nothing, and the file now in place
    // is the one locked.
    struct Case {
        std::string name;
        bool replaced; // a new file renamed over the name, or the name removed
        LockWait wait;
    };
    const Case cases[] = {{"replaced", true, LockWait::UntilFree},
                          {"removed", false, LockWait::UntilFree},
                          {"replaced, a bounded wait", true, LockWait::Within},
                          {"removed, a bounded wait", false, LockWait::Within}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putBytes("LOCK", "old");
        const int holder = ::open("LOCK", O_RDWR);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        int waits = 0;
        const NameLock taken = lockFileByName(AT_FDCWD, "LOCK", c.wait, [&](int) {
            ++waits;
            if (c.replaced) {
                putBytes("NEW", "new");
                ::rename("NEW", "LOCK");
            } else {
                ::unlink("LOCK");
            }
            ::close(holder);
        });
        ASSERT_EQ(taken.result, NameLockResult::Held) << taken.error;
        EXPECT_EQ(waits, 1);
        struct stat held {};
        struct stat named {};
        ASSERT_EQ(::fstat(taken.descriptor, &held), 0);
        ASSERT_EQ(::stat("LOCK", &named), 0);
        EXPECT_TRUE(isSameFile(held, named));
        EXPECT_EQ(held.st_size, c.replaced ? 3 : 0);
        EXPECT_EQ(lockFileByName(AT_FDCWD, "LOCK", LockWait::Never).result, NameLockResult::Busy);
        releaseFileByName(AT_FDCWD, "LOCK", taken.descriptor);
    }
}

TEST_F(Descriptors, ABoundedWaitForALockFileByNameEnds)
{
    const NameLock holder = lockFileByName(AT_FDCWD, "LOCK", LockWait::Never);
    ASSERT_EQ(holder.result, NameLockResult::Held);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lockFileByName(AT_FDCWD, "LOCK", LockWait::Within).result, NameLockResult::Busy);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, lockPatience);
    EXPECT_LT(waited, lockPatience + std::chrono::seconds(10));
    releaseFileByName(AT_FDCWD, "LOCK", holder.descriptor);
}

TEST_F(Descriptors, LockFileByNameRefusesWhatIsNoRegularFileOfOurs)
{
    std::filesystem::create_directory("DIR");
    ASSERT_EQ(::mkfifo("PIPE", 0600), 0);
    std::filesystem::create_symlink("FILE.TXT", "LINK");
    putBytes("FILE.TXT", "x");
    ::alarm(10); // a named pipe opened with waiting would hold the test for ever
    struct Case {
        std::string name;
        int error;
    };
    const Case cases[] = {{"DIR", EISDIR}, {"PIPE", 0}, {"LINK", ELOOP}, {"NO/LOCK", ENOENT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NameLock taken = lockFileByName(AT_FDCWD, c.name, LockWait::UntilFree);
        EXPECT_EQ(taken.result, NameLockResult::Failed);
        EXPECT_EQ(taken.error, c.error);
        EXPECT_FALSE(taken.opened);
        EXPECT_EQ(taken.descriptor, -1);
    }
    ::alarm(0);
    EXPECT_EQ(bytesOf("FILE.TXT"), "x");
}

TEST_F(Descriptors, LockFileByNameLocksAFileThatItMayReadButNotWrite)
{
    // Another process takes the lock where it may read the lock file but not write it: another
    // user's file (root may write any file, so a test run as root takes it as nobody), or a file
    // on a file system mounted read-only (in a mount namespace of its own). Its lock holds
    // against this process, and goes with it.
    struct Case {
        std::string name;
        ReadOnlyBy by;
    };
    const Case cases[] = {{"another user's file", ReadOnlyBy::Mode},
                          {"a read-only file system", ReadOnlyBy::Mount}};
    ASSERT_EQ(::chmod(".", 0755), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putBytes("LOCK", "");
        ASSERT_EQ(::chmod("LOCK", 0444), 0);
        {
            ReadOnlyHolder holder(c.by);
            if (holder.outcome == 's') {
                std::cout << "no mount namespace here: " << c.name << " not tried\n";
                continue;
            }
            ASSERT_EQ(holder.outcome, 'y') << "the lock was not taken: " << holder.error;
            EXPECT_EQ(lockFileByName(AT_FDCWD, "LOCK", LockWait::Never).result,
                      NameLockResult::Busy);
        }
        const NameLock after = lockFileByName(AT_FDCWD, "LOCK", LockWait::Never);
        EXPECT_EQ(after.result, NameLockResult::Held);
        releaseFileByName(AT_FDCWD, "LOCK", after.descriptor);
    }
}
