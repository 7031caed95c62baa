// Lines longer than a reader holds: what each stage makes of them, and a file of one line of
// 200 MB searched in the same small memory as any other.
#include "common/fields.hpp"
#include "common/ledger.hpp"
#include "common/textread.hpp"
#include "gatekeeper/bulletins.hpp"
#include "gatekeeper/config.hpp"
#include "gatekeeper/password.hpp"
#include "gatekeeper/questionnaire.hpp"
#include "tests/unit/testdir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using LongLines = InFreshDirectory;

// A line's worth of bytes longer than a reader holds, without a space or a line end.
const std::string longRun(3 * lineLengthLimit + 11, 'x');

// A file of `before`, then `size` NUL bytes (a hole: nothing is written for them), then `after`.
void putFileWithHole(const std::string& name, const std::string& before, off_t size,
                     const std::string& after)
{
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::pwrite(descriptor, before.data(), before.size(), 0),
              static_cast<ssize_t>(before.size()));
    const off_t end = static_cast<off_t>(before.size()) + size;
    ASSERT_EQ(::pwrite(descriptor, after.data(), after.size(), end),
              static_cast<ssize_t>(after.size()));
    ::close(descriptor);
}

// A figure of /proc/self/status, in KiB; -1 when it is not there.
long statusKilobytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":"))
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Sets the process's peak resident size back to its present size; false where that cannot be.
bool resetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good() && statusKilobytes("VmHWM") >= 0;
}

} // namespace

TEST_F(LongLines, PasswordLookupPassesLongLinesButNeverCutsAPassword)
{
    struct Case {
        std::string what;
        std::string list;
        bool unreadable;
        std::string password;
    };
    const Case cases[] = {
        {"a long line of another letter above", "K" + longRun + "\r\nN0CALL pw\r\n", false, "pw"},
        {"a long first field of the callsign's letter above", "N" + longRun + "\r\nN0CALL pw\r\n",
         false, "pw"},
        {"a long first field that begins with the callsign",
         "N0CALL" + longRun + " a\r\nN0CALL pw\r\n", false, "pw"},
        {"a longer callsign with a long password above", "N0CALLX " + longRun + "\r\nN0CALL pw\r\n",
         false, "pw"},
        {"the station's line with a long password", "N0CALL " + longRun + "\r\n", true, ""},
        {"the station's line in lower case", "n0call " + longRun + "\r\nN0CALL pw\r\n", true, ""},
        {"a long default line above", "* " + longRun + "\r\nN0CALL pw\r\n", true, ""},
        {"a long default line below, never read", "N0CALL pw\r\n* " + longRun + "\r\n", false,
         "pw"},
        {"a station line of the limit's length",
         "N0CALL " + std::string(lineLengthLimit - 7, 'p') + "\r\n", false,
         std::string(lineLengthLimit - 7, 'p')},
        {"a station line one byte longer",
         "N0CALL " + std::string(lineLengthLimit - 6, 'p') + "\r\n", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        putBytes("PSWD.LIS", c.list);
        const PasswordLookup lookup = lookupPassword("N0CALL");
        EXPECT_EQ(lookup.listUnreadable, c.unreadable);
        if (!c.unreadable) {
            EXPECT_EQ(lookup.password, c.password);
        }
    }
}

TEST_F(LongLines, OtherStagesOnLongLines)
{
    // EXEMPT.LIS: a long line that holds the callsign is never the callsign.
    putBytes("EXEMPT.LIS", "N0CALL" + longRun + "N0CALL\r\n");
    EXPECT_FALSE(isExempt("N0CALL"));
    putBytes("EXEMPT.LIS", "N0CALL" + longRun + "N0CALL\r\nN0CALL\r\n");
    EXPECT_TRUE(isExempt("N0CALL"));

    // QUESTION.NOV: a long question is asked with its first bytes, and counts as one.
    putBytes("QUESTION.NOV", "Q1\r\n" + longRun + "\r\n#" + longRun + "\r\nQ3\r\n");
    EXPECT_EQ(nextQuestion(1), "Q1");
    EXPECT_EQ(nextQuestion(2), longRun.substr(0, lineLengthLimit));
    EXPECT_EQ(nextQuestion(3), "Q3");
    EXPECT_EQ(nextQuestion(4), "");

    // The ledger: the first line that holds the callsign decides; a long one is no record.
    FieldSplitter splitter;
    putBytes("KITTY.DAT", longRun + "N0CALL;1;2;01-01-1995\r\nN0CALL;5;5;01-01-1995\r\n");
    EXPECT_FALSE(findLedgerRecord("KITTY.DAT", "N0CALL", splitter).has_value());
    putBytes("KITTY.DAT", longRun + "\r\nN0CALL;5;6;01-01-1995\r\n" + longRun + "N0CALL\r\n");
    const std::optional<LedgerRecord> record = findLedgerRecord("KITTY.DAT", "N0CALL", splitter);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->total, "5");
    EXPECT_EQ(record->lastAmount, "6");

    // A pending-response file whose first line is too long to hold is no challenge.
    putBytes("N0CALL.PSW", "1 1 1 1 1" + std::string(lineLengthLimit, ' ') + "\r\n");
    EXPECT_FALSE(readPendingChallenge("N0CALL.PSW").has_value());
    EXPECT_FALSE(std::filesystem::exists("N0CALL.PSW"));
}

