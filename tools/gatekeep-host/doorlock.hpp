// The locks that gatekeep-host holds while a connection is at the door: the dialogue of a
// callsign, one at a time, and one of the slots of a peer address, a few at a time. Each is a
// file of the subdirectory LOCKS of the state directory, locked (flock) while it is held and
// removed when it is let go, so that the directory holds no more files than there are
// connections at the door, whatever the number of callsigns and addresses that come.
#pragma once

#include <string>

// A lock held; letting it go (or destroying it) removes its file and closes it.
struct HeldLock {
    int descriptor = -1; // the locked file; -1: nothing held
    int directory = -1;  // the LOCKS directory, open
    std::string name;    // the file's name in it

    HeldLock() = default;
    HeldLock(HeldLock&& other) noexcept;
    HeldLock& operator=(HeldLock&& other) noexcept;
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock();
};

enum class LockTry {
    Held,   // the lock is ours
    Busy,   // another connection holds it (every slot of the address)
    Failed, // the lock could not be taken (see problem)
};

struct LockTaken {
    LockTry result = LockTry::Failed;
    HeldLock lock;       // with Held
    std::string problem; // with Failed
};

// The lock of the callsign's dialogue (the callsign without SSID, as GATEKEEP names the files
// of the station): the file LOCKS/CALLSIGN, whose record lock names the holder's process. Never
// waits.
LockTaken lockDialogue(const std::string& stateDirectory, const std::string& callsign);

// Asks the gatekeep-host that holds the callsign's dialogue to end it (SIGTERM to the process
// that its lock file's record lock names, when the file is still locked and the process is a
// gatekeep-host);
// false when there was no such holder to ask.
bool endDialogueHolder(const std::string& stateDirectory, const std::string& callsign);

// One of the slots of the peer address (an IPv6 address counts as its /64 network, as the
// lockout counts it): the files LOCKS/ADDRESS.1 to LOCKS/ADDRESS.N, with "_" for the "/" of a
// network. Busy when all of them are held. Never waits.
LockTaken takeConnectionSlot(const std::string& stateDirectory, const std::string& address,
                             int slots);

// Lets the lock go: its file is removed while it is still held, then closed, so that a
// connection that opened the file meanwhile sees that it is no longer the one in place. Nothing
// for a lock not held.
void releaseLock(HeldLock& lock);
