// One program started as a host starts it, its input given and its output passed on as it comes.
#include "tools/host/process.hpp"

#include "tools/host/pacedoutput.hpp"

#include "common/signals.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The pipes between this process and the program; -1 for an end not in use.
struct Pipes {
    int input[2] = {-1, -1};  // the program's standard input, when bytes are given for it
    int output[2] = {-1, -1}; // its standard output, when a sink takes it
};

void closeEnd(int& descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

void closeEveryEnd(Pipes& pipes)
{
    for (int* ends : {pipes.input, pipes.output}) {
        closeEnd(ends[0]);
        closeEnd(ends[1]);
    }
}

bool openPipe(int (&ends)[2])
{
    return ::pipe2(ends, O_CLOEXEC) == 0;
}

// How the exchange with the program came out.
struct Exchange {
    enum class Outcome { Done, Late, Unwatched } outcome = Outcome::Done;
    int error = 0; // with Unwatched: why its pipes could not be watched
};

// Writes the input as the program takes it and passes its output on, until the input is written
// (or the program stopped reading it) and the output closed; Late when the deadline came first,
// Unwatched when poll fails for another reason than a signal (it would fail again at once).
// Both are watched at once, so that a program that writes before it has read all stops neither;
// so is the onward reader, while bytes wait for it. Closes both descriptors.
Exchange exchangeWithProgram(int& input, std::string_view bytes, int& output,
                         Clock::time_point deadline, const OutputSink& passOutput,
                         PacedOutput* onward)
{
    if (input >= 0)
        ::fcntl(input, F_SETFL, ::fcntl(input, F_GETFL) | O_NONBLOCK);
    if (bytes.empty())
        closeEnd(input);
    char chunk[65536];
    while (input >= 0 || output >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            closeEnd(input);
            closeEnd(output);
            return {Exchange::Outcome::Late, 0};
        }
        pollfd watched[3];
        nfds_t count = 0;
        if (input >= 0)
            watched[count++] = {input, POLLOUT, 0};
        // While the reader is far behind, the program waits for it in its pipe.
        if (output >= 0 && !(onward && holdsTooMuch(*onward)))
            watched[count++] = {output, POLLIN, 0};
        const bool towardsReader = onward && hasBytesToSend(*onward);
        if (towardsReader)
            watched[count++] = {onward->descriptor, POLLOUT, 0};
        const int ready = ::poll(watched, count, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            const int error = errno;
            closeEnd(input);
            closeEnd(output);
            return {Exchange::Outcome::Unwatched, error};
        }
        if (ready <= 0)
            continue;
        for (nfds_t index = 0; index < count; ++index) {
            if (watched[index].revents == 0)
                continue;
            if (towardsReader && index == count - 1) {
                sendWhatTheReaderTakes(*onward);
                continue;
            }
            if (watched[index].fd == input) {
                const ssize_t written = ::write(input, bytes.data(), bytes.size());
                if (written > 0)
                    bytes.remove_prefix(static_cast<std::size_t>(written));
                else if (written == 0 || (errno != EINTR && errno != EAGAIN))
                    bytes = {}; // the program closed its input: what it read is up to it
                if (bytes.empty())
                    closeEnd(input);
                continue;
            }
            const ssize_t read = ::read(output, chunk, sizeof chunk);
            if (read > 0) {
                passOutput(std::string_view(chunk, static_cast<std::size_t>(read)));
                if (onward)
                    sendWhatTheReaderTakes(*onward);
            } else if (read == 0 || errno != EINTR) {
                closeEnd(output);
            }
        }
    }
    return {};
}

