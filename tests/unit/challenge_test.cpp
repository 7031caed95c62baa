// The challenge positions and a password list that is there but cannot be read.
#include "gatekeeper/password.hpp"
#include "tests/unit/testdir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ChallengeTest = InFreshDirectory;

std::vector<std::size_t> positionsIn(const std::string& pendingFile)
{
    std::istringstream words(pendingFile);
    std::vector<std::size_t> positions;
    for (std::size_t position; words >> position;)
        positions.push_back(position);
    return positions;
}

} // namespace

TEST_F(ChallengeTest, EveryPositionButTheSpacesIsDrawn)
{
    const std::string password = "a b  cdefg"; // positions 2, 4 and 5 are spaces
    std::map<std::size_t, int> drawn;
    ::testing::internal::CaptureStdout();
    for (int challenge = 0; challenge < 2000; ++challenge) {
        issueChallenge(password, false, "P:", "N0CALL.PSW");
        const std::vector<std::size_t> positions = positionsIn(bytesOf("N0CALL.PSW"));
        ASSERT_EQ(positions.size(), 5u);
        for (const std::size_t position : positions)
            ++drawn[position];
    }
    const std::string shown = ::testing::internal::GetCapturedStdout();
    // 10,000 draws over 7 positions: one left out has odds below 1 in 10^600.
    std::vector<std::size_t> seen;
    for (const auto& [position, count] : drawn)
        seen.push_back(position);
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 3, 6, 7, 8, 9, 10}));
    // Each is near its share of 10,000 / 7; a bound that a fair draw does not miss.
    for (const auto& [position, count] : drawn)
        EXPECT_GT(count, 1000) << "position " << position;
    EXPECT_EQ(shown.find_first_of("abcdefg"), std::string::npos);
}

TEST_F(ChallengeTest, FiveDifferentPositionsWhenThePasswordHasFiveCharactersOrMore)
{
    struct Case {
        std::string password;
        std::vector<std::size_t> drawable; // the positions that hold no space
    };
    const Case cases[] = {
        {" a b c d e ", {2, 4, 6, 8, 10}},
        {"a b  cdefg", {1, 3, 6, 7, 8, 9, 10}},
        {"ab cd ef", {1, 2, 4, 5, 7, 8}},
        {"pass word! 0123456789",
         {1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
    };
    constexpr int challengeCount = 4200;
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.password + "\"");
        std::map<std::vector<std::size_t>, int> drawnSets;
        std::map<std::size_t, int> drawnFirst;
        ::testing::internal::CaptureStdout();
        for (int challenge = 0; challenge < challengeCount; ++challenge) {
            issueChallenge(c.password, false, "P:", "N0CALL.PSW");
            std::vector<std::size_t> positions = positionsIn(bytesOf("N0CALL.PSW"));
            ASSERT_EQ(positions.size(), 5u);
            ++drawnFirst[positions.front()];
            std::sort(positions.begin(), positions.end());
            ASSERT_EQ(std::adjacent_find(positions.begin(), positions.end()), positions.end())
                << "a position repeats";
            for (const std::size_t position : positions)
                ASSERT_EQ(c.password[position - 1] == ' ', false) << "position " << position;
            ++drawnSets[positions];
        }
        (void)::testing::internal::GetCapturedStdout();
        // Every set of five among the drawable positions comes, each near its share; the bounds
        // lie more than seven standard deviations from it (odds of a miss below 1 in 10^11).
        std::size_t setCount = 1;
        const std::size_t n = c.drawable.size();
        for (std::size_t k = 0; k < 5; ++k)
            setCount = setCount * (n - k) / (k + 1);
        // (Only where the sets are few enough for each to come 200 times or more.)
        if (setCount <= 21) {
            EXPECT_EQ(drawnSets.size(), setCount);
            const double share = static_cast<double>(challengeCount) / setCount;
            for (const auto& [set, count] : drawnSets) {
                EXPECT_GT(count, share / 2);
                EXPECT_LT(count, share * 3 / 2);
            }
        }
        // The order is drawn too: each drawable position comes first about as often as another
        // (with 19 of them, some 220 times each: the bounds lie six standard deviations off).
        std::vector<std::size_t> firsts;
        for (const auto& [position, count] : drawnFirst) {
            firsts.push_back(position);
            EXPECT_GT(count, challengeCount / n / 2) << "position " << position;
            EXPECT_LT(count, challengeCount / n * 3 / 2) << "position " << position;
        }
        EXPECT_EQ(firsts, c.drawable);
    }
}

