// One program started as a host starts it, its output passed on as it comes.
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

void closeAll(std::initializer_list<int> descriptors)
{
    for (const int descriptor : descriptors)
        ::close(descriptor);
}

// Passes the output on until the program closes it; false when the deadline came first.
bool passUntilClosed(int descriptor, Clock::time_point deadline, const OutputSink& passOutput)
{
    char chunk[65536];
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watched{descriptor, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready <= 0)
            continue;
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        if (count > 0) {
            passOutput(std::string_view(chunk, static_cast<std::size_t>(count)));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return true;
    }
}

// The child's side: standard input empty, standard output into the pipe, the environment and
// the directory set, then the program. Never returns.
[[noreturn]] void becomeProgram(const ProgramStart& start, char** argv, int output, int report)
{
    // A host that ignores SIGPIPE must not hand that on: the program would not end when its
    // reader goes.
    ::signal(SIGPIPE, SIG_DFL);
    const int nothing = ::open("/dev/null", O_RDWR);
    if (nothing >= 0) {
        ::dup2(nothing, 0);
        if (start.quietErrors)
            ::dup2(nothing, 2);
        if (nothing > 2)
            ::close(nothing);
    }
    ::dup2(output, 1);
    for (const auto& [name, value] : start.environment)
        ::setenv(name.c_str(), value.c_str(), 1);
    StartError error;
    if (::chdir(start.directory.c_str()) != 0) {
        error = {1, errno};
    } else {
        ::execv(argv[0], argv);
        error = {2, errno};
    }
    const ssize_t ignored = ::write(report, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

} // namespace

ProgramRun runProgram(const ProgramStart& start, const OutputSink& passOutput)
{
    ProgramRun run;
    std::vector<std::string> words;
    words.push_back(start.path);
    words.insert(words.end(), start.words.begin(), start.words.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int outputPipe[2];
    int reportPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
        run.failure = std::string("could not be started (no pipe): ") + std::strerror(errno);
        return run;
    }
    if (::pipe2(reportPipe, O_CLOEXEC) != 0) {
        run.failure = std::string("could not be started (no pipe): ") + std::strerror(errno);
        closeAll({outputPipe[0], outputPipe[1]});
        return run;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        run.failure = std::string("could not be started (no process): ") + std::strerror(errno);
        closeAll({outputPipe[0], outputPipe[1], reportPipe[0], reportPipe[1]});
        return run;
    }
    if (child == 0)
        becomeProgram(start, argv.data(), outputPipe[1], reportPipe[1]);
    closeAll({outputPipe[1], reportPipe[1]});

    // The report pipe closes at the exec, or carries the reason why there was none.
    StartError error;
    ssize_t got;
    do {
        got = ::read(reportPipe[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(reportPipe[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        ::close(outputPipe[0]);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        run.failure = error.step == 1 ? "could not enter the directory " + start.directory + ": "
                                      : "could not be started: ";
        run.failure += std::strerror(error.error);
        return run;
    }

    const auto deadline = Clock::now() + std::chrono::seconds(start.timeoutSeconds);
    bool timedOut = !passUntilClosed(outputPipe[0], deadline, passOutput);
    ::close(outputPipe[0]);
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
