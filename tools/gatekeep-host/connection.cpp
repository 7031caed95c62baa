// The station's connection, sent to and read.
#include "tools/gatekeep-host/connection.hpp"

#include "tools/door/gaterules.hpp"
#include "tools/gatekeep-host/stationtexts.hpp"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A reply line is cut here, as the host BBS cuts the lines it reads.
constexpr std::size_t replyLimit = 255;

// After the sending side is shut, what the station still sends is read and dropped for at most
// this long and this much: a telnet client's CR LF or CR NUL after its last line, which would
// make the close a reset that drops the output not yet delivered.
constexpr auto lingerTime = std::chrono::seconds(3);
constexpr std::size_t lingerBytes = 65536;

// How often the kernel's send queue is looked at while it empties.
constexpr int queueLookMilliseconds = 50;

// The line profile asked for, or the one of the daemon that started us: a CALLSIGN on the
// command line, or an AX.25 or NET/ROM socket, comes from ax25d (packet); without either the
// host asks for the callsign, as a telnet service.
LineProfile profileOf(const HostOptions& options, SocketFamily family)
{
    const bool packet =
        options.callsign || family == SocketFamily::Ax25 || family == SocketFamily::NetRom;
    LineProfile profile;
    profile.kind = options.line.value_or(packet ? LineKind::Packet : LineKind::Telnet);
    profile.charset = options.charset.value_or(defaultCharset(profile.kind));
    return profile;
}

// Waits until the kernel has sent what was written to the station, while the queue keeps
// going down; it ends when the queue has not moved for the idle time, or cannot be read.
void waitForTheKernel(const Connection& connection, int idleSeconds)
{
    if (!connection.queue)
        return;
    std::optional<long> before;
    Clock::time_point moved = Clock::now();
    while (true) {
        const std::optional<long> unsent =
            unsentBytes(connection.output.descriptor, *connection.queue);
        if (!unsent || *unsent == 0)
            return;
        if (unsent != before) {
            before = unsent;
            moved = Clock::now();
        } else if (idleSeconds >= 0 && Clock::now() - moved >= std::chrono::seconds(idleSeconds)) {
            return;
        }
        ::poll(nullptr, 0, queueLookMilliseconds);
    }
}

// Reads and drops what the station still sends, until it closes its side, for the linger time
// and amount at most.
void dropTheStationsLastBytes(int descriptor)
{
    const Clock::time_point end = Clock::now() + lingerTime;
    std::size_t dropped = 0;
    char block[4096];
    while (dropped < lingerBytes) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0)
            return;
        pollfd watched{descriptor, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        const ssize_t count = ::read(descriptor, block, sizeof block);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        dropped += static_cast<std::size_t>(count);
    }
}

} // namespace

void openConnection(Connection& connection, const HostOptions& options)
{
    connection.family = socketFamilyOf(1);
    connection.profile = profileOf(options, connection.family);
    connection.language = bbsLanguage(options.directory);
    connection.output.descriptor = 1;
    connection.output.rule = writeRuleFor(
        connection.family, connection.family == SocketFamily::Ax25 ? ax25InterfaceMtu(1)
                                                                   : std::nullopt);
    connection.queue = sendQueueOf(1);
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
    connection.reader.answerPresence = [&connection] {
        sendToStation(connection, presenceLine(connection.language));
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
        connection.silence = readerLeft(connection.output) ? Silence::Closed : Silence::SendFailed;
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

void endConnection(Connection& connection, int idleSeconds)
{
    const Silence silence = connection.silence;
    if (silence == Silence::Closed || silence == Silence::SendFailed)
        return;
    // A station that took no output, or that was cut off for keeping the host waiting, has had
    // its time: its sending side is shut, and nothing more is waited for.
    const bool cutOff = silence != Silence::None;
    if (silence != Silence::Stalled && !connection.abandoned &&
        deliverToStation(connection, idleSeconds))
        waitForTheKernel(connection, idleSeconds);
    // A packet socket has no half close (EOPNOTSUPP), nor a reset at its close: its link ends
    // with the close.
    if (::shutdown(connection.output.descriptor, SHUT_WR) == 0 && !cutOff)
        dropTheStationsLastBytes(connection.reader.descriptor);
}
