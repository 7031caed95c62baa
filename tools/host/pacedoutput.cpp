// Output kept for a slower reader and sent on at its pace.
#include "tools/host/pacedoutput.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The smallest write offered after the reader refused larger ones: a packet socket whose send
// buffer has room for less than one packet of the usual size says "ready" and takes nothing.
constexpr std::size_t smallestWrite = 256;
constexpr std::size_t largestWrite = 16384;

enum class Written { Some, NoRoom, TooLong, Failed };

// One write that does not wait. A socket is written with MSG_DONTWAIT (and MSG_NOSIGNAL where
// it takes that flag); a pipe or a terminal is made non-blocking for this write only, since its
// open file is shared with the daemon and with the program that takes the connection over,
// which expect it blocking.
Written writeWithoutWaiting(int descriptor, const WriteRule& rule, std::string_view bytes,
                            std::size_t& count)
{
    const int flags = MSG_DONTWAIT | (rule.noSignal ? MSG_NOSIGNAL : 0);
    while (true) {
        ssize_t written = ::send(descriptor, bytes.data(), bytes.size(), flags);
        if (written < 0 && errno == ENOTSOCK) {
            const int flags = ::fcntl(descriptor, F_GETFL);
            if (flags >= 0 && (flags & O_NONBLOCK) == 0)
                ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
            written = ::write(descriptor, bytes.data(), bytes.size());
            const int error = errno;
            if (flags >= 0 && (flags & O_NONBLOCK) == 0)
                ::fcntl(descriptor, F_SETFL, flags);
            errno = error;
        }
        if (written > 0) {
            count = static_cast<std::size_t>(written);
            return Written::Some;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS))
            return Written::NoRoom;
        if (written < 0 && errno == EMSGSIZE)
            return Written::TooLong;
        return Written::Failed;
    }
}

void dropSent(PacedOutput& output)
{
    if (output.sent == output.waiting.size()) {
        output.waiting.clear();
        output.sent = 0;
    } else if (output.sent >= 65536 && output.sent * 2 >= output.waiting.size()) {
        // Erased in large steps only, so that sending stays linear in the bytes sent.
        output.waiting.erase(0, output.sent);
        output.sent = 0;
    }
}

} // namespace

void keepForReader(PacedOutput& output, std::string_view bytes)
{
    if (output.gone || bytes.empty())
        return;
    if (waitingBytes(output) == 0)
        output.lastTaken = Clock::now();
    output.waiting += bytes;
}

std::size_t waitingBytes(const PacedOutput& output)
{
    return output.waiting.size() - output.sent;
}

bool holdsTooMuch(const PacedOutput& output)
{
    return waitingBytes(output) >= output.limit;
}

bool hasBytesToSend(const PacedOutput& output)
{
    if (output.gone)
        return false;
    const std::size_t waiting = waitingBytes(output);
    return waiting > 0 && (output.rule.frame == 0 || waiting >= output.rule.frame);
}

bool readerLeft(const PacedOutput& output)
{
    switch (output.failure) {
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
    case ESHUTDOWN:
    case ECONNABORTED:
    case ETIMEDOUT:
    case EHOSTUNREACH:
        return true;
    default:
        return false;
    }
}

void dropWaiting(PacedOutput& output)
{
    output.waiting.clear();
    output.sent = 0;
}

namespace {

// Sends what the reader takes now; a last frame that is not full goes only with lastFrame.
void sendWaiting(PacedOutput& output, bool lastFrame)
{
    const WriteRule& rule = output.rule;
    while (!output.gone && waitingBytes(output) > 0) {
        std::size_t size = output.writeSize;
        if (rule.frame != 0) {
            if (!lastFrame && waitingBytes(output) < rule.frame)
                return;
            size = rule.frame;
        }
        const std::string_view next = std::string_view(output.waiting).substr(output.sent, size);
        std::size_t count = 0;
        const Written written = writeWithoutWaiting(output.descriptor, rule, next, count);
        if (written == Written::TooLong && rule.halveWhenTooLong && rule.frame > rule.frameFloor) {
            // Remembered for the connection: its link takes no longer frame.
            output.rule.frame = std::max(rule.frameFloor, rule.frame / 2);
            continue;
        }
        if (written == Written::Failed || written == Written::TooLong) {
            output.failure = errno;
            output.gone = true;
            dropWaiting(output);
            return;
        }
        if (written == Written::NoRoom) {
            // A frame stays a frame: only a stream is offered less.
            if (rule.frame == 0)
                output.writeSize = std::max(smallestWrite, output.writeSize / 2);
            return;
        }
        output.sent += count;
        output.lastTaken = Clock::now();
        if (rule.frame == 0 && count == next.size())
            output.writeSize = std::min(largestWrite, output.writeSize * 2);
        dropSent(output);
    }
}

} // namespace

void sendWhatTheReaderTakes(PacedOutput& output)
{
    sendWaiting(output, false);
}

OnwardEnd deliverEverything(PacedOutput& output, int idleSeconds)
{
    const auto called = Clock::now();
    while (true) {
        sendWaiting(output, true);
        if (output.gone)
            return OnwardEnd::Gone;
        if (waitingBytes(output) == 0)
            return OnwardEnd::Delivered;
        int timeout = -1;
        if (idleSeconds >= 0) {
            const auto deadline =
                std::max(called, output.lastTaken) + std::chrono::seconds(idleSeconds);
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return OnwardEnd::Stalled;
            timeout = static_cast<int>(left.count()) + 1;
        }
        pollfd watched{output.descriptor, POLLOUT, 0};
        const int ready = ::poll(&watched, 1, timeout);
        if (ready < 0 && errno != EINTR) {
            output.failure = errno;
            output.gone = true;
            return OnwardEnd::Gone;
        }
    }
}
