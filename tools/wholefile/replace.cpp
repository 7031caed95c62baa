// Replacing the sysop's file whole, keeping what it was when it cannot be.
#include "tools/wholefile/replace.hpp"

#include "tools/wholefile/editlock.hpp"

#include "common/descriptors.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

std::string reason()
{
    // Takes errno as it stands, so it must be called before another call can change it.
    return std::strerror(errno);
}

bool isMemberOf(gid_t group)
{
    // Asked separately because getgroups need not list the effective group.
    if (group == ::getegid())
        return true;
    // A size of 0 only asks for the number of groups. If that fails, the second call gets -1 and
    // fails too, so the loop does not run and the answer is no.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(count > 0 ? count : 0));
    const int filled = ::getgroups(count, groups.data());
    for (int index = 0; index < filled; ++index)
        if (groups[static_cast<std::size_t>(index)] == group)
            return true;
    return false;
}

std::string groupName(gid_t group)
{
    // The entry lies in storage that the next lookup may overwrite, so the name is copied out at
    // once. A group without an entry is shown by its number.
    const struct group* entry = ::getgrgid(group);
    return entry != nullptr ? entry->gr_name : std::to_string(group);
}

std::string tooLargeToEdit(const std::string& shownName, long long size)
{
    return shownName + " is " + std::to_string(size) + " bytes, larger than the " +
           std::to_string(fileSizeLimit / (1024 * 1024)) + " MiB that gatekeep-edit edits";
}

// Writes every byte from the start of the file and cuts it there.
bool writeWhole(int descriptor, std::string_view bytes)
{
    // The length is cut last: 80 bytes written over a file of 100 would otherwise leave 20 old
    // bytes at its end. A write that fails leaves the length uncut.
    return ::lseek(descriptor, 0, SEEK_SET) == 0 && writeAll(descriptor, bytes) &&
           ::ftruncate(descriptor, static_cast<off_t>(bytes.size())) == 0;
}

// False with errno set by the open or the sync, not by the closing after it.
bool syncDirectory(const std::string& directory)
{
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    // A rename changes the directory, not the file, so syncing the file alone does not make the
    // new name last through a power loss.
    const bool synced = ::fsync(descriptor) == 0;
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return synced;
}

} // namespace

bool readFileOnDisk(const std::string& path, const std::string& shownName, FileOnDisk& file,
                    std::string& problem)
{
    file = FileOnDisk{};
    // Opening does not wait: a named pipe in the file's place must not hold the edit.
    const OpenedFile opened = openRegularFile(path, O_RDONLY);
    const int descriptor = opened.descriptor;
    // A missing file is a success with exists left false, so callers must check both the result
    // and file.exists.
    if (descriptor < 0 && opened.error == ENOENT)
        return true;
    if (descriptor < 0 && opened.error == 0) {
        problem = shownName + " is not a regular file (a directory, a pipe or a device)";
        return false;
    }
    if (descriptor < 0) {
        problem = "cannot read " + shownName + ": " + std::strerror(opened.error);
        return false;
    }
    bool read = false;
    // The size is checked before the bytes are read, so that a huge file is not taken into memory.
    // A file of exactly fileSizeLimit bytes is still accepted.
    if (::fstat(descriptor, &file.status) != 0) {
        problem = "cannot look at " + shownName + ": " + reason();
    } else if (file.status.st_size > fileSizeLimit) {
        problem = tooLargeToEdit(shownName, file.status.st_size);
    } else if (std::optional<std::string> bytes = readAllOf(descriptor)) {
        // Set only once all the bytes are there; after a failure the status may be filled while
        // exists is still false.
        file.exists = true;
        file.bytes = std::move(*bytes);
        read = true;
    } else {
        problem = "cannot read " + shownName + ": " + reason();
    }
    ::close(descriptor);
    return read;
}

