// A station enrolled for one-time codes: its secret, its line in liboath's users file, the
// otpauth:// URI that a member's authenticator app takes, and the line added to the file or taken
// out of it.
#pragma once

#include <string>

struct Enrolment {
    std::string callsign; // without SSID, in upper case, as gatekeep-host looks it up
    bool counter = false; // HOTP (a counter) rather than TOTP (the clock, 30-second steps)
    int digits = 6;       // 6, 7 or 8, as liboath takes them
    std::string secret;   // the key's bytes
    std::string issuer;   // the name that the app shows beside the callsign
};

// The bytes of a new secret: 20 (160 bits, the length that RFC 4226 recommends) from getrandom;
// empty when the system gives none.
std::string newSecret();

// The secret in base32 without padding, as authenticator apps and oathtool --base32 take it.
std::string base32Of(const std::string& secret);

// The station's line for liboath: "HOTP/T30/6 CALLSIGN - HEX" (HOTP/E/6 for a counter, from 0),
// without a line end. The password field "-" asks no password of liboath's: GATEKEEP asks its own.
std::string lineOf(const Enrolment& enrolment);

// otpauth://totp/ISSUER:CALLSIGN?secret=...&issuer=ISSUER&algorithm=SHA1&digits=N&period=30
// (hotp, with counter=0, for a counter), the issuer percent-encoded.
std::string uriOf(const Enrolment& enrolment);

// Adds the station's line to the file, under the file's lock and its checks (holdCodeFile): the
// file is replaced whole by a new one with mode 0600 that keeps the owner and group, or made with
// mode 0600 when missing. The problem, or empty: a station that has a line already is one, and so
// is a missing file for root, which would give the BBS user a file that it cannot read.
std::string addLine(const std::string& path, const Enrolment& enrolment);

// Takes every line of the station out of the file, written as addLine writes. The problem, or
// empty: a station without a line is one.
std::string removeLines(const std::string& path, const std::string& callsign);
