// The kernel's packet sockets as a connection: the station's address as getpeername gives it on
// AX.25 and NET/ROM, the writes that each link takes, and the end of a send queue.
#include "tools/host/packetsocket.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <linux/ax25.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// An address of AX.25 as the link carries it: the letters shifted left by one bit and padded
// with spaces, the SSID in bits 1 to 4 of the seventh byte (its other bits set, as the air has
// them).
ax25_address addressOf(const std::string& callsign, int ssid)
{
    ax25_address address{};
    for (std::size_t index = 0; index < 6; ++index) {
        const char letter = index < callsign.size() ? callsign[index] : ' ';
        address.ax25_call[index] = static_cast<char>(static_cast<unsigned char>(letter) << 1);
    }
    address.ax25_call[6] = static_cast<char>(0xE0 | (ssid << 1));
    return address;
}

full_sockaddr_ax25 peerAddress(int family, const std::string& callsign, int ssid,
                               const std::vector<std::pair<std::string, int>>& path)
{
    full_sockaddr_ax25 full{};
    full.fsa_ax25.sax25_family = static_cast<sa_family_t>(family);
    full.fsa_ax25.sax25_call = addressOf(callsign, ssid);
    full.fsa_ax25.sax25_ndigis = static_cast<int>(path.size());
    for (std::size_t index = 0; index < path.size(); ++index)
        full.fsa_digipeater[index] = addressOf(path[index].first, path[index].second);
    return full;
}

const sockaddr* asSockaddr(const full_sockaddr_ax25& full)
{
    return reinterpret_cast<const sockaddr*>(&full);
}

} // namespace

TEST(PacketPeer, TheStationAndItsPathAsTheKernelGivesThem)
{
    struct Case {
        int family;
        std::string callsign;
        int ssid;
        std::vector<std::pair<std::string, int>> path;
        std::string station; // as ax25d's %S
        std::string shown;   // in the log
    };
    const Case cases[] = {
        {AF_AX25, "VE2AMY", 0, {}, "VE2AMY", "VE2AMY"},
        {AF_AX25, "VE2AMY", 7, {}, "VE2AMY-7", "VE2AMY-7"},
        {AF_AX25, "VE2AMY", 15, {}, "VE2AMY-15", "VE2AMY-15"},
        {AF_AX25, "K1A", 3, {}, "K1A-3", "K1A-3"},
        {AF_AX25, "VE2AMY", 1, {{"VE2RLY", 1}, {"WIDE2", 0}}, "VE2AMY-1",
         "VE2AMY-1,VE2RLY-1,WIDE2"},
        // NET/ROM: the user's callsign, and the node it came from as digipeater 0.
        {AF_NETROM, "VE2AMY", 0, {{"VE2NOD", 5}}, "VE2AMY", "VE2AMY,VE2NOD-5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const full_sockaddr_ax25 full = peerAddress(c.family, c.callsign, c.ssid, c.path);
        const std::optional<PacketPeer> peer = packetPeerOf(asSockaddr(full), sizeof full);
        ASSERT_TRUE(peer);
        EXPECT_EQ(peer->callsign, c.callsign);
        EXPECT_EQ(peer->ssid, c.ssid);
        EXPECT_EQ(packetCallsignText(*peer), c.station);
        EXPECT_EQ(packetPeerText(*peer), c.shown);
    }
}

TEST(PacketPeer, APlainAddressWithoutDigipeatersIsEnough)
{
    const full_sockaddr_ax25 full = peerAddress(AF_AX25, "VE2AMY", 2, {});
    const std::optional<PacketPeer> peer = packetPeerOf(asSockaddr(full), sizeof(sockaddr_ax25));
    ASSERT_TRUE(peer);
    EXPECT_EQ(packetPeerText(*peer), "VE2AMY-2");
}

TEST(PacketPeer, NoneForAnotherFamilyOrAnAddressShorterThanItSays)
{
    const full_sockaddr_ax25 ip = peerAddress(AF_INET, "VE2AMY", 0, {});
    EXPECT_FALSE(packetPeerOf(asSockaddr(ip), sizeof ip));
    const full_sockaddr_ax25 two = peerAddress(AF_AX25, "VE2AMY", 0, {{"A", 0}, {"B", 0}});
    EXPECT_FALSE(packetPeerOf(asSockaddr(two), sizeof(sockaddr_ax25) + sizeof(ax25_address)));
    EXPECT_FALSE(packetPeerOf(asSockaddr(two), sizeof(sockaddr_ax25) - 1));
    full_sockaddr_ax25 many = peerAddress(AF_AX25, "VE2AMY", 0, {});
    many.fsa_ax25.sax25_ndigis = AX25_MAX_DIGIS + 1;
    EXPECT_FALSE(packetPeerOf(asSockaddr(many), sizeof many));
    many.fsa_ax25.sax25_ndigis = -1;
    EXPECT_FALSE(packetPeerOf(asSockaddr(many), sizeof many));
}

TEST(PacketPeer, NoneForASocketOfAnotherFamily)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    EXPECT_FALSE(packetPeerOf(ends[0]));
    EXPECT_EQ(socketFamilyOf(ends[0]), SocketFamily::Other);
    ::close(ends[0]);
    ::close(ends[1]);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_FALSE(packetPeerOf(pipeEnds[0]));
    EXPECT_EQ(socketFamilyOf(pipeEnds[1]), SocketFamily::NotSocket);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST(WriteRule, EachLinkItsWrites)
{
    struct Case {
        SocketFamily family;
        std::optional<std::size_t> mtu;
        WriteRule rule;
    };
    const Case cases[] = {
        // A stream takes MSG_NOSIGNAL and what it takes.
        {SocketFamily::Other, std::nullopt, {true, 0, false, 0}},
        {SocketFamily::NotSocket, std::nullopt, {true, 0, false, 0}},
        // AX.25: the port's MTU, or the largest frame of AX.25 halved as the kernel refuses it.
        {SocketFamily::Ax25, 128, {false, 128, true, smallestFrame}},
        {SocketFamily::Ax25, std::nullopt, {false, ax25LargestFrame, true, smallestFrame}},
        {SocketFamily::Ax25, 8, {false, smallestFrame, true, smallestFrame}},
        // NET/ROM takes longer writes and loses their end: one frame's data at most.
        {SocketFamily::NetRom, std::nullopt, {false, 236, false, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.family));
        const WriteRule rule = writeRuleFor(c.family, c.mtu);
        EXPECT_EQ(rule.noSignal, c.rule.noSignal);
        EXPECT_EQ(rule.frame, c.rule.frame);
        EXPECT_EQ(rule.halveWhenTooLong, c.rule.halveWhenTooLong);
        EXPECT_EQ(rule.frameFloor, c.rule.frameFloor);
    }
}

TEST(SendQueue, ASocketTellsWhenItsBytesAreTakenAndAPipeTellsNothing)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const std::optional<SendQueue> queue = sendQueueOf(ends[0]);
    ASSERT_TRUE(queue);
    EXPECT_EQ(unsentBytes(ends[0], *queue), 0);
    ASSERT_EQ(::write(ends[0], "73 de VE2PKT", 12), 12);
    const std::optional<long> waiting = unsentBytes(ends[0], *queue);
    ASSERT_TRUE(waiting);
    EXPECT_GT(*waiting, 0);
    char block[64];
    ASSERT_EQ(::read(ends[1], block, sizeof block), 12);
    EXPECT_EQ(unsentBytes(ends[0], *queue), 0);
    ::close(ends[0]);
    ::close(ends[1]);

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_FALSE(sendQueueOf(pipeEnds[1]));
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}
