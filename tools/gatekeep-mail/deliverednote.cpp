// MAIL.DLV: the delivered messages that are still in MAIL.IN.
#include "tools/gatekeep-mail/deliverednote.hpp"

#include "common/textread.hpp"
#include "common/textwrite.hpp"

#include <charconv>
#include <string_view>

namespace {

// Turns the record of what was delivered into text and back, and answers from it whether a message
// can be skipped. Reading goes through firstLinesOf and then parseDeliveredNote, which refuses the
// whole note at the first line that does not fit. A note read back is still only a claim about
// offsets: noteHoldsFor has to confirm it against the open MAIL.IN before deliveredBefore is
// asked, since the offsets mean nothing in other bytes.
constexpr std::string_view commentLine =
    "# gatekeep-mail: MAIL.IN's first bytes were delivered, to be taken out of it without "
    "delivery, but for the ranges that stay";

// The whole text must be the number: "12x" fails because reading stops before its end, and a value
// too large for the type fails by its error.
template <typename Number> std::optional<Number> numberOf(std::string_view text, int base)
{
    Number value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Two numbers with one space between them.
template <typename First, typename Second>
bool splitPair(std::string_view line, int secondBase, First& first, Second& second)
{
    // Only the first space splits the line. A further one lands in the second part, where numberOf
    // refuses it, so "10 20 30" is no pair.
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return false;
    const std::optional<First> one = numberOf<First>(line.substr(0, space), 10);
    const std::optional<Second> two = numberOf<Second>(line.substr(space + 1), secondBase);
    if (!one || !two)
        return false;
    first = *one;
    second = *two;
    return true;
}

} // namespace

std::string formatDeliveredNote(const DeliveredNote& note)
{
    // 64 bits take at most 16 hexadecimal digits, so the conversion fits. It writes no terminator,
    // hence the end taken from written.ptr.
    char checksum[17];
    const auto written =
        std::to_chars(checksum, checksum + sizeof checksum, note.prefixChecksum, 16);
    std::string text(commentLine);
    text += "\r\n" + std::to_string(note.prefixLength) + " " + std::string(checksum, written.ptr) +
            "\r\n";
    for (const ByteRange& range : note.stays)
        text += std::to_string(range.start) + " " + std::to_string(range.end) + "\r\n";
    return text;
}

std::optional<DeliveredNote> parseDeliveredNote(const std::vector<std::string>& lines)
{
    // The size is tested first: lines[0] must exist, and size() - 2 would wrap around below two
    // lines.
    if (lines.size() < 2 || lines[0] != commentLine || lines.size() - 2 > keptRangeLimit)
        return std::nullopt;
    DeliveredNote note;
    if (!splitPair(lines[1], 16, note.prefixLength, note.prefixChecksum) || note.prefixLength < 0)
        return std::nullopt;
    for (std::size_t index = 2; index < lines.size(); ++index) {
        ByteRange range;
        // Ranges that touch are refused too: after "0 10", "10 20" fails and "11 20" passes.
        // deliveredBefore relies on this order.
        if (!splitPair(lines[index], 10, range.start, range.end) || range.start < 0 ||
            range.end <= range.start || range.end > note.prefixLength ||
            (!note.stays.empty() && range.start <= note.stays.back().end))
            return std::nullopt;
        note.stays.push_back(range);
    }
    return note;
}

std::optional<std::vector<std::string>> firstLinesOf(const std::string& path, std::size_t lineLimit)
{
    TextReader file = openTextReader(path);
    std::vector<std::string> lines;
    // A file longer than what it should hold is not read further.
    while (lines.size() <= lineLimit) {
        LineRead line = readLine(file);
        if (line.endOfInput)
            return lines;
        if (line.cut)
            return std::nullopt;
        lines.push_back(std::move(line.text));
    }
    // Reached with one line too many; a file of exactly lineLimit lines meets its end inside the
    // loop.
    return std::nullopt;
}

std::optional<DeliveredNote> readDeliveredNote(const std::string& path)
{
    const std::optional<std::vector<std::string>> lines = firstLinesOf(path, keptRangeLimit + 2);
    if (!lines)
        return std::nullopt;
    return parseDeliveredNote(*lines);
}

bool writeDeliveredNote(const std::string& path, const DeliveredNote& note)
{
    TextWriter file = openTextWriter(path, OpenMode::Output);
    writeText(file, formatDeliveredNote(note));
    return closeFile(file);
}

bool noteHoldsFor(const DeliveredNote& note, int mailIn, long long readable)
{
    if (note.prefixLength > readable)
        return false;
    const std::optional<std::uint64_t> checksum = checksumOfStart(mailIn, note.prefixLength);
    return checksum && *checksum == note.prefixChecksum;
}

bool deliveredBefore(const DeliveredNote& note, const ByteRange& message, std::size_t& next)
{
    if (message.end > note.prefixLength)
        return false;
    // Ranges passed here are not looked at again, so a caller must keep `next` between calls and
    // ask in file order.
    while (next < note.stays.size() && note.stays[next].end <= message.start)
        ++next;
    // With one range 100 to 200 and a prefix of 300, messages at 0 to 100 and 200 to 300 count as
    // delivered, one at 100 to 150 does not.
    return next == note.stays.size() || message.start < note.stays[next].start;
}
