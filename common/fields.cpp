// The field splitter of a run, and the letter-case and callsign rules of text.
#include "fields.hpp"

namespace {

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
    return !callsign.empty() && text.find(callsign) != std::string_view::npos;
}