TEST_F(LongLines, ASettingTooLongToHoldReadsAsEmpty)
{
    // A master password cut to its first 64 KiB would admit a reply that is only its start.
    const std::string fits(lineLengthLimit, 'm');
    struct Case {
        std::string masterLine;
        std::string masterPassword;
    };
    const Case cases[] = {{fits, fits}, {fits + "m", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.masterLine.size());
        putBytes("GATEKEEP.CNF", "English\r\nn0sys\r\nn0bbs\r\nP:\r\n" + c.masterLine +
                                     "\r\nMEMBERS.LIS\r\n\r\n\r\n5\r\n");
        const GatekeeperConfig config = loadConfig();
        EXPECT_EQ(config.masterPassword, c.masterPassword);
        EXPECT_EQ(config.memberListPath, "MEMBERS.LIS");
        EXPECT_EQ(config.exemptGateValue, 5);
    }
}

TEST_F(LongLines, AFileOfOne200MegabyteLineIsSearchedInFlatMemory)
{
    if (!resetPeakMemory())
        GTEST_SKIP() << "the peak resident size cannot be set back here";
    // One line of 200 MB whose callsign stands at its very end, then the lines that count.
    const off_t lineSize = 200 * 1024 * 1024;
    putFileWithHole("FILE.TXT", "N", lineSize, "N0CALL\r\nN0CALL pw\r\nN0CALL\r\n");
    ASSERT_EQ(::symlink("FILE.TXT", "PSWD.LIS"), 0);
    ASSERT_EQ(::symlink("FILE.TXT", "EXEMPT.LIS"), 0);
    const std::string head = "N" + std::string(lineLengthLimit - 1, '\0');

    struct Search {
        std::string what;
        bool (*run)();
    };
    const Search searches[] = {
        {"fileContains", [] { return fileContains("FILE.TXT", "N0CALL"); }},
        {"findLineContaining",
         [] {
             TextReader file = openTextReader("FILE.TXT");
             const std::optional<LineView> line = findLineContaining(file, "N0CALL");
             if (!line || !line->cut || line->endOfInput || line->text.size() != lineLengthLimit)
                 return false;
             const std::optional<LineView> next = findLineContaining(file, "N0CALL");
             return next && next->text == "N0CALL pw" && !next->cut;
         }},
        {"findLineStartingWith",
         [] {
             TextReader file = openTextReader("FILE.TXT");
             const std::optional<LineView> line = findLineStartingWith(file, "N");
             const std::optional<LineView> next = findLineStartingWith(file, "N");
             return line && line->cut && next && next->text == "N0CALL pw";
         }},
        {"readLine",
         [] {
             TextReader file = openTextReader("FILE.TXT");
             const LineRead line = readLine(file);
             return line.cut && !line.endOfInput && readLine(file).text == "N0CALL pw";
         }},
        {"the password lookup",
         [] {
             const PasswordLookup lookup = lookupPassword("N0CALL");
             return !lookup.listUnreadable && lookup.password == "pw";
         }},
        {"the exempt list", [] { return isExempt("N0CALL"); }},
        {"the ledger lookup",
         [] {
             FieldSplitter splitter;
             return !findLedgerRecord("FILE.TXT", "N0CALL", splitter).has_value();
         }},
    };
    for (const Search& search : searches) {
        SCOPED_TRACE(search.what);
        ASSERT_TRUE(resetPeakMemory());
        const long before = statusKilobytes("VmRSS");
        EXPECT_TRUE(search.run());
        // A reader holds a block of 128 KiB at most and the first 64 KiB of a long line.
        EXPECT_LT(statusKilobytes("VmHWM") - before, 1024);
    }
    TextReader file = openTextReader("FILE.TXT");
    const LineView line = readLineView(file);
    EXPECT_EQ(line.text, head);
    EXPECT_EQ(file.cutLineLength, lineSize + 7);
}
