// A whole password stage over any list, pending file, reply and counters: no password character
// is ever shown or written, and an answer run admits a listed station only for its right answer
// or the master password.
#include "fuzz/model.hpp"
#include "fuzz/support.hpp"

#include "gatekeeper/password.hpp"

#include <algorithm>

namespace {

// The bytes that passwords are made of when the run is watched for what it gives away.
bool isSecretByte(char byte)
{
    const unsigned char code = static_cast<unsigned char>(byte);
    return code >= 0xB0 && code <= 0xDF;
}

std::string withoutSecretBytes(std::string text)
{
    std::erase_if(text, isSecretByte);
    return text;
}

bool holdsSecretByte(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), isSecretByte);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Input part 0: the secrecy switch, the counter, the new-user flag, the gate value and the
    // exempt value (with the language), one byte each counted from "0"; then the list, the pending
    // file, the reply and the master password.
    std::vector<std::string> parts = partsOf(bytesOf(data, size));
    parts.resize(5);
    if (parts[0].size() < 5)
        return 0;
    const bool watchSecrets = parts[0][0] & 1;
    std::string& list = parts[1];
    if (watchSecrets) {
        // Only the list may hold the bytes that passwords are made of.
        for (std::size_t index = 2; index < parts.size(); ++index)
            parts[index] = withoutSecretBytes(parts[index]);
    }
    CallArgs args;
    args.callsign = "N0CALL";
    args.pendingFileName = "N0CALL.PSW";
    const auto number = [&parts](std::size_t index) {
        return static_cast<std::int8_t>(parts[0][index] - '0');
    };
    args.callCounter = number(1);
    args.newUserFlag = number(2) & 1;
    args.gateValue = number(3) & 3;
    args.replyText = parts[3];
    GatekeeperConfig config;
    config.sysopCallsign = "N0SYS";
    config.challengePrompt = "Code:";
    config.masterPassword = parts[4];
    config.exemptGateValue = number(4) & 3;
    config.language = number(4) & 4 ? Language::French : Language::English;

    const std::string& dir = freshScratch();
    Files before = {{"PSWD.LIS", list}};
    if (!parts[2].empty())
        before["N0CALL.PSW"] = parts[2];
    putFiles(dir, before);
    Verdict verdict = Verdict::Disconnect;
    const std::string shown =
        catchingOutput(dir, [&] { verdict = runPasswordStage(args, config); });
    const Files after = filesBelow(dir);

    // Only MAIL.IN and the pending file may change; the list never does.
    FUZZ_CHECK(after.at("PSWD.LIS") == list);
    for (const auto& [name, bytes] : after)
        FUZZ_CHECK(name == "PSWD.LIS" || name == "MAIL.IN" || name == "N0CALL.PSW");
    const std::string mail = after.count("MAIL.IN") ? after.at("MAIL.IN") : "";
    const std::string pending = after.count("N0CALL.PSW") ? after.at("N0CALL.PSW") : "";
    if (watchSecrets) {
        FUZZ_CHECK(!holdsSecretByte(shown));
        FUZZ_CHECK(!holdsSecretByte(mail));
        FUZZ_CHECK(!holdsSecretByte(pending));
    }

    const bool listRead = args.gateValue != 0 && args.gateValue != config.exemptGateValue;
    const ModelLookup lookup = modelLookup(listRead ? list : "", args.callsign);
    // A password too long to hold keeps the door shut.
    if (lookup.unreadable)
        FUZZ_CHECK(verdict == Verdict::Disconnect);
    const std::string password = modelPasswordInForce(lookup);
    // A pending file that this run wrote holds a challenge that the password can answer, and a
    // run that asks again always leaves one.
    const bool written = after.count("N0CALL.PSW") &&
                         (!before.count("N0CALL.PSW") || before.at("N0CALL.PSW") != pending);
    if (written)
        FUZZ_CHECK(verdict == Verdict::AskAgain);
    if (verdict == Verdict::AskAgain) {
        const std::optional<ModelChallenge> challenge = modelPending(pending);
        FUZZ_CHECK(challenge && pending.ends_with("\r\n"));
        if (!challenge->plain) {
            for (const std::size_t position : challenge->positions)
                FUZZ_CHECK(position <= password.size() && password[position - 1] != ' ');
        }
    }
    if (lookup.listed && args.newUserFlag == 0 && args.callCounter != 0 &&
        verdict == Verdict::Admit) {
        const bool master =
            !config.masterPassword.empty() && args.replyText == config.masterPassword;
        const std::optional<ModelChallenge> challenge =
            before.count("N0CALL.PSW") ? modelPending(before.at("N0CALL.PSW")) : std::nullopt;
        FUZZ_CHECK(master ||
                   (challenge && modelAnswers(*challenge, password, args.replyText)));
    }
    return 0;
}
