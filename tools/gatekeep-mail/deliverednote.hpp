// MAIL.DLV: the messages of MAIL.IN that a run delivered but could not take out of it (the
// write-back did not land and was taken back, or MAIL.IN stayed locked), so that the next run
// takes them out without delivering them again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The note holds where the delivered messages begin in the first bytes of MAIL.IN, and those
// bytes' length and checksum: it counts only while MAIL.IN still begins with the very bytes that
// the run read. A host that imported or changed MAIL.IN since leaves nothing for it to name.
struct DeliveredNote {
    std::size_t prefixLength = 0;
    std::uint64_t prefixChecksum = 0;
    std::vector<std::size_t> messageStarts; // in increasing order
};

// A checksum of the bytes (FNV-1a, 64 bits): it tells a changed MAIL.IN from the one that was
// read, not a forged one from a true one; only the BBS user can write either file.
std::uint64_t checksumOf(std::string_view bytes);

// The note for the first `prefixLength` bytes of MAIL.IN and the messages delivered in them.
DeliveredNote noteFor(std::string_view mailIn, std::size_t prefixLength,
                      std::vector<std::size_t> messageStarts);

// The note as DOS text: a comment line for the sysop, the length and checksum, then one start a
// line.
std::string formatDeliveredNote(const DeliveredNote& note);

// The note read back from its lines; none for lines that are no note (none, edited).
std::optional<DeliveredNote> parseDeliveredNote(const std::vector<std::string>& lines);

// The note of the file, read with the library's reader (only lines ended by CR LF count); none
// when it is missing, empty or no note.
std::optional<DeliveredNote> readDeliveredNote(const std::string& path);

// Writes the note, whole or not at all (the file is then left empty), made 0660 before the umask
// as GATEKEEP makes its files; false when it did not land.
[[nodiscard]] bool writeDeliveredNote(const std::string& path, const DeliveredNote& note);

// True when MAIL.IN still begins with the bytes that the note was made for.
bool noteHoldsFor(const DeliveredNote& note, std::string_view mailIn);
