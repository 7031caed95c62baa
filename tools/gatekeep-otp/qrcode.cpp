// A QR code drawn in a terminal with Unicode half blocks.
#include "tools/gatekeep-otp/qrcode.hpp"

#include <qrencode.h>

namespace {

// The light margin that a reader needs around the code, in modules.
constexpr int quietZone = 4;

// The four cells of a line: both modules light, the upper one, the lower one, neither.
const char* const bothLight = "\xE2\x96\x88"; // U+2588 FULL BLOCK
const char* const upperLight = "\xE2\x96\x80"; // U+2580 UPPER HALF BLOCK
const char* const lowerLight = "\xE2\x96\x84"; // U+2584 LOWER HALF BLOCK
const char* const neitherLight = " ";

} // namespace

std::string qrCodeLines(const std::string& text)
{
    QRcode* code = ::QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (code == nullptr)
        return "";
    const int width = code->width;
    const int side = width + 2 * quietZone;
    // A module of the drawing, its quiet zone included: libqrencode marks a dark one by bit 0.
    auto isLight = [&](int row, int column) {
        row -= quietZone;
        column -= quietZone;
        if (row < 0 || column < 0 || row >= width || column >= width)
            return true;
        return (code->data[row * width + column] & 1) == 0;
    };
    std::string lines;
    for (int row = 0; row < side; row += 2) {
        for (int column = 0; column < side; ++column) {
            const bool upper = isLight(row, column);
            // Below an odd last row stands the terminal's own dark ground.
            const bool lower = row + 1 < side && isLight(row + 1, column);
            lines += upper && lower ? bothLight : upper ? upperLight : lower ? lowerLight : neitherLight;
        }
        lines += '\n';
    }
    ::QRcode_free(code);
    return lines;
}
