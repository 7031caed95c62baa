// MAIL.IN split into its messages, read block by block.
#include "tools/gatekeep-mail/mailin.hpp"

#include "common/textread.hpp"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

constexpr std::size_t blockSize = 64 * 1024;

// One line of MAIL.IN as the reader passed over it.
struct MailLine {
    bool found = false; // a byte of it was there
    long long start = 0;
    long long end = 0;  // after its line end
    bool ended = false; // a line end was there
    std::string head;   // its first pieceHeadLimit bytes, without the line end
    std::size_t length = 0;
    bool onlyEndMarks = true; // nothing but ^Z bytes, or nothing, before the line end
};

// Makes the next byte available in the block; false at the end or when a read fails.
bool fillBlock(MailInReader& reader)
{
    if (reader.next < reader.block.size())
        return true;
    const long long at = offsetOf(reader);
    if (at >= reader.end || reader.readFailed)
        return false;
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<long long>(blockSize, reader.end - at));
    reader.block.resize(wanted);
    reader.blockStart = at;
    reader.next = 0;
    ssize_t count = 0;
    do
        count = ::pread(reader.descriptor, reader.block.data(), wanted, at);
    while (count < 0 && errno == EINTR);
    if (count <= 0) {
        reader.block.clear();
        // A file that ends sooner than it did when its end was taken was cut by another program:
        // what was read up to here is all there is.
        if (count < 0) {
            reader.readFailed = true;
            reader.readError = errno;
        } else
            reader.end = at;
        return false;
    }
    reader.block.resize(static_cast<std::size_t>(count));
    return true;
}

// Uses the bytes of the block up to `stop`: counted in the checksum and, while the piece is held
// and stays within messageSizeLimit, kept.
void useBytes(MailInReader& reader, std::size_t stop, std::string* held, bool& heldWhole)
{
    const std::string_view used(reader.block.data() + reader.next, stop - reader.next);
    reader.checksum = checksumOver(reader.checksum, used);
    reader.next = stop;
    if (held == nullptr || !heldWhole)
        return;
    if (held->size() + used.size() > messageSizeLimit) {
        heldWhole = false;
        std::string().swap(*held);
        return;
    }
    held->append(used);
}

MailLine readMailLine(MailInReader& reader, std::string* held, bool& heldWhole)
{
    MailLine line;
    line.start = offsetOf(reader);
    bool afterCr = false; // the line ended at CR: an LF right after it belongs to its line end
    while (fillBlock(reader)) {
        line.found = true;
        const char* const bytes = reader.block.data();
        std::size_t at = reader.next;
        const std::size_t size = reader.block.size();
        if (afterCr) {
            if (continuesLineEnd(carriageReturn, bytes[at]))
                ++at;
            useBytes(reader, at, held, heldWhole);
            line.end = offsetOf(reader);
            return line;
        }
        const std::size_t textStart = at;
        at = findLineEndOfAnyKind(std::string_view(bytes, size), at, CtrlZRole::Ordinary);
        if (std::string_view(bytes + textStart, at - textStart).find_first_not_of(ctrlZ) !=
            std::string_view::npos)
            line.onlyEndMarks = false;
        const std::size_t room = pieceHeadLimit - std::min(pieceHeadLimit, line.head.size());
        line.head.append(bytes + textStart, std::min(room, at - textStart));
        line.length += at - textStart;
        if (at == size) {
            useBytes(reader, at, held, heldWhole);
            continue;
        }
        line.ended = true;
        afterCr = bytes[at] == carriageReturn;
        ++at;
        if (afterCr && at < size && continuesLineEnd(carriageReturn, bytes[at])) {
            ++at;
            afterCr = false;
        }
        useBytes(reader, at, held, heldWhole);
        if (!afterCr || at < size) {
            line.end = offsetOf(reader);
            return line;
        }
    }
    line.end = offsetOf(reader);
    return line;
}

bool beginsMessage(const MailLine& line)
{
    return line.head.starts_with("SP ");
}

bool isEndOfMessage(const MailLine& line)
{
    return line.ended && line.length == 3 && line.head == "/EX";
}

} // namespace

std::uint64_t checksumOver(std::uint64_t checksum, std::string_view bytes)
{
    for (const char byte : bytes) {
        checksum ^= static_cast<unsigned char>(byte);
        checksum *= 1099511628211ull;
    }
    return checksum;
}

MailInReader mailInReaderOf(int descriptor, long long start, long long end)
{
    MailInReader reader;
    reader.descriptor = descriptor;
    reader.blockStart = start;
    reader.end = end;
    return reader;
}

long long offsetOf(const MailInReader& reader)
{
    return reader.blockStart + static_cast<long long>(reader.next);
}

std::optional<Piece> nextPiece(MailInReader& reader)
{
    // A piece is held from its first line on, since a message is known by that line's start;
    // what is not a message, or is one too large to deliver, is let go again.
    std::string held;
    bool heldWhole = true;
    const MailLine first = readMailLine(reader, &held, heldWhole);
    if (!first.found || reader.readFailed)
        return std::nullopt;
    Piece piece;
    piece.start = first.start;
    piece.end = first.end;
    piece.head = first.head;
    if (!beginsMessage(first)) {
        piece.kind = first.onlyEndMarks ? PieceKind::Filler : PieceKind::Stray;
        return piece;
    }
    piece.kind = PieceKind::Unfinished;
    for (;;) {
        const std::size_t before = held.size();
        const MailLine line = readMailLine(reader, &held, heldWhole);
        if (reader.readFailed)
            return std::nullopt;
        if (!line.found)
            break;
        piece.end = line.end;
        if (isEndOfMessage(line)) {
            piece.kind = PieceKind::Message;
            if (heldWhole)
                held.resize(before);
            break;
        }
    }
    piece.tooLarge = !heldWhole;
    if (piece.kind == PieceKind::Message && heldWhole)
        piece.bytes = std::move(held);
    return piece;
}

std::vector<std::string_view> messageLines(std::string_view bytes)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t stop = findLineEndOfAnyKind(bytes, start, CtrlZRole::Ordinary);
        lines.push_back(bytes.substr(start, stop - start));
        if (stop == bytes.size())
            break;
        start = stop + 1;
        if (start < bytes.size() && continuesLineEnd(bytes[stop], bytes[start]))
            ++start;
    }
    return lines;
}

bool isOnlyFiller(int descriptor, long long start, long long end)
{
    MailInReader reader = mailInReaderOf(descriptor, start, end);
    while (fillBlock(reader)) {
        const std::string_view bytes(reader.block.data() + reader.next,
                                     reader.block.size() - reader.next);
        if (bytes.find_first_not_of("\r\n\x1A") != std::string_view::npos)
            return false;
        reader.next = reader.block.size();
    }
    return !reader.readFailed;
}

std::optional<std::uint64_t> checksumOfStart(int descriptor, long long length)
{
    MailInReader reader = mailInReaderOf(descriptor, 0, length);
    while (fillBlock(reader)) {
        const std::string_view bytes(reader.block.data() + reader.next,
                                     reader.block.size() - reader.next);
        reader.checksum = checksumOver(reader.checksum, bytes);
        reader.next = reader.block.size();
    }
    if (reader.readFailed || offsetOf(reader) != length)
        return std::nullopt;
    return reader.checksum;
}
