// The lockout after refused answers, and its state file.
#include "tools/gatekeep-host/lockout.hpp"

#include "common/descriptors.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const stateName = "LOCKOUT.DAT";
const char* const draftName = "LOCKOUT.NEW";

// GATEKEEP waits about as long for MAIL.IN's lock.
constexpr std::chrono::seconds lockWait{10};

// A line longer than this holds no key of ours: a callsign of 251 bytes, a space, an IPv6 address
// and four numbers.
constexpr std::size_t longestLine = 400;
// INET6_ADDRSTRLEN counts the NUL after the longest address.
constexpr std::size_t longestKey = 251 + 1 + (INET6_ADDRSTRLEN - 1);

// The most keys kept, and the most known addresses, addresses that tried and new users' starts:
// as many lines of the longest kind as the file holds when it is read up to readLimit.
constexpr std::size_t mostEntries = 2621;
constexpr std::size_t mostAddressLines = 2000;
constexpr std::size_t mostNewUsers = 1000;
constexpr std::size_t readLimit = 4 << 20;
static_assert((mostEntries + 2 * mostAddressLines + mostNewUsers) * longestLine < readLimit);

// The addresses kept for one callsign: where it was admitted, and where refused answers came
// from since.
constexpr std::size_t knownPerCallsign = 8;
constexpr std::size_t triedPerCallsign = 32;

constexpr std::time_t secondsOfDay = 86400;
constexpr std::time_t secondsOfHour = 3600;

// Bounds of the numbers read back: far beyond any that counting reaches, small enough that no sum
// of them overflows.
constexpr long long mostFailures = 1000000;
constexpr long long mostLocks = 1000;
constexpr long long latestTime = 1LL << 40;

const char* const stateHeader =
    "# gatekeep-host lockout: refused answers in a row, locks, last refused answer, locked until "
    "(seconds since 1970), key\n";

std::string errorText()
{
    return std::strerror(errno);
}

// The lock minutes of a key's locks-th lock.
int lockMinutesFor(int locks, const LockoutSettings& settings)
{
    const long long longest = std::max(1, settings.maxLockMinutes);
    long long minutes = std::clamp<long long>(settings.lockMinutes, 1, longest);
    for (int doubling = 1; doubling < locks && minutes < longest; ++doubling)
        minutes *= 2;
    return static_cast<int>(std::min(minutes, longest));
}

std::time_t longestLockSeconds(const LockoutSettings& settings)
{
    return static_cast<std::time_t>(std::max(1, settings.maxLockMinutes)) * 60;
}

std::time_t knownSeconds(const LockoutSettings& settings)
{
    return static_cast<std::time_t>(std::max(0, settings.knownDays)) * secondsOfDay;
}

bool isEverywhereKey(std::string_view key)
{
    return key.size() > 2 && key.substr(key.size() - 2) == " *";
}

// A key is forgotten once it has stayed quiet, no lock in force and no refused answer, for the
// longest lock; the callsign's count everywhere, which only an Admit clears, for the known days.
bool isForgotten(std::string_view key, const LockEntry& entry, std::time_t now,
                 const LockoutSettings& settings)
{
    const std::time_t quietSince = std::max(entry.lastFailure, entry.lockedUntil);
    const std::time_t memory = isEverywhereKey(key)
                                   ? std::max(knownSeconds(settings), longestLockSeconds(settings))
                                   : longestLockSeconds(settings);
    return now >= entry.lockedUntil && now - quietSince >= memory;
}

int thresholdOf(KeyKind kind, const LockoutSettings& settings)
{
    switch (kind) {
    case KeyKind::Address:
        return settings.maxAddressFailures;
    case KeyKind::CallsignEverywhere:
        return settings.maxCallsignFailures;
    case KeyKind::CallsignAtAddress:
    case KeyKind::Callsign:
        break;
    }
    return settings.maxFailures;
}

// Whether the lock of the key holds for the connection that has it.
bool lockHolds(const LockState& state, const LockKey& key, std::time_t now,
               const LockoutSettings& settings)
{
    if (key.kind != KeyKind::CallsignEverywhere)
        return true;
    return !key.addressKey.empty() &&
           !isKnownAddress(state, key.callsign, key.addressKey, now, settings);
}

