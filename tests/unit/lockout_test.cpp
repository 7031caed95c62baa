// The lockout after refused answers: the keys a connection counts under, the count, the locks and
// their doubling, what an Admit clears, the bound on the state file, and the file itself under
// hostile contents and side-by-side updaters.
#include "tests/unit/testdir.hpp"
#include "tools/gatekeep-host/lockout.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each call below is handed its time, so this fixed value lets the tests expect literal text: six
// answers from here end at 1700000005, and a lock of 15 minutes set then runs to 1700000905.
constexpr std::time_t start = 1700000000; // 2023-11-14 22:13:20 UTC
constexpr std::time_t minute = 60;

// The tests that pass these settings count on their values: a station's key locks at the sixth
// failure, an address at the twentieth, the first lock lasts 15 minutes and the longest 1440.
// Changing a default means reworking those expectations.
const LockoutSettings defaults;

std::vector<std::string> keyTexts(const LockState& state)
{
    std::vector<std::string> texts;
    for (const auto& item : state.entries)
        texts.push_back(item.first);
    return texts;
}

// Refused answers one second apart from the time given; the locks that the last one set.
std::vector<NewLock> failTimes(LockState& state, const std::vector<LockKey>& keys, int count,
                               std::time_t from, const LockoutSettings& settings = defaults)
{
    // Overwritten on every round, so a lock set by an earlier answer is not returned. With a limit
    // of six, a count of 6 returns the lock set at from + 5, while a count of 7 returns the empty
    // result of the seventh answer; the lock itself is then found only in the state.
    std::vector<NewLock> locks;
    for (int answer = 0; answer < count; ++answer)
        locks = recordFailure(state, keys, from + answer, settings);
    return locks;
}

using LockFileTest = InFreshDirectory;

// A TCP connection over the loopback: the accepted side's descriptor, or -1 where the family is
// not to be had here. With a dual-stack listener an IPv4 client comes as ::ffff:127.0.0.1.
struct Loopback {
    // -1 stands for a descriptor that was not opened. connectLoopback may give up after any step,
    // and the destructor then closes just what was opened.
    int listener = -1, client = -1, accepted = -1;
    ~Loopback()
    {
        for (const int descriptor : {listener, client, accepted})
            if (descriptor >= 0)
                ::close(descriptor);
    }
};

