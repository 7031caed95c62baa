// Reading DOS text files: every rule of the system for lines read (CR, the LF after it, ^Z as the
// end of the readable text) lives here; the writing side is textwrite.cpp.
#include "common/textread.hpp"

#include "common/descriptors.hpp"
#include "common/fields.hpp"
#include "common/textwrite.hpp"

#include <algorithm>
#include <cerrno>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::size_t blockSize = 64 * 1024;
// A file that proves large, with 4 MiB of it read, is read on in large blocks: a run over it
// makes fewer reads, while a file of a few mebibytes is still read in the small block, whose
// pages are touched already (a large block's fresh pages cost it more than the reads that they
// save). The block grows once, so that a reader's memory stays the same whatever the file holds.
constexpr std::size_t largeBlockSize = 256 * 1024;
constexpr std::size_t largeFileRead = 4 * 1024 * 1024;

constexpr std::size_t pageSize = 4096;
constexpr std::size_t readAlignment = 64;

void allocateBlock(ReadBlock& block, std::size_t size)
{
    auto storage = std::make_unique_for_overwrite<char[]>(size + pageSize);
    const auto address = reinterpret_cast<std::uintptr_t>(storage.get());
    char* data = storage.get() + (pageSize - address % pageSize) % pageSize;
    if (block.data != nullptr)
        std::memcpy(data, block.data, block.size);
    block.storage = std::move(storage);
    block.data = data;
    block.size = size;
}

// Reads on after the bytes from `keep` to the end of the block, which first move to the front of
// the block, just before an aligned place for the read; `keep` becomes their new index, and every
// index of the block at or after it moves with them, whatever the result. The block doubles when
// the kept bytes fill it: a line longer than a block. False at the end of the file or when a read
// fails, which counts as the end; the bytes in the block stay readable.
bool readMore(TextReader& file, std::size_t& keep)
{
    const std::size_t kept = file.blockEnd - keep;
    const std::size_t to = (kept + readAlignment - 1) / readAlignment * readAlignment - kept;
    // Blocks are multiples of the alignment, so the kept bytes still fit where they move.
    if (to != keep) {
        std::memmove(file.block.data + to, file.block.data + keep, kept);
        file.blockStart = file.blockStart - keep + to;
        file.blockEnd = file.blockEnd - keep + to;
        file.nextCtrlZ = file.nextCtrlZ - keep + to;
        keep = to;
    }
    if (file.atFileEnd || file.descriptor < 0)
        return false;
    if (file.block.size == 0)
        allocateBlock(file.block, blockSize);
    else if (file.blockEnd == file.block.size)
        allocateBlock(file.block, file.block.size * 2);
    else if (file.block.size < largeBlockSize &&
             file.offsetAtBlockEnd >= static_cast<long long>(largeFileRead))
        allocateBlock(file.block, largeBlockSize);
    char* const space = file.block.data + file.blockEnd;
    ssize_t count;
    do {
        count = ::read(file.descriptor, space, file.block.size - file.blockEnd);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) {
        file.readFailed = count < 0;
        file.atFileEnd = true;
        return false;
    }
    const void* mark = std::memchr(space, ctrlZ, static_cast<std::size_t>(count));
    file.blockEnd += static_cast<std::size_t>(count);
    file.offsetAtBlockEnd += count;
    file.nextCtrlZ = mark ? static_cast<const char*>(mark) - file.block.data : file.blockEnd;
    return true;
}

// The next readable byte, or -1 at the end, at a ^Z, or after a failed open or read. Reads on only
// when every byte of the block has been read, so that no line in the block is moved.
int peekByte(TextReader& file)
{
    std::size_t nothingKept = file.blockEnd;
    if (file.blockStart == file.blockEnd && !readMore(file, nothingKept))
        return -1;
    if (file.blockStart == file.nextCtrlZ)
        return -1;
    return static_cast<unsigned char>(file.block.data[file.blockStart]);
}

// Where a byte of the block lies in the file.
long long offsetOf(const TextReader& file, std::size_t index)
{
    return file.offsetAtBlockEnd - static_cast<long long>(file.blockEnd - index);
}

