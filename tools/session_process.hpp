// bbs-session's process side: one program started as a host starts it, with separate words, in
// the BBS directory, its standard output read whole and its exit code taken.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

struct ProgramRun {
    std::string failure; // why no exit code came, to follow the program's name; empty when one did
    std::string output;  // standard output, every byte
    int exitCode = -1;
};

struct ProgramStart {
    std::string path;               // the program file, started as it is (no PATH search)
    std::vector<std::string> words; // its arguments, each passed as one word
    std::string directory;          // its current directory
    std::vector<std::pair<std::string, std::string>> environment; // set for this program only
    int timeoutSeconds = 60;
};

namespace process_detail {

// What a child that could not become the program tells its parent before it ends.
struct StartError {
    int step = 0; // 1: entering the directory, 2: starting the program
    int error = 0;
};

inline void readAll(int descriptor, std::string& into,
                    std::chrono::steady_clock::time_point deadline, bool& timedOut)
{
    char chunk[65536];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            return;
        }
        pollfd watched{descriptor, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        if (count > 0) {
            into.append(chunk, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return;
    }
}

} // namespace process_detail

// Starts the program with fork and exec, never through a shell; standard input is empty, standard
// error is shared with this tool. Reads its output to the end, then waits for it. A program that
// cannot be started, is killed by a signal or outlives the timeout gives a failure text.
inline ProgramRun runProgramOnce(const ProgramStart& start)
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
    int errorPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
        run.failure = std::string("could not be started (no pipe): ") + std::strerror(errno);
        return run;
    }
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        run.failure = std::string("could not be started (no pipe): ") + std::strerror(errno);
        ::close(outputPipe[0]);
        ::close(outputPipe[1]);
        return run;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        run.failure = std::string("could not be started (no process): ") + std::strerror(errno);
        for (int descriptor : {outputPipe[0], outputPipe[1], errorPipe[0], errorPipe[1]})
            ::close(descriptor);
        return run;
    }
    if (child == 0) {
        process_detail::StartError error;
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (nothing > 0) {
            ::dup2(nothing, 0);
            ::close(nothing);
        }
        ::dup2(outputPipe[1], 1);
        for (const auto& [name, value] : start.environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        if (::chdir(start.directory.c_str()) != 0) {
            error = {1, errno};
        } else {
            ::execv(argv[0], argv.data());
            error = {2, errno};
        }
        const ssize_t ignored = ::write(errorPipe[1], &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }
    ::close(outputPipe[1]);
    ::close(errorPipe[1]);

    // The error pipe closes at the exec, or carries the reason why there was none.
    process_detail::StartError error;
    ssize_t got;
    do {
        got = ::read(errorPipe[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(errorPipe[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        ::close(outputPipe[0]);
        ::waitpid(child, nullptr, 0);
        run.failure = error.step == 1 ? "could not enter the directory " + start.directory + ": "
                                      : "could not be started: ";
        run.failure += std::strerror(error.error);
        return run;
    }

    bool timedOut = false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(start.timeoutSeconds);
    process_detail::readAll(outputPipe[0], run.output, deadline, timedOut);
    ::close(outputPipe[0]);
    int status = 0;
    // A program may close its output and go on; the deadline holds for its end as well.
    while (!timedOut) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            timedOut = true;
        else
            ::usleep(2000);
    }
    if (timedOut) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (timedOut) {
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