// The directory that the program starts in, opened to be entered (by descriptor, so that the
// directory looked at is the one entered); -1 with errno when it could not be entered: missing,
// no directory, or not searchable, as chdir would fail.
int openDirectoryToEnter(const std::string& directory)
{
    const int descriptor = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    if (::faccessat(descriptor, ".", X_OK, AT_EACCESS) != 0) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

// The program's environment: ours, with each setting of the start in place of one of that name.
// Only the settings are copied; the strings of ours are pointed to.
struct Environment {
    std::vector<std::string> settings; // NAME=VALUE
    std::vector<char*> entries;        // ours and the settings, ending with a null pointer
};

char** environmentOf(const ProgramStart& start, Environment& environment)
{
    if (start.environment.empty())
        return environ;
    for (const auto& [name, value] : start.environment)
        environment.settings.push_back(name + "=" + value);
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view ours(*entry);
        const std::string_view name = ours.substr(0, ours.find('='));
        const bool replaced =
            std::any_of(start.environment.begin(), start.environment.end(),
                        [&](const auto& setting) { return setting.first == name; });
        if (!replaced)
            environment.entries.push_back(*entry);
    }
    for (std::string& setting : environment.settings)
        environment.entries.push_back(setting.data());
    environment.entries.push_back(nullptr);
    return environment.entries.data();
}

// What the child does before it becomes the program, all set down before it exists, so that the
// child, which shares this process's memory until its exec, only makes system calls: the signals
// set back, standard input from its pipe or empty, standard output into its pipe, standard error
// nowhere when asked, the directory entered, then the program file, or each place of PATH in
// turn, and the shell for a command file without a #! line.
struct ChildSteps {
    std::vector<int> signalsToDefault;
    struct sigaction defaultAction {};
    sigset_t mask;   // ours, given back to the child before its exec
    int input = -1;  // the end of the input pipe; -1: /dev/null
    int output = -1; // the end of the output pipe; -1: ours
    bool quietErrors = false;
    int directory = -1;
    std::vector<std::string> files; // the program files to try, in order
    char** argv = nullptr;
    char** envp = nullptr;
    std::vector<char*> shell; // sh -c 'exec "$0" "$@"' and the words; empty: no shell
};

// The signals that the child sets back to their default: each one that this process changed,
// since a handler of ours must not run in the child before its exec, and SIGPIPE and SIGXFSZ
// whoever ignored them: the program would not end when its reader goes, or would go on past the
// file-size limit as a host does.
std::vector<int> signalsToDefault()
{
    sigset_t signals = changedSignals();
    ::sigaddset(&signals, SIGPIPE);
    ::sigaddset(&signals, SIGXFSZ);
    std::vector<int> numbers;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (::sigismember(&signals, signal) == 1)
            numbers.push_back(signal);
    }
    return numbers;
}

// The files that an exec with a search of PATH tries, as the C library's search does: a name
// with a "/" alone, otherwise the name in each directory of PATH (an empty one is the current
// directory), /bin and /usr/bin without a PATH.
std::vector<std::string> filesToTry(const std::string& name, ProgramLookup lookup)
{
    if (lookup == ProgramLookup::AsGiven || name.find('/') != std::string::npos)
        return {name};
    if (name.empty())
        return {};
    const char* const setting = std::getenv("PATH");
    const std::string_view path = setting ? setting : "/bin:/usr/bin";
    std::vector<std::string> files;
    for (std::size_t at = 0;;) {
        const std::size_t end = std::min(path.find(':', at), path.size());
        const std::string_view directory = path.substr(at, end - at);
        files.push_back(directory.empty() ? name : std::string(directory) + "/" + name);
        if (end == path.size())
            break;
        at = end + 1;
    }
    return files;
}

// Puts the descriptor in the place of a standard one, kept open across the exec.
int placeDescriptor(int from, int standard)
{
    if (from == standard)
        return ::fcntl(from, F_SETFD, 0);
    return ::dup2(from, standard);
}

int placeNothing(int standard)
{
    const int nothing = ::open("/dev/null", O_RDWR);
    if (nothing < 0 || nothing == standard)
        return nothing;
    const int placed = ::dup2(nothing, standard);
    ::close(nothing);
    return placed;
}