// Failure is told only by accepted staying at -1; the caller decides whether that is a missing
// family or a real error.
void connectLoopback(Loopback& loop, int listenFamily, int clientFamily)
{
    loop.listener = ::socket(listenFamily, SOCK_STREAM, 0);
    if (loop.listener < 0)
        return;
    // The address is zeroed, so the port asked for is 0 and the kernel picks a free one. Test runs
    // side by side therefore do not fight over a port.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (listenFamily == AF_INET6) {
        // IPV6_V6ONLY has to be turned off before the bind. Where the system's default is on, the
        // listener would otherwise refuse the IPv4 client of the dual-stack case.
        const int off = 0;
        ::setsockopt(loop.listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        auto* version6 = reinterpret_cast<sockaddr_in6*>(&address);
        version6->sin6_family = AF_INET6;
        // A socket bound to ::1 is reached by IPv6 clients only, so for an IPv4 client the
        // listener binds to the wildcard address.
        version6->sin6_addr = clientFamily == AF_INET6 ? in6addr_loopback : in6addr_any;
        length = sizeof *version6;
    } else {
        auto* version4 = reinterpret_cast<sockaddr_in*>(&address);
        version4->sin_family = AF_INET;
        version4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *version4;
    }
    if (::bind(loop.listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(loop.listener, 1) != 0 ||
        ::getsockname(loop.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    // getsockname has replaced the zero port with the one the kernel chose. It is in network byte
    // order and goes into the target as it is, without htons.
    const in_port_t port = listenFamily == AF_INET6
                               ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                               : reinterpret_cast<sockaddr_in*>(&address)->sin_port;
    sockaddr_storage target{};
    socklen_t targetLength = 0;
    if (clientFamily == AF_INET6) {
        auto* version6 = reinterpret_cast<sockaddr_in6*>(&target);
        version6->sin6_family = AF_INET6;
        version6->sin6_addr = in6addr_loopback;
        version6->sin6_port = port;
        targetLength = sizeof *version6;
    } else {
        auto* version4 = reinterpret_cast<sockaddr_in*>(&target);
        version4->sin_family = AF_INET;
        version4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        version4->sin_port = port;
        targetLength = sizeof *version4;
    }
    loop.client = ::socket(clientFamily, SOCK_STREAM, 0);
    if (loop.client < 0 ||
        ::connect(loop.client, reinterpret_cast<sockaddr*>(&target), targetLength) != 0)
        return;
    // One thread can play both sides because the kernel finishes the handshake into the listen
    // queue: connect has returned by now, so a connection is waiting and accept does not block.
    loop.accepted = ::accept(loop.listener, nullptr, nullptr);
}

} // namespace

TEST(PeerAddress, TcpGivesTheStationsAddress)
{
    struct Case {
        const char* name;
        int listenFamily, clientFamily;
        std::string address;
    };
    const Case cases[] = {
        {"IPv4", AF_INET, AF_INET, "127.0.0.1"},
        {"IPv6", AF_INET6, AF_INET6, "::1"},
        {"IPv4 on a dual-stack listener", AF_INET6, AF_INET, "127.0.0.1"},
    };
    int tried = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loopback loop;
        connectLoopback(loop, c.listenFamily, c.clientFamily);
        // Only the cases with an IPv6 listener may be skipped. An IPv4 loopback that fails goes on
        // to the assertion and fails the test.
        if (loop.accepted < 0 && c.listenFamily == AF_INET6)
            continue; // no IPv6 on this machine
        ASSERT_GE(loop.accepted, 0);
        ++tried;
        EXPECT_EQ(peerAddress(loop.accepted), c.address);
    }
    EXPECT_GE(tried, 1);
}

TEST(PeerAddress, NoneWithoutAnIpPeer)
{
    // Each descriptor here lacks an address for its own reason: the socket pair has a peer that is
    // not IP, the pipe and /dev/null are no sockets, the unconnected TCP socket has no peer yet,
    // and -1 is not open at all. All of them must give an empty optional, not an error or an empty
    // string.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(peerAddress(pair[0]), std::nullopt);
    ::close(pair[0]);
    ::close(pair[1]);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_EQ(peerAddress(pipeEnds[0]), std::nullopt);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    const int unconnected = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(unconnected, 0);
    EXPECT_EQ(peerAddress(unconnected), std::nullopt);
    ::close(unconnected);
    const int file = ::open("/dev/null", O_RDONLY);
    EXPECT_EQ(peerAddress(file), std::nullopt);
    ::close(file);
    EXPECT_EQ(peerAddress(-1), std::nullopt);
}

TEST(LockKeys, CallsignAtAddressAndAddressOrCallsignAloneThenTheCallsignEverywhere)
{
    struct Case {
        std::optional<std::string> address;
        std::vector<std::string> texts;
        std::vector<KeyKind> kinds;
    };
    const Case cases[] = {
        {std::nullopt, {"VE2ABC"}, {KeyKind::Callsign}},
        {"192.0.2.7",
         {"VE2ABC 192.0.2.7", "192.0.2.7", "VE2ABC *"},
         {KeyKind::CallsignAtAddress, KeyKind::Address, KeyKind::CallsignEverywhere}},
        {"2001:db8:1:2:3:4:5:6",
         {"VE2ABC 2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64", "VE2ABC *"},
         {KeyKind::CallsignAtAddress, KeyKind::Address, KeyKind::CallsignEverywhere}},
        {"::1",
         {"VE2ABC ::1", "::/64", "VE2ABC *"},
         {KeyKind::CallsignAtAddress, KeyKind::Address, KeyKind::CallsignEverywhere}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.value_or("none"));
        const std::vector<LockKey> keys = lockKeys("VE2ABC", c.address);
        ASSERT_EQ(keys.size(), c.texts.size());
        for (std::size_t index = 0; index < keys.size(); ++index) {
            EXPECT_EQ(keys[index].text, c.texts[index]);
            EXPECT_EQ(keys[index].kind, c.kinds[index]);
        }
    }
}

TEST(RecordFailure, TheSixthRefusedAnswerInARowLocks)
{
    LockState state;
    const std::vector<LockKey> keys = lockKeys("VE2ABC", "192.0.2.7");
    EXPECT_TRUE(failTimes(state, keys, 5, start).empty());
    EXPECT_EQ(lockedUntil(state, keys, start + 5, defaults), std::nullopt);
    EXPECT_EQ(state.entries["VE2ABC 192.0.2.7"].failures, 5);
    EXPECT_EQ(state.entries["192.0.2.7"].failures, 5);

    const std::vector<NewLock> locks = recordFailure(state, keys, start + 5, defaults);
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].key, "VE2ABC 192.0.2.7");
    EXPECT_EQ(locks[0].kind, KeyKind::CallsignAtAddress);
    EXPECT_EQ(locks[0].minutes, 15);
    EXPECT_EQ(locks[0].until, start + 5 + 15 * minute);
    EXPECT_EQ(lockedUntil(state, keys, start + 6, defaults), start + 5 + 15 * minute);
    EXPECT_EQ(lockedUntil(state, keys, start + 5 + 15 * minute, defaults), std::nullopt);
    // The count starts again; the address's goes on.
    EXPECT_EQ(state.entries["VE2ABC 192.0.2.7"].failures, 0);
    EXPECT_EQ(state.entries["192.0.2.7"].failures, 6);
}

TEST(RecordFailure, EachFurtherLockLastsTwiceAsLongUpToTheLongest)
{
    struct Case {
        int lockMinutes, maxLockMinutes;
        std::vector<int> minutes;
    };
    // The doubling is cut off at the longest lock: 15 doubles to 960 by the seventh lock, and the
    // eighth would be 1920 but stays at 1440. The last row shows that the first lock is bounded as
    // well, since 60 minutes with a longest of 30 gives 30.
    const Case cases[] = {
        {15, 1440, {15, 30, 60, 120, 240, 480, 960, 1440, 1440, 1440}},
        {15, 40, {15, 30, 40, 40}},
        {1, 1, {1, 1, 1}},
        {60, 30, {30, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lockMinutes) + " up to " + std::to_string(c.maxLockMinutes));
        LockoutSettings settings;
        settings.lockMinutes = c.lockMinutes;
        settings.maxLockMinutes = c.maxLockMinutes;
        LockState state;
        const std::vector<LockKey> keys = lockKeys("VE2ABC", std::nullopt);
        std::time_t now = start;
        for (const int expected : c.minutes) {
            // Each lock puts the count back to zero, so every round needs six answers again. They
            // fall at now to now + 5, which is why the expected end is counted from now + 5.
            const std::vector<NewLock> locks = failTimes(state, keys, 6, now, settings);
            ASSERT_EQ(locks.size(), 1u);
            EXPECT_EQ(locks[0].minutes, expected);
            EXPECT_EQ(locks[0].until, now + 5 + expected * minute);
            // Right after the lock ends the station tries again: the key is not forgotten.
            now = locks[0].until;
        }
    }
}