// Keeps the newest `most` lines of each callsign ("CALLSIGN ADDRESS" keys) and of all, and none
// older than the oldest time.
void pruneAddressLines(std::map<std::string, std::time_t>& lines, std::time_t oldest,
                       std::size_t mostPerCallsign, std::size_t mostInAll)
{
    std::erase_if(lines, [&](const auto& line) { return line.second < oldest; });
    using Item = std::map<std::string, std::time_t>::iterator;
    std::vector<Item> items;
    std::map<std::string, std::vector<Item>> byCallsign;
    for (Item item = lines.begin(); item != lines.end(); ++item)
        byCallsign[item->first.substr(0, item->first.find(' '))].push_back(item);
    const auto newerFirst = [](Item left, Item right) { return left->second > right->second; };
    for (auto& [callsign, kept] : byCallsign) {
        std::sort(kept.begin(), kept.end(), newerFirst);
        for (std::size_t index = 0; index < kept.size(); ++index) {
            if (index < mostPerCallsign)
                items.push_back(kept[index]);
            else
                lines.erase(kept[index]);
        }
    }
    if (items.size() <= mostInAll)
        return;
    std::sort(items.begin(), items.end(), newerFirst);
    for (std::size_t index = mostInAll; index < items.size(); ++index)
        lines.erase(items[index]);
}

// An address as peerAddress writes it, whatever case or form the sysop typed it in; the text as
// it is when it is no address.
std::string normalAddress(const std::string& given)
{
    char text[INET6_ADDRSTRLEN] = {};
    in_addr version4{};
    if (::inet_pton(AF_INET, given.c_str(), &version4) == 1 &&
        ::inet_ntop(AF_INET, &version4, text, sizeof text) != nullptr)
        return text;
    in6_addr version6{};
    if (::inet_pton(AF_INET6, given.c_str(), &version6) != 1)
        return given;
    if (IN6_IS_ADDR_V4MAPPED(&version6))
        return ::inet_ntop(AF_INET, version6.s6_addr + 12, text, sizeof text) ? text : given;
    return ::inet_ntop(AF_INET6, &version6, text, sizeof text) ? text : given;
}

bool isKeyByte(char byte)
{
    return byte > ' ' && byte < 127;
}

// A key that a connection could have made: one word, or two words with one space between.
bool isKeyText(std::string_view key)
{
    if (key.empty() || key.size() > longestKey)
        return false;
    const std::size_t space = key.find(' ');
    if (space != std::string_view::npos && (space == 0 || space + 1 == key.size() ||
                                            key.find(' ', space + 1) != std::string_view::npos))
        return false;
    return std::all_of(key.begin(), key.end(),
                       [](char byte) { return byte == ' ' || isKeyByte(byte); });
}

// A decimal number of 1 to 18 digits, not above the bound.
std::optional<long long> boundedNumber(std::string_view digits, long long bound)
{
    if (digits.empty() || digits.size() > 18)
        return std::nullopt;
    long long value = 0;
    for (const char byte : digits) {
        if (byte < '0' || byte > '9')
            return std::nullopt;
        value = value * 10 + (byte - '0');
    }
    if (value > bound)
        return std::nullopt;
    return value;
}

// Takes the next word of the line, up to one space.
std::string_view nextWord(std::string_view& line)
{
    const std::size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    return word;
}

std::optional<std::pair<std::string, LockEntry>> parseEntry(std::string_view line)
{
    const std::optional<long long> failures = boundedNumber(nextWord(line), mostFailures);
    const std::optional<long long> locks = boundedNumber(nextWord(line), mostLocks);
    const std::optional<long long> lastFailure = boundedNumber(nextWord(line), latestTime);
    const std::optional<long long> until = boundedNumber(nextWord(line), latestTime);
    if (!failures || !locks || !lastFailure || !until || !isKeyText(line))
        return std::nullopt;
    LockEntry entry;
    entry.failures = static_cast<int>(*failures);
    entry.locks = static_cast<int>(*locks);
    entry.lastFailure = static_cast<std::time_t>(*lastFailure);
    entry.lockedUntil = static_cast<std::time_t>(*until);
    return std::pair{std::string(line), entry};
}

