// A station's reply line, read from its connection as a host reads it: a line ends at CR, at LF,
// or at CR LF (packet stations send CR, telnet CR LF or CR NUL, a Linux terminal LF).
#pragma once

#include "tools/host/lineprofile.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct StationLineReader {
    int descriptor = 0;
    std::size_t lengthLimit = 0; // a longer line is cut here, the rest read and dropped; 0: none
    // The bytes after a line belong to a program that takes the connection over later, so that
    // nothing past the line end may be read ahead. A stream socket (TCP) is looked into before
    // it is read; a packet socket (AX.25) gives whole packets, so a packet's bytes after the line
    // stay here; a pipe or a terminal is read a byte at a time.
    bool leaveTheRest = false;
    // What the line carries: the station's bytes are decoded by it (telnet commands taken out,
    // UTF-8 made code page 437) before they are split into lines. The default, raw in code page
    // 437, takes every byte as it is.
    LineProfile profile;
    // Where the answers to the station's telnet commands go, at once; none: they are dropped.
    std::function<void(std::string_view answers)> sendAnswers;
    // Called once for each telnet Are-You-There to answer (a visible line for the station, which
    // the caller sends through the line's conversion); none: it goes unanswered.
    std::function<void()> answerPresence;
    // Bounds on a station that keeps the host waiting, below 0 none: a line must end within
    // lineSeconds of its first character, and all the waiting of this reader's lines together
    // may take inputSeconds.
    int lineSeconds = -1;
    int inputSeconds = -1;
    // What the reader keeps between two lines.
    std::string ahead;    // bytes read past the last line, as the station sent them
    bool afterCr = false; // the last line ended at CR: an LF or a NUL right after belongs to it
    bool ended = false;   // the connection closed
    InputState input;     // a telnet command or a UTF-8 character cut between two reads
    std::chrono::milliseconds inputSpent{0}; // waited for lines so far
    enum class Intake { Unknown, Blocks, Look, Bytes } intake = Intake::Unknown;
};

enum class LineStatus {
    Line,      // a line, or the text that stood before the connection closed (see lineEnded)
    Closed,    // the connection closed, nothing pending
    Idle,      // nothing arrived for the idle time
    SlowLine,  // the line did not end within lineSeconds of its first character
    LongInput, // the lines of this reader took inputSeconds of waiting in all
};

struct StationLine {
    LineStatus status = LineStatus::Closed;
    std::string text;      // NUL bytes dropped, cut at the length limit, in code page 437
    bool lineEnded = true; // false: the connection closed after this text, before a line end
    // The typed characters that the profile could not carry; each stands in the text as
    // refusedMark (when it came before the cut).
    std::vector<RefusedCharacter> refused;
};

// The next line; idleSeconds below 0 waits for ever. Each byte that arrives starts the idle time
// again; the bounds of the reader hold however the bytes come. A read that fails counts as a
// closed connection.
StationLine readStationLine(StationLineReader& reader, int idleSeconds);

// After the last line that the host reads: an LF or NUL that follows its CR at once (within a
// moment) is taken too, so that the program that takes over does not see an empty line first.
void finishLineEnd(StationLineReader& reader);
