// A station's reply line, read from its connection.
#include "tools/host/stationline.hpp"

#include "common/textread.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

enum class Wait { Ready, Idle, SlowLine, LongInput, Closed };

// The moments at which the waiting for a line ends, where each bound applies.
struct WaitBounds {
    std::optional<Clock::time_point> idle;  // nothing arrived since the last byte
    std::optional<Clock::time_point> line;  // the line has not ended since its first character
    std::optional<Clock::time_point> input; // the reader's lines took their whole time
};

// Waits for bytes until the first of the bounds. One that has passed already ends the wait at
// once: bytes that keep coming must not keep a slow line alive.
Wait waitForBytes(int descriptor, const WaitBounds& bounds)
{
    while (true) {
        Wait first = Wait::Ready;
        std::optional<Clock::time_point> end;
        const std::pair<const std::optional<Clock::time_point>*, Wait> candidates[] = {
            {&bounds.input, Wait::LongInput},
            {&bounds.line, Wait::SlowLine},
            {&bounds.idle, Wait::Idle}};
        for (const auto& [moment, kind] : candidates) {
            if (*moment && (!end || **moment < *end)) {
                end = **moment;
                first = kind;
            }
        }
        int timeout = -1;
        if (end) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end - Clock::now());
            if (left.count() <= 0)
                return first;
            timeout = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
        }
        pollfd watched{descriptor, POLLIN, 0};
        const int ready = ::poll(&watched, 1, timeout);
        if (ready > 0)
            return Wait::Ready;
        if (ready < 0 && errno != EINTR)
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
    const Clock::time_point called = Clock::now();
    auto finish = [&](LineStatus status) {
        reader.inputSpent +=
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - called);
        line.status = status;
        return line;
    };
    WaitBounds bounds;
    if (reader.inputSeconds >= 0)
        bounds.input = called + std::chrono::seconds(reader.inputSeconds) - reader.inputSpent;
    bool begun = false; // a character of the line came (a line end, a telnet command, an LF of
                        // the last line's CR LF and a NUL are none)
    char block[4096];
    while (true) {
        std::string_view received;
        if (!reader.ahead.empty()) {
            received = reader.ahead;
        } else {
            if (idleSeconds >= 0)
                bounds.idle = Clock::now() + std::chrono::seconds(idleSeconds);
            const Wait wait = reader.ended ? Wait::Closed : waitForBytes(reader.descriptor, bounds);
            if (wait == Wait::Idle)
                return finish(LineStatus::Idle);
            if (wait == Wait::SlowLine)
                return finish(LineStatus::SlowLine);
            if (wait == Wait::LongInput)
                return finish(LineStatus::LongInput);
            const ssize_t count =
                wait == Wait::Closed ? 0 : fetchBytes(reader, block, sizeof block);
            if (count <= 0) {
                reader.ended = true;
                line.lineEnded = false;
                return finish(line.text.empty() ? LineStatus::Closed : LineStatus::Line);
            }
            received = std::string_view(block, static_cast<std::size_t>(count));
        }
        // The line is split in the station's text, decoded only up to its line end: the bytes
        // after it stay as they came, for the next line or for the program after Admit.
        const DecodedInput decoded =
            decodeInput(reader.profile, reader.input, received, DecodeUntil::LineEnd);
        if (!decoded.answers.empty() && reader.sendAnswers)
            reader.sendAnswers(decoded.answers);
        for (int asked = 0; asked < decoded.presenceAsked && reader.answerPresence; ++asked)
            reader.answerPresence();
        line.refused.insert(line.refused.end(), decoded.refused.begin(), decoded.refused.end());
        const std::string_view bytes = decoded.data;
        std::size_t used = 0;
        bool lineEnds = false;
        while (used < bytes.size() && !lineEnds) {
            const char byte = bytes[used++];
            const bool continuesCr = reader.afterCr && (byte == lineFeed || byte == '\0');
            reader.afterCr = false;
            if (continuesCr || byte == '\0')
                continue;
            if (!begun && reader.lineSeconds >= 0)
                bounds.line = Clock::now() + std::chrono::seconds(reader.lineSeconds);
            begun = true;
            if (byte == carriageReturn || byte == lineFeed) {
                reader.afterCr = byte == carriageReturn;
                lineEnds = true;
            } else if (reader.lengthLimit == 0 || line.text.size() < reader.lengthLimit) {
                line.text += byte;
            }
        }
        if (!reader.ahead.empty())
            reader.ahead.erase(0, decoded.used);
        else if (reader.intake == StationLineReader::Intake::Look)
            consumeBytes(reader, decoded.used);
        else
            reader.ahead.assign(received.substr(decoded.used));
        if (lineEnds)
            return finish(LineStatus::Line);
    }
}

void finishLineEnd(StationLineReader& reader)
{
    if (!reader.afterCr || reader.ended)
        return;
    reader.afterCr = false;
    if (!reader.ahead.empty()) {
        if (reader.ahead.front() == lineFeed || reader.ahead.front() == '\0')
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
        (next == lineFeed || next == '\0'))
        consumeBytes(reader, 1);
}
