// The check of an edited text, run in a stand-in for its directory.
#include "tools/gatekeep-edit/candidate.hpp"

#include "tools/wholefile/editlock.hpp"

#include "common/descriptors.hpp"
#include "common/zox.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isKittyFile(const CandidatePlace& place)
{
    const std::size_t slash = place.directory.rfind('/');
    const std::string folder =
        slash == std::string::npos ? place.directory : place.directory.substr(slash + 1);
    return folder == "ZOX" && (place.name == "KITTY.DAT" || place.name == "KITTY.CNF");
}

// A file that gatekeep-edit makes beside a sysop's file: its lock, a new file not yet renamed.
bool isEditFile(const std::string& entry)
{
    return entry.starts_with('.') && entry.find(".gatekeep-edit") != std::string::npos;
}

std::string currentDirectory()
{
    std::string buffer(4096, '\0');
    if (::getcwd(buffer.data(), buffer.size()) == nullptr)
        return "/";
    // c_str() cuts the string at getcwd's terminating NUL, so the padding of the 4096-byte buffer
    // is not part of the path.
    return buffer.c_str();
}

// Every entry of the directory but the file itself, as a link in the stand-in.
bool linkEntries(const CandidatePlace& place, const std::string& standIn, std::string& problem)
{
    const auto cannotRead = [&] {
        return "cannot read the directory " + place.directory + ": " + std::strerror(errno);
    };
    DIR* directory = ::opendir(place.directory.c_str());
    if (directory == nullptr) {
        problem = cannotRead();
        return false;
    }
    bool linked = true;
    for (;;) {
        // readdir says a failed read only through errno: the copy must not lack an entry unsaid.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            if (errno != 0) {
                problem = cannotRead();
                linked = false;
            }
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == place.name || isEditFile(name))
            continue;
        if (::symlink((place.directory + "/" + name).c_str(), (standIn + "/" + name).c_str()) !=
            0) {
            problem =
                "cannot make the check's copy of " + place.directory + ": " + std::strerror(errno);
            linked = false;
            break;
        }
    }
    ::closedir(directory);
    return linked;
}

bool putCandidate(const std::string& path, std::string_view bytes, mode_t mode,
                  std::string& problem)
{
    // The file starts as 0600 and gets its real mode only after the bytes are written. fchmod
    // ignores the umask, and the mask 07777 drops the file type that a st_mode carries: 0100644
    // becomes 0644.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool written =
        descriptor >= 0 && writeAll(descriptor, bytes) && ::fchmod(descriptor, mode & 07777) == 0;
    // The message is built before close, which could change errno.
    if (!written)
        problem = "cannot write the text to check in " + path + ": " + std::strerror(errno);
    if (descriptor >= 0)
        ::close(descriptor);
    return written;
}

bool sameFile(const std::string& one, const struct stat& other)
{
    struct stat status {};
    return ::stat(one.c_str(), &status) == 0 && isSameFile(status, other);
}

CandidateFindings checkInStandIn(const CandidatePlace& place, std::string_view bytes, mode_t mode,
                                 const std::string& standIn)
{
    CandidateFindings result;
    // The BBS directory in which the check stands, and KITTY's ZOX. For KITTY's own files the
    // BBS directory is an empty one: the ledger is then checked as KITTY's.
    const bool kitty = isKittyFile(place);
    const std::string bbs = standIn + "/bbs";
    const std::string zoxCopy = standIn + "/ZOX";
    const std::string mirrored = kitty ? zoxCopy : bbs;
    if (::mkdir(standIn.c_str(), 0700) != 0 || ::mkdir(bbs.c_str(), 0700) != 0 ||
        (kitty && ::mkdir(zoxCopy.c_str(), 0700) != 0)) {
        result.problem = "cannot make " + standIn + ": " + std::strerror(errno);
        return result;
    }
    const std::string candidate = mirrored + "/" + place.name;
    if (!linkEntries(place, mirrored, result.problem) ||
        !putCandidate(candidate, bytes, mode, result.problem))
        return result;
    struct stat candidateStatus {};
    if (::stat(candidate.c_str(), &candidateStatus) != 0) {
        result.problem = "cannot find " + candidate + ": " + std::strerror(errno);
        return result;
    }

    std::string zox = kitty ? zoxCopy : zoxDirectoryFromEnvironment();
    if (zox.front() != '/')
        zox = currentDirectory() + "/" + zox;
    const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0 || ::chdir(bbs.c_str()) != 0) {
        result.problem = "cannot enter " + bbs + ": " + std::strerror(errno);
        if (home >= 0)
            ::close(home);
        return result;
    }
    const CheckReport report = checkBbsDirectory(zox);
    const bool back = ::fchdir(home) == 0;
    const int error = errno;
    ::close(home);
    if (!back) {
        result.problem =
            std::string("cannot go back to the directory of the start: ") + std::strerror(error);
        return result;
    }
    for (const Finding& finding : report.findings) {
        const std::string path =
            finding.file.starts_with('/') ? finding.file : bbs + "/" + finding.file;
        if (sameFile(path, candidateStatus))
            result.findings.push_back(finding);
    }
    return result;
}

} // namespace

CandidateFindings checkCandidate(const CandidatePlace& place, std::string_view bytes, mode_t mode,
                                 const std::string& scratchDirectory)
{
    // A signal that ends gatekeep-edit meanwhile would leave the stand-in, with its copy of the
    // text, behind: it waits until the stand-in is gone.
    sigset_t ending;
    // The mask as it was, so that a signal the caller had already blocked stays blocked
    // afterwards.
    sigset_t before;
    sigemptyset(&ending);
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
        sigaddset(&ending, signal);
    sigprocmask(SIG_BLOCK, &ending, &before);
    const std::string standIn = scratchDirectory + "/check";
    CandidateFindings result = checkInStandIn(place, bytes, mode, standIn);
    std::error_code ignored;
    // remove_all deletes the symbolic links themselves and does not follow them, so the real files
    // stay. A failure here does not discard the findings.
    std::filesystem::remove_all(standIn, ignored);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return result;
}
