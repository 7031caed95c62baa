// The callsign that a station gives, any bytes: what is taken is the canonical name and SSID
// that GATEKEEP's files and the environment get, taken again as it is, by GATEKEEP's own rule for
// the name, and nothing else is taken.
#include "fuzz/support.hpp"

#include "gatekeeper/callargs.hpp"
#include "tools/door/callsign.hpp"

#include <optional>

namespace {

bool isLetterOrDigit(char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9');
}

char upper(char byte)
{
    return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
}

// The rule read byte by byte: 1 to 251 letters and digits, then perhaps a "-" and one or two
// digits that make 0 to 15. The station in canonical form, or none.
std::optional<StationCallsign> modelCheck(std::string_view given)
{
    StationCallsign station;
    std::size_t at = 0;
    while (at < given.size() && isLetterOrDigit(given[at]))
        station.callsign += upper(given[at++]);
    if (station.callsign.empty() || station.callsign.size() > 251)
        return std::nullopt;
    if (at == given.size())
        return station;
    if (given[at] != '-')
        return std::nullopt;
    const std::string_view ssid = given.substr(at + 1);
    if (ssid.empty() || ssid.size() > 2)
        return std::nullopt;
    int value = 0;
    for (const char byte : ssid) {
        if (byte < '0' || byte > '9')
            return std::nullopt;
        value = value * 10 + (byte - '0');
    }
    if (value > 15)
        return std::nullopt;
    station.ssid = std::to_string(value);
    return station;
}

bool isCanonical(const StationCallsign& station)
{
    if (station.callsign.empty() || station.callsign.size() > 251)
        return false;
    for (const char byte : station.callsign) {
        if (!((byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')))
            return false;
    }
    if (station.ssid.empty())
        return true;
    for (int value = 0; value <= 15; ++value) {
        if (station.ssid == std::to_string(value))
            return true;
    }
    return false;
}

// The same callsign and the same SSID, field by field.
bool equalStations(const StationCallsign& left, const StationCallsign& right)
{
    return left.callsign == right.callsign && left.ssid == right.ssid;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view given = bytesOf(data, size);
    const CallsignCheck check = checkCallsign(given);
    FUZZ_CHECK(check.station.has_value() == check.refusal.empty());

    // The same verdict as the rule read byte by byte, and the same station.
    const std::optional<StationCallsign> expected = modelCheck(given);
    FUZZ_CHECK(check.station.has_value() == expected.has_value());
    if (expected)
        FUZZ_CHECK(equalStations(*check.station, *expected));

    // GATEKEEP's own rule decides the name before the "-": what it refuses is refused, and with
    // no "-" what it takes is taken.
    const std::size_t dash = given.find('-');
    const bool plainName = isPlainCallsign(upperCase(given.substr(0, dash)));
    if (!plainName)
        FUZZ_CHECK(!check.station && check.refusal == "no callsign of 1 to 251 letters and digits");
    if (plainName && dash == std::string_view::npos)
        FUZZ_CHECK(check.station.has_value());
    if (plainName && !check.station)
        FUZZ_CHECK(check.refusal == "no SSID of 0 to 15 after the -");

    // The case of the letters changes nothing.
    std::string lower(given);
    for (char& byte : lower) {
        if (byte >= 'A' && byte <= 'Z')
            byte = static_cast<char>(byte - 'A' + 'a');
    }
    const CallsignCheck lowered = checkCallsign(lower);
    FUZZ_CHECK(lowered.station.has_value() == check.station.has_value());
    FUZZ_CHECK(lowered.refusal == check.refusal);

    if (!check.station)
        return 0;
    const StationCallsign& station = *check.station;
    FUZZ_CHECK(equalStations(*lowered.station, station));
    FUZZ_CHECK(isCanonical(station));
    FUZZ_CHECK(isPlainCallsign(station.callsign));
    // A byte outside letters, digits and "-" is never taken, nor a second "-".
    for (const char byte : given)
        FUZZ_CHECK(isLetterOrDigit(byte) || byte == '-');
    FUZZ_CHECK(given.find('-', dash == std::string_view::npos ? given.size() : dash + 1) ==
               std::string_view::npos);
    FUZZ_CHECK(station.ssid.empty() == (dash == std::string_view::npos));
    FUZZ_CHECK(station.callsign == upperCase(given.substr(0, dash)));

    // The canonical form is taken again as it is, and is the text given but for case and the
    // leading zero of an SSID.
    const std::string canonical = callsignWithSsid(station);
    const CallsignCheck again = checkCallsign(canonical);
    FUZZ_CHECK(again.station && equalStations(*again.station, station));
    FUZZ_CHECK(callsignWithSsid(*again.station) == canonical);
    FUZZ_CHECK(canonical.size() <= given.size());
    FUZZ_CHECK(canonical.size() + 1 >= given.size());
    return 0;
}
