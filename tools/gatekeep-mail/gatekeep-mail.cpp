// gatekeep-mail: delivers the sysop's notices that GATEKEEP appended to MAIL.IN as ordinary mail,
// and takes out of MAIL.IN what was delivered, as the host BBS imports the file.
#include "delivery.hpp"
#include "mailin.hpp"

#include "common/descriptors.hpp"
#include "common/printable.hpp"
#include "common/version.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int allDelivered = 0;
constexpr int somethingStays = 1;
constexpr int wrongCommandLine = 2;

const char* const usageText =
    R"(Usage: gatekeep-mail [--dir BBSDIR] (--mbox FILE | --maildir DIR | --pipe COMMAND [ARGS...])

Delivers the messages of MAIL.IN in the BBS directory (default: the current directory), as the
host BBS imports them. A message runs from its line "SP CALLSIGN < FROM" to its line "/EX". Each
becomes an ordinary mail message: From the word after "<", To the callsign after "SP ", Subject
the message's second line, a Date header of the delivery, and the lines after the second as its
text, converted from code page 437 to UTF-8 (Content-Type: text/plain; charset=utf-8).

  --mbox FILE      appended to the mbox FILE (mboxrd), under a lock as mail readers take it
  --maildir DIR    written into the Maildir DIR (tmp/, then new/); its folders are made
  --pipe COMMAND   one run of COMMAND ARGS per message, the message on its standard input,
                   never through a shell; the words after --pipe are the command. A run counts
                   as delivered when it ends with exit code 0 within two minutes. For example:
                   --pipe /usr/sbin/sendmail -t -oi
  --version        the package's version
  --help, -h       this text

MAIL.IN is read under the same lock that GATEKEEP takes to append to it, and the lock is held only
to read the file and to take the delivered messages out, never while delivering: a notice that
GATEKEEP appends meanwhile stays for the next run. A message that cannot be delivered stays in
MAIL.IN, in its place, and so do lines outside any message and a last message without its "/EX"
line; what was delivered is not delivered again.

Exit code: 0 when every message was delivered (or there were none), 1 when something stays in
MAIL.IN (each reason on standard error), 2 for a wrong command line. Run it from cron, e.g.
    */5 * * * *  gatekeep-mail --dir /srv/bbs --mbox /var/mail/sysop
)";

struct MailOptions {
    std::string directory = ".";
    Delivery delivery;
};

enum class Request { Deliver, Help, Version, Wrong };

struct ParsedOptions {
    Request request = Request::Deliver;
    MailOptions options;
    std::string problem;
};

ParsedOptions parseOptions(int argc, char** argv)
{
    ParsedOptions parsed;
    MailOptions& options = parsed.options;
    bool deliveryGiven = false;
    auto wrong = [&](const std::string& problem) {
        parsed.request = Request::Wrong;
        parsed.problem = problem;
        return parsed;
    };
    for (int index = 1; index < argc; ++index) {
        const std::string word = argv[index];
        if (word == "-h" || word == "--help") {
            parsed.request = Request::Help;
            return parsed;
        }
        if (word == "--version") {
            parsed.request = Request::Version;
            return parsed;
        }
        std::string name = word;
        std::optional<std::string> value;
        if (const std::size_t equals = word.find('='); equals != std::string::npos) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
        }
        if (name == "--pipe") {
            if (deliveryGiven)
                return wrong("give one of --mbox, --maildir and --pipe");
            if (value)
                options.delivery.command.push_back(*value);
            options.delivery.command.insert(options.delivery.command.end(), argv + index + 1,
                                            argv + argc);
            if (options.delivery.command.empty() || options.delivery.command.front().empty())
                return wrong("--pipe needs a command");
            options.delivery.kind = DeliveryKind::Pipe;
            deliveryGiven = true;
            break;
        }
        if (name != "--dir" && name != "--mbox" && name != "--maildir")
            return wrong("unknown option " + word);
        if (!value && index + 1 < argc)
            value = argv[++index];
        if (!value || value->empty())
            return wrong(name + " needs a value");
        if (name == "--dir") {
            options.directory = *value;
            continue;
        }
        if (deliveryGiven)
            return wrong("give one of --mbox, --maildir and --pipe");
        deliveryGiven = true;
        options.delivery.kind = name == "--mbox" ? DeliveryKind::Mbox : DeliveryKind::Maildir;
        options.delivery.path = *value;
    }
    if (!deliveryGiven)
        return wrong("say where the messages go: --mbox FILE, --maildir DIR or --pipe COMMAND");
    return parsed;
}

void complain(const std::string& problem)
{
    std::fprintf(stderr, "gatekeep-mail: %s\n", problem.c_str());
}

// Empty lines and ^Z marks: nothing that a sysop would miss.
bool isOnlyFiller(std::string_view text)
{
    return text.find_first_not_of("\r\n\x1A") == std::string_view::npos;
}

// A line of MAIL.IN as standard error shows it: at most 60 bytes, every byte outside printable
// ASCII as '?'.
std::string shownLine(std::string_view line)
{
    return printableText(line.substr(0, 60), Unprintable::QuestionMark);
}

// The messages of the copy read under the lock, delivered in order; true for each delivered.
std::vector<bool> deliverPieces(const std::vector<Piece>& pieces, const Delivery& delivery)
{
    std::vector<bool> delivered(pieces.size(), false);
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        const Piece& piece = pieces[index];
        if (piece.kind != PieceKind::Message)
            continue;
        const std::time_t now = std::time(nullptr);
        const std::string problem =
            deliverMessage(delivery, mailMessageFrom(piece.lines, now), now);
        delivered[index] = problem.empty();
        if (!problem.empty())
            complain("the message \"" + shownLine(piece.lines.front()) +
                     "\" stays in MAIL.IN: " + problem);
    }
    return delivered;
}

