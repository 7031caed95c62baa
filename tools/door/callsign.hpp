// The callsign that a station gives, checked whole before anything else sees it: the station's
// name in upper case, the SSID as a number of AX.25, or a refusal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct StationCallsign {
    std::string callsign; // A to Z and 0 to 9, without SSID: the name that GATEKEEP's files use
    std::string ssid;     // "0" to "15" without leading zeros; empty when none was given
};

struct CallsignCheck {
    std::optional<StationCallsign> station; // none: the callsign is refused
    std::string refusal;                    // why, for the log; empty when there is a station
};

// What a callsign may be beyond GATEKEEP's own rule (1 to 251 letters and digits).
struct CallsignBounds {
    std::size_t longest = 251;   // characters before the SSID
    bool letterAndDigit = false; // at least one letter and one digit, as every amateur callsign
};

// The callsigns that a station can have: on an AX.25 link the kernel's six characters, over
// telnet a few more for the longest that licensing authorities give out.
constexpr CallsignBounds packetCallsigns{6, true};
constexpr CallsignBounds telnetCallsigns{10, true};

// Checks the callsign as the station typed it (the spaces around it already taken off) or as
// the daemon gave it: a to z are taken as A to Z; before a "-" stands a callsign as GATEKEEP
// takes one (1 to 251 letters and digits) within the bounds, after it an SSID of one or two
// digits from 0 to 15 ("-05" is taken as "-5"). An empty text, a "-" with nothing after it, a
// second "-", any other byte, and a longer or larger SSID are refused.
CallsignCheck checkCallsign(std::string_view given, const CallsignBounds& bounds = {});

// Whether a callsign given on the command line names the station that the link shows: the same
// callsign and SSID, where no SSID is SSID 0, as AX.25 has it (ax25d's %S leaves "-0" out).
bool sameStation(const StationCallsign& given, const StationCallsign& linked);

// CALLSIGN, or CALLSIGN-SSID when an SSID was given: the first word of GATEKEEP's runs and the
// value of GATEKEEP_CALLSIGN.
std::string callsignWithSsid(const StationCallsign& station);

// Sets GATEKEEP_CALLSIGN and GATEKEEP_SSID in this process's environment for the program after
// Admit; GATEKEEP_SSID is taken out when the station gave no SSID, so that none inherited from
// the daemon passes for the station's. False when the environment cannot be changed.
[[nodiscard]] bool setStationEnvironment(const StationCallsign& station);
