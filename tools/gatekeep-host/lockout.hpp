// The lockout after refused answers: per key, a count of the answer runs in a row that did not
// admit, and a lock for a while once the count is reached, kept in LOCKOUT.DAT of a state
// directory so that it holds across connections and restarts.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The station's address on a TCP connection (the descriptor is standard input): an IPv4 or IPv6
// address as text, an IPv4 address that comes as IPv6 (::ffff:192.0.2.7) shown as IPv4. None
// for a pipe, a terminal, a file, an AX.25 socket or any socket that is not IP.
std::optional<std::string> peerAddress(int descriptor);

enum class KeyKind {
    CallsignAtAddress, // "CALLSIGN ADDRESS": a station's own key on a connection with an address
    Address,           // "ADDRESS": every callsign from one address (IPv6: its /64 network)
    Callsign,          // "CALLSIGN": on a connection without an address (AX.25, a pipe)
    // "CALLSIGN *": the callsign's refused answers from every address, which a stranger cannot
    // escape by moving to a new address. Its lock holds but at an address from which the
    // callsign was admitted lately.
    CallsignEverywhere,
};

struct LockKey {
    std::string text;
    KeyKind kind = KeyKind::Callsign;
    std::string callsign;    // the callsign without SSID
    std::string addressKey;  // the connection's address as addressKey gives it; empty: none
};

// The keys that a connection counts under: with a peer address "CALLSIGN ADDRESS" and the
// address alone (for IPv6 the /64 network, which one subscriber holds whole), so that a
// stranger's failures elsewhere never lock a member out, and last "CALLSIGN *"; without one the
// callsign alone. The callsign is the one without SSID.
std::vector<LockKey> lockKeys(std::string_view callsign, const std::optional<std::string>& address);

// The key of the address alone: an IPv6 address as its /64 network ("2001:db8::/64"), an IPv4
// address as it is.
std::string addressKey(const std::string& address);

// The numbers of the lockout; gatekeep-host's options fill them.
struct LockoutSettings {
    // Refused answers in a row that lock a callsign's key (two connections of three answers); 0
    // counts none.
    int maxFailures = 6;
    // Refused answers in a row, under any callsign, that lock an address. More than for a
    // callsign: stations behind one address (a club's router, a carrier's NAT) add up, and an
    // Admit does not clear it. 0 counts none.
    int maxAddressFailures = 20;
    // The first lock of a key; each further lock lasts twice as long as the one before.
    int lockMinutes = 15;
    // No lock lasts longer. A key that has stayed this long without a refused answer after its
    // last lock ended is forgotten, its locks with it.
    int maxLockMinutes = 1440;
    // The keys that LOCKOUT.DAT holds at most; no more than 2621 are kept whatever this says.
    std::size_t maxEntries = 1000;
    // Refused answers under a callsign, from every address together, that lock the callsign out
    // at the addresses it was not admitted from lately; cleared by an Admit only, so that each
    // one past the number locks again, for twice as long. 0 counts none.
    int maxCallsignFailures = 10;
    // How long an address from which a callsign was admitted stays its own: there the lock of
    // the callsign alone does not hold, and a second connection may take over its dialogue.
    int knownDays = 30;
    // New users' dialogues that may start in an hour from one address, and from all together;
    // 0: no bound.
    int newUsersPerAddress = 3;
    int newUsersInAll = 30;
};

struct LockEntry {
    int failures = 0;            // refused answers in a row since the last lock or Admit
    int locks = 0;               // the locks so far
    std::time_t lastFailure = 0; // the last refused answer
    std::time_t lockedUntil = 0; // the lock holds while the time is before this; 0: never locked
};

struct LockState {
    std::map<std::string, LockEntry> entries; // by key text
    // "CALLSIGN ADDRESS" (the address as addressKey gives it): the last Admit of the callsign
    // from there, a few addresses a callsign.
    std::map<std::string, std::time_t> known;
    // "CALLSIGN ADDRESS": the last refused answer under the callsign from there since its last
    // Admit, so that the Admit can tell how many addresses tried.
    std::map<std::string, std::time_t> tried;
    // The starts of new users' dialogues in the last hour: the time, and the address key ("-"
    // without an address).
    std::vector<std::pair<std::time_t, std::string>> newUsers;
};

// Whether the callsign was admitted from the address (addressKey) within the known days.
bool isKnownAddress(const LockState& state, std::string_view callsign, std::string_view addressKey,
                    std::time_t now, const LockoutSettings& settings);

// The latest end of a lock in force on any of the keys that holds for the connection (the
// callsign's lock everywhere not at a known address, nor where there is no address), never later
// than the longest lock from now; none when none of them is locked.
std::optional<std::time_t> lockedUntil(const LockState& state, const std::vector<LockKey>& keys,
                                       std::time_t now, const LockoutSettings& settings);

struct NewLock {
    std::string key;
    KeyKind kind = KeyKind::Callsign;
    int minutes = 0;
    std::time_t until = 0;
};

// What a lock of the kind holds, as the log says it: "the callsign at this address", "this
// address", "the callsign".
const char* lockScopeText(KeyKind kind);

// The whole minutes, rounded up, from now to the end of a lock; 0 when it has ended.
long long minutesLeft(std::time_t until, std::time_t now);

// Counts one refused answer under each key whose count is not turned off. A key that reaches its
// number is locked (its count starts again from 0, but for "CALLSIGN *", whose count only an
// Admit clears): 15 minutes the first time, twice as long each further time, never longer than
// the longest lock. A key forgotten by now starts afresh. Returns the locks that this answer set
// and that hold for the connection.
std::vector<NewLock> recordFailure(LockState& state, const std::vector<LockKey>& keys,
                                   std::time_t now, const LockoutSettings& settings);

