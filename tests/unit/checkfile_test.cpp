// gatekeep-check's findings for one file, read from an edited copy in its place: what a file
// editor asks before the copy replaces the file.
#include "tests/unit/testdir.hpp"

#include "tools/gatekeep-check/check.hpp"

#include <filesystem>

namespace {

struct CheckOneFile : InFreshDirectory {
    void SetUp() override
    {
        InFreshDirectory::SetUp();
        putBytes("GATEKEEP.CNF", "English\r\nN0SYS\r\nN0BBS\r\nPassword:\r\nOwn-Key-7q2W\r\n"
                                 "\r\n\r\n\r\n3\r\n");
        putBytes("PSWD.LIS", "*\r\nN0AA pw1234\r\n");
        for (const char* text : {"PSWD.NEW", "PSWD.NEG", "COMMUN.BVN"})
            putBytes(text, "Text.\r\n");
        putBytes("NOUVEAU.BVN", "Your name?\r\n");
        std::filesystem::create_directory("edited");
    }
    std::string zox() const { return (dir / "ZOX").string(); }
};

bool holds(const std::vector<Finding>& findings, const std::string& phrase)
{
    for (const Finding& finding : findings) {
        if (finding.text.find(phrase) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

TEST_F(CheckOneFile, TheEditedCopyInPlaceOfTheFile)
{
    EXPECT_FALSE(holds(checkBbsDirectory(zox()).findings, "LF without CR"));
    putBytes("edited/list", "*\nN0AA pw1234\n");
    const std::vector<Finding> findings = checkFileInPlace(zox(), "PSWD.LIS", "edited/list");
    EXPECT_TRUE(holds(findings, "LF without CR"));
    for (const Finding& finding : findings)
        EXPECT_EQ(finding.file, "PSWD.LIS") << finding.text;
    EXPECT_EQ(bytesOf("PSWD.LIS"), "*\r\nN0AA pw1234\r\n");
}

TEST_F(CheckOneFile, OnlyTheFindingsThatNameIt)
{
    // The default line of the edited list makes PSWD.NEW needed: that finding names PSWD.NEW.
    std::filesystem::remove("PSWD.NEW");
    putBytes("edited/list", "* guest\r\n");
    const std::vector<Finding> list = checkFileInPlace(zox(), "PSWD.LIS", "edited/list");
    EXPECT_TRUE(holds(list, "default line: passwords are in force"));
    EXPECT_FALSE(holds(list, "there is no PSWD.NEW"));
    EXPECT_TRUE(holds(checkBbsDirectory(zox()).findings, "there is no PSWD.NEW"));
}

TEST_F(CheckOneFile, SettingsAreReadFromTheCopy)
{
    // The master password's line missing: the empty member list line becomes setting 5.
    putBytes("edited/settings", "English\r\nN0SYS\r\nN0BBS\r\nPassword:\r\n\r\n\r\n\r\n3\r\n");
    const std::vector<Finding> findings =
        checkFileInPlace(zox(), "GATEKEEP.CNF", "edited/settings");
    EXPECT_TRUE(holds(findings, "setting 5 (master password) is empty"));
    EXPECT_TRUE(holds(findings, "holds only 8 of the nine settings"));
    EXPECT_FALSE(holds(checkBbsDirectory(zox()).findings, "master password) is empty"));
}
