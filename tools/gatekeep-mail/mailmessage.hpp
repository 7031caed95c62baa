// A message of MAIL.IN as an ordinary mail message: headers from its first two lines, its text
// turned from code page 437 into UTF-8, lines ending in LF as Linux mail wants them.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

struct MailMessage {
    std::string sender;    // the word after "<" on the "SP " line; "unknown" when there is none
    std::string recipient; // the callsign after "SP "
    std::string text;      // headers, an empty line, the body; every line ends in LF
};

// The mail message of a message's lines ("SP " line first, "/EX" left out): From the sender,
// To the recipient, Subject the second line, a Date header of the given time in local time, and
// the lines after the second as the body. The text is turned from code page 437 into UTF-8 with
// every control byte shown as the character that code page 437 draws for it (0x1B as U+2190, 0x07
// as U+2022, NUL as a space, ^Z as U+2192), so that nothing of a station's answer reaches the
// sysop's terminal as a control; a TAB stays a TAB in the body and is a space in a header.
MailMessage mailMessageFrom(const std::vector<std::string>& lines, std::time_t when);
