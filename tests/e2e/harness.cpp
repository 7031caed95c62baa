// Whole-program runs: a fresh directory of fixture files, a real run, its bytes compared.
#include "tests/e2e/harness.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Lays out a directory of files for an end-to-end test, starts a real program in it and collects
// what came of the run. A test makes a Scene, which owns a temporary directory, fills it, and
// hands it to runProgram, directly or through runGatekeep. The child works inside that directory,
// and its output, exit code and peak memory come back in a RunResult; filesIn then takes a
// snapshot to compare. A fake time is preloaded into the child as a library, whose shared-memory
// entries are cleared once their process is gone.
void removeFrozenClockLeftovers()
{
    std::error_code failed;
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev/shm", failed)) {
        const std::string name = entry.path().filename().string();
        std::string_view number;
        for (const std::string_view prefix : {"faketime_shm_", "sem.faketime_sem_"})
            if (name.starts_with(prefix))
                number = std::string_view(name).substr(prefix.size());
        // A name with neither prefix leaves number empty and is passed over. Nine digits at most
        // keep the value within pid_t: faketime_shm_1234 gives 1234, while faketime_shm_12a is
        // left alone.
        if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos ||
            number.size() > 9)
            continue;
        const pid_t process = static_cast<pid_t>(std::stol(std::string(number)));
        // Signal 0 delivers nothing and just asks whether the process exists. Another user's live
        // process fails with EPERM instead of ESRCH, so its entries stay.
        if (::kill(process, 0) != 0 && errno == ESRCH)
            fs::remove(entry.path(), failed);
    }
}

namespace {

// What earlier runs of the tests left, before this program's first run.
[[maybe_unused]] const bool leftoversRemoved = (removeFrozenClockLeftovers(), true);

} // namespace

Scene::Scene()
{
    // mkdtemp writes the final name over the X's, so it needs a buffer of its own to change. The
    // directory is open to its owner alone, which is why a test that runs the program as another
    // user widens the mode first.
    std::string pattern = (fs::temp_directory_path() / "gatekeep-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    dir = pattern;
}

Scene::~Scene()
{
    // The error_code form keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

void putFile(const Scene& scene, const std::string& name, std::string_view bytes)
{
    const fs::path path = scene.dir / name;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Nothing is written between the two parts, so the gap reads as zero bytes and need not take up
// disk space. With 10 bytes before and a size of 1000, the second part starts at offset 1010. The
// mode counts just when the file is created, and the umask applies to it.
void putFileWithHole(const Scene& scene, const std::string& name, const std::string& before,
                     long long size, const std::string& after, unsigned mode)
{
    const fs::path path = scene.dir / name;
    fs::create_directories(path.parent_path());
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::pwrite(descriptor, before.data(), before.size(), 0),
              static_cast<ssize_t>(before.size()));
    ASSERT_EQ(
        ::pwrite(descriptor, after.data(), after.size(), static_cast<off_t>(before.size()) + size),
        static_cast<ssize_t>(after.size()));
    ::close(descriptor);
}

// Unlike a hole, the run is really written, and any byte value will do. It goes out in blocks, so
// a huge file costs little memory.
void putFileWithRun(const Scene& scene, const std::string& name, const std::string& before,
                    char byte, long long size, const std::string& after, unsigned mode)
{
    const fs::path path = scene.dir / name;
    fs::create_directories(path.parent_path());
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, before.data(), before.size()),
              static_cast<ssize_t>(before.size()));
    const std::string block(64 * 1024, byte);
    for (long long written = 0; written < size; written += static_cast<long long>(block.size())) {
        // The last block is cut to what remains: a size of 100000 is written as 65536 and then
        // 34464 bytes.
        const std::size_t part =
            static_cast<std::size_t>(std::min<long long>(size - written, block.size()));
        ASSERT_EQ(::write(descriptor, block.data(), part), static_cast<ssize_t>(part));
    }
    ASSERT_EQ(::write(descriptor, after.data(), after.size()), static_cast<ssize_t>(after.size()));
    ::close(descriptor);
}

