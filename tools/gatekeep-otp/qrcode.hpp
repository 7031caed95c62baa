// A QR code drawn in a terminal with Unicode half blocks, two rows of modules to a line.
#pragma once

#include <string>

// The text's QR code (libqrencode, error correction M) as lines of UTF-8 ending in LF, with a
// quiet zone of 4 modules: each light module drawn, each dark one left blank, as a terminal with
// light characters on a dark ground shows a code for a phone's camera. Empty when the text does
// not fit in a QR code.
std::string qrCodeLines(const std::string& text);
