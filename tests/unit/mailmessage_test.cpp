// gatekeep-mail's mail message: a station's bytes reach the sysop's terminal as drawn characters,
// never as controls.
#include "tools/gatekeep-mail/mailmessage.hpp"

#include <gtest/gtest.h>

namespace {

const MessageOrigin origin{"bbs.example.org", "1.0.2"};

// The text after the empty line that ends the headers.
std::string bodyOf(const MailMessage& message)
{
    // The first two line ends in a row close the headers, so an empty line further down stays in
    // the body. A message without such a pair gives an empty text, which no row below expects.
    const std::size_t end = message.text.find("\n\n");
    return end == std::string::npos ? std::string() : message.text.substr(end + 2);
}

// The value of a header, as the message holds it.
std::string headerOf(const MailMessage& message, const std::string& name)
{
    // Searching from a line end ties the name to the start of a line, so the same word inside
    // another value is passed over; a header on the very first line would not be found.
    const std::size_t start = message.text.find("\n" + name + ": ");
    if (start == std::string::npos)
        return {};
    // The 3 steps over the line end before the name and the colon and blank after it: "Subject"
    // found at 40 has its value at 40 + 7 + 3 = 50.
    const std::size_t value = start + name.size() + 3;
    return message.text.substr(value, message.text.find('\n', value) - value);
}

bool holdsControl(std::string_view text, std::string_view allowed)
{
    for (const char byte : text) {
        // Where char is signed, the byte 0xE2 of a drawn arrow is negative and would pass for a
        // code below 0x20; the cast keeps UTF-8 text from being taken for controls.
        const unsigned char code = static_cast<unsigned char>(byte);
        if ((code < 0x20 || code == 0x7F) && allowed.find(byte) == std::string_view::npos)
            return true;
    }
    return false;
}

} // namespace

