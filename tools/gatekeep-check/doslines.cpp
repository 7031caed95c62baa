// A sysop's file read by the library's line reader, each line placed in the file and in an editor;
// its form told by one pass over its bytes.
#include "tools/gatekeep-check/doslines.hpp"

#include "common/cp437.hpp"
#include "common/descriptors.hpp"
#include "common/textread.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t blockSize = 256 * 1024;
// An offset shifted right by 20 gives its mebibyte (1 << 20 is 1048576), which is also its place
// in lineFeedsBeforeMebibyte; scanBlock fills that index and editorLineAt reads it, so both must
// use this one shift.
constexpr unsigned mebibyteShift = 20;

// The bytes that the pass over a file's form must look at one by one; every other byte is passed
// over in a run.
struct Interesting {
    bool bytes[256] = {};
    constexpr Interesting()
    {
        for (const char lineByte : {lineFeed, carriageReturn, ctrlZ})
            bytes[static_cast<unsigned char>(lineByte)] = true;
        for (int byte = 0x80; byte < 256; ++byte)
            bytes[byte] = true;
    }
};
constexpr Interesting interesting;

// Eight bytes at once: whether one of them is interesting (above 127, LF, CR or ^Z).
bool holdsInteresting(std::uint64_t bytes)
{
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    auto holdsByte = [](std::uint64_t word, unsigned char byte) {
        const std::uint64_t matched = word ^ (ones * byte);
        return ((matched - ones) & ~matched & highs) != 0;
    };
    return (bytes & highs) != 0 || holdsByte(bytes, lineFeed) || holdsByte(bytes, carriageReturn) ||
           holdsByte(bytes, ctrlZ);
}

// The pass over every byte: line ends, the first ^Z, UTF-8, the LFs before each mebibyte.
struct FormScan {
    DosBytes bytes;
    std::size_t line = 1; // the editor line of the next byte
    std::uint64_t lineFeeds = 0;
    bool inText = true;
    char previous = 0;               // the byte before, in the text
    bool carriageReturnOpen = false; // the byte before, in the text, is a CR
    std::size_t carriageReturnLine = 1;
    Utf8Bytes pending; // a UTF-8 character begun and not yet complete
    std::size_t pendingLine = 1;
};

// A byte that begins, continues or cuts short a UTF-8 character: the file is all UTF-8 while every
// piece of it is a character; the first one above ASCII is told with the line it begins on.
void takeUtf8(FormScan& scan, unsigned char byte)
{
    const Utf8Taken taken = takeUtf8Byte(scan.pending, byte);
    if (!taken.cutShort.empty() || taken.event == Utf8Event::Broken)
        scan.bytes.allUtf8 = false;
    if (taken.event == Utf8Event::Waiting && scan.pending.size() == 1)
        scan.pendingLine = scan.line;
    if (taken.event == Utf8Event::Character && taken.bytes.size() > 1 &&
        scan.bytes.firstUtf8.empty()) {
        scan.bytes.firstUtf8 = taken.bytes.view();
        scan.bytes.firstUtf8Line = scan.pendingLine;
    }
}

void takeByte(FormScan& scan, char byte, std::uint64_t offset)
{
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 0x80 || !scan.pending.empty())
        takeUtf8(scan, value);
    if (!scan.inText) {
        scan.bytes.textAfterCtrlZ = scan.bytes.textAfterCtrlZ || byte != ctrlZ;
    } else {
        if (scan.carriageReturnOpen && !continuesLineEnd(carriageReturn, byte) &&
            scan.bytes.firstLoneCarriageReturnLine == 0)
            scan.bytes.firstLoneCarriageReturnLine = scan.carriageReturnLine;
        scan.carriageReturnOpen = false;
        if (byte == ctrlZ) {
            scan.inText = false;
            scan.bytes.textEnd = offset;
            scan.bytes.textEndLine = scan.line;
        } else if (byte == carriageReturn) {
            scan.carriageReturnOpen = true;
            scan.carriageReturnLine = scan.line;
        } else if (continuesLineEnd(scan.previous, byte)) {
            ++scan.bytes.dosLineEnds;
        } else if (byte == lineFeed) {
            if (scan.bytes.loneLineFeeds++ == 0)
                scan.bytes.firstLoneLineFeedLine = scan.line;
        }
        scan.previous = byte;
    }
    if (byte == lineFeed) {
        ++scan.line;
        ++scan.lineFeeds;
    }
}

