// KITTY's report over a ledger that is there but is no regular file: "not active", at once.
#include "status/report.hpp"
#include "tests/unit/testdir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using StatusReport = InFreshDirectory;

TEST_F(StatusReport, ALedgerThatIsNoRegularFileMeansNotActive)
{
    struct Case {
        std::string what;
        // Runs in the fresh directory once an empty ZOX is there, and puts the ledger of its case
        // in place.
        void (*make)();
        bool active;
    };
    // The last row is the counterpart: its ledger is a regular file with a line for K1ABC only, so
    // the system is active but N0CALL has no contribution.
    const Case cases[] = {
        {"missing", [] {}, false},
        {"a directory", [] { std::filesystem::create_directory("ZOX/KITTY.DAT"); }, false},
        {"a named pipe that nobody writes", [] { ASSERT_EQ(::mkfifo("ZOX/KITTY.DAT", 0644), 0); },
         false},
        {"a character device",
         [] { std::filesystem::create_symlink("/dev/null", "ZOX/KITTY.DAT"); }, false},
        {"a regular file", [] { putBytes("ZOX/KITTY.DAT", "K1ABC;;;\r\n"); }, true},
    };
    // The callsign is passed as "n0call" and greeted in capitals.
    const std::string notActive = "KITTY 1.1\r\nHi N0CALL\r\nThe annual contribution system is "
                                  "not\r\nactive presently.\r\n";
    // A report that waited on the pipe would be stopped here, and the test with it.
    ::alarm(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Whatever the case before left as KITTY.DAT must go first, since mkfifo and
        // create_symlink fail on a name that is taken.
        std::filesystem::remove_all("ZOX");
        std::filesystem::create_directory("ZOX");
        c.make();
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(runStatusReport("n0call", "ZOX"), 0);
        // Pushes out what stdio still holds while the capture is on, so that it counts for this
        // case.
        std::fflush(stdout);
        const std::string shown = ::testing::internal::GetCapturedStdout();
        if (c.active)
            EXPECT_NE(shown.find("There is no contribution registered"), std::string::npos);
        else
            EXPECT_EQ(shown, notActive);
    }
    ::alarm(0);
}

TEST_F(StatusReport, ALedgerThatIsThereButCannotBeReadHoldsNoRecord)
{
    // Mode 0 does not stop root, who would read the record below and make the last check fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may read any file";
    std::filesystem::create_directory("ZOX");
    // The ledger does hold a record for N0CALL, so the answer that there is none can come only
    // from the read being refused. A regular file that cannot be read thus still counts as active.
    putBytes("ZOX/KITTY.DAT", "N0CALL;10.00;10.00;01-15-2026\r\n");
    ASSERT_EQ(::chmod("ZOX/KITTY.DAT", 0), 0);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(runStatusReport("n0call", "ZOX"), 0);
    std::fflush(stdout);
    const std::string shown = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(shown.find("There is no contribution registered"), std::string::npos) << shown;
}
