// The field splitter of a run, and the letter-case and callsign rules of text.
#include "common/fields.hpp"

#include <cstring>

namespace {

// Cuts text into fields and finds callsigns in it. nextField keeps its place in the caller's
// FieldSplitter between calls, so resetPosition has to come before a text that should be read from
// its start. The callsign search keeps no state.
bool isBlank(char byte)
{
    return byte == ' ' || byte == '\t';
}

} // namespace

void setDelimiter(FieldSplitter& splitter, char delimiter)
{
    splitter.delimiter = delimiter;
}

void resetPosition(FieldSplitter& splitter)
{
    splitter.position = 0;
}

std::string nextField(FieldSplitter& splitter, std::string_view text)
{
    std::size_t& position = splitter.position;
    if (position >= text.size())
        return std::string();
    while (position < text.size() && isBlank(text[position]))
        ++position;
    const std::size_t start = position;
    const std::size_t end = text.find(splitter.delimiter, start);
    if (end == std::string_view::npos) {
        // The last field has no delimiter after it; moving to the end makes the next call return
        // empty text.
        position = text.size();
        return std::string(text.substr(start));
    }
    position = end + 1;
    return std::string(text.substr(start, end - start));
}

std::string upperCase(std::string_view text)
{
    std::string upper(text);
    for (char& byte : upper) {
        if (byte >= 'a' && byte <= 'z')
            byte = static_cast<char>(byte - 'a' + 'A');
    }
    return upper;
}

bool containsCallsign(std::string_view text, std::string_view callsign)
{
    return findCallsign(text, callsign) != std::string_view::npos;
}

std::size_t findCallsign(std::string_view text, std::string_view callsign, std::size_t from)
{
    const std::size_t length = callsign.size();
    if (length == 0 || from > text.size() || text.size() - from < length)
        return std::string_view::npos;
    // Looks back for the last capital letter: in N0CALL/7 that is the second L, not the 7.
    std::size_t anchor = length - 1;
    while (anchor > 0 && !(callsign[anchor] >= 'A' && callsign[anchor] <= 'Z'))
        --anchor;
    // The loop can stop at 0 without having found a letter; the last byte then serves.
    if (!(callsign[anchor] >= 'A' && callsign[anchor] <= 'Z'))
        anchor = length - 1;
    const char anchorByte = callsign[anchor];
    const char* const begin = text.data();
    // The anchor of a hit at `start` stands at start + anchor; the last possible hit starts here.
    const char* scan = begin + from + anchor;
    // One past the last place where the anchor can stand with the whole callsign still inside the
    // text, so memcmp never reads beyond it.
    const char* const scanEnd = begin + text.size() - length + anchor + 1;
    while (scan < scanEnd) {
        const void* found = std::memchr(scan, anchorByte, static_cast<std::size_t>(scanEnd - scan));
        if (found == nullptr)
            return std::string_view::npos;
        const char* start = static_cast<const char*>(found) - anchor;
        if (std::memcmp(start, callsign.data(), length) == 0)
            return static_cast<std::size_t>(start - begin);
        // Moves on by one byte, not by a callsign's length: in N0CALL the first L fails and the
        // next one matches.
        scan = static_cast<const char*>(found) + 1;
    }
    return std::string_view::npos;
}
