// gatekeep-otp's enrolment: the secret in base32, the station's line for liboath, the otpauth://
// URI, the line added to the file and taken out of it (the other lines, the owner and the mode
// kept, a link refused), and the QR code's drawing in half blocks.
#include "tests/unit/testdir.hpp"
#include "tests/unit/oathtool.hpp"
#include "tools/door/otp.hpp"
#include "tools/gatekeep-otp/enrolment.hpp"
#include "tools/gatekeep-otp/qrcode.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <qrencode.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// RFC 6238's test secret.
const std::string rfcSecret = "12345678901234567890";

// Fixes the secret and the issuer so that the tests can spell out whole lines and URIs as
// constants. The defaults give a time-based code of six digits.
Enrolment enrolmentOf(const std::string& callsign, bool counter = false, int digits = 6)
{
    Enrolment enrolment;
    enrolment.callsign = callsign;
    enrolment.counter = counter;
    enrolment.digits = digits;
    enrolment.secret = rfcSecret;
    enrolment.issuer = "GATEKEEP";
    return enrolment;
}

// lstat reports a symbolic link's own mode, not its target's. The mask drops the file type bits,
// so that the result compares with plain permissions such as 0600.
mode_t modeOf(const std::string& name)
{
    // Zeroed first, so that a name which lstat cannot find gives mode 0 and fails the comparison.
    struct stat status {};
    ::lstat(name.c_str(), &status);
    return status.st_mode & 07777;
}

using EnrolmentFileTest = InFreshDirectory;

} // namespace

TEST(Enrolment, SecretLineAndUri)
{
    EXPECT_EQ(base32Of("foobar"), "MZXW6YTBOI"); // RFC 4648, its padding dropped
    // 20 bytes are 160 bits, exactly 32 characters of 5 bits, so this secret needs no padding.
    EXPECT_EQ(base32Of(rfcSecret), "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");

    struct Case {
        Enrolment enrolment;
        std::string line;
        std::string uri;
    };
    // The space, the ampersand and the slash must be percent-encoded in the label and in the
    // issuer parameter alike; a bare & would end the parameter early. The liboath line carries no
    // issuer and so equals that of the first case.
    Enrolment club = enrolmentOf("VE2DAN");
    club.issuer = "VE2 club & co/BBS";
    const Case cases[] = {
        {enrolmentOf("VE2DAN"), "HOTP/T30/6 VE2DAN - 3132333435363738393031323334353637383930",
         "otpauth://totp/GATEKEEP:VE2DAN?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=GATEKEEP&"
         "algorithm=SHA1&digits=6&period=30"},
        {enrolmentOf("VE2AMY", true, 8), "HOTP/E/8 VE2AMY - 3132333435363738393031323334353637383930",
         "otpauth://hotp/GATEKEEP:VE2AMY?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=GATEKEEP&"
         "algorithm=SHA1&digits=8&counter=0"},
        {club, "HOTP/T30/6 VE2DAN - 3132333435363738393031323334353637383930",
         "otpauth://totp/VE2%20club%20%26%20co%2FBBS:VE2DAN?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&"
         "issuer=VE2%20club%20%26%20co%2FBBS&algorithm=SHA1&digits=6&period=30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(lineOf(c.enrolment), c.line);
        EXPECT_EQ(uriOf(c.enrolment), c.uri);
    }

    const std::string one = newSecret();
    EXPECT_EQ(one.size(), 20u);
    EXPECT_NE(one, newSecret());
}

TEST_F(EnrolmentFileTest, AddedLinesAreTheOnesThatLiboathAccepts)
{
    EXPECT_EQ(addLine("codes", enrolmentOf("VE2DAN")), "");
    // The file did not exist, so this is the mode that addLine gives a new one: only the owner may
    // read the secrets.
    EXPECT_EQ(modeOf("codes"), 0600u);
    EXPECT_EQ(addLine("codes", enrolmentOf("VE2AMY", true, 8)), "");
    EXPECT_EQ(bytesOf("codes"), lineOf(enrolmentOf("VE2DAN")) + "\n" +
                                    lineOf(enrolmentOf("VE2AMY", true, 8)) + "\n");
    EXPECT_EQ(addLine("codes", enrolmentOf("VE2DAN")),
              "VE2DAN has a line in codes already; remove it first");

    // The test secret in hexadecimal, the form that oathtool reads by default: '1' is 31, '2' is
    // 32, '0' is 30.
    const std::string hex = "3132333435363738393031323334353637383930";
    EXPECT_EQ(useCode("codes", "VE2DAN", oathtool("--totp " + hex), 1).verdict,
              CodeVerdict::Accepted);
    // A fresh HOTP line starts at counter 0, and -d 8 has to agree with the line's HOTP/E/8.
    EXPECT_EQ(useCode("codes", "VE2AMY", oathtool("--hotp -d 8 -c 0 " + hex), 1).verdict,
              CodeVerdict::Accepted);
}

TEST_F(EnrolmentFileTest, TheOtherLinesStayAsTheyAre)
{
    // A comment, liboath's own record of a used code, and a last line without its end.
    const std::string before = "# the club's members\nHOTP/T30/6\tVE2AMY\t-\t00\t0\t123456\t"
                               "2027-01-03T10:00:00L\nHOTP/T30/6 VE2BOB - 11";
    putBytes("codes", before);
    ::chmod("codes", 0640);
    EXPECT_EQ(addLine("codes", enrolmentOf("VE2DAN")), "");
    // The newline after the old text comes from addLine: without it the new line would run on from
    // VE2BOB's 11 and spoil both entries.
    EXPECT_EQ(bytesOf("codes"), before + "\n" + lineOf(enrolmentOf("VE2DAN")) + "\n");
    EXPECT_EQ(modeOf("codes"), 0600u);

    // VE2AMY's fields are separated by tabs and VE2BOB's by spaces; the removal has to find the
    // callsign in both forms.
    EXPECT_EQ(removeLines("codes", "VE2AMY"), "");
    EXPECT_EQ(bytesOf("codes"), "# the club's members\nHOTP/T30/6 VE2BOB - 11\n" +
                                    lineOf(enrolmentOf("VE2DAN")) + "\n");
    EXPECT_EQ(removeLines("codes", "VE2AMY"), "VE2AMY has no line in codes");
    EXPECT_EQ(removeLines("codes", "VE2BOB"), "");
    EXPECT_EQ(removeLines("codes", "VE2DAN"), "");
    EXPECT_EQ(bytesOf("codes"), "# the club's members\n");
}

TEST_F(EnrolmentFileTest, ALinkIsRefusedAndTheOwnerKept)
{
    // The line is VE2AMY's so that the removal below has one to match: its refusal then comes from
    // the link count, not from a missing line.
    putBytes("elsewhere", "HOTP/T30/6 VE2AMY - 00\n");
    std::filesystem::create_symlink("elsewhere", "codes");
    EXPECT_EQ(addLine("codes", enrolmentOf("VE2DAN")), "codes is a symbolic link");
    std::filesystem::remove("codes");
    std::filesystem::create_hard_link("elsewhere", "codes");
    EXPECT_EQ(removeLines("codes", "VE2AMY"), "codes has more than one link");
    // Both links led to this file, so its unchanged bytes show that neither refused call wrote
    // through one.
    EXPECT_EQ(bytesOf("elsewhere"), "HOTP/T30/6 VE2AMY - 00\n");
    std::filesystem::remove("codes");

    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives a file to another owner";
    // The sysop's sudo keeps the BBS user's file the BBS user's, and makes a new one its own.
    putBytes("codes", "");
    // Owner and group get different numbers, so that a mix-up of the two would show.
    ASSERT_EQ(::chown("codes", 4321, 4322), 0);
    EXPECT_EQ(addLine("codes", enrolmentOf("VE2DAN")), "");
    struct stat status {};
    ::stat("codes", &status);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 4322u);
    std::filesystem::create_directory("bbs");
    // A new file takes its owner and group from the directory, not from the root user who runs the
    // test.
    ASSERT_EQ(::chown("bbs", 4323, 4324), 0);
    EXPECT_EQ(addLine("bbs/codes", enrolmentOf("VE2DAN")), "");
    ::stat("bbs/codes", &status);
    EXPECT_EQ(status.st_uid, 4323u);
    EXPECT_EQ(status.st_gid, 4324u);
    EXPECT_EQ(modeOf("bbs/codes"), 0600u);
}