mode_t newFileMode(const std::string& name)
{
    // These two get 0600 whatever the umask is, so that group and others have no access.
    if (name == "PSWD.LIS" || name == "GATEKEEP.CNF")
        return 0600;
    // The mask can be read only by setting another, so it is put back at once. It belongs to the
    // whole process, and no file may be made between the two calls. With a mask of 027 the result
    // is 0640.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0660 & ~mask;
}

std::string cannotKeepOwner(const FileOnDisk& file, const std::string& shownName)
{
    // Root can give a file to any owner and group, and a file that does not exist has none to
    // keep.
    if (!file.exists || ::geteuid() == 0)
        return "";
    const std::string owner = userName(file.status.st_uid);
    // Only a privileged process can give a file to another user. When the owner is root, the
    // advice already names root, so "or as root" is left out.
    if (file.status.st_uid != ::geteuid())
        return "it belongs to the user " + owner +
               ", and the new file would belong to this user; run gatekeep-edit as " + owner +
               " (sudo -u " + owner + " gatekeep-edit " + shownName + ")" +
               (file.status.st_uid == 0 ? "" : " or as root");
    // An owner without privileges can give a file only to a group that the process is in.
    if (!isMemberOf(file.status.st_gid))
        return "its group is " + groupName(file.status.st_gid) +
               ", which this user is not in, so a new file could not be given that group; run "
               "gatekeep-edit as a member of " +
               groupName(file.status.st_gid) + " or as root";
    return "";
}

ReplaceResult replaceByRename(const std::string& directory, const std::string& name,
                              std::string_view bytes, const FileOnDisk& original,
                              std::optional<mode_t> mode)
{
    const std::string path = directory + "/" + name;
    // The new file is made in the same directory because rename cannot cross file systems.
    // mkostemp writes the real name over the X's, so from then on fresh names the file to rename
    // or remove.
    std::string fresh = directory + "/" + editFilePrefix(name) + "-XXXXXX";
    const int descriptor = ::mkostemp(fresh.data(), O_CLOEXEC);
    if (descriptor < 0)
        return {ReplaceOutcome::Failed, "cannot make a new file in " + directory + ": " + reason()};
    // The owner first: a change of owner clears the set-id bits that the mode then puts back.
    std::string problem;
    // The first step that fails ends the chain. A mode from the caller goes first, then the
    // original's permission bits (0100640 & 07777 is 0640), then newFileMode. The bytes are synced
    // before the rename, so that the name does not come to stand for a file whose contents are not
    // on the disk yet.
    if (original.exists &&
        (original.status.st_uid != ::geteuid() || original.status.st_gid != ::getegid()) &&
        ::fchown(descriptor, original.status.st_uid, original.status.st_gid) != 0)
        problem = "cannot give the new file the owner and group of " + path + ": " + reason();
    else if (::fchmod(descriptor, mode              ? *mode
                                  : original.exists ? original.status.st_mode & 07777
                                                    : newFileMode(name)) != 0)
        problem = "cannot give the new file the mode of " + path + ": " + reason();
    else if (!writeAll(descriptor, bytes) || ::fsync(descriptor) != 0)
        problem = "cannot write " + fresh + ": " + reason();
    // Closed on every path, but its error counts only when nothing failed before, so that the
    // first reason is the one reported.
    if (::close(descriptor) != 0 && problem.empty())
        problem = "cannot write " + fresh + ": " + reason();
    if (!problem.empty()) {
        ::unlink(fresh.c_str());
        return {ReplaceOutcome::Failed, problem};
    }
    // Something else than gatekeep-edit (an editor started by hand, a program) may have written
    // the file while it was being edited: its change is not thrown away without a word.
    FileOnDisk now;
    if (!readFileOnDisk(path, path, now, problem)) {
        ::unlink(fresh.c_str());
        return {ReplaceOutcome::Failed, problem};
    }
    // The contents are compared, not the times: a file saved again with the same bytes is no
    // change, while one that appeared or vanished is. The original must therefore be what was read
    // before the edit.
    if (now.exists != original.exists || now.bytes != original.bytes) {
        ::unlink(fresh.c_str());
        return {ReplaceOutcome::ChangedMeanwhile, ""};
    }
    // The rename swaps the file in one step: whoever opens the path gets the old file or the new
    // one, whole.
    if (::rename(fresh.c_str(), path.c_str()) != 0) {
        problem = "cannot put the new file in the place of " + path + ": " + reason();
        ::unlink(fresh.c_str());
        return {ReplaceOutcome::Failed, problem};
    }
    // The new file is already in place, so the outcome stays Replaced and the text is a warning.
    // Callers must go by the outcome, not by an empty problem.
    if (!syncDirectory(directory))
        return {ReplaceOutcome::Replaced,
                "the directory " + directory + " could not be put on the disk: " + reason()};
    return {ReplaceOutcome::Replaced, ""};
}

