// The station's connection, sent to and read.
#include "tools/gatekeep-host/connection.hpp"

namespace {

// A reply line is cut here, as the host BBS cuts the lines it reads.
constexpr std::size_t replyLimit = 255;

// The line profile asked for, or the one of the daemon that started us: a CALLSIGN on the
// command line comes from ax25d (packet); without one the host asks for it, as a telnet service.
LineProfile profileOf(const HostOptions& options)
{
    LineProfile profile;
    profile.kind = options.line.value_or(options.callsign ? LineKind::Packet : LineKind::Telnet);
    profile.charset = options.charset.value_or(defaultCharset(profile.kind));
    return profile;
}

} // namespace

void openConnection(Connection& connection, const HostOptions& options)
{
    connection.profile = profileOf(options);
    connection.output.descriptor = 1;
    connection.reader.descriptor = 0;
    connection.reader.lengthLimit = replyLimit;
    connection.reader.leaveTheRest = true;
    connection.reader.profile = connection.profile;
    connection.reader.lineSeconds = options.lineSeconds;
    connection.reader.inputSeconds = options.inputSeconds;
    connection.reader.sendAnswers = [&connection](std::string_view answers) {
        keepForReader(connection.output, answers);
        sendWhatTheReaderTakes(connection.output);
    };
}

void sendToStation(Connection& connection, std::string_view bytes)
{
    keepForReader(connection.output,
                  encodeOutput(connection.profile, connection.outputState, bytes));
    sendWhatTheReaderTakes(connection.output);
}

bool deliverToStation(Connection& connection, int idleSeconds)
{
    switch (deliverEverything(connection.output, idleSeconds)) {
    case OnwardEnd::Delivered:
        return true;
    case OnwardEnd::Stalled:
        connection.silence = Silence::Stalled;
        return false;
    case OnwardEnd::Gone:
        connection.silence = Silence::Closed;
        return false;
    }
    return false;
}

void tellStation(Connection& connection, std::string_view line, int idleSeconds)
{
    sendToStation(connection, line);
    (void)deliverToStation(connection, idleSeconds);
}

std::optional<StationLine> readReply(Connection& connection, int idleSeconds)
{
    if (!deliverToStation(connection, idleSeconds))
        return std::nullopt;
    StationLine line = readStationLine(connection.reader, idleSeconds);
    if (line.status == LineStatus::Line && line.lineEnded)
        return line;
    switch (line.status) {
    case LineStatus::Idle:
        connection.silence = Silence::Idle;
        break;
    case LineStatus::SlowLine:
        connection.silence = Silence::SlowLine;
        break;
    case LineStatus::LongInput:
        connection.silence = Silence::LongInput;
        break;
    default:
        connection.silence = Silence::Closed;
        break;
    }
    return std::nullopt;
}