void scanBlock(FormScan& scan, std::string_view block, std::uint64_t offset)
{
    const auto* data = reinterpret_cast<const unsigned char*>(block.data());
    std::size_t index = 0;
    while (index < block.size()) {
        const std::uint64_t at = offset + index;
        // Stored before the byte at the border is taken, so an LF at offset 1048576 itself is not
        // in entry 1. The runs below stop at each border, so no entry is skipped.
        if ((at & ((std::uint64_t{1} << mebibyteShift) - 1)) == 0)
            scan.bytes.lineFeedsBeforeMebibyte.push_back(scan.lineFeeds);
        // After an open CR or inside a begun UTF-8 character even a plain byte decides something,
        // so it must not vanish into a run.
        if (at < 3 || interesting.bytes[data[index]] || scan.carriageReturnOpen ||
            !scan.pending.empty()) {
            takeByte(scan, block[index], at);
            ++index;
            continue;
        }
        // A run of bytes that change nothing but the byte before, up to the next mebibyte.
        const std::uint64_t nextMebibyte = ((at >> mebibyteShift) + 1) << mebibyteShift;
        // The border as an index into this block: for a block at offset 1000000 it is 1048576 -
        // 1000000 = 48576.
        const std::size_t end =
            std::min<std::size_t>(block.size(), static_cast<std::size_t>(nextMebibyte - offset));
        std::size_t run = index;
        for (std::uint64_t eight; run + 8 <= end; run += 8) {
            std::memcpy(&eight, data + run, 8);
            if (holdsInteresting(eight))
                break;
        }
        // Finds the exact byte within the eight that stopped the loop, or walks the last few
        // before `end`. The byte at `index` is known to be plain, so the run holds at least one
        // byte and the outer loop moves on.
        while (run < end && !interesting.bytes[data[run]])
            ++run;
        if (scan.inText)
            scan.previous = block[run - 1];
        index = run;
    }
}

DosBytes formOf(const std::string& path, bool& readFailed)
{
    FormScan scan;
    std::string head;
    readFailed = !forEachBlock(path, [&scan, &head](std::string_view block, std::uint64_t offset) {
        // A read may give fewer than three bytes, so the head is gathered across blocks.
        if (head.size() < 3)
            head += block.substr(0, 3 - head.size());
        scanBlock(scan, block, offset);
        scan.bytes.size = offset + block.size();
    });
    // A CR as the last byte of the file has no byte after it to settle it in takeByte, so it is
    // counted as lone here; a character still pending is likewise incomplete.
    if (scan.carriageReturnOpen && scan.bytes.firstLoneCarriageReturnLine == 0)
        scan.bytes.firstLoneCarriageReturnLine = scan.carriageReturnLine;
    if (!scan.pending.empty())
        scan.bytes.allUtf8 = false;
    if (scan.inText) {
        scan.bytes.textEnd = scan.bytes.size;
        scan.bytes.textEndLine = scan.line;
    }
    scan.bytes.byteOrderMark = head == "\xEF\xBB\xBF";
    scan.bytes.lineFeeds = scan.lineFeeds;
    return scan.bytes;
}

// The file offset of the next byte that the reader gives.
std::uint64_t offsetOfReader(const TextReader& reader)
{
    // The reader is ahead of its caller by the bytes still unread in its block: a block that ends
    // at 4096 with 96 bytes left gives 4000.
    return static_cast<std::uint64_t>(reader.offsetAtBlockEnd -
                                      static_cast<long long>(reader.blockEnd - reader.blockStart));
}

// The LFs of a stretch of the file, read again (a line too long to hold).
std::size_t lineFeedsBetween(const DosFile& file, std::uint64_t from, std::uint64_t to)
{
    return editorLineAt(file, to) - editorLineAt(file, from);
}

} // namespace

DosFile readDosFile(const std::string& path, const std::string& name)
{
    DosFile file;
    file.name = name;
    file.path = path;
    struct stat status {};
    // A failed stat leaves the state at its default, Missing.
    if (stat(path.c_str(), &status) != 0)
        return file;
    if (!S_ISREG(status.st_mode)) {
        file.state = FileState::NotRegular;
        return file;
    }
    if (access(path.c_str(), R_OK) != 0) {
        file.state = FileState::Unreadable;
        return file;
    }
    // Set before the pass: a read that fails part-way keeps this state and is told by readFailed,
    // with `bytes` covering only what was read.
    file.state = FileState::Read;
    file.bytes = formOf(path, file.readFailed);
    return file;
}