// Keeps the first lineLengthLimit bytes of the line that begins at `lineStart`, which the block
// holds, and notes where the line lies, before the rest of it is passed over.
void keepHead(TextReader& file, std::size_t lineStart)
{
    file.head.assign(file.block.data + lineStart, lineLengthLimit);
    file.cutLineOffset = offsetOf(file, lineStart);
}

// The rest of a line longer than lineLengthLimit, whose head is kept and whose bytes before
// `searchFrom` in the block hold no line end: passed over to its CR, a ^Z or the end, block by
// block without holding any, and its line end passed as lineFrom passes it.
LineView passLongLine(TextReader& file, std::size_t searchFrom)
{
    LineView line{file.head, false, true};
    for (;;) {
        const void* found =
            std::memchr(file.block.data + searchFrom, carriageReturn, file.nextCtrlZ - searchFrom);
        if (found) {
            const std::size_t end =
                static_cast<std::size_t>(static_cast<const char*>(found) - file.block.data);
            file.cutLineLength = offsetOf(file, end) - file.cutLineOffset;
            file.blockStart = end + 1;
            const int next = peekByte(file);
            if (next < 0)
                line.endOfInput = true;
            else if (next == lineFeed)
                ++file.blockStart;
            return line;
        }
        file.blockStart = file.nextCtrlZ;
        std::size_t nothingKept = file.blockEnd;
        if (file.nextCtrlZ < file.blockEnd || !readMore(file, nothingKept)) {
            // The line runs into the end of the file or a ^Z: the ^Z stays, to end every later
            // read.
            file.cutLineLength = offsetOf(file, file.nextCtrlZ) - file.cutLineOffset;
            line.endOfInput = true;
            return line;
        }
        searchFrom = file.blockStart;
    }
}

// A line longer than lineLengthLimit that begins at `lineStart`, with no line end before
// `searchFrom`: its head is kept and the rest passed over. Kept out of the way of the lines of
// every day.
[[gnu::cold, gnu::noinline]] LineView cutLineFrom(TextReader& file, std::size_t lineStart,
                                                  std::size_t searchFrom)
{
    keepHead(file, lineStart);
    return passLongLine(file, searchFrom);
}

// The line that begins at `lineStart` in the block, whose CR is not before `searchFrom`: reads on
// until its CR, a ^Z or the end, and passes its line end. A line longer than lineLengthLimit is
// given cut, and no more of it than that is held.
LineView lineFrom(TextReader& file, std::size_t lineStart, std::size_t searchFrom)
{
    LineView line;
    const char* found;
    for (;;) {
        found = static_cast<const char*>(
            std::memchr(file.block.data + searchFrom, carriageReturn, file.nextCtrlZ - searchFrom));
        if (found || file.nextCtrlZ < file.blockEnd)
            break;
        if (file.blockEnd - lineStart > lineLengthLimit) [[unlikely]]
            return cutLineFrom(file, lineStart, file.blockEnd);
        const std::size_t searched = file.blockEnd - lineStart;
        const bool more = readMore(file, lineStart);
        searchFrom = lineStart + searched;
        if (!more)
            break;
    }
    if (!found) {
        if (file.nextCtrlZ - lineStart > lineLengthLimit) [[unlikely]]
            return cutLineFrom(file, lineStart, file.nextCtrlZ);
        // The line runs into the end of the file or a ^Z: the ^Z stays, to end every later read.
        line.text = std::string_view(file.block.data + lineStart, file.nextCtrlZ - lineStart);
        line.endOfInput = true;
        file.blockStart = file.nextCtrlZ;
        return line;
    }
    std::size_t length = static_cast<std::size_t>(found - file.block.data) - lineStart;
    if (length > lineLengthLimit) [[unlikely]]
        return cutLineFrom(file, lineStart, lineStart + length);
    file.blockStart = lineStart + length + 1;
    // The byte after the CR is in the next block: read on with the line kept in front of it.
    if (file.blockStart == file.blockEnd)
        readMore(file, lineStart);
    line.text = std::string_view(file.block.data + lineStart, length);
    if (file.blockStart == file.nextCtrlZ)
        line.endOfInput = true;
    else if (file.block.data[file.blockStart] == lineFeed)
        ++file.blockStart;
    return line;
}

