// Where gatekeep-mail puts a mail message.
#include "tools/gatekeep-mail/delivery.hpp"

#include "common/descriptors.hpp"
#include "tools/host/process.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Hands one message to an mbox, a Maildir or a command, and reports the outcome as text: empty
// when it was delivered, otherwise the reason. deliverMessage chooses the way by the delivery's
// kind. The two ways that write files try to remove a partial result on failure, so that a later
// attempt does not add to half a message. Reasons from the system are read out of errno, so they
// are put into words before any cleanup call can change it.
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
    // Spaces separate the fields of the "From " line, so a sender "A B" becomes "A_B" there; the
    // message's own headers keep it as it was.
    std::string sender = message.sender;
    for (char& byte : sender) {
        if (byte == ' ')
            byte = '_';
    }
    std::string entry = "From " + sender + " " + std::string(date, length) + "\n";
    // The first empty line parts the headers from the body and must be there; only lines after it
    // are quoted.
    const std::size_t bodyStart = message.text.find("\n\n");
    entry += message.text.substr(0, bodyStart + 2);
    std::size_t at = bodyStart + 2;
    while (at < message.text.size()) {
        const std::size_t end = message.text.find('\n', at);
        const std::string_view line(message.text.data() + at,
                                    (end == std::string::npos ? message.text.size() : end) - at);
        // Lines already quoted get one more ">": ">From x" becomes ">>From x", so a reader that
        // strips one gets the original back. A line of nothing but ">" stays as it is.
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

std::string deliverToMbox(const std::string& path, const MailMessage& message, std::time_t when)
{
    const OpenedFile opened = openRegularFile(path, O_RDWR | O_CREAT, 0600);
    if (opened.descriptor < 0) {
        if (opened.error == 0)
            return "the mbox " + path + " is no regular file";
        // failedBecause reads errno, which may have changed since the open failed.
        errno = opened.error;
        return failedBecause("cannot open the mbox " + path);
    }
    const int descriptor = opened.descriptor;
    std::string problem;
    // The lock is held from before the size is taken until the descriptor is closed, so another
    // program that honours it cannot append in between.
    if (!lockWithin(descriptor, lockPatience, LockKind::WholeFileRecord)) {
        problem = lockHeldElsewhere(errno) ? "the mbox " + path + " stayed locked"
                                           : failedBecause("cannot lock the mbox " + path);
    } else {
        // This also places the write position at the end. The size is kept as the point to cut
        // back to if the write fails.
        const off_t size = ::lseek(descriptor, 0, SEEK_END);
        // A message starts after an empty line, or at the start of the file.
        char last[2] = {'\n', '\n'};
        // In a file of one byte, that byte goes into last[1] and last[0] keeps its preset newline.
        if (size >= 2)
            (void)::pread(descriptor, last, 2, size - 2);
        else if (size == 1)
            (void)::pread(descriptor, last + 1, 1, 0);
        // An mbox ending in "a" gets two newlines first, one ending in "a\n" gets one, and one
        // ending in "a\n\n" or an empty one gets none.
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
    // EEXIST also comes for a plain file of that name, so the stat decides; it follows a symbolic
    // link to a directory.
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }
    return false;
}

// The process number keeps runs on one machine apart, and the sequence keeps apart messages of one
// run that share a microsecond. The first at second 1000, microsecond 42, in process 7 is
// "1000.M42P7Q1." and the host.
std::string uniqueName(const ClockInstant& when)
{
    static std::atomic<unsigned> sequence{0};
    // The host name, looked up once a run, with the two bytes that a maildir's names keep for
    // themselves replaced.
    static const std::string host = [] {
        std::string name = hostName();
        for (char& byte : name)
            byte = byte == '/' ? '_' : byte == ':' ? '.' : byte;
        return name;
    }();
    return std::to_string(when.seconds) + ".M" + std::to_string(when.microseconds) + "P" +
           std::to_string(::getpid()) + "Q" + std::to_string(++sequence) + "." + host;
}

std::string deliverToMaildir(const std::string& path, const MailMessage& message,
                             const ClockInstant& when)
{
    // The Maildir itself comes first, since mkdir makes one level only and the three folders need
    // their parent.
    for (const std::string& folder : {path, path + "/tmp", path + "/new", path + "/cur"}) {
        if (!isDirectoryOrMade(folder))
            return failedBecause("cannot use the Maildir folder " + folder);
    }
    const std::string name = uniqueName(when);
    const std::string draft = path + "/tmp/" + name;
    // O_EXCL makes a name already in use an error instead of writing over another message.
    const int descriptor = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return failedBecause("cannot make " + draft);
    const bool written = writeAll(descriptor, message.text) && ::fsync(descriptor) == 0;
    const std::string problem = written ? "" : failedBecause("cannot write " + draft);
    // The close stands first in the condition so that it runs after a failed write too; its own
    // failure also counts as not delivered.
    if (::close(descriptor) != 0 || !written) {
        ::unlink(draft.c_str());
        return problem.empty() ? failedBecause("cannot write " + draft) : problem;
    }
    // A rename inside one file system is a single step, so a mail reader watching new/ finds the
    // whole message or nothing.
    if (::rename(draft.c_str(), (path + "/new/" + name).c_str()) != 0) {
        const std::string moved = failedBecause("cannot move " + draft + " into new/");
        ::unlink(draft.c_str());
        return moved;
    }
    return "";
}

std::string deliverThroughCommand(const std::vector<std::string>& command, int seconds,
                                  const MailMessage& message)
{
    ProgramStart start;
    // The command must hold at least the program; the words after it are passed on as separate
    // arguments.
    start.path = command.front();
    start.lookup = ProgramLookup::InPath;
    start.words.assign(command.begin() + 1, command.end());
    start.timeoutSeconds = seconds;
    start.input = message.text;
    // The command's own output goes where gatekeep-mail's goes: to cron's mail, for one.
    const ProgramRun run = runProgram(start, OutputSink());
    // A run that failed as such is reported before its exit code is considered.
    if (!run.failure.empty())
        return command.front() + " " + run.failure;
    if (run.exitCode != 0)
        return command.front() + " ended with exit code " + std::to_string(run.exitCode);
    return "";
}

} // namespace

std::string deliverMessage(const Delivery& delivery, const MailMessage& message,
                           const ClockInstant& when)
{
    switch (delivery.kind) {
    case DeliveryKind::Mbox:
        // The "From " line shows whole seconds, while a Maildir name also needs the microseconds.
        return deliverToMbox(delivery.path, message, when.seconds);
    case DeliveryKind::Maildir:
        return deliverToMaildir(delivery.path, message, when);
    case DeliveryKind::Pipe:
        return deliverThroughCommand(delivery.command, delivery.commandSeconds, message);
    }
    // Only a kind outside the three gets here, and the text makes it count as not delivered.
    return "no delivery";
}
