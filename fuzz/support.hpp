// What the fuzz targets share: a scratch directory per process, the files of a run built from
// the input, standard output caught in a file, and the check that turns a broken promise into a
// finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// A broken invariant: says which and aborts, which libFuzzer records as a finding with its input.
[[noreturn]] void reportBroken(const char* what, const char* file, int line);
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            reportBroken(#condition, __FILE__, __LINE__);                                          \
    } while (false)

std::string_view bytesOf(const std::uint8_t* data, std::size_t size);

// The input cut at every NUL byte; a missing part is empty.
std::vector<std::string> partsOf(std::string_view input);

// An empty directory of this process (RUN inside a parent that holds a sentinel file), made
// afresh for each input; the parent is left untouched by every run.
const std::string& freshScratch();
// The sentinel beside the scratch directory: it must never change.
bool sentinelIntact();

using Files = std::map<std::string, std::string>;
// Writes the files into the directory, making subdirectories.
void putFiles(const std::string& dir, const Files& files);
// Every regular file below the directory with its bytes; directories are listed with the bytes
// "<dir>".
Files filesBelow(const std::string& dir);
std::string readFile(const std::string& path);

// Runs the function in the directory with standard output going to a file; gives what it wrote.
template <typename Run> std::string catchingOutput(const std::string& dir, Run&& run);

// Implementation of catchingOutput without the template.
struct OutputCatch {
    int savedOutput = -1;
    std::string previousDir;
    std::string outputPath;
};
OutputCatch beginCatch(const std::string& dir);
std::string endCatch(OutputCatch& caught);

template <typename Run> std::string catchingOutput(const std::string& dir, Run&& run)
{
    OutputCatch caught = beginCatch(dir);
    run();
    return endCatch(caught);
}
