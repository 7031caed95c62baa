// Numbers in text: 16-bit words that never fail to parse, and the way numbers are written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Spaces at the start are skipped (a TAB is not), then an optional "-"; spaces among the digits
// are passed over and any other byte ends the number. No digits give 0; the value wraps modulo
// 65536 into a signed 16-bit number.
std::int16_t parseNumber(std::string_view text);

// A space and the digits for 0 and above, "-" and the digits below 0; no leading zeros.
std::string formatNumber(std::int32_t value);