// The bytes a line search looks for first: the few first bytes of the lines it wants.
struct FirstBytes {
    bool wanted[256] = {};
    char bytes[4] = {};
    std::size_t count = 0; // how many of `bytes` are in use; 0 when there are too many to list
};

FirstBytes firstBytesOf(std::string_view firstBytes)
{
    FirstBytes first;
    for (const char byte : firstBytes)
        first.wanted[static_cast<unsigned char>(byte)] = true;
    // An empty line has no first byte: the CR that ends it begins nothing.
    first.wanted[static_cast<unsigned char>(carriageReturn)] = false;
    for (int byte = 0; byte < 256; ++byte) {
        if (!first.wanted[byte])
            continue;
        if (first.count == sizeof first.bytes) {
            first.count = 0;
            break;
        }
        first.bytes[first.count++] = static_cast<char>(byte);
    }
    return first;
}

// True when a line begins at `at`, which lies after `from`, the start of the bytes searched: after
// a CR, unless it is the LF of that line end, or after the LF of a CR LF. (The caller never
// starts a search right after a CR LF's CR, so a LF at `from` is a byte of a line.)
bool beginsLine(const char* at, const char* from)
{
    if (at[-1] == carriageReturn)
        return *at != lineFeed;
    return at[-1] == lineFeed && at - 2 >= from && at[-2] == carriageReturn;
}

// Where the bytes end in a line end, the first byte of the next line is not there yet: the end
// itself is then returned, for the caller to read on and pass the LF that may follow.
const char* lineEndAtTheEnd(const char* from, const char* end)
{
    if (end > from && end[-1] == carriageReturn)
        return end;
    if (end - from >= 2 && end[-1] == lineFeed && end[-2] == carriageReturn)
        return end;
    return nullptr;
}

#if defined(__x86_64__)
// The bytes to search before the wider vectors are worth asking for.
constexpr std::ptrdiff_t wideStretch = 4096;

// The search of nextLineStart with the wider vectors of the processors that have them, 128 bytes
// a time, each compared with the `Count` first bytes: the first hit that begins a line, or null
// with `chunk` moved on to the fewer than 128 bytes left. The lines passed over cost about what
// reading their bytes costs.
template <std::size_t Count>
[[gnu::target("avx2")]] __m256i wideHits(const char* at, const __m256i (&firsts)[4])
{
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i hits = _mm256_cmpeq_epi8(bytes, firsts[0]);
    for (std::size_t index = 1; index < Count; ++index)
        hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(bytes, firsts[index]));
    return hits;
}

template <std::size_t Count>
[[gnu::target("avx2")]] const char* wideLineStart(const char*& chunk, const char* from,
                                                  const char* end, const FirstBytes& first)
{
    __m256i firsts[4];
    for (std::size_t index = 0; index < 4; ++index)
        firsts[index] = _mm256_set1_epi8(first.bytes[index < first.count ? index : 0]);
    for (; end - chunk >= 128; chunk += 128) {
        const __m256i hits[4] = {wideHits<Count>(chunk, firsts), wideHits<Count>(chunk + 32, firsts),
                                 wideHits<Count>(chunk + 64, firsts),
                                 wideHits<Count>(chunk + 96, firsts)};
        const __m256i any =
            _mm256_or_si256(_mm256_or_si256(hits[0], hits[1]), _mm256_or_si256(hits[2], hits[3]));
        if (_mm256_testz_si256(any, any))
            continue;
        for (std::size_t part = 0; part < 4; ++part) {
            for (auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits[part]));
                 mask != 0; mask &= mask - 1) {
                const char* at = chunk + part * 32 + __builtin_ctz(mask);
                if (beginsLine(at, from))
                    return at;
            }
        }
    }
    return nullptr;
}

[[gnu::target("avx2")]] const char* wideLineStart(const char*& chunk, const char* from,
                                                  const char* end, const FirstBytes& first)
{
    switch (first.count) {
    case 1:
        return wideLineStart<1>(chunk, from, end, first);
    case 2:
        return wideLineStart<2>(chunk, from, end, first);
    case 3:
        return wideLineStart<3>(chunk, from, end, first);
    default:
        return wideLineStart<4>(chunk, from, end, first);
    }
}

