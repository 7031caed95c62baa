// DOS text files: every line-end and ^Z rule of the system lives here.
#include "textfile.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';
constexpr char ctrlZ = '\x1A';
constexpr std::size_t blockSize = 64 * 1024;

// Reads the next block; false at the end of the file or when a read fails, which counts as the end.
bool fillBlock(TextFile& file)
{
    if (file.atFileEnd || file.descriptor < 0)
        return false;
    if (file.block.empty())
        file.block.resize(blockSize);
    ssize_t count;
    do {
        count = ::read(file.descriptor, file.block.data(), file.block.size());
    } while (count < 0 && errno == EINTR);
    if (count <= 0) {
        file.readFailed = count < 0;
        file.atFileEnd = true;
        file.blockStart = file.blockEnd = file.nextCtrlZ = 0;
        return false;
    }
    file.blockStart = 0;
    file.blockEnd = static_cast<std::size_t>(count);
    const void* mark = std::memchr(file.block.data(), ctrlZ, file.blockEnd);
    file.nextCtrlZ = mark ? static_cast<const char*>(mark) - file.block.data() : file.blockEnd;
    return true;
}

bool hasUnreadBytes(TextFile& file)
{
    return file.blockStart < file.blockEnd || fillBlock(file);
}

// The next readable byte, or -1 at the end, at a ^Z, or after a failed open or read.
int peekByte(TextFile& file)
{
    if (file.mode != OpenMode::Input || !hasUnreadBytes(file))
        return -1;
    if (file.blockStart == file.nextCtrlZ)
        return -1;
    return static_cast<unsigned char>(file.block[file.blockStart]);
}

// Where an Append write begins: after the last byte that is not a ^Z.
long long offsetBeforeTrailingCtrlZ(int descriptor)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return -1;
    long long end = status.st_size;
    char chunk[4096];
    while (end > 0) {
        const long long start = end > static_cast<long long>(sizeof chunk) ? end - sizeof chunk : 0;
        const ssize_t count = ::pread(descriptor, chunk, end - start, start);
        if (count != end - start)
            return -1;
        for (long long index = count - 1; index >= 0; --index) {
            if (chunk[index] != ctrlZ)
                return start + index + 1;
        }
        end = start;
    }
    return 0;
}

// Writes the text at the offset; false when any of it failed to land.
bool writeAll(int descriptor, const std::string& text, long long offset)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count =
            ::pwrite(descriptor, text.data() + done, text.size() - done, offset + done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

// True when the bytes before the offset are not empty and do not end with CR LF.
bool lineOpenBefore(int descriptor, long long offset)
{
    if (offset <= 0)
        return false;
    char last[2] = {};
    const long long start = offset >= 2 ? offset - 2 : 0;
    const ssize_t count = ::pread(descriptor, last, offset - start, start);
    if (count != offset - start)
        return false;
    return count < 2 || last[0] != carriageReturn || last[1] != lineFeed;
}

// Takes back a write that did not land whole: the file is cut back to its size at open and the
// trailing ^Z bytes that the write began over are put back, so it holds what it held before.
void takeBackWrite(TextFile& file)
{
    const long long end = file.mode == OpenMode::Append ? file.sizeAtOpen : 0;
    if (::ftruncate(file.descriptor, end) != 0)
        return;
    if (file.writeOffset < end)
        (void)writeAll(file.descriptor, std::string(end - file.writeOffset, ctrlZ),
                       file.writeOffset);
}

// A named pipe or a device where a file is expected could hold the run forever: it counts as a
// file that cannot be opened. Opening does not wait, and a regular file never blocks afterwards.
int openRegularFile(const std::string& name, int flags)
{
    const int descriptor = ::open(name.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0660);
    if (descriptor < 0)
        return -1;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// Other runs hold the lock for the moment of one write; a holder that keeps it far longer must not
// keep this run from its verdict, so after this long the text is given up as an unwritable file's.
constexpr std::chrono::milliseconds lockPatience{10000};

// The waiting is counted in the pauses slept, not read from a clock, which may stand still.
bool lockWithin(int descriptor, std::chrono::milliseconds patience)
{
    std::chrono::milliseconds waited{0};
    std::chrono::milliseconds pause{1};
    for (;;) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (waited >= patience)
            return false;
        std::this_thread::sleep_for(pause);
        waited += pause;
        pause = std::min(pause * 2, std::chrono::milliseconds{20});
    }
}

void giveUpFile(TextFile& file)
{
    if (file.descriptor >= 0)
        ::close(file.descriptor);
    file.descriptor = -1;
}

} // namespace

TextFile::TextFile(TextFile&& other) noexcept
{
    *this = std::move(other);
}

TextFile& TextFile::operator=(TextFile&& other) noexcept
{
    if (this != &other) {
        if (descriptor >= 0)
            (void)closeFile(*this);
        mode = other.mode;
        descriptor = std::exchange(other.descriptor, -1);
        block = std::move(other.block);
        blockStart = other.blockStart;
        blockEnd = other.blockEnd;
        nextCtrlZ = other.nextCtrlZ;
        atFileEnd = other.atFileEnd;
        readFailed = other.readFailed;
        pending = std::move(other.pending);
        writeOffset = other.writeOffset;
        sizeAtOpen = other.sizeAtOpen;
        lineOpenAtWriteOffset = other.lineOpenAtWriteOffset;
    }
    return *this;
}

