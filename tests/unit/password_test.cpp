// The password list search, the password field and the pending-response file.
#include "gatekeeper/password.hpp"
#include "tests/unit/testdir.hpp"

#include <filesystem>
#include <optional>

TEST(ParsePasswordLine, PasswordFieldAndPlainMark)
{
    struct Case {
        std::string line;
        bool plainBefore;
        std::string password;
        bool plainAfter;
    };
    // One blank parts the first field from the password, and what follows is kept whole: "N0CALL
    // lead" gives " lead". A TAB does not part them, so the TAB row gives "pass". Two leading
    // stars are the plain mark and are taken off, which leaves "*" of "***". Without a blank the
    // mark stays as it was.
    const Case cases[] = {
        {"N0CALL", true, "", true},
        {"N0CALL", false, "", false},
        {"N0CALL ", true, "", false},
        {"N0CALL **", false, "", true},
        {"N0CALL **x y", false, "x y", true},
        {"N0CALL ***", false, "*", true},
        {"N0CALL *x", true, "*x", false},
        {"N0CALL  lead  and trail ", false, " lead  and trail ", false},
        {"N0CALL\tTab pass", false, "pass", false},
        {"* MiXeD", false, "MiXeD", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        PasswordLookup lookup;
        // An old password that no row expects shows that the line replaces it even when it brings
        // none.
        lookup.password = "old";
        lookup.plainPassword = c.plainBefore;
        parsePasswordLine(c.line, lookup);
        EXPECT_EQ(lookup.password, c.password);
        EXPECT_EQ(lookup.plainPassword, c.plainAfter);
    }
}

struct LookupPassword : InFreshDirectory {};

TEST_F(LookupPassword, StationLineAndDefaultLinesAboveIt)
{
    struct Case {
        std::optional<std::string> list; // none: no PSWD.LIS
        bool hasDefault;
        std::string defaultPassword;
        std::string password;
        bool plainPassword;
        bool stationListed; // the search came to the station's own line
    };
    // A default password holds until a lower default line or the station's own line replaces it;
    // the station's line ends the search. Below "* **shared", a bare "N0CALL" empties the password
    // but leaves the default's plain mark, while "N0CALL " clears that too. A last line without CR
    // LF is not taken, so "* one" above an unended "N0CALL mine" leaves "one".
    const Case cases[] = {
        {std::nullopt, false, "", "", false, false},
        {"", false, "", "", false, false},
        {"N0CALLX other\r\nK1ABC has N0CALL\r\nN0CALL mine\r\n", false, "", "mine", false, true},
        {"n0call MiXed\r\n", false, "", "MiXed", false, true},
        {"N0CALL\tx y\r\n", false, "", "", false, false},
        {"\r\n#N0CALL x\r\nN0CALL mine\r\n", false, "", "mine", false, true},
        {"N0CALL mine\r\nN0CALL second\r\n", false, "", "mine", false, true},
        {"N0CALL mine\r\n* below\r\n", false, "", "mine", false, true},
        {"* one\r\n* **two\r\nK1ABC x\r\n", true, "two", "two", true, false},
        {"* **shared\r\nN0CALL\r\n", true, "shared", "", true, true},
        {"* **shared\r\nN0CALL \r\n", true, "shared", "", false, true},
        {"* **shared\r\nN0CALL own\r\n", true, "shared", "own", false, true},
        {"*\r\n", true, "", "", false, false},
        {"* **\r\nN0CALL\r\n", true, "", "", true, true},
        {"* one\r\nN0CALL mine", true, "one", "one", false, false},
        {"N0CALL mine\r", false, "", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.value_or("(no file)"));
        // The list of the row before must go, or a row without a file would read it; remove() does
        // not fail when there is none.
        std::filesystem::remove("PSWD.LIS");
        if (c.list)
            putBytes("PSWD.LIS", *c.list);
        const PasswordLookup lookup = lookupPassword("N0CALL");
        EXPECT_EQ(lookup.hasDefault, c.hasDefault);
        EXPECT_EQ(lookup.defaultPassword, c.defaultPassword);
        EXPECT_EQ(lookup.password, c.password);
        EXPECT_EQ(lookup.plainPassword, c.plainPassword);
        EXPECT_EQ(lookup.stationListed, c.stationListed);
    }
}

TEST_F(LookupPassword, TheListOfAnotherDirectoryIsSearchedTheSameWay)
{
    std::filesystem::create_directory("bbs");
    putBytes("bbs/PSWD.LIS", "* guest\r\nN0CALL mine\r\n");
    // A list in the working directory with another password: a lookup that ignored the given path
    // would answer "other".
    putBytes("PSWD.LIS", "N0CALL other\r\n");
    const PasswordLookup lookup = lookupPasswordIn("bbs/PSWD.LIS", "N0CALL");
    EXPECT_TRUE(lookup.hasDefault);
    EXPECT_EQ(lookup.password, "mine");
    EXPECT_TRUE(lookup.stationListed);
    EXPECT_FALSE(lookup.listUnreadable);

    EXPECT_FALSE(lookupPasswordIn("bbs/PSWD.LIS", "K1ABC").stationListed);
    // A missing list is not an unreadable one, even where its directory is missing too.
    const PasswordLookup missing = lookupPasswordIn("none/PSWD.LIS", "N0CALL");
    EXPECT_FALSE(missing.stationListed);
    EXPECT_FALSE(missing.listUnreadable);
    // A list that is there but cannot be read lists nobody and says so.
    std::filesystem::create_directory("shut");
    // A directory in the list's place cannot be read as a file even by root, whom permission bits
    // would not stop.
    std::filesystem::create_directory("shut/PSWD.LIS");
    const PasswordLookup shut = lookupPasswordIn("shut/PSWD.LIS", "N0CALL");
    EXPECT_FALSE(shut.stationListed);
    EXPECT_TRUE(shut.listUnreadable);
}

struct ReadPendingChallenge : InFreshDirectory {};

TEST_F(ReadPendingChallenge, PositionsOrPlainMarkAndTheFileIsDeleted)
{
    using Positions = std::array<std::size_t, 5>;
    struct Case {
        std::optional<std::string> content; // none: no file
        std::optional<PendingChallenge> challenge;
    };
    const PendingChallenge written{false, Positions{3, 12, 1, 3, 7}};
    // The plain mark carries no positions, so these zeros are filler and are not compared below.
    const PendingChallenge plain{true, Positions{}};
    // The first line must be five numbers from 1 up with single blanks between; a position may
    // come twice, as 3 does. It may end with CR LF or with the file, but not with LF alone. Signs,
    // leading zeros and a number past the range of std::size_t make it no challenge, and a second
    // line is not looked at.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"3 12 1 3 7\r\n", written},
        {"3 12 1 3 7", written},
        {"3 12 1 3 7\r\nN0CALL 1 2 3 4 5\r\n", written},
        {"**\r\n", plain},
        {"**", plain},
        {"** \r\n", std::nullopt},
        {"*\r\n", std::nullopt},
        {"3 12 1 3\r\n", std::nullopt},
        {"3 12 1 3 7 8\r\n", std::nullopt},
        {"0 12 1 3 7\r\n", std::nullopt},
        {"03 12 1 3 7\r\n", std::nullopt},
        {"-3 12 1 3 7\r\n", std::nullopt},
        {"+3 12 1 3 7\r\n", std::nullopt},
        {" 3 12 1 3 7\r\n", std::nullopt},
        {"3  12 1 3 7\r\n", std::nullopt},
        {"3 12 1 3 7 \r\n", std::nullopt},
        {"3,12,1,3,7\r\n", std::nullopt},
        {"3 12 1 3 7\n", std::nullopt},
        {"99999999999999999999999 1 1 1 1\r\n", std::nullopt},
        {"Secret\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.value_or("(no file)"));
        if (c.content)
            putBytes("N0CALL.PSW", *c.content);
        const std::optional<PendingChallenge> challenge = readPendingChallenge("N0CALL.PSW");
        // ASSERT rather than EXPECT: past it both optionals are full or both empty, so c.challenge
        // can be read inside the if.
        ASSERT_EQ(challenge.has_value(), c.challenge.has_value());
        if (challenge) {
            EXPECT_EQ(challenge->plainMark, c.challenge->plainMark);
            if (!challenge->plainMark) {
                EXPECT_EQ(challenge->positions, c.challenge->positions);
            }
        }
        // Refused content is deleted like accepted content, so a challenge serves for one reply at
        // most, and no row leaves a file for the next.
        EXPECT_FALSE(std::filesystem::exists("N0CALL.PSW"));
    }
}
