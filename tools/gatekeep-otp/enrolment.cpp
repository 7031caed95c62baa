// A station enrolled for one-time codes: its secret, its line, its URI, the file changed.
#include "tools/gatekeep-otp/enrolment.hpp"

#include "common/descriptors.hpp"
#include "tools/wholefile/replace.hpp"
#include "tools/door/otp.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <liboath/oath.h>
#include <string_view>
#include <sys/random.h>
#include <unistd.h>

namespace {

// In bytes: 20 of them make 40 hexadecimal digits in the file's line and 32 base32 characters in
// the URI.
constexpr std::size_t secretLength = 20;

// The bytes that may stand in a URI's label and query as they are (RFC 3986's unreserved).
bool isUnreserved(char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// Works on bytes, not characters: a UTF-8 letter of two bytes becomes two escapes.
std::string percentEncoded(std::string_view text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char byte : text) {
        // Where char is signed, a byte from 0x80 up is negative and would index before the digits;
        // as unsigned, 0xC3 gives 12 and 3, so "%C3".
        const auto value = static_cast<unsigned char>(byte);
        if (isUnreserved(byte)) {
            encoded += byte;
        } else {
            encoded += '%';
            encoded += digits[value >> 4];
            encoded += digits[value & 15];
        }
    }
    return encoded;
}

std::string hexOf(const std::string& secret)
{
    // One byte more than the digits, for the NUL that oath_bin2hex writes at the end; the resize
    // drops it again (20 bytes: 41, then 40).
    std::string hex(secret.size() * 2 + 1, '\0');
    ::oath_bin2hex(secret.data(), secret.size(), hex.data());
    hex.resize(secret.size() * 2);
    return hex;
}

std::string directoryOf(const std::string& path)
{
    const std::filesystem::path whole(path);
    // A bare file name has no parent path, and "." then names the directory that it is in.
    return whole.has_parent_path() ? whole.parent_path().string() : std::string(".");
}

// The file as replaceByRename takes it, from its read under the lock.
FileOnDisk onDisk(const CodeFileRead& read)
{
    FileOnDisk file;
    file.exists = read.exists;
    file.bytes = read.bytes;
    file.status = read.status;
    return file;
}

// Puts the text in the file's place; the problem, or empty.
std::string replaceCodeFile(const std::string& path, const CodeFileRead& read,
                            const std::string& text)
{
    const ReplaceResult result = replaceByRename(
        directoryOf(path), std::filesystem::path(path).filename().string(), text, onDisk(read),
        0600);
    if (result.outcome == ReplaceOutcome::ChangedMeanwhile)
        return path + " was changed meanwhile by a program that does not take its lock";
    // Any other outcome is told by the result's own problem, which the callers take as success
    // when it is empty.
    return result.problem;
}

// Makes the missing file, empty, with mode 0600: made by root (a sysop's sudo), it takes the
// owner and group of its directory, as the BBS user's files there have them. The problem, or
// empty; the read then tells of the file made.
std::string makeEmptyFile(const std::string& path, CodeFileRead& read)
{
    // O_EXCL refuses a name that exists by now, so a file that another program made since the read
    // is neither opened here nor unlinked below.
    const OpenedFile made = openRegularFile(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (made.descriptor < 0)
        return "cannot make " + path + ": " + std::strerror(made.error);
    std::string problem;
    const std::string directory = directoryOf(path);
    struct stat owner {};
    // For a user other than root the test stops at geteuid and the file keeps the owner it was
    // made with.
    if (::geteuid() == 0 &&
        (::stat(directory.c_str(), &owner) != 0 ||
         ::fchown(made.descriptor, owner.st_uid, owner.st_gid) != 0))
        problem = "cannot give " + path + " the owner of its directory: " + std::strerror(errno);
    // Taken after the fchown, so that the status handed on to replaceByRename has the final owner
    // and group.
    if (problem.empty() && ::fstat(made.descriptor, &read.status) != 0)
        problem = "cannot look at " + path + ": " + std::strerror(errno);
    ::close(made.descriptor);
    // A failure leaves no empty file behind, so the next try starts again from a missing one.
    if (!problem.empty()) {
        ::unlink(path.c_str());
        return problem;
    }
    read.exists = true;
    return "";
}

} // namespace

std::string newSecret()
{
    std::string secret(secretLength, '\0');
    std::size_t filled = 0;
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so each turn asks
    // for what is still lacking.
    while (filled < secret.size()) {
        const ssize_t count = ::getrandom(secret.data() + filled, secret.size() - filled, 0);
        if (count < 0 && errno == EINTR)
            continue;
        // Gives up with an empty string rather than a secret whose tail is still zero bytes.
        if (count <= 0)
            return "";
        filled += static_cast<std::size_t>(count);
    }
    return secret;
}

std::string base32Of(const std::string& secret)
{
    // oath_base32_encode allocates this buffer; the text is copied out of it before it is freed.
    char* encoded = nullptr;
    std::size_t length = 0;
    if (::oath_base32_encode(secret.data(), secret.size(), &encoded, &length) != OATH_OK)
        return "";
    std::string text(encoded, length);
    std::free(encoded);
    // 20 bytes fill their base32 groups and leave no padding; 16 bytes would end in six '=' signs.
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

std::string lineOf(const Enrolment& enrolment)
{
    // The type ends in the slash that the digits follow: 8 digits by the clock give "HOTP/T30/8".
    const std::string type = enrolment.counter ? "HOTP/E/" : "HOTP/T30/";
    return type + std::to_string(enrolment.digits) + " " + enrolment.callsign + " - " +
           hexOf(enrolment.secret);
}

std::string uriOf(const Enrolment& enrolment)
{
    // Encoded once for both of its places, the label and the query. A colon within the name
    // becomes "%3A", so the only bare colon in the label is the one that parts issuer from
    // callsign.
    const std::string issuer = percentEncoded(enrolment.issuer);
    std::string uri = std::string("otpauth://") + (enrolment.counter ? "hotp/" : "totp/") + issuer +
                      ":" + percentEncoded(enrolment.callsign) +
                      "?secret=" + base32Of(enrolment.secret) + "&issuer=" + issuer +
                      "&algorithm=SHA1&digits=" + std::to_string(enrolment.digits);
    uri += enrolment.counter ? "&counter=0" : "&period=30";
    return uri;
}

std::string addLine(const std::string& path, const Enrolment& enrolment)
{
    // Stays in scope to the end of the function, so that the check and the replacement both work
    // on what was read under the lock.
    const HeldCodeFile held = holdCodeFile(path);
    const CodeFileRead& read = held.read;
    if (!read.problem.empty())
        return read.problem;
    if (hasCodeLine(read, enrolment.callsign))
        return enrolment.callsign + " has a line in " + path + " already; remove it first";
    // The read itself is const; this copy takes the status of the file just made, which
    // replaceCodeFile then gets as the state to be replaced.
    CodeFileRead made;
    if (!read.exists) {
        made = read;
        if (const std::string problem = makeEmptyFile(path, made); !problem.empty())
            return problem;
    }
    // Without a line end after the last line, the new one would run on from it and both would be
    // spoilt.
    std::string text = read.bytes;
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return replaceCodeFile(path, read.exists ? read : made, text + lineOf(enrolment) + "\n");
}

std::string removeLines(const std::string& path, const std::string& callsign)
{
    const HeldCodeFile held = holdCodeFile(path);
    const CodeFileRead& read = held.read;
    if (!read.problem.empty())
        return read.problem;
    // Tested before any writing: a callsign without a line leaves the file as it is.
    if (!hasCodeLine(read, callsign))
        return callsign + " has no line in " + path;
    std::string kept;
    for (std::string_view rest = read.bytes; !rest.empty();) {
        // The end is the LF's place, or the size when the last line has none. In "A\nB" the first
        // line is "A\n" (2 bytes) and the second "B" (1 byte), so that what is kept stays byte for
        // byte.
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, std::min(end + 1, rest.size()));
        const std::optional<CodeLine> named = codeLineIn(rest.substr(0, end));
        // Text that codeLineIn does not take as a code line is kept too.
        if (!named || named->callsign != callsign)
            kept += line;
        rest.remove_prefix(line.size());
    }
    return replaceCodeFile(path, read, kept);
}
