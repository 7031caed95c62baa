// The password list search, the password field and the pending-response file.
#include "gatekeeper/password.hpp"
#include "testdir.hpp"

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
    };
    const Case cases[] = {
        {std::nullopt, false, "", "", false},
        {"", false, "", "", false},
        {"N0CALLX other\r\nK1ABC has N0CALL\r\nN0CALL mine\r\n", false, "", "mine", false},
        {"n0call MiXed\r\n", false, "", "MiXed", false},
        {"N0CALL\tx y\r\n", false, "", "", false},
        {"\r\n#N0CALL x\r\nN0CALL mine\r\n", false, "", "mine", false},
        {"N0CALL mine\r\nN0CALL second\r\n", false, "", "mine", false},
        {"N0CALL mine\r\n* below\r\n", false, "", "mine", false},
        {"* one\r\n* **two\r\nK1ABC x\r\n", true, "two", "two", true},
        {"* **shared\r\nN0CALL\r\n", true, "shared", "", true},
        {"* **shared\r\nN0CALL \r\n", true, "shared", "", false},
        {"* **shared\r\nN0CALL own\r\n", true, "shared", "own", false},
        {"*\r\n", true, "", "", false},
        {"* **\r\nN0CALL\r\n", true, "", "", true},
        {"* one\r\nN0CALL mine", true, "one", "one", false},
        {"N0CALL mine\r", false, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.value_or("(no file)"));
        std::filesystem::remove("PSWD.LIS");
        if (c.list)
            putBytes("PSWD.LIS", *c.list);
        const PasswordLookup lookup = lookupPassword("N0CALL");
        EXPECT_EQ(lookup.hasDefault, c.hasDefault);
        EXPECT_EQ(lookup.defaultPassword, c.defaultPassword);
        EXPECT_EQ(lookup.password, c.password);
        EXPECT_EQ(lookup.plainPassword, c.plainPassword);
    }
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
    const PendingChallenge plain{true, Positions{}};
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
        ASSERT_EQ(challenge.has_value(), c.challenge.has_value());
        if (challenge) {
            EXPECT_EQ(challenge->plainMark, c.challenge->plainMark);
            if (!challenge->plainMark) {
                EXPECT_EQ(challenge->positions, c.challenge->positions);
            }
        }
        EXPECT_FALSE(std::filesystem::exists("N0CALL.PSW"));
    }
}
