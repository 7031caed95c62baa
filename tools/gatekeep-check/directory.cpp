// The BBS directory itself and MAIL.IN: what GATEKEEP must be able to write, and the files that
// nobody else may read.
#include "tools/gatekeep-check/directory.hpp"

#include "tools/gatekeep-check/callsigns.hpp"

#include "common/fields.hpp"
#include "gatekeeper/callargs.hpp"
#include "gatekeeper/route.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

// Looks at the working directory, which stands for the BBS directory, and turns what the file
// system says of permissions, file kinds and names into findings. The directory and MAIL.IN are
// tested separately, so one run can report both. The check for private files works from the mode
// bits of a file that was read before. The name lookups and the search for left answers share one
// sorted listing, kept in the run and filled at the first request: they can be called in any
// order, but do not see a file made or renamed after that.
void checkWriting(CheckRun& run)
{
    const std::string mail = sourceOf(run, "MAIL.IN");
    struct stat status {};
    const bool mailThere = stat(mail.c_str(), &status) == 0;
    // A challenge that cannot be saved is still shown, but its answer run finds none to compare
    // the reply with: only the master password is then a right answer.
    if (access(".", W_OK) != 0)
        addFinding(run, ".", 1, Severity::Error,
                   std::string("this user cannot write the BBS directory: GATEKEEP cannot save "
                               "the positions of a challenge (CALLSIGN.PSW), so the answer run "
                               "finds no challenge and only the master password admits: every "
                               "station that is challenged is refused, after three tries as an "
                               "illegal access, and a new user's answers (CALLSIGN.NOV) are lost") +
                       (mailThere ? "" : ", and MAIL.IN cannot be made, so every notice is lost") +
                       "; run gatekeep-check as the user that runs the BBS, and give that user "
                       "the directory (chown it to that user, chmod 700)");
    // A missing MAIL.IN is no finding of its own, since GATEKEEP makes it. The return must come
    // before the next test: status is still all zero here and would pass for something that is not
    // a regular file.
    if (!mailThere)
        return;
    if (!S_ISREG(status.st_mode))
        addFinding(run, "MAIL.IN", 1, Severity::Error,
                   "is not a regular file: no notice reaches the sysop; remove it, GATEKEEP "
                   "makes the file");
    else if (access(mail.c_str(), W_OK) != 0)
        addFinding(run, "MAIL.IN", 1, Severity::Error,
                   "this user cannot write MAIL.IN: every notice is lost; give the user that "
                   "runs the BBS write permission");
}

void checkKeptPrivate(CheckRun& run, const DosFile& file)
{
    struct stat status {};
    // The mode is taken from file.path, the file really read, while the finding carries file.name;
    // the two differ when the run reads a file being edited.
    if (file.state != FileState::Read || stat(file.path.c_str(), &status) != 0)
        return;
    const mode_t group = status.st_mode & 070;
    const mode_t others = status.st_mode & 007;
    if (group == 0 && others == 0)
        return;
    // Group and others are weighed together: mode 0640 gives "read by its group" and a warning,
    // mode 0620 gives "written by its group" and an error.
    const bool readable = (status.st_mode & 044) != 0;
    const bool writable = (status.st_mode & 022) != 0;
    const std::string by = group != 0 && others != 0 ? "by its group and by others"
                           : group != 0              ? "by its group"
                                                     : "by others";
    const std::string may = readable && writable ? "read and written"
                            : readable           ? "read"
                                                 : "written";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    // Whoever may write the file chooses who gets in; whoever may read it learns the passwords.
    addFinding(run, file.name, 1, writable ? Severity::Error : Severity::Warning,
               file.name + " can be " + may + " " + by + " (mode " + mode +
                   "), and it holds passwords as they are" +
                   (writable ? "; whoever writes it chooses who gets in" : "") +
                   "; keep it to the user that runs the BBS: chmod 600 " + file.name);
}

namespace {

const DirectoryListing& directoryListing(CheckRun& run)
{
    if (run.listing)
        return *run.listing;
    // The listing is put in place before the directory is opened, so a directory that cannot be
    // opened leaves an empty listing, and no later call tries again.
    DirectoryListing& listing = run.listing.emplace();
    if (DIR* directory = opendir(".")) {
        while (const dirent* entry = readdir(directory))
            listing.sorted.emplace_back(entry->d_name);
        closedir(directory);
    }
    // readdir gives the names in no set order. Sorting first makes try_emplace below keep the
    // first name: of Pswd.lis and pswd.lis, PSWD.LIS leads to Pswd.lis.
    std::sort(listing.sorted.begin(), listing.sorted.end());
    for (const std::string& entry : listing.sorted) {
        std::string upper = upperCase(entry);
        if (upper != entry)
            listing.inOtherCase.try_emplace(std::move(upper), entry);
    }
    return listing;
}

} // namespace

const std::vector<std::string>& sortedNamesInDirectory(CheckRun& run)
{
    return directoryListing(run).sorted;
}

std::string nameInOtherCase(CheckRun& run, const std::string& name)
{
    // The keys are upper case, so a name with a small letter in it finds nothing. Whether the name
    // itself also stands in the directory is not looked at here.
    const DirectoryListing& listing = directoryListing(run);
    const auto found = listing.inOtherCase.find(name);
    return found == listing.inOtherCase.end() ? std::string() : found->second;
}

std::string otherCaseNote(CheckRun& run, const std::string& name)
{
    const std::string other = nameInOtherCase(run, name);
    if (other.empty())
        return {};
    return ", and there is only " + quoted(other) + " here, which GATEKEEP never opens: it reads " +
           name +
           ", in upper case, and Linux tells the cases apart (a copy from a DOS disk may write "
           "the name in lower case); rename it " +
           name;
}

namespace {

// "3 days", "5 hours", "12 minutes": how long ago a file was last written.
std::string ageOf(std::time_t written, std::time_t now)
{
    // A file time ahead of the clock counts as 0 seconds, not as a negative age.
    const long long seconds = std::max<long long>(0, static_cast<long long>(now - written));
    const struct {
        long long seconds;
        const char* unit;
    } units[] = {{86400, "day"}, {3600, "hour"}, {60, "minute"}, {1, "second"}};
    // The largest unit that fits wins and the rest is dropped: 90000 seconds give "1 day", 7200
    // give "2 hours".
    for (const auto& unit : units) {
        if (seconds < unit.seconds)
            continue;
        const long long count = seconds / unit.seconds;
        return std::to_string(count) + " " + unit.unit + (count == 1 ? "" : "s");
    }
    return "0 seconds";
}

} // namespace

void checkLeftAnswers(CheckRun& run)
{
    const std::time_t now = std::time(nullptr);
    for (const std::string& entry : sortedNamesInDirectory(run)) {
        if (!entry.ends_with(".NOV"))
            continue;
        const std::string callsign = entry.substr(0, entry.size() - 4);
        // Only the name that GATEKEEP gives a station's answers is one.
        if (!isPlainCallsign(callsign) || answersFileName(callsign) != entry)
            continue;
        struct stat status {};
        // The listing may be older than this moment, so an entry that has gone since is passed
        // over, as is a directory of such a name.
        if (stat(entry.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        addFinding(run, entry, 1, Severity::Warning,
                   "the answers of a questionnaire of " + callsign +
                       " that never ended (the connection broke off), last written " +
                       ageOf(status.st_mtime, now) +
                       " ago: the sysop never got them, and GATEKEEP adds the next answers of " +
                       callsign +
                       " below them, so that the sysop gets these old ones first; read them, "
                       "then remove the file (unless " +
                       callsign + " is connected now)");
    }
}