TextFile::~TextFile()
{
    if (descriptor >= 0)
        (void)closeFile(*this);
}

TextFile openTextFile(const std::string& name, OpenMode mode)
{
    TextFile file;
    file.mode = mode;
    if (name.empty())
        return file;
    if (mode == OpenMode::Input) {
        file.descriptor = openRegularFile(name, O_RDONLY);
        return file;
    }
    // Append reads the end of the file to find trailing ^Z bytes, so it asks for read access too;
    // a file that may be written but not read is appended to at its very end.
    bool readable = mode == OpenMode::Append;
    file.descriptor = openRegularFile(name, (readable ? O_RDWR : O_WRONLY) | O_CREAT);
    if (file.descriptor < 0 && readable && errno == EACCES) {
        readable = false;
        file.descriptor = openRegularFile(name, O_WRONLY | O_CREAT);
    }
    if (file.descriptor < 0)
        return file;
    // The lock is held from finding the write offset until the text is written and the file closed.
    if (!lockWithin(file.descriptor, lockPatience)) {
        giveUpFile(file);
        return file;
    }
    if (mode == OpenMode::Output) {
        if (::ftruncate(file.descriptor, 0) != 0)
            giveUpFile(file);
        return file;
    }
    file.sizeAtOpen = ::lseek(file.descriptor, 0, SEEK_END);
    file.writeOffset = readable ? offsetBeforeTrailingCtrlZ(file.descriptor) : file.sizeAtOpen;
    if (file.writeOffset < 0 || file.sizeAtOpen < 0) {
        giveUpFile(file);
        return file;
    }
    file.lineOpenAtWriteOffset = readable && lineOpenBefore(file.descriptor, file.writeOffset);
    return file;
}

bool closeFile(TextFile& file)
{
    if (file.descriptor < 0)
        return false;
    bool whole = true;
    if (file.mode != OpenMode::Input && !file.pending.empty()) {
        whole = writeAll(file.descriptor, file.pending, file.writeOffset);
        if (!whole)
            takeBackWrite(file);
    }
    if (::close(file.descriptor) != 0)
        whole = false;
    file.descriptor = -1;
    file.pending.clear();
    return whole;
}

LineRead readLine(TextFile& file)
{
    LineRead line;
    if (peekByte(file) < 0) {
        line.endOfInput = true;
        return line;
    }
    for (;;) {
        if (!hasUnreadBytes(file) || file.blockStart == file.nextCtrlZ) {
            line.endOfInput = true;
            return line;
        }
        const char* start = file.block.data() + file.blockStart;
        const std::size_t readable = file.nextCtrlZ - file.blockStart;
        const void* found = std::memchr(start, carriageReturn, readable);
        if (!found) {
            line.text.append(start, readable);
            file.blockStart = file.nextCtrlZ;
            continue;
        }
        const std::size_t length = static_cast<const char*>(found) - start;
        line.text.append(start, length);
        file.blockStart += length + 1;
        break;
    }
    const int next = peekByte(file);
    if (next < 0)
        line.endOfInput = true;
    else if (next == lineFeed)
        ++file.blockStart;
    return line;
}

bool atEndOfInput(TextFile& file)
{
    return peekByte(file) < 0;
}

std::string nextNonCommentLine(TextFile& file)
{
    for (;;) {
        LineRead line = readLine(file);
        // At the end readLine gives the empty text, which is not a comment line.
        if (line.text.empty() || line.text.front() != '#')
            return std::move(line.text);
    }
}

std::string readWholeFile(const std::string& name)
{
    std::string content;
    if (name.empty())
        return content;
    const int descriptor = openRegularFile(name, O_RDONLY);
    if (descriptor < 0)
        return content;
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && status.st_size > 0)
        content.reserve(static_cast<std::size_t>(status.st_size));
    char chunk[blockSize];
    for (;;) {
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        content.append(chunk, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return content;
}

void showTextFile(const std::string& name)
{
    if (!fileExists(name))
        return;
    TextFile file = openTextFile(name, OpenMode::Input);
    for (;;) {
        const LineRead line = readLine(file);
        if (line.endOfInput)
            break;
        writeLine(line.text);
    }
}

void ignoreClosedOutput()
{
    std::signal(SIGPIPE, SIG_IGN);
}

void ignoreFileSizeLimit()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

void writeText(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void writeLine(std::string_view text)
{
    writeText(text);
    writeText("\r\n");
}

void writeText(TextFile& file, std::string_view text)
{
    if (file.mode == OpenMode::Input || file.descriptor < 0)
        return;
    file.pending.append(text);
}

void writeLine(TextFile& file, std::string_view text)
{
    writeText(file, text);
    writeText(file, "\r\n");
}

bool fileExists(const std::string& name)
{
    struct stat status {};
    return !name.empty() && ::stat(name.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

void deleteFile(const std::string& name)
{
    // unlink never removes a directory, and a missing file is no error here.
    if (!name.empty())
        ::unlink(name.c_str());
}
