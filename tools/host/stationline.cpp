// A station's reply line, read from its connection.
#include "stationline.hpp"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum class Wait { Ready, Idle, Closed };

Wait waitForBytes(int descriptor, int idleSeconds)
{
    const int timeout = idleSeconds < 0 ? -1 : idleSeconds * 1000;
    while (true) {
        pollfd watched{descriptor, POLLIN, 0};
        const int ready = ::poll(&watched, 1, timeout);
        if (ready > 0)
            return Wait::Ready;
        if (ready == 0)
            return Wait::Idle;
        if (errno != EINTR)
            return Wait::Closed;
    }
}

// How the descriptor is read, found out at the first read.
StationLineReader::Intake intakeOf(const StationLineReader& reader)
{
    using Intake = StationLineReader::Intake;
    if (!reader.leaveTheRest)
        return Intake::Blocks;
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(reader.descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0)
        return Intake::Bytes;
    // A packet socket cannot give a part of a packet and keep the rest: packets are taken whole.
    return type == SOCK_STREAM ? Intake::Look : Intake::Blocks;
}

// The bytes that may be used now, into the block: from a stream socket only a look (consumeBytes
// takes them away), from a pipe or terminal one byte, else a whole block. 0 at the end.
ssize_t fetchBytes(StationLineReader& reader, char* block, std::size_t size)
{
    using Intake = StationLineReader::Intake;
    if (reader.intake == Intake::Unknown)
        reader.intake = intakeOf(reader);
    while (true) {
        ssize_t count;
        if (reader.intake == Intake::Look)
            count = ::recv(reader.descriptor, block, size, MSG_PEEK);
        else
            count = ::read(reader.descriptor, block, reader.intake == Intake::Bytes ? 1 : size);
        if (count < 0 && errno == EINTR)
            continue;
        return count < 0 ? 0 : count;
    }
}

// Takes from a stream socket the bytes that a look showed and the line used.
void consumeBytes(StationLineReader& reader, std::size_t count)
{
    char sink[4096];
    while (count > 0) {
        const ssize_t got = ::recv(reader.descriptor, sink, std::min(count, sizeof sink), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        count -= static_cast<std::size_t>(got);
    }
}

} // namespace

StationLine readStationLine(StationLineReader& reader, int idleSeconds)
{
    StationLine line;
    char block[4096];
    while (true) {
        std::string_view bytes;
        if (!reader.ahead.empty()) {
            bytes = reader.ahead;
        } else {
            const Wait wait =
                reader.ended ? Wait::Closed : waitForBytes(reader.descriptor, idleSeconds);
            if (wait == Wait::Idle) {
                line.status = LineStatus::Idle;
                return line;
            }
            const ssize_t count =
                wait == Wait::Closed ? 0 : fetchBytes(reader, block, sizeof block);
            if (count <= 0) {
                reader.ended = true;
                line.status = line.text.empty() ? LineStatus::Closed : LineStatus::Line;
                line.lineEnded = false;
                return line;
            }
            bytes = std::string_view(block, static_cast<std::size_t>(count));
        }
        std::size_t used = 0;
        bool lineEnds = false;
        while (used < bytes.size() && !lineEnds) {
            const char byte = bytes[used++];
            const bool continuesCr = reader.afterCr && (byte == '\n' || byte == '\0');
            reader.afterCr = false;
            if (continuesCr || byte == '\0')
                continue;
            if (byte == '\r' || byte == '\n') {
                reader.afterCr = byte == '\r';
                lineEnds = true;
            } else if (reader.lengthLimit == 0 || line.text.size() < reader.lengthLimit) {
                line.text += byte;
            }
        }
        if (!reader.ahead.empty())
            reader.ahead.erase(0, used);
        else if (reader.intake == StationLineReader::Intake::Look)
            consumeBytes(reader, used);
        else
            reader.ahead.assign(bytes.substr(used));
        if (lineEnds) {
            line.status = LineStatus::Line;
            return line;
        }
    }
}

void finishLineEnd(StationLineReader& reader)
{
    if (!reader.afterCr || reader.ended)
        return;
    reader.afterCr = false;
    if (!reader.ahead.empty()) {
        if (reader.ahead.front() == '\n' || reader.ahead.front() == '\0')
            reader.ahead.erase(0, 1);
        return;
    }
    // Only a stream socket can be looked into without taking a byte that may be the program's.
    if (reader.intake != StationLineReader::Intake::Look)
        return;
    pollfd watched{reader.descriptor, POLLIN, 0};
    if (::poll(&watched, 1, 100) <= 0)
        return;
    char next = 0;
    if (::recv(reader.descriptor, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 1 &&
        (next == '\n' || next == '\0'))
        consumeBytes(reader, 1);
}
