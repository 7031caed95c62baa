// Output that goes on to a reader slower than the program that writes it (a station on a
// 1200-baud link): the program's bytes are kept here as they come, so that the program never
// waits for the link, and are sent on as fast as the reader takes them, without blocking.
#pragma once

#include "tools/host/packetsocket.hpp"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

// The kept bytes wait here up to this many; past that the program's output is no longer taken
// until the reader has taken some (GATEKEEP's output is its files, COMMUN.BVN and the like: a
// few hundred KB at most on any BBS).
inline constexpr std::size_t pacedOutputLimit = 4 * 1024 * 1024;

struct PacedOutput {
    int descriptor = 1;                   // the reader's end: a connection, a pipe, a terminal
    std::size_t limit = pacedOutputLimit; // see holdsTooMuch
    std::string waiting;                  // kept, the first `sent` of them sent already
    std::size_t sent = 0;
    std::size_t writeSize = 16384;                     // the most that one write offers
    WriteRule rule;                                    // a packet link's frames
    bool gone = false;                                 // a write failed: the reader left
    int failure = 0;                                   // then the errno of that write
    std::chrono::steady_clock::time_point lastTaken{}; // when the reader last took a byte
};

// Keeps the bytes for the reader, after those that wait; nothing once the reader is gone.
void keepForReader(PacedOutput& output, std::string_view bytes);

// How many bytes wait for the reader.
std::size_t waitingBytes(const PacedOutput& output);

// True while as many bytes wait as the limit: the program's output is then left in its pipe.
bool holdsTooMuch(const PacedOutput& output);

// Sends what the reader takes at once, without waiting; a write that fails marks it gone. On a
// link of frames only full frames go: the last bytes wait for more to fill theirs, or for
// deliverEverything.
void sendWhatTheReaderTakes(PacedOutput& output);

// Whether sendWhatTheReaderTakes has bytes to send, once the reader takes them.
bool hasBytesToSend(const PacedOutput& output);

// Whether a write failed because the reader left (the connection closed or reset, ENOTCONN of a
// packet link), not for a fault of its own.
bool readerLeft(const PacedOutput& output);

// Drops what waits: the reader is not to get it.
void dropWaiting(PacedOutput& output);

enum class OnwardEnd {
    Delivered, // every byte went out
    Stalled,   // the reader took no byte for the idle time; the rest still waits
    Gone,      // the reader left
};

// Sends every byte that waits, as fast as the reader takes them, the last frame too. The idle time counts from the
// later of the reader's last byte taken and the call; idleSeconds below 0 waits for ever.
OnwardEnd deliverEverything(PacedOutput& output, int idleSeconds);
