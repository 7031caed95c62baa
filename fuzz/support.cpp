// What the fuzz targets share.
#include "fuzz/support.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives the fuzz targets a directory RUN, emptied on request, under one temporary parent per
// process, with helpers to fill it, list it and catch standard output. The parent holds two files
// of known bytes beside RUN, so that sentinelIntact can notice a write that strays there.
// beginCatch and endCatch belong in pairs, because they switch descriptor 1 and the working
// directory for the whole process.
const std::string sentinelBytes = "SP N0SYS < N0OLD\r\nnever touched\r\n/EX\r\n\x1A";

const std::string& scratchParent()
{
    // Never destroyed: the handler that removes the directory at exit still needs its name.
    static const std::string& parent = *new std::string([] {
        std::string pattern = (fs::temp_directory_path() / "gatekeep-fuzz-XXXXXX").string();
        // mkdtemp writes the real name over the X's in place, so the pattern is the directory's
        // path from here on.
        if (!::mkdtemp(pattern.data()))
            std::abort();
        std::ofstream(pattern + "/MAIL.IN", std::ios::binary) << sentinelBytes;
        std::ofstream(pattern + "/PSWD.LIS", std::ios::binary) << sentinelBytes;
        // Removed at the end of the process (a finding ends it by abort, leaving it for a look).
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(scratchParent(), ignored);
        });
        return pattern;
    }());
    return parent;
}

} // namespace

void reportBroken(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "broken invariant at %s:%d: %s\n", file, line, what);
    std::abort();
}

std::string_view bytesOf(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

std::vector<std::string> partsOf(std::string_view input)
{
    // Starts with one part, so even empty input has a parts[0]; two NULs in a row give an empty
    // part between them.
    std::vector<std::string> parts(1);
    for (const char byte : input) {
        if (byte == '\0')
            parts.emplace_back();
        else
            parts.back() += byte;
    }
    return parts;
}

const std::string& freshScratch()
{
    static const std::string dir = scratchParent() + "/RUN";
    std::error_code ignored;
    // The path is the same on each call, so a new call wipes what the previous run left.
    fs::remove_all(dir, ignored);
    fs::create_directory(dir);
    return dir;
}

bool sentinelIntact()
{
    // The three entries are the two files and RUN, so this holds only after freshScratch and once
    // endCatch has removed the output file.
    return readFile(scratchParent() + "/MAIL.IN") == sentinelBytes &&
           readFile(scratchParent() + "/PSWD.LIS") == sentinelBytes &&
           std::distance(fs::directory_iterator(scratchParent()), fs::directory_iterator()) == 3;
}

void putFiles(const std::string& dir, const Files& files)
{
    for (const auto& [name, bytes] : files) {
        const fs::path path = fs::path(dir) / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
    }
}

Files filesBelow(const std::string& dir)
{
    Files files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        // Directories are listed too, so a stray one makes a comparison fail.
        files[name] = entry.is_regular_file() ? readFile(entry.path().string()) : "<dir>";
    }
    return files;
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as empty, just like an empty one.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

OutputCatch beginCatch(const std::string& dir)
{
    OutputCatch caught;
    caught.previousDir = fs::current_path().string();
    // Kept outside RUN so that filesBelow does not list it.
    caught.outputPath = scratchParent() + "/stdout";
    // Sends text already buffered to the old output, not into the catch.
    std::fflush(stdout);
    caught.savedOutput = ::dup(1);
    const int output = ::open(caught.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (caught.savedOutput < 0 || output < 0 || ::dup2(output, 1) < 0 || ::chdir(dir.c_str()) != 0)
        std::abort();
    ::close(output);
    return caught;
}

std::string endCatch(OutputCatch& caught)
{
    // Must come before descriptor 1 is restored, or buffered text would miss the file.
    std::fflush(stdout);
    if (::dup2(caught.savedOutput, 1) < 0 || ::chdir(caught.previousDir.c_str()) != 0)
        std::abort();
    ::close(caught.savedOutput);
    std::string output = readFile(caught.outputPath);
    ::unlink(caught.outputPath.c_str());
    return output;
}
