// gatekeep-edit's run: the file under its edit lock, through the editor, back to code page 437,
// checked, and replaced whole.
#include "tools/gatekeep-edit/edit.hpp"

#include "tools/gatekeep-edit/candidate.hpp"
#include "tools/gatekeep-edit/dosview.hpp"
#include "tools/wholefile/editlock.hpp"
#include "tools/wholefile/replace.hpp"

#include "gatekeeper/route.hpp"

#include "common/descriptors.hpp"
#include "common/signals.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void complain(const std::string& text)
{
    reportProblem("gatekeep-edit", text);
}

// Where the file is read, and where its bytes lie: the same file, unless FILE is a symbolic
// link, whose own file is then replaced and the link kept.
struct EditTarget {
    std::string shown;    // as the sysop named it
    CandidatePlace place; // the directory that GATEKEEP or KITTY reads it in, and its name there
    std::string storedDirectory;
    std::string storedName;
    // MAIL.IN and a station's .PSW and .NOV: GATEKEEP writes them under its lock.
    bool appendedByGatekeep = false;
};

std::string storedPath(const EditTarget& target)
{
    return target.storedDirectory + "/" + target.storedName;
}

bool isAppendedByGatekeep(const std::string& name)
{
    if (name == "MAIL.IN" || name.ends_with(".PSW"))
        return true;
    // A station's answers, by the name that GATEKEEP gives them, not a fixed file of .NOV.
    return name.ends_with(".NOV") && answersFileName(name.substr(0, name.size() - 4)) == name;
}

void splitPath(const std::string& path, std::string& directory, std::string& name)
{
    const std::size_t slash = path.rfind('/');
    directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool resolveTarget(const std::string& file, EditTarget& target, std::string& problem)
{
    target.shown = file;
    std::string directory;
    std::string name;
    splitPath(file, directory, name);
    if (name.empty() || name == "." || name == "..") {
        problem = file + " names a directory, not a file";
        return false;
    }
    char resolved[PATH_MAX];
    if (::realpath(directory.c_str(), resolved) == nullptr) {
        problem = "cannot find the directory " + directory + ": " + std::strerror(errno);
        return false;
    }
    target.place = {resolved, name};
    target.appendedByGatekeep = isAppendedByGatekeep(name);
    const std::string path = target.place.directory + "/" + name;
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        if (::realpath(path.c_str(), resolved) == nullptr) {
            problem = file + " is a link to nothing: " + std::strerror(errno) +
                      "; put the file itself in its place";
            return false;
        }
        splitPath(resolved, target.storedDirectory, target.storedName);
        return true;
    }
    target.storedDirectory = target.place.directory;
    target.storedName = name;
    return true;
}

// What a signal that ends gatekeep-edit must remove: the private copy of the text and its
// directory, and the lock file. Fixed buffers, since a signal handler may not allocate.
struct LeftBehind {
    char view[PATH_MAX] = {};
    char scratch[PATH_MAX] = {};
    char lock[PATH_MAX] = {};
};
LeftBehind leftBehind;

void remember(char (&into)[PATH_MAX], const std::string& path)
{
    std::snprintf(into, sizeof into, "%s", path.c_str());
}

