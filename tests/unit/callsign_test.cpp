// The callsign checked whole: what a station may give as its callsign and SSID, and the one form
// that GATEKEEP and the program after Admit see of it.
#include "tools/door/callsign.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Tables of callsigns, as a station might type them, go through checkCallsign, which returns
// either a station (callsign and SSID apart) or a refusal text. The first two tests look at that
// result itself; the other two pass the station on, to setStationEnvironment, which puts it in the
// process environment, and to sameStation, which compares two of them. Case and leading zeros are
// settled in checkCallsign, so the later functions work on the canonical form. The environment
// test leaves its variables set from one row to the next and relies on that.
TEST(CheckCallsign, CanonicalFormOrRefusal)
{
    struct Case {
        // In the refused rows the last three strings stay empty and are not compared, since the
        // loop goes on before it reaches them.
        std::string given;
        bool usable;
        std::string callsign, ssid, full;
    };
    // 251 characters are the most a callsign may have: one more is refused, while "-15" after it
    // makes 254 bytes and still passes, so the limit is on the callsign without its SSID.
    const std::string longest(251, 'A');
    // An SSID is one or two digits of value 0 to 15, written back without a leading zero: "05"
    // gives "5" and "00" gives "0", but "005" is refused although its value would fit. "-0" is
    // kept, and so differs from no SSID.
    const Case cases[] = {
        {"VE2SYS", true, "VE2SYS", "", "VE2SYS"},
        {"ve2sys", true, "VE2SYS", "", "VE2SYS"},
        {"Ve2SyS-7", true, "VE2SYS", "7", "VE2SYS-7"},
        {"VE2SYS-0", true, "VE2SYS", "0", "VE2SYS-0"},
        {"VE2SYS-15", true, "VE2SYS", "15", "VE2SYS-15"},
        {"VE2SYS-05", true, "VE2SYS", "5", "VE2SYS-5"},
        {"VE2SYS-00", true, "VE2SYS", "0", "VE2SYS-0"},
        {"9", true, "9", "", "9"},
        {longest, true, longest, "", longest},
        {longest + "-15", true, longest, "15", longest + "-15"},
        {longest + "A", false, "", "", ""},
        {"VE2SYS-16", false, "", "", ""},
        {"VE2SYS-99", false, "", "", ""},
        {"VE2SYS-005", false, "", "", ""},
        {"VE2SYS-", false, "", "", ""},
        {"VE2SYS--1", false, "", "", ""},
        {"VE2SYS-1-2", false, "", "", ""},
        {"VE2SYS-+1", false, "", "", ""},
        {"VE2SYS-1 ", false, "", "", ""},
        {"VE2SYS-A", false, "", "", ""},
        {"VE2SYS-';touch${IFS}x;'", false, "", "", ""},
        {"VE2SYS-../../x", false, "", "", ""},
        {"VE2SYS-1\x82", false, "", "", ""},
        {"VE2SYS-" + std::string(300, '1'), false, "", "", ""},
        {"VE2SYS-" + std::string(300, 'x'), false, "", "", ""},
        {"VE2\x82SYS", false, "", "", ""},
        {"VE2/SYS", false, "", "", ""},
        {"VE2 SYS", false, "", "", ""},
        {"../VE2SYS", false, "", "", ""},
        {"-1", false, "", "", ""},
        {"-", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const Case& c : cases) {
        // The size tells the long rows apart and shows bytes that do not print.
        SCOPED_TRACE("given \"" + c.given + "\" (" + std::to_string(c.given.size()) + " bytes)");
        const CallsignCheck check = checkCallsign(c.given);
        // An assertion that stops the test, because the lines below dereference the station.
        ASSERT_EQ(check.station.has_value(), c.usable);
        // The refusal text is empty exactly when there is a station.
        EXPECT_EQ(check.refusal.empty(), c.usable);
        if (!check.station)
            continue;
        EXPECT_EQ(check.station->callsign, c.callsign);
        EXPECT_EQ(check.station->ssid, c.ssid);
        EXPECT_EQ(callsignWithSsid(*check.station), c.full);
    }
}

TEST(CheckCallsign, NulInsideIsRefused)
{
    // The length is passed because a string made from the literal alone would end at the NUL and
    // read as the valid VE2SYS-1. The literal is in two parts so that the 2 does not join the
    // escape \0 as an octal digit: 8 characters, the NUL and the 2 make 10.
    EXPECT_FALSE(checkCallsign(std::string("VE2SYS-1\0"
                                           "2",
                                           10))
                     .station);
    EXPECT_FALSE(checkCallsign(std::string("VE2\0SYS", 7)).station);
}

TEST(SetStationEnvironment, SsidOnlyWhenGiven)
{
    struct Case {
        std::string given, callsign;
        const char* ssid; // nullptr: not set
    };
    const Case cases[] = {
        {"ve2sys-05", "VE2SYS-5", "5"},
        {"VE2SYS", "VE2SYS", nullptr},
        {"VE2SYS-0", "VE2SYS-0", "0"},
    };
    // An SSID that the daemon's environment brought must not pass for the station's.
    ASSERT_EQ(::setenv("GATEKEEP_SSID", "9", 1), 0);
    // The rows' order matters: the first leaves GATEKEEP_SSID at "5", so the second, without an
    // SSID, passes only if the variable is removed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const CallsignCheck check = checkCallsign(c.given);
        ASSERT_TRUE(check.station);
        ASSERT_TRUE(setStationEnvironment(*check.station));
        // Checked before the next line, since building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(std::getenv("GATEKEEP_CALLSIGN"), nullptr);
        EXPECT_EQ(std::string(std::getenv("GATEKEEP_CALLSIGN")), c.callsign);
        if (c.ssid == nullptr)
            EXPECT_EQ(std::getenv("GATEKEEP_SSID"), nullptr);
        else
            EXPECT_STREQ(std::getenv("GATEKEEP_SSID"), c.ssid);
    }
}

TEST(SameStation, ACallsignGivenMustNameTheStationOfTheLink)
{
    struct Case {
        std::string given, linked;
        bool same;
    };
    const Case cases[] = {
        {"VE2AMY-7", "VE2AMY-7", true},
        {"ve2amy-07", "VE2AMY-7", true},
        // ax25d's %S leaves SSID 0 out.
        {"VE2AMY", "VE2AMY", true},
        {"VE2AMY-0", "VE2AMY", true},
        {"VE2AMY", "VE2AMY-0", true},
        // A word of ax25d.conf that drops the SSID (%u), or names another station.
        {"VE2AMY", "VE2AMY-7", false},
        {"VE2AMY-7", "VE2AMY", false},
        {"VE2AMY-1", "VE2AMY-7", false},
        {"VE2AM", "VE2AMY", false},
        {"VE2BOB-7", "VE2AMY-7", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given + " " + c.linked);
        const CallsignCheck given = checkCallsign(c.given);
        // Both sides are made canonical first, so "ve2amy-07" already equals "VE2AMY-7" when
        // sameStation sees it. What is left to sameStation is that no SSID and SSID "0" count as
        // equal.
        const CallsignCheck linked = checkCallsign(c.linked);
        ASSERT_TRUE(given.station);
        ASSERT_TRUE(linked.station);
        EXPECT_EQ(sameStation(*given.station, *linked.station), c.same);
    }
}
