// The host's side of a dialogue: the gate values that a host takes to pass.
#include "tools/host/dialogue.hpp"

#include <gtest/gtest.h>

#include <string>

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
