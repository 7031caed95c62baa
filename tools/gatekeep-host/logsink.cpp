// Where gatekeep-host's log lines go.
#include "tools/gatekeep-host/logsink.hpp"

#include "common/clock.hpp"
#include "common/descriptors.hpp"
#include "tools/commandline/commandline.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <paths.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace {

const char* const tag = "gatekeep-host";

bool sameFileAs(int descriptor, const struct stat& other)
{
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 && isSameFile(status, other);
}

// Whether standard error is the journal's stream that systemd gave it: JOURNAL_STREAM names its
// device and inode.
bool standardErrorIsTheJournal()
{
    const char* const stream = std::getenv("JOURNAL_STREAM");
    struct stat status {};
    if (stream == nullptr || ::fstat(2, &status) != 0)
        return false;
    return std::string(stream) ==
           std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

// Whether a socket of the type connects to the syslog socket.
bool connectsToSyslog(int type)
{
    const int descriptor = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, _PATH_LOG, sizeof address.sun_path - 1);
    const bool connected =
        ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(descriptor);
    return connected;
}

std::string withoutControls(std::string_view line)
{
    std::string shown(line);
    for (char& byte : shown) {
        if (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F)
            byte = '?';
    }
    return shown;
}

// Whether standard error is the station's connection: the same file as standard input or output.
bool standardErrorIsTheConnection()
{
    struct stat errors {};
    if (::fstat(2, &errors) != 0)
        return false;
    return sameFileAs(0, errors) || sameFileAs(1, errors);
}

// Whether a syslog daemon listens on the socket that syslog(3) writes to (/dev/log): a socket
// that can be connected to, as a datagram socket or a stream.
bool syslogListens()
{
    return connectsToSyslog(SOCK_DGRAM) || connectsToSyslog(SOCK_STREAM);
}

} // namespace

LogSink openLogSink(const std::string& filePath, bool verbose, std::string& problem)
{
    LogSink sink;
    sink.standardErrorFree = ::fcntl(2, F_GETFD) != -1 && !standardErrorIsTheConnection();
    if (!filePath.empty()) {
        const OpenedFile opened =
            openRegularFile(filePath, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0640);
        if (opened.descriptor >= 0) {
            sink.file = opened.descriptor;
            // The short name, as a syslog daemon writes it.
            const std::string host = hostName();
            sink.fileHost = host.substr(0, host.find('.'));
        } else {
            problem = "cannot open the log file " + filePath + ": " +
                      (opened.error == 0 ? std::string("no regular file")
                                         : std::string(std::strerror(opened.error)));
        }
    }
    if (sink.file < 0) {
        sink.syslog = syslogListens();
        sink.standardError = !sink.syslog && sink.standardErrorFree;
    }
    if (sink.syslog)
        ::openlog(tag, LOG_PID, LOG_AUTH);
    if (verbose && sink.standardErrorFree)
        sink.standardError = true;
    sink.journal = sink.standardError && standardErrorIsTheJournal();
    return sink;
}

void writeLog(const LogSink& sink, int priority, std::string_view line)
{
    const std::string shown = withoutControls(line);
    if (sink.syslog)
        ::syslog(priority, "%s", shown.c_str());
    if (sink.file >= 0)
        (void)writeAll(sink.file, logFileLine(readClockInstant().seconds, sink.fileHost,
                                              static_cast<long>(::getpid()), shown));
    if (!sink.standardError)
        return;
    if (sink.journal)
        (void)writeAll(2, "<" + std::to_string(priority) + ">" + shown + "\n");
    else
        reportProblem(tag, shown);
}

std::string logFileLine(std::time_t time, std::string_view host, long pid, std::string_view line)
{
    std::tm parts{};
    char stamp[32] = "Jan  1 00:00:00";
    if (::localtime_r(&time, &parts) != nullptr)
        (void)std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &parts);
    std::string text = stamp;
    text += ' ';
    text += host;
    text += ' ';
    text += tag;
    text += '[' + std::to_string(pid) + "]: ";
    text += line;
    text += '\n';
    return text;
}