TEST(RecordFailure, AKeyQuietForTheLongestLockIsForgotten)
{
    const std::vector<LockKey> keys = lockKeys("VE2ABC", std::nullopt);
    LockState state;
    std::vector<NewLock> locks = failTimes(state, keys, 6, start);
    ASSERT_EQ(locks.size(), 1u);
    // One day after the lock ended, less a second: the next lock doubles.
    LockState soon = state;
    // The quiet time runs from the end of the lock, not from the last failure. The first of these
    // answers comes 86399 seconds after that end, one short of 1440 minutes. It keeps the key
    // alive, so the sixth answer sets a second lock of 30 minutes although it comes after the full
    // day. The copy leaves the original state for the other half of the test.
    locks = failTimes(soon, keys, 6, locks[0].until + 1440 * minute - 1);
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].minutes, 30);
    // A whole day: the key starts afresh.
    const std::time_t afterADay = state.entries["VE2ABC"].lockedUntil + 1440 * minute;
    // At exactly 86400 seconds the key is forgotten along with its number of locks. That is why
    // five answers leave locks at 0 and the sixth brings back the first length of 15 minutes.
    EXPECT_TRUE(failTimes(state, keys, 5, afterADay).empty());
    EXPECT_EQ(state.entries["VE2ABC"].failures, 5);
    EXPECT_EQ(state.entries["VE2ABC"].locks, 0);
    locks = recordFailure(state, keys, afterADay + 5, defaults);
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].minutes, 15);
}

TEST(RecordFailure, AStrangerElsewhereLocksTheCallsignOnlyWhereTheMemberIsNotKnown)
{
    LockState state;
    // The member was admitted from 192.0.2.7 a week ago.
    state.known["VE2ABC 192.0.2.7"] = start - 7 * 1440 * minute;
    // Thirty refused answers under the member's callsign from another address.
    failTimes(state, lockKeys("VE2ABC", "198.51.100.9"), 30, start);
    EXPECT_NE(lockedUntil(state, lockKeys("VE2ABC", "198.51.100.9"), start + 30, defaults),
              std::nullopt);
    EXPECT_EQ(lockedUntil(state, lockKeys("VE2ABC", "192.0.2.7"), start + 30, defaults),
              std::nullopt);
    // A new address is no way around the callsign's count.
    EXPECT_NE(lockedUntil(state, lockKeys("VE2ABC", "2001:db8::7"), start + 30, defaults),
              std::nullopt);
    // Without an address (AX.25) the callsign is all there is: TCP's failures do not reach it.
    EXPECT_EQ(lockedUntil(state, lockKeys("VE2ABC", std::nullopt), start + 30, defaults),
              std::nullopt);
    // An address known longer ago than the known days is a stranger's again.
    state.known["VE2ABC 192.0.2.7"] = start - 31 * 1440 * minute;
    EXPECT_NE(lockedUntil(state, lockKeys("VE2ABC", "192.0.2.7"), start + 30, defaults),
              std::nullopt);
}

TEST(RecordFailure, TheCallsignsCountEverywhereLocksAgainAtEachAnswerPastItsNumber)
{
    LockState state;
    std::vector<NewLock> locks;
    // Each refused answer from a new address, a minute apart: the count of the callsign alone
    // is the only one that grows.
    std::vector<int> minutes;
    std::time_t now = start;
    for (int answer = 0; answer < 14; ++answer) {
        locks = recordFailure(state, lockKeys("VE2ABC", "192.0.2." + std::to_string(answer + 1)),
                              now, defaults);
        if (!locks.empty()) {
            EXPECT_EQ(locks.back().kind, KeyKind::CallsignEverywhere);
            minutes.push_back(locks.back().minutes);
            now = locks.back().until;
        }
        now += minute;
    }
    EXPECT_EQ(minutes, (std::vector<int>{15, 30, 60, 120, 240}));
    EXPECT_EQ(state.entries["VE2ABC *"].failures, 14);
    // Only an Admit clears it, and it tells what it cleared.
    const RefusedSince refused =
        recordAdmit(state, lockKeys("VE2ABC", "192.0.2.1"), now, defaults);
    EXPECT_EQ(refused.answers, 14);
    EXPECT_EQ(refused.addresses, 14);
    EXPECT_EQ(state.entries.count("VE2ABC *"), 0u);
    EXPECT_TRUE(state.tried.empty());
    EXPECT_EQ(state.known.at("VE2ABC 192.0.2.1"), now);
}

TEST(RecordFailure, ALockThatEndsBeyondTheLongestFromNowIsCutToIt)
{
    LockState state;
    // A clock that ran a year ahead when the lock was set.
    state.entries["VE2ABC 192.0.2.7"] = {0, 1, start, start + 365 * 1440 * minute};
    const std::vector<LockKey> keys = lockKeys("VE2ABC", "192.0.2.7");
    EXPECT_EQ(lockedUntil(state, keys, start, defaults), start + 1440 * minute);
    LockoutSettings lowered;
    lowered.maxLockMinutes = 60;
    EXPECT_EQ(lockedUntil(state, keys, start, lowered), start + 60 * minute);
    pruneLockState(state, start, lowered);
    EXPECT_EQ(state.entries.at("VE2ABC 192.0.2.7").lockedUntil, start + 60 * minute);
}

