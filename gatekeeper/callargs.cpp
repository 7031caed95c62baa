// The gatekeeper's command line: the words that the host passes, and the verdicts it acts on.
#include "gatekeeper/callargs.hpp"

#include "common/numbers.hpp"

#include <vector>

namespace {

constexpr int maximumWords = 40;
// The longest callsign whose files (the callsign and ".PSW" or ".NOV") a file name can still hold.
constexpr std::size_t longestCallsign = 251;

} // namespace

CallArgs parseCallArgs(std::string_view commandTail, FieldSplitter& splitter)
{
    setDelimiter(splitter, ' ');
    std::vector<std::string> words;
    // Words past the fortieth stay unread in the splitter, so a reply holds at most 34 words (7 to
    // 40).
    while (words.size() < maximumWords) {
        std::string word = nextField(splitter, commandTail);
        // An empty field ends the list, whatever follows it.
        if (word.empty())
            break;
        words.push_back(std::move(word));
    }
    // Counts from 1, as the host's words do. The view points into words, which must not change
    // from here on.
    auto word = [&words](std::size_t number) -> std::string_view {
        return number <= words.size() ? std::string_view(words[number - 1]) : std::string_view();
    };

    CallArgs args;
    const std::string_view first = word(1);
    // Without a "-", find gives npos and substr keeps the whole word: "ab1cd-7" and "ab1cd" both
    // become "AB1CD", while "-7" leaves the callsign empty.
    args.callsign = upperCase(first.substr(0, first.find('-')));
    args.callCounter = parseNumber(word(2));
    args.newUserFlag = parseNumber(word(4));
    args.gateValue = parseNumber(word(6));
    args.pendingFileName = args.callsign + ".PSW";
    for (std::size_t number = 7; number <= words.size(); ++number) {
        if (number > 7)
            args.replyText += ' ';
        args.replyText += words[number - 1];
    }
    // The cast matters where char is signed: an accented byte such as 0x82 would count as negative
    // and be cut off. Only one byte goes.
    if (!args.replyText.empty() && static_cast<unsigned char>(args.replyText.back()) < 32)
        args.replyText.pop_back();
    return args;
}

bool isPlainCallsign(std::string_view callsign)
{
    // 251 bytes and a four-byte ending such as ".PSW" make 255, the usual limit of a file name.
    if (callsign.empty() || callsign.size() > longestCallsign)
        return false;
    // Lower case fails here, so the callsign must already be upper-cased, as parseCallArgs does.
    // Refusing "/" and "." keeps the file names built from it inside the current directory.
    for (const char byte : callsign) {
        const bool letter = byte >= 'A' && byte <= 'Z';
        const bool digit = byte >= '0' && byte <= '9';
        if (!letter && !digit)
            return false;
    }
    return true;
}

int exitCodeOf(Verdict verdict)
{
    // The enumerators' numbers are the exit codes themselves; renumbering Verdict changes what the
    // host is told.
    return static_cast<int>(verdict);
}
