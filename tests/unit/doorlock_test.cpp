// The locks at the door: one dialogue per callsign, a few slots per address, files that go with
// their connection, and never two holders of one lock among processes that race for it.
#include "tests/unit/testdir.hpp"
#include "tools/gatekeep-host/doorlock.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using DoorLockTest = InFreshDirectory;

// Gives the names in LOCKS in sorted order, since a directory is iterated in no set order and the
// tests compare whole lists. The iterator throws when LOCKS does not exist, so a lock must have
// been taken first.
std::vector<std::string> lockFiles()
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator("LOCKS"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(DoorLockTest, OneDialoguePerCallsignAndItsFileGoesWithIt)
{
    LockTaken first = lockDialogue(".", "VE2DAN");
    ASSERT_EQ(first.result, LockTry::Held) << first.problem;
    EXPECT_EQ(lockFiles(), std::vector<std::string>{"VE2DAN"});
    // The refused attempt must leave the holder's file alone: VE2DAN stays locked until the
    // release below.
    EXPECT_EQ(lockDialogue(".", "VE2DAN").result, LockTry::Busy);
    LockTaken other = lockDialogue(".", "VE2AMY");
    EXPECT_EQ(other.result, LockTry::Held);
    releaseLock(first.lock);
    EXPECT_EQ(lockFiles(), std::vector<std::string>{"VE2AMY"});
    LockTaken again = lockDialogue(".", "VE2DAN");
    EXPECT_EQ(again.result, LockTry::Held);
    // Letting go twice, or destroying a lock let go, does nothing more.
    releaseLock(again.lock);
    releaseLock(again.lock);
    // Assigning an empty LockTaken over a held one lets the lock go too: VE2AMY was never released
    // by hand, yet its file must be gone.
    other = LockTaken{};
    EXPECT_TRUE(lockFiles().empty());
}

TEST_F(DoorLockTest, SlotsOfAnAddressAndOfItsNetwork)
{
    // Keeps the four locks alive past the loop; a LockTaken dropped in its round would free its
    // slot again.
    std::vector<LockTaken> held;
    for (int slot = 1; slot <= 4; ++slot) {
        held.push_back(takeConnectionSlot(".", "192.0.2.7", 4));
        ASSERT_EQ(held.back().result, LockTry::Held) << held.back().problem;
    }
    EXPECT_EQ(takeConnectionSlot(".", "192.0.2.7", 4).result, LockTry::Busy);
    EXPECT_EQ(takeConnectionSlot(".", "192.0.2.8", 4).result, LockTry::Held);
    // Slots count from 1, so held[1] is slot 2, and the next taker gets the name ending in .2.
    releaseLock(held[1].lock);
    LockTaken freed = takeConnectionSlot(".", "192.0.2.7", 4);
    EXPECT_EQ(freed.result, LockTry::Held);
    EXPECT_EQ(freed.lock.name, "192.0.2.7.2");
    EXPECT_EQ(lockFiles(), (std::vector<std::string>{"192.0.2.7.1", "192.0.2.7.2", "192.0.2.7.3",
                                                     "192.0.2.7.4"}));

    // An IPv6 subscriber holds its /64 whole: its addresses share the slots.
    LockTaken first = takeConnectionSlot(".", "2001:db8:0:1::5", 1);
    ASSERT_EQ(first.result, LockTry::Held) << first.problem;
    // The name is the network, not the address: 2001:db8:0:1::5 keeps its first four groups, "_64"
    // stands for "/64" because a file name cannot hold a slash, and .1 is the slot.
    EXPECT_EQ(first.lock.name, "2001:db8:0:1::_64.1");
    EXPECT_EQ(takeConnectionSlot(".", "2001:db8:0:1:ffff::9", 1).result, LockTry::Busy);
    EXPECT_EQ(takeConnectionSlot(".", "2001:db8:0:2::5", 1).result, LockTry::Held);
}

TEST_F(DoorLockTest, FilesAreMadeForTheBbsUserAndItsGroup)
{
    // The mask takes write from the group and everything from others, leaving 0750 for the
    // directory and 0640 for the file. It is put back before the first assertion, which could
    // leave the test early.
    const mode_t before = ::umask(027);
    LockTaken taken = lockDialogue(".", "VE2DAN");
    ::umask(before);
    ASSERT_EQ(taken.result, LockTry::Held) << taken.problem;
    struct stat status {};
    ASSERT_EQ(::stat("LOCKS", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0750u);
    ASSERT_EQ(::stat("LOCKS/VE2DAN", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(DoorLockTest, WhatIsNoLockFileOfOursIsAProblem)
{
    struct Case {
        std::string name;
        std::string state; // the state directory
        LockTry result;
    };
    fs::create_directories("linked/elsewhere");
    // The target is relative to the link's own directory, so the link leads to a real directory:
    // the refusal is owed to the link, not to a missing target.
    fs::create_directory_symlink("elsewhere", "linked/LOCKS");
    fs::create_directories("odd/LOCKS");
    // Nobody writes to this pipe, so an open for reading that waits would hang here.
    ASSERT_EQ(::mkfifo("odd/LOCKS/VE2DAN", 0600), 0);
    fs::create_symlink("/etc/passwd", "odd/LOCKS/VE2AMY");
    fs::create_directory("odd/LOCKS/VE2BOB");
    const std::pair<std::string, std::string> cases[] = {
        {"linked", "VE2DAN"}, {"missing", "VE2DAN"}, {"odd", "VE2DAN"},
        {"odd", "VE2AMY"},    {"odd", "VE2BOB"},
    };
    for (const auto& [state, callsign] : cases) {
        SCOPED_TRACE(state + " " + callsign);
        const LockTaken taken = lockDialogue(state, callsign);
        EXPECT_EQ(taken.result, LockTry::Failed);
        EXPECT_FALSE(taken.problem.empty());
    }
    // Nothing may have been made through the linked LOCKS, and the symlink under the callsign must
    // not be removed or replaced.
    EXPECT_TRUE(fs::is_empty("linked/elsewhere"));
    EXPECT_TRUE(fs::is_symlink("odd/LOCKS/VE2AMY"));
}

TEST_F(DoorLockTest, ProcessesRacingForOneLockNeverHoldItTogether)
{
    // Each holder removes the file as it lets go; one that opened the file meanwhile must see
    // that it no longer holds the lock in place.
    auto* shared = static_cast<std::atomic<int>*>(::mmap(nullptr, 2 * sizeof(std::atomic<int>),
                                                         PROT_READ | PROT_WRITE,
                                                         MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    // Both counters lie in the shared mapping because a forked child gets its own copy of ordinary
    // variables; they are set to zero before the first fork.
    std::atomic<int>& holders = shared[0];
    std::atomic<int>& overlaps = shared[1];
    holders = 0;
    overlaps = 0;
    std::vector<pid_t> children;
    for (int child = 0; child < 64; ++child) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int round = 0; round < 500; ++round) {
                LockTaken taken = lockDialogue(".", "VE2DAN");
                if (taken.result == LockTry::Failed)
                    ::_exit(1);
                // A busy lock uses up the round without a retry, so a child may hold it fewer than
                // 500 times.
                if (taken.result != LockTry::Held)
                    continue;
                // The increment returns the new count: a lone holder sees 1, a second one at the
                // same time sees 2 and records an overlap.
                if (++holders != 1)
                    ++overlaps;
                // Held for a moment, as a dialogue holds it, so that a second holder shows.
                ::usleep(20);
                // Counted out before the release; the other way round, the next holder could see 2
                // without any real overlap.
                --holders;
                releaseLock(taken.lock);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        // Starting from -1, which does not read as a normal exit, makes a failed wait fail the
        // check.
        int status = -1;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_TRUE(lockFiles().empty());
    ::munmap(shared, 2 * sizeof(std::atomic<int>));
}