TEST(RecordNewUser, AFewAnHourFromOneAddressAndAFewMoreInAll)
{
    LockoutSettings settings;
    settings.newUsersPerAddress = 3;
    settings.newUsersInAll = 5;
    LockState state;
    for (int start_ = 0; start_ < 3; ++start_)
        EXPECT_TRUE(recordNewUser(state, "192.0.2.7", start + start_, settings));
    EXPECT_FALSE(recordNewUser(state, "192.0.2.7", start + 3, settings));
    EXPECT_TRUE(recordNewUser(state, "192.0.2.8", start + 4, settings));
    EXPECT_TRUE(recordNewUser(state, "-", start + 5, settings));
    EXPECT_FALSE(recordNewUser(state, "192.0.2.9", start + 6, settings));
    EXPECT_EQ(state.newUsers.size(), 5u);
    // An hour after the first, one more may start from its address.
    EXPECT_TRUE(recordNewUser(state, "192.0.2.7", start + 60 * minute, settings));
    // The starts of the last hour are all that the file keeps.
    pruneLockState(state, start + 60 * minute, settings);
    EXPECT_EQ(state.newUsers.size(), 5u);
    EXPECT_EQ(parseLockState(formatLockState(state)).newUsers, state.newUsers);
}

TEST(RecordFailure, AnAddressTryingCallsignAfterCallsignIsLocked)
{
    LockState state;
    std::vector<NewLock> locks;
    for (int station = 0; station < 20; ++station)
        locks = recordFailure(state, lockKeys("VE2X" + std::to_string(station), "192.0.2.7"),
                              start + station, defaults);
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].key, "192.0.2.7");
    EXPECT_EQ(locks[0].kind, KeyKind::Address);
    EXPECT_EQ(lockedUntil(state, lockKeys("VE2NEW", "192.0.2.7"), start + 20, defaults),
              start + 19 + 15 * minute);
    EXPECT_EQ(lockedUntil(state, lockKeys("VE2NEW", "192.0.2.8"), start + 20, defaults), std::nullopt);

    // An IPv6 station that takes a new address of its network for each try counts as one.
    LockState network;
    for (int station = 0; station < 20; ++station)
        locks = recordFailure(network,
                              lockKeys("VE2X" + std::to_string(station),
                                       "2001:db8:1:2::" + std::to_string(station + 1)),
                              start + station, defaults);
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].key, "2001:db8:1:2::/64");
    EXPECT_NE(lockedUntil(network, lockKeys("VE2NEW", "2001:db8:1:2:ffff::1"), start + 20, defaults),
              std::nullopt);
    EXPECT_EQ(lockedUntil(network, lockKeys("VE2NEW", "2001:db8:1:3::1"), start + 20, defaults),
              std::nullopt);
}

TEST(RecordFailure, ANumberOfZeroCountsNone)
{
    LockoutSettings settings;
    settings.maxFailures = 0;
    settings.maxAddressFailures = 0;
    settings.maxCallsignFailures = 0;
    LockState state;
    EXPECT_TRUE(failTimes(state, lockKeys("VE2ABC", "192.0.2.7"), 50, start, settings).empty());
    EXPECT_TRUE(state.entries.empty());
    settings.maxFailures = 6;
    failTimes(state, lockKeys("VE2ABC", "192.0.2.7"), 50, start, settings);
    EXPECT_EQ(keyTexts(state), std::vector<std::string>{"VE2ABC 192.0.2.7"});
}

TEST(RecordAdmit, ClearsTheStationsOwnKeysNotItsAddress)
{
    LockState state;
    failTimes(state, lockKeys("VE2ABC", "192.0.2.7"), 3, start);
    failTimes(state, lockKeys("VE2XYZ", "192.0.2.7"), 2, start);
    failTimes(state, lockKeys("VE2ABC", "198.51.100.9"), 6, start);
    failTimes(state, lockKeys("VE2ABC", std::nullopt), 6, start);
    recordAdmit(state, lockKeys("VE2ABC", "192.0.2.7"), start, defaults);
    EXPECT_EQ(keyTexts(state),
              (std::vector<std::string>{"192.0.2.7", "198.51.100.9", "VE2ABC 198.51.100.9",
                                        "VE2XYZ *", "VE2XYZ 192.0.2.7"}));
    EXPECT_EQ(state.entries["192.0.2.7"].failures, 5);
    // After the Admit the station has its six answers again.
    EXPECT_TRUE(failTimes(state, lockKeys("VE2ABC", "192.0.2.7"), 5, start + 10).empty());

    LockState overTheAir;
    failTimes(overTheAir, lockKeys("VE2ABC", std::nullopt), 4, start);
    failTimes(overTheAir, lockKeys("VE2ABC", "192.0.2.7"), 2, start);
    const RefusedSince refused =
        recordAdmit(overTheAir, lockKeys("VE2ABC", std::nullopt), start, defaults);
    // The Admit over the air tells of the answers refused over TCP, and clears their count.
    EXPECT_EQ(refused.answers, 2);
    EXPECT_EQ(refused.addresses, 1);
    EXPECT_EQ(keyTexts(overTheAir), (std::vector<std::string>{"192.0.2.7", "VE2ABC 192.0.2.7"}));
}

TEST(PruneLockState, ForgottenFirstThenTheOldestWithinTheBound)
{
    LockoutSettings settings;
    settings.maxEntries = 4;
    LockState state;
    // Builds an entry directly, since recordFailure could not make these mixes of old failures and
    // running locks in a few calls. An end time of 0 means the key was not locked.
    const auto entry = [](int failures, std::time_t last, std::time_t until) {
        LockEntry made;
        made.failures = failures;
        made.lastFailure = last;
        made.lockedUntil = until;
        made.locks = until == 0 ? 0 : 1;
        return made;
    };
    // Three days on, the first two entries have been quiet for longer than 1440 minutes and go
    // whatever the bound is. That leaves five entries for four places.
    const std::time_t now = start + 3 * 1440 * minute;
    state.entries["FORGOTTEN"] = entry(3, start, 0);
    state.entries["ENDEDLONGAGO"] = entry(0, start, start + 15 * minute);
    state.entries["OLD"] = entry(1, now - 100, 0);
    state.entries["OLDER"] = entry(1, now - 200, 0);
    state.entries["NEW"] = entry(1, now - 10, 0);
    state.entries["LOCKEDSHORT"] = entry(0, now - 300, now + 60);
    state.entries["LOCKEDLONG"] = entry(0, now - 300, now + 600);
    // OLDER is the one dropped, though both locked entries failed earlier still, at now - 300. A
    // running lock outweighs a recent failure; otherwise a flood of new keys could push out the
    // locks.
    pruneLockState(state, now, settings);
    EXPECT_EQ(keyTexts(state),
              (std::vector<std::string>{"LOCKEDLONG", "LOCKEDSHORT", "NEW", "OLD"}));
    // With one place, the lock that ends last is kept: now + 600 beats now + 60.
    settings.maxEntries = 1;
    pruneLockState(state, now, settings);
    EXPECT_EQ(keyTexts(state), std::vector<std::string>{"LOCKEDLONG"});
}

