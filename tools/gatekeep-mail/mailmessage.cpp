// A message of MAIL.IN as an ordinary mail message.
#include "tools/gatekeep-mail/mailmessage.hpp"

#include "common/cp437.hpp"
#include "common/printable.hpp"

#include <cstdint>

namespace {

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
    return shownUtf8FromCodePage437(line, ' ', LineEnds::Drawn);
}

// An ASCII letter, either case, or digit: what both sides of an address are made of.
bool isLetterOrDigit(char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9');
}

// The characters that may stand in an address's local part unquoted (RFC 5322's atext).
bool isAtomText(char byte)
{
    return isLetterOrDigit(byte) ||
           std::string_view("!#$%&'*+-/=?^_`{|}~").find(byte) != std::string_view::npos;
}

// Atoms of atext joined by single dots.
bool isDotAtom(std::string_view text)
{
    if (text.empty() || text.front() == '.' || text.back() == '.' ||
        text.find("..") != std::string_view::npos)
        return false;
    for (const char byte : text) {
        if (byte != '.' && !isAtomText(byte))
            return false;
    }
    return true;
}

// The word of the "SP " line as the value of From or To, and its address alone.
struct Address {
    std::string header;
    std::string address;
};

Address addressOf(std::string_view word, const std::string& domain)
{
    if (word.empty())
        word = "unknown";
    if (isDotAtom(word))
        return {std::string(word) + "@" + domain, std::string(word) + "@" + domain};
    std::string quoted = "\"";
    for (const char byte : printableText(word, Unprintable::QuestionMark)) {
        if (byte == '"' || byte == '\\')
            quoted += '\\';
        quoted += byte;
    }
    const std::string address = quoted + "\"@" + domain;
    const std::string shown = headerText(word);
    // A word that the quoting kept whole needs no name beside it.
    if (isAscii(shown))
        return {address, address};
    return {headerValue(shown) + " <" + address + ">", address};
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

bool isDomainName(std::string_view text)
{
    if (text.empty() || text.size() > 253)
        return false;
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        const std::string_view label = text.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (const char byte : label) {
            if (!isLetterOrDigit(byte) && byte != '-')
                return false;
        }
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

MailMessage mailMessageFrom(const std::vector<std::string_view>& lines, std::time_t when,
                            const MessageOrigin& origin)
{
    MailMessage message;
    const std::string_view header = lines.empty() ? std::string_view() : lines.front();
    const std::size_t arrow = header.find(" < ");
    const Address to = addressOf(wordAt(header.substr(0, arrow), 3), origin.domain);
    const Address from =
        addressOf(arrow == std::string_view::npos ? "" : wordAt(header, arrow + 3), origin.domain);
    message.sender = from.address;
    message.recipient = to.address;
    const std::string subject = lines.size() > 1 ? headerText(lines[1]) : "";

    std::string& text = message.text;
    text = "From: " + from.header + "\n";
    text += "To: " + to.header + "\n";
    text += "Subject: " + headerValue(subject) + "\n";
    text += "Date: " + rfcDate(when) + "\n";
    text += "Message-ID: <" + origin.identity + "@" + origin.domain + ">\n";
    text += "MIME-Version: 1.0\n";
    text += "Content-Type: text/plain; charset=utf-8\n";
    text += "Content-Transfer-Encoding: 8bit\n";
    text += "\n";
    for (std::size_t index = 2; index < lines.size(); ++index) {
        text += shownUtf8FromCodePage437(lines[index], '\t', LineEnds::Drawn);
        text += '\n';
    }
    return message;
}
