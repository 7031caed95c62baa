// bbs-session's dry run: the dialogue played on a private copy of the BBS directory (and of
// KITTY's ZOX), then what it would have changed, and the live files checked to be as before.
#pragma once

#include "tools/bbs-session/terminalcharset.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A regular file of a live place as it was when it was copied.
struct LiveFile {
    std::string name;      // below the place: "MAIL.IN", "ZOX/KITTY.DAT"
    unsigned mode = 0;     // its permission bits
    unsigned copyMode = 0; // the copy's: the owner may read and write it as this user may the live
    std::uintmax_t size = 0;
    bool readable = true; // by this user: compared byte for byte, else by size and mode only
};

// A live place and its two copies: one that the programs use, one kept as it was.
struct CopiedPlace {
    std::string live;     // the live directory; empty when it was not there
    std::string work;     // where the programs run, or KITTY_ROOT points
    std::string before;   // the copy kept untouched, to tell what changed
    std::string label;    // how its files are named in the report: "" or "/srv/kitty/"
    bool zoxOnly = false; // KITTY_ROOT's place: only its ZOX is copied
    bool liveWritable = true;
    std::vector<LiveFile> files;
};

// The private directory (mode 0700, below $TMPDIR or /tmp) that holds the copies. Removed when
// the owner goes, and also when bbs-session is killed (Ctrl-C at the terminal): a helper process
// started with it waits for bbs-session's end and then removes what is left.
struct PrivateDirectory {
    std::string path; // empty: none
    pid_t cleaner = -1;
    int cleanerPipe = -1; // its closing tells the helper to remove the directory

    PrivateDirectory() = default;
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;
    PrivateDirectory(PrivateDirectory&& other) noexcept;
    PrivateDirectory& operator=(PrivateDirectory&& other) noexcept;
    ~PrivateDirectory();
};

struct DryRun {
    PrivateDirectory privateDirectory;
    CopiedPlace bbs;
    std::optional<CopiedPlace> kitty; // with --kitty, when KITTY_ROOT is not the BBS directory
    std::string failure;              // why there is no copy; empty when there is one
};

// Copies the BBS directory's regular files (a link to one is copied as the file it names) and its
// ZOX folder, and, when kittyRoot is not empty and not the BBS directory, kittyRoot/ZOX (a
// kittyRoot that is not absolute is taken from the BBS directory, where KITTY runs). Each copy
// keeps the file's permission bits, but its owner may read and write it only where this user may
// read and write the live file, and the copied directory is writable only where the live one is,
// so that GATEKEEP meets the same refusals. A subdirectory other than ZOX is reached through a link
// (GATEKEEP only reads below the BBS directory, through settings that name files there); anything
// else that is no regular file (a named pipe, a device) stands in the copy as an empty directory,
// which GATEKEEP can neither read nor write, as it could not the original. A link to nothing is
// left out. On failure the private directory is already removed.
DryRun startDryRun(const std::string& directory, const std::string& kittyRoot);

// Where the programs run, and KITTY_ROOT for KITTY (the copy of kittyRoot, or of the directory).
const std::string& dryRunDirectory(const DryRun& dryRun);
const std::string& dryRunKittyRoot(const DryRun& dryRun);

// The most bytes of one file that the report shows.
constexpr std::size_t shownLimit = 16384;

// At most `limit` bytes of the file from the offset on; fewer at its end, none when it cannot be
// read.
std::string bytesFrom(const std::string& path, std::uintmax_t offset, std::size_t limit);

enum class ChangeKind {
    None,      // the bytes are as before (the mode may still have changed)
    Created,   // shown: its bytes
    Appended,  // shown: what follows the bytes that it had (a ^Z at its end written over)
    Rewritten, // shown: its new bytes
    Removed,
};

// What one file of a copy would have become.
struct FileChange {
    std::string name; // with its place's label
    ChangeKind kind = ChangeKind::None;
    std::string shown;           // bytes of the file, at most shownLimit of them
    std::uintmax_t notShown = 0; // the bytes that followed them
    std::uintmax_t sizeBefore = 0;
    std::uintmax_t sizeAfter = 0;
    unsigned modeBefore = 0;
    unsigned modeAfter = 0;
};

// Whether the live places were found as they were copied.
struct LiveCheck {
    std::vector<std::string> places;  // the live directories looked at
    std::size_t comparedBytes = 0;    // files compared byte for byte
    std::size_t comparedByStatus = 0; // files that this user cannot read: size and mode compared
    std::vector<std::string> changed; // "NAME (what)" for each file found otherwise
};

struct DryRunOutcome {
    std::vector<FileChange> changes; // by name; a file as before is left out
    LiveCheck live;
    std::string leftAt; // the private directory, when it could not be removed
};

// Compares the copies with what they were and the live places with the copies kept, then removes
// the private directory.
DryRunOutcome finishDryRun(DryRun& dryRun);

// What makes a dry run fail whatever the verdict, one line each for standard error: the live
// places changed while the dialogue played (so the report's changes may not be all that a real
// dialogue makes), and a private directory left behind (it holds a copy of every file of the
// BBS directory, PSWD.LIS too). None when the dry run can be trusted.
std::vector<std::string> dryRunFaults(const DryRunOutcome& outcome, const std::string& directory);

// The report of a dry run for the terminal: each change, with its bytes in the terminal's
// character set, and the last line saying whether the live directory is as before.
std::string describeDryRun(const DryRunOutcome& outcome, const std::string& directory,
                           const TerminalCharset& charset);