ReplaceResult rewriteInPlace(const std::string& directory, const std::string& name,
                             std::string_view editedText, std::string_view originalText,
                             const FileOnDisk& original)
{
    const std::string path = directory + "/" + name;
    // A file that was not there is made here, not renamed into place: GATEKEEP may be making it
    // at the same moment, and then it is a change to keep.
    const int flags = O_RDWR | (original.exists ? 0 : O_CREAT | O_EXCL);
    // Opened for reading as well, since the present contents are compared and kept. The mode
    // matters only when the file is made here.
    const OpenedFile opened = openRegularFile(path, flags, newFileMode(name));
    const int descriptor = opened.descriptor;
    // EEXIST means that the file appeared since it was read, ENOENT that it vanished; both are
    // changes made by others.
    if (descriptor < 0 && (opened.error == EEXIST || opened.error == ENOENT))
        return {ReplaceOutcome::ChangedMeanwhile, ""};
    if (descriptor < 0 && opened.error == 0)
        return {ReplaceOutcome::Failed, path + " is not a regular file"};
    if (descriptor < 0)
        return {ReplaceOutcome::Failed,
                "cannot write " + path + ": " + std::strerror(opened.error)};
    struct stat status {};
    ReplaceResult result{ReplaceOutcome::Replaced, ""};
    // The size and the contents are read only once the lock is held, so that writers who take the
    // same lock cannot add anything between the comparison and the write.
    if (!lockWithin(descriptor, lockPatience)) {
        result = {ReplaceOutcome::Failed, lockHeldElsewhere(errno)
                                              ? path + " stayed locked by GATEKEEP or the host"
                                              : "cannot lock " + path + ": " + reason()};
    } else if (::fstat(descriptor, &status) == 0 && status.st_size > fileSizeLimit) {
        result = {ReplaceOutcome::Failed, path + " grew to " + std::to_string(status.st_size) +
                                              " bytes meanwhile, larger than the " +
                                              std::to_string(fileSizeLimit / (1024 * 1024)) +
                                              " MiB that gatekeep-edit writes"};
    } else if (const std::optional<std::string> now = readAllOf(descriptor); !now) {
        result = {ReplaceOutcome::Failed, "cannot read " + path + ": " + reason()};
    } else if (!now->starts_with(originalText)) {
        // Text added at the end is no conflict; only a change within originalText, or a file cut
        // shorter than it, ends up here.
        result = {ReplaceOutcome::ChangedMeanwhile, ""};
    } else {
        // What was added meanwhile follows the edited text: with "AB" read, "X" edited and "ABCD"
        // now in the file, "XCD" is written.
        const std::string whole = std::string(editedText) + now->substr(originalText.size());
        if (!writeWhole(descriptor, whole) || ::fsync(descriptor) != 0) {
            // The reason is taken before the old contents are put back, because that second write
            // may change errno. Putting them back also restores the old length.
            result = {ReplaceOutcome::Failed, "cannot write " + path + ": " + reason()};
            if (!writeWhole(descriptor, *now) || ::fsync(descriptor) != 0)
                result.problem += "; and it could not be put back as it was: " + reason();
        }
    }
    ::close(descriptor);
    return result;
}
