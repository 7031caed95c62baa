// Small pieces of file work that the host's tools share.
#include "descriptors.hpp"

#include <cerrno>
#include <chrono>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

bool lockWithin(int descriptor, int seconds)
{
    // Each pass tries once and sleeps 10 ms, so 100 passes make about a second: 10 seconds give
    // 1000 tries. With seconds at 0 the lock is not tried at all and the result is false.
    for (int pause = 0; pause < seconds * 100; ++pause) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::optional<std::string> wholeFile(int descriptor)
{
    std::string bytes;
    char block[65536];
    off_t offset = 0;
    while (true) {
        // Reading by offset leaves the descriptor's own position where the caller had it.
        const ssize_t count = ::pread(descriptor, block, sizeof block, offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return bytes;
        bytes.append(block, static_cast<std::size_t>(count));
        offset += count;
    }
}

bool writeAll(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        // A count of 0 ends the loop too, since repeating a write that takes nothing might never
        // finish.
        if (count <= 0)
            return false;
        // A write may take only part of the bytes; the next one starts at the first byte left.
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}