// Whether the processor has AVX2 and the system saves its registers, asked of the processor
// itself the first time a long stretch is searched: the C runtime's own detection would ask it at
// every start of every run, and a virtual machine answers each such question slowly.
bool hasWideVectors()
{
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (__get_cpuid_max(0, nullptr) < 7 || __get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 ||
            (ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0)
            return false;
        unsigned low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        // The system saves the SSE and AVX registers (XCR0 bits 1 and 2).
        if ((low & 0x6U) != 0x6U)
            return false;
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        return (ebx & bit_AVX2) != 0;
    }();
    return has;
}
#endif

// The start of the first line after `from` whose first byte is wanted, or the end when the bytes
// end in a line end (see lineEndAtTheEnd); null otherwise. With a few first bytes, looks for them
// sixteen bytes at a time and then at the byte before a hit, so that the lines passed over cost
// nothing each; with many, looks at every CR.
const char* nextLineStart(const char* from, const char* end, const FirstBytes& first)
{
    if (end - from < 2)
        return lineEndAtTheEnd(from, end);
    const char* chunk = from + 1;
    if (first.count > 0) {
#if defined(__x86_64__)
        // A short stretch is no reason to ask the processor.
        if (end - chunk >= wideStretch && hasWideVectors()) {
            if (const char* at = wideLineStart(chunk, from, end, first))
                return at;
        }
#endif
#if defined(__SSE2__)
        // Four bytes are compared always (the first again in the places of missing ones), 32
        // bytes at a time, so that the loop has no branch but the one for a hit.
        const auto target = [&first](std::size_t index) {
            return _mm_set1_epi8(first.bytes[index < first.count ? index : 0]);
        };
        const __m128i first0 = target(0), first1 = target(1), first2 = target(2),
                      first3 = target(3);
        const auto hitsIn = [&](const char* at) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i hits = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, first0), _mm_cmpeq_epi8(bytes, first1)),
                _mm_or_si128(_mm_cmpeq_epi8(bytes, first2), _mm_cmpeq_epi8(bytes, first3)));
            return static_cast<unsigned>(_mm_movemask_epi8(hits));
        };
        for (; end - chunk >= 32; chunk += 32) {
            for (auto mask = hitsIn(chunk) | hitsIn(chunk + 16) << 16; mask != 0;
                 mask &= mask - 1) {
                const char* at = chunk + __builtin_ctz(mask);
                if (beginsLine(at, from))
                    return at;
            }
        }
#endif
        for (; chunk < end; ++chunk) {
            if (first.wanted[static_cast<unsigned char>(*chunk)] && beginsLine(chunk, from))
                return chunk;
        }
        return lineEndAtTheEnd(from, end);
    }
    for (const char* byte = from; byte < end; ++byte) {
        if (*byte != carriageReturn)
            continue;
        const char* start = byte + 1;
        if (start < end && *start == lineFeed)
            ++start;
        if (start == end || first.wanted[static_cast<unsigned char>(*start)])
            return start;
        byte = start - 1;
    }
    return nullptr;
}

// The whole of the last line given cut, read again from the file a block at a time and written
// to standard output; it ends early where the file no longer holds it.
void writeWholeLine(const TextReader& file)
{
    std::string piece(blockSize, '\0');
    for (long long done = 0; done < file.cutLineLength;) {
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<long long>(file.cutLineLength - done, static_cast<long long>(blockSize)));
        const ssize_t count =
            ::pread(file.descriptor, piece.data(), wanted, file.cutLineOffset + done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        writeText(std::string_view(piece.data(), static_cast<std::size_t>(count)));
        done += count;
    }
}

// Passes the LF of a line end whose CR was the byte before blockStart.
void passLineFeed(TextReader& file)
{
    if (peekByte(file) == lineFeed)
        ++file.blockStart;
}

// A byte as the callsign search of searchEveryLine compares it: a to z as A to Z.
char upperLetter(char byte)
{
    return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - ('a' - 'A')) : byte;
}

bool holdsAtInEitherCase(const char* at, std::string_view text)
{
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (upperLetter(at[index]) != upperLetter(text[index]))
            return false;
    }
    return true;
}

bool holdsInEitherCase(std::string_view line, std::string_view text)
{
    for (std::size_t at = 0; at + text.size() <= line.size(); ++at) {
        if (holdsAtInEitherCase(line.data() + at, text))
            return true;
    }
    return false;
}

