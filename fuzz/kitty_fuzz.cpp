// One whole KITTY run with a ledger and an address file built from the input: exit code 0, lines
// ended by CR LF, and no file written.
#include "fuzz/support.hpp"

#include "common/commandtail.hpp"
#include "status/report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Input part 0: the command tail; part 1: the ledger; part 2: the address file.
    std::vector<std::string> parts = partsOf(bytesOf(data, size));
    parts.resize(3);
    std::string argument = parts[0];
    char* argv[] = {const_cast<char*>("KITTY"), argument.data(), nullptr};
    const std::string tail = commandTailFrom(argument.empty() ? 1 : 2, argv);

    Files before;
    if (!parts[1].empty())
        before["ZOX/KITTY.DAT"] = parts[1];
    if (!parts[2].empty())
        before["ZOX/KITTY.CNF"] = parts[2];
    const std::string& dir = freshScratch();
    putFiles(dir, before);
    int exitCode = -1;
    const std::string shown =
        catchingOutput(dir, [&] { exitCode = runStatusReport(tail, dir + "/ZOX"); });

    FUZZ_CHECK(exitCode == 0);
    FUZZ_CHECK(sentinelIntact());
    Files expected = before;
    if (!before.empty())
        expected["ZOX"] = "<dir>";
    FUZZ_CHECK(filesBelow(dir) == expected);
    FUZZ_CHECK(shown.starts_with("KITTY 1.1\r\n") && shown.ends_with("\r\n"));
    for (std::size_t at = shown.find('\r'); at != std::string::npos; at = shown.find('\r', at + 1))
        FUZZ_CHECK(at + 1 < shown.size() && shown[at + 1] == '\n');
    return 0;
}
