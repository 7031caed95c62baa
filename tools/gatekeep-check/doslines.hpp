// A sysop's file as GATEKEEP and KITTY read it, line by line through the library's own reader,
// with where each line stands in an editor, so that a finding can name the line to change.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One line as readLine gives it: the bytes up to its CR, and the end-of-input mark.
struct DosLine {
    std::string text;
    std::size_t offset = 0;     // where the line begins in the file
    std::size_t editorLine = 1; // the line of an editor (LF counted) at which it begins
    bool endOfInput = false; // readLine's mark: the line ran into the end, a ^Z, or its CR is last
};

enum class FileState {
    Missing,    // nothing of that name: the programs read it as empty
    NotRegular, // a directory, a pipe or a device: read as empty
    Unreadable, // a regular file that this user may not read: read as empty
    Read,
};

struct DosFile {
    std::string name; // as the findings name it
    std::string path; // where it was read from
    FileState state = FileState::Missing;
    bool readFailed = false; // a read failed part-way: the programs did not read it whole
    std::string bytes;       // every byte of the file
    std::size_t textEnd = 0; // the first ^Z, or the size: nothing behind it is read as lines
    // The lines of the loop that tests for the end before each read (readLine's), the last one
    // with its mark; a file that gives nothing but the mark has none.
    std::vector<DosLine> lines;
};

// Reads the file without changing it: only a regular file is opened, never a pipe or a device.
// The lines are the library reader's; only where each begins is looked up in the bytes.
DosFile readDosFile(const std::string& path, const std::string& name);

// The editor line (LF counted) at a byte offset.
std::size_t editorLineAt(const std::string& bytes, std::size_t offset);

// The editor lines of a text, for many look-ups: where each LF stands.
struct EditorLines {
    std::vector<std::size_t> lineFeeds;
};
EditorLines editorLinesOf(const std::string& bytes);
std::size_t editorLineAt(const EditorLines& lines, std::size_t offset);

// The lines that the loop "read until the mark" uses: the last one goes when it has the mark.
std::vector<DosLine> linesBeforeMark(const DosFile& file);
// The lines that a loop testing for the end before each read uses (and nextNonCommentLine).
const std::vector<DosLine>& linesTestedFirst(const DosFile& file);

// True for a regular file (a link followed), as the programs open one.
bool isRegularFile(const std::string& path);

// True when both names lead to one file.
bool sameFile(const std::string& one, const std::string& other);
