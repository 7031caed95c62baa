// Writing DOS text files and standard output: every line written ends with CR LF, a file's text is
// put on the disk in one write, and every failure is quiet: a file that cannot be written swallows
// what is written.
#pragma once

#include "common/descriptors.hpp"

#include <string>
#include <string_view>

// Output: the file is created or emptied and written from its start. Append: the text goes after
// the file's last byte that is not a ^Z.
enum class OpenMode { Output, Append };

// A file opened for writing. Move-only; the destructor closes it (the pending write is then made,
// its result unseen). Use closeFile where the caller must know whether the write landed whole.
struct TextWriter {
    OpenMode mode = OpenMode::Output;
    int descriptor = -1; // -1: failed to open, or closed
    // The text written so far, put on the disk in one write at close.
    std::string pending;
    long long writeOffset = 0;
    // Append: the size the file had when opened, to cut a write that did not land whole back to.
    long long sizeAtOpen = 0;
    // Append: the text before the write offset is not empty and does not end with CR LF, so that a
    // new line written there would be glued to its last line (false when the file cannot be read).
    bool lineOpenAtWriteOffset = false;

    TextWriter() = default;
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;
    TextWriter(TextWriter&& other) noexcept;
    TextWriter& operator=(TextWriter&& other) noexcept;
    ~TextWriter();
};

// Opens a file by name for writing. Output: created or emptied. Append: created when missing;
// writing starts at the first of any trailing ^Z bytes (at the very end of a file that may be
// written but not read). Both hold an exclusive advisory lock from here to closeFile, so that runs
// side by side never write at the same offset. A file that fails to open (a name that is no
// regular file included) swallows what is written. Files are created with mode 0660 before the
// umask: what the gatekeeper writes (a new user's answers, the notices) is for the sysop and the
// host's group only. With Links::Refuse a symbolic link is never followed, not even to create the
// file that it names: it counts as a file that fails to open.
TextWriter openTextWriter(const std::string& name, OpenMode mode, Links links = Links::Follow);

// Where an Append write to the open file begins: after its last byte that is not a ^Z (0 when it
// holds nothing else); -1 when it cannot be read. An append never writes over what lies before.
long long offsetBeforeTrailingCtrlZ(int descriptor);

// Closes the file and writes all that was written in one write. True when the file was open and
// every byte reached it. A write that does not land whole (a full disk, the file-size limit) is
// taken back before the lock is let go: an Append file is left byte for byte as it was when
// opened, trailing ^Z bytes included, and an Output file is left empty.
[[nodiscard]] bool closeFile(TextWriter& file);

// Standard output that the host has closed swallows what is written, as a file that failed to
// open does, and the run still ends with its own exit code.
void ignoreClosedOutput();

// A write beyond the file-size limit fails as a full disk does instead of ending the run, so that
// it is taken back and the run still ends with its verdict.
void ignoreFileSizeLimit();

void writeText(std::string_view text);                   // standard output, no line end
void writeLine(std::string_view text);                   // standard output, then CR LF
void writeText(TextWriter& file, std::string_view text); // the file, no line end
void writeLine(TextWriter& file, std::string_view text); // the file, then CR LF

// Removes the file; a missing file is no error. A symbolic link is removed itself, never the file
// that it names.
void deleteFile(const std::string& name);