// The child's part: becomes the program, or ends after telling why it could not.
[[noreturn]] void becomeProgram(const ChildSteps& steps, volatile int& failure)
{
    for (const int signal : steps.signalsToDefault)
        ::sigaction(signal, &steps.defaultAction, nullptr);
    ::sigprocmask(SIG_SETMASK, &steps.mask, nullptr);
    if ((steps.input >= 0 ? placeDescriptor(steps.input, 0) : placeNothing(0)) < 0 ||
        (steps.output >= 0 && placeDescriptor(steps.output, 1) < 0) ||
        (steps.quietErrors && placeNothing(2) < 0) ||
        (steps.directory >= 0 && ::fchdir(steps.directory) < 0)) {
        failure = errno;
        ::_exit(127);
    }
    // A file that is missing, or that may not be run, sends the search on to the next place;
    // any other failure ends it. When none could be run, one that may not be counts.
    int error = ENOENT;
    bool refused = false;
    bool searched = true;
    for (const std::string& file : steps.files) {
        ::execve(file.c_str(), steps.argv, steps.envp);
        error = errno;
        if (error == EACCES) {
            refused = true;
        } else if (error != ENOENT && error != ESTALE && error != ENOTDIR && error != ENODEV &&
                   error != ETIMEDOUT) {
            searched = false;
            break;
        }
    }
    if (searched && refused)
        error = EACCES;
    if (error == ENOEXEC && !steps.shell.empty()) {
        ::execve("/bin/sh", steps.shell.data(), steps.envp);
        error = errno;
    }
    failure = error;
    ::_exit(127);
}

// Starts the child with vfork, every signal held back until the child has set its own, and
// takes the child's failure, when it tells one, from the memory that they share.
pid_t startChild(const ChildSteps& steps, volatile int& failure)
{
    const pid_t child = ::vfork();
    if (child == 0)
        becomeProgram(steps, failure);
    return child;
}

// Starts the program: its pid, or -1 with the failure told.
pid_t spawnProgram(const ProgramStart& start, char** argv, const Pipes& pipes, ProgramRun& run)
{
    ChildSteps steps;
    if (!start.directory.empty()) {
        steps.directory = openDirectoryToEnter(start.directory);
        if (steps.directory < 0) {
            run.failure =
                "could not enter the directory " + start.directory + ": " + std::strerror(errno);
            return -1;
        }
    }
    steps.signalsToDefault = signalsToDefault();
    steps.defaultAction.sa_handler = SIG_DFL;
    steps.input = pipes.input[0];
    steps.output = pipes.output[1];
    steps.quietErrors = start.quietErrors;
    steps.files = filesToTry(argv[0], start.lookup);
    Environment environment;
    steps.argv = argv;
    steps.envp = environmentOf(start, environment);
    // A command file without a #! line runs as a shell script, as a shell runs it: the shell
    // finds it again and, when its exec fails the same way, reads it itself.
    if (start.lookup == ProgramLookup::InPath) {
        steps.shell = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                       const_cast<char*>("exec \"$0\" \"$@\"")};
        for (char** word = argv; *word; ++word)
            steps.shell.push_back(*word);
        steps.shell.push_back(nullptr);
    }
    sigset_t every;
    ::sigfillset(&every);
    ::pthread_sigmask(SIG_SETMASK, &every, &steps.mask);
    volatile int failure = 0;
    const pid_t child = startChild(steps, failure);
    int error = child < 0 ? errno : failure;
    ::pthread_sigmask(SIG_SETMASK, &steps.mask, nullptr);
    if (steps.directory >= 0)
        ::close(steps.directory);
    if (child > 0 && error != 0) {
        int status;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (error != 0) {
        run.failure = std::string("could not be started: ") + std::strerror(error);
        return -1;
    }
    return child;
}

// How a wait for the program's end came out.
struct EndWait {
    enum class Outcome { Ended, Late, Lost } outcome = Outcome::Ended;
    int status = 0; // with Ended
    int error = 0;  // with Lost: why the end could not be learned
};

