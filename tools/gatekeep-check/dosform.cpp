// The DOS form of a file, whatever it holds: readable, CR LF line ends, code page 437, one ^Z at
// most at its very end, and a line end after its last line.
#include "tools/gatekeep-check/dosform.hpp"

#include "common/cp437.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

std::string hexBytes(const std::string& bytes)
{
    std::string text;
    for (const char byte : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(byte));
        if (!text.empty())
            text += ' ';
        text += hex;
    }
    return text;
}

// A file that the programs cannot open: true when that is said.
bool checkReadable(CheckRun& run, const DosFile& file, Stake stake, const std::string& unread)
{
    const Severity unreadable = severityOf(stake);
    if (file.state == FileState::NotRegular) {
        addFinding(run, file.name, 1, unreadable,
                   "is not a regular file (a directory, a pipe or a device): " + unread +
                       "; put the file itself in its place");
        return true;
    }
    if (file.state == FileState::Unreadable) {
        addFinding(run, file.name, 1, unreadable,
                   "cannot be read by this user: " + unread +
                       "; run gatekeep-check as the user that runs the BBS, and give that user "
                       "read permission (chmod 600 and chown to that user)");
        return true;
    }
    return false;
}

// A file that a Linux editor saved, which the programs cannot read as the sysop wrote it: its
// lines run together at each LF without CR, and a UTF-8 byte-order mark makes the first line
// another. One finding says so and how to mend it; true when it is said.
bool checkLinuxSaved(CheckRun& run, const DosFile& file, Stake stake)
{
    const DosBytes& bytes = file.bytes;
    if (bytes.loneLineFeeds == 0 && !bytes.byteOrderMark)
        return false;
    std::string faults;
    if (bytes.byteOrderMark)
        faults = "the file begins with the bytes EF BB BF (a UTF-8 byte-order mark): the "
                 "programs read them as the first three characters of the first line, which "
                 "then is not what it says (a default line, a comment, a setting)";
    if (bytes.loneLineFeeds > 0) {
        faults += bytes.byteOrderMark ? "; and " : "";
        faults += bytes.dosLineEnds == 0
                      ? "its lines end in LF without CR (Linux line ends): the programs take an "
                        "LF for an ordinary character, so the whole file reads as one line"
                      : "a line ends in LF without CR (a Linux line end): the programs take an "
                        "LF for an ordinary character, so this line and the next read as one "
                        "line";
    }
    std::string mend;
    if (bytes.allUtf8)
        mend = "; " + mendingOf(file.name);
    else if (bytes.loneLineFeeds > 0)
        mend =
            "; end every line with CR LF (an editor set to DOS line ends, or sed -i "
            "'s/\\r*$/\\r/' " +
            file.name + ")" +
            (bytes.byteOrderMark
                 ? " and remove the three bytes (sed -i '1s/^\\xEF\\xBB\\xBF//' " + file.name + ")"
                 : "");
    else
        mend = "; remove them (sed -i '1s/^\\xEF\\xBB\\xBF//' " + file.name + ")";
    const std::size_t line = bytes.byteOrderMark ? 1 : bytes.firstLoneLineFeedLine;
    addFinding(run, file.name, line, severityOf(stake),
               faults + mend + ". The rest of the file is checked once it is mended");
    return true;
}

// A CR without an LF after it ends a line for the programs, but not for a Linux editor.
void checkLoneCarriageReturn(CheckRun& run, const DosFile& file)
{
    if (file.bytes.firstLoneCarriageReturnLine == 0)
        return;
    addFinding(run, file.name, file.bytes.firstLoneCarriageReturnLine, Severity::Warning,
               "a line ends in CR without LF (an old Mac line end): the programs end a line "
               "there, but Linux editors and tools (grep, diff, this check's line numbers) "
               "see one long line, and a CR that is the last byte of PSWD.LIS, EXEMPT.LIS, "
               "QUESTION.NOV or a bulletin drops that last line; end every line with CR LF");
}

// The first UTF-8 character: one finding is enough to say how the file was saved. True when
// there is one.
bool checkUtf8(CheckRun& run, const DosFile& file, Stake stake)
{
    const DosBytes& bytes = file.bytes;
    if (bytes.firstUtf8.empty())
        return false;
    // In a file of passwords the character may be one of a password: its bytes are not told.
    const std::string character =
        stake == Stake::Door ? "a character of " + std::to_string(bytes.firstUtf8.size()) +
                                   " bytes on this line is a UTF-8 character"
                             : "the bytes " + hexBytes(bytes.firstUtf8) + " are a UTF-8 character";
    addFinding(run, file.name, bytes.firstUtf8Line, Severity::Warning,
               character +
                   ": the file was saved as UTF-8, but the programs read "
                   "code page 437, where each of those bytes is another letter (an e with an "
                   "acute accent is C3 A9 in UTF-8, the one byte 82 in code page 437); " +
                   (bytes.allUtf8 ? mendingOf(file.name)
                                  : "write it again with gatekeep-edit " + file.name));
    return true;
}