// The start of the line after the CR at `cr` (its LF passed), which the block holds.
std::size_t lineStartAfter(const TextReader& file, std::size_t cr)
{
    return cr + 1 < file.blockEnd && file.block.data[cr + 1] == lineFeed ? cr + 2 : cr + 1;
}

// Notes the start of the last line in the block's bytes from `from` (a line start) to `to` that
// ends in a CR, when one does.
void noteLastEndedLine(const TextReader& file, std::size_t from, std::size_t to,
                       EveryLineSearch& search)
{
    const char* const data = file.block.data;
    const void* last = memrchr(data + from, carriageReturn, to - from);
    if (!last)
        return;
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(last) - data);
    const void* before = memrchr(data + from, carriageReturn, end - from);
    const std::size_t start =
        before ? lineStartAfter(file,
                                static_cast<std::size_t>(static_cast<const char*>(before) - data))
               : from;
    search.lastEndedLineOffset = offsetOf(file, start);
}

} // namespace

TextReader::TextReader(TextReader&& other) noexcept
{
    *this = std::move(other);
}

TextReader& TextReader::operator=(TextReader&& other) noexcept
{
    if (this != &other) {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = std::exchange(other.descriptor, -1);
        block = std::move(other.block);
        blockStart = other.blockStart;
        blockEnd = other.blockEnd;
        nextCtrlZ = other.nextCtrlZ;
        offsetAtBlockEnd = other.offsetAtBlockEnd;
        atFileEnd = other.atFileEnd;
        readFailed = other.readFailed;
        head = std::move(other.head);
        cutLineOffset = other.cutLineOffset;
        cutLineLength = other.cutLineLength;
    }
    return *this;
}

TextReader::~TextReader()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

TextReader openTextReader(const std::string& name, Links links)
{
    TextReader file;
    if (!name.empty())
        file.descriptor =
            openRegularFile(name, O_RDONLY | (links == Links::Refuse ? O_NOFOLLOW : 0)).descriptor;
    return file;
}

TextReader textReaderOf(int descriptor)
{
    TextReader file;
    file.descriptor = descriptor;
    return file;
}

LineView readLineView(TextReader& file)
{
    if (peekByte(file) < 0)
        return LineView{{}, true};
    return lineFrom(file, file.blockStart, file.blockStart);
}

LineRead readLine(TextReader& file)
{
    const LineView line = readLineView(file);
    return LineRead{std::string(line.text), line.endOfInput, line.cut};
}

std::optional<LineView> findLineContaining(TextReader& file, std::string_view text)
{
    if (text.empty() || text.find_first_of("\r\x1A") != std::string_view::npos)
        return std::nullopt;
    // blockStart stands at the start of a line, or inside a line longer than lineLengthLimit whose
    // head is kept; no hit is looked for in the first `skip` bytes from it (counted from
    // blockStart, so that moving the block changes nothing).
    std::size_t skip = 0;
    bool insideLongLine = false;
    while (peekByte(file) >= 0) {
        const char* const data = file.block.data;
        const std::string_view readable(data + file.blockStart, file.nextCtrlZ - file.blockStart);
        const std::size_t hit = findCallsign(readable, text, skip);
        if (hit != std::string_view::npos) {
            const std::size_t at = file.blockStart + hit;
            const void* before = memrchr(readable.data(), carriageReturn, hit);
            if (!before && insideLongLine)
                return passLongLine(file, at + text.size());
            std::size_t lineStart = file.blockStart;
            if (before) {
                lineStart = static_cast<std::size_t>(static_cast<const char*>(before) - data) + 1;
                // An LF right after a CR belongs to the line end, not to a line.
                if (data[lineStart] == lineFeed) {
                    if (at == lineStart) {
                        skip = hit + 1;
                        continue;
                    }
                    ++lineStart;
                }
            }
            return lineFrom(file, lineStart, at + text.size());
        }
        // No hit in the readable bytes: the lines that end here hold none. A hit can still begin
        // in the last, unfinished line, which is kept when the block is read on.
        if (file.nextCtrlZ < file.blockEnd)
            break;
        const void* last = memrchr(readable.data(), carriageReturn, readable.size());
        if (last) {
            file.blockStart = static_cast<std::size_t>(static_cast<const char*>(last) - data) + 1;
            passLineFeed(file);
            skip = 0;
            insideLongLine = false;
            continue;
        }
        // The whole rest of the block is one line: read on, searching only the new bytes and the
        // few before them that a hit may begin in. The line is kept from its start up to
        // lineLengthLimit; of a longer one only the head and those few bytes are.
        const std::size_t overlap = std::min(text.size() - 1, readable.size());
        if (!insideLongLine && readable.size() > lineLengthLimit) {
            keepHead(file, file.blockStart);
            insideLongLine = true;
        }
        if (insideLongLine) {
            file.blockStart = file.nextCtrlZ - overlap;
            skip = 0;
        } else {
            skip = readable.size() - overlap;
        }
        std::size_t kept = file.blockStart;
        if (!readMore(file, kept))
            break;
    }
    file.blockStart = file.nextCtrlZ;
    return std::nullopt;
}

