// The field splitter, the number parser and writer, upper case and the callsign search.
#include "fuzz/model.hpp"
#include "fuzz/support.hpp"

#include "common/fields.hpp"
#include "common/numbers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Input part 0: the delimiter, then one byte per call (low bit set: reset before it); the other
    // parts are the texts, passed in turn without a reset unless one is asked for.
    const std::vector<std::string> parts = partsOf(bytesOf(data, size));
    if (parts.size() < 2 || parts[0].empty())
        return 0;
    FieldSplitter splitter;
    ModelSplitter model;
    setDelimiter(splitter, parts[0][0]);
    model.delimiter = parts[0][0];
    for (std::size_t call = 1; call < parts[0].size() + 1; ++call) {
        const std::string& text = parts[1 + call % (parts.size() - 1)];
        if (call < parts[0].size() && (parts[0][call] & 1)) {
            resetPosition(splitter);
            model.position = 0;
        }
        FUZZ_CHECK(nextField(splitter, text) == modelNextField(model, text));
        FUZZ_CHECK(splitter.position == model.position);
    }
    for (std::size_t index = 1; index < parts.size(); ++index) {
        const std::string& text = parts[index];
        const std::int16_t number = parseNumber(text);
        FUZZ_CHECK(number == modelParseNumber(text));
        const std::string written = formatNumber(number);
        FUZZ_CHECK(written == (number >= 0 ? " " : "") + std::to_string(number));
        FUZZ_CHECK(parseNumber(written) == number);
        const std::string upper = upperCase(text);
        FUZZ_CHECK(upper.size() == text.size());
        for (std::size_t at = 0; at < text.size(); ++at) {
            const char byte = text[at];
            FUZZ_CHECK(upper[at] == (byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte));
        }
        const std::string& callsign = parts[index % (parts.size() - 1) + 1];
        FUZZ_CHECK(containsCallsign(text, callsign) ==
                   (!callsign.empty() && text.find(callsign) != std::string::npos));
    }
    return 0;
}
