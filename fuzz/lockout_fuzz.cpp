// gatekeep-host's lockout state read from any bytes in LOCKOUT.DAT, then refused answers, Admits
// and new users of a few stations driven by the input: the file read as the rules read it,
// written and read again to the same state, every count, lock and pruning as the rules say, and
// the file on disk the same as the state held in memory.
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
// as lockout.hpp says, no more than 2621 keys, 8 known addresses and 32 addresses that tried a
// callsign, and the new users' starts of one hour.
constexpr std::size_t longestLine = 400;
constexpr std::size_t mostDigits = 18;
constexpr std::string_view mostFailures = "1000000";
constexpr std::string_view mostLocks = "1000";
constexpr std::string_view latestTime = "1099511627776";
const std::size_t longestKey =
    251 + 1 + std::string_view("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255").size();
constexpr std::size_t mostEntries = 2621;
constexpr std::size_t knownPerCallsign = 8;
constexpr std::size_t triedPerCallsign = 32;
constexpr std::time_t day = 86400;
constexpr std::time_t hour = 3600;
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
    return left.known == right.known && left.tried == right.tried &&
           left.newUsers == right.newUsers;
}

// A word of an address line: printable ASCII without a space, no longer than a key.
bool modelWord(std::string_view word)
{
    if (word.empty() || word.size() > longestKey)
        return false;
    for (const char byte : word) {
        if (byte <= ' ' || byte >= 127)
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
        // "known TIME CALLSIGN ADDRESS", "tried TIME CALLSIGN ADDRESS", "new TIME ADDRESS".
        const std::size_t first = line.find(' ');
        const std::string_view kind = line.substr(0, first);
        if (kind == "known" || kind == "tried" || kind == "new") {
            std::vector<std::string_view> parts;
            for (std::size_t from = first + 1, next = 0; first != std::string_view::npos;
                 from = next + 1) {
                next = line.find(' ', from);
                parts.push_back(line.substr(from, next == std::string_view::npos ? next
                                                                                 : next - from));
                if (next == std::string_view::npos)
                    break;
            }
            const std::size_t wanted = kind == "new" ? 2 : 3;
            if (parts.size() != wanted)
                continue;
            const std::optional<long long> time = modelNumber(parts[0], latestTime);
            if (!time || !modelWord(parts[1]) || (wanted == 3 && !modelWord(parts[2])))
                continue;
            if (kind == "new")
                state.newUsers.emplace_back(static_cast<std::time_t>(*time),
                                            std::string(parts[1]));
            else
                (kind == "known" ? state.known : state.tried)[std::string(parts[1]) + ' ' +
                                                              std::string(parts[2])] =
                    static_cast<std::time_t>(*time);
            continue;
        }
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

bool isEverywhere(std::string_view key)
{
    return key.size() >= 2 && key.substr(key.size() - 2) == " *";
}

// A key quiet for the longest lock after its last lock ended is forgotten; the callsign's count
// at every address, which only an Admit clears, after the known days if they are longer.
bool modelForgotten(std::string_view key, const LockEntry& entry, std::time_t now,
                    const LockoutSettings& settings)
{
    long long memory = longestLockMinutes(settings) * 60;
    if (isEverywhere(key))
        memory = std::max<long long>(memory, std::max(0, settings.knownDays) * day);
    return now >= entry.lockedUntil && now - std::max(entry.lastFailure, entry.lockedUntil) >= memory;
}

// Whether the callsign was admitted from the address within the known days.
bool modelKnown(const LockState& state, const std::string& callsign, const std::string& address,
                std::time_t now, const LockoutSettings& settings)
{
    if (address.empty() || settings.knownDays <= 0)
        return false;
    const auto found = state.known.find(callsign + ' ' + address);
    return found != state.known.end() &&
           now - found->second < static_cast<std::time_t>(settings.knownDays) * day;
}

// Whether the key's lock holds for its connection: the callsign's at every address not at an
// address it is known at.
bool modelHolds(const LockState& state, const LockKey& key, std::time_t now,
                const LockoutSettings& settings)
{
    return key.kind != KeyKind::CallsignEverywhere ||
           !modelKnown(state, key.callsign, key.addressKey, now, settings);
}

// The end of the key's lock as it holds now: never beyond the longest lock from now.
std::optional<std::time_t> modelLockedUntil(const LockState& state, const LockKey& key,
                                            std::time_t now, const LockoutSettings& settings)
{
    const auto found = state.entries.find(key.text);
    if (found == state.entries.end() || found->second.lockedUntil <= now ||
        !modelHolds(state, key, now, settings))
        return std::nullopt;
    return std::min<std::time_t>(found->second.lockedUntil,
                                 now + longestLockMinutes(settings) * 60);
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
    if (kind == KeyKind::CallsignEverywhere)
        return settings.maxCallsignFailures;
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
        if (old != before.entries.end() && !modelForgotten(key.text, old->second, now, settings))
            previous = old->second;
        const bool everywhere = key.kind == KeyKind::CallsignEverywhere;
        if (everywhere)
            FUZZ_CHECK(after.tried.at(key.callsign + ' ' + key.addressKey) == now);
        FUZZ_CHECK(now_ != after.entries.end());
        const LockEntry& entry = now_->second;
        FUZZ_CHECK(entry.lastFailure == now);
        const auto lock = std::find_if(locks.begin(), locks.end(),
                                       [&](const NewLock& made) { return made.key == key.text; });
        const long long counted_ =
            std::min<long long>(static_cast<long long>(previous.failures) + 1,
                                std::stoll(std::string(mostFailures)));
        if (counted_ < threshold) {
            FUZZ_CHECK(lock == locks.end());
            FUZZ_CHECK(entry.failures == counted_);
            FUZZ_CHECK(entry.locks == previous.locks);
            FUZZ_CHECK(entry.lockedUntil == previous.lockedUntil);
            continue;
        }
        // A lock that does not hold for this connection is set all the same, but not returned.
        const bool holds = modelHolds(after, key, now, settings);
        if (holds)
            ++expectedLocks;
        FUZZ_CHECK((lock != locks.end()) == holds);
        if (holds)
            FUZZ_CHECK(lock->kind == key.kind);
        // The callsign's count at every address goes on past its number; the others start again.
        FUZZ_CHECK(entry.failures == (everywhere ? counted_ : 0));
        FUZZ_CHECK(entry.locks == std::min(previous.locks + 1, mostLockCount));
        const long long minutes = modelLockMinutes(entry.locks, settings);
        const std::time_t until =
            std::max(previous.lockedUntil, now + static_cast<std::time_t>(minutes) * 60);
        FUZZ_CHECK(entry.lockedUntil == until);
        if (!holds)
            continue;
        FUZZ_CHECK(lock->minutes == minutes && lock->until == until);
        FUZZ_CHECK(lockedUntil(after, {key}, now, settings) == modelLockedUntil(after, key, now, settings));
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

// An Admit clears the station's own keys (and with "CALLSIGN ADDRESS" the callsign alone, and
// always the callsign at every address with the addresses that tried it), makes its address one
// the callsign is known at, tells what was counted at every address, and changes nothing else.
void checkAdmit(const LockState& before, const LockState& after, const std::vector<LockKey>& keys,
                const RefusedSince& refused, std::time_t now, const LockoutSettings& settings)
{
    std::set<std::string> cleared;
    const std::string callsign = keys.front().callsign;
    for (const LockKey& key : keys) {
        if (key.kind == KeyKind::Address)
            continue;
        cleared.insert(key.text);
        if (key.kind == KeyKind::CallsignAtAddress)
            cleared.insert(key.text.substr(0, key.text.find(' ')));
    }
    const std::string everywhere = callsign + " *";
    cleared.insert(everywhere);
    const auto counted = before.entries.find(everywhere);
    FUZZ_CHECK(refused.answers ==
               (counted == before.entries.end() ||
                        modelForgotten(everywhere, counted->second, now, settings)
                    ? 0
                    : counted->second.failures));
    int tried = 0;
    for (const auto& [text, time] : before.tried) {
        if (text.compare(0, callsign.size() + 1, callsign + ' ') == 0)
            ++tried;
        else
            FUZZ_CHECK(after.tried.count(text) && after.tried.at(text) == time);
    }
    FUZZ_CHECK(refused.addresses == tried);
    FUZZ_CHECK(after.tried.size() == before.tried.size() - static_cast<std::size_t>(tried));
    const std::string address = keys.front().addressKey;
    for (const auto& [text, time] : before.known) {
        if (!address.empty() && text == callsign + ' ' + address)
            continue;
        FUZZ_CHECK(after.known.count(text) && after.known.at(text) == time);
    }
    if (!address.empty() && settings.knownDays > 0) {
        const std::time_t known = after.known.at(callsign + ' ' + address);
        FUZZ_CHECK(known <= now && now - known < hour);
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
// The addresses of a callsign's address lines kept by pruning: none older than the oldest time,
// at most so many a callsign, each as it was, and a newer one never dropped for an older one.
void checkAddressLines(const std::map<std::string, std::time_t>& before,
                       const std::map<std::string, std::time_t>& after, std::time_t oldest,
                       std::size_t perCallsign)
{
    std::map<std::string, std::size_t> kept;
    for (const auto& [text, time] : after) {
        FUZZ_CHECK(before.count(text) && before.at(text) == time && time >= oldest);
        ++kept[text.substr(0, text.find(' '))];
    }
    for (const auto& [callsign, count] : kept)
        FUZZ_CHECK(count <= perCallsign);
    for (const auto& [text, time] : before) {
        if (after.count(text) || time < oldest)
            continue;
        const std::string callsign = text.substr(0, text.find(' '));
        for (const auto& [keptText, keptTime] : after) {
            if (keptText.substr(0, keptText.find(' ')) == callsign)
                FUZZ_CHECK(keptTime >= time);
        }
    }
}

// Every lock cut to the longest lock from now, then as checkPrune's keys say.
LockEntry cutToTheLongest(LockEntry entry, std::time_t now, const LockoutSettings& settings)
{
    entry.lockedUntil =
        std::min<std::time_t>(entry.lockedUntil, now + longestLockMinutes(settings) * 60);
    return entry;
}

void checkPrune(const LockState& uncut, const LockState& after, std::time_t now,
                const LockoutSettings& settings)
{
    LockState before = uncut;
    for (auto& [text, entry] : before.entries)
        entry = cutToTheLongest(entry, now, settings);
    const std::time_t oldest = now - static_cast<std::time_t>(std::max(0, settings.knownDays)) * day;
    checkAddressLines(before.known, after.known, oldest, knownPerCallsign);
    checkAddressLines(before.tried, after.tried, oldest, triedPerCallsign);
    for (const auto& [time, address] : after.newUsers)
        FUZZ_CHECK(time <= now && now - time < hour);
    FUZZ_CHECK(after.entries.size() <= std::min(settings.maxEntries, mostEntries));
    for (const auto& [text, entry] : after.entries) {
        const auto old = before.entries.find(text);
        FUZZ_CHECK(old != before.entries.end() && sameEntry(old->second, entry));
        FUZZ_CHECK(!modelForgotten(text, entry, now, settings));
    }
    std::size_t remembered = 0;
    for (const auto& [text, entry] : before.entries) {
        if (!modelForgotten(text, entry, now, settings))
            ++remembered;
    }
    FUZZ_CHECK(after.entries.size() == std::min({remembered, settings.maxEntries, mostEntries}));
    for (const auto& [text, dropped] : before.entries) {
        if (after.entries.count(text) || modelForgotten(text, dropped, now, settings))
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
    settings.maxCallsignFailures = (data[0] >> 3) % 16;
    settings.maxAddressFailures = data[1] % 25;
    settings.knownDays = (data[1] >> 5) * 5;
    settings.newUsersPerAddress = data[2] % 4;
    settings.newUsersInAll = data[3] % 8;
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
            const RefusedSince refused = recordAdmit(state, keys, now, settings);
            checkAdmit(before, state, keys, refused, now, settings);
            // The file is written, and so pruned, only when the Admit changed something.
            if (!sameState(state, before)) {
                const LockState cleared = state;
                pruneLockState(state, now, settings);
                checkPrune(cleared, state, now, settings);
            }
            const AdmitNoted noted = noteAdmit(dir, keys, now, settings);
            FUZZ_CHECK(noted.problem.empty());
            FUZZ_CHECK(noted.refused.answers == refused.answers &&
                       noted.refused.addresses == refused.addresses);
            for (const LockKey& key : keys) {
                if (key.kind != KeyKind::Address)
                    FUZZ_CHECK(!lockedUntil(state, {key}, now, settings));
            }
            break;
        }
        default: {
            // A new user's start, or a look at the lockout, as the station's number says.
            if ((operation >> 2) & 1) {
                const std::string address = keys.front().addressKey.empty()
                                                ? std::string("-")
                                                : keys.front().addressKey;
                int fromAddress = 0;
                int inAll = 0;
                for (const auto& [time, from] : before.newUsers) {
                    if (time <= now && now - time < hour) {
                        ++inAll;
                        fromAddress += from == address ? 1 : 0;
                    }
                }
                const bool allowed =
                    !(settings.newUsersPerAddress > 0 && address != "-" &&
                      fromAddress >= settings.newUsersPerAddress) &&
                    !(settings.newUsersInAll > 0 && inAll >= settings.newUsersInAll);
                FUZZ_CHECK(recordNewUser(state, address, now, settings) == allowed);
                FUZZ_CHECK(state.newUsers.size() == before.newUsers.size() + (allowed ? 1 : 0));
                const NewUserNoted noted =
                    noteNewUser(dir, keys.front().addressKey.empty()
                                         ? std::nullopt
                                         : std::optional<std::string>(
                                               stations[(operation >> 2) & 7].address),
                                now, settings);
                FUZZ_CHECK(noted.problem.empty() && noted.allowed == allowed);
                // Nothing is written when no bound is set (every start allowed, none counted).
                if (settings.newUsersPerAddress <= 0 && settings.newUsersInAll <= 0)
                    state = before;
                else if (allowed) {
                    const LockState counted = state;
                    pruneLockState(state, now, settings);
                    checkPrune(counted, state, now, settings);
                }
                break;
            }
            const LockCheck check = checkLockout(dir, keys, now, settings);
            FUZZ_CHECK(check.problem.empty());
            FUZZ_CHECK(check.until == lockedUntil(state, keys, now, settings));
            std::optional<std::time_t> until;
            for (const LockKey& key : keys) {
                if (const std::optional<std::time_t> end = modelLockedUntil(state, key, now, settings))
                    until = std::max(until.value_or(0), *end);
            }
            FUZZ_CHECK(check.until == until);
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
