// The callsign that a station gives, checked whole.
#include "tools/door/callsign.hpp"

#include "common/fields.hpp"
#include "gatekeeper/callargs.hpp"

#include <cstdlib>
#include <string>

namespace {

// An AX.25 address holds the SSID in four bits.
constexpr int highestSsid = 15;

// Compares bytes directly, so neither the locale nor a negative char value affects the result.
bool isDigit(char byte)
{
    return byte >= '0' && byte <= '9';
}

} // namespace

CallsignCheck checkCallsign(std::string_view given, const CallsignBounds& bounds)
{
    CallsignCheck check;
    const std::string upper = upperCase(given);
    // The first dash splits the text, so a second one ends up in the SSID part and fails the
    // checks there: "AB1C-5-6" leaves "5-6", three characters. Without a dash, substr(0, npos)
    // takes the whole text.
    const std::size_t dash = upper.find('-');
    StationCallsign station;
    station.callsign = upper.substr(0, dash);
    // GATEKEEP's own rule for the name that its files are named by.
    if (!isPlainCallsign(station.callsign) || station.callsign.size() > bounds.longest) {
        check.refusal =
            "no callsign of 1 to " + std::to_string(bounds.longest) + " letters and digits";
        return check;
    }
    const bool hasDigit = station.callsign.find_first_of("0123456789") != std::string::npos;
    // The name has passed the plain-callsign rule by now, so a character that is no digit is a
    // letter.
    const bool hasLetter = station.callsign.find_first_not_of("0123456789") != std::string::npos;
    if (bounds.letterAndDigit && (!hasDigit || !hasLetter)) {
        check.refusal = "no callsign with a letter and a digit";
        return check;
    }
    if (dash != std::string::npos) {
        // A view into upper, which must stay alive and unchanged while ssid is in use.
        const std::string_view ssid = std::string_view(upper).substr(dash + 1);
        // Two digits at most: a station cannot hide a long text behind zeros.
        if (ssid.empty() || ssid.size() > 2 || !isDigit(ssid.front()) || !isDigit(ssid.back())) {
            check.refusal = "no SSID of 0 to 15 after the -";
            return check;
        }
        // "7" gives 7; "15" gives 1 * 10 + 5 = 15; "16" is refused below.
        const int value = ssid.size() == 1 ? ssid[0] - '0' : (ssid[0] - '0') * 10 + ssid[1] - '0';
        if (value > highestSsid) {
            check.refusal = "no SSID of 0 to 15 after the -";
            return check;
        }
        // Written back from the number, "05" becomes "5", so sameStation can compare SSIDs as
        // text.
        station.ssid = std::to_string(value);
    }
    // Set only after every check has passed; each refusal returns earlier with station empty.
    check.station = std::move(station);
    return check;
}

bool sameStation(const StationCallsign& given, const StationCallsign& linked)
{
    // AB1C and AB1C-0 compare equal, while callsignWithSsid still writes them differently.
    const auto ssidOf = [](const StationCallsign& station) {
        return station.ssid.empty() ? std::string("0") : station.ssid;
    };
    return given.callsign == linked.callsign && ssidOf(given) == ssidOf(linked);
}

std::string callsignWithSsid(const StationCallsign& station)
{
    if (station.ssid.empty())
        return station.callsign;
    return station.callsign + "-" + station.ssid;
}

bool setStationEnvironment(const StationCallsign& station)
{
    // A failure further down leaves this variable already set, so false does not mean an unchanged
    // environment.
    if (::setenv("GATEKEEP_CALLSIGN", callsignWithSsid(station).c_str(), 1) != 0)
        return false;
    if (station.ssid.empty())
        return ::unsetenv("GATEKEEP_SSID") == 0;
    return ::setenv("GATEKEEP_SSID", station.ssid.c_str(), 1) == 0;
}
