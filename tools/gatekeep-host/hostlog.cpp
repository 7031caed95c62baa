// The lines that gatekeep-host writes to syslog.
#include "tools/gatekeep-host/hostlog.hpp"

namespace {

// The longest callsign that GATEKEEP takes (251 bytes), a "-" and an SSID of two digits.
constexpr std::size_t longestShown = 254;

bool isShownByte(char byte)
{
    return static_cast<unsigned char>(byte) > 32 && static_cast<unsigned char>(byte) < 127;
}

// Host-made text, shown printably; a colon too becomes '?' where the filter needs the line's
// first ": from" to be gatekeep-host's.
std::string shownDetail(std::string_view detail, bool withoutColon)
{
    std::string shown(detail);
    for (char& byte : shown) {
        const bool printable = byte == ' ' || isShownByte(byte);
        if (!printable || (withoutColon && byte == ':'))
            byte = '?';
    }
    return shown;
}

// The kinds that the filter matches, in its normal or its aggressive mode.
bool bansOn(HostEvent kind)
{
    switch (kind) {
    case HostEvent::RefusedAnswer:
    case HostEvent::RefusedCode:
    case HostEvent::UnansweredChallenge:
    case HostEvent::UnansweredCode:
    case HostEvent::LockedOut:
    case HostEvent::LockedConnection:
    case HostEvent::TooManyConnections:
    case HostEvent::UnusableCallsign:
    case HostEvent::Idle:
    case HostEvent::SlowLine:
    case HostEvent::LongDialogue:
    case HostEvent::OutputStalled:
    case HostEvent::NoAnswerInTime:
    case HostEvent::TooManyNewUsers:
        return true;
    default:
        return false;
    }
}

std::string eventText(const LogEvent& event)
{
    const std::string number = std::to_string(event.number);
    const std::string detail = shownDetail(event.detail, bansOn(event.kind));
    switch (event.kind) {
    case HostEvent::RefusedAnswer:
        return "refused answer in run " + number;
    case HostEvent::RefusedCode:
        return "refused answer to the one-time code (" + detail + ")";
    case HostEvent::UnansweredChallenge:
        return "unanswered challenge, counted as a refused answer in run " + number;
    case HostEvent::UnansweredCode:
        return "unanswered challenge for the one-time code, counted as a refused answer";
    case HostEvent::LockedOut:
        return "locked out for " + number + " minutes (" + detail + ")";
    case HostEvent::LockedConnection:
        return "refused while locked out, " + number + " minutes left, disconnected";
    case HostEvent::DuplicateConnection:
        return "already connected, a dialogue under this callsign is open, disconnected";
    case HostEvent::DialogueTakenOver:
        return "ended the open dialogue of this callsign, from an address it was admitted from";
    case HostEvent::DialogueEnded:
        return "dialogue ended by a newer connection of this callsign";
    case HostEvent::TooManyConnections:
        return "too many connections, " + number + " open from this address, disconnected";
    case HostEvent::UnusableCallsign:
        return "no usable callsign (" + detail + "), disconnected";
    case HostEvent::Idle:
        return "sent nothing for " + number + " seconds, disconnected";
    case HostEvent::SlowLine:
        return "no line end within " + number + " seconds, disconnected";
    case HostEvent::LongDialogue:
        return "input for more than " + number + " seconds in all, disconnected";
    case HostEvent::OutputStalled:
        return "took no output for " + number + " seconds, disconnected";
    case HostEvent::NoAnswerInTime:
        return "no answer within " + number + " seconds of the challenge, disconnected";
    case HostEvent::TooManyNewUsers:
        return "too many new users in an hour, disconnected";
    case HostEvent::StationLeft:
        return "the station closed the connection";
    case HostEvent::CharacterRefused:
        return number + " typed character" + (event.number == 1 ? "" : "s") +
               " that code page 437 cannot hold (" + detail + ")";
    case HostEvent::RunVerdict:
        return "run " + number + ": " + detail;
    case HostEvent::Disconnect:
        return "Disconnect";
    case HostEvent::RunLimit:
        return number + " runs without a verdict, disconnected";
    case HostEvent::Admit:
        return detail.empty() ? "Admit" : "Admit: " + detail;
    case HostEvent::HostProblem:
        return detail;
    case HostEvent::HostFailure:
        return detail + ": disconnected";
    }
    return detail;
}

} // namespace

std::string shownInLog(std::string_view text)
{
    // An empty field would leave the line ending in "callsign ".
    if (text.empty())
        return "?";
    std::string shown(text.substr(0, longestShown));
    for (char& byte : shown) {
        if (!isShownByte(byte))
            byte = '?';
    }
    if (text.size() > longestShown)
        shown += "...";
    return shown;
}

std::string logMessage(const LogEvent& event, const LogOrigin& origin)
{
    std::string line = eventText(event);
    if (origin.address)
        line += ": from " + shownInLog(*origin.address);
    if (origin.callsign)
        line += (origin.address ? " callsign " : ": callsign ") + shownInLog(*origin.callsign);
    return line;
}
