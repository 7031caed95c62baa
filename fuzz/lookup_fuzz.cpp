// The password list of any bytes, searched for a callsign, held to the rules read byte by byte
// and to the rule that takes it line by line.
#include "model.hpp"
#include "support.hpp"

#include "../gatekeeper/password.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Input part 0 is the callsign, the rest (NULs kept) the list.
    const std::string_view input = bytesOf(data, size);
    const std::size_t cut = input.find('\0');
    if (cut == std::string_view::npos)
        return 0;
    const std::string callsign(input.substr(0, cut));
    const std::string list(input.substr(cut + 1));
    const std::string& dir = freshScratch();
    putFiles(dir, {{"PSWD.LIS", list}});
    PasswordLookup lookup;
    (void)catchingOutput(dir, [&] { lookup = lookupPassword(callsign); });

    const ModelLookup expected = modelLookup(list, callsign);
    FUZZ_CHECK(!lookup.listUnreadable);
    FUZZ_CHECK(lookup.hasDefault == expected.hasDefault);
    FUZZ_CHECK(lookup.defaultPassword == expected.defaultPassword);
    FUZZ_CHECK(lookup.password == (expected.listed ? expected.password : expected.defaultPassword));
    if (expected.listed || expected.hasDefault)
        FUZZ_CHECK(lookup.plainPassword == expected.plain);
    // The rule line by line, as gatekeep-check takes the list, finds what the block search finds.
    PasswordLookup byLines;
    ModelReader reader{list};
    for (;;) {
        const ModelLine line = modelReadLine(reader);
        if (endsPasswordSearch(
                takePasswordLine(LineView{line.text, line.endOfInput}, callsign, byLines)))
            break;
    }
    FUZZ_CHECK(byLines.hasDefault == lookup.hasDefault);
    FUZZ_CHECK(byLines.defaultPassword == lookup.defaultPassword);
    FUZZ_CHECK(byLines.password == lookup.password);
    FUZZ_CHECK(byLines.plainPassword == lookup.plainPassword);
    FUZZ_CHECK(filesBelow(dir) == (Files{{"PSWD.LIS", list}}));
    return 0;
}