std::optional<LineView> findLineStartingWith(TextReader& file, std::string_view firstBytes)
{
    const FirstBytes first = firstBytesOf(firstBytes);
    // False while blockStart stands inside a line passed over that runs on into the next block.
    bool atLineStart = true;
    while (peekByte(file) >= 0) {
        const char* const data = file.block.data;
        if (atLineStart && first.wanted[static_cast<unsigned char>(data[file.blockStart])])
            return lineFrom(file, file.blockStart, file.blockStart);
        const char* const end = data + file.nextCtrlZ;
        const char* const next = nextLineStart(data + file.blockStart, end, first);
        if (next == nullptr) {
            // No line that counts begins in the rest of the block, and its last line runs on
            // into the next block, if any.
            if (file.nextCtrlZ < file.blockEnd)
                break;
            file.blockStart = file.nextCtrlZ;
            atLineStart = false;
            continue;
        }
        file.blockStart = static_cast<std::size_t>(next - data);
        atLineStart = true;
        // A line end at the end of the block: its LF, if any, is the first byte of the next one.
        if (next[-1] == carriageReturn)
            passLineFeed(file);
    }
    file.blockStart = file.nextCtrlZ;
    return std::nullopt;
}

EveryLineSearch searchEveryLine(TextReader& file, std::string_view text,
                                const std::function<bool(std::string_view line)>& take)
{
    EveryLineSearch search;
    bool searching = !text.empty() && text.find_first_of("\r\n\x1A") == std::string_view::npos;
    // A hit needs the whole text in the block: so many bytes at the end of the block are looked
    // at again, with the unfinished line kept, after the next read.
    const std::size_t tail = searching ? text.size() - 1 : 0;
#if defined(__SSE2__)
    // A letter of the text is compared with the byte's 0x20 bit set, which makes A to Z a to z
    // and no other byte a letter; any other byte as it is.
    struct Compared {
        __m128i bit;
        __m128i byte;
    };
    const auto compared = [](char byte) {
        const bool letter = upperLetter(byte) >= 'A' && upperLetter(byte) <= 'Z';
        return Compared{_mm_set1_epi8(letter ? 0x20 : 0),
                        _mm_set1_epi8(letter ? static_cast<char>(upperLetter(byte) | 0x20) : byte)};
    };
    const Compared firstCompared = compared(searching ? text.front() : '\r');
    const Compared lastCompared = compared(searching ? text.back() : '\r');
    const __m128i firstBit = firstCompared.bit, firstByte = firstCompared.byte;
    const __m128i lastBit = lastCompared.bit, lastByte = lastCompared.byte;
    const __m128i lineFeeds = _mm_set1_epi8(lineFeed);
    const __m128i carriageReturns = _mm_set1_epi8(carriageReturn);
#endif
    // Takes the line that begins at `lineStart` out of the block whole, from `searchFrom` (no CR
    // before it), and looks at it; false when the search ends with it.
    const auto lookAtLine = [&](std::size_t lineStart, std::size_t searchFrom) {
        noteLastEndedLine(file, file.blockStart, lineStart, search);
        file.blockStart = lineStart;
        const LineView line = lineFrom(file, lineStart, searchFrom);
        if (line.cut) {
            search.fault = LineFault::LongLine;
            return false;
        }
        if (line.text.find(lineFeed) != std::string_view::npos) {
            search.fault = LineFault::LoneLineFeed;
            return false;
        }
        const char* const after = line.text.data() + line.text.size();
        if (file.block.data + file.blockStart > after)
            search.lastEndedLineOffset = offsetOf(file, line.text.data() - file.block.data);
        if (searching && holdsInEitherCase(line.text, text) && take(line.text)) {
            search.taken = true;
            searching = false;
        }
        return true;
    };
    // The bytes from blockStart already looked at: blockStart stands at the start of a line.
    std::size_t looked = 0;
    while (peekByte(file) >= 0) {
        const char* const data = file.block.data;
        const std::size_t start = file.blockStart;
        const std::size_t end = file.nextCtrlZ;
        // The last CR seen, or none; the line that the look is in begins after it, or at start.
        std::size_t lastCr = std::string_view::npos;
        const auto lineStartAt = [&](std::size_t at) {
            const void* before = memrchr(data + start, carriageReturn, at - start);
            return before ? lineStartAfter(file, static_cast<std::size_t>(
                                                     static_cast<const char*>(before) - data))
                          : start;
        };
        const auto tooLong = [&](std::size_t upTo) {
            // The byte after the last CR is where the line begins, or the LF before it: the
            // exact start is needed only for a line that may be long by that.
            const std::size_t after = lastCr == std::string_view::npos ? start : lastCr + 1;
            if (upTo <= after || upTo - after <= lineLengthLimit)
                return false;
            const std::size_t lineStart =
                lastCr == std::string_view::npos ? start : lineStartAfter(file, lastCr);
            return upTo > lineStart && upTo - lineStart > lineLengthLimit;
        };
        // Where a line is to be looked at whole: a lone LF, a hit of the text, a long line.
        std::size_t at = start + looked;
        std::size_t found = std::string_view::npos;
        const auto lookAtByte = [&](std::size_t index) {
            const char byte = data[index];
            // A CR ends a line that may be long by its last bytes.
            if (byte == carriageReturn) {
                if (tooLong(index))
                    return true;
                lastCr = index;
                return false;
            }
            if (byte == lineFeed && (index == start || data[index - 1] != carriageReturn))
                return true;
            if (searching && index + text.size() <= end && holdsAtInEitherCase(data + index, text))
                return true;
            return tooLong(index + 1);
        };
        if (at == start) {
            if (lookAtByte(at))
                found = at;
            ++at;
        }
#if defined(__SSE2__)
        // 32 bytes at a time, in two halves whose marks join: the CRs, the lone LFs, and the
        // places where the text's first and last bytes stand as a hit's would.
        const auto load = [](const char* from) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        };
        const auto marksOf = [&](std::size_t half, unsigned& crs, unsigned& hits) {
            const __m128i bytes = load(data + half);
            crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, carriageReturns)));
            const __m128i lone =
                _mm_andnot_si128(_mm_cmpeq_epi8(load(data + half - 1), carriageReturns),
                                 _mm_cmpeq_epi8(bytes, lineFeeds));
            hits = static_cast<unsigned>(_mm_movemask_epi8(lone));
            if (searching) {
                const __m128i first = _mm_cmpeq_epi8(_mm_or_si128(bytes, firstBit), firstByte);
                const __m128i last =
                    _mm_cmpeq_epi8(_mm_or_si128(load(data + half + tail), lastBit), lastByte);
                hits |= static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(first, last)));
            }
        };
        for (; found == std::string_view::npos && at + 32 + tail <= end; at += 32) {
            unsigned lowCrs, lowHits, highCrs, highHits;
            marksOf(at, lowCrs, lowHits);
            marksOf(at + 16, highCrs, highHits);
            const std::uint32_t crs = lowCrs | highCrs << 16;
            std::uint32_t hits = lowHits | highHits << 16;
            // The line that ends at the first CR may be long by its bytes here: it comes before
            // any hit after that CR.
            if (crs != 0 && tooLong(at + static_cast<std::size_t>(__builtin_ctz(crs)))) {
                found = at;
                break;
            }
            for (; hits != 0; hits &= hits - 1) {
                const std::size_t hit = at + static_cast<std::size_t>(__builtin_ctz(hits));
                if (data[hit] == lineFeed || holdsAtInEitherCase(data + hit, text)) {
                    found = hit;
                    break;
                }
            }
            if (found != std::string_view::npos)
                break;
            if (crs != 0)
                lastCr = at + 31 - static_cast<std::size_t>(__builtin_clz(crs));
            else if (tooLong(at + 32))
                found = at;
        }