// A missing file gives an empty string, just as an empty file does; hasFile tells the two apart.
std::string fileBytes(const Scene& scene, const std::string& name)
{
    std::ifstream in(scene.dir / name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool hasFile(const Scene& scene, const std::string& name)
{
    return fs::is_regular_file(scene.dir / name);
}

// Keys are paths relative to the scene. Directories and named pipes are left out, and so a pipe is
// never opened here, where a read without a writer would block.
SceneFiles filesIn(const Scene& scene)
{
    SceneFiles files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(scene.dir)) {
        if (entry.is_regular_file()) {
            const std::string name = fs::relative(entry.path(), scene.dir).string();
            files[name] = fileBytes(scene, name);
        }
    }
    return files;
}

void putFiles(const Scene& scene, const SceneFiles& files)
{
    for (const auto& [name, bytes] : files)
        putFile(scene, name, bytes);
}

void putProgram(const Scene& scene, const std::string& name, const std::string& script)
{
    putFile(scene, name, "#!/bin/sh\n" + script);
    fs::permissions(scene.dir / name, fs::perms::owner_all, fs::perm_options::add);
}

namespace {

// A template, since the callers hold different containers of different string types. The last line
// gets its line end too: Q1 and Q2 become "Q1\r\nQ2\r\n", and no lines at all give an empty text.
template <typename Lines> std::string joinedDosLines(const Lines& lines)
{
    std::string text;
    for (std::string_view line : lines) {
        text.append(line);
        text.append("\r\n");
    }
    return text;
}

} // namespace

std::string dosLines(const std::vector<std::string>& lines)
{
    return joinedDosLines(lines);
}

std::string dosText(std::initializer_list<std::string_view> lines)
{
    return joinedDosLines(lines);
}

std::string programPath(const std::string& name)
{
    return std::string(PROGRAM_DIRECTORY) + "/" + name;
}

std::string sourcePath(const std::string& relative)
{
    return std::string(SOURCE_DIRECTORY) + "/" + relative;
}

namespace {

// The clock-faking library, preloaded straight into the program: its wrapper script leaves a
// semaphore and a shared-memory entry behind for every run that is killed, and once enough of
// them pile up a later run with a matching pid cannot start.
const std::string& fakeTimeLibrary()
{
    // The search runs once per process and its result is kept. An empty path means that no library
    // was found, which callers turn into a test failure.
    static const std::string path = [] {
        const char* const candidates[] = {
            "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
            "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
            "/usr/lib/faketime/libfaketime.so.1",
            "/usr/local/lib/faketime/libfaketime.so.1",
        };
        for (const char* candidate : candidates) {
            if (::access(candidate, R_OK) == 0)
                return std::string(candidate);
        }
        // Elsewhere, where the package manager put it.
        std::string found;
        if (FILE* listing = ::popen("dpkg -L libfaketime 2>/dev/null", "r")) {
            char line[4096];
            while (std::fgets(line, sizeof line, listing)) {
                std::string entry(line);
                while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r'))
                    entry.pop_back();
                if (found.empty() && entry.ends_with("/libfaketime.so.1"))
                    found = entry;
            }
            ::pclose(listing);
        }
        return found;
    }();
    return path;
}

// Does a single read, after poll has reported the descriptor; anything beyond the chunk waits for
// the next round. End of file or a real error clears open, which lets the caller's loop end, while
// an interrupted read leaves it set.
void readAvailable(int descriptor, std::string& into, bool& open)
{
    char chunk[65536];
    const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
    if (count > 0)
        into.append(chunk, static_cast<std::size_t>(count));
    else if (count == 0 || errno != EINTR)
        open = false;
}

// ASAN_OPTIONS for a program with a library preloaded before the sanitizer runtime (a sanitizer
// build): the runtime would refuse that order, which is harmless here.
std::string preloadableAsanOptions()
{
    // Options already set are kept in front: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    const char* asan = std::getenv("ASAN_OPTIONS");
    return (asan && *asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0";
}

} // namespace

std::vector<std::string> frozenClockEnvironment(const std::string& time)
{
    const std::string& library = fakeTimeLibrary();
    if (library.empty()) {
        ADD_FAILURE() << "libfaketime.so.1 not found (scripts/setup installs libfaketime)";
        return {};
    }
    return {"LD_PRELOAD=" + library, "FAKETIME=" + time,
            "ASAN_OPTIONS=" + preloadableAsanOptions()};
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const Scene& scene, const RunOptions& options)
{
    std::vector<std::string> command;
    // The library is looked up just for runs that ask for a fake time, so the others work without
    // it.
    const std::string library = options.fakeTime.empty() ? std::string() : fakeTimeLibrary();
    if (!options.fakeTime.empty() && library.empty()) {
        ADD_FAILURE() << "libfaketime.so.1 not found (scripts/setup installs libfaketime)";
        return {};
    }
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of command, which must not change from here until the
    // exec.
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int inPipe[2], outPipe[2], errPipe[2];
    if (::pipe(inPipe) != 0 || ::pipe(outPipe) != 0 || ::pipe(errPipe) != 0)
        return {};
    bool outOpen = true, errOpen = true;
    // With the reading end closed before the fork, neither process holds one, so the child's
    // writes to standard output find no reader. The -1 keeps the later closes from touching a
    // descriptor number that may have been reused.
    if (options.stationGone) {
        ::close(outPipe[0]);
        outPipe[0] = -1;
        outOpen = false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // As a host starts it: a write to standard output that nobody reads raises SIGPIPE.
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        // The child must drop its own copies: holding the writing end of its input pipe, it would
        // never see end of input.
        for (int descriptor :
             {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
            if (descriptor >= 0)
                ::close(descriptor);
        }
        if (::chdir(scene.dir.c_str()) != 0)
            ::_exit(127);
        // The clock stands still at the given time, and the random source gives fixed bytes.
        // The libraries come before the sanitizer runtime in a sanitizer build; that order is
        // harmless here.
        std::string preloaded = library;
        if (!options.randomBytes.empty()) {
            preloaded += (preloaded.empty() ? "" : ":") + std::string(FIXED_RANDOM_LIBRARY);
            ::setenv("FIXED_RANDOM_BYTES", options.randomBytes.c_str(), 1);
        }
        if (!options.fakeTime.empty())
            ::setenv("FAKETIME", options.fakeTime.c_str(), 1);
        if (!preloaded.empty()) {
            ::setenv("LD_PRELOAD", preloaded.c_str(), 1);
            ::setenv("ASAN_OPTIONS", preloadableAsanOptions().c_str(), 1);
        }
        // Applied last, so a test's own settings replace those made above. putenv keeps the
        // pointer it is given, hence the copy.
        for (const std::string& setting : options.environment)
            ::putenv(::strdup(setting.c_str()));
        ::execvp(argv[0], argv.data());
        // Standard error is already the pipe, so this text arrives in the result's errors. It is
        // unbuffered, so _exit loses nothing.
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored, a child that ends without reading its input makes this write fail
    // instead of ending the test program.
    if (!options.input.empty()) {
        const ssize_t ignored = ::write(inPipe[1], options.input.data(), options.input.size());
        (void)ignored;
    }
    ::close(inPipe[1]);

    RunResult result;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    bool killed = false;
    // Both pipes are drained together, since a child blocked on a full one would never finish the
    // other. The loop lasts until both are closed, which includes copies held by processes that
    // the child started, or until the deadline.
    while (outOpen || errOpen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(child, SIGKILL);
            killed = true;
            break;
        }
        // poll skips an entry whose descriptor is -1, so a closed pipe is no longer watched.
        pollfd watched[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0},
                             {errOpen ? errPipe[0] : -1, POLLIN, 0}};
        if (::poll(watched, 2, static_cast<int>(left.count())) <= 0)
            continue;
        if (watched[0].revents)
            readAvailable(outPipe[0], result.output, outOpen);
        if (watched[1].revents)
            readAvailable(errPipe[0], result.errors, errOpen);
    }
    if (outPipe[0] >= 0)
        ::close(outPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    // After a timeout or a death by signal, exitCode keeps its initial value, even if the child
    // itself had exited and something else held a pipe open.
    if (!killed && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.peakKilobytes = usage.ru_maxrss;
    // Must come after wait4: until it is reaped, a dead child still answers signal 0, and its
    // entries would be kept.
    if (WIFSIGNALED(status))
        removeFrozenClockLeftovers();
    return result;
}

RunResult runGatekeep(const Scene& scene, const std::string& commandTail, const RunOptions& options)
{
    std::vector<std::string> arguments;
    // An empty tail means no argument at all, not an empty one. Otherwise the whole tail is one
    // argument, spaces included.
    if (!commandTail.empty())
        arguments.push_back(commandTail);
    return runProgram(programPath("GATEKEEP"), arguments, scene, options);
}

// Makes line ends and control bytes readable in failure messages: "a\r\n\x1A" shows as a<CR><LF>,
// a real line break, then <1A>.
std::string visibleBytes(std::string_view bytes)
{
    std::string shown;
    for (const char byte : bytes) {
        // Where char is signed, a byte such as E9 would be negative, and would print as FFFFFFE9
        // without this step.
        const unsigned char code = static_cast<unsigned char>(byte);
        if (code == '\r') {
            shown += "<CR>";
        } else if (code == '\n') {
            shown += "<LF>\n";
        } else if (code < 32 || code > 126) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", code);
            shown += hex;
        } else {
            shown += byte;
        }
    }
    return shown;
}