// A word of printable ASCII, as a callsign or an address key is.
bool isWord(std::string_view word)
{
    return !word.empty() && word.size() <= longestKey &&
           std::all_of(word.begin(), word.end(), isKeyByte);
}

// "TIME CALLSIGN ADDRESS" of a known address or one that tried, into its map.
void parseAddressLine(std::string_view line, std::map<std::string, std::time_t>& lines)
{
    const std::optional<long long> time = boundedNumber(nextWord(line), latestTime);
    const std::string_view callsign = nextWord(line);
    if (time && isWord(callsign) && isWord(line))
        lines[std::string(callsign) + ' ' + std::string(line)] = static_cast<std::time_t>(*time);
}

// "TIME ADDRESS" of a new user's start.
void parseNewUserLine(std::string_view line, LockState& state)
{
    const std::optional<long long> time = boundedNumber(nextWord(line), latestTime);
    if (time && isWord(line))
        state.newUsers.emplace_back(static_cast<std::time_t>(*time), std::string(line));
}

// Reads the state file in the directory open at directoryDescriptor; the file's status when it
// is there (owner and group, for a rewrite by root).
LockRead readStateAt(int directoryDescriptor, std::optional<struct stat>& found)
{
    LockRead read;
    const OpenedFile opened =
        openRegularFileAt(directoryDescriptor, stateName, O_RDONLY | O_NOFOLLOW);
    const int descriptor = opened.descriptor;
    if (descriptor < 0) {
        if (opened.error == ENOENT)
            return read;
        read.problem = opened.error == ELOOP    ? std::string(stateName) + " is a symbolic link"
                       : opened.error == EMLINK ? std::string(stateName) + " has another name "
                                                                           "(a hard link)"
                       : opened.error == 0      ? std::string(stateName) + " is no regular file"
                                                : "cannot open " + std::string(stateName) + ": " +
                                                    std::strerror(opened.error);
        return read;
    }
    struct stat status {};
    std::optional<std::string> bytes;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        read.problem = std::string(stateName) + " is no regular file";
    else if (bytes = readAllOf(descriptor, readLimit); !bytes)
        read.problem = "cannot read " + std::string(stateName) + ": " + errorText();
    ::close(descriptor);
    if (bytes) {
        read.state = parseLockState(*bytes);
        found = status;
    }
    return read;
}

// Puts the text in place of the state file: a new file, renamed over the old one, so that a
// reader sees the old state or the new one whole. Run as root (the sysop's --unlock), the new file
// keeps the old one's owner and group, or takes the directory's, so that the BBS user can still
// update it.
std::string replaceStateAt(int directoryDescriptor, const std::string& text,
                           const std::optional<struct stat>& old)
{
    if (::unlinkat(directoryDescriptor, draftName, 0) != 0 && errno != ENOENT)
        return "cannot remove " + std::string(draftName) + ": " + errorText();
    const OpenedFile draft = openRegularFileAt(directoryDescriptor, draftName,
                                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0660);
    const int descriptor = draft.descriptor;
    if (descriptor < 0)
        return "cannot create " + std::string(draftName) + ": " + std::strerror(draft.error);
    std::string problem;
    if (!writeAll(descriptor, text))
        problem = "cannot write " + std::string(draftName) + ": " + errorText();
    if (problem.empty() && ::geteuid() == 0) {
        struct stat owner {};
        if (old)
            owner = *old;
        else if (::fstat(directoryDescriptor, &owner) != 0)
            owner = {};
        if (::fchown(descriptor, owner.st_uid, owner.st_gid) != 0)
            problem = "cannot give " + std::string(draftName) + " its owner: " + errorText();
    }
    if (::close(descriptor) != 0 && problem.empty())
        problem = "cannot write " + std::string(draftName) + ": " + errorText();
    if (problem.empty() &&
        ::renameat(directoryDescriptor, draftName, directoryDescriptor, stateName) != 0)
        problem = "cannot replace " + std::string(stateName) + ": " + errorText();
    if (!problem.empty())
        ::unlinkat(directoryDescriptor, draftName, 0);
    return problem;
}