TEST(MailMessage, ControlBytesOfTheBodyAreDrawn)
{
    struct Case {
        std::string what;
        std::string line; // a body line of MAIL.IN
        std::string body; // in the mail
    };
    const Case cases[] = {
        {"plain", "Paris, France", "Paris, France\n"},
        {"French letters",
         "Montr\x82"
         "al, tr\x8As",
         "Montr\xC3\xA9"
         "al, tr\xC3\xA8s\n"},
        {"a terminal's title and a cleared screen", "\x1B]2;owned\x07\x1B[2J",
         "\xE2\x86\x90]2;owned\xE2\x80\xA2\xE2\x86\x90[2J\n"},
        {"a TAB stays", "a\tb", "a\tb\n"},
        {"backspace, LF alone and DEL", "x\by\nz\x7F", "x\xE2\x97\x98y\xE2\x97\x99z\xE2\x8C\x82\n"},
        {"NUL as the blank it shows", std::string("a\0b", 3), "a b\n"},
        {"^Z as its arrow",
         "a\x1A"
         "b",
         "a\xE2\x86\x92"
         "b\n"},
        {"the bytes 0x80 to 0x9F of the upper half", "\x9B\x80", "\xC2\xA2\xC3\x87\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MailMessage message =
            mailMessageFrom({"SP VE2SYS < GATEK", "New user: VE2NEW", c.line}, 0, origin);
        EXPECT_EQ(bodyOf(message), c.body);
        EXPECT_FALSE(holdsControl(message.text, "\t\n"));
    }
}

TEST(MailMessage, ControlBytesOfTheHeadersAreDrawn)
{
    struct Case {
        std::vector<std::string_view> lines;
        std::string to;      // the header's value
        std::string from;    // the header's value
        std::string subject; // as the header holds it
    };
    const Case cases[] = {
        {{"SP VE2SYS < GATEK", "New user: VE2NEW"},
         "VE2SYS@bbs.example.org",
         "GATEK@bbs.example.org",
         "New user: VE2NEW"},
        {{"SP VE2SYS < GATEK", "Nouvel usager:\tVE2NEW"},
         "VE2SYS@bbs.example.org",
         "GATEK@bbs.example.org",
         "Nouvel usager: VE2NEW"},
        // "New user: " and ESC, drawn as U+2190: an encoded word of UTF-8.
        {{"SP VE2SYS < GATEK", "New user: \x1B[2J"},
         "VE2SYS@bbs.example.org",
         "GATEK@bbs.example.org",
         "=?utf-8?B?TmV3IHVzZXI6IOKGkFsySg==?="},
        // Words that no address holds as they are: quoted, with a control byte as '?', and shown
        // drawn (U+2022, U+2190) as a name.
        {{"SP VE2\x07SYS < GA\x1BTEK"},
         "=?utf-8?B?VkUy4oCiU1lT?= <\"VE2?SYS\"@bbs.example.org>",
         "=?utf-8?B?R0HihpBURUs=?= <\"GA?TEK\"@bbs.example.org>",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        const MailMessage message = mailMessageFrom(c.lines, 0, origin);
        EXPECT_EQ(headerOf(message, "To"), c.to);
        EXPECT_EQ(message.text.substr(0, 6 + c.from.size() + 1), "From: " + c.from + "\n");
        EXPECT_EQ(headerOf(message, "Subject"), c.subject);
        EXPECT_EQ(headerOf(message, "Message-ID"), "<1.0.2@bbs.example.org>");
        EXPECT_FALSE(holdsControl(message.text, "\n"));
    }
}

TEST(MailMessage, AddressesOfTheWordsOfTheFirstLine)
{
    struct Case {
        std::string_view line; // the "SP " line
        std::string sender;    // the address of From
        std::string recipient; // the address of To
    };
    const Case cases[] = {
        {"SP VE2SYS < GATEK", "GATEK@bbs.example.org", "VE2SYS@bbs.example.org"},
        {"SP VE2SYS-5 < GATEK", "GATEK@bbs.example.org", "VE2SYS-5@bbs.example.org"},
        // An empty sysop callsign (setting 2), and a line without a sender.
        {"SP  < GATEK", "GATEK@bbs.example.org", "unknown@bbs.example.org"},
        {"SP VE2SYS", "unknown@bbs.example.org", "VE2SYS@bbs.example.org"},
        // What a local part holds only quoted: a quote, a backslash, dots out of place, a byte of
        // the upper half.
        {"SP VE\"2\\SYS < .GATEK", "\".GATEK\"@bbs.example.org",
         "\"VE\\\"2\\\\SYS\"@bbs.example.org"},
        {"SP A..B < G\x82", "\"G?\"@bbs.example.org", "\"A..B\"@bbs.example.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const MailMessage message =
            mailMessageFrom({c.line, "Bad pswd from BBS VE2BBS"}, 0, origin);
        EXPECT_EQ(message.sender, c.sender);
        EXPECT_EQ(message.recipient, c.recipient);
    }
}

TEST(MailMessage, DomainNames)
{
    const std::string label63(63, 'a');
    struct Case {
        std::string name;
        bool isDomain;
    };
    const Case cases[] = {
        {"bbs.example.org", true},
        {"bbs", true},
        {"VE2-BBS.example.ORG", true},
        {"0.example", true},
        {std::string(63, 'a') + ".org", true},
        {std::string(64, 'a') + ".org", false},
        {label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b'), true},  // 253 bytes
        {label63 + "." + label63 + "." + label63 + "." + std::string(62, 'b'), false}, // 254
        {"", false},
        {".bbs.org", false},
        {"bbs.org.", false},
        {"bbs..org", false},
        {"-bbs.org", false},
        {"bbs-.org", false},
        {"bbs_x.org", false},
        {"bbs.example.org>", false},
        {"a@b", false},
        {"bbs example", false},
        {"montr\xC3\xA9"
         "al.ca",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isDomainName(c.name), c.isDomain);
    }
}
