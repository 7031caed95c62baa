// A station's reply line, read from its connection as a host reads it: a line ends at CR, at LF,
// or at CR LF (packet stations send CR, telnet CR LF or CR NUL, a Linux terminal LF).
#pragma once

#include <cstddef>
#include <string>

struct StationLineReader {
    int descriptor = 0;
    std::size_t lengthLimit = 0; // a longer line is cut here, the rest read and dropped; 0: none
    // The bytes after a line belong to a program that takes the connection over later, so that
    // nothing past the line end may be read ahead. A stream socket (TCP) is looked into before
    // it is read; a packet socket (AX.25) gives whole packets, so a packet's bytes after the line
    // stay here; a pipe or a terminal is read a byte at a time.
    bool leaveTheRest = false;
    // What the reader keeps between two lines.
    std::string ahead;    // bytes read past the last line
    bool afterCr = false; // the last line ended at CR: an LF or a NUL right after belongs to it
    bool ended = false;   // the connection closed
    enum class Intake { Unknown, Blocks, Look, Bytes } intake = Intake::Unknown;
};

enum class LineStatus {
    Line,   // a line, or the text that stood before the connection closed (see lineEnded)
    Closed, // the connection closed, nothing pending
    Idle,   // nothing arrived for the idle time
};

struct StationLine {
    LineStatus status = LineStatus::Closed;
    std::string text;      // NUL bytes dropped, cut at the length limit
    bool lineEnded = true; // false: the connection closed after this text, before a line end
};

// The next line; idleSeconds below 0 waits for ever. Each byte that arrives starts the idle time
// again. A read that fails counts as a closed connection.
StationLine readStationLine(StationLineReader& reader, int idleSeconds);

// After the last line that the host reads: an LF or NUL that follows its CR at once (within a
// moment) is taken too, so that the program that takes over does not see an empty line first.
void finishLineEnd(StationLineReader& reader);
