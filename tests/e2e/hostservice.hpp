// gatekeep-host behind a real listener, for the host's end-to-end tests: socat on 127.0.0.1
// starting it for each connection as inetd would, and a station on a TCP connection.
#pragma once

#include "tests/e2e/harness.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// A port on 127.0.0.1 that was free a moment ago.
int freePort();

// A connection to the port on 127.0.0.1 from the loopback address given (any of 127.0.0.0/8 is
// this machine's); -1 when it cannot be made.
int connectTo(int port, const std::string& source = "127.0.0.1");

// How socat hands each connection to gatekeep-host.
enum class Handover {
    Pipe,       // through a pipe of socat's own: gatekeep-host sees no peer address
    Connection, // the TCP connection itself (nofork): gatekeep-host sees the station's address
};

// socat listening on 127.0.0.1, starting gatekeep-host (its words after the program's path) in
// the scene's directory for each connection, with the environment settings (NAME=VALUE) added;
// its standard error, gatekeep-host's log with --verbose, in SOCAT.ERR of the scene. Stopped,
// with every connection's process, at the end. The port is below 0 when socat could not listen.
struct Service {
    pid_t group = -1;
    int port = -1;
    Service(const Scene& scene, const std::vector<std::string>& hostWords,
            Handover handover = Handover::Pipe, const std::vector<std::string>& environment = {});
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
};

// A station on a TCP connection: what it received, what it sends; every wait bounded.
struct Station {
    int descriptor = -1;
    std::string received;
    bool closed = false; // the other side ended the connection

    // A connection to the port from the source address; none for a port below 0 (the
    // descriptor is then set by hand).
    explicit Station(int port, const std::string& source = "127.0.0.1");
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Sends every byte, or as many as the connection takes before it fails.
    void send(std::string_view bytes);
    // Reads until the text has arrived after the offset, or the connection ends, or the time is
    // up; true when it arrived.
    bool waitFor(std::string_view text, int seconds = 10, std::size_t from = 0);
    // Reads to the end of the connection; false when the time was up first.
    bool waitForEnd(int seconds = 10);
    // Reads as a slow link delivers, at most so many bytes a second in tenths of a second,
    // until the text has arrived after the offset; true when it did.
    bool readSlowly(int bytesPerSecond, std::string_view text, int seconds, std::size_t from = 0);
    // The challenge that follows the offset in what is received: its line from "Password:", once
    // it is whole; none when none came.
    std::optional<std::string> challenge(std::size_t from = 0);
    // One read of what has arrived, waiting until the deadline; false when nothing came by then.
    bool readSome(std::chrono::steady_clock::time_point deadline);
};

// socat's standard error, with gatekeep-host's log lines, in SOCAT.ERR of the scene.
std::string errorsOf(const Scene& scene);

// Waits (up to five seconds) until the file of the scene holds the text: gatekeep-host writes
// its last log line just before its connection ends. True when it does.
bool logShowsIn(const Scene& scene, const std::string& file, const std::string& text);

// The same for SOCAT.ERR.
bool logShows(const Scene& scene, const std::string& text);
