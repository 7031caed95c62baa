// bbs-session's dry run: the private copies, what changed in them, and the live files checked.
#include "tools/bbs-session/dryrun.hpp"

#include "common/textread.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Lets a dialogue play against private copies of the live files and then reports what it would
// have changed. startDryRun makes a private directory with two copies of each place: the work
// copy, whose paths dryRunDirectory and dryRunKittyRoot hand out, and the before copy, kept as the
// reference. finishDryRun must follow once the dialogue has ended: it compares work with before to
// list the changes, compares the live files with before to see whether they stayed the same, and
// then removes the copies. dryRunFaults and describeDryRun turn that outcome into text.
// PrivateDirectory owns the directory together with a forked helper that removes it if the session
// dies first.
constexpr std::size_t blockSize = 65536;

// Removes the private directory and the copies in it. A link in a copy is removed, never what it
// names; a copy made unwritable to match the live directory is made writable first.
void removeCopies(const std::string& path)
{
    // Errors are collected and dropped here; finishDryRun finds out whether anything is left by
    // looking for the path afterwards.
    std::error_code error;
    // Only the first level needs this, because copyPlace takes the write permission from a place's
    // work directory and from nothing deeper. The link test matters because permissions follows a
    // link and would change the directory it names.
    for (const fs::directory_entry& entry : fs::directory_iterator(path, error))
        if (entry.is_directory(error) && !entry.is_symlink(error))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path, error);
}

// The helper that outlives a bbs-session killed in the middle: it waits until every write end of
// the pipe is closed (at the end of bbs-session, however it ends), then removes the copies.
void startCleaner(PrivateDirectory& directory)
{
    int ends[2];
    // With close-on-exec, a program started later does not inherit the write end; if it did, the
    // helper would go on waiting until that program ended as well.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    const pid_t child = ::fork();
    // Without a helper the dry run still goes on, and the copies are then removed only by
    // releaseDirectory.
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    if (child == 0) {
        // Ctrl-C at the terminal reaches the whole process group: the helper stays for the end.
        for (const int signalNumber : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGPIPE})
            std::signal(signalNumber, SIG_IGN);
        ::close(ends[1]);
        // Nothing of the terminal or of whoever reads bbs-session's output is held open.
        const int nothing = ::open("/dev/null", O_RDWR);
        // The standard descriptors are replaced first, then the read end moves to 3, so that
        // everything from 4 up can be closed in one call without losing the pipe.
        for (int standard = 0; standard < 3 && nothing >= 0; ++standard)
            ::dup2(nothing, standard);
        ::dup2(ends[0], 3);
        ::close_range(4, ~0U, 0);
        // The helper has closed its own write end above; while it held one, the read could not
        // come to end of file.
        char byte = 0;
        // No byte is ever written to the pipe here: read returns 0 when the last write end closes.
        // Only an interrupted read is repeated.
        while (::read(3, &byte, 1) < 0 && errno == EINTR) {
        }
        // The helper works from its own copy of the path, made by the fork, so clearing the path
        // in the parent does not affect it. It leaves through _exit, which runs no exit handlers
        // and does not write out stdio buffers inherited from the parent a second time.
        removeCopies(directory.path);
        ::_exit(0);
    }
    ::close(ends[0]);
    // From here the parent's write end is what keeps the helper waiting, so cleanerPipe must stay
    // open as long as the copies are needed.
    directory.cleaner = child;
    directory.cleanerPipe = ends[1];
}

