// gatekeep-check over files of one line of 200 MB, of each kind: the finding that names the line,
// in the same small memory as a check of a directory of short files.
#include "tests/e2e/harness.hpp"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The most that a check over a long line may take beside a check over short files, in KiB: the
// blocks of the readers, the first 64 KiB of the line, a mebibyte counted again for the editor
// line of a line too long to hold, and room for the sanitizers' bookkeeping.
constexpr long allowedGrowth = 6144;

constexpr off_t lineSize = 200 * 1024 * 1024;

// A BBS directory of short files that the check finds clean.
void putShortFiles(const Scene& scene)
{
    putFile(scene, "GATEKEEP.CNF",
            dosText({"English", "N0SYS", "N0BBS", "Password:", "Own-Key-7q2W", "MEMBERS.LIS",
                     "ZOX/KITTY.DAT", "N0SYS", "3"}));
    putFile(scene, "PSWD.LIS", dosText({"*", "N0CALL pw1234", "N0SYS *"}));
    for (const char* const text : {"PSWD.NEG", "PSWD.NEW", "COMMUN.BVN"})
        putFile(scene, text, dosText({"Text."}));
    putFile(scene, "NOUVEAU.BVN", dosText({"Your name?"}));
    putFile(scene, "QUESTION.NOV", dosText({"Your town?"}));
    putFile(scene, "MEMBERS.LIS", dosText({"N0CALL"}));
    putFile(scene, "ZOX/KITTY.DAT", dosText({"N0CALL;10.00;10.00;12-01-2026"}));
    putFile(scene, "ZOX/KITTY.CNF", dosText({"N0BBS club", "1 Main Street", "Town", "Country"}));
    for (const char* const secret : {"PSWD.LIS", "GATEKEEP.CNF"})
        fs::permissions(scene.dir / secret, fs::perms::owner_read | fs::perms::owner_write);
}

RunResult runCheck(const Scene& scene)
{
    return runProgram(programPath("gatekeep-check"), {"--quiet", "--kitty-root", "."}, scene);
}

} // namespace

TEST(CheckMemory, EachKindOfFileOfOneHugeLine)
{
    Scene small;
    putShortFiles(small);
    const RunResult usual = runCheck(small);
    ASSERT_EQ(usual.output, "");
    ASSERT_EQ(usual.exitCode, 0);

    struct Case {
        std::string what;
        std::function<void(const Scene&)> put;
        std::string finding; // a finding that the check prints
        int exitCode;
    };
    const std::string tooLong = std::to_string(lineSize + 2);
    const Case cases[] = {
        {"a default line with a password too long to hold",
         [](const Scene& scene) {
             putFileWithHole(scene, "PSWD.LIS", "* ", lineSize, "\r\nN0CALL pw1234\r\n", 0600);
         },
         "PSWD.LIS:1: error: this line is " + tooLong +
             " bytes long, more than the 65536 bytes of a line that the programs hold: as a "
             "default line, it keeps the door shut, as a PSWD.LIS that cannot be read does, for "
             "every station not listed above it; break it into lines of text\n",
         2},
        {"a station's line with a password too long to hold",
         [](const Scene& scene) {
             putFileWithHole(scene, "PSWD.LIS", "*\r\nN0CALL ", lineSize, "\r\nN0SYS *\r\n", 0600);
         },
         "PSWD.LIS:2: error: this line is " + std::to_string(lineSize + 7) +
             " bytes long, more than the 65536 bytes of a line that the programs hold: as the "
             "line of N0CALL, it keeps the door shut for N0CALL, as a PSWD.LIS that cannot be "
             "read does; break it into lines of text\n",
         2},
        {"GATEKEEP.CNF of one huge line",
         [](const Scene& scene) {
             putFileWithHole(scene, "GATEKEEP.CNF", "E", lineSize, "\r\n", 0600);
         },
         "GATEKEEP.CNF:1: error: this line is " + std::to_string(lineSize + 1) +
             " bytes long, more than the 65536 bytes of a line that the programs hold: GATEKEEP "
             "reads setting 1 (language) as empty; break it into lines of text\n",
         2},
        {"a ledger line too long to hold, above the station's",
         [](const Scene& scene) {
             putFileWithHole(scene, "ZOX/KITTY.DAT", "x", lineSize,
                             "\r\nN0CALL;10.00;10.00;12-01-2026\r\n", 0600);
         },
         "ZOX/KITTY.DAT:1: warning: this line is " + std::to_string(lineSize + 1) +
             " bytes long, more than the 65536 bytes of a line that the programs hold: a station "
             "whose callsign stands in it finds no record there, as in a ledger that cannot be "
             "read; break it into lines of text\n",
         1},
        {"a question too long to hold",
         [](const Scene& scene) {
             putFileWithHole(scene, "QUESTION.NOV", "Why", lineSize, "?\r\n", 0600);
         },
         "QUESTION.NOV:1: warning: this line is " + std::to_string(lineSize + 4) +
             " bytes long, more than the 65536 bytes of a line that the programs hold: GATEKEEP "
             "asks the question with its first 65536 bytes only; break it into lines of text\n",
         1},
        {"an address line too long to hold",
         [](const Scene& scene) {
             putFileWithHole(scene, "ZOX/KITTY.CNF", "N0BBS", lineSize,
                             "\r\n1 Main Street\r\nTown\r\nCountry\r\n", 0600);
         },
         "KITTY.CNF:1: warning: this line is " + std::to_string(lineSize + 5) +
             " bytes long, more than the 65536 bytes of a line that the programs hold: KITTY "
             "shows this address line as empty; break it into lines of text\n",
         1},
        {"a member list of one run of letters",
         [](const Scene& scene) {
             // Letters, so that every byte is part of one run that the search for the stations
             // goes through.
             putFileWithRun(scene, "MEMBERS.LIS", "", 'N', lineSize, "0CALL\r\n", 0600);
         },
         "MEMBERS.LIS:1: warning: N0CALL stands inside NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN... "
         "here",
         1},
        {"a bulletin of one huge line",
         [](const Scene& scene) {
             putFileWithHole(scene, "COMMUN.BVN", "Hi", lineSize, "\r\n", 0600);
         },
         "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        putShortFiles(scene);
        c.put(scene);
        const RunResult run = runCheck(scene);
        EXPECT_NE(run.output.find(c.finding), std::string::npos) << run.output;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_LT(run.peakKilobytes, usual.peakKilobytes + allowedGrowth) << run.output;
    }
}
