// The users file of gatekeep-host, read and added to.
#include "tools/gatekeep-host/users.hpp"

#include "common/descriptors.hpp"
#include "common/textread.hpp"
#include "common/textwrite.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Answers whether a station stands in the users file, and appends it when it does not.
// acquaintanceOf reads the whole file and compares each line, trimmed and brought into listedForm,
// with the station; anything that makes the file doubtful gives Unknowable with a problem in
// words, never New. addStation opens the file for appending first and then asks acquaintanceOf
// again, so the decision and the write happen under one lock.
std::string_view withoutSpacesAround(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t") + 1 - start);
}

namespace {

// The callsign as the users file holds it: without SSID, a to z upper-cased, as GATEKEEP takes
// it.
std::string listedForm(std::string_view callsign)
{
    // Without a "-" find gives npos and substr keeps the whole text. "ve2dan-7" becomes "VE2DAN".
    std::string plain(callsign.substr(0, callsign.find('-')));
    for (char& byte : plain) {
        if (byte >= 'a' && byte <= 'z')
            byte = static_cast<char>(byte - 'a' + 'A');
    }
    return plain;
}

} // namespace

namespace {

// Looks at the users file, from the start or, when it is still the file seen before and holds as
// many bytes, from the start of the last line that then ended in a CR.
Acquaintance lookAtUsers(const std::string& usersPath, const std::string& listed,
                         std::string& problem, UsersFileSeen& seen)
{
    const OpenedFile opened = openRegularFile(usersPath, O_RDONLY);
    if (opened.descriptor < 0) {
        seen = {};
        if (opened.error == ENOENT)
            return Acquaintance::New;
        problem = opened.error == 0
                      ? "the users file is no regular file"
                      : std::string("cannot read the users file: ") + std::strerror(opened.error);
        return Acquaintance::Unknowable;
    }
    struct stat status {};
    // A second name of another file (a hard link) would have callsigns appended to that file: it
    // is a users file that cannot be used. A symbolic link is followed, so that the file may live
    // elsewhere.
    if (::fstat(opened.descriptor, &status) == 0 && status.st_nlink > 1) {
        ::close(opened.descriptor);
        seen = {};
        problem = "the users file has another name (a hard link)";
        return Acquaintance::Unknowable;
    }
    long long from = 0;
    if (seen.read && status.st_dev == seen.device &&
        status.st_ino == seen.inode && status.st_size >= seen.lastEndedLineOffset &&
        ::lseek(opened.descriptor, seen.lastEndedLineOffset, SEEK_SET) >= 0)
        from = seen.lastEndedLineOffset;
    TextReader users = textReaderOf(opened.descriptor);
    const EveryLineSearch search = searchEveryLine(users, listed, [&listed](std::string_view line) {
        return listedForm(withoutSpacesAround(line)) == listed;
    });
    seen = {true, status.st_dev, status.st_ino, from + search.lastEndedLineOffset};
    switch (search.fault) {
    case LineFault::LongLine:
        problem = "the users file has a line longer than " +
                  std::to_string(lineLengthLimit / 1024) + " KiB";
        return Acquaintance::Unknowable;
    case LineFault::LoneLineFeed:
        problem = "the users file has a line that ends in LF without CR";
        return Acquaintance::Unknowable;
    case LineFault::None:
        break;
    }
    if (users.readFailed) {
        problem = "cannot read the users file";
        return Acquaintance::Unknowable;
    }
    return search.taken ? Acquaintance::Known : Acquaintance::New;
}

} // namespace

Acquaintance acquaintanceOf(const std::string& usersPath, const std::string& listed,
                            std::string& problem, UsersFileSeen& seen)
{
    seen = {};
    return lookAtUsers(usersPath, listed, problem, seen);
}

std::string addStation(const std::string& usersPath, const std::string& listed, UsersFileSeen seen)
{
    TextWriter users = openTextWriter(usersPath, OpenMode::Append);
    if (users.descriptor < 0)
        return "the users file cannot be written (no write permission, no regular file, or "
               "locked for too long)";
    // Looked at again under the lock: another connection of the station may have added it
    // meanwhile. Stations are only ever appended, so of the file seen before only its last line
    // and what follows is read again.
    std::string problem;
    const Acquaintance acquaintance = lookAtUsers(usersPath, listed, problem, seen);
    if (acquaintance != Acquaintance::New) {
        (void)closeFile(users);
        return problem;
    }
    if (users.lineOpenAtWriteOffset)
        writeText(users, "\r\n");
    writeLine(users, listed);
    if (!closeFile(users))
        return "the station could not be added to the users file";
    return "";
}
