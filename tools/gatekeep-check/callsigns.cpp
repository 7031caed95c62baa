// Callsigns in the sysop's texts: their shape, where they stand, and the findings that every list
// of callsigns shares.
#include "tools/gatekeep-check/callsigns.hpp"

#include "common/fields.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace {

// The bytes of a word, as a table.
struct WordBytes {
    bool bytes[256] = {};
    // Filled at compile time, as wordBytes is constexpr. It must accept the same bytes as
    // isWordByte: the file reader below uses this table, and wordsOf uses the function.
    constexpr WordBytes()
    {
        for (int byte = 0; byte < 256; ++byte)
            bytes[byte] = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9');
    }
};
constexpr WordBytes wordBytes;

bool hasLowerCase(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char b) { return b >= 'a' && b <= 'z'; });
}

// A run longer than this comes in pieces; each piece after the first repeats the last bytes of
// the one before, more than a callsign (at most 251 letters and digits) holds.
constexpr std::size_t longestPiece = 512;
constexpr std::size_t pieceOverlap = 256;

} // namespace

bool isLetter(char byte)
{
    return byte >= 'A' && byte <= 'Z';
}

bool isDigit(char byte)
{
    return byte >= '0' && byte <= '9';
}

// Bytes above 127 fail every range, whether char is signed or not, so an accented letter ends a
// word.
bool isWordByte(char byte)
{
    return isLetter(byte) || isDigit(byte) || (byte >= 'a' && byte <= 'z');
}

// Parsed from the end, where the suffix letters are unambiguous: 2E0ABC gives the suffix ABC, the
// digit 0 and the prefix 2E, whose own leading digit is left for the last test.
bool looksLikeCallsign(const std::string& word)
{
    // The parts alone would allow nine bytes (3 + 2 + 4), so this bound also refuses a callsign
    // with every part at its longest.
    if (word.size() < 3 || word.size() > 8)
        return false;
    std::size_t index = word.size();
    std::size_t suffix = 0;
    while (index > 0 && isLetter(word[index - 1])) {
        --index;
        ++suffix;
    }
    std::size_t digits = 0;
    while (index > 0 && isDigit(word[index - 1])) {
        --index;
        ++digits;
    }
    if (suffix < 1 || suffix > 4 || digits < 1 || digits > 2 || index < 1 || index > 3)
        return false;
    const std::string prefix = word.substr(0, index);
    return std::all_of(prefix.begin(), prefix.end(),
                       [](char b) { return isLetter(b) || isDigit(b); }) &&
           std::any_of(prefix.begin(), prefix.end(), isLetter);
}

std::vector<Word> wordsOf(const std::string& text)
{
    std::vector<Word> words;
    std::size_t index = 0;
    while (index < text.size()) {
        if (!isWordByte(text[index])) {
            ++index;
            continue;
        }
        const std::size_t start = index;
        while (index < text.size() && isWordByte(text[index]))
            ++index;
        words.push_back({text.substr(start, index - start), start});
    }
    return words;
}

