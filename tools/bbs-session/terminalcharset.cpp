// bbs-session's terminal side, over the one table of code page 437 and the one UTF-8 reader.
#include "tools/bbs-session/terminalcharset.hpp"

#include "common/cp437.hpp"

#include <cstdlib>

namespace {

// The locale that the C library would take for the character type.
std::string localeOfEnvironment()
{
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return "C";
}

bool namesUtf8(std::string_view set)
{
    std::string folded;
    for (const char letter : set) {
        if (letter != '-')
            folded +=
                static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter);
    }
    return folded == "utf8";
}

// Only ASCII is sure to mean the same on both sides: every other byte is one '?'.
std::string asciiOnly(std::string_view text)
{
    std::string result(text);
    for (char& byte : result) {
        if (static_cast<unsigned char>(byte) >= 0x80)
            byte = '?';
    }
    return result;
}

// The terminal's text for an ASCII terminal: each character above ASCII as one '?'.
std::string asciiCharacters(std::string_view utf8)
{
    std::string result;
    result.reserve(utf8.size());
    for (const char byte : utf8) {
        const unsigned char code = static_cast<unsigned char>(byte);
        if (code < 0x80)
            result += byte;
        else if (!isUtf8Continuation(code))
            result += '?';
    }
    return result;
}

} // namespace

TerminalCharset terminalCharsetOfLocale()
{
    const std::string locale = localeOfEnvironment();
    const std::size_t dot = locale.find('.');
    const std::string set =
        dot == std::string::npos ? "" : locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
    TerminalCharset charset;
    charset.utf8 = namesUtf8(set);
    charset.plainLocale = set.empty();
    charset.name = charset.utf8 ? "UTF-8" : set.empty() ? "ANSI_X3.4-1968" : set;
    return charset;
}

std::string terminalTextFrom(const TerminalCharset& charset, std::string_view station)
{
    const std::string shown = shownUtf8FromCodePage437(station, '\t', LineEnds::Kept);
    return charset.utf8 ? shown : asciiCharacters(shown);
}

std::string stationTextFrom(const TerminalCharset& charset, std::string_view typed)
{
    return charset.utf8 ? codePage437MarkingFromUtf8(typed, '?') : asciiOnly(typed);
}