// Removes the copies, then ends the helper and collects it. The fields are reset on the way, so a
// second call, such as the destructor's after finishDryRun, does nothing.
void releaseDirectory(PrivateDirectory& directory)
{
    if (!directory.path.empty())
        removeCopies(directory.path);
    directory.path.clear();
    // The pipe has to be closed before the wait below: the helper ends only on end of file, and
    // waiting first would block for good. Once awake it runs removeCopies too, which finds nothing
    // or makes a second try at what was left.
    if (directory.cleanerPipe >= 0)
        ::close(directory.cleanerPipe);
    directory.cleanerPipe = -1;
    if (directory.cleaner > 0) {
        // Waiting leaves no zombie and makes sure the helper has finished with the path before the
        // caller looks at it.
        while (::waitpid(directory.cleaner, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    directory.cleaner = -1;
}

// An empty path in the result means that the directory could not be made; startDryRun tests for
// that and takes the reason from errno.
PrivateDirectory makePrivateDirectory()
{
    PrivateDirectory directory;
    const char* temporary = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as not set. mkdtemp writes the final name over the X's
    // in this same string, which is why it must be modifiable.
    std::string pattern = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
    pattern += "/bbs-session-XXXXXX";
    // mkdtemp makes it with mode 0700: the copies hold the password list.
    if (::mkdtemp(pattern.data()) == nullptr)
        return directory;
    directory.path = pattern;
    startCleaner(directory);
    return directory;
}

bool mayAccess(const std::string& path, int what)
{
    // AT_EACCESS asks for the effective user and group, the ones an open would be judged by, where
    // plain access uses the real ones.
    return ::faccessat(AT_FDCWD, path.c_str(), what, AT_EACCESS) == 0;
}

unsigned permissionBits(fs::perms permissions)
{
    // Set-user-ID, set-group-ID and sticky bits are dropped, so 04755 becomes 0755, and a change
    // in those bits alone is not noticed.
    return static_cast<unsigned>(permissions) & 0777u;
}

// The live file's mode, with the owner's read and write as this user has them on the live file.
unsigned modeForThisUser(unsigned mode, const std::string& live)
{
    // The copy belongs to this user, so its owner bits decide what the dialogue may do. A live
    // 0644 file of another owner, which this user may only read, goes from 0644 to 0044 and then
    // to 0444: the copy refuses writing as the live file does.
    mode &= ~0600u;
    if (mayAccess(live, R_OK))
        mode |= 0400u;
    if (mayAccess(live, W_OK))
        mode |= 0200u;
    return mode;
}

std::string placeFailure(const std::string& what, const std::error_code& error)
{
    return what + ": " + error.message();
}

// One regular file into both copies; the failure, or empty.
std::string copyFile(CopiedPlace& place, const std::string& name)
{
    const std::string live = place.live + "/" + name;
    const std::string before = place.before + "/" + name;
    const std::string work = place.work + "/" + name;
    std::error_code error;
    // status follows a link, so a link to a regular file is copied as the file it names.
    const fs::file_status status = fs::status(live, error);
    LiveFile file;
    file.name = name;
    // Two modes are kept: mode is the live one, for checkLivePlace, and copyMode is what the work
    // copy starts with, for addChanges.
    file.mode = permissionBits(status.permissions());
    file.copyMode = modeForThisUser(file.mode, live);
    file.readable = mayAccess(live, R_OK);
    if (file.readable) {
        if (!fs::copy_file(live, before, error))
            return placeFailure("cannot copy " + live, error);
        // The size is taken from the copy just made, so it belongs to the very bytes that later
        // comparisons use.
        file.size = fs::file_size(before, error);
    } else {
        // Unread, it stands in the copies as an empty file that this user cannot read either.
        file.size = fs::file_size(live, error);
        std::FILE* empty = std::fopen(before.c_str(), "wb");
        if (empty == nullptr)
            return "cannot make " + before + ": " + std::strerror(errno);
        std::fclose(empty);
    }
    // The work copy is made from the before copy, not from the live file again, so the two start
    // out equal even if the live file changes in between.
    if (!fs::copy_file(before, work, error))
        return placeFailure("cannot copy " + live, error);
    // The before copy is given owner read and write whatever the live mode was, because
    // firstDifference has to open it later.
    fs::permissions(before, fs::perms::owner_read | fs::perms::owner_write, error);
    fs::permissions(work, static_cast<fs::perms>(file.copyMode), error);
    if (error)
        return placeFailure("cannot set the mode of " + work, error);
    // A file is recorded only when both of its copies stand; addChanges would report a recorded
    // file with no work copy as removed.
    place.files.push_back(file);
    return "";
}

std::string copyZox(CopiedPlace& place)
{
    std::error_code error;
    fs::create_directory(place.work + "/ZOX", error);
    fs::create_directory(place.before + "/ZOX", error);
    if (error)
        return placeFailure("cannot make " + place.work + "/ZOX", error);
    // Only regular files directly inside ZOX are copied. Their names keep the "ZOX/" prefix, so
    // they can be appended to the live, work or before path alike.
    for (const fs::directory_entry& entry : fs::directory_iterator(place.live + "/ZOX", error)) {
        if (!entry.is_regular_file(error))
            continue;
        if (std::string failure = copyFile(place, "ZOX/" + entry.path().filename().string());
            !failure.empty())
            return failure;
    }
    return "";
}

// The live place into its two copies; the failure, or empty.
std::string copyPlace(CopiedPlace& place)
{
    std::error_code error;
    fs::create_directory(place.work, error);
    fs::create_directory(place.before, error);
    if (error)
        return placeFailure("cannot make " + place.work, error);
    // startDryRun leaves live empty when the root cannot be resolved; the place then consists of
    // two empty directories, and a file created there is still reported.
    if (place.live.empty())
        return "";
    // A place without a ZOX directory is no failure, just one with nothing to copy.
    if (place.zoxOnly)
        return fs::is_directory(place.live + "/ZOX", error) ? copyZox(place) : "";

    // Kept apart from the errors of single entries, which are ignored, so that they cannot be
    // taken for a failure to list the directory.
    std::error_code listError;
    for (const fs::directory_entry& entry : fs::directory_iterator(place.live, listError)) {
        const std::string name = entry.path().filename().string();
        std::error_code ignored;
        const fs::file_status status = entry.status(ignored);
        std::string failure;
        if (name == "ZOX" && fs::is_directory(status)) {
            failure = copyZox(place);
        } else if (fs::is_regular_file(status)) {
            failure = copyFile(place, name);
        } else if (fs::is_directory(status)) {
            // Other directories are linked, not copied, so a path through one leads to the live
            // directory, and nothing below it is compared. The link needs an absolute target,
            // since a relative one would be resolved from the work directory.
            fs::create_directory_symlink(fs::canonical(entry.path(), ignored),
                                         place.work + "/" + name, ignored);
        } else if (fs::exists(status)) {
            // Anything else that exists, such as a pipe or a socket, is represented by an empty
            // directory that keeps the name taken. A dangling link does not exist by this test and
            // is left out.
            fs::create_directory(place.work + "/" + name, ignored);
        }
        if (!failure.empty())
            return failure;
    }
    if (listError)
        return placeFailure("cannot read " + place.live, listError);
    // This comes last because no file could be put into the work directory once its write
    // permission is gone. removeCopies gives the permission back before deleting.
    if (!place.liveWritable)
        fs::permissions(place.work, fs::perms::owner_write, fs::perm_options::remove, error);
    return "";
}

// The offset of the first byte in which the two files differ (the shorter one's size when one
// begins with the other); none when they hold the same bytes, or one cannot be read.
std::optional<std::uintmax_t> firstDifference(const std::string& first, const std::string& second)
{
    const int one = ::open(first.c_str(), O_RDONLY | O_CLOEXEC);
    const int two = ::open(second.c_str(), O_RDONLY | O_CLOEXEC);
    std::optional<std::uintmax_t> difference;
    if (one >= 0 && two >= 0) {
        // The static blocks keep 128 KiB off the stack, but all calls share them, so two threads
        // must not compare files at once.
        static char blockOne[blockSize];
        static char blockTwo[blockSize];
        std::uintmax_t offset = 0;
        while (true) {
            const ssize_t countOne = ::pread(one, blockOne, blockSize, static_cast<off_t>(offset));
            const ssize_t countTwo = ::pread(two, blockTwo, blockSize, static_cast<off_t>(offset));
            if (countOne < 0 || countTwo < 0)
                break;
            // With "abc" and "abcd" the counts are 3 and 4 and the shared 3 bytes agree, so
            // mismatch stops at the end of the shared part and the difference is offset 3.
            const std::size_t shared = static_cast<std::size_t>(std::min(countOne, countTwo));
            const auto mismatch = std::mismatch(blockOne, blockOne + shared, blockTwo).first;
            if (mismatch != blockOne + shared || countOne != countTwo) {
                difference = offset + static_cast<std::uintmax_t>(mismatch - blockOne);
                break;
            }
            // Both counts are 0 here, since unequal counts were dealt with above: both files ended
            // without a difference.
            if (countOne == 0)
                break;
            offset += shared;
        }
    }
    if (one >= 0)
        ::close(one);
    if (two >= 0)
        ::close(two);
    return difference;
}

// Whether every byte of the file from the offset on is a ^Z (or there is none).
bool onlyEndMarksFrom(const std::string& path, std::uintmax_t offset, std::uintmax_t size)
{
    while (offset < size) {
        const std::string block = bytesFrom(path, offset, blockSize);
        // The file gave out before the stated size. That happens for a live file this user cannot
        // read, whose before copy is empty while size is the live one; a change to it is thus not
        // taken for an append.
        if (block.empty())
            return false;
        if (block.find_first_not_of(ctrlZ) != std::string::npos)
            return false;
        offset += block.size();
    }
    return true;
}

void showFrom(FileChange& change, const std::string& path, std::uintmax_t offset)
{
    // sizeAfter must already be set when this is called, as the number of bytes not shown is
    // worked out from it. The test below keeps the unsigned subtraction from wrapping if the file
    // is shorter than expected.
    change.shown = bytesFrom(path, offset, shownLimit);
    const std::uintmax_t end = offset + change.shown.size();
    change.notShown = change.sizeAfter > end ? change.sizeAfter - end : 0;
}

// The regular files of a copy, by their names below it (ZOX's as "ZOX/NAME").
std::set<std::string> filesOfCopy(const std::string& root, bool zoxOnly)
{
    std::set<std::string> names;
    std::error_code error;
    auto addFolder = [&](const std::string& folder, const std::string& prefix) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
            if (entry.is_regular_file(error) && !entry.is_symlink(error))
                names.insert(prefix + entry.path().filename().string());
    };
    if (!zoxOnly)
        addFolder(root, "");
    // symlink_status does not follow a link, so a ZOX that has been replaced by a link is not
    // entered.
    if (fs::is_directory(fs::symlink_status(root + "/ZOX", error)))
        addFolder(root + "/ZOX", "ZOX/");
    return names;
}

// The live files, as they were named when they were copied (a link followed, as when copying).
std::set<std::string> filesOfLivePlace(const std::string& root, bool zoxOnly)
{
    std::set<std::string> names;
    std::error_code error;
    auto addFolder = [&](const std::string& folder, const std::string& prefix) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
            if (entry.is_regular_file(error))
                names.insert(prefix + entry.path().filename().string());
    };
    if (!zoxOnly)
        addFolder(root, "");
    if (fs::is_directory(fs::status(root + "/ZOX", error)))
        addFolder(root + "/ZOX", "ZOX/");
    return names;
}

void addChanges(const CopiedPlace& place, std::vector<FileChange>& changes)
{
    std::error_code error;
    std::set<std::string> known;
    for (const LiveFile& file : place.files) {
        known.insert(file.name);
        const std::string work = place.work + "/" + file.name;
        FileChange change;
        change.name = place.label + file.name;
        change.sizeBefore = file.size;
        change.modeBefore = file.copyMode;
        // A work file replaced by a link or a directory also counts as removed, because the link
        // itself is examined and not its target.
        const fs::file_status status = fs::symlink_status(work, error);
        if (!fs::is_regular_file(status)) {
            change.kind = ChangeKind::Removed;
            changes.push_back(change);
            continue;
        }
        // The mode is noted before owner read is added below, otherwise the added bit would show
        // up as a change made by the dialogue.
        change.modeAfter = permissionBits(status.permissions());
        fs::permissions(work, fs::perms::owner_read, fs::perm_options::add, error);
        change.sizeAfter = fs::file_size(work, error);
        const std::string before = place.before + "/" + file.name;
        const std::optional<std::uintmax_t> difference = firstDifference(before, work);
        if (difference) {
            // End marks that the new text overwrote still count as an append. If "abc^Z^Z" becomes
            // "abcdef^Z", the difference is at 3, only ^Z followed there before, and the new size
            // 7 is above 3, so the bytes from 3 on are shown. If it becomes "ab", the difference
            // is at 2 and the size is 2: rewritten.
            const bool appended = change.sizeAfter > *difference &&
                                  onlyEndMarksFrom(before, *difference, change.sizeBefore);
            change.kind = appended ? ChangeKind::Appended : ChangeKind::Rewritten;
            showFrom(change, work, appended ? *difference : 0);
        }
        // A file whose bytes are the same but whose mode differs is kept with kind None;
        // describeDryRun then prints only its mode line.
        if (change.kind != ChangeKind::None || change.modeAfter != change.modeBefore)
            changes.push_back(change);
    }
    // What is in the work copy but was not among the copied files was created by the dialogue.
    for (const std::string& name : filesOfCopy(place.work, place.zoxOnly)) {
        if (known.count(name) != 0)
            continue;
        const std::string work = place.work + "/" + name;
        FileChange change;
        change.name = place.label + name;
        change.kind = ChangeKind::Created;
        // As above, the mode has to be read before owner read is added.
        change.modeAfter = permissionBits(fs::status(work, error).permissions());
        fs::permissions(work, fs::perms::owner_read, fs::perm_options::add, error);
        change.sizeAfter = fs::file_size(work, error);
        showFrom(change, work, 0);
        changes.push_back(change);
    }
}

std::string octalMode(unsigned mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode);
    return text;
}

