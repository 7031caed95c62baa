// One-time codes: the users file of liboath (the form that pam_oath and oathtool read, one
// station a line, "HOTP/T30/6 CALLSIGN - SECRET ..."), read and updated under a lock of our own,
// never through a link, and the codes checked by liboath itself, each accepted once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

// The station's line in the file, as far as the host needs to know it.
struct CodeLine {
    std::string type;     // the first field: HOTP (a counter) or HOTP/T30... (the clock)
    std::string callsign; // the second field, as liboath compares it: exactly, case included
};

// The station that one line of the file (without its line end) names: a line whose first field
// begins with HOTP (the types that liboath reads; a wider rule than liboath's, so that no line
// that liboath would take for the station is missed) and that has a second field, the fields
// split at spaces, TABs and CRs as liboath splits them. None for any other line (a comment).
std::optional<CodeLine> codeLineIn(std::string_view line);

struct CodeFileRead {
    std::vector<CodeLine> lines; // every line that names a station, in the file's order
    bool exists = false;         // false: no file there, which gives nobody a code
    std::string bytes;           // the file's text
    struct stat status {};       // with exists: the file's owner, group and mode
    std::string problem;         // why the file cannot be used; empty when it can
};

// The file's lock, held while it lives: a file beside it, FILE.guard, taken by its name
// (lockFileByName) and removed when it is let go.
struct CodeFileLock {
    int descriptor = -1;
    std::string path;
    CodeFileLock() = default;
    CodeFileLock(CodeFileLock&& other) noexcept;
    CodeFileLock& operator=(CodeFileLock&& other) noexcept;
    CodeFileLock(const CodeFileLock&) = delete;
    CodeFileLock& operator=(const CodeFileLock&) = delete;
    ~CodeFileLock();
};

// The file read under its lock, and the lock, for a change that must see no other between its
// read and its write.
struct HeldCodeFile {
    CodeFileLock lock;
    CodeFileRead read;
};

// Reads the file under its lock, its lines split at LF (codeLineIn). A missing file is an empty
// one. A symbolic link or a name with more than one link, anything but a regular file, a file
// that this user cannot read and write, and a lock that its holder keeps for more than about 10
// seconds are problems. FILE.lock and FILE.new, which only a process killed in the middle of liboath's update leaves
// there (every caller holds the lock), are removed under it: liboath makes both with O_EXCL and
// would fail on them at every later login.
HeldCodeFile holdCodeFile(const std::string& path);
CodeFileRead readCodeFile(const std::string& path);

// Whether the read file has a line for the callsign (without SSID, in upper case).
bool hasCodeLine(const CodeFileRead& read, const std::string& callsign);

enum class CodeVerdict {
    Accepted, // the code is right and was not used before; it is recorded as the last one
    Refused,  // a wrong code, or one used already (or older than the last one used)
    Unusable, // the file, its line or its lock cannot be used: see problem
};

struct CodeCheck {
    CodeVerdict verdict = CodeVerdict::Unusable;
    bool reused = false; // Refused: the code was right once, and is used up
    std::string problem; // Unusable: why
};

// How far a counter's code may run ahead of the last one used: a member's authenticator that made
// a few codes that were never sent still gets in.
constexpr int counterLookAhead = 10;

// Checks the station's code with liboath (oath_authenticate_usersfile), which records an
// accepted code in the file: TOTP within `window` steps before and after now, HOTP among the
// counterLookAhead codes after the last one used (from the first, for a line never used). It runs under the file's lock (holdCodeFile, its checks
// and its clearing first). A line with a password other than "-" or "+" is unusable: the host has
// no password to give it beside GATEKEEP's own, and a station without a line is unusable too.
CodeCheck useCode(const std::string& path, const std::string& callsign, const std::string& code,
                  int window);

// useCode on a private copy of the file, thrown away after: whether the code would be accepted
// now, without using it up.
CodeCheck testCode(const std::string& path, const std::string& callsign, const std::string& code,
                   int window);
