// bbs-session's terminal side: the station's code page 437 shown in the terminal's character set,
// and what the user types turned back into code page 437. Only this tool converts; the programs
// that it plays the host for never do.
#pragma once

#include <string>
#include <string_view>

// The terminal's character set: UTF-8, or ASCII alone for any other set.
struct TerminalCharset {
    bool utf8 = false;
    bool plainLocale = true; // the C or POSIX locale (or none set), not a set of another name
    std::string name;        // as the locale names it; ANSI_X3.4-1968 for the C locale
};

// The terminal's character set as the locale's environment names it: LC_ALL, else LC_CTYPE, else
// LANG (the first that is set and not empty), whose part after "." (up to an "@") is the set.
// "UTF-8" in any case, with or without its "-", is UTF-8; a locale without a set, C and POSIX,
// is the C locale's ASCII; any other set is taken as ASCII too, since only UTF-8 is converted to.
TerminalCharset terminalCharsetOfLocale();

// Code page 437 as the terminal shows it: CR LF, a lone CR and a lone LF each end a line, as a
// packet terminal shows them, and a TAB stays; every other control byte is drawn as gatekeep-mail
// draws it in a mail (ESC as U+2190, BEL as U+2022), so that a byte in a file or a reply cannot
// steer the terminal. A terminal of ASCII alone shows each character above ASCII, a drawn control
// too, as '?'.
std::string terminalTextFrom(const TerminalCharset& charset, std::string_view station);

// Text typed at the terminal, or given on the command line, as code page 437 bytes: each
// character that code page 437 cannot hold, and each piece that is no character of the
// terminal's set, becomes one '?'.
std::string stationTextFrom(const TerminalCharset& charset, std::string_view typed);
