// GATEKEEP.CNF of any bytes: the nine settings as the rules read them.
#include "fuzz/model.hpp"
#include "fuzz/support.hpp"

#include "gatekeeper/config.hpp"

#include "common/fields.hpp"

// Holds loadConfig to a second, independent reading of the same bytes by the model reader, then
// checks that the load left the directory as it was.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string content(bytesOf(data, size));
    const std::string& dir = freshScratch();
    putFiles(dir, {{"GATEKEEP.CNF", content}});
    GatekeeperConfig config;
    (void)catchingOutput(dir, [&config] { config = loadConfig(); });

    ModelReader model{content};
    std::string settings[9];
    // Each call moves the model on, so the index is a setting's place among the non-comment lines,
    // and the checks below depend on that order.
    for (std::string& setting : settings)
        setting = modelNextNonComment(model);
    // The first letter alone decides: "french" and "F" give French, an empty setting or "E"
    // English.
    const bool french = !settings[0].empty() && (settings[0][0] == 'F' || settings[0][0] == 'f');
    FUZZ_CHECK(config.language == (french ? Language::French : Language::English));
    FUZZ_CHECK(config.sysopCallsign == upperCase(settings[1]));
    FUZZ_CHECK(config.bbsCallsign == upperCase(settings[2]));
    // The prompt is held to three properties, not to an exact text: a wrong rewrite that keeps
    // them passes here.
    FUZZ_CHECK(config.challengePrompt.find('"') == std::string::npos);
    FUZZ_CHECK(config.challengePrompt.find("^M") == std::string::npos);
    FUZZ_CHECK(config.challengePrompt.size() <= settings[3].size());
    FUZZ_CHECK(config.masterPassword == settings[4]);
    FUZZ_CHECK(config.memberListPath == settings[5]);
    FUZZ_CHECK(config.ledgerPath == settings[6]);
    FUZZ_CHECK(config.noRemindList == settings[7]);
    FUZZ_CHECK(config.exemptGateValue == modelParseNumber(settings[8]));
    // Loading may neither change the file nor leave another beside it.
    FUZZ_CHECK(filesBelow(dir) == (Files{{"GATEKEEP.CNF", content}}));
    return 0;
}
