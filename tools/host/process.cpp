// One program started as a host starts it, its input given and its output passed on as it comes.
#include "process.hpp"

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
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// What a child that could not become the program tells its parent before it ends.
struct StartError {
    int step = 0; // 1: entering the directory, 2: starting the program
    int error = 0;
};

// The pipes between this process and the program; -1 for an end not in use.
struct Pipes {
    int input[2] = {-1, -1};  // the program's standard input, when bytes are given for it
    int output[2] = {-1, -1}; // its standard output, when a sink takes it
    int report[2] = {-1, -1}; // closed at the exec, or carries the StartError
};

void closeEnd(int& descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

void closeEveryEnd(Pipes& pipes)
{
    for (int* ends : {pipes.input, pipes.output, pipes.report}) {
        closeEnd(ends[0]);
        closeEnd(ends[1]);
    }
}

bool openPipe(int (&ends)[2])
{
    return ::pipe2(ends, O_CLOEXEC) == 0;
}

// Writes the input as the program takes it and passes its output on, until the input is written
// (or the program stopped reading it) and the output closed; false when the deadline came first.
// Both are watched at once, so that a program that writes before it has read all stops neither;
// so is the onward reader, while bytes wait for it. Closes both descriptors.
bool exchangeWithProgram(int& input, std::string_view bytes, int& output,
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
            return false;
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
        if (::poll(watched, count, static_cast<int>(left.count())) <= 0)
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
    return true;
}

// The child's side: the signals a host ignores set back, standard input from its pipe or empty,
// standard output into its pipe, the environment and the directory set, then the program. Never
// returns.
[[noreturn]] void becomeProgram(const ProgramStart& start, char** argv, const Pipes& pipes)
{
    // A host that ignores SIGPIPE or SIGXFSZ must not hand that on: the program would not end
    // when its reader goes, or would go on past the file-size limit as a host does.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    const int nothing = ::open("/dev/null", O_RDWR);
    if (nothing >= 0) {
        if (pipes.input[0] < 0)
            ::dup2(nothing, 0);
        if (start.quietErrors)
            ::dup2(nothing, 2);
        if (nothing > 2)
            ::close(nothing);
    }
    if (pipes.input[0] >= 0)
        ::dup2(pipes.input[0], 0);
    if (pipes.output[1] >= 0)
        ::dup2(pipes.output[1], 1);
    for (const auto& [name, value] : start.environment)
        ::setenv(name.c_str(), value.c_str(), 1);
    StartError error;
    if (!start.directory.empty() && ::chdir(start.directory.c_str()) != 0) {
        error = {1, errno};
    } else {
        if (start.lookup == ProgramLookup::InPath)
            ::execvp(argv[0], argv);
        else
            ::execv(argv[0], argv);
        error = {2, errno};
    }
    const ssize_t ignored = ::write(pipes.report[1], &error, sizeof error);
    (void)ignored;
    ::_exit(127);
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
    if (!openPipe(pipes.report) || (passOutput && !openPipe(pipes.output)) ||
        (start.input && !openPipe(pipes.input))) {
        run.failure = std::string("could not be started (no pipe): ") + std::strerror(errno);
        closeEveryEnd(pipes);
        return run;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        run.failure = std::string("could not be started (no process): ") + std::strerror(errno);
        closeEveryEnd(pipes);
        return run;
    }
    if (child == 0)
        becomeProgram(start, argv.data(), pipes);
    closeEnd(pipes.input[0]);
    closeEnd(pipes.output[1]);
    closeEnd(pipes.report[1]);

    StartError error;
    ssize_t got;
    do {
        got = ::read(pipes.report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    closeEnd(pipes.report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        closeEveryEnd(pipes);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        run.failure = error.step == 1 ? "could not enter the directory " + start.directory + ": "
                                      : "could not be started: ";
        run.failure += std::strerror(error.error);
        return run;
    }

    const auto deadline = Clock::now() + std::chrono::seconds(start.timeoutSeconds);
    bool timedOut = !exchangeWithProgram(pipes.input[1], start.input.value_or(std::string()),
                                         pipes.output[0], deadline, passOutput, onward);
    int status = 0;
    int lostEnd = 0; // why the end could not be learned (a SIGCHLD ignored lets it vanish)
    // A program may close its output and go on; the deadline holds for its end as well.
    // It mostly ends at once, so the pauses start short.
    for (useconds_t pause = 50; !timedOut; pause = std::min<useconds_t>(pause * 2, 5000)) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child)
            break;
        if (ended < 0 && errno != EINTR) {
            lostEnd = errno;
            break;
        }
        if (Clock::now() >= deadline)
            timedOut = true;
        else
            ::usleep(pause);
    }
    if (lostEnd != 0) {
        run.failure =
            std::string("ended, but its exit code could not be learned: ") + std::strerror(lostEnd);
        return run;
    }
    if (timedOut) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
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