void checkCtrlZ(CheckRun& run, const DosFile& file)
{
    if (file.bytes.textAfterCtrlZ)
        addFinding(run, file.name, file.bytes.textEndLine, Severity::Warning,
                   "a ^Z (end-of-text mark) stands before the end of the file: nothing after it "
                   "is ever read; remove the ^Z, or what follows it");
}

void checkLastLineEnd(CheckRun& run, const DosFile& file, LastLine lastLine)
{
    if (lastLine == LastLine::Weighed)
        return;
    const LinesRead read =
        forEachLine(file, LineLoop::TestedFirst, [](const DosLine&) { return true; });
    if (read.count == 0 || !read.lastHasMark)
        return;
    if (lastLine == LastLine::Dropped)
        addFinding(run, file.name, read.lastLine, Severity::Warning,
                   "the last line has no line end (CR LF): GATEKEEP never reads this line; end "
                   "it with CR LF");
    else
        addFinding(run, file.name, read.lastLine, Severity::Warning,
                   "the last line has no line end (CR LF): it is read, but end it with CR LF, so "
                   "that a line added below it stays a line of its own");
}

} // namespace

void checkLongLine(CheckRun& run, const DosFile& file, const DosLine& line, Severity severity,
                   const std::string& cost)
{
    addFinding(run, file.name, line.editorLine, severity,
               "this line is " + std::to_string(line.length) + " bytes long, more than the " +
                   std::to_string(lineLengthLimit) + " bytes of a line that the programs hold: " +
                   cost + "; break it into lines of text");
}

std::string mendingOf(const std::string& name)
{
    return "mend it in its place with gatekeep-edit --import " + name + " " + name +
           ", which converts a UTF-8 text with LF line ends to code page 437 with CR LF";
}

Severity severityOf(Stake stake)
{
    return stake == Stake::Door ? Severity::Error : Severity::Warning;
}

DosForm checkDosForm(CheckRun& run, const DosFile& file, LastLine lastLine, Stake stake,
                     const std::string& unread)
{
    DosForm form;
    if (checkReadable(run, file, stake, unread) || file.state != FileState::Read)
        return form;
    // A file read whole (the member list) has no lines to run together, and its first bytes
    // change no line: the callsigns are searched for in all of it, past a ^Z too.
    if (lastLine == LastLine::NotLines) {
        form.savedAsUtf8 = checkUtf8(run, file, stake);
        form.contentChecked = true;
        return form;
    }
    if (checkLinuxSaved(run, file, stake))
        return form;
    checkLoneCarriageReturn(run, file);
    form.savedAsUtf8 = checkUtf8(run, file, stake);
    checkCtrlZ(run, file);
    checkLastLineEnd(run, file, lastLine);
    form.contentChecked = true;
    return form;
}

namespace {

// The letters of Windows-1252 among the bytes 0x80 to 0xFF, as characters; 0 for a byte that is
// none. From 0xC0 on they are Latin-1's, each the character of its own number.
std::uint32_t windows1252Letter(unsigned char byte)
{
    switch (byte) {
    case 0x83:
        return 0x0192; // ƒ
    case 0x8A:
        return 0x0160; // Š
    case 0x8C:
        return 0x0152; // Œ
    case 0x8E:
        return 0x017D; // Ž
    case 0x9A:
        return 0x0161; // š
    case 0x9C:
        return 0x0153; // œ
    case 0x9E:
        return 0x017E; // ž
    case 0x9F:
        return 0x0178; // Ÿ
    case 0xAA:
        return 0x00AA; // ª
    case 0xB5:
        return 0x00B5; // µ
    case 0xBA:
        return 0x00BA; // º
    case 0xD7:
        return 0; // ×
    case 0xF7:
        return 0; // ÷
    default:
        return byte >= 0xC0 ? byte : 0;
    }
}

// A letter of the Latin alphabet, accented ones included: code page 437 holds such letters at
// 0x80 to 0xA5 (é at 0x82), which a sysop writes meaning them.
bool isLatinLetter(std::uint32_t character)
{
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
           (character >= 0xC0 && character <= 0x24F && character != 0xD7 && character != 0xF7);
}

} // namespace

WindowsLetter firstWindowsLetter(const std::string& text)
{
    for (std::size_t offset = 0; offset < text.size(); ++offset) {
        const auto byte = static_cast<unsigned char>(text[offset]);
        if (byte >= 0x80 && windows1252Letter(byte) != 0 && !isLatinLetter(drawnCharacter(byte)))
            return {offset, byte};
    }
    return {};
}

std::string describeWindowsLetter(const WindowsLetter& letter)
{
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", letter.byte);
    std::string text = std::string("the byte ") + hex + ", which is ";
    appendUtf8(text, windows1252Letter(letter.byte));
    text += " in Windows-1252 but ";
    appendUtf8(text, drawnCharacter(letter.byte));
    return text + " in code page 437";
}