// Reads, changes and writes the state under the lock of the state directory; the problem, or
// empty. The change says whether there is anything to write.
std::string updateState(const std::string& directory, std::time_t now,
                        const LockoutSettings& settings,
                        const std::function<bool(LockState&)>& change)
{
    const int directoryDescriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryDescriptor < 0)
        return "cannot open the state directory " + directory + ": " + errorText();
    std::string problem;
    std::optional<struct stat> old;
    if (!lockWithin(directoryDescriptor, lockWait)) {
        problem = "the state directory " + directory + " stayed locked";
    } else {
        LockRead read = readStateAt(directoryDescriptor, old);
        problem = read.problem;
        if (problem.empty() && change(read.state)) {
            pruneLockState(read.state, now, settings);
            problem = replaceStateAt(directoryDescriptor, formatLockState(read.state), old);
        }
    }
    // Closing lets the lock go.
    ::close(directoryDescriptor);
    return problem;
}

std::string localTimeText(std::time_t time)
{
    std::tm parts{};
    if (::localtime_r(&time, &parts) == nullptr)
        return std::to_string(time);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return std::string(text, length);
}

std::string upperCased(std::string_view text)
{
    std::string upper(text);
    for (char& byte : upper) {
        if (byte >= 'a' && byte <= 'z')
            byte = static_cast<char>(byte - 'a' + 'A');
    }
    return upper;
}

// Whether the key is to go for the text that the sysop gave.
bool isNamedBy(const std::string& key, const std::string& given)
{
    if (key == given)
        return true;
    const std::size_t space = key.find(' ');
    if (given.find(' ') != std::string::npos || space == std::string::npos)
        return false;
    return key.substr(0, space) == given || key.substr(space + 1) == given;
}

} // namespace

std::optional<std::string> peerAddress(int descriptor)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return std::nullopt;
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(&peer);
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr)
            return std::nullopt;
        return std::string(text);
    }
    if (peer.ss_family != AF_INET6)
        return std::nullopt;
    const auto* address = reinterpret_cast<const sockaddr_in6*>(&peer);
    if (IN6_IS_ADDR_V4MAPPED(&address->sin6_addr)) {
        if (::inet_ntop(AF_INET, address->sin6_addr.s6_addr + 12, text, sizeof text) == nullptr)
            return std::nullopt;
        return std::string(text);
    }
    if (::inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text) == nullptr)
        return std::nullopt;
    return std::string(text);
}

// An IPv6 subscriber holds its /64 network whole.
std::string addressKey(const std::string& address)
{
    in6_addr bytes{};
    if (address.find(':') == std::string::npos ||
        ::inet_pton(AF_INET6, address.c_str(), &bytes) != 1)
        return address;
    std::memset(bytes.s6_addr + 8, 0, 8);
    char text[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET6, &bytes, text, sizeof text) == nullptr)
        return address;
    return std::string(text) + "/64";
}

std::vector<LockKey> lockKeys(std::string_view callsign, const std::optional<std::string>& address)
{
    const std::string station(callsign);
    // Over the air the callsign is the only key, as it always was.
    if (!address)
        return {{station, KeyKind::Callsign, station, {}}};
    const std::string network = addressKey(*address);
    return {{station + " " + *address, KeyKind::CallsignAtAddress, station, network},
            {network, KeyKind::Address, station, network},
            {station + " *", KeyKind::CallsignEverywhere, station, network}};
}

bool isKnownAddress(const LockState& state, std::string_view callsign, std::string_view addressKey,
                    std::time_t now, const LockoutSettings& settings)
{
    if (addressKey.empty() || settings.knownDays <= 0)
        return false;
    const auto found =
        state.known.find(std::string(callsign) + ' ' + std::string(addressKey));
    return found != state.known.end() && now - found->second < knownSeconds(settings);
}

std::optional<std::time_t> lockedUntil(const LockState& state, const std::vector<LockKey>& keys,
                                       std::time_t now, const LockoutSettings& settings)
{
    std::optional<std::time_t> until;
    for (const LockKey& key : keys) {
        const auto found = state.entries.find(key.text);
        if (found == state.entries.end() || found->second.lockedUntil <= now ||
            !lockHolds(state, key, now, settings))
            continue;
        const std::time_t end =
            std::min(found->second.lockedUntil, now + longestLockSeconds(settings));
        until = std::max(until.value_or(0), end);
    }
    return until;
}

