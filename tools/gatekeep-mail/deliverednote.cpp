// MAIL.DLV: the delivered messages that are still in MAIL.IN.
#include "deliverednote.hpp"

#include "common/textread.hpp"
#include "common/textwrite.hpp"

#include <algorithm>
#include <charconv>

namespace {

constexpr std::string_view commentLine =
    "# gatekeep-mail: messages of MAIL.IN delivered, to be taken out of it without delivery";

template <typename Number> std::optional<Number> numberOf(std::string_view text, int base)
{
    Number value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

} // namespace

std::uint64_t checksumOf(std::string_view bytes)
{
    std::uint64_t checksum = 14695981039346656037ull;
    for (const char byte : bytes) {
        checksum ^= static_cast<unsigned char>(byte);
        checksum *= 1099511628211ull;
    }
    return checksum;
}

DeliveredNote noteFor(std::string_view mailIn, std::size_t prefixLength,
                      std::vector<std::size_t> messageStarts)
{
    DeliveredNote note;
    note.prefixLength = std::min(prefixLength, mailIn.size());
    note.prefixChecksum = checksumOf(mailIn.substr(0, note.prefixLength));
    note.messageStarts = std::move(messageStarts);
    std::sort(note.messageStarts.begin(), note.messageStarts.end());
    return note;
}

std::string formatDeliveredNote(const DeliveredNote& note)
{
    char checksum[17];
    const auto written =
        std::to_chars(checksum, checksum + sizeof checksum, note.prefixChecksum, 16);
    std::string text(commentLine);
    text += "\r\n" + std::to_string(note.prefixLength) + " " + std::string(checksum, written.ptr) +
            "\r\n";
    for (const std::size_t start : note.messageStarts)
        text += std::to_string(start) + "\r\n";
    return text;
}

std::optional<DeliveredNote> parseDeliveredNote(const std::vector<std::string>& lines)
{
    if (lines.size() < 2 || lines[0] != commentLine)
        return std::nullopt;
    const std::string_view head = lines[1];
    const std::size_t space = head.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const auto length = numberOf<std::size_t>(head.substr(0, space), 10);
    const auto checksum = numberOf<std::uint64_t>(head.substr(space + 1), 16);
    if (!length || !checksum)
        return std::nullopt;
    DeliveredNote note{*length, *checksum, {}};
    for (std::size_t index = 2; index < lines.size(); ++index) {
        const std::optional<std::size_t> start = numberOf<std::size_t>(lines[index], 10);
        if (!start || *start >= note.prefixLength ||
            (!note.messageStarts.empty() && *start <= note.messageStarts.back()))
            return std::nullopt;
        note.messageStarts.push_back(*start);
    }
    return note;
}

std::optional<DeliveredNote> readDeliveredNote(const std::string& path)
{
    TextReader file = openTextReader(path);
    std::vector<std::string> lines;
    for (;;) {
        LineRead line = readLine(file);
        if (line.endOfInput)
            break;
        lines.push_back(std::move(line.text));
    }
    return parseDeliveredNote(lines);
}

bool writeDeliveredNote(const std::string& path, const DeliveredNote& note)
{
    TextWriter file = openTextWriter(path, OpenMode::Output);
    writeText(file, formatDeliveredNote(note));
    return closeFile(file);
}

bool noteHoldsFor(const DeliveredNote& note, std::string_view mailIn)
{
    return note.prefixLength <= mailIn.size() &&
           checksumOf(mailIn.substr(0, note.prefixLength)) == note.prefixChecksum;
}
