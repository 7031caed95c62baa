// One-time codes: liboath's users file under a lock of our own, and the codes checked by liboath.
#include "tools/door/otp.hpp"

#include "common/descriptors.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <liboath/oath.h>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace {

// Far more than a line for every station of a BBS: a larger file is no file of ours.
constexpr std::size_t readLimit = 1 << 20;

// The longest code of liboath's types is 8 digits; a longer reply is a wrong code.
constexpr std::size_t longestCode = 10;

// The field separators of liboath's reader.
constexpr std::string_view fieldSpaces = " \t\r";

std::string errorText()
{
    return std::strerror(errno);
}

// The fields of a line, split as liboath splits them.
std::vector<std::string_view> fieldsOf(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (std::size_t start = line.find_first_not_of(fieldSpaces); start != std::string_view::npos;
         start = line.find_first_not_of(fieldSpaces, start)) {
        const std::size_t end = std::min(line.find_first_of(fieldSpaces, start), line.size());
        fields.push_back(line.substr(start, end - start));
        start = end;
    }
    return fields;
}

std::vector<CodeLine> codeLinesOf(std::string_view text)
{
    std::vector<CodeLine> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        if (std::optional<CodeLine> line = codeLineIn(text.substr(0, end)))
            lines.push_back(std::move(*line));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

// Removes a file that liboath makes beside the users file; the problem, or empty.
std::string removeLeftover(const std::string& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return "cannot remove " + path + ", left by a login that was killed: " + errorText();
    return "";
}

// The users file opened for reading and writing, never through a link; its read, or the problem.
CodeFileRead readOpenedFile(const std::string& path)
{
    CodeFileRead read;
    const OpenedFile opened = openRegularFile(path, O_RDWR | O_NOFOLLOW);
    if (opened.descriptor < 0) {
        if (opened.error == ENOENT)
            return read;
        if (opened.error == ELOOP)
            read.problem = path + " is a symbolic link";
        else if (opened.error == EMLINK)
            read.problem = path + " has more than one link";
        else if (opened.error == 0)
            read.problem = path + " is no regular file";
        else
            read.problem = "cannot read and write " + path + ": " + std::strerror(opened.error);
        return read;
    }
    std::optional<std::string> bytes;
    if (::fstat(opened.descriptor, &read.status) != 0)
        read.problem = "cannot look at " + path + ": " + errorText();
    else if (read.status.st_size > static_cast<off_t>(readLimit))
        read.problem = path + " is larger than " + std::to_string(readLimit >> 20) + " MiB";
    else if (bytes = readAllOf(opened.descriptor, readLimit); !bytes)
        read.problem = "cannot read " + path + ": " + errorText();
    ::close(opened.descriptor);
    if (!read.problem.empty())
        return read;
    read.exists = true;
    read.bytes = std::move(*bytes);
    read.lines = codeLinesOf(read.bytes);
    return read;
}

// The first line of the station, the one that liboath reads; none when it has no line.
const CodeLine* codeLineOf(const CodeFileRead& read, const std::string& callsign)
{
    for (const CodeLine& line : read.lines) {
        if (line.callsign == callsign)
            return &line;
    }
    return nullptr;
}

// The station's line in the file held; none, with the problem in the check, when the file cannot
// be used or has no line of the station.
const CodeLine* usableLineOf(const HeldCodeFile& held, const std::string& path,
                             const std::string& callsign, CodeCheck& check)
{
    check.problem = held.read.problem;
    if (!check.problem.empty())
        return nullptr;
    const CodeLine* line = codeLineOf(held.read, callsign);
    if (line == nullptr)
        check.problem = path + " has no line of " + callsign;
    return line;
}

// The window that liboath searches for the line's type: HOTP/T30 and HOTP/T60 go by the clock,
// the others by the counter, whose window liboath counts from the last code used.
int windowOf(const CodeLine& line, int clockWindow)
{
    return line.type.starts_with("HOTP/T") ? clockWindow : counterLookAhead;
}

bool isCode(const std::string& code)
{
    return !code.empty() && code.size() <= longestCode &&
           code.find_first_not_of("0123456789") == std::string::npos;
}

// liboath's check of the code in the file at the path, which it updates when it accepts it.
CodeCheck checkWithLiboath(const std::string& path, const std::string& shownPath,
                           const std::string& callsign, const std::string& code, int window)
{
    CodeCheck check;
    if (!isCode(code)) {
        check.verdict = CodeVerdict::Refused;
        return check;
    }
    if (::oath_init() != OATH_OK) {
        check.problem = "liboath cannot start";
        return check;
    }
    std::time_t lastUse = 0;
    // The password is GATEKEEP's affair: "" matches the lines whose password field is "-" (none)
    // or "+" (checked elsewhere), and no other.
    const int result = ::oath_authenticate_usersfile(
        path.c_str(), callsign.c_str(), code.c_str(), static_cast<std::size_t>(window), "",
        &lastUse);
    ::oath_done();
    switch (result) {
    case OATH_OK:
        check.verdict = CodeVerdict::Accepted;
        break;
    case OATH_INVALID_OTP:
        check.verdict = CodeVerdict::Refused;
        break;
    case OATH_REPLAYED_OTP:
        check.verdict = CodeVerdict::Refused;
        check.reused = true;
        break;
    case OATH_BAD_PASSWORD:
        check.problem = "the line of " + callsign + " in " + shownPath +
                        " has a password; write - in its third field";
        break;
    case OATH_UNKNOWN_USER:
        check.problem = "liboath finds no line of " + callsign + " in " + shownPath;
        break;
    default:
        check.problem = "liboath cannot check the code in " + shownPath + ": " +
                        ::oath_strerror(result);
        break;
    }
    return check;
}

// A private directory of the temporary directory, removed with the file of liboath's in it.
struct ScratchDirectory {
    std::string path;
    ScratchDirectory()
    {
        const char* base = std::getenv("TMPDIR");
        std::string name = std::string(base && *base ? base : "/tmp") + "/gatekeep-otp-XXXXXX";
        if (::mkdtemp(name.data()) != nullptr)
            path = name;
    }
    ~ScratchDirectory()
    {
        if (path.empty())
            return;
        for (const char* name : {"/codes", "/codes.lock", "/codes.new"})
            ::unlink((path + name).c_str());
        ::rmdir(path.c_str());
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
};

} // namespace

std::optional<CodeLine> codeLineIn(std::string_view line)
{
    const std::vector<std::string_view> fields = fieldsOf(line);
    if (fields.size() < 2 || !fields[0].starts_with("HOTP"))
        return std::nullopt;
    return CodeLine{std::string(fields[0]), std::string(fields[1])};
}

CodeFileLock::CodeFileLock(CodeFileLock&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)), path(std::move(other.path))
{
}

