// Whole runs of GATEKEEP: the banner, the callsign check, and the command line as the host gives it.
#include "harness.hpp"

TEST(GatekeepBanner, EmptyTailPrintsBannerAndTouchesNothing)
{
    for (const std::string tail : {"", " \t "}) {
        SCOPED_TRACE(tail);
        Scene scene;
        putFile(scene, "GATEKEEP.CNF", "\xFF not read");
        const RunResult run = runGatekeep(scene, tail);
        EXPECT_SAME_BYTES(run.output, "GATEKEEP.COM v1.8\r\n");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(filesIn(scene).size(), 1u);
    }
}

TEST(GatekeepCallsign, NotPlainDisconnectsWithNothingWrittenOrTouched)
{
    for (const std::string tail :
         {"-N0CALL 0 x 1 y 1", "N0CALL/P 0 x 0 y 1", "../ETC 1 x 0 y 1 reply", "N0\x82 0"}) {
        SCOPED_TRACE(tail);
        Scene scene;
        putFile(scene, "MAIL.IN", "\x1A");
        const auto before = filesIn(scene);
        const RunResult run = runGatekeep(scene, tail);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(filesIn(scene), before);
    }
}
