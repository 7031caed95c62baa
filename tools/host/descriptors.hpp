// Small pieces of file work that the host's tools share: a bounded wait for a lock, a whole file
// read through its descriptor, and a write that goes on until every byte is out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Takes an exclusive flock on the descriptor, waiting at most about the seconds given (GATEKEEP
// waits about 10 seconds for MAIL.IN's lock); false when it does not come or cannot be taken.
bool lockWithin(int descriptor, int seconds);

// Every byte of the open file from its start; none when a read fails.
std::optional<std::string> wholeFile(int descriptor);

// Writes every byte at the descriptor's position; false when a write fails (a full disk, a
// connection gone).
bool writeAll(int descriptor, std::string_view bytes);
