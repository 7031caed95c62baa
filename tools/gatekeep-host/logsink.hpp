// Where gatekeep-host's log lines go: syslog (facility auth, tag gatekeep-host) where a syslog
// daemon listens on its socket; without one (a container without /dev/log) standard error, unless
// standard error is the station's connection (inetd hands the connection over as all three
// descriptors): under systemd that is the journal. With --log FILE the lines go to a file of
// their own instead, in the form that syslog gives them in a file, for fail2ban's file backend.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

struct LogSink {
    bool syslog = false;        // openlog'd, and the lines go there
    bool standardError = false; // the lines go to standard error too
    bool journal = false;       // standard error is systemd's journal: each line with its <N>
    // Standard error is no part of the connection, so that the host's own problems may be told
    // there.
    bool standardErrorFree = false;
    int file = -1;        // --log FILE, open for appending; -1: none
    std::string fileHost; // the machine's short name, for the file's lines
};

// The sink of a connection or a sysop's run: with a log file, the file (opened for appending,
// made 0640 before the umask when missing; a symbolic link, or what is no regular file, refused);
// otherwise syslog where it listens, else standard error where it is free; and with `verbose`
// standard error besides, where it is free. The problem in words when the file cannot be opened
// (the sink then is as without one).
LogSink openLogSink(const std::string& filePath, bool verbose, std::string& problem);

// Writes the line to the sink: to syslog with the priority, to standard error as
// "gatekeep-host: LINE" (to the journal as "<PRIORITY>LINE", which it files under that priority
// and the unit's identifier), to the file as logFileLine writes it. Control bytes of the line
// become "?", so that no line reads as two.
void writeLog(const LogSink& sink, int priority, std::string_view line);

// A line of the log file, in the form that a syslog daemon writes to its files and that
// fail2ban's file backend reads: "Jan  3 06:03:06 HOST gatekeep-host[PID]: LINE" and LF, the
// time local.
std::string logFileLine(std::time_t time, std::string_view host, long pid, std::string_view line);
