// The lines that gatekeep-host writes to the station itself, beside GATEKEEP's output: its
// prompts and the reasons it ends a connection at the door, in the BBS's language as GATEKEEP
// reads it from GATEKEEP.CNF (bbsLanguage), French in code page 437 bytes like GATEKEEP's own
// texts. Each ends with CR LF but the prompts; the line's conversion (packet, telnet, a charset)
// comes after, as for everything sent.
#pragma once

#include "gatekeeper/config.hpp"
#include "tools/gatekeep-host/lockout.hpp"

#include <string>

// Asked of a station whose daemon gave no callsign: "Callsign: ".
std::string callsignPrompt(Language language);

// Asked after GATEKEEP's Admit of a station with a line in the --otp file: "Code: ".
std::string codePrompt(Language language);

// A callsign or an address locked out, with the whole minutes left.
std::string lockedLine(Language language, const std::string& callsign, long long minutes);

// A callsign whose dialogue is open on another connection.
std::string alreadyConnectedLine(Language language, const std::string& callsign);

// An address with its most connections at the door already.
std::string tooManyConnectionsLine(Language language);

// A new user past the bounds of an hour.
std::string tooManyNewUsersLine(Language language);

// What was tried under the member's callsign since its last Admit, told after this Admit, so that
// it can change its password or ask for a one-time code.
std::string refusedSinceLine(Language language, const std::string& callsign,
                             const RefusedSince& refused);

// The answer to telnet's Are-You-There, on a line of its own.
std::string presenceLine(Language language);
