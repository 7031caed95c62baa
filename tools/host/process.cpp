// One program started as a host starts it, its input given and its output passed on as it comes.
#include "tools/host/process.hpp"

#include "tools/host/pacedoutput.hpp"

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
#include <spawn.h>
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
        const bool towardsReader = onward && !onward->gone && waitingBytes(*onward) > 0;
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

// What the child does before it becomes the program: the signals that a host ignores set back,
// standard input from its pipe or empty, standard output into its pipe, standard error nowhere
// when asked, the directory entered.
struct SpawnSteps {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSteps() noexcept
    {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSteps()
    {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSteps(const SpawnSteps&) = delete;
    SpawnSteps& operator=(const SpawnSteps&) = delete;
};

// Sets the steps down; the error number of the first that could not be, 0 when none.
int prepareSteps(SpawnSteps& steps, const ProgramStart& start, const Pipes& pipes, int directory)
{
    // A host that ignores SIGPIPE or SIGXFSZ must not hand that on: the program would not end
    // when its reader goes, or would go on past the file-size limit as a host does.
    sigset_t defaults;
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);
    ::sigaddset(&defaults, SIGXFSZ);
    posix_spawn_file_actions_t* actions = &steps.actions;
    for (const int error :
         {::posix_spawnattr_setsigdefault(&steps.attributes, &defaults),
          ::posix_spawnattr_setflags(&steps.attributes, POSIX_SPAWN_SETSIGDEF),
          pipes.input[0] >= 0
              ? ::posix_spawn_file_actions_adddup2(actions, pipes.input[0], 0)
              : ::posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDWR, 0),
          pipes.output[1] >= 0 ? ::posix_spawn_file_actions_adddup2(actions, pipes.output[1], 1)
                               : 0,
          start.quietErrors ? ::posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_RDWR, 0)
                            : 0,
          directory >= 0 ? ::posix_spawn_file_actions_addfchdir_np(actions, directory) : 0}) {
        if (error != 0)
            return error;
    }
    return 0;
}

// Starts the program: its pid, or -1 with the failure told.
pid_t spawnProgram(const ProgramStart& start, char** argv, const Pipes& pipes, ProgramRun& run)
{
    int directory = -1;
    if (!start.directory.empty()) {
        directory = openDirectoryToEnter(start.directory);
        if (directory < 0) {
            run.failure =
                "could not enter the directory " + start.directory + ": " + std::strerror(errno);
            return -1;
        }
    }
    SpawnSteps steps;
    Environment environment;
    pid_t child = -1;
    int error = prepareSteps(steps, start, pipes, directory);
    if (error == 0) {
        char** const envp = environmentOf(start, environment);
        if (start.lookup == ProgramLookup::AsGiven) {
            error = ::posix_spawn(&child, argv[0], &steps.actions, &steps.attributes, argv, envp);
        } else {
            error = ::posix_spawnp(&child, argv[0], &steps.actions, &steps.attributes, argv, envp);
            // A command file without a #! line runs as a shell script, as a shell runs it: the
            // shell finds it again and, when its exec fails the same way, reads it itself.
            if (error == ENOEXEC) {
                std::vector<char*> shell = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                                            const_cast<char*>("exec \"$0\" \"$@\"")};
                for (char** word = argv; *word; ++word)
                    shell.push_back(*word);
                shell.push_back(nullptr);
                error = ::posix_spawn(&child, "/bin/sh", &steps.actions, &steps.attributes,
                                      shell.data(), envp);
            }
        }
    }
    if (directory >= 0)
        ::close(directory);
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