void checkLivePlace(const CopiedPlace& place, LiveCheck& check)
{
    if (place.live.empty())
        return;
    // A place limited to ZOX is named by its label and ZOX, since nothing else in it was checked.
    check.places.push_back(place.zoxOnly ? place.label + "ZOX" : place.live);
    std::error_code error;
    std::set<std::string> known;
    for (const LiveFile& file : place.files) {
        known.insert(file.name);
        const std::string live = place.live + "/" + file.name;
        const fs::file_status status = fs::status(live, error);
        const std::string name = place.label + file.name;
        if (!fs::is_regular_file(status)) {
            check.changed.push_back(name + " (removed)");
            continue;
        }
        // The comparison uses the live mode, not copyMode. Each copied file gives at most one
        // entry, as the first finding ends its turn.
        if (permissionBits(status.permissions()) != file.mode) {
            check.changed.push_back(name + " (mode " +
                                    octalMode(permissionBits(status.permissions())) + ", was " +
                                    octalMode(file.mode) + ")");
            continue;
        }
        if (!file.readable) {
            ++check.comparedByStatus;
            if (fs::file_size(live, error) != file.size)
                check.changed.push_back(name + " (changed)");
            continue;
        }
        ++check.comparedBytes;
        // The reference is the before copy, not the work copy, which the dialogue may have
        // changed.
        if (firstDifference(live, place.before + "/" + file.name))
            check.changed.push_back(name + " (changed)");
    }
    // The live directory is listed anew, following links as the copying did, so that a linked file
    // already copied is not reported as created.
    for (const std::string& name : filesOfLivePlace(place.live, place.zoxOnly))
        if (known.count(name) == 0)
            check.changed.push_back(place.label + name + " (created)");
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

} // namespace