extern "C" void removeAndEnd(int signal)
{
    if (leftBehind.view[0] != '\0')
        ::unlink(leftBehind.view);
    if (leftBehind.scratch[0] != '\0')
        ::rmdir(leftBehind.scratch);
    if (leftBehind.lock[0] != '\0')
        ::unlink(leftBehind.lock);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void removeOnEndingSignals()
{
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
        setSignalAction(signal, removeAndEnd);
}

// $VISUAL, else $EDITOR, else vi; the value may hold words ("emacs -nw").
std::string chosenEditor()
{
    for (const char* name : {"VISUAL", "EDITOR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0')
            return value;
    }
    return "vi";
}

// Runs the editor on the file and waits for it. The editor's value goes through the shell, as the
// sysop wrote it; the file name is passed as an argument and never goes through it.
bool runEditor(const std::string& path, std::string& problem)
{
    const std::string editor = chosenEditor();
    const std::string command = editor + " \"$1\"";
    // Like system(): a ^C or ^\ typed in the editor is the editor's, not the end of the edit.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction interrupt {};
    struct sigaction quit {};
    ::sigaction(SIGINT, &ignore, &interrupt);
    ::sigaction(SIGQUIT, &ignore, &quit);
    const pid_t child = ::fork();
    if (child == 0) {
        for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ})
            ::signal(signal, SIG_DFL);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), "sh", path.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    pid_t waited = -1;
    int error = child < 0 ? errno : 0;
    if (child > 0) {
        do
            waited = ::waitpid(child, &status, 0);
        while (waited < 0 && errno == EINTR);
        error = waited < 0 ? errno : 0;
    }
    ::sigaction(SIGINT, &interrupt, nullptr);
    ::sigaction(SIGQUIT, &quit, nullptr);
    if (child < 0 || waited < 0) {
        problem = "cannot start the editor " + editor + ": " + std::strerror(error);
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        problem = "the editor " + editor + " could not be started (exit status 127)";
    else if (WIFEXITED(status))
        problem = "the editor " + editor + " ended with exit status " +
                  std::to_string(WEXITSTATUS(status));
    else
        problem =
            "the editor " + editor + " was ended by signal " + std::to_string(WTERMSIG(status));
    return false;
}

// Asks on standard error and reads the answer from standard input: the first letter of an
// answer that is one of `letters`. The end of the input quits.
char ask(const std::string& question, std::string_view letters)
{
    for (;;) {
        std::fputs(question.c_str(), stderr);
        std::fflush(stderr);
        std::string answer;
        int byte = 0;
        while ((byte = std::fgetc(stdin)) != EOF && byte != '\n')
            answer += static_cast<char>(byte);
        if (byte == EOF && answer.empty()) {
            std::fputc('\n', stderr);
            return 'q';
        }
        const std::size_t first = answer.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        const char letter =
            static_cast<char>(std::tolower(static_cast<unsigned char>(answer[first])));
        if (letters.find(letter) != std::string_view::npos)
            return letter;
    }
}

// The most bytes of a text for a file, imported or left by the editor: four times a file's, room
// for the text of any file within fileSizeLimit (a byte of the file takes at most three of the
// text).
constexpr long long textSizeLimit = 4 * fileSizeLimit;

std::string tooLargeText(const std::string& name, long long size, bool atLeast)
{
    return "cannot take " + name + ": it is " + (atLeast ? "more than " : "") +
           std::to_string(size) + " bytes, larger than the " +
           std::to_string(textSizeLimit / (1024 * 1024)) +
           " MiB that gatekeep-edit takes for a text";
}

// The text from the descriptor to its end (a file, a pipe, a device), up to one byte more than a
// text may hold: a source without an end, such as /dev/zero, is refused at the bound.
bool readBoundedText(int descriptor, const std::string& name, std::string& text,
                     std::string& problem)
{
    std::optional<std::string> read =
        readAllOf(descriptor, static_cast<std::size_t>(textSizeLimit) + 1);
    if (!read) {
        problem = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    if (static_cast<long long>(read->size()) > textSizeLimit) {
        problem = tooLargeText(name, textSizeLimit, true);
        return false;
    }
    text = std::move(*read);
    return true;
}

bool readText(const std::string& path, std::string& text, std::string& problem)
{
    if (path == "-")
        return readBoundedText(STDIN_FILENO, "standard input", text, problem);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        problem = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    bool taken = false;
    if (::fstat(descriptor, &status) == 0 && status.st_size > textSizeLimit)
        problem = tooLargeText(path, status.st_size, false);
    else
        taken = readBoundedText(descriptor, path, text, problem);
    ::close(descriptor);
    return taken;
}

bool writeView(const std::string& path, std::string_view view, std::string& problem)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written = descriptor >= 0 && writeAll(descriptor, view);
    if (!written)
        problem = "cannot write " + path + ": " + std::strerror(errno);
    if (descriptor >= 0 && ::close(descriptor) != 0 && written) {
        problem = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return written;
}

std::string counted(std::size_t count, const char* what)
{
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// An edit from the file read under the lock to the file replaced, or left as it was.
struct Session {
    EditTarget target;
    bool asks = false;    // standard input is a terminal: a refusal becomes a question
    std::string viewPath; // the private copy that the editor gets
    std::string scratch;  // its directory, private to this user
    FileOnDisk original;
    DosFileParts parts;
};

bool loadOriginal(Session& session, std::string& problem)
{
    if (!readFileOnDisk(storedPath(session.target), session.target.shown, session.original,
                        problem))
        return false;
    session.parts = splitEndMarks(session.original.bytes);
    return true;
}

// What keeps FILE from being replaced at all, found before the sysop spends time on the text.
std::string cannotReplace(const Session& session)
{
    const EditTarget& target = session.target;
    if (target.appendedByGatekeep) {
        if (session.original.exists && ::access(storedPath(target).c_str(), W_OK) != 0)
            return "cannot write " + target.shown + ": " + std::strerror(errno);
        if (!session.original.exists && ::access(target.storedDirectory.c_str(), W_OK) != 0)
            return "cannot make " + target.shown + " in " + target.storedDirectory + ": " +
                   std::strerror(errno);
        return "";
    }
    if (::access(target.storedDirectory.c_str(), W_OK) != 0)
        return "cannot write the directory " + target.storedDirectory + ", where the new " +
               target.storedName +
               " is made before it takes the place of the old one: " + std::strerror(errno);
    const std::string owner = cannotKeepOwner(session.original, target.shown);
    return owner.empty() ? "" : "cannot keep the owner of " + target.shown + ": " + owner;
}

// Shows the findings that matter (errors and warnings) and counts the errors.
std::size_t showFindings(const CandidateFindings& checked, const EditTarget& target)
{
    std::size_t errors = 0;
    for (Finding finding : checked.findings) {
        if (finding.severity == Severity::Note)
            continue;
        errors += finding.severity == Severity::Error ? 1 : 0;
        finding.file = target.shown;
        std::fprintf(stderr, "%s\n", formatFinding(finding).c_str());
    }
    return errors;
}

// After a refusal: the editor again, the text written all the same, or the end of the edit. On a
// terminal the sysop chooses among `letters` (e, w, q); elsewhere the edit ends.
enum class AfterRefusal { EditAgain, WriteAnyway, End };

AfterRefusal afterRefusal(const Session& session, const std::string& question,
                          std::string_view letters)
{
    if (!session.asks)
        return AfterRefusal::End;
    const char choice = ask(question, letters);
    return choice == 'e'   ? AfterRefusal::EditAgain
           : choice == 'w' ? AfterRefusal::WriteAnyway
                           : AfterRefusal::End;
}

ReplaceResult replaceTarget(const Session& session, const std::string& text,
                            const std::string& bytes)
{
    const EditTarget& target = session.target;
    if (target.appendedByGatekeep)
        return rewriteInPlace(target.storedDirectory, target.storedName, text, session.parts.text,
                              session.original);
    return replaceByRename(target.storedDirectory, target.storedName, bytes, session.original);
}

int editUnderLock(const EditRequest& request, Session& session, const std::string& imported)
{
    const EditTarget& target = session.target;
    const bool importing = request.mode == EditMode::Import;
    // The text whose last line the result ends as it is: the file's own, or the imported text's.
    std::string reference = importing ? imported : viewOfDosText(session.parts.text);
    std::string problem;
    if (!writeView(session.viewPath, reference, problem)) {
        complain(problem);
        return editFailed;
    }
    // An imported text is taken as it is first; the editor gets it only to mend it.
    bool firstImport = importing;
    for (;;) {
        std::string text;
        if (firstImport) {
            text = imported;
        } else if (!runEditor(session.viewPath, problem)) {
            complain(problem + "; " + target.shown + " is left as it was");
            return editRefused;
        } else if (!readText(session.viewPath, text, problem)) {
            complain(problem + "; " + target.shown + " is left as it was");
            return editFailed;
        }
        const LastLineEnd lastLine =
            firstImport ? LastLineEnd::AsWritten : lastLineEndOf(reference);
        const std::string source = !firstImport              ? target.shown
                                   : request.textFile == "-" ? "standard input"
                                                             : request.textFile;
        firstImport = false;

        const DosTextFromView converted = dosTextFromView(text, lastLine);
        if (converted.refused) {
            const RefusedCharacter& refused = *converted.refused;
            complain(source + ", line " + std::to_string(refused.line) + ", column " +
                     std::to_string(refused.column) + ": " + describeRefusal(refused) +
                     (refused.character == 0 ? " (the text is not UTF-8)"
                                             : " cannot be written in code page 437"));
            if (!session.asks)
                complain(target.shown + " is left as it was");
            if (afterRefusal(session,
                             "(e)dit again, or (q)uit and leave " + target.shown + " as it was? ",
                             "eq") == AfterRefusal::EditAgain)
                continue;
            return editRefused;
        }
        const std::string bytes = converted.text + session.parts.endMarks;
        if (static_cast<long long>(bytes.size()) > fileSizeLimit) {
            complain("the new text of " + target.shown + " is " + std::to_string(bytes.size()) +
                     " bytes, larger than the " + std::to_string(fileSizeLimit / (1024 * 1024)) +
                     " MiB that gatekeep-edit writes");
            if (!session.asks)
                complain(target.shown + " is left as it was");
            if (afterRefusal(session,
                             "(e)dit again, or (q)uit and leave " + target.shown + " as it was? ",
                             "eq") == AfterRefusal::EditAgain)
                continue;
            return editRefused;
        }
        if (session.original.exists ? bytes == session.original.bytes : bytes.empty()) {
            complain(target.shown + (session.original.exists ? " is unchanged" : " is not made"));
            return editDone;
        }

        const mode_t mode = session.original.exists ? session.original.status.st_mode
                                                    : newFileMode(target.storedName);
        const CandidateFindings checked =
            checkCandidate(target.place, bytes, mode, session.scratch);
        const std::size_t errors = showFindings(checked, target);
        if (!checked.problem.empty())
            complain("the new text could not be checked: " + checked.problem);
        if (errors > 0 || !checked.problem.empty()) {
            if (!session.asks)
                complain(target.shown + " is left as it was: " +
                         (checked.problem.empty() ? "the new text has " + counted(errors, "error")
                                                  : "the new text was not checked"));
            const AfterRefusal next = afterRefusal(session,
                                                   "(e)dit again, (w)rite " + target.shown +
                                                       " anyway, or (q)uit and leave it as it "
                                                       "was? ",
                                                   "ewq");
            if (next == AfterRefusal::EditAgain)
                continue;
            if (next == AfterRefusal::End)
                return checked.problem.empty() || session.asks ? editRefused : editFailed;
        }

        const ReplaceResult result = replaceTarget(session, converted.text, bytes);
        if (result.outcome == ReplaceOutcome::Replaced) {
            if (!result.problem.empty())
                complain(target.shown + " is replaced, but " + result.problem);
            return editDone;
        }
        if (result.outcome == ReplaceOutcome::Failed) {
            complain(result.problem + "; " + target.shown + " is left as it was");
            return editFailed;
        }
        complain(target.shown +
                 " was changed by another program while it was being edited; it is left as that "
                 "program left it");
        const std::string again = importing
                                      ? "(e)dit the text again, to be written over the new " +
                                            target.shown + ", or (q)uit? "
                                      : "(e)dit again, from the new " + target.shown +
                                            " (the changes made here are not kept), or (q)uit? ";
        if (afterRefusal(session, again, "eq") != AfterRefusal::EditAgain)
            return editRefused;
        if (!loadOriginal(session, problem)) {
            complain(problem);
            return editFailed;
        }
        if (!importing) {
            reference = viewOfDosText(session.parts.text);
            if (!writeView(session.viewPath, reference, problem)) {
                complain(problem);
                return editFailed;
            }
        }
    }
}

int printView(const EditTarget& target)
{
    FileOnDisk file;
    std::string problem;
    if (!readFileOnDisk(storedPath(target), target.shown, file, problem)) {
        complain(problem);
        return editFailed;
    }
    if (!file.exists) {
        complain("there is no " + target.shown);
        return editFailed;
    }
    if (!writeAll(STDOUT_FILENO, viewOfDosText(splitEndMarks(file.bytes).text))) {
        complain(std::string("cannot write the text: ") + std::strerror(errno));
        return editFailed;
    }
    return editDone;
}

std::string scratchBase()
{
    const char* directory = std::getenv("TMPDIR");
    return directory != nullptr && directory[0] == '/' ? directory : "/tmp";
}

} // namespace

int runEditRequest(const EditRequest& request)
{
    Session session;
    std::string problem;
    if (!resolveTarget(request.file, session.target, problem)) {
        complain(problem);
        return editFailed;
    }
    if (request.mode == EditMode::Print)
        return printView(session.target);

    std::string imported;
    if (request.mode == EditMode::Import && !readText(request.textFile, imported, problem)) {
        complain(problem);
        return editFailed;
    }
    session.asks = ::isatty(STDIN_FILENO) == 1 && request.textFile != "-";

    removeOnEndingSignals();
    EditLock lock;
    if (!takeEditLock(session.target.storedDirectory, session.target.storedName,
                      session.target.shown, lock, problem)) {
        complain(problem);
        return editFailed;
    }
    remember(leftBehind.lock, lock.path);
    int exitCode = editFailed;
    std::string scratch = scratchBase() + "/gatekeep-edit.XXXXXX";
    if (!loadOriginal(session, problem)) {
        complain(problem);
    } else if (const std::string blocked = cannotReplace(session); !blocked.empty()) {
        complain(blocked);
    } else if (::mkdtemp(scratch.data()) == nullptr) {
        complain("cannot make a private directory in " + scratchBase() + ": " +
                 std::strerror(errno));
    } else {
        session.scratch = scratch;
        session.viewPath = scratch + "/" + session.target.place.name;
        remember(leftBehind.scratch, session.scratch);
        remember(leftBehind.view, session.viewPath);
        exitCode = editUnderLock(request, session, imported);
        // With what the editor may have left beside the text (a backup copy, a swap file).
        std::error_code ignored;
        std::filesystem::remove_all(session.scratch, ignored);
    }
    leftBehind = LeftBehind{};
    releaseEditLock(lock);
    return exitCode;
}
