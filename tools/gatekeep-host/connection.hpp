// The station's connection on standard input and output: its output sent at its pace, its
// lines read.
#pragma once

#include "tools/gatekeep-host/options.hpp"
#include "tools/host/lineprofile.hpp"
#include "tools/host/pacedoutput.hpp"
#include "tools/host/stationline.hpp"

#include <optional>
#include <string_view>

// Why the station gave no reply line, or its output could not reach it.
enum class Silence { None, Idle, Closed, SlowLine, LongInput, Stalled };

// The station's side of the connection: its line profile both ways, what waits to be sent to it
// at its pace, and the reader of its lines.
struct Connection {
    LineProfile profile;
    OutputState outputState;
    PacedOutput output;
    StationLineReader reader;
    Silence silence = Silence::None;
};

// The connection on standard input and output: GATEKEEP's output is kept for the station and
// sent at its pace; the telnet answers go out unencoded, at once.
void openConnection(Connection& connection, const HostOptions& options);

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
