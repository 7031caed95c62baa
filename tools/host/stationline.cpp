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

// The bytes that may be used now, into the block: from a socket only a look (consumeBytes takes
// them away), else one byte, or with leaveTheRest false a whole block. 0 at the end.
ssize_t fetchBytes(StationLineReader& reader, char* block, std::size_t size)
{
    while (true) {
        ssize_t count;
        if (!reader.leaveTheRest) {
            count = ::read(reader.descriptor, block, size);
        } else if (!reader.peekFailed) {
            count = ::recv(reader.descriptor, block, size, MSG_PEEK);
            if (count < 0 && errno == ENOTSOCK) {
                reader.peekFailed = true;
                continue;
            }
        } else {
            count = ::read(reader.descriptor, block, 1);
        }
        if (count < 0 && errno == EINTR)
            continue;
        return count < 0 ? 0 : count;
    }
}

// Takes from a socket the bytes that a look showed and the line used.
void consumeBytes(StationLineReader& reader, std::size_t count)
{
    if (!reader.leaveTheRest || reader.peekFailed)
        return;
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
        else if (reader.leaveTheRest)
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
    // Only a socket can be looked into without taking a byte that may be the program's.
    if (reader.leaveTheRest && reader.peekFailed)
        return;
    pollfd watched{reader.descriptor, POLLIN, 0};
    if (::poll(&watched, 1, 100) <= 0)
        return;
    char next = 0;
    if (::recv(reader.descriptor, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 1 &&
        (next == '\n' || next == '\0'))
        consumeBytes(reader, 1);
}