const char* lockScopeText(KeyKind kind)
{
    switch (kind) {
    case KeyKind::CallsignAtAddress:
        return "the callsign at this address";
    case KeyKind::Address:
        return "this address";
    case KeyKind::Callsign:
        return "the callsign";
    case KeyKind::CallsignEverywhere:
        return "the callsign at every address";
    }
    return "";
}

long long minutesLeft(std::time_t until, std::time_t now)
{
    if (until <= now)
        return 0;
    return (static_cast<long long>(until - now) + 59) / 60;
}

std::vector<NewLock> recordFailure(LockState& state, const std::vector<LockKey>& keys,
                                   std::time_t now, const LockoutSettings& settings)
{
    std::vector<NewLock> locks;
    for (const LockKey& key : keys) {
        const int threshold = thresholdOf(key.kind, settings);
        if (threshold <= 0 || !isKeyText(key.text))
            continue;
        const bool everywhere = key.kind == KeyKind::CallsignEverywhere;
        if (everywhere && !key.addressKey.empty())
            state.tried[key.callsign + ' ' + key.addressKey] = now;
        LockEntry& entry = state.entries[key.text];
        if (isForgotten(key.text, entry, now, settings))
            entry = LockEntry{};
        entry.lastFailure = now;
        entry.failures = std::min<int>(entry.failures + 1, mostFailures);
        if (entry.failures < threshold)
            continue;
        // Past its number the callsign's count everywhere locks at every further answer.
        if (!everywhere)
            entry.failures = 0;
        entry.locks = std::min<int>(entry.locks + 1, mostLocks);
        const int minutes = lockMinutesFor(entry.locks, settings);
        entry.lockedUntil =
            std::max(entry.lockedUntil, now + static_cast<std::time_t>(minutes) * 60);
        if (lockHolds(state, key, now, settings))
            locks.push_back({key.text, key.kind, minutes, entry.lockedUntil});
    }
    return locks;
}

RefusedSince recordAdmit(LockState& state, const std::vector<LockKey>& keys, std::time_t now,
                         const LockoutSettings& settings)
{
    RefusedSince refused;
    for (const LockKey& key : keys) {
        if (key.kind == KeyKind::Address)
            continue;
        // Admitted over the air too, the member learns what was tried under its callsign at
        // every address, and the count is cleared.
        if (key.kind == KeyKind::CallsignEverywhere || key.kind == KeyKind::Callsign) {
            const std::string everywhere = key.callsign + " *";
            const auto found = state.entries.find(everywhere);
            if (found != state.entries.end() &&
                !isForgotten(everywhere, found->second, now, settings))
                refused.answers = found->second.failures;
            state.entries.erase(everywhere);
            const std::string prefix = key.callsign + ' ';
            refused.addresses = static_cast<int>(std::erase_if(state.tried, [&](const auto& line) {
                return line.first.compare(0, prefix.size(), prefix) == 0;
            }));
            // Renewed once an hour at most, so that a member's every login does not rewrite the
            // file.
            if (!key.addressKey.empty() && settings.knownDays > 0) {
                std::time_t& known = state.known[prefix + key.addressKey];
                if (known > now || now - known >= secondsOfHour)
                    known = now;
            }
        }
        state.entries.erase(key.text);
        if (key.kind == KeyKind::CallsignAtAddress)
            state.entries.erase(key.callsign);
    }
    return refused;
}

bool recordNewUser(LockState& state, const std::string& addressKey, std::time_t now,
                   const LockoutSettings& settings)
{
    int fromAddress = 0;
    int inAll = 0;
    for (const auto& [time, address] : state.newUsers) {
        if (time > now || now - time >= secondsOfHour)
            continue;
        ++inAll;
        if (address == addressKey)
            ++fromAddress;
    }
    if ((settings.newUsersPerAddress > 0 && addressKey != "-" &&
         fromAddress >= settings.newUsersPerAddress) ||
        (settings.newUsersInAll > 0 && inAll >= settings.newUsersInAll))
        return false;
    state.newUsers.emplace_back(now, addressKey);
    return true;
}

