// MAIL.IN as the host reads it: the messages that GATEKEEP appended, each from its line
// "SP CALLSIGN < FROM" to its line "/EX", and what lies around them, read one piece at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class PieceKind {
    Message,    // a whole message, its "/EX" line ended
    Unfinished, // from an "SP " line to the end, with no "/EX" line ended yet
    Stray,      // a line outside any message that is neither empty nor only ^Z
    Filler,     // an empty line, or one of ^Z bytes only, outside any message
};

// The most bytes of a message that are held to deliver it, from its "SP " line to its "/EX"
// line. GATEKEEP's largest notice, a new user's answers, stops growing at 64 KiB; a message four
// times as large was not written by it, and it is not delivered whole nor cut: it stays in
// MAIL.IN, in its place, for the sysop.
constexpr std::size_t messageSizeLimit = 256 * 1024;

// The most bytes of a piece's first line that are kept, to name it to the sysop.
constexpr std::size_t pieceHeadLimit = 64;

// A run of bytes of MAIL.IN; the pieces of a file follow each other and cover it whole.
struct Piece {
    PieceKind kind = PieceKind::Filler;
    long long start = 0;
    long long end = 0; // just after its last line end
    std::string head;  // its first line, without its line end, cut to pieceHeadLimit bytes
    bool tooLarge =
        false; // a Message or Unfinished larger than messageSizeLimit: none of its bytes
    // A Message's bytes from its "SP " line up to its "/EX" line (left out), line ends included,
    // when it is not too large; an Unfinished's are not kept.
    std::string bytes;
};

// Bytes of MAIL.IN from `start` up to `end`.
struct ByteRange {
    long long start = 0;
    long long end = 0;
};

// The FNV-1a checksum (64 bits) before any byte.
constexpr std::uint64_t checksumStart = 14695981039346656037ull;

// The checksum carried on over the bytes: it tells a changed MAIL.IN from the one that was read,
// not a forged one from a true one; only the BBS user can write the file.
std::uint64_t checksumOver(std::uint64_t checksum, std::string_view bytes);

// MAIL.IN read from an offset up to an end, block by block: a line of any length is passed over
// without being held whole.
struct MailInReader {
    int descriptor = -1;
    long long end = 0; // reading stops here
    std::string block;
    std::size_t next = 0;                   // the first byte of the block not yet used
    long long blockStart = 0;               // the file offset of the block's first byte
    std::uint64_t checksum = checksumStart; // of every byte read before the next one
    bool readFailed = false;
    int readError = 0; // the errno of the read that failed
};

// A reader of the open file's bytes from `start` up to `end`; the descriptor stays the caller's.
MailInReader mailInReaderOf(int descriptor, long long start, long long end);

// The file offset of the next byte to read.
long long offsetOf(const MailInReader& reader);

// The next piece; none at the end, or when a read fails (readFailed is then set). A line ends at
// CR LF, at CR or at LF; a line that starts with "SP " begins a message, and inside one every
// line up to "/EX" belongs to it, one that starts with "SP " too. A last "/EX" without a line end
// may be half written: the message counts as unfinished.
std::optional<Piece> nextPiece(MailInReader& reader);

// The lines of a Message's bytes, without line ends and without its "/EX" line; views into them.
std::vector<std::string_view> messageLines(std::string_view bytes);

// Whether the file's bytes from `start` to `end` are only empty lines and ^Z marks, which no
// sysop would miss; false when they cannot be read.
bool isOnlyFiller(int descriptor, long long start, long long end);

// The checksum of the file's first `length` bytes, read block by block; none when they cannot
// all be read.
std::optional<std::uint64_t> checksumOfStart(int descriptor, long long length);
