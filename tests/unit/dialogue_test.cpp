// The host's side of a dialogue: the gate values that a host takes to pass, and the run that ends
// a dialogue left unfinished.
#include "tools/host/dialogue.hpp"

#include "tests/unit/testdir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

TEST(GateValue, OneToFiveDigitsWithOrWithoutAMinus)
{
    struct Case {
        std::string text;
        bool taken;
    };
    const Case cases[] = {
        {"1", true},     {"0", true},       {"-1", true},       {"99999", true}, {"-99999", true},
        {"00003", true}, {"123456", false}, {"-123456", false}, {"", false},     {"-", false},
        {"+1", false},   {"1-", false},     {"--1", false},     {" 1", false},   {"1 ", false},
        {"one", false},  {"1.5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(isGateValue(c.text), c.taken);
    }
}

using ClosingRun = InFreshDirectory;

TEST_F(ClosingRun, ADialogueLeftUnfinishedEndsWithTheRunThatItsRuleAsksFor)
{
    // A GATEKEEP that asks again on every run but one with an empty reply after the first.
    putBytes("GATEKEEP", "#!/bin/sh\necho \"$@\" >>RUNS\n[ \"$2\" -gt 0 ] && [ -z \"$7\" ] && exit 2\n"
                         "exit 1\n");
    ASSERT_EQ(::chmod("GATEKEEP", 0755), 0);
    struct Case {
        std::string what;
        int replies;     // given before the station gives no more
        int maximumRuns;
        bool asked;      // what the rule says of the run that an empty reply would start
        DialogueEnd end;
        std::string runs; // the words of each run
    };
    const Case cases[] = {
        {"the replies run out, the rule asks", 2, 10, true, DialogueEnd::NoReply,
         "N0NEW 0 x 1 x 1\nN0NEW 1 x 1 x 1 r\nN0NEW 2 x 1 x 1 r\nN0NEW 3 x 1 x 1\n"},
        {"the replies run out, the rule does not ask", 2, 10, false, DialogueEnd::NoReply,
         "N0NEW 0 x 1 x 1\nN0NEW 1 x 1 x 1 r\nN0NEW 2 x 1 x 1 r\n"},
        {"the run bound, the rule asks", 5, 2, true, DialogueEnd::RunLimit,
         "N0NEW 0 x 1 x 1\nN0NEW 1 x 1 x 1 r\nN0NEW 2 x 1 x 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove("RUNS");
        DialogueSetup setup;
        setup.gatekeepPath = (dir / "GATEKEEP").string();
        setup.directory = dir.string();
        setup.station = {"N0NEW", true, "1"};
        setup.maximumRuns = c.maximumRuns;
        int given = 0;
        std::vector<std::vector<std::string>> looked;
        DialogueHooks hooks;
        hooks.takeReply = [&]() -> std::optional<std::string> {
            if (given == c.replies)
                return std::nullopt;
            ++given;
            return "r";
        };
        hooks.endsOnEmptyReply = [&](const std::vector<std::string>& words) {
            looked.push_back(words);
            return c.asked;
        };
        const DialogueResult result = playDialogue(setup, hooks);
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(bytesOf("RUNS"), c.runs);
        // The rule is asked once, of the run that the last AskAgain asked for, without a reply.
        ASSERT_EQ(looked.size(), 1u);
        EXPECT_EQ(looked[0], contractWords(setup.station, result.runs, {}));
        EXPECT_EQ(result.closed, c.asked);
        EXPECT_EQ(result.lastRun.exitCode, c.asked ? 2 : 1);
    }
}
