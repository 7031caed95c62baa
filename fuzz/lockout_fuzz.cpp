// gatekeep-host's lockout state read from any bytes in LOCKOUT.DAT, then refused answers and
// Admits of a few stations driven by the input: the file read as the rules read it, written and
// read again to the same state, every count, lock and pruning as the rules say, and the file on
// disk the same as the state held in memory.
#include "fuzz/support.hpp"

#include "tools/gatekeep-host/lockout.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <set>

namespace {

// The bounds of the state file as the host setup guide states them: a line of at most 400
// bytes, numbers of 1 to 18 digits, at most 1,000,000 refused answers and 1,000 locks, times up
// to 2^40 seconds, a key of the longest callsign (251 letters and digits), a space and the
// longest address that inet_ntop writes ("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255"), and,
// as lockout.hpp says, no more keys than the first MiB of the file, which alone is read, holds
// lines of 400 bytes.
constexpr std::size_t longestLine = 400;
constexpr std::size_t mostDigits = 18;
constexpr std::string_view mostFailures = "1000000";
constexpr std::string_view mostLocks = "1000";
constexpr std::string_view latestTime = "1099511627776";
const std::size_t longestKey =
    251 + 1 + std::string_view("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255").size();
constexpr std::size_t mostEntries = 2621;
const int mostLockCount = std::stoi(std::string(mostLocks));

struct Station {
    std::string callsign;
    std::optional<std::string> address; // none: a connection without an address
};

// Stations that share callsigns and addresses (the last two IPv6 ones one /64 network), and the
// longest key that a connection makes: the longest callsign at the longest IPv6 address.
const Station stations[] = {
    {"N0CALL", std::nullopt},
    {"N0CALL", "192.0.2.7"},
    {"VE2DAN", "192.0.2.7"},
    {"VE2DAN", std::nullopt},
    {std::string(251, 'K'), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe"},
    {"VE2DAN", "2001:db8:0:1::1"},
    {"N0CALL", "2001:db8::1"},
    {"VE2RLY", "2001:db8::2"},
};

std::vector<LockKey> keysOf(const Station& station)
{
    return lockKeys(station.callsign, station.address);
}

bool sameEntry(const LockEntry& left, const LockEntry& right)
{
    return left.failures == right.failures && left.locks == right.locks &&
           left.lastFailure == right.lastFailure && left.lockedUntil == right.lockedUntil;
}

bool sameState(const LockState& left, const LockState& right)
{
    if (left.entries.size() != right.entries.size())
        return false;
    for (auto l = left.entries.begin(), r = right.entries.begin(); l != left.entries.end();
         ++l, ++r) {
        if (l->first != r->first || !sameEntry(l->second, r->second))
            return false;
    }
    return true;
}

// A number of the file: its digits compared with the bound's as texts, the shorter one (without
// its leading zeros) or, of the same length, the one that sorts first being the smaller.
std::optional<long long> modelNumber(std::string_view digits, std::string_view bound)
{
    if (digits.empty() || digits.size() > mostDigits ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const std::string_view significant =
        digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    if (significant.size() > bound.size() ||
        (significant.size() == bound.size() && significant > bound))
        return std::nullopt;
    return significant.empty() ? 0 : std::stoll(std::string(significant));
}

bool modelKey(std::string_view key)
{
    if (key.empty() || key.size() > longestKey || key.front() == ' ' || key.back() == ' ')
        return false;
    std::size_t spaces = 0;
    for (const char byte : key) {
        if (byte == ' ')
            ++spaces;
        else if (byte <= ' ' || byte >= 127)
            return false;
    }
    return spaces <= 1;
}

// The state file read by the rules: lines ended by LF, of at most 400 bytes, four numbers and a
// key with one space between; a later line for a key replaces an earlier one.
LockState modelParse(std::string_view text)
{
    LockState state;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            break;
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() > longestLine)
            continue;
        std::string_view words[5];
        std::size_t from = 0;
        bool whole = true;
        for (int index = 0; index < 4 && whole; ++index) {
            const std::size_t space = line.find(' ', from);
            whole = space != std::string_view::npos;
            if (whole)
                words[index] = line.substr(from, space - from);
            from = space + 1;
        }
        if (!whole)
            continue;
        words[4] = line.substr(from);
        const std::optional<long long> failures = modelNumber(words[0], mostFailures);
        const std::optional<long long> locks = modelNumber(words[1], mostLocks);
        const std::optional<long long> last = modelNumber(words[2], latestTime);
        const std::optional<long long> until = modelNumber(words[3], latestTime);
        if (!failures || !locks || !last || !until || !modelKey(words[4]))
            continue;
        state.entries[std::string(words[4])] =
            LockEntry{static_cast<int>(*failures), static_cast<int>(*locks),
                      static_cast<std::time_t>(*last), static_cast<std::time_t>(*until)};
    }
    return state;
}

long long longestLockMinutes(const LockoutSettings& settings)
{
    return std::max(1, settings.maxLockMinutes);
}

bool modelForgotten(const LockEntry& entry, std::time_t now, const LockoutSettings& settings)
{
    return now >= entry.lockedUntil && now - std::max(entry.lastFailure, entry.lockedUntil) >=
                                           longestLockMinutes(settings) * 60;
}

// The minutes of a key's locks-th lock: the first lock's, doubled for each one after it, never
// above the longest.
long long modelLockMinutes(int locks, const LockoutSettings& settings)
{
    const long long longest = longestLockMinutes(settings);
    long long minutes = std::min<long long>(std::max(1, settings.lockMinutes), longest);
    for (int lock = 1; lock < locks && minutes < longest; ++lock)
        minutes *= 2;
    return std::min(minutes, longest);
}

int thresholdOf(KeyKind kind, const LockoutSettings& settings)
{
    return kind == KeyKind::Address ? settings.maxAddressFailures : settings.maxFailures;
}

// One refused answer: each key counted, locked at its number and only then, never longer than
// the longest lock beyond a lock it already had; nothing else changes.
void checkFailure(const LockState& before, const LockState& after, const std::vector<LockKey>& keys,
                  const std::vector<NewLock>& locks, std::time_t now,
                  const LockoutSettings& settings)
{
    std::size_t expectedLocks = 0;
    std::set<std::string> counted;
    for (const LockKey& key : keys) {
        const auto old = before.entries.find(key.text);
        const auto now_ = after.entries.find(key.text);
        const int threshold = thresholdOf(key.kind, settings);
        if (threshold <= 0) {
            FUZZ_CHECK((old == before.entries.end()) == (now_ == after.entries.end()));
            if (old != before.entries.end())
                FUZZ_CHECK(sameEntry(old->second, now_->second));
            continue;
        }
        counted.insert(key.text);
        LockEntry previous;
        if (old != before.entries.end() && !modelForgotten(old->second, now, settings))
            previous = old->second;
        FUZZ_CHECK(now_ != after.entries.end());
        const LockEntry& entry = now_->second;
        FUZZ_CHECK(entry.lastFailure == now);
        const auto lock = std::find_if(locks.begin(), locks.end(),
                                       [&](const NewLock& made) { return made.key == key.text; });
        if (static_cast<long long>(previous.failures) + 1 < threshold) {
            FUZZ_CHECK(lock == locks.end());
            FUZZ_CHECK(entry.failures == previous.failures + 1);
            FUZZ_CHECK(entry.locks == previous.locks);
            FUZZ_CHECK(entry.lockedUntil == previous.lockedUntil);
            continue;
        }
        ++expectedLocks;
        FUZZ_CHECK(lock != locks.end());
        FUZZ_CHECK(lock->kind == key.kind);
        FUZZ_CHECK(entry.failures == 0);
        FUZZ_CHECK(entry.locks == std::min(previous.locks + 1, mostLockCount));
        FUZZ_CHECK(lock->minutes >= 1 && lock->minutes <= longestLockMinutes(settings));
        FUZZ_CHECK(lock->minutes == modelLockMinutes(entry.locks, settings));
        const std::time_t until =
            std::max(previous.lockedUntil, now + static_cast<std::time_t>(lock->minutes) * 60);
        FUZZ_CHECK(lock->until == until && entry.lockedUntil == until);
        FUZZ_CHECK(lockedUntil(after, {key}, now) == std::optional<std::time_t>(until));
    }
    FUZZ_CHECK(locks.size() == expectedLocks);
    for (const auto& [text, entry] : before.entries) {
        if (counted.count(text))
            continue;
        const auto kept = after.entries.find(text);
        FUZZ_CHECK(kept != after.entries.end() && sameEntry(kept->second, entry));
    }
    FUZZ_CHECK(after.entries.size() <= before.entries.size() + counted.size());
}

// An Admit clears the station's own keys (and with "CALLSIGN ADDRESS" the callsign alone), and
// nothing else.
void checkAdmit(const LockState& before, const LockState& after, const std::vector<LockKey>& keys)
{
    std::set<std::string> cleared;
    for (const LockKey& key : keys) {
        if (key.kind == KeyKind::Address)
            continue;
        cleared.insert(key.text);
        if (key.kind == KeyKind::CallsignAtAddress)
            cleared.insert(key.text.substr(0, key.text.find(' ')));
    }
    for (const std::string& text : cleared)
        FUZZ_CHECK(!after.entries.count(text));
    for (const auto& [text, entry] : before.entries) {
        if (cleared.count(text))
            continue;
        const auto kept = after.entries.find(text);
        FUZZ_CHECK(kept != after.entries.end() && sameEntry(kept->second, entry));
    }
    FUZZ_CHECK(after.entries.size() <= before.entries.size());
}

// Pruning keeps at most the most keys, nothing forgotten, every key it keeps as it was, and drops
// a key still remembered only before every key it keeps: unlocked before locked, an unlocked one
// by its last refused answer, a locked one by the end of its lock.
void checkPrune(const LockState& before, const LockState& after, std::time_t now,
                const LockoutSettings& settings)
{
    FUZZ_CHECK(after.entries.size() <= std::min(settings.maxEntries, mostEntries));
    for (const auto& [text, entry] : after.entries) {
        const auto old = before.entries.find(text);
        FUZZ_CHECK(old != before.entries.end() && sameEntry(old->second, entry));
        FUZZ_CHECK(!modelForgotten(entry, now, settings));
    }
    std::size_t remembered = 0;
    for (const auto& [text, entry] : before.entries) {
        if (!modelForgotten(entry, now, settings))
            ++remembered;
    }
    FUZZ_CHECK(after.entries.size() == std::min({remembered, settings.maxEntries, mostEntries}));
    for (const auto& [text, dropped] : before.entries) {
        if (after.entries.count(text) || modelForgotten(dropped, now, settings))
            continue;
        const bool droppedLocked = dropped.lockedUntil > now;
        for (const auto& [keptText, kept] : after.entries) {
            const bool keptLocked = kept.lockedUntil > now;
            FUZZ_CHECK(!(droppedLocked && !keptLocked));
            if (droppedLocked && keptLocked)
                FUZZ_CHECK(kept.lockedUntil >= dropped.lockedUntil);
            if (!droppedLocked && !keptLocked)
                FUZZ_CHECK(kept.lastFailure >= dropped.lastFailure);
        }
    }
}

// The state written and read again is the same state, and so is its text.
void checkRoundTrip(const LockState& state)
{
    const std::string text = formatLockState(state);
    const LockState again = parseLockState(text);
    FUZZ_CHECK(sameState(again, state));
    FUZZ_CHECK(formatLockState(again) == text);
}

// The time between two operations, drawn from three bits: at once, a second, a minute, ten
// minutes, an hour, a day, a week, and a day and a half.
const std::time_t steps[] = {0, 1, 60, 600, 3600, 86400, 604800, 129600};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Input: 6 bytes of settings and clock (the count for a callsign, for an address, the first
    // lock's minutes, the longest lock's in eights, the most keys, the hours after 2023-11-14),
    // then the operations up to the first NUL (bits 0-1 the kind: refused answer twice, Admit,
    // check; bits 2-4 the station; bits 5-7 the time before it), then LOCKOUT.DAT's bytes.
    if (size < 6)
        return 0;
    LockoutSettings settings;
    settings.maxFailures = data[0] % 8;
    settings.maxAddressFailures = data[1] % 25;
    settings.lockMinutes = data[2];
    settings.maxLockMinutes = data[3] * 8;
    settings.maxEntries = (data[4] & 0x80) ? 1000 : data[4] % 32;
    std::time_t now = 1700000000 + static_cast<std::time_t>(data[5]) * 3600;
    const std::string_view rest = bytesOf(data + 6, size - 6);
    const std::size_t cut = rest.find('\0');
    const std::string_view operations = rest.substr(0, cut);
    const std::string_view file =
        cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);