std::string bytesFrom(const std::string& path, std::uintmax_t offset, std::size_t limit)
{
    std::string bytes;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return bytes;
    bytes.resize(limit);
    std::size_t filled = 0;
    // pread may deliver less than asked for, so the loop goes on until the limit, end of file or
    // an error; the string is then cut to what arrived. An unreadable file and an offset past the
    // end both give an empty string.
    while (filled < limit) {
        const ssize_t count = ::pread(descriptor, bytes.data() + filled, limit - filled,
                                      static_cast<off_t>(offset + filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
    bytes.resize(filled);
    return bytes;
}

PrivateDirectory::PrivateDirectory(PrivateDirectory&& other) noexcept
    : path(std::move(other.path)), cleaner(other.cleaner), cleanerPipe(other.cleanerPipe)
{
    // The source must be left without path, helper and pipe, or its destructor would remove the
    // directory that the new object now owns. A moved-from string has no guaranteed value, hence
    // the explicit clear.
    other.path.clear();
    other.cleaner = -1;
    other.cleanerPipe = -1;
}

PrivateDirectory& PrivateDirectory::operator=(PrivateDirectory&& other) noexcept
{
    // Assigning an object to itself would otherwise remove its own directory in the release below.
    if (this != &other) {
        releaseDirectory(*this);
        path = std::move(other.path);
        cleaner = other.cleaner;
        cleanerPipe = other.cleanerPipe;
        other.path.clear();
        other.cleaner = -1;
        other.cleanerPipe = -1;
    }
    return *this;
}

PrivateDirectory::~PrivateDirectory()
{
    releaseDirectory(*this);
}

DryRun startDryRun(const std::string& directory, const std::string& kittyRoot)
{
    DryRun dryRun;
    dryRun.privateDirectory = makePrivateDirectory();
    if (dryRun.privateDirectory.path.empty()) {
        dryRun.failure =
            std::string("cannot make a private directory for the copy: ") + std::strerror(errno);
        return dryRun;
    }
    const std::string& path = dryRun.privateDirectory.path;
    dryRun.bbs.live = directory;
    dryRun.bbs.work = path + "/bbs";
    dryRun.bbs.before = path + "/bbs-before";
    // Creating or removing a name in a directory takes both write and search permission.
    dryRun.bbs.liveWritable = mayAccess(directory, W_OK | X_OK);
    dryRun.failure = copyPlace(dryRun.bbs);

    // KITTY runs in the BBS directory, so a KITTY_ROOT that is not absolute starts from there.
    const fs::path given = (fs::path(directory) / kittyRoot).lexically_normal();
    std::error_code error;
    const fs::path root = fs::canonical(given, error);
    // Paths are compared as text, without asking the file system, so directory has to be in
    // canonical form for the match to be found.
    const bool rootIsDirectory = !error && root == fs::path(directory);
    // With an empty root, or one that is the BBS directory itself, no second place is made and
    // dryRunKittyRoot answers with the BBS work copy.
    if (dryRun.failure.empty() && !kittyRoot.empty() && !rootIsDirectory) {
        CopiedPlace kitty;
        // A root that cannot be resolved gives an empty live path; copyPlace then makes empty
        // copies and checkLivePlace passes the place over.
        kitty.live = error ? "" : root.string();
        kitty.work = path + "/kitty";
        kitty.before = path + "/kitty-before";
        // The label keeps the path as it was given, not its canonical form. Normalizing leaves a
        // trailing slash in place, so "/srv/kitty/" is first cut to "/srv/kitty" and the label
        // ends in a single slash.
        std::string shown = given.string();
        if (shown.size() > 1 && shown.back() == '/')
            shown.pop_back();
        kitty.label = shown + "/";
        kitty.zoxOnly = true;
        dryRun.failure = copyPlace(kitty);
        dryRun.kitty = std::move(kitty);
    }
    // A partial copy is removed at once; the caller has to look at failure before using the
    // directories.
    if (!dryRun.failure.empty())
        releaseDirectory(dryRun.privateDirectory);
    return dryRun;
}

const std::string& dryRunDirectory(const DryRun& dryRun)
{
    return dryRun.bbs.work;
}

const std::string& dryRunKittyRoot(const DryRun& dryRun)
{
    return dryRun.kitty ? dryRun.kitty->work : dryRun.bbs.work;
}

DryRunOutcome finishDryRun(DryRun& dryRun)
{
    DryRunOutcome outcome;
    // Both comparisons read the copies, so they have to be done before the directory is released.
    addChanges(dryRun.bbs, outcome.changes);
    if (dryRun.kitty)
        addChanges(*dryRun.kitty, outcome.changes);
    std::sort(outcome.changes.begin(), outcome.changes.end(),
              [](const FileChange& one, const FileChange& two) { return one.name < two.name; });
    checkLivePlace(dryRun.bbs, outcome.live);
    if (dryRun.kitty)
        checkLivePlace(*dryRun.kitty, outcome.live);
    // The path is copied because releaseDirectory clears the original, and it is still needed to
    // see whether the directory is gone.
    const std::string path = dryRun.privateDirectory.path;
    releaseDirectory(dryRun.privateDirectory);
    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error)))
        outcome.leftAt = path;
    return outcome;
}