// MAIL.IN read, its messages delivered, and what was delivered taken out; the exit code.
int drainMailIn(const MailOptions& options)
{
    // One run at a time: a second one would deliver the same messages again.
    const int directory = ::open(options.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        complain("cannot use the BBS directory " + options.directory + ": " + std::strerror(errno));
        return somethingStays;
    }
    if (!lockWithin(directory, lockPatience)) {
        complain("another gatekeep-mail is delivering the messages of " + options.directory);
        ::close(directory);
        return somethingStays;
    }
    const std::string path = options.directory + "/MAIL.IN";
    const OpenedFile opened = openRegularFile(path, O_RDWR);
    if (opened.descriptor < 0) {
        ::close(directory);
        if (opened.error == ENOENT)
            return allDelivered;
        complain(opened.error == 0 ? path + " is no regular file"
                                   : "cannot open " + path + ": " + std::strerror(opened.error));
        return somethingStays;
    }
    const int mail = opened.descriptor;
    int exitCode = allDelivered;
    std::optional<std::string> copy;
    if (!lockWithin(mail, lockPatience)) {
        complain(path + " stayed locked; nothing was delivered");
    } else {
        copy = readAllOf(mail);
        ::flock(mail, LOCK_UN);
        if (!copy)
            complain("cannot read " + path + ": " + std::strerror(errno));
    }
    if (!copy) {
        ::close(mail);
        ::close(directory);
        return somethingStays;
    }

    const std::vector<Piece> pieces = splitMailIn(*copy);
    const std::vector<bool> delivered = deliverPieces(pieces, options.delivery);
    // Up to the end of the last whole message the file stays as it was read: GATEKEEP appends
    // only at its end (over the ^Z marks that end it).
    std::size_t decided = 0;
    std::string stays;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        const Piece& piece = pieces[index];
        if (piece.kind == PieceKind::Message)
            decided = piece.end;
        if (piece.kind == PieceKind::Stray || piece.kind == PieceKind::Unfinished ||
            (piece.kind == PieceKind::Message && !delivered[index]))
            exitCode = somethingStays;
    }
    for (std::size_t index = 0; index < pieces.size() && pieces[index].end <= decided; ++index) {
        const Piece& piece = pieces[index];
        if (piece.kind == PieceKind::Stray ||
            (piece.kind == PieceKind::Message && !delivered[index]))
            stays.append(*copy, piece.start, piece.end - piece.start);
    }
    for (const Piece& piece : pieces) {
        if (piece.kind == PieceKind::Stray)
            complain("a line outside any message stays in MAIL.IN: \"" +
                     shownLine(piece.lines.front()) + "\"");
        if (piece.kind == PieceKind::Unfinished)
            complain("a message without its /EX line stays in MAIL.IN: \"" +
                     shownLine(piece.lines.front()) + "\"");
    }

    // Taking the delivered messages out and writing back what stays is one hold of the lock, so
    // that no notice appended in between is lost.
    if (decided > 0) {
        if (!lockWithin(mail, lockPatience)) {
            complain(path + " stayed locked: the delivered messages are still in it and will be "
                            "delivered again");
            exitCode = somethingStays;
        } else if (const std::optional<std::string> now = readAllOf(mail);
                   !now || now->compare(0, decided, *copy, 0, decided) != 0) {
            complain(path + " was changed by something else than an append while its messages "
                            "were delivered: it is left as it is, and they will be delivered "
                            "again");
            exitCode = somethingStays;
        } else {
            const std::string_view after = std::string_view(*now).substr(decided);
            if (!isOnlyFiller(after) || !stays.empty())
                stays += after;
            if (!writeAllAt(mail, stays, 0) ||
                ::ftruncate(mail, static_cast<off_t>(stays.size())) != 0 || ::fsync(mail) != 0) {
                complain("cannot write " + path + ": " + std::strerror(errno));
                exitCode = somethingStays;
            }
        }
    }
    ::close(mail);
    ::close(directory);
    return exitCode;
}

// The options, then the delivery; the exit code of the tool.
int runTool(int argc, char** argv)
{
    const ParsedOptions parsed = parseOptions(argc, argv);
    if (parsed.request == Request::Help) {
        std::fputs(usageText, stdout);
        return allDelivered;
    }
    if (parsed.request == Request::Version) {
        std::printf("gatekeep-mail %.*s\n", static_cast<int>(packageVersion.size()),
                    packageVersion.data());
        return allDelivered;
    }
    if (parsed.request == Request::Wrong) {
        complain(parsed.problem + "\n(gatekeep-mail --help tells more)");
        return wrongCommandLine;
    }
    // A command that ends before it read its message must not end this run too.
    ::signal(SIGPIPE, SIG_IGN);
    // Inherited from whatever started this run, an ignored SIGCHLD would hide each command's
    // exit code.
    ::signal(SIGCHLD, SIG_DFL);
    // A file-size limit (ulimit -f) must fail a write, which is then taken back, and not end the
    // run in the middle of a message in the mbox.
    ::signal(SIGXFSZ, SIG_IGN);
    return drainMailIn(parsed.options);
}

} // namespace

int main(int argc, char** argv)
{
    return runTool(argc, argv);
}