// Reaps the program, which has ended.
EndWait reapProgram(pid_t child)
{
    EndWait wait;
    pid_t ended;
    while ((ended = ::waitpid(child, &wait.status, 0)) < 0 && errno == EINTR) {
    }
    if (ended != child)
        wait = {EndWait::Outcome::Lost, 0, errno};
    return wait;
}

// Waits for the program's end until the deadline, polling a descriptor of the process that
// becomes readable at its end, so that no pause is slept past it. Without one (a kernel before
// them, no descriptor left) it looks again and again, after pauses that start short, since a
// program mostly ends at once. A SIGCHLD ignored lets the end vanish: Lost.
EndWait waitForEnd(pid_t child, Clock::time_point deadline)
{
    // Called by its number: the C library's wrapper is missing from some versions, or not
    // declared for C++.
    const int ending = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (ending >= 0) {
        int ready;
        do {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd watched{ending, POLLIN, 0};
            ready = left.count() <= 0 ? 0 : ::poll(&watched, 1, static_cast<int>(left.count()));
        } while (ready < 0 && errno == EINTR);
        ::close(ending);
        if (ready <= 0)
            return {EndWait::Outcome::Late, 0, 0};
        return reapProgram(child);
    }
    for (useconds_t pause = 50;; pause = std::min<useconds_t>(pause * 2, 5000)) {
        EndWait wait;
        const pid_t ended = ::waitpid(child, &wait.status, WNOHANG);
        if (ended == child)
            return wait;
        if (ended < 0 && errno != EINTR)
            return {EndWait::Outcome::Lost, 0, errno};
        if (Clock::now() >= deadline)
            return {EndWait::Outcome::Late, 0, 0};
        ::usleep(pause);
    }
}

// Kills the program and reaps it.
void stopProgram(pid_t child)
{
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

ProgramRun runProgram(const ProgramStart& start, const OutputSink& passOutput, PacedOutput* onward)
{
    ProgramRun run;
    std::vector<std::string> words;
    words.push_back(start.path);
    words.insert(words.end(), start.words.begin(), start.words.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    Pipes pipes;
    if ((passOutput && !openPipe(pipes.output)) || (start.input && !openPipe(pipes.input))) {
        run.failure = std::string("could not be started (no pipe): ") + std::strerror(errno);
        closeEveryEnd(pipes);
        return run;
    }
    const pid_t child = spawnProgram(start, argv.data(), pipes, run);
    closeEnd(pipes.input[0]);
    closeEnd(pipes.output[1]);
    if (child < 0) {
        closeEveryEnd(pipes);
        return run;
    }

    const auto deadline = Clock::now() + std::chrono::seconds(start.timeoutSeconds);
    const Exchange exchange =
        exchangeWithProgram(pipes.input[1], start.input.value_or(std::string()), pipes.output[0],
                            deadline, passOutput, onward);
    bool timedOut = exchange.outcome == Exchange::Outcome::Late;
    int status = 0;
    if (exchange.outcome == Exchange::Outcome::Unwatched) {
        stopProgram(child);
        run.failure = std::string("could not be watched and was stopped: ") +
                      std::strerror(exchange.error);
        return run;
    }
    // A program may close its output and go on; the deadline holds for its end as well.
    if (!timedOut) {
        const EndWait end = waitForEnd(child, deadline);
        if (end.outcome == EndWait::Outcome::Lost) {
            run.failure = std::string("ended, but its exit code could not be learned: ") +
                          std::strerror(end.error);
            return run;
        }
        timedOut = end.outcome == EndWait::Outcome::Late;
        status = end.status;
    }
    if (timedOut) {
        stopProgram(child);
        run.failure = "did not end within " + std::to_string(start.timeoutSeconds) +
                      " seconds and was stopped";
        return run;
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        run.failure =
            "was killed by signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
        return run;
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string besideThisProgram(const std::string& name)
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return name;
    const std::filesystem::path self(std::string(path, static_cast<std::size_t>(length)));
    return (self.parent_path() / name).string();
}