TEST(PruneLockState, ThousandsOfStrangersLeaveTheBound)
{
    // All 5000 failures lie within 5000 seconds, well short of a day, so nothing is forgotten and
    // the bound alone decides.
    LockState state;
    for (int station = 0; station < 5000; ++station)
        recordFailure(state, lockKeys("VE2X" + std::to_string(station), std::nullopt),
                      start + station, defaults);
    pruneLockState(state, start + 5000, defaults);
    EXPECT_EQ(state.entries.size(), defaults.maxEntries);
    EXPECT_EQ(state.entries.count("VE2X4999"), 1u);
    // VE2X3999 is the 1001st newest key, so this holds only while the default bound is 1000
    // entries or fewer.
    EXPECT_EQ(state.entries.count("VE2X3999"), 0u);
}

TEST(PruneLockState, NoMoreKeysThanTheReadBoundHolds)
{
    LockoutSettings settings;
    settings.maxEntries = 1000000;
    LockState state;
    for (int station = 0; station < 3000; ++station)
        recordFailure(state, lockKeys(std::string(251, 'A') + std::to_string(station), "192.0.2.7"),
                      start, settings);
    pruneLockState(state, start, settings);
    EXPECT_EQ(state.entries.size(), 2621u);
    EXPECT_LE(formatLockState(state).size(), 4u << 20);
    EXPECT_EQ(parseLockState(formatLockState(state)).entries.size(), 2621u);
}

TEST(MinutesLeft, RoundedUp)
{
    struct Case {
        std::time_t until;
        long long minutes;
    };
    // A part of a minute counts as a whole one, so 1 second left gives 1 and 61 seconds give 2.
    // Only a lock that is over, or ends this very second, gives 0.
    const Case cases[] = {{start - 5, 0},  {start, 0},      {start + 1, 1},
                          {start + 60, 1}, {start + 61, 2}, {start + 1440 * minute, 1440}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.until - start);
        EXPECT_EQ(minutesLeft(c.until, start), c.minutes);
    }
}

TEST(LockScopeText, OneForEachKind)
{
    EXPECT_STREQ(lockScopeText(KeyKind::CallsignAtAddress), "the callsign at this address");
    EXPECT_STREQ(lockScopeText(KeyKind::Address), "this address");
    EXPECT_STREQ(lockScopeText(KeyKind::Callsign), "the callsign");
}

TEST(ParseLockState, RoundTrip)
{
    // The three calls leave five keys with varied contents: a lock followed by one more failure,
    // keys with counts only, a lock with the count at zero, and both IPv4 and IPv6 addresses.
    LockState state;
    failTimes(state, lockKeys("VE2ABC", "192.0.2.7"), 7, start);
    failTimes(state, lockKeys("VE2ABC", "2001:db8::1"), 2, start);
    failTimes(state, lockKeys("VE2ABC", std::nullopt), 6, start);
    const std::string text = formatLockState(state);
    EXPECT_EQ(text.substr(0, 1), "#");
    // The fields are failures, locks, last failure, end of the lock, then the key. The sixth
    // answer at start + 5 put the count back to 0 and set lock 1, ending 900 seconds later. The
    // line break in front shows that the entry stands on a line of its own after the header.
    EXPECT_NE(text.find("\n0 1 1700000005 1700000905 VE2ABC\n"), std::string::npos);
    const LockState back = parseLockState(text);
    // Fatal if the keys differ, because at() below would throw for a missing one.
    ASSERT_EQ(keyTexts(back), keyTexts(state));
    for (const auto& [key, entry] : state.entries) {
        SCOPED_TRACE(key);
        const LockEntry& read = back.entries.at(key);
        EXPECT_EQ(read.failures, entry.failures);
        EXPECT_EQ(read.locks, entry.locks);
        EXPECT_EQ(read.lastFailure, entry.lastFailure);
        EXPECT_EQ(read.lockedUntil, entry.lockedUntil);
    }
}