TEST_F(ChallengeTest, FewerThanFiveCharactersRepeatPositionsAndSkipSpaces)
{
    struct Case {
        std::string password;
        std::vector<std::size_t> drawable;
    };
    const Case cases[] = {
        {"Q", {1}},
        {" x ", {2}},
        {"a b", {1, 3}},
        {"abcd", {1, 2, 3, 4}},
        {"  ab  cd  ", {3, 4, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.password + "\"");
        std::map<std::size_t, int> drawn;
        ::testing::internal::CaptureStdout();
        for (int challenge = 0; challenge < 400; ++challenge) {
            issueChallenge(c.password, false, "P:", "N0CALL.PSW");
            const std::vector<std::size_t> positions = positionsIn(bytesOf("N0CALL.PSW"));
            ASSERT_EQ(positions.size(), 5u);
            for (const std::size_t position : positions)
                ++drawn[position];
        }
        (void)::testing::internal::GetCapturedStdout();
        // 2,000 draws over at most four positions: each comes near its share of at least 500.
        std::vector<std::size_t> seen;
        for (const auto& [position, count] : drawn) {
            seen.push_back(position);
            EXPECT_GT(count, 2000 / static_cast<int>(c.drawable.size()) / 2)
                << "position " << position;
        }
        EXPECT_EQ(seen, c.drawable);
    }
}

TEST_F(ChallengeTest, ALinkInThePlaceOfTheChallengeFileIsNeitherReadNorWritten)
{
    std::filesystem::create_directory("outside");
    putBytes("outside/ONES", "1 1 1 1 1\r\n");
    struct Case {
        std::string what;
        std::string target; // what N0CALL.PSW links to
    };
    const Case cases[] = {
        {"a link to a file", "outside/ONES"},
        {"a link to a file that is not there", "outside/NEW"},
        {"a link to a link", "LINK.PSW"},
    };
    ASSERT_EQ(::symlink("outside/ONES", "LINK.PSW"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::symlink(c.target.c_str(), "N0CALL.PSW"), 0);
        ::testing::internal::CaptureStdout();
        issueChallenge("abcdefg", false, "P:", "N0CALL.PSW");
        issueChallenge("abcdefg", true, "P:", "N0CALL.PSW");
        const std::string shown = ::testing::internal::GetCapturedStdout();
        // The challenge is still shown; nothing is written through the link.
        EXPECT_EQ(shown.rfind("P:", 0), 0u);
        EXPECT_EQ(bytesOf("outside/ONES"), "1 1 1 1 1\r\n");
        EXPECT_FALSE(std::filesystem::exists("outside/NEW"));
        EXPECT_TRUE(std::filesystem::is_symlink("N0CALL.PSW"));

        // The answer run finds no challenge in it, and removes the link, not what it names.
        EXPECT_FALSE(readPendingChallenge("N0CALL.PSW").has_value());
        EXPECT_FALSE(std::filesystem::is_symlink("N0CALL.PSW"));
        EXPECT_FALSE(std::filesystem::exists("N0CALL.PSW"));
        EXPECT_EQ(bytesOf("outside/ONES"), "1 1 1 1 1\r\n");
    }
    // The same content in a file of its own is a challenge.
    putBytes("N0CALL.PSW", "1 1 1 1 1\r\n");
    EXPECT_TRUE(readPendingChallenge("N0CALL.PSW").has_value());
}

TEST_F(ChallengeTest, ListThatIsThereButUnreadableIsTold)
{
    struct Case {
        std::string what;
        void (*make)();
        bool unreadable;
    };
    const Case cases[] = {
        {"missing", [] {}, false},
        {"readable", [] { putBytes("PSWD.LIS", "N0CALL pw\r\n"); }, false},
        {"a directory", [] { ::mkdir("PSWD.LIS", 0755); }, true},
        {"a named pipe", [] { ::mkfifo("PSWD.LIS", 0644); }, true},
        {"a link to nothing", [] { (void)::symlink("GONE.LIS", "PSWD.LIS"); }, true},
        {"mode 000",
         [] {
             putBytes("PSWD.LIS", "N0CALL pw\r\n");
             ::chmod("PSWD.LIS", 0);
         },
         true},
    };
    ASSERT_EQ(::chmod(".", 0777), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("PSWD.LIS");
        c.make();
        // Looked up as a user without rights of its own, so that the file's mode is what counts.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            const PasswordLookup lookup = lookupPassword("N0CALL");
            ::_exit(lookup.listUnreadable ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.unreadable ? 1 : 0);
    }
}

TEST_F(ChallengeTest, ListWhoseReadFailsIsTold)
{
    // The memory file of the process opens as a regular file, and reading its first page (never
    // mapped) fails.
    ASSERT_EQ(::symlink("/proc/self/mem", "PSWD.LIS"), 0);
    EXPECT_TRUE(lookupPassword("N0CALL").listUnreadable);
}
