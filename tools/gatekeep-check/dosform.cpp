// The DOS form of a file, whatever it holds: readable, CR LF line ends, code page 437, one ^Z at
// most at its very end, and a line end after its last line.
#include "dosform.hpp"

#include <cstdio>

namespace {

// A valid UTF-8 sequence of two to four bytes at the offset: its length, else 0.
std::size_t utf8SequenceAt(const std::string& bytes, std::size_t offset)
{
    const auto lead = static_cast<unsigned char>(bytes[offset]);
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (length == 0 || offset + length > bytes.size())
        return 0;
    for (std::size_t index = 1; index < length; ++index) {
        const auto next = static_cast<unsigned char>(bytes[offset + index]);
        if (next < 0x80 || next > 0xBF)
            return 0;
    }
    return length;
}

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
bool checkReadable(CheckRun& run, const DosFile& file, bool mustRead, const std::string& unread)
{
    const Severity unreadable = mustRead ? Severity::Error : Severity::Warning;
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

// The first LF without a CR before it, and the first CR without an LF after it, in the text that
// is read as lines: true when the file has Linux line ends.
bool checkLineEnds(CheckRun& run, const DosFile& file)
{
    const std::string& bytes = file.bytes;
    std::size_t loneLf = std::string::npos;
    std::size_t loneCr = std::string::npos;
    for (std::size_t index = 0; index < file.textEnd; ++index) {
        if (bytes[index] == '\n' && (index == 0 || bytes[index - 1] != '\r') &&
            loneLf == std::string::npos)
            loneLf = index;
        if (bytes[index] == '\r' && (index + 1 >= bytes.size() || bytes[index + 1] != '\n') &&
            loneCr == std::string::npos)
            loneCr = index;
    }
    if (loneLf != std::string::npos)
        addFinding(run, file.name, editorLineAt(bytes, loneLf), Severity::Error,
                   "a line ends in LF without CR (a Linux line end): the programs take an LF for "
                   "an ordinary character, so this line and the next read as one line; convert "
                   "the file to DOS line ends (unix2dos " +
                       file.name + ", or set the editor to DOS line ends)");
    if (loneCr != std::string::npos)
        addFinding(run, file.name, editorLineAt(bytes, loneCr), Severity::Error,
                   "a line ends in CR without LF (an old Mac line end): the programs end a line "
                   "there, but Linux editors and tools (grep, diff, this check's line numbers) "
                   "see one long line, and a CR that is the last byte of PSWD.LIS, EXEMPT.LIS, "
                   "QUESTION.NOV or a bulletin drops that last line; end every line with CR LF");
    return loneLf != std::string::npos;
}

// An editor that saves UTF-8 may put a byte-order mark in front: the programs take its three
// bytes for the first characters of the first line, so a default line "*" or a comment "#"
// there is no longer one, and the first setting no longer begins with its letter. True when the
// file begins with one.
bool checkByteOrderMark(CheckRun& run, const DosFile& file)
{
    if (!file.bytes.starts_with("\xEF\xBB\xBF"))
        return false;
    addFinding(run, file.name, 1, Severity::Error,
               "the file begins with the bytes EF BB BF (a UTF-8 byte-order mark): the programs "
               "read them as the first three characters of the first line, which then is not "
               "what it says (a default line, a comment, a setting); remove them, e.g. sed -i "
               "'1s/^\\xEF\\xBB\\xBF//' " +
                   file.name + ", before converting the file to code page 437");
    return true;
}

// The first UTF-8 character after `from`: one finding is enough to say how the file was saved.
void checkUtf8(CheckRun& run, const DosFile& file, std::size_t from)
{
    const std::string& bytes = file.bytes;
    for (std::size_t index = from; index < bytes.size(); ++index) {
        if (static_cast<unsigned char>(bytes[index]) < 0x80)
            continue;
        const std::size_t length = utf8SequenceAt(bytes, index);
        if (length == 0)
            continue;
        addFinding(run, file.name, editorLineAt(bytes, index), Severity::Warning,
                   "the bytes " + hexBytes(bytes.substr(index, length)) +
                       " are a UTF-8 character: the file was saved as UTF-8, but the programs "
                       "read code page 437, where each of those bytes is another letter (an e "
                       "with an acute accent is C3 A9 in UTF-8, the one byte 82 in code page "
                       "437); convert it: iconv -f UTF-8 -t CP437");
        return;
    }
}

void checkCtrlZ(CheckRun& run, const DosFile& file)
{
    const std::string& bytes = file.bytes;
    if (file.textEnd < bytes.size() &&
        bytes.find_first_not_of('\x1A', file.textEnd) != std::string::npos)
        addFinding(run, file.name, editorLineAt(bytes, file.textEnd), Severity::Warning,
                   "a ^Z (end-of-text mark) stands before the end of the file: nothing after it "
                   "is ever read; remove the ^Z, or what follows it");
}

void checkLastLineEnd(CheckRun& run, const DosFile& file, LastLine lastLine)
{
    if (file.lines.empty() || !file.lines.back().endOfInput)
        return;
    const DosLine& last = file.lines.back();
    if (lastLine == LastLine::Dropped)
        addFinding(run, file.name, last.editorLine, Severity::Warning,
                   "the last line has no line end (CR LF): GATEKEEP never reads this line; end "
                   "it with CR LF");
    else
        addFinding(run, file.name, last.editorLine, Severity::Warning,
                   "the last line has no line end (CR LF): it is read, but end it with CR LF, so "
                   "that a line added below it stays a line of its own");
}

} // namespace

void checkDosForm(CheckRun& run, const DosFile& file, LastLine lastLine, bool mustRead,
                  const std::string& unread)
{
    if (checkReadable(run, file, mustRead, unread) || file.state != FileState::Read)
        return;
    const bool lines = lastLine != LastLine::NotLines;
    const bool linuxLineEnds = lines && checkLineEnds(run, file);
    const bool byteOrderMark = checkByteOrderMark(run, file);
    checkUtf8(run, file, byteOrderMark ? 3 : 0);
    // A file read whole (the member list) is read past a ^Z too.
    if (lines)
        checkCtrlZ(run, file);
    // A file of Linux line ends is one line without a line end: the finding above says it all.
    if (lines && !linuxLineEnds)
        checkLastLineEnd(run, file, lastLine);
}