TEST(QrCode, EachModuleIsDrawnInItsHalfOfALine)
{
    for (const std::string& text : {std::string("otpauth://totp/GATEKEEP:VE2DAN?secret=GEZDGNBV"),
                                   std::string(300, 'A')}) {
        SCOPED_TRACE(text.substr(0, 20));
        QRcode* code = ::QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
        ASSERT_NE(code, nullptr);
        const int width = code->width;
        // Four light modules surround the symbol on each side, so a symbol 21 wide is drawn 29
        // wide.
        const int side = width + 8;
        // The drawing read back: each line two rows of modules, light where a block covers them.
        const std::string drawing = qrCodeLines(text);
        std::vector<std::string> rows;
        for (std::size_t start = 0; start < drawing.size();) {
            const std::size_t end = drawing.find('\n', start);
            ASSERT_NE(end, std::string::npos);
            rows.push_back(drawing.substr(start, end - start));
            start = end + 1;
        }
        // A QR code's width is odd, so the last line carries one row only: 29 rows take 15 lines.
        ASSERT_EQ(static_cast<int>(rows.size()), (side + 1) / 2);
        for (int row = 0; row < side; ++row) {
            const std::string& line = rows[static_cast<std::size_t>(row / 2)];
            // A byte offset, not a column: a block character takes three bytes in UTF-8 and a
            // space one.
            std::size_t at = 0;
            for (int column = 0; column < side; ++column) {
                const bool upper = row % 2 == 0;
                bool light = false;
                // The full block lights both rows, the upper or lower half block one of them, a
                // space neither. On a line that ends too early nothing matches, and the null
                // character at its end fails the comparison with a space.
                if (line.compare(at, 3, "\xE2\x96\x88") == 0)
                    light = true, at += 3;
                else if (line.compare(at, 3, "\xE2\x96\x80") == 0)
                    light = upper, at += 3;
                else if (line.compare(at, 3, "\xE2\x96\x84") == 0)
                    light = !upper, at += 3;
                else
                    ASSERT_EQ(line[at++], ' ');
                const int moduleRow = row - 4;
                const int moduleColumn = column - 4;
                const bool inside = moduleRow >= 0 && moduleColumn >= 0 && moduleRow < width &&
                                    moduleColumn < width;
                // libqrencode keeps the colour in the lowest bit of a module's byte, 1 for dark.
                // Testing inside first keeps the index within the data.
                const bool dark = inside && (code->data[moduleRow * width + moduleColumn] & 1);
                ASSERT_EQ(light, !dark) << "module " << row << ", " << column;
            }
            ASSERT_EQ(at, line.size());
        }
        ::QRcode_free(code);
    }
    EXPECT_EQ(qrCodeLines(std::string(8000, 'A')), ""); // more than a QR code holds
}
