// The line readers and the block searches over any bytes, with lines placed across the 64 KiB
// block boundary, held to the rules read one byte at a time; so is the look at every line.
#include "fuzz/model.hpp"
#include "fuzz/support.hpp"

#include "common/textread.hpp"

#include <vector>

namespace {

// What the searches look for: texts of the callsign kind, line ends and ^Z, and (first) a few of
// the input's own bytes, which the file is sure to hold.
std::string searchedText(std::string_view own, unsigned step)
{
    static const char* const fixed[] = {"N0CALL", "a", "\nN", "#", "\r", "z\x1A", ""};
    if (step % 2 == 0 && !own.empty())
        return std::string(own.substr(step / 2 % own.size(), 1 + step % 3));
    return fixed[step / 2 % std::size(fixed)];
}

std::string firstBytesOf(std::string_view own, unsigned step)
{
    static const char* const fixed[] = {"*Nn", "#", "\n", "\r*", "ab #;N0"};
    std::string bytes = fixed[step % std::size(fixed)];
    if (step % 3 == 0 && !own.empty())
        bytes += own[step % own.size()];
    return bytes;
}

void checkFound(const std::optional<LineView>& found, const std::optional<ModelLine>& expected)
{
    FUZZ_CHECK(found.has_value() == expected.has_value());
    if (found) {
        FUZZ_CHECK(found->text == expected->text);
        FUZZ_CHECK(found->endOfInput == expected->endOfInput);
        FUZZ_CHECK(found->cut == expected->cut);
    }
}

// The look at every line, against the lines read whole one at a time: the first line with a lone
// LF or longer than a reader holds ends it, and each line that holds the text, letters in either
// case, is offered until one is taken (here the second offered, a rule that knows nothing of
// the lines).
void checkEveryLine(const std::string& name, std::string_view content, const std::string& text)
{
    TextReader file = openTextReader(name);
    std::vector<std::string> offered;
    const EveryLineSearch search = searchEveryLine(file, text, [&offered](std::string_view line) {
        offered.emplace_back(line);
        return offered.size() == 2;
    });
    const auto upper = [](std::string_view bytes) {
        std::string upper(bytes);
        for (char& byte : upper) {
            if (byte >= 'a' && byte <= 'z')
                byte = static_cast<char>(byte - 'a' + 'A');
        }
        return upper;
    };
    const bool searched = !text.empty() && text.find_first_of("\r\n\x1A") == std::string::npos;
    ModelReader model{content};
    LineFault fault = LineFault::None;
    std::vector<std::string> expected;
    long long lastEnded = 0;
    while (!modelAtEnd(model)) {
        const std::size_t start = model.at;
        const ModelLine line = modelReadWholeLine(model);
        if (line.text.size() > lineLengthLimit) {
            fault = LineFault::LongLine;
            break;
        }
        if (line.text.find('\n') != std::string::npos) {
            fault = LineFault::LoneLineFeed;
            break;
        }
        const std::size_t end = start + line.text.size();
        if (end < content.size() && content[end] == '\r')
            lastEnded = static_cast<long long>(start);
        if (searched && expected.size() < 2 &&
            upper(line.text).find(upper(text)) != std::string::npos)
            expected.push_back(line.text);
    }
    FUZZ_CHECK(search.fault == fault);
    FUZZ_CHECK(offered == expected);
    FUZZ_CHECK(search.taken == (expected.size() == 2));
    FUZZ_CHECK(fault != LineFault::None || search.lastEndedLineOffset == lastEnded);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the calls, the second how far before the block boundary the input's
    // own bytes begin (none: the input alone), after short lines, or (from 64 to 127) as the
    // continuation of one line that begins with "N" and comes near the most that a reader holds.
    const std::uint8_t calls = data[0];
    std::string content;
    if (data[1] >= 128) {
        const std::size_t lead = 65536 - (data[1] - 128) * 3;
        while (content.size() + 6 <= lead)
            content += "ab #\r\n";
        content.resize(lead, 'z');
    } else if (data[1] >= 64) {
        content = "N";
        content.resize(lineLengthLimit - (data[1] - 64) * 2, 'z');
    }
    content.append(bytesOf(data + 2, size - 2));
    const std::string_view own = bytesOf(data + 2, size - 2);

    const std::string& dir = freshScratch();
    const std::string name = dir + "/FILE.TXT";
    putFiles(dir, {{"FILE.TXT", content}});
    FUZZ_CHECK(readWholeFile(name) == content);
    for (unsigned step = 0; step < 4; ++step) {
        const std::string text = searchedText(own, step);
        FUZZ_CHECK(fileContains(name, text) ==
                   (!text.empty() && content.find(text) != std::string::npos));
    }

    for (unsigned step = 0; step < 2; ++step)
        checkEveryLine(name, content, searchedText(own, step));

    TextReader file = openTextReader(name);
    ModelReader model{content};
    for (unsigned step = 0; step < 100000; ++step) {
        const unsigned call = (calls >> (step % 4 * 2)) & 3;
        FUZZ_CHECK(atEndOfInput(file) == modelAtEnd(model));
        if (call == 1) {
            FUZZ_CHECK(nextNonCommentLine(file) == modelNextNonComment(model));
        } else if (call == 2) {
            const std::string text = searchedText(own, step);
            checkFound(findLineContaining(file, text), modelFindContaining(model, text));
        } else if (call == 3) {
            const std::string firstBytes = firstBytesOf(own, step);
            checkFound(findLineStartingWith(file, firstBytes),
                       modelFindStartingWith(model, firstBytes));
        } else {
            const LineRead line = readLine(file);
            const ModelLine expected = modelReadLine(model);
            FUZZ_CHECK(line.text == expected.text);
            FUZZ_CHECK(line.endOfInput == expected.endOfInput);
            FUZZ_CHECK(line.cut == expected.cut);
        }
        if (modelAtEnd(model)) {
            FUZZ_CHECK(atEndOfInput(file));
            const LineRead after = readLine(file);
            FUZZ_CHECK(after.text.empty() && after.endOfInput);
            break;
        }
    }
    FUZZ_CHECK(!file.readFailed);
    return 0;
}
