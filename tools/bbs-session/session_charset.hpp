// bbs-session's terminal side: the station's code page 437 shown in the terminal's character set,
// and what the user types turned back into code page 437. Only this tool converts; the programs
// that it plays the host for never do.
#pragma once

#include "common/printable.hpp"

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <iconv.h>
#include <langinfo.h>
#include <string>
#include <string_view>

struct TerminalCharset {
    iconv_t toTerminal = reinterpret_cast<iconv_t>(-1); // code page 437 to the terminal's set
    iconv_t toStation = reinterpret_cast<iconv_t>(-1);  // the terminal's set to code page 437
    std::string name; // the terminal's set, as the locale names it
};

namespace charset_detail {

inline bool isOpen(iconv_t converter)
{
    return converter != reinterpret_cast<iconv_t>(-1);
}

// The bytes of one character of the terminal's set at the start of the text: at least 1, so that
// a byte that starts no character is passed over alone.
inline std::size_t terminalCharacterLength(const char* text, std::size_t length)
{
    std::mbstate_t state{};
    const std::size_t size = std::mbrlen(text, length, &state);
    if (size == 0 || size == static_cast<std::size_t>(-1) || size == static_cast<std::size_t>(-2))
        return 1;
    return size;
}

enum class Source { Station, Terminal };

// Every character that has no equivalent, or is no character at all, becomes one '?'.
inline std::string convert(iconv_t converter, std::string_view text, Source source)
{
    std::string result;
    if (!isOpen(converter)) {
        // Without the converter only ASCII is sure to mean the same on both sides.
        for (std::size_t at = 0; at < text.size();) {
            const unsigned char byte = static_cast<unsigned char>(text[at]);
            if (byte < 128) {
                result += text[at];
                ++at;
                continue;
            }
            result += '?';
            at += source == Source::Terminal
                      ? terminalCharacterLength(text.data() + at, text.size() - at)
                      : 1;
        }
        return result;
    }
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char buffer[4096];
    while (true) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t done = ::iconv(converter, &in, &inLeft, &out, &outLeft);
        const int failure = errno;
        result.append(buffer, static_cast<std::size_t>(out - buffer));
        if (done != static_cast<std::size_t>(-1) || inLeft == 0)
            break;
        if (failure == E2BIG)
            continue;
        result += '?';
        const std::size_t skip =
            source == Source::Terminal ? terminalCharacterLength(in, inLeft) : 1;
        in += skip < inLeft ? skip : inLeft;
        inLeft -= skip < inLeft ? skip : inLeft;
        ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    ::iconv(converter, nullptr, nullptr, &out, &outLeft);
    result.append(buffer, static_cast<std::size_t>(out - buffer));
    return result;
}

} // namespace charset_detail

// The terminal's character set from the locale (LC_ALL, LC_CTYPE, LANG). When the C library has
// no converter for it, ASCII still passes and every other character is shown as '?'. Close it
// with closeTerminalCharset.
inline TerminalCharset openTerminalCharset()
{
    std::setlocale(LC_CTYPE, "");
    TerminalCharset charset;
    charset.name = ::nl_langinfo(CODESET);
    charset.toTerminal = ::iconv_open(charset.name.c_str(), "CP437");
    charset.toStation = ::iconv_open("CP437", charset.name.c_str());
    return charset;
}

inline void closeTerminalCharset(TerminalCharset& charset)
{
    if (charset_detail::isOpen(charset.toTerminal))
        ::iconv_close(charset.toTerminal);
    if (charset_detail::isOpen(charset.toStation))
        ::iconv_close(charset.toStation);
    charset.toTerminal = charset.toStation = reinterpret_cast<iconv_t>(-1);
}

// Code page 437 as the terminal shows it: CR LF, a lone CR and a lone LF each end a line, as a
// packet terminal shows them; other control bytes are written as ^ and a letter, so that a byte
// in a file or a reply cannot steer the terminal; a byte without an equivalent is '?'.
inline std::string terminalTextFrom(const TerminalCharset& charset, std::string_view station)
{
    std::string shown;
    shown.reserve(station.size());
    for (std::size_t at = 0; at < station.size(); ++at) {
        const unsigned char byte = static_cast<unsigned char>(station[at]);
        if (byte == '\r') {
            shown += '\n';
            if (at + 1 < station.size() && station[at + 1] == '\n')
                ++at;
        } else if (byte == '\n' || byte == '\t') {
            shown += static_cast<char>(byte);
        } else {
            appendPrintable(shown, static_cast<char>(byte), Unprintable::CaretLetter);
        }
    }
    return charset_detail::convert(charset.toTerminal, shown, charset_detail::Source::Station);
}

// Text typed at the terminal, or given on the command line, as code page 437 bytes.
inline std::string stationTextFrom(const TerminalCharset& charset, std::string_view typed)
{
    return charset_detail::convert(charset.toStation, typed, charset_detail::Source::Terminal);
}
