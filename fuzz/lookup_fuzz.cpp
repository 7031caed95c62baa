// The password list of any bytes, searched for a callsign, held to the rules read byte by byte
// and to the rule that takes it line by line.
#include "fuzz/model.hpp"
#include "fuzz/support.hpp"

#include "common/textread.hpp"
#include "gatekeeper/password.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Input part 0 is the callsign, the rest (NULs kept) the list.
    const std::string_view input = bytesOf(data, size);
    const std::size_t cut = input.find('\0');
    if (cut == std::string_view::npos)
        return 0;
    const std::string callsign(input.substr(0, cut));
    // The list as it came, and for one input in four again with its first line made longer than
    // a reader holds, just after its first byte (which decides whether the search looks at it).
    std::vector<std::string> lists = {std::string(input.substr(cut + 1))};
    if (size % 4 == 0) {
        lists.push_back(lists.front());
        lists.back().insert(std::min<std::size_t>(1, lists.back().size()), lineLengthLimit, 'x');
    }
    for (const std::string& list : lists) {
        const std::string& dir = freshScratch();
        putFiles(dir, {{"PSWD.LIS", list}});
        PasswordLookup lookup;
        (void)catchingOutput(dir, [&] { lookup = lookupPassword(callsign); });

        const ModelLookup expected = modelLookup(list, callsign);
        FUZZ_CHECK(lookup.listUnreadable == expected.unreadable);
        if (!expected.unreadable) {
            FUZZ_CHECK(lookup.hasDefault == expected.hasDefault);
            FUZZ_CHECK(lookup.defaultPassword == expected.defaultPassword);
            FUZZ_CHECK(lookup.password ==
                       (expected.listed ? expected.password : expected.defaultPassword));
            if (expected.listed || expected.hasDefault)
                FUZZ_CHECK(lookup.plainPassword == expected.plain);
        }
        // The rule line by line, as gatekeep-check takes the list, finds what the block search
        // finds.
        PasswordLookup byLines;
        ModelReader reader{list};
        for (;;) {
            const ModelLine line = modelReadLine(reader);
            if (endsPasswordSearch(takePasswordLine(LineView{line.text, line.endOfInput, line.cut},
                                                    callsign, byLines)))
                break;
        }
        FUZZ_CHECK(byLines.listUnreadable == lookup.listUnreadable);
        FUZZ_CHECK(byLines.hasDefault == lookup.hasDefault);
        FUZZ_CHECK(byLines.defaultPassword == lookup.defaultPassword);
        FUZZ_CHECK(byLines.password == lookup.password);
        FUZZ_CHECK(byLines.plainPassword == lookup.plainPassword);
        FUZZ_CHECK(filesBelow(dir) == (Files{{"PSWD.LIS", list}}));
    }
    return 0;
}