TEST(ParseLockState, DropsEveryLineNotOfItsForm)
{
    struct Case {
        std::string line;
        bool kept;
    };
    const Case cases[] = {
        {"2 1 1700000000 1700000900 VE2ABC", true},
        {"2 1 1700000000 1700000900 VE2ABC 192.0.2.7", true},
        {"2 1 1700000000 1700000900 2001:db8::/64", true},
        {"# 2 1 1700000000 1700000900 VE2ABC", false},
        {"2 1 1700000000 1700000900", false},
        {"2 1 1700000000 1700000900 ", false},
        {"2 1 1700000000 1700000900  VE2ABC", false},
        {"2 1 1700000000 1700000900 VE2ABC ", false},
        {"2 1 1700000000 1700000900 A B C", false},
        {"2 1 1700000000 1700000900 VE2\x1B"
         "ABC",
         false},
        {"2 1 1700000000 1700000900 VE2\x82"
         "ABC",
         false},
        {"2 1 1700000000 1700000900 VE2ABC\r", false},
        {"-2 1 1700000000 1700000900 VE2ABC", false},
        {"2 -1 1700000000 1700000900 VE2ABC", false},
        {"2 1 99999999999999999999 1700000900 VE2ABC", false},
        {"2 1 1700000000 9999999999999 VE2ABC", false},
        {"2 1001 1700000000 1700000900 VE2ABC", false},
        {"2 1 0x10 1700000900 VE2ABC", false},
        {"2  1 1700000000 1700000900 VE2ABC", false},
        {"2 1 1700000000 1700000900 " + std::string(300, 'A'), false},
        {"2 1 1700000000 1700000900 " + std::string(251, 'A') + " 192.0.2.7", true},
        // The longest key: the longest callsign at the longest address that inet_ntop writes.
        {"2 1 1700000000 1700000900 " + std::string(251, 'A') +
             " ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255",
         true},
        {"2 1 1700000000 1700000900 " + std::string(252, 'A') +
             " ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255",
         false},
        {std::string(100000, '9'), false},
        {std::string("2 1 1700000000 1700000900 VE2\0ABC", 33), false},
        {"", false},
        {"garbage", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 60));
        EXPECT_EQ(parseLockState(c.line + "\n").entries.size(), c.kept ? 1u : 0u);
    }
    // A last line without its line end was cut off: it is no entry.
    EXPECT_TRUE(parseLockState("2 1 1700000000 1700000900 VE2ABC").entries.empty());
    // A later line for a key replaces an earlier one.
    const LockState twice = parseLockState("1 0 5 0 VE2ABC\n3 0 7 0 VE2ABC\n");
    ASSERT_EQ(twice.entries.size(), 1u);
    EXPECT_EQ(twice.entries.at("VE2ABC").failures, 3);
}

