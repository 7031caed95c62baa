// The line readers over any bytes, with lines placed across the 64 KiB block boundary, held to
// the rules read one byte at a time.
#include "model.hpp"
#include "support.hpp"

#include "../common/textfile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the calls, the second how far before the block boundary the input's
    // own bytes begin (none: the input alone).
    const std::uint8_t calls = data[0];
    const std::size_t lead = data[1] < 128 ? 0 : 65536 - (data[1] - 128) * 3;
    std::string content;
    while (content.size() + 6 <= lead)
        content += "ab #\r\n";
    content.resize(lead, 'z');
    content.append(bytesOf(data + 2, size - 2));

    const std::string& dir = freshScratch();
    const std::string name = dir + "/FILE.TXT";
    putFiles(dir, {{"FILE.TXT", content}});
    FUZZ_CHECK(readWholeFile(name) == content);

    TextFile file = openTextFile(name, OpenMode::Input);
    ModelReader model{content};
    for (unsigned step = 0; step < 100000; ++step) {
        const unsigned call = (calls >> (step % 4 * 2)) & 3;
        FUZZ_CHECK(atEndOfInput(file) == modelAtEnd(model));
        if (call == 1) {
            FUZZ_CHECK(nextNonCommentLine(file) == modelNextNonComment(model));
        } else {
            const LineRead line = readLine(file);
            const ModelLine expected = modelReadLine(model);
            FUZZ_CHECK(line.text == expected.text);
            FUZZ_CHECK(line.endOfInput == expected.endOfInput);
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