LinesRead forEachLine(const DosFile& file, LineLoop loop,
                      const std::function<bool(const DosLine&)>& take)
{
    LinesRead read;
    if (file.state != FileState::Read)
        return read;
    TextReader reader = openTextReader(file.path);
    std::size_t editorLine = 1;
    while (!atEndOfInput(reader)) {
        // Must be taken before readLineView, which moves the reader past the line.
        const std::uint64_t start = offsetOfReader(reader);
        const LineView view = readLineView(reader);
        DosLine line{view.text, view.cut, view.text.size(), start, editorLine, view.endOfInput};
        if (view.cut)
            line.length = static_cast<std::uint64_t>(reader.cutLineLength);
        // Noted before the loop can stop, so the caller also learns of a last line that was never
        // given to `take` and is not in `count`.
        read.lastHasMark = view.endOfInput;
        read.lastLine = editorLine;
        if (loop == LineLoop::UntilMark && view.endOfInput)
            break;
        ++read.count;
        // The LFs of the line and of its line end (a CR LF) move the editor on.
        const std::uint64_t next = offsetOfReader(reader);
        // A cut view holds only the beginning of the line, so the LFs of the whole line are
        // counted in the file instead.
        const std::size_t inside =
            view.cut
                ? lineFeedsBetween(file, start, start + line.length)
                : static_cast<std::size_t>(std::count(view.text.begin(), view.text.end(), '\n'));
        // For "ABC" and CR LF at offset 0, `next` is 5 and 5 - 0 - 3 = 2, so the editor moves one
        // line on; any other difference adds none.
        editorLine += inside + (next - start - line.length == 2 ? 1 : 0);
        if (!take(line))
            break;
    }
    return read;
}

std::size_t editorLineAt(const DosFile& file, std::uint64_t offset)
{
    const std::vector<std::uint64_t>& index = file.bytes.lineFeedsBeforeMebibyte;
    const std::uint64_t mebibyte = offset >> mebibyteShift;
    // Reached when the offset is the size of a file of whole mebibytes, or lies beyond the index:
    // all LFs of the file stand before it.
    if (mebibyte >= index.size())
        return 1 + static_cast<std::size_t>(file.bytes.lineFeeds);
    std::uint64_t lineFeeds = index[mebibyte];
    // Offset 2500000 lies in mebibyte 2, which begins at 2097152, so 402848 bytes are read and
    // their LFs added to entry 2.
    const std::uint64_t from = mebibyte << mebibyteShift;
    const OpenedFile opened = openRegularFile(file.path, O_RDONLY);
    if (opened.descriptor < 0)
        return 1 + static_cast<std::size_t>(lineFeeds);
    std::string piece(static_cast<std::size_t>(offset - from), '\0');
    const ssize_t got =
        ::pread(opened.descriptor, piece.data(), piece.size(), static_cast<off_t>(from));
    ::close(opened.descriptor);
    if (got > 0)
        lineFeeds +=
            static_cast<std::uint64_t>(std::count(piece.begin(), piece.begin() + got, '\n'));
    return 1 + static_cast<std::size_t>(lineFeeds);
}

bool forEachBlock(const std::string& path,
                  const std::function<void(std::string_view block, std::uint64_t offset)>& take,
                  std::uint64_t from)
{
    const OpenedFile opened = openRegularFile(path, O_RDONLY);
    if (opened.descriptor < 0)
        return false;
    if (from != 0 && ::lseek(opened.descriptor, static_cast<off_t>(from), SEEK_SET) < 0) {
        ::close(opened.descriptor);
        return false;
    }
    const auto block = std::make_unique<char[]>(blockSize);
    std::uint64_t offset = from;
    bool whole = true;
    for (;;) {
        const ssize_t got = ::read(opened.descriptor, block.get(), blockSize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        take(std::string_view(block.get(), static_cast<std::size_t>(got)), offset);
        offset += static_cast<std::uint64_t>(got);
    }
    ::close(opened.descriptor);
    return whole;
}

bool isRegularFile(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool sameFile(const std::string& one, const std::string& other)
{
    struct stat first {};
    struct stat second {};
    return stat(one.c_str(), &first) == 0 && stat(other.c_str(), &second) == 0 &&
           isSameFile(first, second);
}
