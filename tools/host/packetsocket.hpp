// The sockets of the kernel's packet radio (AX.25, NET/ROM) as a connection of the host: which
// one a descriptor is, how long one write to it may be, the station's address as the kernel gives
// it, and the end of its send queue.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <vector>

// What a descriptor of the connection is, as getsockname tells it.
enum class SocketFamily {
    NotSocket, // a pipe, a terminal, a file
    Ax25,      // an AX.25 link (ax25d)
    NetRom,    // a NET/ROM circuit (ax25d's <node> section)
    Other,     // TCP, a socket pair, any other socket
};

SocketFamily socketFamilyOf(int descriptor);

// How the writes to the connection are cut. A packet socket refuses MSG_NOSIGNAL (EINVAL), and
// the kernel makes each write to an AX.25 socket one frame, never splitting it: a write longer
// than the interface's MTU fails with EMSGSIZE. A NET/ROM socket takes longer writes but loses
// what passes a few of its frames.
struct WriteRule {
    bool noSignal = true;   // send with MSG_NOSIGNAL
    std::size_t frame = 0;  // at most this many bytes a write, and a frame filled before the next
                            // is started; 0: no frames (a stream takes what it takes)
    bool halveWhenTooLong = false; // EMSGSIZE: the frame halved, down to frameFloor
    std::size_t frameFloor = 0;
};

// The smallest frame that halving reaches: the kernel takes no paclen below it.
inline constexpr std::size_t smallestFrame = 16;
// A NET/ROM frame's most data (the kernel's NETROM_MTU).
inline constexpr std::size_t netRomFrame = 236;
// Where halving starts on an AX.25 socket whose interface cannot be read (AX25_MTU).
inline constexpr std::size_t ax25LargestFrame = 256;

// The rule for a connection of the family. For AX.25 the frame is the MTU of the interface that
// the socket is bound to where it can be read (interfaceMtu), else the largest of AX.25, halved
// on EMSGSIZE.
WriteRule writeRuleFor(SocketFamily family, std::optional<std::size_t> interfaceMtu);

// The MTU of the interface that an AX.25 socket is bound to (the port of the link); none when it
// cannot be read.
std::optional<std::size_t> ax25InterfaceMtu(int descriptor);

// The station at the other end as the kernel gives it: its callsign and SSID, and the
// digipeaters of the path (on NET/ROM the node it came from).
struct PacketPeer {
    std::string callsign; // as the link carries it, the padding spaces taken off
    int ssid = 0;
    std::vector<std::string> path; // each CALLSIGN or CALLSIGN-SSID
};

// The peer in an address of AX.25 or NET/ROM (a sockaddr_ax25, or a full_sockaddr_ax25 with its
// digipeaters) of the length given; none when it is no such address or too short for what it
// says it holds.
std::optional<PacketPeer> packetPeerOf(const sockaddr* address, socklen_t length);

// The peer of the descriptor's packet socket (getpeername); none when it is none.
std::optional<PacketPeer> packetPeerOf(int descriptor);

// CALLSIGN, or CALLSIGN-SSID for an SSID other than 0, as ax25d's %S writes it.
std::string packetCallsignText(const PacketPeer& peer);

// The peer for the log, one word: CALLSIGN-SSID, then the path after commas
// ("VE2AMY-7,VE2RLY-1").
std::string packetPeerText(const PacketPeer& peer);

// What the send queue of the socket holds before anything is written, so that its end can be
// told (unsentBytes); none when the descriptor tells nothing of it (a pipe, a terminal).
struct SendQueue {
    SocketFamily family = SocketFamily::NotSocket;
    int startingFree = 0; // AX.25, NET/ROM: TIOCOUTQ gives the free space, not what waits
};

std::optional<SendQueue> sendQueueOf(int descriptor);

// How many of the bytes written the kernel has not sent yet (TCP and the like: not acknowledged;
// AX.25 and NET/ROM: the free space that is still short of where it started); none when it
// cannot be told.
std::optional<long> unsentBytes(int descriptor, const SendQueue& queue);