void pruneLockState(LockState& state, std::time_t now, const LockoutSettings& settings)
{
    for (auto& [key, entry] : state.entries)
        entry.lockedUntil = std::min(entry.lockedUntil, now + longestLockSeconds(settings));
    const std::time_t oldestKnown = now - knownSeconds(settings);
    pruneAddressLines(state.known, oldestKnown, knownPerCallsign, mostAddressLines);
    pruneAddressLines(state.tried, oldestKnown, triedPerCallsign, mostAddressLines);
    std::erase_if(state.newUsers, [&](const auto& start) {
        return start.first > now || now - start.first >= secondsOfHour;
    });
    if (state.newUsers.size() > mostNewUsers)
        state.newUsers.erase(state.newUsers.begin(),
                             state.newUsers.end() - static_cast<std::ptrdiff_t>(mostNewUsers));
    std::erase_if(state.entries, [&](const auto& item) {
        return isForgotten(item.first, item.second, now, settings);
    });
    const std::size_t keptEntries = std::min(settings.maxEntries, mostEntries);
    if (state.entries.size() <= keptEntries)
        return;
    using Item = std::map<std::string, LockEntry>::iterator;
    std::vector<Item> items;
    items.reserve(state.entries.size());
    for (Item item = state.entries.begin(); item != state.entries.end(); ++item)
        items.push_back(item);
    // The first to go: unlocked, by their last refused answer; then locked, by their lock's end.
    const auto goesBefore = [&](Item left, Item right) {
        const bool leftLocked = left->second.lockedUntil > now;
        const bool rightLocked = right->second.lockedUntil > now;
        if (leftLocked != rightLocked)
            return !leftLocked;
        if (leftLocked)
            return left->second.lockedUntil < right->second.lockedUntil;
        return left->second.lastFailure < right->second.lastFailure;
    };
    const std::size_t surplus = items.size() - keptEntries;
    std::nth_element(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(surplus),
                     items.end(), goesBefore);
    for (std::size_t index = 0; index < surplus; ++index)
        state.entries.erase(items[index]);
}

LockState parseLockState(std::string_view text)
{
    LockState state;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // A line cut off by a full disk or the read limit has no line end: it is no entry.
        if (end == std::string_view::npos || line.size() > longestLine)
            continue;
        if (line.starts_with("known "))
            parseAddressLine(line.substr(6), state.known);
        else if (line.starts_with("tried "))
            parseAddressLine(line.substr(6), state.tried);
        else if (line.starts_with("new "))
            parseNewUserLine(line.substr(4), state);
        else if (std::optional<std::pair<std::string, LockEntry>> entry = parseEntry(line))
            state.entries[std::move(entry->first)] = entry->second;
    }
    return state;
}

std::string formatLockState(const LockState& state)
{
    std::string text = stateHeader;
    for (const auto& [key, entry] : state.entries) {
        text += std::to_string(entry.failures) + ' ' + std::to_string(entry.locks) + ' ' +
                std::to_string(static_cast<long long>(entry.lastFailure)) + ' ' +
                std::to_string(static_cast<long long>(entry.lockedUntil)) + ' ' + key + '\n';
    }
    for (const auto& [key, time] : state.known)
        text += "known " + std::to_string(static_cast<long long>(time)) + ' ' + key + '\n';
    for (const auto& [key, time] : state.tried)
        text += "tried " + std::to_string(static_cast<long long>(time)) + ' ' + key + '\n';
    for (const auto& [time, address] : state.newUsers)
        text += "new " + std::to_string(static_cast<long long>(time)) + ' ' + address + '\n';
    return text;
}

std::string lockStatePath(const std::string& directory)
{
    return directory + "/" + stateName;
}

LockRead readLockState(const std::string& directory)
{
    const int directoryDescriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryDescriptor < 0) {
        LockRead read;
        read.problem = "cannot open the state directory " + directory + ": " + errorText();
        return read;
    }
    std::optional<struct stat> found;
    LockRead read = readStateAt(directoryDescriptor, found);
    ::close(directoryDescriptor);
    return read;
}

LockCheck checkLockout(const std::string& directory, const std::vector<LockKey>& keys,
                       std::time_t now, const LockoutSettings& settings)
{
    const LockRead read = readLockState(directory);
    LockCheck check;
    check.problem = read.problem;
    if (read.problem.empty())
        check.until = lockedUntil(read.state, keys, now, settings);
    return check;
}

