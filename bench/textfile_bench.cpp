// Microbenchmarks of the text library over large inputs: the line reader, the field splitter and
// the callsign search, each in bytes per second.
#include "common/fields.hpp"
#include "common/ledger.hpp"
#include "common/textread.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Builds two ledgers of a million lines, each once and on first use, and runs the library's calls
// over them. The first is also written to a temporary file for the benchmarks that take a path.
// Each benchmark fetches its text or path before the timing loop, so building the data is not
// measured. The results go to DoNotOptimize so that the compiler cannot drop the work. The
// callsigns searched for stand on the last line, so a search that starts at the top has the whole
// ledger to pass.
constexpr int lineCount = 1000000;

// A ledger of a million lines with the station N0CALL last, as text and as a file.
const std::string& ledgerText()
{
    // The static is filled on the first call and shared by reference afterwards, so every
    // benchmark sees the same bytes.
    static const std::string text = [] {
        std::string lines;
        char line[64];
        // The loop writes 999,999 lines, from K1XY to K999999XY, and the N0CALL line makes the
        // million.
        for (int index = 1; index < lineCount; ++index) {
            // The longest line here is 33 bytes, so nothing is cut, and the length that snprintf
            // returns leaves out its closing NUL.
            const int length =
                std::snprintf(line, sizeof line, "K%dXY;10.00;5.00;01-01-2020\r\n", index);
            lines.append(line, static_cast<std::size_t>(length));
        }
        lines += "N0CALL;100.00;25.00;01-01-2020\r\n";
        return lines;
    }();
    return text;
}

// A ledger where every callsign begins with VE2, the station's own prefix (and none but the last
// is VE2AMY): a search that looks for the first letter stops at every line.
const std::string& sharedPrefixText()
{
    static const std::string text = [] {
        std::string lines;
        char line[64];
        // Index 1 gives VE2BABA. The third varying letter runs only from B to X, so no line before
        // the last can hold VE2AMY, which needs a Y there.
        for (int index = 1; index < lineCount; ++index) {
            const int length =
                std::snprintf(line, sizeof line, "VE2%c%c%cA;10.00;5.00;01-01-2020\r\n",
                              'A' + index % 26, 'A' + index / 26 % 26, 'B' + index / 676 % 23);
            lines.append(line, static_cast<std::size_t>(length));
        }
        lines += "VE2AMY;100.00;25.00;01-01-2020\r\n";
        return lines;
    }();
    return text;
}

// Removes the file before the directory, because rmdir takes only an empty one.
struct TemporaryFile {
    std::string directory;
    std::string path;
    ~TemporaryFile()
    {
        std::remove(path.c_str());
        ::rmdir(directory.c_str());
    }
};

const std::string& ledgerFile()
{
    // Being static, it lives until the program exits, and its destructor then clears the file
    // away.
    static TemporaryFile file = [] {
        // mkdtemp writes the unique name over the six X characters, so this has to be a writable
        // array.
        char pattern[] = "/tmp/textfile_bench.XXXXXX";
        TemporaryFile made;
        made.directory = ::mkdtemp(pattern);
        made.path = made.directory + "/KITTY.DAT";
        std::FILE* out = std::fopen(made.path.c_str(), "wb");
        std::fwrite(ledgerText().data(), 1, ledgerText().size(), out);
        std::fclose(out);
        return made;
    }();
    return file.path;
}

void readLineViews(benchmark::State& state)
{
    const std::string& path = ledgerFile();
    for (auto _ : state) {
        // Opened anew for each pass, because the pass before has read its reader to the end; the
        // time of opening counts too.
        TextReader file = openTextReader(path);
        std::size_t lines = 0;
        for (LineView line = readLineView(file); !line.endOfInput; line = readLineView(file))
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    // The file holds the same bytes as the text, 32,888,894 in one pass, so the text's size serves
    // for the rate.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ledgerText().size()));
}
BENCHMARK(readLineViews)->Unit(benchmark::kMillisecond);

// The same loop as readLineViews but through readLine, so the two rates can be compared; summing
// the sizes makes use of each line's text.
void readLineCopies(benchmark::State& state)
{
    const std::string& path = ledgerFile();
    for (auto _ : state) {
        TextReader file = openTextReader(path);
        std::size_t bytes = 0;
        for (LineRead line = readLine(file); !line.endOfInput; line = readLine(file))
            bytes += line.text.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ledgerText().size()));
}
BENCHMARK(readLineCopies)->Unit(benchmark::kMillisecond);