// Stops at the first other byte, so blanks that stand before a final CR or LF stay.
std::string trimmedEnd(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// The run being built outlives each block, so a word that straddles two blocks still arrives
// whole, with the offset and line of its first byte.
void forEachWordOf(const DosFile& file, const std::function<void(const WordPiece&)>& take)
{
    std::string run;
    run.reserve(longestPiece);
    std::uint64_t runOffset = 0;
    std::size_t runLine = 1;
    bool split = false;
    std::size_t line = 1;
    auto flush = [&](bool last) {
        // A piece that is not the last leaves its final 256 starts to the next piece, which
        // repeats those bytes; the last piece has no successor, so every start in it counts. The
        // view points into `run`, which changes as soon as the call returns.
        take({run, runOffset, runLine, last && !split,
              last ? run.size() : run.size() - pieceOverlap});
    };
    if (file.state != FileState::Read)
        return;
    forEachBlock(file.path, [&](std::string_view block, std::uint64_t offset) {
        std::size_t index = 0;
        while (index < block.size()) {
            if (!wordBytes.bytes[static_cast<unsigned char>(block[index])]) {
                if (!run.empty()) {
                    flush(true);
                    run.clear();
                    split = false;
                }
                // LF is no word byte, so every line end passes through here and none is missed
                // inside a run.
                line += block[index] == '\n' ? 1 : 0;
                ++index;
                continue;
            }
            // A span of the run: taken in as much of it at once as a piece holds.
            std::size_t end = index;
            while (end < block.size() && wordBytes.bytes[static_cast<unsigned char>(block[end])])
                ++end;
            if (run.empty()) {
                runOffset = offset + index;
                runLine = line;
            }
            while (index < end) {
                // `run` is shorter than longestPiece whenever this is reached, so at least one
                // byte is taken and the loop advances.
                const std::size_t taken = std::min(end - index, longestPiece - run.size());
                run.append(block.data() + index, taken);
                index += taken;
                if (run.size() < longestPiece)
                    continue;
                // A run of 600 bytes gives a piece of 512 with 256 fresh starts, then one of 344
                // at offset 256 with all its starts fresh. Neither is whole. A run of exactly 512
                // is split too, since its end is not known yet.
                flush(false);
                split = true;
                run.erase(0, longestPiece - pieceOverlap);
                runOffset += longestPiece - pieceOverlap;
            }
        }
    });
    // A file that ends inside a word has no separator to flush it.
    if (!run.empty())
        flush(true);
}

// Offsets here count from the start of `text`, not of any file that it came from.
void forEachWordOf(const std::string& text, std::size_t editorLine,
                   const std::function<void(const WordPiece&)>& take)
{
    for (const Word& word : wordsOf(text))
        take({word.text, word.offset, editorLine, true, word.text.size()});
}

namespace {

// Needs a byte after `at`. The first byte is the high half: "W1" gives 0x5731. The casts keep a
// byte above 127 from becoming a negative index.
std::size_t pairAt(std::string_view text, std::size_t at)
{
    return static_cast<std::size_t>(static_cast<unsigned char>(text[at])) << 8 |
           static_cast<unsigned char>(text[at + 1]);
}

} // namespace

// The search keeps a pointer to `stations`, and when hashed also views of its strings, so the set
// must outlive the search and lose no station meanwhile.
StationSearch stationSearchFor(const std::set<std::string>& stations, TextLength length)
{
    StationSearch search;
    search.stations = &stations;
    search.hashed = length == TextLength::Long;
    if (search.hashed)
        search.wanted.insert(stations.begin(), stations.end());
    for (const std::string& station : stations) {
        search.lengths.insert(station.size());
        if (station.size() == 1)
            search.singles.set(static_cast<unsigned char>(station[0]));
        else if (!station.empty())
            search.firstPairs.set(pairAt(station, 0));
    }
    return search;
}

namespace {

// Both forms answer the same question: is this a station not yet seen as a whole run?
bool isWanted(const StationSearch& search, std::string_view part)
{
    if (search.hashed)
        return search.wanted.count(part) != 0;
    const std::string text(part);
    return search.stations->count(text) != 0 && search.seenAsWord.count(text) == 0;
}

// Also drops an occurrence recorded earlier, so the result does not depend on whether the whole
// word or the longer run comes first in the text.
void seeAsWord(StationSearch& search, std::string_view word)
{
    if (!isWanted(search, word))
        return;
    if (search.hashed)
        search.wanted.erase(word);
    else
        search.seenAsWord.emplace(word);
    search.found.erase(std::string(word));
}

} // namespace

// Pieces must come in the order of the text for `found` to hold first occurrences. With W1AW as a
// station, the run W1AWX records W1AW at the run's offset with W1AWX as its word; a later W1AW
// standing alone removes it.
void searchStationsIn(StationSearch& search, const WordPiece& piece)
{
    const std::string_view run = piece.text;
    if (piece.whole)
        seeAsWord(search, run);
    for (std::size_t start = 0; start < piece.freshStarts; ++start) {
        // The test for the last byte comes before pairAt, which would otherwise read past the end
        // of the run.
        if (!search.singles.test(static_cast<unsigned char>(run[start])) &&
            (start + 1 == run.size() || !search.firstPairs.test(pairAt(run, start))))
            continue;
        for (const std::size_t length : search.lengths) {
            // The lengths are in ascending order, so once one does not fit, no later one does.
            if (length > run.size() - start)
                break;
            const std::string_view part = run.substr(start, length);
            if ((piece.whole && length == run.size()) || !isWanted(search, part))
                continue;
            // try_emplace leaves an existing entry alone, which keeps the first place found.
            search.found.try_emplace(
                std::string(part),
                Occurrence{piece.offset + start, piece.editorLine, std::string(run)});
        }
    }
}

void collectStation(CheckRun& run, const WordPiece& piece)
{
    if (piece.whole && looksLikeCallsign(std::string(piece.text)))
        run.stations.insert(std::string(piece.text));
}

// The line number is a filler: collectStation reads only the text of the piece and whether it is
// whole.
void collectStations(CheckRun& run, const std::string& text)
{
    forEachWordOf(text, 1, [&run](const WordPiece& piece) { collectStation(run, piece); });
}

void checkLowerCaseCallsign(CheckRun& run, const std::string& name, const WordPiece& piece,
                            const std::string& where)
{
    // Nothing longer than 8 bytes can pass looksLikeCallsign, so such words are dropped before
    // being copied.
    if (!piece.whole || piece.text.size() > 8)
        return;
    const std::string word(piece.text);
    // One lower-case letter is enough, so W1aw is reported as well as w1aw. A plain word such as
    // hello is not: in upper case it has no digit.
    if (!hasLowerCase(word) || !looksLikeCallsign(upperCase(word)))
        return;
    addFinding(run, name, piece.editorLine, Severity::Warning,
               "the callsign " + quoted(word) + " is in lower case: " + where +
                   " matches callsigns case-sensitively and callsigns are upper case, so it "
                   "names nobody; write " +
                   upperCase(word));
}

void checkLowerCaseCallsigns(CheckRun& run, const std::string& name, std::size_t line,
                             const std::string& text, const std::string& where)
{
    forEachWordOf(text, line,
                  [&](const WordPiece& piece) { checkLowerCaseCallsign(run, name, piece, where); });
}
