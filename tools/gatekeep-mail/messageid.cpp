// The Message-IDs of MAIL.IN's notices, and MAIL.MID.
#include "tools/gatekeep-mail/messageid.hpp"

#include "tools/gatekeep-mail/deliverednote.hpp"

#include "common/clock.hpp"
#include "common/textwrite.hpp"

#include <charconv>
#include <string_view>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

namespace {

// Names each notice by a seed, its offset and a running checksum, and keeps the seed in a two-line
// text file. Reader and writer share this constant and the 16-digit form from hexOf, so changing
// either makes seed files already on disk read as holding none. A fresh seed is only returned; the
// caller must write it for a later run to repeat the same IDs.
constexpr std::string_view commentLine =
    "# gatekeep-mail: what makes the Message-IDs of MAIL.IN's notices their own, until MAIL.IN "
    "is next written back";

// Zeros fill the front because to_chars writes none: 255 gives "ff", then "00000000000000ff".
// readMessageIdSeed refuses any other length.
std::string hexOf(std::uint64_t number)
{
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, number, 16);
    const std::string hex(digits, written.ptr);
    return std::string(16 - hex.size(), '0') + hex;
}

} // namespace

std::string messageIdentity(std::uint64_t seed, long long start, std::uint64_t checksumAtEnd)
{
    return hexOf(seed) + "." + std::to_string(start) + "." + hexOf(checksumAtEnd);
}

std::optional<std::uint64_t> readMessageIdSeed(const std::string& path)
{
    const std::optional<std::vector<std::string>> read = firstLinesOf(path, 2);
    if (!read)
        return std::nullopt;
    const std::vector<std::string>& lines = *read;
    if (lines.size() != 2 || lines[0] != commentLine || lines[1].size() != 16)
        return std::nullopt;
    std::uint64_t seed = 0;
    const std::string& digits = lines[1];
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), seed, 16);
    // from_chars stops at the first byte that is no hex digit, so the end check refuses "12g4" and
    // the like instead of taking 0x12.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return seed;
}

std::uint64_t freshMessageIdSeed()
{
    std::uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, 0) == static_cast<ssize_t>(sizeof seed))
        return seed;
    // Without the kernel's random bytes, the moment and the process differ from any earlier run's.
    const ClockInstant now = readClockInstant();
    // Microseconds stay below 1,000,000 and so fit the 20 bits freed by the shift; the odd
    // multiplier keeps different moments different modulo 2^64.
    return (static_cast<std::uint64_t>(now.seconds) << 20 ^
            static_cast<std::uint64_t>(now.microseconds)) *
               1099511628211ull ^
           static_cast<std::uint64_t>(::getpid());
}

bool writeMessageIdSeed(const std::string& path, std::uint64_t seed)
{
    TextWriter file = openTextWriter(path, OpenMode::Output);
    writeText(file, std::string(commentLine) + "\r\n" + hexOf(seed) + "\r\n");
    return closeFile(file);
}
