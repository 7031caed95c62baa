// Reading DOS text files: lines end at CR (an LF right after it belongs to the line end), ^Z ends
// the readable content, and every failure is quiet: a file that cannot be read reads as empty.
#pragma once

#include "common/descriptors.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The bytes of DOS text, for every reader and writer of it and of a station's lines: a line ends
// at CR, an LF right after the CR belongs to that line end, and ^Z ends the readable text.
constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';
constexpr char ctrlZ = '\x1A';

// Whether the byte after a line end's first byte belongs to that line end: an LF right after a CR.
constexpr bool continuesLineEnd(char lineEnd, char next)
{
    return lineEnd == carriageReturn && next == lineFeed;
}

// What a ^Z is to a reader of lines of any kind.
enum class CtrlZRole {
    EndsText, // the end of the lines: a replies file, as the station would send it
    Ordinary, // a byte like another: MAIL.IN, whose ^Z marks lie between the notices
};

// For the readers that take the line ends of Linux as well as those of DOS (CR LF, a CR alone,
// an LF alone), as a station sends its lines and a Linux program writes a file: the index of the
// first CR or LF at or after `from` (and of a ^Z, when it ends the text); the size of the bytes
// when there is none. GATEKEEP's own files are read with readLine, where a lone LF is no line end.
std::size_t findLineEndOfAnyKind(std::string_view bytes, std::size_t from, CtrlZRole ctrlZRole);

// Bytes read from a file and not yet used: left uninitialised, since a read fills what is used.
// `data` is aligned on a page within `storage`, and reads go to aligned places in it: the kernel
// copies into a misaligned buffer at a fraction of the speed.
struct ReadBlock {
    std::unique_ptr<char[]> storage;
    char* data = nullptr;
    std::size_t size = 0;
};

// The most bytes of one line that a reader holds: a longer line is given as its first this many
// bytes, marked cut, and the rest of it is passed over without being held, so that a file of any
// shape is read in the same small memory.
constexpr std::size_t lineLengthLimit = 64 * 1024;

// A file opened for reading its lines. Move-only; the destructor closes it.
struct TextReader {
    int descriptor = -1; // -1: failed to open, or closed
    // A block of the file, the next byte to read and the first ^Z of the block. A line that runs
    // past the end of the block moves to its front before the next read, so that every line up to
    // lineLengthLimit lies whole in the block (which grows once, to twice its size, for a line
    // longer than itself).
    ReadBlock block;
    std::size_t blockStart = 0;
    std::size_t blockEnd = 0;
    std::size_t nextCtrlZ = 0;
    long long offsetAtBlockEnd = 0; // the file offset of the byte after the block's last one
    bool atFileEnd = false;
    bool readFailed = false; // a read returned an error (not the end): the file was not read whole
    // The first lineLengthLimit bytes of the last line given cut, and where that whole line lies in
    // the file.
    std::string head;
    long long cutLineOffset = 0;
    long long cutLineLength = 0;

    TextReader() = default;
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;
    TextReader(TextReader&& other) noexcept;
    TextReader& operator=(TextReader&& other) noexcept;
    ~TextReader();
};

struct LineRead {
    std::string text;
    // Set when nothing was read, or the line ran into the end (or a ^Z) at or before its CR.
    bool endOfInput = false;
    // The line is longer than lineLengthLimit: `text` holds its first lineLengthLimit bytes.
    bool cut = false;
};

// Opens a file by name for reading. A missing or unreadable file, and a name that is no regular
// file (a directory, a named pipe, a device), reads as empty; so does a symbolic link with
// Links::Refuse.
TextReader openTextReader(const std::string& name, Links links = Links::Follow);

// A reader of a file that the caller opened itself (to tell why an open failed): the lines are
// read from the file's position, and the reader closes the descriptor.
TextReader textReaderOf(int descriptor);

