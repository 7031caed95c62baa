// Writing DOS text files and standard output: the line end written, where an append begins, and
// taking back a write that did not land whole; the reading side is textread.cpp.
#include "common/textwrite.hpp"

#include "common/descriptors.hpp"
#include "common/signals.hpp"
#include "common/textread.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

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
void takeBackWrite(TextWriter& file)
{
    const long long end = file.mode == OpenMode::Append ? file.sizeAtOpen : 0;
    if (::ftruncate(file.descriptor, end) != 0)
        return;
    if (file.writeOffset < end)
        (void)writeAllAt(file.descriptor, std::string(end - file.writeOffset, ctrlZ),
                         file.writeOffset);
}

void giveUpFile(TextWriter& file)
{
    if (file.descriptor >= 0)
        ::close(file.descriptor);
    file.descriptor = -1;
}

} // namespace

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

TextWriter::TextWriter(TextWriter&& other) noexcept
{
    *this = std::move(other);
}

TextWriter& TextWriter::operator=(TextWriter&& other) noexcept
{
    if (this != &other) {
        if (descriptor >= 0)
            (void)closeFile(*this);
        mode = other.mode;
        descriptor = std::exchange(other.descriptor, -1);
        pending = std::move(other.pending);
        writeOffset = other.writeOffset;
        sizeAtOpen = other.sizeAtOpen;
        lineOpenAtWriteOffset = other.lineOpenAtWriteOffset;
    }
    return *this;
}

TextWriter::~TextWriter()
{
    if (descriptor >= 0)
        (void)closeFile(*this);
}

TextWriter openTextWriter(const std::string& name, OpenMode mode, Links links)
{
    TextWriter file;
    file.mode = mode;
    if (name.empty())
        return file;
    const int linkFlag = links == Links::Refuse ? O_NOFOLLOW : 0;
    // Append reads the end of the file to find trailing ^Z bytes, so it asks for read access too;
    // a file that may be written but not read is appended to at its very end.
    bool readable = mode == OpenMode::Append;
    OpenedFile opened = openRegularFile(name, (readable ? O_RDWR : O_WRONLY) | O_CREAT | linkFlag);
    if (opened.descriptor < 0 && readable && opened.error == EACCES) {
        readable = false;
        opened = openRegularFile(name, O_WRONLY | O_CREAT | linkFlag);
    }
    file.descriptor = opened.descriptor;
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

bool closeFile(TextWriter& file)
{
    if (file.descriptor < 0)
        return false;
    bool whole = true;
    if (!file.pending.empty()) {
        whole = writeAllAt(file.descriptor, file.pending, file.writeOffset);
        if (!whole)
            takeBackWrite(file);
    }
    if (::close(file.descriptor) != 0)
        whole = false;
    file.descriptor = -1;
    file.pending.clear();
    return whole;
}

void ignoreClosedOutput()
{
    setSignalAction(SIGPIPE, SIG_IGN);
}

void ignoreFileSizeLimit()
{
    setSignalAction(SIGXFSZ, SIG_IGN);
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

void writeText(TextWriter& file, std::string_view text)
{
    if (file.descriptor < 0)
        return;
    file.pending.append(text);
}

void writeLine(TextWriter& file, std::string_view text)
{
    writeText(file, text);
    writeText(file, "\r\n");
}

void deleteFile(const std::string& name)
{
    // unlink never removes a directory, and a missing file is no error here.
    if (!name.empty())
        ::unlink(name.c_str());
}
