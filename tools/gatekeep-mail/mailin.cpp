// MAIL.IN split into its messages.
#include "mailin.hpp"

namespace {

struct Line {
    std::string_view text;
    std::size_t end = 0; // after the line end
    bool ended = false;  // a line end was there
};

Line lineAt(std::string_view text, std::size_t start)
{
    const std::size_t stop = text.find_first_of("\r\n", start);
    if (stop == std::string_view::npos)
        return {text.substr(start), text.size(), false};
    std::size_t end = stop + 1;
    if (text[stop] == '\r' && end < text.size() && text[end] == '\n')
        ++end;
    return {text.substr(start, stop - start), end, true};
}

bool beginsMessage(std::string_view line)
{
    return line.substr(0, 3) == "SP ";
}

} // namespace

bool isOnlyEndMarks(std::string_view text)
{
    return text.find_first_not_of('\x1A') == std::string_view::npos;
}

std::vector<Piece> splitMailIn(std::string_view text)
{
    std::vector<Piece> pieces;
    std::size_t at = 0;
    while (at < text.size()) {
        const Line first = lineAt(text, at);
        if (!beginsMessage(first.text)) {
            const PieceKind kind =
                isOnlyEndMarks(first.text) ? PieceKind::Filler : PieceKind::Stray;
            if (kind == PieceKind::Filler && !pieces.empty() && pieces.back().kind == kind) {
                pieces.back().end = first.end;
            } else {
                pieces.push_back({kind, at, first.end, {std::string(first.text)}});
            }
            at = first.end;
            continue;
        }
        Piece message{PieceKind::Unfinished, at, text.size(), {std::string(first.text)}};
        std::size_t next = first.end;
        while (next < text.size()) {
            const Line line = lineAt(text, next);
            next = line.end;
            if (line.text == "/EX" && line.ended) {
                message.kind = PieceKind::Message;
                message.end = line.end;
                break;
            }
            message.lines.emplace_back(line.text);
        }
        at = message.end;
        pieces.push_back(std::move(message));
    }
    return pieces;
}
