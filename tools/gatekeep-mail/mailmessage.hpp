// A message of MAIL.IN as an ordinary mail message: headers from its first two lines, its text
// turned from code page 437 into UTF-8, lines ending in LF as Linux mail wants them.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// What a message's headers take from outside its lines.
struct MessageOrigin {
    std::string domain;   // of its addresses and of its Message-ID
    std::string identity; // its Message-ID before the "@": the notice's own
};

struct MailMessage {
    std::string sender;    // the address of From: the word after "<" on the "SP " line, "@", domain
    std::string recipient; // the address of To: the callsign after "SP ", "@", the domain
    std::string text;      // headers, an empty line, the body; every line ends in LF
};

// Whether the text may stand after the "@" of an address: a host name of labels of letters,
// digits and "-" (not first nor last), 1 to 63 bytes each, joined by dots, 253 bytes at most.
bool isDomainName(std::string_view text);

// The mail message of a message's lines ("SP " line first, "/EX" left out): From the sender,
// To the recipient, Subject the second line, a Date header of the given time in local time, a
// Message-ID of the origin, and the lines after the second as the body. A word of the "SP " line
// that can stand before the "@" as it is does so (GATEK@domain); any other is quoted there, each
// byte outside printable ASCII as '?', and then shown whole before the address as a name; a word
// that is missing is "unknown". The text is turned from code page 437 into UTF-8 with every
// control byte shown as the character that code page 437 draws for it (0x1B as U+2190, 0x07 as
// U+2022, NUL as a space, ^Z as U+2192), so that nothing of a station's answer reaches the
// sysop's terminal as a control; a TAB stays a TAB in the body and is a space in a header.
MailMessage mailMessageFrom(const std::vector<std::string_view>& lines, std::time_t when,
                            const MessageOrigin& origin);
