// A sysop's file read by the library's line reader, each line placed in the file's bytes.
#include "doslines.hpp"

#include "common/textread.hpp"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The line end that the reader passed after a line of `length` bytes at `offset`: its CR, and an
// LF right after it. Nothing for the line that ran into the end of the text.
std::size_t lineEndLength(const std::string& bytes, std::size_t offset, std::size_t length)
{
    const std::size_t end = offset + length;
    if (end >= bytes.size() || bytes[end] != '\r')
        return 0;
    return end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1;
}

// The lines as the library reads the file, each placed where it stands in the bytes read before.
// A file that changed between the two reads keeps the lines that still match its bytes.
std::vector<DosLine> readLines(const DosFile& file, bool& readFailed)
{
    std::vector<DosLine> lines;
    TextReader text = openTextReader(file.path);
    std::size_t offset = 0;
    std::size_t editorLine = 1;
    while (!atEndOfInput(text)) {
        const LineView line = readLineView(text);
        if (file.bytes.compare(offset, line.text.size(), line.text) != 0)
            break;
        DosLine placed{std::string(line.text), offset, editorLine, line.endOfInput};
        const std::size_t lineEnd = lineEndLength(file.bytes, offset, line.text.size());
        editorLine +=
            static_cast<std::size_t>(std::count(line.text.begin(), line.text.end(), '\n'));
        editorLine += lineEnd == 2 ? 1 : 0;
        offset += line.text.size() + lineEnd;
        lines.push_back(std::move(placed));
    }
    readFailed = text.readFailed;
    return lines;
}

} // namespace

DosFile readDosFile(const std::string& path, const std::string& name)
{
    DosFile file;
    file.name = name;
    file.path = path;
    struct stat status {};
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
    file.state = FileState::Read;
    file.bytes = readWholeFile(path);
    const void* ctrlZ = std::memchr(file.bytes.data(), 26, file.bytes.size());
    file.textEnd =
        ctrlZ == nullptr ? file.bytes.size() : static_cast<const char*>(ctrlZ) - file.bytes.data();
    file.lines = readLines(file, file.readFailed);
    return file;
}

std::size_t editorLineAt(const std::string& bytes, std::size_t offset)
{
    const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(offset, bytes.size()));
    return 1 + static_cast<std::size_t>(std::count(bytes.begin(), end, '\n'));
}

EditorLines editorLinesOf(const std::string& bytes)
{
    EditorLines lines;
    for (const char* at = bytes.data(); at != bytes.data() + bytes.size(); ++at) {
        at = static_cast<const char*>(std::memchr(at, '\n', bytes.data() + bytes.size() - at));
        if (at == nullptr)
            break;
        lines.lineFeeds.push_back(static_cast<std::size_t>(at - bytes.data()));
    }
    return lines;
}

std::size_t editorLineAt(const EditorLines& lines, std::size_t offset)
{
    const auto before = std::lower_bound(lines.lineFeeds.begin(), lines.lineFeeds.end(), offset);
    return 1 + static_cast<std::size_t>(before - lines.lineFeeds.begin());
}

std::vector<DosLine> linesBeforeMark(const DosFile& file)
{
    std::vector<DosLine> lines = file.lines;
    if (!lines.empty() && lines.back().endOfInput)
        lines.pop_back();
    return lines;
}

const std::vector<DosLine>& linesTestedFirst(const DosFile& file)
{
    return file.lines;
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
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
