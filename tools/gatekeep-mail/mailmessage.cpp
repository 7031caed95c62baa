// A message of MAIL.IN as an ordinary mail message.
#include "tools/gatekeep-mail/mailmessage.hpp"

#include "common/cp437.hpp"

#include <cstdint>

namespace {

// A text of MAIL.IN as UTF-8 for the sysop's mail reader, with every control byte drawn as code
// page 437 draws it (ESC as an arrow, BEL as a bullet), so that no byte of a station's answer
// reaches the sysop's terminal as a control; a TAB becomes `tabAs`. A NUL is drawn as the blank
// that code page 437 shows for it, and a ^Z inside a line as its arrow: none is left out.
std::string shownText(std::string_view text, char tabAs)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t start = 0;;) {
        const std::size_t tab = text.find('\t', start);
        shown += utf8FromCodePage437(text.substr(start, tab - start), Controls::Draw);
        if (tab == std::string_view::npos)
            return shown;
        shown += tabAs;
        start = tab + 1;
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

// A header value from a line of MAIL.IN: one line of UTF-8, without control bytes; a TAB is a
// space there.
std::string headerText(std::string_view line)
{
    return shownText(line, ' ');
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

MailMessage mailMessageFrom(const std::vector<std::string_view>& lines, std::time_t when)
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
        text += shownText(lines[index], '\t');
        text += '\n';
    }
    return message;
}