// The next line without its line end. A CR followed by another byte than LF ends the line and the
// byte begins the next one. A lone LF is an ordinary byte. The mark is set when nothing could be
// read, or when the line ran into the end or a ^Z before its CR, or its CR is the last readable
// byte. A line longer than lineLengthLimit is given cut to its first lineLengthLimit bytes, with
// the mark that the whole line has; the reading goes on after the whole line.
LineRead readLine(TextReader& file);

// A line as readLine gives it, seen in the file's block: valid until the next read of the file.
struct LineView {
    std::string_view text;
    bool endOfInput = false;
    bool cut = false; // as readLine's
};

// readLine without the copy: for the lines that the caller only looks at.
LineView readLineView(TextReader& file);

// Reads on to the first line that holds the text (letter case significant) and gives it, with the
// mark that readLine would give it; a last line without a line end is looked at too. None at the
// end, for an empty text, and for a text with a CR or a ^Z, which no line holds. The lines passed
// over are searched in the block as a whole, not one by one. The text is found anywhere in a line
// of any length, and a line longer than lineLengthLimit is given cut, as readLine gives it.
std::optional<LineView> findLineContaining(TextReader& file, std::string_view text);

// True when no further byte can be read: the end, a ^Z next, a failed open or a failed read.
bool atEndOfInput(TextReader& file);

// True for a comment line: its very first byte is "#" (an empty line, and one that begins with a
// space and then "#", are none).
inline bool isCommentLine(std::string_view line)
{
    return !line.empty() && line.front() == '#';
}

// The next line that is no comment line; the mark is not looked at, so a last line without CR
// is returned like any other, and at the end the result is the empty text. A line longer than
// lineLengthLimit gives the empty text too: a part of a setting or of an address would be wrong.
std::string nextNonCommentLine(TextReader& file);

// Reads on to the next line whose first byte is one of `firstBytes` and gives it, with the mark
// that readLine would give it; an empty line has no first byte, so a CR among them finds none.
// None at the end. With up to four first bytes, the block is searched for them as a whole and
// only the byte before a hit is looked at; the lines passed over are not read one by one, nor held.
// A line longer than lineLengthLimit is given cut, as readLine gives it.
std::optional<LineView> findLineStartingWith(TextReader& file, std::string_view firstBytes);

// What a look at every line of a file found: the first line whose shape hides what it holds (a
// lone LF, which these rules read as a byte of the line, or a line longer than lineLengthLimit,
// whose rest is not held), whether a line that holds the text was taken, and the file offset of
// the start of the last line that ends in a CR (0 when none does), where a later look at what was
// appended since may begin.
enum class LineFault { None, LoneLineFeed, LongLine };
struct EveryLineSearch {
    LineFault fault = LineFault::None;
    bool taken = false;
    long long lastEndedLineOffset = 0;
};

// Reads the file to the end of its readable text and looks at every line on the way, in the block
// as a whole (the lines are not read one by one): stops at the first line with a lone LF or
// longer than lineLengthLimit (a longer one is the long line, whatever else it holds), and gives
// each other line that holds the text, with its letters a to z in either case, to `take`, until
// it takes one. No line holds an empty text, nor one with a CR, an LF or a ^Z. The offset counts
// from where the reader began reading.
EveryLineSearch searchEveryLine(TextReader& file, std::string_view text,
                                const std::function<bool(std::string_view line)>& take);

// Every byte of the file, CR, LF and ^Z included; empty when the file is missing or unreadable.
std::string readWholeFile(const std::string& name);

// The same as finding the text in readWholeFile of the name (every byte, line ends and ^Z
// included), but read block by block, so that a large file never lies in memory whole. False for
// an empty text and for a file that is missing or unreadable.
bool fileContains(const std::string& name, std::string_view text);

// When the file exists: every line read before the end-of-input mark, each written to standard
// output with CR LF. The line that comes with the mark is not written. A line longer than
// lineLengthLimit is written whole all the same, read a second time from the file piece by piece.
void showTextFile(const std::string& name);

// True for an existing file of that name, whatever its attributes; false for a directory.
bool fileExists(const std::string& name);