// Every field of the whole ledger text, split on ";" from one shared position.
void nextFieldOverText(benchmark::State& state)
{
    const std::string& text = ledgerText();
    for (auto _ : state) {
        // A new splitter starts at position 0; one kept from the pass before would already stand
        // at the end.
        FieldSplitter splitter;
        std::size_t fields = 0;
        // Only ";" divides, so a line's last field runs on into the next line, as in "01-01-2020",
        // CR LF, "K2XY". Three delimiters a line make 3,000,001 fields.
        while (splitter.position < text.size()) {
            benchmark::DoNotOptimize(nextField(splitter, text));
            ++fields;
        }
        benchmark::DoNotOptimize(fields);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ledgerText().size()));
}
BENCHMARK(nextFieldOverText)->Unit(benchmark::kMillisecond);

// The password list's search: the lines that begin with "*" or the callsign's first letter.
void findLinesStartingWith(benchmark::State& state)
{
    const std::string& path = ledgerFile();
    for (auto _ : state) {
        TextReader file = openTextReader(path);
        std::size_t lines = 0;
        // Every line but the last begins with K, so the count is 1 and nearly all the time goes
        // into passing lines over.
        while (const std::optional<LineView> line = findLineStartingWith(file, "*Nn"))
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ledgerText().size()));
}
BENCHMARK(findLinesStartingWith)->Unit(benchmark::kMillisecond);

void findCallsignInText(benchmark::State& state)
{
    const std::string& text = ledgerText();
    // The search looks for the final L of N0CALL, a letter that no earlier line contains, so this
    // is almost one unbroken memchr sweep.
    for (auto _ : state)
        benchmark::DoNotOptimize(findCallsign(text, "N0CALL"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(findCallsignInText)->Unit(benchmark::kMillisecond);

// The plain substring search, for comparison with the search by the last letter.
void stringFindInText(benchmark::State& state)
{
    const std::string& text = ledgerText();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::string_view(text).find("N0CALL"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(stringFindInText)->Unit(benchmark::kMillisecond);

void findCallsignSharedPrefix(benchmark::State& state)
{
    const std::string& text = sharedPrefixText();
    // The search looks for Y, which only the first two varying letters can supply, in about 7.5
    // percent of the lines; each one costs a failed comparison.
    for (auto _ : state)
        benchmark::DoNotOptimize(findCallsign(text, "VE2AMY"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(findCallsignSharedPrefix)->Unit(benchmark::kMillisecond);

// The counterpart of findCallsignSharedPrefix, over the same text and for the same callsign.
void stringFindSharedPrefix(benchmark::State& state)
{
    const std::string& text = sharedPrefixText();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::string_view(text).find("VE2AMY"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(stringFindSharedPrefix)->Unit(benchmark::kMillisecond);

void findLedgerRecordInFile(benchmark::State& state)
{
    const std::string& path = ledgerFile();
    for (auto _ : state) {
        // Made anew for each pass so that no position is carried over from the search before.
        FieldSplitter splitter;
        benchmark::DoNotOptimize(findLedgerRecord(path, "N0CALL", splitter));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ledgerText().size()));
}
BENCHMARK(findLedgerRecordInFile)->Unit(benchmark::kMillisecond);

void fileContainsMember(benchmark::State& state)
{
    const std::string& path = ledgerFile();
    // Takes the path rather than an open reader, so whatever it does to reach the file's content
    // is timed as well.
    for (auto _ : state)
        benchmark::DoNotOptimize(fileContains(path, "N0CALL"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ledgerText().size()));
}
BENCHMARK(fileContainsMember)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main, which runs the benchmarks that the BENCHMARK lines registered before it started.
BENCHMARK_MAIN();
