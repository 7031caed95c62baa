// Numbers in text: 16-bit words that never fail to parse, and the way numbers are written.
#include "common/numbers.hpp"

std::int16_t parseNumber(std::string_view text)
{
    std::size_t index = 0;
    while (index < text.size() && text[index] == ' ')
        ++index;
    bool negative = false;
    if (index < text.size() && text[index] == '-') {
        negative = true;
        ++index;
    }
    std::uint16_t value = 0;
    for (; index < text.size(); ++index) {
        const char byte = text[index];
        if (byte == ' ')
            continue;
        // A "-" after a digit stops here too, so dayNumber can pass a whole date: "03-15-2024"
        // gives month 3.
        if (byte < '0' || byte > '9')
            break;
        // Each step keeps only the low 16 bits: 70000 goes from 7000 to 4464.
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(byte - '0'));
    }
    if (negative)
        value = static_cast<std::uint16_t>(0u - value);
    return static_cast<std::int16_t>(value);
}

std::string formatNumber(std::int32_t value)
{
    // Widened first, since -2147483648 has no positive counterpart in 32 bits and negating it
    // there would overflow.
    const std::int64_t wide = value;
    std::string text(1, wide < 0 ? '-' : ' ');
    text += std::to_string(wide < 0 ? -wide : wide);
    return text;
}
