// The sysop's DOS files shown as UTF-8 with LF line ends, and taken back, byte for byte.
#include "tools/gatekeep-edit/dosview.hpp"

#include "common/cp437.hpp"
#include "common/textread.hpp"

#include <cstdio>

namespace {

// NUL has no drawn character of its own (code page 437 shows it as a space, which would come back
// as a space): the symbol for it, which code page 437 cannot hold, stands for it both ways.
constexpr std::string_view nulSymbol = "\xE2\x90\x80"; // U+2400

// Only dosTextFromView looks for this mark: one at the very start of the view is dropped, so it
// never reaches the conversion.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// UTF-8 bytes after the first of a character have the top bits 10: in C3 A9, A9 & C0 gives 80,
// while C3 & C0 gives C0.
bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

std::size_t charactersIn(std::string_view text)
{
    std::size_t count = 0;
    for (const char byte : text)
        count += isContinuationByte(byte) ? 0 : 1;
    return count;
}

} // namespace

// Only the unbroken run at the end is split off; a mark with other bytes after it stays in the
// text. The two parts joined give the input again.
DosFileParts splitEndMarks(std::string_view bytes)
{
    std::size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == ctrlZ)
        --end;
    return {std::string(bytes.substr(0, end)), std::string(bytes.substr(end))};
}

// Plain bytes gather in a run from runStart and are converted together; line ends, tabs and NULs
// cut the run, as Controls::Draw must not see them.
std::string viewOfDosText(std::string_view text)
{
    std::string view;
    view.reserve(text.size() + text.size() / 8);
    std::size_t runStart = 0;
    const auto flushRun = [&](std::size_t runEnd) {
        view += utf8FromCodePage437(text.substr(runStart, runEnd - runStart), Controls::Draw);
    };
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char byte = text[index];
        if (index + 1 < text.size() && continuesLineEnd(byte, text[index + 1])) {
            flushRun(index);
            view += '\n';
            // Skips both bytes of the pair: for one at indexes 1 and 2, index becomes 2 and the
            // next run starts at 3.
            runStart = ++index + 1;
        } else if (byte == '\t' || byte == '\0') {
            flushRun(index);
            view += byte == '\t' ? std::string_view("\t") : nulSymbol;
            runStart = index + 1;
        }
    }
    flushRun(text.size());
    return view;
}

LastLineEnd lastLineEndOf(std::string_view view)
{
    // An empty view has no last line to judge, and AsWritten makes dosTextFromView neither add nor
    // remove a line end.
    if (view.empty())
        return LastLineEnd::AsWritten;
    return view.back() == '\n' ? LastLineEnd::Ended : LastLineEnd::Open;
}

DosTextFromView dosTextFromView(std::string_view view, LastLineEnd lastLine)
{
    if (view.starts_with(byteOrderMark))
        view.remove_prefix(byteOrderMark.size());
    bool lastLineEnded = view.ends_with('\n');
    // Takes off one line end only: "a\n\n" still gives "a" with its line end.
    if (lastLine == LastLineEnd::Open && lastLineEnded) {
        view.remove_suffix(1);
        if (view.ends_with('\r'))
            view.remove_suffix(1);
        lastLineEnded = false;
    }
    const bool addLineEnd = lastLine == LastLineEnd::Ended && !view.empty() && !lastLineEnded;

    DosTextFromView result;
    result.text.reserve(view.size() + view.size() / 16);
    std::size_t lineNumber = 1;
    for (std::size_t lineStart = 0; lineStart < view.size(); ++lineNumber) {
        const std::size_t newline = view.find('\n', lineStart);
        const bool ended = newline != std::string_view::npos;
        std::string_view line =
            view.substr(lineStart, ended ? newline - lineStart : std::string_view::npos);
        // The CR goes because CR LF is written anew below; kept, it would stand there twice.
        if (ended && line.ends_with('\r'))
            line.remove_suffix(1);
        // The bound includes line.size() so that a symbol at the end of the line leaves a last,
        // empty piece, which ends the loop.
        for (std::size_t pieceStart = 0; pieceStart <= line.size();) {
            const std::size_t nul = line.find(nulSymbol, pieceStart);
            // Without a further symbol nul is npos, and substr cuts the oversized length to the
            // rest of the line.
            const std::string_view piece = line.substr(pieceStart, nul - pieceStart);
            CodePage437Text converted = codePage437FromUtf8(piece, Controls::Draw);
            if (converted.refused) {
                const std::size_t offset = pieceStart + converted.refused->offset;
                // The column counts characters from 1, not bytes: a refusal after "né", three
                // bytes, is in column 3.
                result.refused =
                    RefusedCharacter{lineNumber, charactersIn(line.substr(0, offset)) + 1,
                                     converted.refused->character,
                                     std::string(line.substr(offset, converted.refused->length))};
                // A refusal leaves no half-converted text to be taken for the whole.
                result.text.clear();
                return result;
            }
            result.text += converted.bytes;
            if (nul == std::string_view::npos)
                break;
            result.text += '\0';
            pieceStart = nul + nulSymbol.size();
        }
        if (ended || addLineEnd)
            result.text += "\r\n";
        lineStart = ended ? newline + 1 : view.size();
    }
    return result;
}

std::string describeRefusal(const RefusedCharacter& refused)
{
    // The longest message, the one for a stray byte, takes 45 bytes with its final NUL.
    char code[48];
    if (refused.character == 0) {
        std::snprintf(code, sizeof code, "the byte %02X, which begins no UTF-8 character",
                      refused.bytes.empty() ? 0u : static_cast<unsigned char>(refused.bytes[0]));
        return code;
    }
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(refused.character));
    // A control of the upper half would act on the terminal instead of showing.
    if (refused.character < 0xA0)
        return code;
    return std::string(code) + " (" + refused.bytes + ")";
}
