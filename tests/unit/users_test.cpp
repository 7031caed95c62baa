// The users file looked at twice in a connection, at the door and under the lock at the Admit:
// the second look reads what was appended since the first, from the start of the last line that
// then ended, and the whole file again when it is another file than the one seen.
#include "tests/unit/testdir.hpp"
#include "tools/gatekeep-host/users.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

using UsersFile = InFreshDirectory;

void appendBytes(const std::string& name, const std::string& bytes)
{
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(descriptor);
}

void overwriteAt(const std::string& name, off_t offset, const std::string& bytes)
{
    const int descriptor = ::open(name.c_str(), O_WRONLY);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::pwrite(descriptor, bytes.data(), bytes.size(), offset),
              static_cast<ssize_t>(bytes.size()));
    ::close(descriptor);
}

} // namespace

TEST_F(UsersFile, TheLookUnderTheLockGoesOnFromTheFirst)
{
    struct Case {
        std::string name;
        std::string before;              // the users file at the door
        std::function<void()> meanwhile; // what happens to it during the dialogue
        std::string after;               // the users file after the Admit
    };
    const Case cases[] = {
        {"another connection listed the station", "VE2A\r\nVE2B\r\n",
         [] { appendBytes("USERS", "VE2DAN\r\n"); }, "VE2A\r\nVE2B\r\nVE2DAN\r\n"},
        {"the open last line was finished", "VE2A\r\nVE2DA", [] { appendBytes("USERS", "N\r\n"); },
         "VE2A\r\nVE2DAN\r\n"},
        {"the last CR got its LF", "VE2A\r", [] { appendBytes("USERS", "\nve2dan-7\r\n"); },
         "VE2A\r\nve2dan-7\r\n"},
        {"the ^Z at the end was written over", "VE2A\r\n\x1A",
         [] { overwriteAt("USERS", 6, "VE2DAN\r\n"); }, "VE2A\r\nVE2DAN\r\n"},
        {"another file in its place lists the station", "VE2A\r\n",
         [] {
             putBytes("USERS.NEW", "VE2DAN\r\nVE2A\r\n");
             ASSERT_EQ(::rename("USERS.NEW", "USERS"), 0);
         },
         "VE2DAN\r\nVE2A\r\n"},
        {"the file was made meanwhile", "", [] { putBytes("USERS", "VE2DAN\r\n"); }, "VE2DAN\r\n"},
        // What was read at the door is not read again: an LF written into it meanwhile goes unseen.
        {"the lines read at the door are not read again", "VE2A\r\nVE2B\r\nVE2C\r\n",
         [] { overwriteAt("USERS", 4, "\n"); }, "VE2A\n\nVE2B\r\nVE2C\r\nVE2DAN\r\n"},
        {"nothing changed", "VE2A\r\nVE2B", [] {}, "VE2A\r\nVE2B\r\nVE2DAN\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink("USERS");
        if (!c.before.empty())
            putBytes("USERS", c.before);
        std::string problem;
        UsersFileSeen seen;
        ASSERT_EQ(acquaintanceOf("USERS", "VE2DAN", problem, seen), Acquaintance::New);
        c.meanwhile();
        EXPECT_EQ(addStation("USERS", "VE2DAN", seen), "");
        EXPECT_EQ(bytesOf("USERS"), c.after);
    }
}

TEST_F(UsersFile, ALineThatEndsInLfAppendedMeanwhileKeepsTheStationOut)
{
    putBytes("USERS", "VE2A\r\n");
    std::string problem;
    UsersFileSeen seen;
    ASSERT_EQ(acquaintanceOf("USERS", "VE2DAN", problem, seen), Acquaintance::New);
    appendBytes("USERS", "VE2B\nVE2DAN\r\n");
    EXPECT_EQ(addStation("USERS", "VE2DAN", seen),
              "the users file has a line that ends in LF without CR");
    EXPECT_EQ(bytesOf("USERS"), "VE2A\r\nVE2B\nVE2DAN\r\n");
}
