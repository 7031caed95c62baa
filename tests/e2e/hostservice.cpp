// gatekeep-host behind socat, and a station on a TCP connection.
#include "tests/e2e/hostservice.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// The kernel picks the port and getsockname reads it back. The socket is closed before the return,
// so another process may take the port meanwhile; callers have to cope with that. Returns -1 when
// bind or getsockname fails.
int freePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    // sin_port is still 0 here, which asks bind for any unused port.
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

int connectTo(int port, const std::string& source)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // Binding before connecting fixes the address that the other side sees; the local port stays
    // 0, so the kernel chooses it.
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

Service::Service(const Scene& scene, const std::vector<std::string>& hostWords, Handover handover,
                 const std::vector<std::string>& environment)
{
    std::string command = programPath("gatekeep-host");
    for (const std::string& word : hostWords)
        command += " " + word;
    // Each attempt takes a new candidate, since another process can claim a port between freePort
    // and socat's own bind.
    for (int attempt = 0; attempt < 5 && port < 0; ++attempt) {
        const int candidate = freePort();
        const pid_t child = ::fork();
        if (child == 0) {
            ::setpgid(0, 0);
            // O_APPEND keeps what earlier attempts wrote, and lets the processes that share the
            // file add lines without overwriting each other.
            const int errors =
                ::open((scene.dir / "SOCAT.ERR").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(errors, 2);
            const int nothing = ::open("/dev/null", O_RDWR);
            ::dup2(nothing, 0);
            ::dup2(nothing, 1);
            // putenv keeps the pointer itself; the strings last until execlp replaces this
            // process.
            for (const std::string& setting : environment)
                ::putenv(const_cast<char*>(setting.c_str()));
            if (::chdir(scene.dir.c_str()) != 0)
                ::_exit(127);
            const std::string listen = "TCP-LISTEN:" + std::to_string(candidate) +
                                       ",bind=127.0.0.1,reuseaddr,fork,backlog=100";
            // With nofork socat executes the program in its own place, so the program's standard
            // input and output are the socket.
            const std::string exec =
                "EXEC:" + command + (handover == Handover::Connection ? ",nofork" : "");
            ::execlp("socat", "socat", listen.c_str(), exec.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(child, child);
        // Parent and child both call setpgid, so the group exists before either goes on, whichever
        // runs first.
        group = child;
        // Ready when a connection is taken; the probe connection is dropped at once, which
        // gatekeep-host takes as a station that left.
        for (int wait = 0; wait < 250; ++wait) {
            // socat has already exited, for example because the port was taken; waiting longer
            // would not help.
            if (::waitpid(child, nullptr, WNOHANG) == child)
                break;
            const int probe = connectTo(candidate);
            if (probe >= 0) {
                ::close(probe);
                port = candidate;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The failed child is killed and reaped before the next candidate is tried.
        if (port < 0) {
            ::kill(-child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            group = -1;
        }
    }
}

Service::~Service()
{
    // Without this check a group of -1 would make the kill below address process 1.
    if (group < 0)
        return;
    ::kill(-group, SIGTERM);
    ::waitpid(group, nullptr, 0);
    ::kill(-group, SIGKILL);
    removeFrozenClockLeftovers();
}

Station::Station(int port, const std::string& source)
    : descriptor(port < 0 ? -1 : connectTo(port, source))
{
}

Station::~Station()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

void Station::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would
        // end the whole test program.
        const ssize_t count = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

// Text already in received counts at once, without a read. Since received only grows, a text split
// over several reads is still found.
bool Station::waitFor(std::string_view text, int seconds, std::size_t from)
{
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (received.find(text, from) == std::string::npos) {
        if (closed || !readSome(deadline))
            return false;
    }
    return true;
}

bool Station::waitForEnd(int seconds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!closed) {
        if (!readSome(deadline))
            return false;
    }
    return true;
}

bool Station::readSlowly(int bytesPerSecond, std::string_view text, int seconds, std::size_t from)
{
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    char block[4096];
    // At 1200 bytes a second this is 120 bytes each tenth of a second. The rate must be at least
    // 10: a step of 0 makes recv return 0, which reads as the end. The block caps it at 4096 a
    // step.
    const std::size_t step = std::min<std::size_t>(sizeof block, bytesPerSecond / 10);
    while (received.find(text, from) == std::string::npos) {
        if (closed || Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // With nothing waiting, recv returns -1 and the loop simply goes on to the next tenth.
        const ssize_t count = ::recv(descriptor, block, step, MSG_DONTWAIT);
        if (count > 0)
            received.append(block, static_cast<std::size_t>(count));
        else if (count == 0)
            closed = true;
    }
    return true;
}

std::optional<std::string> Station::challenge(std::size_t from)
{
    if (!waitFor("Password:", 10, from))
        return std::nullopt;
    const std::size_t start = received.find("Password:", from);
    if (!waitFor("\r\n", 10, start))
        return std::nullopt;
    // For "\r\nPassword: 3 1 4\r\n" from 0, start is 2 and the line end is at 17, so the 15
    // characters between are returned, without CR LF.
    return received.substr(start, received.find("\r\n", start) - start);
}

// Also true when the connection ended or recv failed, which sets closed; callers check closed
// before reading again.
bool Station::readSome(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A negative timeout would make poll wait without limit, so a passed deadline returns here.
    if (left.count() <= 0 || descriptor < 0)
        return false;
    pollfd watched{descriptor, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0)
        return false;
    char block[4096];
    const ssize_t count = ::recv(descriptor, block, sizeof block, 0);
    if (count > 0)
        received.append(block, static_cast<std::size_t>(count));
    else
        closed = true;
    return true;
}

std::string errorsOf(const Scene& scene)
{
    return fileBytes(scene, "SOCAT.ERR");
}

bool logShowsIn(const Scene& scene, const std::string& file, const std::string& text)
{
    for (int wait = 0; wait < 250; ++wait) {
        if (fileBytes(scene, file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool logShows(const Scene& scene, const std::string& text)
{
    return logShowsIn(scene, "SOCAT.ERR", text);
}