#endif
        for (; found == std::string_view::npos && at < end; ++at) {
            if (lookAtByte(at))
                found = at;
        }
        if (found != std::string_view::npos) {
            if (!lookAtLine(lineStartAt(found), found))
                return search;
            looked = 0;
            continue;
        }
        noteLastEndedLine(file, start, end, search);
        if (end < file.blockEnd)
            break;
        // The unfinished last line is kept and read on.
        std::size_t lineStart = lineStartAt(end);
        const bool afterCr = lineStart == end && end > start && data[end - 1] == carriageReturn;
        const std::size_t kept = end - lineStart;
        file.blockStart = lineStart;
        if (!readMore(file, lineStart))
            break;
        if (afterCr && file.block.data[file.blockStart] == lineFeed)
            ++file.blockStart;
        looked = kept > tail ? kept - tail : 0;
    }
    file.blockStart = file.nextCtrlZ;
    return search;
}

bool atEndOfInput(TextReader& file)
{
    return peekByte(file) < 0;
}

std::string nextNonCommentLine(TextReader& file)
{
    for (;;) {
        const LineView line = readLineView(file);
        // At the end readLine gives the empty text, which is not a comment line.
        if (!isCommentLine(line.text))
            return line.cut ? std::string() : std::string(line.text);
    }
}

