// DOS text files: lines end at CR (an LF right after it belongs to the line end), ^Z ends the
// readable content, and every failure is quiet.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class OpenMode { Input, Output, Append };

// Bytes read from a file and not yet used: left uninitialised, since a read fills what is used.
// `data` is aligned on a page within `storage`, and reads go to aligned places in it: the kernel
// copies into a misaligned buffer at a fraction of the speed.
struct ReadBlock {
    std::unique_ptr<char[]> storage;
    char* data = nullptr;
    std::size_t size = 0;
};

// One open file. Move-only; the destructor closes it (a pending write is then made, its result
// unseen). Use closeFile where the caller must know whether a write landed whole.
struct TextFile {
    OpenMode mode = OpenMode::Input;
    int descriptor = -1; // -1: failed to open, or closed
    // Input: a block of the file, the next byte to read and the first ^Z of the block. A line that
    // runs past the end of the block moves to its front before the next read, so that every line
    // lies whole in the block (which grows only for a line longer than itself).
    ReadBlock block;
    std::size_t blockStart = 0;
    std::size_t blockEnd = 0;
    std::size_t nextCtrlZ = 0;
    bool atFileEnd = false;
    bool readFailed = false; // a read returned an error (not the end): the file was not read whole
    // Output and Append: the text written so far, put on the disk in one write at close.
    std::string pending;
    long long writeOffset = 0;
    // Append: the size the file had when opened, to cut a write that did not land whole back to.
    long long sizeAtOpen = 0;
    // Append: the text before the write offset is not empty and does not end with CR LF, so that a
    // new line written there would be glued to its last line (false when the file cannot be read).
    bool lineOpenAtWriteOffset = false;

    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    TextFile(TextFile&& other) noexcept;
    TextFile& operator=(TextFile&& other) noexcept;
    ~TextFile();
};

struct LineRead {
    std::string text;
    // Set when nothing was read, or the line ran into the end (or a ^Z) at or before its CR.
    bool endOfInput = false;
};

// Whether a symbolic link in the place of the name is followed to the file that it names.
enum class Links {
    Follow,
    Refuse, // a link there counts as a file that cannot be opened, for reading or writing
};

// Opens a file by name. Input: a missing or unreadable file, and a name that is no regular file
// (a directory, a named pipe, a device), reads as empty. Output: created or emptied. Append:
// created when missing; writing starts at the first of any trailing ^Z bytes (at the very end of
// a file that may be written but not read). Output and Append hold an exclusive advisory lock from
// here to closeFile, so that runs side by side never write at the same offset. A file that fails to
// open swallows what is written. Files are created with mode 0660 before the umask: what the
// gatekeeper writes (a new user's answers, the notices) is for the sysop and the host's group only.
// With Links::Refuse a symbolic link is never followed, not even to create the file it names.
TextFile openTextFile(const std::string& name, OpenMode mode, Links links = Links::Follow);

// Closes the file; for Output and Append, writes all that was written in one write. True when the
// file was open and every byte reached it (always true for Input that opened). A write that does
// not land whole (a full disk, the file-size limit) is taken back before the lock is let go: an
// Append file is left byte for byte as it was when opened, trailing ^Z bytes included, and an
// Output file is left empty.
[[nodiscard]] bool closeFile(TextFile& file);

// The next line without its line end. A CR followed by another byte than LF ends the line and the
// byte begins the next one. A lone LF is an ordinary byte. The mark is set when nothing could be
// read, or when the line ran into the end or a ^Z before its CR, or its CR is the last readable
// byte.
LineRead readLine(TextFile& file);

// A line as readLine gives it, seen in the file's block: valid until the next read of the file.
struct LineView {
    std::string_view text;
    bool endOfInput = false;
};

// readLine without the copy: for the lines that the caller only looks at.
LineView readLineView(TextFile& file);

// Reads on to the first line that holds the text (letter case significant) and gives it, with the
// mark that readLine would give it; a last line without a line end is looked at too. None at the
// end, for an empty text, and for a text with a CR or a ^Z, which no line holds. The lines passed
// over are searched in the block as a whole, not one by one.
std::optional<LineView> findLineContaining(TextFile& file, std::string_view text);

// True when no further byte can be read: the end, a ^Z next, a failed open or a failed read.
bool atEndOfInput(TextFile& file);

// The next line whose first byte is not "#"; the mark is not looked at, so a last line without CR
// is returned like any other, and at the end the result is the empty text.
std::string nextNonCommentLine(TextFile& file);

// Reads on to the next line whose first byte is one of `firstBytes` and gives it, with the mark
// that readLine would give it; an empty line has no first byte, so a CR among them finds none.
// None at the end. With up to four first bytes, the block is searched for them as a whole and
// only the byte before a hit is looked at; the lines passed over are not read one by one.
std::optional<LineView> findLineStartingWith(TextFile& file, std::string_view firstBytes);

// Every byte of the file, CR, LF and ^Z included; empty when the file is missing or unreadable.
std::string readWholeFile(const std::string& name);

// The same as finding the text in readWholeFile of the name (every byte, line ends and ^Z
// included), but read block by block, so that a large file never lies in memory whole. False for
// an empty text and for a file that is missing or unreadable.
bool fileContains(const std::string& name, std::string_view text);

// When the file exists: every line read before the end-of-input mark, each written to standard
// output with CR LF. The line that comes with the mark is not written.
void showTextFile(const std::string& name);

// Standard output that the host has closed swallows what is written, as a file that failed to
// open does, and the run still ends with its own exit code.
void ignoreClosedOutput();

// A write beyond the file-size limit fails as a full disk does instead of ending the run, so that
// it is taken back and the run still ends with its verdict.
void ignoreFileSizeLimit();

void writeText(std::string_view text);                 // standard output, no line end
void writeLine(std::string_view text);                 // standard output, then CR LF
void writeText(TextFile& file, std::string_view text); // the file, no line end
void writeLine(TextFile& file, std::string_view text); // the file, then CR LF

// True for an existing file of that name, whatever its attributes; false for a directory.
bool fileExists(const std::string& name);

// Removes the file; a missing file is no error. A symbolic link is removed itself, never the file
// that it names.
void deleteFile(const std::string& name);
