// One whole GATEKEEP run in a directory built from the input: the verdict is an exit code of the
// host's, only MAIL.IN and the callsign's .PSW and .NOV change, nothing outside the directory
// changes, no password character is shown or written, and an answer run admits a listed station
// only for its right answer or the master password.
#include "fuzz/model.hpp"
#include "fuzz/support.hpp"

#include "common/commandtail.hpp"
#include "gatekeeper/callargs.hpp"
#include "gatekeeper/config.hpp"
#include "gatekeeper/run.hpp"

#include <algorithm>
#include <sys/stat.h>

namespace {

// The files that part 2 on fill, in this order; "*" stands for the callsign.
const char* const fileNames[] = {
    "GATEKEEP.CNF", "PSWD.LIS",   "*.PSW",       "*.NOV",      "QUESTION.NOV",
    "MAIL.IN",      "EXEMPT.LIS", "*.BVN",       "COMMUN.BVN", "NOUVEAU.BVN",
    "PSWD.NEG",     "PSWD.NEW",   "MEMBERS.LIS", "KITTY.DAT",
};

bool isSecretByte(char byte)
{
    const unsigned char code = static_cast<unsigned char>(byte);
    return code >= 0xB0 && code <= 0xDF;
}

bool sameFile(const std::string& dir, const std::string& path, const std::string& name)
{
    struct stat one {
    }, other{};
    const std::string full = path.starts_with('/') ? path : dir + "/" + path;
    return ::stat(full.c_str(), &one) == 0 && ::stat((dir + "/" + name).c_str(), &other) == 0 &&
           one.st_ino == other.st_ino && one.st_dev == other.st_dev;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Input part 0: the command tail; part 1: the secrecy switch; then the files.
    std::vector<std::string> parts = partsOf(bytesOf(data, size));
    parts.resize(2 + std::size(fileNames));
    const bool watchSecrets = !parts[1].empty() && (parts[1][0] & 1);
    if (watchSecrets) {
        for (std::size_t index = 0; index < parts.size(); ++index) {
            if (index != 3) // the list
                std::erase_if(parts[index], isSecretByte);
        }
    }
    // The tail as the program's main makes it from one argument.
    std::string argument = parts[0];
    char* argv[] = {const_cast<char*>("GATEKEEP"), argument.data(), nullptr};
    const std::string tail = commandTailFrom(argument.empty() ? 1 : 2, argv);
    FieldSplitter splitter;
    const CallArgs args = parseCallArgs(tail, splitter);
    const std::string callsign = isPlainCallsign(args.callsign) ? args.callsign : "N0CALL";

    Files before;
    for (std::size_t index = 0; index < std::size(fileNames); ++index) {
        std::string name = fileNames[index];
        if (name[0] == '*')
            name = callsign + name.substr(1);
        if (!parts[2 + index].empty())
            before[name] = parts[2 + index];
    }
    const std::string& dir = freshScratch();
    putFiles(dir, before);
    GatekeeperConfig config;
    int exitCode = -1;
    const std::string shown = catchingOutput(dir, [&] {
        config = loadConfig();
        exitCode = runGatekeeper(tail);
    });
    const Files after = filesBelow(dir);

    FUZZ_CHECK(exitCode == 0 || exitCode == 1 || exitCode == 2);
    FUZZ_CHECK(sentinelIntact());
    const std::string pendingName = args.callsign + ".PSW";
    const std::string answersName = args.callsign + ".NOV";
    const bool plain = isPlainCallsign(args.callsign);
    for (const auto& [name, bytes] : after) {
        const bool mayChange =
            name == "MAIL.IN" || (plain && (name == pendingName || name == answersName));
        FUZZ_CHECK(mayChange || (before.count(name) && before.at(name) == bytes));
    }
    for (const auto& [name, bytes] : before) {
        const bool mayGo = plain && (name == pendingName || name == answersName);
        FUZZ_CHECK(mayGo || after.count(name));
    }
    if (!plain)
        FUZZ_CHECK(after == before && exitCode == (tail.empty() ? 0 : 2));

    // Reminder paths that name the list itself show its lines by the sysop's own choice.
    const bool listShownByChoice = sameFile(dir, config.ledgerPath, "PSWD.LIS") ||
                                   sameFile(dir, config.memberListPath, "PSWD.LIS");
    if (watchSecrets && !listShownByChoice) {
        FUZZ_CHECK(std::none_of(shown.begin(), shown.end(), isSecretByte));
        for (const auto& [name, bytes] : after) {
            if (name != "PSWD.LIS")
                FUZZ_CHECK(std::none_of(bytes.begin(), bytes.end(), isSecretByte));
        }
    }

    const bool listRead = args.gateValue != 0 && args.gateValue != config.exemptGateValue;
    const ModelLookup lookup = modelLookup(
        listRead && before.count("PSWD.LIS") ? before.at("PSWD.LIS") : "", args.callsign);
    if (plain && lookup.listed && args.newUserFlag == 0 && args.callCounter != 0 && exitCode == 0) {
        const bool master =
            !config.masterPassword.empty() && args.replyText == config.masterPassword;
        const std::optional<ModelChallenge> challenge =
            before.count(pendingName) ? modelPending(before.at(pendingName)) : std::nullopt;
        FUZZ_CHECK(master ||
                   (challenge && modelAnswers(*challenge, modelPasswordInForce(lookup), args.replyText)));
    }
    return 0;
}