std::string readWholeFile(const std::string& name)
{
    if (name.empty())
        return std::string();
    const int descriptor = openRegularFile(name, O_RDONLY).descriptor;
    if (descriptor < 0)
        return std::string();
    std::string content = readAllOf(descriptor).value_or(std::string());
    ::close(descriptor);
    return content;
}

bool fileContains(const std::string& name, std::string_view text)
{
    if (name.empty() || text.empty())
        return false;
    const int descriptor = openRegularFile(name, O_RDONLY).descriptor;
    if (descriptor < 0)
        return false;
    // Each block is searched together with the bytes before it that a hit may begin in, which
    // stand just before the aligned place where every read goes.
    const std::size_t overlap = text.size() - 1;
    const std::size_t lead = (overlap + readAlignment - 1) / readAlignment * readAlignment;
    ReadBlock block;
    allocateBlock(block, lead + std::max(blockSize, text.size()));
    std::size_t kept = 0;
    std::size_t bytesRead = 0;
    bool found = false;
    for (;;) {
        if (bytesRead >= largeFileRead && block.size < lead + largeBlockSize)
            allocateBlock(block, lead + largeBlockSize);
        const ssize_t count = ::read(descriptor, block.data + lead, block.size - lead);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        bytesRead += static_cast<std::size_t>(count);
        const std::size_t length = kept + static_cast<std::size_t>(count);
        const char* const start = block.data + lead - kept;
        if (findCallsign(std::string_view(start, length), text) != std::string_view::npos) {
            found = true;
            break;
        }
        kept = std::min(overlap, length);
        std::memmove(block.data + lead - kept, start + length - kept, kept);
    }
    ::close(descriptor);
    return found;
}

void showTextFile(const std::string& name)
{
    // A name that fileExists denies (missing, a directory) cannot be opened as a regular file
    // either, so opening is the whole test.
    TextReader file = openTextReader(name);
    for (;;) {
        const LineView line = readLineView(file);
        if (line.endOfInput)
            break;
        if (line.cut)
            writeWholeLine(file);
        else
            writeText(line.text);
        writeText("\r\n");
    }
}

std::size_t findLineEndOfAnyKind(std::string_view bytes, std::size_t from, CtrlZRole ctrlZRole)
{
    const bool endsAtCtrlZ = ctrlZRole == CtrlZRole::EndsText;
    std::size_t at = from;
    while (at < bytes.size() && bytes[at] != carriageReturn && bytes[at] != lineFeed &&
           !(endsAtCtrlZ && bytes[at] == ctrlZ))
        ++at;
    return at;
}

bool fileExists(const std::string& name)
{
    struct stat status {};
    return !name.empty() && ::stat(name.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}