    const std::string& dir = freshScratch();
    putFiles(dir, {{"LOCKOUT.DAT", std::string(file)}});
    const LockRead read = readLockState(dir);
    FUZZ_CHECK(read.problem.empty());
    FUZZ_CHECK(sameState(read.state, parseLockState(file)));
    FUZZ_CHECK(sameState(read.state, modelParse(file)));
    checkRoundTrip(read.state);
    {
        LockState pruned = read.state;
        pruneLockState(pruned, now, settings);
        checkPrune(read.state, pruned, now, settings);
        checkRoundTrip(pruned);
    }

    LockState state = read.state;
    for (std::size_t index = 0; index < operations.size() && index < 64; ++index) {
        const unsigned char operation = static_cast<unsigned char>(operations[index]);
        const std::vector<LockKey> keys = keysOf(stations[(operation >> 2) & 7]);
        now += steps[operation >> 5];
        const LockState before = state;
        switch (operation & 3) {
        case 0:
        case 1: {
            const std::vector<NewLock> locks = recordFailure(state, keys, now, settings);
            checkFailure(before, state, keys, locks, now, settings);
            const LockState counted = state;
            pruneLockState(state, now, settings);
            checkPrune(counted, state, now, settings);
            const FailureNoted noted = noteRefusedAnswer(dir, keys, now, settings);
            FUZZ_CHECK(noted.problem.empty());
            FUZZ_CHECK(noted.locks.size() == locks.size());
            for (std::size_t lock = 0; lock < locks.size(); ++lock) {
                FUZZ_CHECK(noted.locks[lock].key == locks[lock].key);
                FUZZ_CHECK(noted.locks[lock].minutes == locks[lock].minutes);
                FUZZ_CHECK(noted.locks[lock].until == locks[lock].until);
            }
            break;
        }
        case 2: {
            recordAdmit(state, keys);
            checkAdmit(before, state, keys);
            // The file is written, and so pruned, only when the Admit cleared something.
            if (state.entries.size() != before.entries.size()) {
                const LockState cleared = state;
                pruneLockState(state, now, settings);
                checkPrune(cleared, state, now, settings);
            }
            FUZZ_CHECK(noteAdmit(dir, keys, now, settings).empty());
            for (const LockKey& key : keys) {
                if (key.kind != KeyKind::Address)
                    FUZZ_CHECK(!lockedUntil(state, {key}, now));
            }
            break;
        }
        default: {
            const LockCheck check = checkLockout(dir, keys, now);
            FUZZ_CHECK(check.problem.empty());
            FUZZ_CHECK(check.until == lockedUntil(state, keys, now));
            if (check.until)
                FUZZ_CHECK(*check.until > now && minutesLeft(*check.until, now) >= 1);
            break;
        }
        }
        // The file on disk holds what the state in memory holds, and reads back as written.
        const LockRead again = readLockState(dir);
        FUZZ_CHECK(again.problem.empty());
        FUZZ_CHECK(sameState(again.state, state));
        checkRoundTrip(state);
    }
    // No draft is left beside the state file.
    FUZZ_CHECK(filesBelow(dir).size() == 1 && filesBelow(dir).count("LOCKOUT.DAT"));
    FUZZ_CHECK(sentinelIntact());
    return 0;
}