std::string livePlaces(const LiveCheck& live, const std::string& directory)
{
    return live.places.empty() ? directory : joined(live.places, " and ");
}

std::vector<std::string> dryRunFaults(const DryRunOutcome& outcome, const std::string& directory)
{
    std::vector<std::string> faults;
    if (!outcome.live.changed.empty())
        faults.push_back("the dry run found " + livePlaces(outcome.live, directory) +
                         " changed while the dialogue played, not through the copy: " +
                         joined(outcome.live.changed, ", "));
    // The two faults are independent, so both can be reported; an empty list means that neither
    // occurred.
    if (!outcome.leftAt.empty())
        faults.push_back("the dry run could not remove its private copy " + outcome.leftAt +
                         ", which holds the files of the BBS directory: remove it");
    return faults;
}

std::string describeDryRun(const DryRunOutcome& outcome, const std::string& directory,
                           const TerminalCharset& charset)
{
    std::string text;
    auto note = [&](const std::string& line) {
        text += line;
        text += '\n';
    };
    auto showBytes = [&](const FileChange& change) {
        std::string shown = terminalTextFrom(charset, change.shown);
        // The closing "== end" line must start on a line of its own even when the shown bytes do
        // not end with a newline.
        if (!shown.empty() && shown.back() != '\n')
            shown += '\n';
        text += shown;
        if (change.notShown > 0)
            note("== ... and " + std::to_string(change.notShown) + " bytes more, not shown");
    };
    note(outcome.changes.empty() ? "== dry run: this dialogue would have changed no file"
                                 : "== dry run: what this dialogue would have changed");
    for (const FileChange& change : outcome.changes) {
        const std::string& name = change.name;
        switch (change.kind) {
        case ChangeKind::Created:
            note("== " + name + ": would be created (" + std::to_string(change.sizeAfter) +
                 " bytes, mode " + octalMode(change.modeAfter) + ")");
            showBytes(change);
            note("== end of " + name);
            break;
        case ChangeKind::Appended:
            note("== " + name + ": this dialogue would have appended");
            showBytes(change);
            note("== end of what would have been appended to " + name);
            break;
        case ChangeKind::Rewritten:
            note("== " + name + ": would be rewritten (" + std::to_string(change.sizeAfter) +
                 " bytes, " + std::to_string(change.sizeBefore) + " before)");
            showBytes(change);
            note("== end of " + name);
            break;
        case ChangeKind::Removed:
            note("== " + name + ": would be removed (" + std::to_string(change.sizeBefore) +
                 " bytes)");
            break;
        case ChangeKind::None:
            break;
        }
        // This line can follow an append or a rewrite, or stand alone for kind None. A created
        // file has its mode in its own line already, and a removed one has no mode afterwards.
        if (change.kind != ChangeKind::Created && change.kind != ChangeKind::Removed &&
            change.modeAfter != change.modeBefore)
            note("== " + name + ": its mode would change from " + octalMode(change.modeBefore) +
                 " to " + octalMode(change.modeAfter));
    }

    const LiveCheck& live = outcome.live;
    const std::string places = livePlaces(live, directory);
    const std::string copy = outcome.leftAt.empty()
                                 ? "; the copy is removed"
                                 : "; the copy could not be removed from " + outcome.leftAt;
    // The return in this branch keeps the closing statement that everything is as before from
    // being printed after a warning.
    if (!live.changed.empty()) {
        note("== dry run: warning: " + places +
             " changed while the dialogue played, not through the copy: " +
             joined(live.changed, ", ") + copy);
        return text;
    }
    std::string compared = std::to_string(live.comparedBytes) + " files compared";
    if (live.comparedByStatus > 0)
        compared += ", and " + std::to_string(live.comparedByStatus) +
                    " that this user cannot read by size and mode";
    note("== dry run: " + places + (live.places.size() > 1 ? " are" : " is") +
         " byte for byte as before (" + compared + ")" + copy);
    return text;
}
