// A message of MAIL.IN as an ordinary mail message.
#include "mailmessage.hpp"

#include <cstdint>

namespace {

// The characters of the bytes 0x80 to 0xFF of code page 437.
constexpr std::uint16_t upperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void appendUtf8(std::string& into, std::uint32_t character)
{
    if (character < 0x80) {
        into += static_cast<char>(character);
    } else if (character < 0x800) {
        into += static_cast<char>(0xC0 | (character >> 6));
        into += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        into += static_cast<char>(0xE0 | (character >> 12));
        into += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        into += static_cast<char>(0x80 | (character & 0x3F));
    }
}

bool isAscii(std::string_view text)
{
    for (const char byte : text) {
        if (static_cast<unsigned char>(byte) >= 0x80)
            return false;
    }
    return true;
}

std::string base64(std::string_view bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[at]) << 16;
        if (at + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
        if (at + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[at + 2]);
        encoded += digits[(group >> 18) & 63];
        encoded += digits[(group >> 12) & 63];
        encoded += at + 1 < bytes.size() ? digits[(group >> 6) & 63] : '=';
        encoded += at + 2 < bytes.size() ? digits[group & 63] : '=';
    }
    return encoded;
}

// A header's value in UTF-8: as it is when it is ASCII, else as encoded words of whole
// characters, each short enough for a header line, folded onto lines of their own.
std::string headerValue(const std::string& utf8)
{
    if (isAscii(utf8))
        return utf8;
    std::string value;
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::size_t end = std::min(at + 45, utf8.size());
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
            --end;
        if (!value.empty())
            value += "\n ";
        value += "=?utf-8?B?" + base64(std::string_view(utf8).substr(at, end - at)) + "?=";
        at = end;
    }
    return value;
}

// A header value from a line of MAIL.IN: one line of UTF-8, without control bytes.
std::string headerText(std::string_view line)
{
    std::string text = utf8FromCodePage437(line);
    for (char& byte : text) {
        if (static_cast<unsigned char>(byte) < 32 || byte == 127)
            byte = ' ';
    }
    return text;
}

std::string wordAt(std::string_view text, std::size_t start)
{
    start = text.find_first_not_of(' ', start);
    if (start == std::string_view::npos)
        return "";
    return std::string(text.substr(start, text.find(' ', start) - start));
}

std::string rfcDate(std::time_t when)
{
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S %z", &local);
    return std::string(text, length);
}

} // namespace

std::string utf8FromCodePage437(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + text.size() / 4);
    for (const char byte : text) {
        const unsigned char code = static_cast<unsigned char>(byte);
        if (code == 0 || code == 0x1A)
            continue;
        appendUtf8(result, code < 0x80 ? code : upperHalf[code - 0x80]);
    }
    return result;
}

MailMessage mailMessageFrom(const std::vector<std::string>& lines, std::time_t when)
{
    MailMessage message;
    const std::string_view header = lines.empty() ? std::string_view() : lines.front();
    const std::size_t arrow = header.find(" < ");
    message.recipient = headerText(wordAt(header.substr(0, arrow), 3));
    message.sender = arrow == std::string_view::npos ? "" : headerText(wordAt(header, arrow + 3));
    if (message.sender.empty())
        message.sender = "unknown";
    const std::string subject = lines.size() > 1 ? headerText(lines[1]) : "";

    std::string& text = message.text;
    text = "From: " + headerValue(message.sender) + "\n";
    text += "To: " + headerValue(message.recipient) + "\n";
    text += "Subject: " + headerValue(subject) + "\n";
    text += "Date: " + rfcDate(when) + "\n";
    text += "MIME-Version: 1.0\n";
    text += "Content-Type: text/plain; charset=utf-8\n";
    text += "Content-Transfer-Encoding: 8bit\n";
    text += "\n";
    for (std::size_t index = 2; index < lines.size(); ++index) {
        text += utf8FromCodePage437(lines[index]);
        text += '\n';
    }
    return message;
}
