// The Message-ID of each notice of MAIL.IN: its own, and the same each time it is delivered, with
// MAIL.MID beside MAIL.IN holding what makes the IDs of one write-back of MAIL.IN differ from
// those of the next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The part of a Message-ID before its "@" for the message of MAIL.IN that begins at `start` and
// after whose last byte the checksum of MAIL.IN's bytes is `checksumAtEnd`, under the seed of
// MAIL.MID. A message delivered again (a write-back that was taken back, a MAIL.IN changed
// otherwise than by an append, a run that was stopped) stands at the same place after the same
// bytes, under the same seed, and keeps its ID; two notices of the same bytes stand at two places.
std::string messageIdentity(std::uint64_t seed, long long start, std::uint64_t checksumAtEnd);

// The seed that MAIL.MID holds; none when it is missing, empty or holds no seed.
std::optional<std::uint64_t> readMessageIdSeed(const std::string& path);

// A seed that no earlier run had, from the kernel's random bytes.
std::uint64_t freshMessageIdSeed();

// Writes the seed into MAIL.MID, whole or not at all, made 0660 before the umask as GATEKEEP makes
// its files; false when it did not land.
[[nodiscard]] bool writeMessageIdSeed(const std::string& path, std::uint64_t seed);
