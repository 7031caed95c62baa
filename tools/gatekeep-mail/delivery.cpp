// Where gatekeep-mail puts a mail message.
#include "delivery.hpp"

#include "descriptors.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string failedBecause(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// The mbox form of a message: its "From " line, the text with mboxrd quoting of the body, and
// the empty line that ends it.
std::string mboxEntry(const MailMessage& message, std::time_t when)
{
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    char date[64];
    const std::size_t length = std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &utc);
    std::string sender = message.sender;
    for (char& byte : sender) {
        if (byte == ' ')
            byte = '_';
    }
    std::string entry = "From " + sender + " " + std::string(date, length) + "\n";
    const std::size_t bodyStart = message.text.find("\n\n");
    entry += message.text.substr(0, bodyStart + 2);
    std::size_t at = bodyStart + 2;
    while (at < message.text.size()) {
        const std::size_t end = message.text.find('\n', at);
        const std::string_view line(message.text.data() + at,
                                    (end == std::string::npos ? message.text.size() : end) - at);
        const std::size_t quotes = line.find_first_not_of('>');
        if (quotes != std::string_view::npos && line.substr(quotes, 5) == "From ")
            entry += '>';
        entry += line;
        entry += '\n';
        at = end == std::string::npos ? message.text.size() : end + 1;
    }
    entry += '\n';
    return entry;
}

// Waits a while for the whole file's write lock; false when it does not come.
bool lockForWriting(int descriptor)
{
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    for (int pause = 0; pause < 1000; ++pause) {
        if (::fcntl(descriptor, F_SETLK, &whole) == 0)
            return true;
        if (errno != EACCES && errno != EAGAIN && errno != EINTR)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string deliverToMbox(const std::string& path, const MailMessage& message, std::time_t when)
{
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return failedBecause("cannot open the mbox " + path);
    std::string problem;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        problem = "the mbox " + path + " is no regular file";
    } else if (!lockForWriting(descriptor)) {
        problem = "the mbox " + path + " stayed locked";
    } else {
        const off_t size = ::lseek(descriptor, 0, SEEK_END);
        // A message starts after an empty line, or at the start of the file.
        char last[2] = {'\n', '\n'};
        if (size >= 2)
            (void)::pread(descriptor, last, 2, size - 2);
        else if (size == 1)
            (void)::pread(descriptor, last + 1, 1, 0);
        std::string entry = last[1] != '\n' ? "\n\n" : last[0] != '\n' ? "\n" : "";
        entry += mboxEntry(message, when);
        if (size < 0 || !writeAll(descriptor, entry) || ::fsync(descriptor) != 0) {
            problem = failedBecause("cannot write to the mbox " + path);
            // What was written of it would be half a message: the mbox ends where it ended.
            if (size >= 0)
                (void)::ftruncate(descriptor, size);
        }
    }
    ::close(descriptor);
    return problem;
}

bool isDirectoryOrMade(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }
    return false;
}

std::string uniqueName(std::time_t when)
{
    static std::atomic<unsigned> sequence{0};
    char host[256] = "localhost";
    ::gethostname(host, sizeof host - 1);
    std::string hostName;
    for (const char* byte = host; *byte; ++byte)
        hostName += *byte == '/' ? '_' : *byte == ':' ? '.' : *byte;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long micro = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(now).count() % 1000000);
    return std::to_string(when) + ".M" + std::to_string(micro) + "P" + std::to_string(::getpid()) +
           "Q" + std::to_string(++sequence) + "." + hostName;
}

std::string deliverToMaildir(const std::string& path, const MailMessage& message, std::time_t when)
{
    for (const std::string& folder : {path, path + "/tmp", path + "/new", path + "/cur"}) {
        if (!isDirectoryOrMade(folder))
            return failedBecause("cannot use the Maildir folder " + folder);
    }
    const std::string name = uniqueName(when);
    const std::string draft = path + "/tmp/" + name;
    const int descriptor = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return failedBecause("cannot make " + draft);
    const bool written = writeAll(descriptor, message.text) && ::fsync(descriptor) == 0;
    const std::string problem = written ? "" : failedBecause("cannot write " + draft);
    if (::close(descriptor) != 0 || !written) {
        ::unlink(draft.c_str());
        return problem.empty() ? failedBecause("cannot write " + draft) : problem;
    }
    if (::rename(draft.c_str(), (path + "/new/" + name).c_str()) != 0) {
        const std::string moved = failedBecause("cannot move " + draft + " into new/");
        ::unlink(draft.c_str());
        return moved;
    }
    return "";
}

constexpr int commandPatienceSeconds = 120;

// Writes to a command that may never read: the patience bounds the wait for room in the pipe.
bool writeWithin(int descriptor, std::string_view bytes, std::chrono::steady_clock::time_point end)
{
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    while (!bytes.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watched{descriptor, POLLOUT, 0};
        if (::poll(&watched, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return false;
        const ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

std::string deliverThroughCommand(const std::vector<std::string>& command,
                                  const MailMessage& message)
{
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    int input[2];
    int report[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return failedBecause("no pipe for " + command.front());
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return failedBecause("no pipe for " + command.front());
    }
    const pid_t child = ::fork();
    if (child < 0) {
        for (const int descriptor : {input[0], input[1], report[0], report[1]})
            ::close(descriptor);
        return failedBecause("cannot start " + command.front());
    }
    if (child == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
        ::dup2(input[0], 0);
        ::execvp(argv[0], argv.data());
        const int error = errno;
        const ssize_t ignored = ::write(report[1], &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(report[1]);
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // A command that stops reading early says by its exit code whether it took the message: a
    // pipe takes a short message whole whether it is read or not, so its exit code is what counts.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(commandPatienceSeconds);
    if (got != sizeof error)
        (void)writeWithin(input[1], message.text, deadline);
    ::close(input[1]);

    int status = 0;
    bool ended = false;
    int lostEnd = 0; // why the end could not be learned (a SIGCHLD ignored lets it vanish)
    while (!ended) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        ended = done == child;
        if (done < 0 && errno != EINTR)
            lostEnd = errno;
        if (ended || lostEnd != 0 || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (lostEnd != 0)
        return command.front() +
               " ended, but its exit code could not be learned: " + std::strerror(lostEnd);
    if (!ended) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return command.front() + " did not end within " + std::to_string(commandPatienceSeconds) +
               " seconds and was stopped";
    }
    if (got == sizeof error) {
        errno = error;
        return failedBecause("cannot start " + command.front());
    }
    if (WIFSIGNALED(status))
        return command.front() + " was killed by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return command.front() + " ended with exit code " + std::to_string(WEXITSTATUS(status));
    return "";
}

} // namespace

std::string deliverMessage(const Delivery& delivery, const MailMessage& message, std::time_t when)
{
    switch (delivery.kind) {
    case DeliveryKind::Mbox:
        return deliverToMbox(delivery.path, message, when);
    case DeliveryKind::Maildir:
        return deliverToMaildir(delivery.path, message, when);
    case DeliveryKind::Pipe:
        return deliverThroughCommand(delivery.command, message);
    }
    return "no delivery";
}
