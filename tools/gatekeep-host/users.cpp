// The users file of gatekeep-host, read and added to.
#include "tools/gatekeep-host/users.hpp"

#include "common/descriptors.hpp"
#include "common/textread.hpp"
#include "common/textwrite.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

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

Acquaintance acquaintanceOf(const std::string& usersPath, const std::string& listed,
                            std::string& problem)
{
    const OpenedFile opened = openRegularFile(usersPath, O_RDONLY);
    if (opened.descriptor < 0) {
        if (opened.error == ENOENT)
            return Acquaintance::New;
        // An error of 0 means that no system call failed but the file is of the wrong kind;
        // strerror would have nothing to tell.
        problem = opened.error == 0
                      ? "the users file is no regular file"
                      : std::string("cannot read the users file: ") + std::strerror(opened.error);
        return Acquaintance::Unknowable;
    }
    TextReader users = textReaderOf(opened.descriptor);
    bool found = false;
    while (!atEndOfInput(users)) {
        const LineView line = readLineView(users);
        if (line.cut) {
            problem = "the users file has a line longer than " +
                      std::to_string(lineLengthLimit / 1024) + " KiB";
            return Acquaintance::Unknowable;
        }
        if (line.text.find('\n') != std::string_view::npos) {
            problem = "the users file has a line that ends in LF without CR";
            return Acquaintance::Unknowable;
        }
        // The station is compared as passed, so the caller must give it in the listed form
        // already. A match does not end the loop: a bad line further down still makes the file
        // Unknowable. An empty station matches no blank line.
        found = found || (!listed.empty() && listedForm(withoutSpacesAround(line.text)) == listed);
    }
    // Has to come before the answer: after a read error the station might stand in the part not
    // read, and would pass for new.
    if (users.readFailed) {
        problem = "cannot read the users file";
        return Acquaintance::Unknowable;
    }
    return found ? Acquaintance::Known : Acquaintance::New;
}

std::string addStation(const std::string& usersPath, const std::string& listed)
{
    TextWriter users = openTextWriter(usersPath, OpenMode::Append);
    if (users.descriptor < 0)
        return "the users file cannot be written (no write permission, no regular file, or "
               "locked for too long)";
    // Read again under the lock: another connection of the station may have added it meanwhile.
    std::string problem;
    const Acquaintance acquaintance = acquaintanceOf(usersPath, listed, problem);
    // Known returns an empty problem, which counts as success since the station is listed;
    // Unknowable returns the reason.
    if (acquaintance != Acquaintance::New) {
        (void)closeFile(users);
        return problem;
    }
    if (users.lineOpenAtWriteOffset)
        writeText(users, "\r\n");
    writeLine(users, listed);
    // The two writes above are not checked one by one; closeFile reports whether they succeeded.
    if (!closeFile(users))
        return "the station could not be added to the users file";
    return "";
}
