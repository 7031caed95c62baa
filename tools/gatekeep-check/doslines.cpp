// Splitting a sysop's file by the DOS line rules of the programs, keeping editor line numbers.
#include "doslines.hpp"

#include "common/textread.hpp"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

DosFile readDosFile(const std::string& path, const std::string& name)
{
    DosFile file;
    file.name = name;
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
    file.lines = splitDosLines(file.bytes, file.textEnd);
    return file;
}

std::vector<DosLine> splitDosLines(const std::string& bytes, std::size_t textEnd)
{
    std::vector<DosLine> lines;
    std::size_t position = 0;
    std::size_t editorLine = 1;
    while (position < textEnd) {
        DosLine line;
        line.offset = position;
        line.editorLine = editorLine;
        const void* found = std::memchr(bytes.data() + position, '\r', textEnd - position);
        const std::size_t cr =
            found == nullptr ? textEnd : static_cast<const char*>(found) - bytes.data();
        line.text = bytes.substr(position, cr - position);
        editorLine += std::count(line.text.begin(), line.text.end(), '\n');
        if (cr == textEnd) {
            line.endOfInput = true;
            lines.push_back(std::move(line));
            return lines;
        }
        position = cr + 1;
        if (position < textEnd && bytes[position] == '\n') {
            ++position;
            ++editorLine;
        } else if (position >= textEnd) {
            line.endOfInput = true;
        }
        const bool marked = line.endOfInput;
        lines.push_back(std::move(line));
        if (marked)
            return lines;
    }
    return lines;
}

std::size_t editorLineAt(const std::string& bytes, std::size_t offset)
{
    const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(offset, bytes.size()));
    return 1 + static_cast<std::size_t>(std::count(bytes.begin(), end, '\n'));
}

std::vector<DosLine> linesBeforeMark(const DosFile& file)
{
    std::vector<DosLine> lines = file.lines;
    if (!lines.empty() && lines.back().endOfInput)
        lines.pop_back();
    return lines;
}

std::vector<DosLine> linesTestedFirst(const DosFile& file)
{
    return file.lines;
}
