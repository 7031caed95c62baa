// Callsigns in the sysop's texts: their shape, where they stand, and the findings that every list
// of callsigns shares.
#include "callsigns.hpp"

#include "common/fields.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace {

bool isWordByte(char byte)
{
    return isLetter(byte) || isDigit(byte) || (byte >= 'a' && byte <= 'z');
}

bool hasLowerCase(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char b) { return b >= 'a' && b <= 'z'; });
}

template <typename LineOf>
void checkLowerCaseWords(CheckRun& run, const std::string& name, const std::string& text,
                         const std::string& where, LineOf lineOf)
{
    for (const Word& word : wordsOf(text)) {
        if (!hasLowerCase(word.text) || !looksLikeCallsign(upperCase(word.text)))
            continue;
        addFinding(run, name, lineOf(word.offset), Severity::Warning,
                   "the callsign " + quoted(word.text) + " is in lower case: " + where +
                       " matches callsigns case-sensitively and callsigns are upper case, so it "
                       "names nobody; write " +
                       upperCase(word.text));
    }
}

} // namespace

bool isLetter(char byte)
{
    return byte >= 'A' && byte <= 'Z';
}

bool isDigit(char byte)
{
    return byte >= '0' && byte <= '9';
}

bool looksLikeCallsign(const std::string& word)
{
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

std::string wordAround(const std::string& text, std::size_t offset)
{
    std::size_t start = offset;
    while (start > 0 && isWordByte(text[start - 1]))
        --start;
    std::size_t end = offset;
    while (end < text.size() && isWordByte(text[end]))
        ++end;
    return text.substr(start, end - start);
}

std::string trimmedEnd(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\0'))
        text.pop_back();
    return text;
}

std::map<std::string, Occurrence> stationsIn(const std::string& text,
                                             const std::set<std::string>& stations)
{
    std::unordered_set<std::string_view> wanted(stations.begin(), stations.end());
    std::size_t longest = 0;
    for (const std::string& station : stations)
        longest = std::max(longest, station.size());
    std::map<std::string, Occurrence> found;
    for (const Word& word : wordsOf(text)) {
        const std::string_view run = word.text;
        for (std::size_t start = 0; start < run.size(); ++start) {
            for (std::size_t length = 1; length <= longest && start + length <= run.size();
                 ++length) {
                const std::string_view part = run.substr(start, length);
                if (wanted.count(part) == 0)
                    continue;
                const auto [entry, fresh] =
                    found.try_emplace(std::string(part), Occurrence{word.offset + start, false});
                (void)fresh;
                if (length == run.size())
                    entry->second.asWord = true;
            }
        }
    }
    return found;
}

void collectStations(CheckRun& run, const std::string& text)
{
    for (const Word& word : wordsOf(text))
        if (looksLikeCallsign(word.text))
            run.stations.insert(word.text);
}

void checkLowerCaseCallsigns(CheckRun& run, const std::string& name, std::size_t line,
                             const std::string& text, const std::string& where)
{
    checkLowerCaseWords(run, name, text, where, [line](std::size_t) { return line; });
}

void checkLowerCaseCallsigns(CheckRun& run, const std::string& name, const EditorLines& lines,
                             const std::string& text, const std::string& where)
{
    checkLowerCaseWords(run, name, text, where,
                        [&lines](std::size_t offset) { return editorLineAt(lines, offset); });
}
