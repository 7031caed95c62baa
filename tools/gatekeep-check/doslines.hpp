// A sysop's file as GATEKEEP and KITTY read it, line by line through the library's own reader,
// with where each line stands in an editor, so that a finding can name the line to change. A file
// is never held whole: one pass over its bytes tells its form, and its lines are read again one at
// a time for the checks that need them.
#pragma once

#include "common/textread.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One line as readLine gives it, with where it stands in the file and in an editor.
struct DosLine {
    std::string_view text;      // without its line end: its first lineLengthLimit bytes when cut
    bool cut = false;           // longer than lineLengthLimit: the programs hold only `text`
    std::uint64_t length = 0;   // the whole line's
    std::uint64_t offset = 0;   // where the line begins in the file
    std::size_t editorLine = 1; // the line of an editor (LF counted) at which it begins
    bool endOfInput = false; // readLine's mark: the line ran into the end, a ^Z, or its CR is last
};

enum class FileState {
    Missing,    // nothing of that name: the programs read it as empty
    NotRegular, // a directory, a pipe or a device: read as empty
    Unreadable, // a regular file that this user may not read: read as empty
    Read,
};

// What one pass over every byte of a file tells of its form; no more than a block is held.
struct DosBytes {
    std::uint64_t size = 0;
    std::uint64_t textEnd = 0;   // the first ^Z, or the size: nothing behind it is read as lines
    std::size_t textEndLine = 1; // the editor line of textEnd
    bool textAfterCtrlZ = false; // a byte other than ^Z stands behind the first ^Z
    bool byteOrderMark = false;  // the file begins with EF BB BF
    // Line ends in the text: LF without a CR before it (a Linux line end), CR LF, and CR without
    // an LF after it; the editor line of the first of the odd ones, 0 for none.
    std::uint64_t loneLineFeeds = 0;
    std::uint64_t dosLineEnds = 0;
    std::size_t firstLoneLineFeedLine = 0;
    std::size_t firstLoneCarriageReturnLine = 0;
    // The first UTF-8 character of two bytes or more, anywhere in the file, and its editor line.
    std::string firstUtf8;
    std::size_t firstUtf8Line = 0;
    bool allUtf8 = true; // every byte above 127 belongs to a UTF-8 character
    // The LFs before each mebibyte of the file, so that the editor line of any offset is found
    // by counting in one mebibyte at most.
    std::vector<std::uint64_t> lineFeedsBeforeMebibyte;
    std::uint64_t lineFeeds = 0; // in the whole file
};

struct DosFile {
    std::string name; // as the findings name it
    std::string path; // where it was read from
    FileState state = FileState::Missing;
    bool readFailed = false; // a read failed part-way: the programs did not read it whole
    DosBytes bytes;
};

// Looks at the file without changing it: only a regular file is opened, never a pipe or a device.
DosFile readDosFile(const std::string& path, const std::string& name);

// How the programs read the lines of a file.
enum class LineLoop {
    UntilMark,   // read until the mark: the line that comes with the mark is not used
    TestedFirst, // test for the end before each read (and nextNonCommentLine): every line is used
};

// What a reading of the lines met: how many were given, and the last line read (given or not).
struct LinesRead {
    std::size_t count = 0;
    bool lastHasMark = false;
    std::size_t lastLine = 1; // its editor line; 1 when the file gives no line
};

// The file's lines as the library's reader gives them, one at a time, with the loop's rule for
// the last one: `take` sees each line (valid only during the call) and returns false to stop.
// Holds no more of the file than the reader's block; a line longer than lineLengthLimit is given
// cut, as the programs take it. Nothing for a file that is not read.
LinesRead forEachLine(const DosFile& file, LineLoop loop,
                      const std::function<bool(const DosLine&)>& take);

// The editor line (LF counted) at a byte offset of the file.
std::size_t editorLineAt(const DosFile& file, std::uint64_t offset);

// Reads every byte of a regular file from offset `from` on, block by block, each block once:
// false when it cannot be opened or a read fails.
bool forEachBlock(const std::string& path,
                  const std::function<void(std::string_view block, std::uint64_t offset)>& take,
                  std::uint64_t from = 0);

// True for a regular file (a link followed), as the programs open one.
bool isRegularFile(const std::string& path);

// True when both names lead to one file.
bool sameFile(const std::string& one, const std::string& other);