// What an Admit found of the refused answers under the callsign since its last Admit.
struct RefusedSince {
    int answers = 0;   // refused answers under the callsign, from everywhere
    int addresses = 0; // the addresses that they came from (over the air counts none)
};

// An Admit: the station's own keys are cleared, counts and locks, "CALLSIGN *" with them, and
// with "CALLSIGN ADDRESS" also "CALLSIGN", so that a member locked out over the air by a stranger
// using its callsign gets in again through its password over TCP; the address becomes one the
// callsign is known at. The address alone is left: anyone can be admitted as a new user, and an
// Admit that cleared its address would undo the count of a stranger who tries callsign after
// callsign from there. Returns what was counted under the callsign since its last Admit.
RefusedSince recordAdmit(LockState& state, const std::vector<LockKey>& keys, std::time_t now,
                         const LockoutSettings& settings);

// A new user's dialogue about to start from the address key ("-" without an address): counted
// and true while fewer than the bounds started in the last hour, from the address and in all;
// false, and nothing counted, past them.
bool recordNewUser(LockState& state, const std::string& addressKey, std::time_t now,
                   const LockoutSettings& settings);

// Cuts every lock to the longest lock from now (a clock that ran ahead, a bound lowered), drops
// the keys forgotten by now, then, beyond the most keys, those unlocked that saw their last
// refused answer longest ago, then the locked ones whose lock ends first; drops the known and
// tried addresses older than the known days, beyond a few a callsign, and the new users' starts
// older than an hour.
void pruneLockState(LockState& state, std::time_t now, const LockoutSettings& settings);

// LOCKOUT.DAT's text: a comment line, then one key a line, "FAILURES LOCKS LAST-FAILURE
// LOCKED-UNTIL KEY", one known address a line, "known TIME CALLSIGN ADDRESS", one address that
// tried a line, "tried TIME CALLSIGN ADDRESS", and one new user's start a line, "new TIME
// ADDRESS" (times in seconds since 1970). Reading drops every line that is not of one of these
// forms (a comment, garbage, numbers out of range, a key that no connection could have); a later
// line for a key replaces an earlier one.
LockState parseLockState(std::string_view text);
std::string formatLockState(const LockState& state);

// The state file in its directory.
std::string lockStatePath(const std::string& directory);

struct LockRead {
    LockState state;
    std::string problem; // why the state could not be read; empty when it was
};

// Reads LOCKOUT.DAT without waiting for a lock: every write puts a whole new file in its place.
// A missing file is an empty state. A symbolic link, a file that is no regular file or cannot be
// read is a problem; only the first MiB of a larger file is read.
LockRead readLockState(const std::string& directory);

struct LockCheck {
    std::optional<std::time_t> until; // the lock in force; none when the station may go on
    std::string problem;              // the state could not be read
};

// Whether a connection with these keys is locked out now.
LockCheck checkLockout(const std::string& directory, const std::vector<LockKey>& keys,
                       std::time_t now, const LockoutSettings& settings);

// Whether the callsign was admitted from the address lately, as LOCKOUT.DAT tells; false when it
// cannot be read, or without an address.
bool isKnownAt(const std::string& directory, std::string_view callsign,
               const std::optional<std::string>& address, std::time_t now,
               const LockoutSettings& settings);

struct FailureNoted {
    std::vector<NewLock> locks; // the locks that this refused answer set
    std::string problem;        // the state could not be updated; empty when it was
};

// One refused answer of a connection with these keys, written to LOCKOUT.DAT: the state directory
// is locked (waiting at most 10 seconds), the file read, counted in, pruned, and replaced whole by
// a new file (LOCKOUT.NEW renamed over it, created 0660 before the umask). A symbolic link or a
// file that is no regular file in its place is left as it is, and a problem.
FailureNoted noteRefusedAnswer(const std::string& directory, const std::vector<LockKey>& keys,
                               std::time_t now, const LockoutSettings& settings);

struct AdmitNoted {
    RefusedSince refused; // what was counted under the callsign since its last Admit
    std::string problem;  // the state could not be updated; empty when it was
};

// An Admit of a connection with these keys, written as noteRefusedAnswer writes. Nothing is
// written when the station had nothing to clear and no address to become known at.
AdmitNoted noteAdmit(const std::string& directory, const std::vector<LockKey>& keys,
                     std::time_t now, const LockoutSettings& settings);

struct NewUserNoted {
    bool allowed = false; // the dialogue may start
    std::string problem;  // the state could not be updated; empty when it was
};

// A new user's dialogue about to start from the address, counted as recordNewUser counts it and
// written as noteRefusedAnswer writes.
NewUserNoted noteNewUser(const std::string& directory, const std::optional<std::string>& address,
                         std::time_t now, const LockoutSettings& settings);

// What is locked now, one key a line with the local time its lock ends and its locks so far, for
// gatekeep-host --locks; "nothing is locked" when nothing is.
std::string describeLocks(const LockState& state, std::time_t now);

// Writes describeLocks of the state directory to the stream; the problem, or empty.
std::string showLocks(const std::string& directory, std::time_t now, std::FILE* out);

struct UnlockResult {
    int cleared = 0;     // the keys cleared
    std::string problem; // the state could not be updated; empty when it was
};

// Clears keys as faillock --reset does, for gatekeep-host --unlock KEY: "CALLSIGN ADDRESS" that
// key; a callsign (with or without SSID, any case) that callsign alone and at every address; an
// address that address alone (an IPv6 address also its /64 network) and every callsign at it.
UnlockResult unlockKey(const std::string& directory, std::string_view given, std::time_t now,
                       const LockoutSettings& settings);
