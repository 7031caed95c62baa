// The station's connection on standard input and output: its output sent at its pace, its
// lines read.
#pragma once

#include "gatekeeper/config.hpp"
#include "tools/gatekeep-host/options.hpp"
#include "tools/host/lineprofile.hpp"
#include "tools/host/pacedoutput.hpp"
#include "tools/host/packetsocket.hpp"
#include "tools/host/stationline.hpp"

#include <optional>
#include <string_view>

// Why the station gave no reply line, or its output could not reach it.
enum class Silence {
    None,
    Idle,
    Closed,
    SlowLine,
    LongInput,
    Stalled,
    SendFailed, // a write failed for another reason than the station leaving
};

// The station's side of the connection: what its standard output is (an AX.25 or NET/ROM link
// is written in frames), its line profile both ways, what waits to be sent to it at its pace, the
// reader of its lines, and the kernel's send queue as it was before the first write.
struct Connection {
    SocketFamily family = SocketFamily::NotSocket;
    LineProfile profile;
    // The BBS's language, as GATEKEEP reads it when the connection opens: the host's own lines
    // are in it.
    Language language = Language::English;
    OutputState outputState;
    PacedOutput output;
    StationLineReader reader;
    std::optional<SendQueue> queue;
    Silence silence = Silence::None;
    bool abandoned = false; // a run failed: the connection ends without its output
};

// The connection on standard input and output: GATEKEEP's output is kept for the station and
// sent at its pace, in frames on a packet link; the telnet answers go out unencoded, at once, and
// an Are-You-There gets a visible line in the BBS's language.
void openConnection(Connection& connection, const HostOptions& options);

// The connection's end, unless it was handed over: what waits is sent (within the idle time),
// the kernel is given the idle time to send it, the sending side is shut where the socket allows
// it (TCP), and what the station still sends is read and dropped for a few seconds, so that the
// close resets nothing and loses none of the station's last lines. A station that left is not
// waited for; one that took no output, or was cut off for its silence or its slow lines, gets
// its sending side shut at once.
void endConnection(Connection& connection, int idleSeconds);

// Bytes for the station in code page 437, as its line carries them; they are sent as it takes
// them, and what it has not taken yet waits.
void sendToStation(Connection& connection, std::string_view bytes);

// Waits until the station has taken every byte that waits for it; false when it took none for
// the idle time or left, and silence says which.
bool deliverToStation(Connection& connection, int idleSeconds);

// A line of gatekeep-host's own before the connection ends (a refusal at the door), delivered
// within the idle time; a station that does not take it loses it, and the event is logged
// anyway.
void tellStation(Connection& connection, std::string_view line, int idleSeconds);

// The station's next line, read once all its output has reached it; none when it stays silent,
// too slow or leaves, or takes no output, and silence says which.
std::optional<StationLine> readReply(Connection& connection, int idleSeconds);
