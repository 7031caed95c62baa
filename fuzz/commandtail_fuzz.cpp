// The command tail and the words of the gatekeeper's command line, from arguments of any bytes.
#include "fuzz/support.hpp"

#include "common/commandtail.hpp"
#include "gatekeeper/callargs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments = partsOf(bytesOf(data, size));
    arguments.insert(arguments.begin(), "GATEKEEP");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string tail = commandTailFrom(static_cast<int>(arguments.size()), argv.data());

    // One line, cut at its first CR, LF or ^Z, without spaces or TABs in front.
    FUZZ_CHECK(tail.find_first_of("\r\n\x1A") == std::string::npos);
    FUZZ_CHECK(tail.empty() || (tail[0] != ' ' && tail[0] != '\t'));
    std::string joined;
    for (std::size_t index = 1; index < arguments.size(); ++index)
        joined += (index > 1 ? " " : "") + arguments[index];
    FUZZ_CHECK(joined.find(tail) != std::string::npos);

    FieldSplitter splitter;
    const CallArgs args = parseCallArgs(tail, splitter);
    FUZZ_CHECK(args.callsign.find('-') == std::string::npos);
    FUZZ_CHECK(args.callsign.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos);
    FUZZ_CHECK(args.pendingFileName == args.callsign + ".PSW");
    FUZZ_CHECK(args.replyText.find_first_of("\r\n\x1A") == std::string::npos);
    if (isPlainCallsign(args.callsign)) {
        FUZZ_CHECK(args.callsign.size() <= 251);
        FUZZ_CHECK(args.callsign.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") ==
                   std::string::npos);
    }
    return 0;
}
