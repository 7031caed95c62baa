// The sockets of the kernel's packet radio as a connection of the host.
#include "tools/host/packetsocket.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/ax25.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The socket level of AX.25's own options (the kernel's SOL_AX25, which its user headers leave
// to the AX.25 library's).
constexpr int ax25Level = 257;

// One address of AX.25: six characters shifted left by one bit, padded with spaces, then the
// SSID in bits 1 to 4 of the seventh byte.
std::string addressText(const ax25_address& address)
{
    std::string callsign;
    // The cast to unsigned comes before the shift because a plain char may be signed: "V" (0x56)
    // travels as 0xAC, which as a negative number would shift to 0xD6 instead of back to 0x56.
    for (int index = 0; index < 6; ++index)
        callsign += static_cast<char>(static_cast<unsigned char>(address.ax25_call[index]) >> 1);
    // Only spaces at the end go; an address of nothing but padding gives an empty callsign.
    while (!callsign.empty() && callsign.back() == ' ')
        callsign.pop_back();
    return callsign;
}

int ssidOf(const ax25_address& address)
{
    // The mask drops the flag bits above the SSID: 0xEE shifted is 0x77, and masked it is 7.
    return (static_cast<unsigned char>(address.ax25_call[6]) >> 1) & 0x0F;
}

std::string withSsid(const std::string& callsign, int ssid)
{
    return ssid == 0 ? callsign : callsign + "-" + std::to_string(ssid);
}

} // namespace

SocketFamily socketFamilyOf(int descriptor)
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // Only ENOTSOCK proves that this is no socket; a call that fails for another reason counts as
    // Other.
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return errno == ENOTSOCK ? SocketFamily::NotSocket : SocketFamily::Other;
    if (local.ss_family == AF_AX25)
        return SocketFamily::Ax25;
    if (local.ss_family == AF_NETROM)
        return SocketFamily::NetRom;
    return SocketFamily::Other;
}

WriteRule writeRuleFor(SocketFamily family, std::optional<std::size_t> interfaceMtu)
{
    WriteRule rule;
    // Halving stays off here, so the frame keeps its fixed size.
    if (family == SocketFamily::NetRom) {
        rule.noSignal = false;
        rule.frame = netRomFrame;
    } else if (family == SocketFamily::Ax25) {
        rule.noSignal = false;
        // Without an MTU the halving can go 256, 128, 64, 32, 16.
        rule.frame = interfaceMtu ? *interfaceMtu : ax25LargestFrame;
        // The MTU read is the kernel's own bound; a guess is tried and halved.
        rule.halveWhenTooLong = true;
        rule.frameFloor = smallestFrame;
        // Keeps the frame from starting below its own floor: an MTU of 8 gives 16.
        if (rule.frame < smallestFrame)
            rule.frame = smallestFrame;
    }
    return rule;
}

std::optional<std::size_t> ax25InterfaceMtu(int descriptor)
{
    // One byte longer than the length told to the kernel, so the name ends in a null even when all
    // of IFNAMSIZ is filled.
    char name[IFNAMSIZ + 1] = {};
    socklen_t length = IFNAMSIZ;
    if (::getsockopt(descriptor, ax25Level, SO_BINDTODEVICE, name, &length) != 0 ||
        name[0] == '\0')
        return std::nullopt;
    // The MTU is asked for by interface name, so a plain datagram socket serves for the question;
    // nothing is sent on it.
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return std::nullopt;
    ifreq request{};
    // At most IFNAMSIZ - 1 bytes are copied into the zeroed request, which leaves its last byte as
    // the terminator.
    std::memcpy(request.ifr_name, name, std::min<std::size_t>(std::strlen(name), IFNAMSIZ - 1));
    const int result = ::ioctl(probe, SIOCGIFMTU, &request);
    ::close(probe);
    if (result != 0 || request.ifr_mtu <= 0)
        return std::nullopt;
    return static_cast<std::size_t>(request.ifr_mtu);
}

std::optional<PacketPeer> packetPeerOf(const sockaddr* address, socklen_t length)
{
    if (length < static_cast<socklen_t>(sizeof(sockaddr_ax25)))
        return std::nullopt;
    full_sockaddr_ax25 full{};
    // The length may exceed the structure, since getpeername reports an address's full size even
    // when it cut it; the copy is bounded for that.
    std::memcpy(&full, address, std::min<std::size_t>(length, sizeof full));
    const sockaddr_ax25& plain = full.fsa_ax25;
    if (plain.sax25_family != AF_AX25 && plain.sax25_family != AF_NETROM)
        return std::nullopt;
    const int digipeaters = plain.sax25_ndigis;
    // The count comes from the address itself, so it is checked against the array and the length
    // before the loop below relies on it: two digipeaters of 7 bytes after the 16-byte start need
    // 30.
    if (digipeaters < 0 || digipeaters > AX25_MAX_DIGIS ||
        length < static_cast<socklen_t>(offsetof(full_sockaddr_ax25, fsa_digipeater) +
                                        digipeaters * sizeof(ax25_address)))
        return std::nullopt;
    PacketPeer peer;
    peer.callsign = addressText(plain.sax25_call);
    peer.ssid = ssidOf(plain.sax25_call);
    for (int index = 0; index < digipeaters; ++index)
        peer.path.push_back(
            withSsid(addressText(full.fsa_digipeater[index]), ssidOf(full.fsa_digipeater[index])));
    return peer;
}

std::optional<PacketPeer> packetPeerOf(int descriptor)
{
    full_sockaddr_ax25 full{};
    socklen_t length = sizeof full;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&full), &length) != 0)
        return std::nullopt;
    // A peer of another family, such as TCP, gets past getpeername and is turned away by the
    // checks there.
    return packetPeerOf(reinterpret_cast<const sockaddr*>(&full), length);
}

std::string packetCallsignText(const PacketPeer& peer)
{
    return withSsid(peer.callsign, peer.ssid);
}

std::string packetPeerText(const PacketPeer& peer)
{
    std::string text = packetCallsignText(peer);
    for (const std::string& digipeater : peer.path)
        text += "," + digipeater;
    return text;
}

std::optional<SendQueue> sendQueueOf(int descriptor)
{
    SendQueue queue;
    queue.family = socketFamilyOf(descriptor);
    if (queue.family == SocketFamily::NotSocket)
        return std::nullopt;
    int value = 0;
    if (::ioctl(descriptor, TIOCOUTQ, &value) != 0)
        return std::nullopt;
    // This is the baseline for unsentBytes, so it must be read before the first write; bytes
    // already queued would lower it and go uncounted.
    queue.startingFree = value;
    return queue;
}

std::optional<long> unsentBytes(int descriptor, const SendQueue& queue)
{
    int value = 0;
    if (::ioctl(descriptor, TIOCOUTQ, &value) != 0)
        return std::nullopt;
    // With 1000 free at the start and 700 now, 300 bytes are unsent; more free than at the start
    // counts as 0, not as a negative number.
    if (queue.family == SocketFamily::Ax25 || queue.family == SocketFamily::NetRom)
        return value >= queue.startingFree ? 0L : static_cast<long>(queue.startingFree - value);
    return value;
}
