// MAIL.DLV: the messages of MAIL.IN that a run delivered but could not take out of it (the
// write-back did not land and was taken back, or MAIL.IN stayed locked), so that the next run
// takes them out without delivering them again.
#pragma once

#include "tools/gatekeep-mail/mailin.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The most ranges that a note names, and that a run keeps in MAIL.IN before the end of the last
// message that it takes: what a run remembers of MAIL.IN stays this small however many messages
// it holds.
constexpr std::size_t keptRangeLimit = 65536;

// The note covers the first bytes of MAIL.IN, by their length and checksum: it counts only while
// MAIL.IN still begins with the very bytes that the run read, and a host that imported or changed
// MAIL.IN since leaves nothing for it to name. Every message that ends in them was delivered, but
// for those that begin in one of the ranges that stay (lines outside any message, messages that
// could not be delivered).
struct DeliveredNote {
    long long prefixLength = 0;
    std::uint64_t prefixChecksum = 0;
    std::vector<ByteRange> stays; // in increasing order, apart from each other
};

// The note as DOS text: a comment line for the sysop, the length and checksum, then the start
// and end of one range that stays a line.
std::string formatDeliveredNote(const DeliveredNote& note);

// The note read back from its lines; none for lines that are no note (none, edited, a range out
// of order or past the length, more ranges than keptRangeLimit).
std::optional<DeliveredNote> parseDeliveredNote(const std::vector<std::string>& lines);

// The lines of a file that gatekeep-mail writes beside MAIL.IN, read with the library's reader
// (only lines ended by CR LF count); none when a line is cut, or when there are more than
// `lineLimit`, which are not read.
std::optional<std::vector<std::string>> firstLinesOf(const std::string& path,
                                                     std::size_t lineLimit);

// The note of the file, read with the library's reader (only lines ended by CR LF count); none
// when it is missing, empty or no note.
std::optional<DeliveredNote> readDeliveredNote(const std::string& path);

// Writes the note, whole or not at all (the file is then left empty), made 0660 before the umask
// as GATEKEEP makes its files; false when it did not land.
[[nodiscard]] bool writeDeliveredNote(const std::string& path, const DeliveredNote& note);

// True when the open MAIL.IN still begins with the bytes that the note was made for, within the
// first `readable` bytes.
bool noteHoldsFor(const DeliveredNote& note, int mailIn, long long readable);

// Whether the note names a message that begins at `start` as delivered: it ends within the note's
// bytes and begins in no range that stays. `next` walks the ranges along with increasing starts.
bool deliveredBefore(const DeliveredNote& note, const ByteRange& message, std::size_t& next);