TEST_F(LockFileTest, CountsSurviveFromConnectionToConnection)
{
    ::umask(0);
    const std::vector<LockKey> keys = lockKeys("VE2ABC", "192.0.2.7");
    for (int answer = 0; answer < 5; ++answer) {
        const FailureNoted noted = noteRefusedAnswer(".", keys, start + answer, defaults);
        ASSERT_EQ(noted.problem, "");
        EXPECT_TRUE(noted.locks.empty());
    }
    struct stat status {};
    ASSERT_EQ(::stat("LOCKOUT.DAT", &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0660u);
    EXPECT_FALSE(std::filesystem::exists("LOCKOUT.NEW"));
    EXPECT_EQ(checkLockout(".", keys, start + 5, defaults).until, std::nullopt);

    const FailureNoted sixth = noteRefusedAnswer(".", keys, start + 5, defaults);
    ASSERT_EQ(sixth.problem, "");
    ASSERT_EQ(sixth.locks.size(), 1u);
    EXPECT_EQ(sixth.locks[0].until, start + 5 + 15 * minute);
    const LockCheck check = checkLockout(".", keys, start + 6, defaults);
    EXPECT_EQ(check.problem, "");
    EXPECT_EQ(check.until, start + 5 + 15 * minute);
    EXPECT_EQ(checkLockout(".", lockKeys("VE2ABC", "192.0.2.8"), start + 6, defaults).until, std::nullopt);
    EXPECT_EQ(bytesOf("LOCKOUT.DAT").substr(bytesOf("LOCKOUT.DAT").find('\n') + 1),
              "6 0 1700000005 0 192.0.2.7\n6 0 1700000005 0 VE2ABC *\n"
              "0 1 1700000005 1700000905 VE2ABC 192.0.2.7\n"
              "tried 1700000005 VE2ABC 192.0.2.7\n");

    // The Admit after the lock ends clears the station's keys and tells what they held; the
    // address becomes the callsign's. A second Admit soon after writes nothing.
    const AdmitNoted admitted = noteAdmit(".", keys, start + 20 * minute, defaults);
    EXPECT_EQ(admitted.problem, "");
    EXPECT_EQ(admitted.refused.answers, 6);
    EXPECT_EQ(admitted.refused.addresses, 1);
    EXPECT_EQ(keyTexts(readLockState(".").state), std::vector<std::string>{"192.0.2.7"});
    EXPECT_TRUE(isKnownAt(".", "VE2ABC", "192.0.2.7", start + 21 * minute, defaults));
    EXPECT_FALSE(isKnownAt(".", "VE2ABC", "192.0.2.8", start + 21 * minute, defaults));
    ASSERT_EQ(::stat("LOCKOUT.DAT", &status), 0);
    const ino_t before = status.st_ino;
    EXPECT_EQ(noteAdmit(".", keys, start + 21 * minute, defaults).problem, "");
    ASSERT_EQ(::stat("LOCKOUT.DAT", &status), 0);
    EXPECT_EQ(status.st_ino, before);
}

TEST_F(LockFileTest, AHostileStateFileNeitherCrashesNorHangs)
{
    const std::vector<LockKey> keys = lockKeys("VE2ABC", std::nullopt);
    putBytes("TARGET", "kept\n");

    // A symbolic link is neither read nor written through.
    std::filesystem::create_symlink("TARGET", "LOCKOUT.DAT");
    EXPECT_NE(checkLockout(".", keys, start, defaults).problem, "");
    EXPECT_NE(noteRefusedAnswer(".", keys, start, defaults).problem, "");
    EXPECT_EQ(bytesOf("TARGET"), "kept\n");
    EXPECT_TRUE(std::filesystem::is_symlink("LOCKOUT.DAT"));
    std::filesystem::remove("LOCKOUT.DAT");

    // A second name of another file (a hard link) is neither read nor written through.
    ASSERT_EQ(::link("TARGET", "LOCKOUT.DAT"), 0);
    EXPECT_NE(checkLockout(".", keys, start, defaults).problem, "");
    EXPECT_NE(noteRefusedAnswer(".", keys, start, defaults).problem, "");
    EXPECT_EQ(bytesOf("TARGET"), "kept\n");
    std::filesystem::remove("LOCKOUT.DAT");

    // A named pipe with no writer, and a directory.
    ASSERT_EQ(::mkfifo("LOCKOUT.DAT", 0600), 0);
    EXPECT_NE(checkLockout(".", keys, start, defaults).problem, "");
    EXPECT_NE(noteRefusedAnswer(".", keys, start, defaults).problem, "");
    std::filesystem::remove("LOCKOUT.DAT");
    std::filesystem::create_directory("LOCKOUT.DAT");
    EXPECT_NE(checkLockout(".", keys, start, defaults).problem, "");
    std::filesystem::remove("LOCKOUT.DAT");

    // Eight MiB of one line, then garbage with line ends: read within its bound, then replaced by
    // a small file.
    putBytes("LOCKOUT.DAT", std::string(8 << 20, '7') + "\n" + std::string(1000, '\n'));
    EXPECT_EQ(checkLockout(".", keys, start, defaults).problem, "");
    EXPECT_EQ(noteRefusedAnswer(".", keys, start, defaults).problem, "");
    EXPECT_LT(std::filesystem::file_size("LOCKOUT.DAT"), 200u);
    EXPECT_EQ(readLockState(".").state.entries.at("VE2ABC").failures, 1);

    // A link left where the new file is made is taken away, not followed.
    std::filesystem::create_symlink("TARGET", "LOCKOUT.NEW");
    EXPECT_EQ(noteRefusedAnswer(".", keys, start + 1, defaults).problem, "");
    EXPECT_EQ(bytesOf("TARGET"), "kept\n");
    EXPECT_FALSE(std::filesystem::exists("LOCKOUT.NEW"));
    EXPECT_EQ(readLockState(".").state.entries.at("VE2ABC").failures, 2);

    // A state directory that is not there.
    EXPECT_NE(checkLockout("missing", keys, start, defaults).problem, "");
    EXPECT_NE(noteRefusedAnswer("missing", keys, start, defaults).problem, "");
}

TEST_F(LockFileTest, AWriteThatDoesNotLandLeavesTheOldStateWhole)
{
    const std::vector<LockKey> keys = lockKeys("VE2ABC", std::nullopt);
    ASSERT_EQ(noteRefusedAnswer(".", keys, start, defaults).problem, "");
    const std::string before = bytesOf("LOCKOUT.DAT");
    // In a child held to a file-size limit below the new file's size.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ is ignored above, so a write past the limit fails with an error instead of
        // killing the child. The new key alone has 203 characters, so the file cannot fit in 100
        // bytes.
        const rlimit bound{100, 100};
        if (::setrlimit(RLIMIT_FSIZE, &bound) != 0)
            ::_exit(3);
        // The exit code carries the result to the parent: 1 is the wanted one, a problem reported;
        // 0 means the failed write went unnoticed, and 3 that the limit could not be set. _exit
        // ends the child without running the test program's exit handlers or flushing its copied
        // buffers.
        const std::string problem =
            noteRefusedAnswer(".", lockKeys("VE2" + std::string(200, 'X'), std::nullopt), start + 1,
                              defaults)
                .problem;
        ::_exit(problem.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The write stopped part of the way through, but in the new file. The old one is unchanged to
    // the byte, and the partial file is not left behind.
    EXPECT_EQ(bytesOf("LOCKOUT.DAT"), before);
    EXPECT_FALSE(std::filesystem::exists("LOCKOUT.NEW"));
}

TEST_F(LockFileTest, UpdatersSideBySideLoseNoCount)
{
    // The limits are out of reach because a lock puts a count back to zero: with the default of
    // 20, the 160 failures of the address could not be read back as a total.
    LockoutSettings settings;
    settings.maxFailures = 100000;
    settings.maxAddressFailures = 100000;
    constexpr int processes = 4;
    constexpr int answers = 40;
    std::vector<pid_t> children;
    for (int process = 0; process < processes; ++process) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failed = 0;
            // The same address under a callsign of each process's own, and one shared.
            for (int answer = 0; answer < answers; ++answer) {
                // Even answers go to the shared callsign and odd ones to the process's own, so
                // each process gives 20 to both. Shared keys show updates lost between processes,
                // and own keys show entries overwritten by another process's older copy.
                const std::string callsign =
                    answer % 2 == 0 ? "VE2ALL" : "VE2P" + std::to_string(process);
                // Adds one for each update that reported a problem. The child uses no test
                // assertions, since those would be recorded in its own copy of the test program;
                // the parent learns the outcome from the exit status.
                failed += !noteRefusedAnswer(".", lockKeys(callsign, "192.0.2.7"), start + answer,
                                             settings)
                               .problem.empty();
            }
            ::_exit(failed == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    // All the updaters must have ended before the file is read, or the totals would still be
    // growing.
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const LockRead read = readLockState(".");
    ASSERT_EQ(read.problem, "");
    // 4 processes with 40 answers each make 160 for the address and 80 for VE2ALL. A process that
    // read the file before another had finished writing would bring these below the total.
    EXPECT_EQ(read.state.entries.at("192.0.2.7").failures, processes * answers);
    EXPECT_EQ(read.state.entries.at("VE2ALL 192.0.2.7").failures, processes * answers / 2);
    for (int process = 0; process < processes; ++process)
        EXPECT_EQ(read.state.entries.at("VE2P" + std::to_string(process) + " 192.0.2.7").failures,
                  answers / 2);
}

TEST(DescribeLocks, WhatIsLockedAndUntilWhenInLocalTime)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    LockState state;
    failTimes(state, lockKeys("VE2ABC", "192.0.2.7"), 6, start);
    // Failures count on while a lock is running: the sixth answer sets the first lock, and the
    // twelfth, at start + 11, sets a second of 30 minutes, ending at 22:43:31.
    failTimes(state, lockKeys("VE2ABC", std::nullopt), 12, start);
    failTimes(state, lockKeys("VE2XYZ", std::nullopt), 3, start);
    EXPECT_EQ(describeLocks(state, start + 60), "locked until      locks  key\n"
                                                "2023-11-14 22:43  2      VE2ABC\n"
                                                "2023-11-14 22:28  1      VE2ABC 192.0.2.7\n");
    // At 31 minutes, 1860 seconds, the longer lock has been over since second 1811. Its entry is
    // still in the state, but only running locks are shown.
    EXPECT_EQ(describeLocks(state, start + 31 * minute), "nothing is locked\n");
    ::setenv("TZ", "EST5", 1);
    ::tzset();
    // In this notation EST5 is five hours behind UTC, so 22:43 becomes 17:43. The tzset calls make
    // the C library take up the changed TZ. The 15-minute lock ended at second 905 and is gone
    // from the list by second 1200.
    EXPECT_EQ(describeLocks(state, start + 20 * minute), "locked until      locks  key\n"
                                                         "2023-11-14 17:43  2      VE2ABC\n");
    ::unsetenv("TZ");
    ::tzset();
}

TEST_F(LockFileTest, ShowLocksWritesTheListToTheStream)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // No state file exists yet, and that is not a problem: it counts as nothing locked.
    EXPECT_EQ(showLocks(".", start, out), "");
    // All six answers carry the same time, so the lock ends exactly 900 seconds after start, at
    // 22:28:20.
    for (int answer = 0; answer < 6; ++answer)
        ASSERT_EQ(noteRefusedAnswer(".", lockKeys("VE2ABC", std::nullopt), start, defaults).problem,
                  "");
    EXPECT_EQ(showLocks(".", start, out), "");
    // Besides going back to the beginning, this allows the stream to change from writing to
    // reading, which C requires a flush or a repositioning for.
    std::rewind(out);
    char text[200] = {};
    const std::size_t length = std::fread(text, 1, sizeof text - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(text, length), "nothing is locked\n"
                                         "locked until      locks  key\n"
                                         "2023-11-14 22:28  1      VE2ABC\n");
    EXPECT_NE(showLocks("missing", start, stdout), "");
    ::unsetenv("TZ");
    ::tzset();
}

TEST_F(LockFileTest, UnlockClearsWhatTheSysopNames)
{
    struct Case {
        std::string given;
        int cleared;
        std::vector<std::string> left;
    };
    // Unlocking a callsign clears its count everywhere as well; a callsign at an address, or an
    // address, leaves it.
    const Case cases[] = {
        {"VE2ABC 192.0.2.7",
         1,
         {"192.0.2.7", "2001:db8:1:2::/64", "VE2ABC", "VE2ABC *", "VE2ABC 2001:db8:1:2::5",
          "VE2XYZ *", "VE2XYZ 192.0.2.7"}},
        {"ve2abc-7 192.0.2.7",
         1,
         {"192.0.2.7", "2001:db8:1:2::/64", "VE2ABC", "VE2ABC *", "VE2ABC 2001:db8:1:2::5",
          "VE2XYZ *", "VE2XYZ 192.0.2.7"}},
        {"VE2ABC", 4, {"192.0.2.7", "2001:db8:1:2::/64", "VE2XYZ *", "VE2XYZ 192.0.2.7"}},
        {"ve2abc-9", 4, {"192.0.2.7", "2001:db8:1:2::/64", "VE2XYZ *", "VE2XYZ 192.0.2.7"}},
        {"192.0.2.7",
         3,
         {"2001:db8:1:2::/64", "VE2ABC", "VE2ABC *", "VE2ABC 2001:db8:1:2::5", "VE2XYZ *"}},
        {"2001:DB8:1:2:0::5",
         2,
         {"192.0.2.7", "VE2ABC", "VE2ABC *", "VE2ABC 192.0.2.7", "VE2XYZ *", "VE2XYZ 192.0.2.7"}},
        {"2001:db8:1:2::/64",
         1,
         {"192.0.2.7", "VE2ABC", "VE2ABC *", "VE2ABC 192.0.2.7", "VE2ABC 2001:db8:1:2::5",
          "VE2XYZ *", "VE2XYZ 192.0.2.7"}},
        {"VE2NONE",
         0,
         {"192.0.2.7", "2001:db8:1:2::/64", "VE2ABC", "VE2ABC *", "VE2ABC 192.0.2.7",
          "VE2ABC 2001:db8:1:2::5", "VE2XYZ *", "VE2XYZ 192.0.2.7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        std::filesystem::remove("LOCKOUT.DAT");
        for (const auto& keys :
             {lockKeys("VE2ABC", "192.0.2.7"), lockKeys("VE2XYZ", "192.0.2.7"),
              lockKeys("VE2ABC", "2001:db8:1:2::5"), lockKeys("VE2ABC", std::nullopt)})
            for (int answer = 0; answer < 6; ++answer)
                ASSERT_EQ(noteRefusedAnswer(".", keys, start, defaults).problem, "");
        const UnlockResult result = unlockKey(".", c.given, start + 1, defaults);
        EXPECT_EQ(result.problem, "");
        EXPECT_EQ(result.cleared, c.cleared);
        EXPECT_EQ(keyTexts(readLockState(".").state), c.left);
    }
}