bool isKnownAt(const std::string& directory, std::string_view callsign,
               const std::optional<std::string>& address, std::time_t now,
               const LockoutSettings& settings)
{
    if (!address)
        return false;
    const LockRead read = readLockState(directory);
    return read.problem.empty() &&
           isKnownAddress(read.state, callsign, addressKey(*address), now, settings);
}

FailureNoted noteRefusedAnswer(const std::string& directory, const std::vector<LockKey>& keys,
                               std::time_t now, const LockoutSettings& settings)
{
    FailureNoted noted;
    noted.problem = updateState(directory, now, settings, [&](LockState& state) {
        noted.locks = recordFailure(state, keys, now, settings);
        return true;
    });
    if (!noted.problem.empty())
        noted.locks.clear();
    return noted;
}

AdmitNoted noteAdmit(const std::string& directory, const std::vector<LockKey>& keys,
                     std::time_t now, const LockoutSettings& settings)
{
    AdmitNoted noted;
    noted.problem = updateState(directory, now, settings, [&](LockState& state) {
        const std::size_t before = state.entries.size();
        const std::map<std::string, std::time_t> knownBefore = state.known;
        noted.refused = recordAdmit(state, keys, now, settings);
        return state.entries.size() != before || noted.refused.addresses > 0 ||
               state.known != knownBefore;
    });
    if (!noted.problem.empty())
        noted.refused = {};
    return noted;
}

NewUserNoted noteNewUser(const std::string& directory, const std::optional<std::string>& address,
                         std::time_t now, const LockoutSettings& settings)
{
    NewUserNoted noted;
    if (settings.newUsersPerAddress <= 0 && settings.newUsersInAll <= 0) {
        noted.allowed = true;
        return noted;
    }
    noted.problem = updateState(directory, now, settings, [&](LockState& state) {
        noted.allowed = recordNewUser(state, address ? addressKey(*address) : "-", now, settings);
        return noted.allowed;
    });
    if (!noted.problem.empty())
        noted.allowed = false;
    return noted;
}

std::string describeLocks(const LockState& state, std::time_t now)
{
    std::string text;
    for (const auto& [key, entry] : state.entries) {
        if (entry.lockedUntil <= now)
            continue;
        if (text.empty())
            text = "locked until      locks  key\n";
        std::string locks = std::to_string(entry.locks);
        locks.resize(std::max<std::size_t>(locks.size() + 1, 7), ' ');
        text += localTimeText(entry.lockedUntil) + "  " + locks + key + "\n";
    }
    return text.empty() ? "nothing is locked\n" : text;
}

std::string showLocks(const std::string& directory, std::time_t now, std::FILE* out)
{
    const LockRead read = readLockState(directory);
    if (!read.problem.empty())
        return read.problem;
    const std::string text = describeLocks(read.state, now);
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0)
        return "cannot write the list: " + errorText();
    return "";
}

UnlockResult unlockKey(const std::string& directory, std::string_view given, std::time_t now,
                       const LockoutSettings& settings)
{
    // The names that the sysop may mean: the key as given, the callsign in upper case without
    // its SSID, an IPv6 address also as its network.
    std::vector<std::string> names{std::string(given)};
    const std::size_t space = given.find(' ');
    if (space != std::string_view::npos) {
        const std::string_view callsign = given.substr(0, space);
        names.push_back(upperCased(callsign.substr(0, callsign.find('-'))) +
                        std::string(given.substr(space)));
    } else if (given.find_first_of(".:") == std::string_view::npos) {
        names.push_back(upperCased(given.substr(0, given.find('-'))));
    } else {
        const std::string address = normalAddress(std::string(given));
        names.push_back(address);
        names.push_back(addressKey(address));
    }
    UnlockResult result;
    result.problem = updateState(directory, now, settings, [&](LockState& state) {
        const std::size_t before = state.entries.size();
        std::erase_if(state.entries, [&](const auto& item) {
            return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
                return isNamedBy(item.first, name);
            });
        });
        result.cleared = static_cast<int>(before - state.entries.size());
        return result.cleared > 0;
    });
    if (!result.problem.empty())
        result.cleared = 0;
    return result;
}