CodeFileLock& CodeFileLock::operator=(CodeFileLock&& other) noexcept
{
    if (this != &other) {
        releaseFileByName(AT_FDCWD, path, descriptor);
        descriptor = std::exchange(other.descriptor, -1);
        path = std::move(other.path);
    }
    return *this;
}

CodeFileLock::~CodeFileLock()
{
    releaseFileByName(AT_FDCWD, path, descriptor);
}

HeldCodeFile holdCodeFile(const std::string& path)
{
    HeldCodeFile held;
    const std::string guardPath = path + ".guard";
    const NameLock guard = lockFileByName(AT_FDCWD, guardPath, LockWait::Within);
    if (guard.result == NameLockResult::Busy) {
        held.read.problem = "the lock file " + guardPath + " stayed locked";
        return held;
    }
    if (guard.result == NameLockResult::Failed) {
        held.read.problem =
            "cannot lock " + guardPath + ": " +
            (guard.error == 0 ? std::string("no regular file") : std::strerror(guard.error));
        return held;
    }
    held.lock.descriptor = guard.descriptor;
    held.lock.path = guardPath;
    for (const char* suffix : {".lock", ".new"}) {
        held.read.problem = removeLeftover(path + suffix);
        if (!held.read.problem.empty())
            return held;
    }
    held.read = readOpenedFile(path);
    return held;
}

CodeFileRead readCodeFile(const std::string& path)
{
    return std::move(holdCodeFile(path).read);
}

bool hasCodeLine(const CodeFileRead& read, const std::string& callsign)
{
    return codeLineOf(read, callsign) != nullptr;
}

CodeCheck useCode(const std::string& path, const std::string& callsign, const std::string& code,
                  int window)
{
    const HeldCodeFile held = holdCodeFile(path);
    CodeCheck check;
    const CodeLine* line = usableLineOf(held, path, callsign, check);
    if (line == nullptr)
        return check;
    return checkWithLiboath(path, path, callsign, code, windowOf(*line, window));
}

CodeCheck testCode(const std::string& path, const std::string& callsign, const std::string& code,
                   int window)
{
    const HeldCodeFile held = holdCodeFile(path);
    CodeCheck check;
    const CodeLine* line = usableLineOf(held, path, callsign, check);
    if (line == nullptr)
        return check;
    const ScratchDirectory scratch;
    if (scratch.path.empty()) {
        check.problem = "cannot make a private directory for a copy of " + path + ": " + errorText();
        return check;
    }
    const std::string copy = scratch.path + "/codes";
    const OpenedFile written = openRegularFile(copy, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    bool copied = written.descriptor >= 0 && writeAll(written.descriptor, held.read.bytes);
    if (written.descriptor >= 0 && ::close(written.descriptor) != 0)
        copied = false;
    if (!copied) {
        check.problem = "cannot copy " + path + ": " + errorText();
        return check;
    }
    return checkWithLiboath(copy, path, callsign, code, windowOf(*line, window));
}
