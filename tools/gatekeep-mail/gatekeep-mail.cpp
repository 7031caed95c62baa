// gatekeep-mail: delivers the sysop's notices that GATEKEEP appended to MAIL.IN as ordinary mail,
// and takes out of MAIL.IN what was delivered, as the host BBS imports the file.
#include "deliverednote.hpp"
#include "delivery.hpp"
#include "mailin.hpp"

#include "commandline.hpp"
#include "common/descriptors.hpp"
#include "common/printable.hpp"
#include "common/textwrite.hpp"

#include <algorithm>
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

const char* const usageText =
    R"(Usage: gatekeep-mail [--dir BBSDIR] (--mbox FILE | --maildir DIR | --pipe COMMAND [ARGS...])

Delivers the messages of MAIL.IN in the BBS directory (default: the current directory), as the
host BBS imports them. A message runs from its line "SP CALLSIGN < FROM" to its line "/EX". Each
becomes an ordinary mail message: From the word after "<", To the callsign after "SP ", Subject
the message's second line, a Date header of the delivery, and the lines after the second as its
text, converted from code page 437 to UTF-8 (Content-Type: text/plain; charset=utf-8).

  --dir BBSDIR     the BBS directory that holds MAIL.IN
  --mbox FILE      appended to the mbox FILE (mboxrd), under a lock as mail readers take it:
                   a private mailbox file; for one in /var/mail use --pipe with the system's
                   delivery agent, which also takes the dot-lock that mail readers expect
  --maildir DIR    written into the Maildir DIR (tmp/, then new/); its folders are made
  --pipe COMMAND   one run of COMMAND ARGS per message, the message on its standard input,
                   never through a shell; the words after --pipe are the command, passed as
                   they are, those that begin with "-" too. A run counts as delivered when it
                   ends with exit code 0 within two minutes. For example:
                   --pipe /usr/sbin/sendmail -t -oi
  --version        the package's version
  --help, -h       this text
An option's value may follow it as the next word or after "=" (--dir=/srv/bbs).

MAIL.IN is read under the same lock that GATEKEEP takes to append to it, and the lock is held only
to read the file and to take the delivered messages out, never while delivering: a notice that
GATEKEEP appends meanwhile stays for the next run. A message that cannot be delivered stays in
MAIL.IN, in its place, and so do lines outside any message and a last message without its "/EX"
line; what was delivered is not delivered again. When taking it out does not land whole (a full
disk, ulimit -f), MAIL.IN is put back as it was and MAIL.DLV names what was delivered, for the
next run to take it out without delivering it again.

Exit code: 0 when every message was delivered (or there were none), 1 when something stays in
MAIL.IN (each reason on standard error), 64 for a wrong command line (one line on standard
error). Run it from cron, e.g.
    */5 * * * *  gatekeep-mail --dir /srv/bbs --mbox /srv/bbs/sysop.mbox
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

enum Option { DirOption = firstToolOption, MboxOption, MaildirOption, PipeOption };

const option longOptions[] = {
    {"dir", required_argument, nullptr, DirOption},
    {"mbox", required_argument, nullptr, MboxOption},
    {"maildir", required_argument, nullptr, MaildirOption},
    {"pipe", required_argument, nullptr, PipeOption},
    {"help", no_argument, nullptr, helpOption},
    {"version", no_argument, nullptr, versionOption},
    {nullptr, 0, nullptr, 0},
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
    for (bool commandTaken = false; !commandTaken;) {
        const CommandLineStep step = nextCommandLineStep(argc, argv, longOptions);
        if (step.kind == StepKind::End)
            break;
        if (step.kind == StepKind::Wrong)
            return wrong(step.problem);
        if (step.kind == StepKind::Word)
            return wrong("unexpected word " + step.value);
        if (step.kind == StepKind::Rest)
            return wrong("unexpected word --");
        if (step.option == helpOption) {
            parsed.request = Request::Help;
            return parsed;
        }
        if (step.option == versionOption) {
            parsed.request = Request::Version;
            return parsed;
        }
        if (step.value.empty())
            return wrong("option " + step.name + " needs a value");
        if (step.option == DirOption) {
            options.directory = step.value;
            continue;
        }
        if (deliveryGiven)
            return wrong("give one of --mbox, --maildir and --pipe");
        deliveryGiven = true;
        if (step.option == PipeOption) {
            // The command's own words follow it, whatever they look like.
            options.delivery.kind = DeliveryKind::Pipe;
            options.delivery.command.push_back(step.value);
            options.delivery.command.insert(options.delivery.command.end(), argv + optind,
                                            argv + argc);
            commandTaken = true;
            continue;
        }
        options.delivery.kind =
            step.option == MboxOption ? DeliveryKind::Mbox : DeliveryKind::Maildir;
        options.delivery.path = step.value;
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

// The messages of the copy read under the lock, delivered in order; true for each delivered. A
// message that an earlier run delivered already counts as delivered and is not delivered again.
std::vector<bool> deliverPieces(const std::vector<Piece>& pieces, const Delivery& delivery,
                                const std::vector<bool>& deliveredEarlier)
{
    std::vector<bool> delivered = deliveredEarlier;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        const Piece& piece = pieces[index];
        if (piece.kind != PieceKind::Message || delivered[index])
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

// The messages that MAIL.DLV names as delivered by an earlier run, while MAIL.IN still begins
// with the bytes that it was made for; a note that no longer holds is removed.
std::vector<bool> deliveredEarlier(const std::string& notePath, std::string_view mailIn,
                                   const std::vector<Piece>& pieces)
{
    std::vector<bool> delivered(pieces.size(), false);
    const std::optional<DeliveredNote> note = readDeliveredNote(notePath);
    if (!note || !noteHoldsFor(*note, mailIn)) {
        deleteFile(notePath);
        return delivered;
    }
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        const Piece& piece = pieces[index];
        delivered[index] =
            piece.kind == PieceKind::Message && piece.end <= note->prefixLength &&
            std::binary_search(note->messageStarts.begin(), note->messageStarts.end(), piece.start);
    }
    return delivered;
}

// What became of a write-back of MAIL.IN.
struct WriteBack {
    bool stands = false; // the new text is MAIL.IN's
    std::string problem; // why it does not stand; when it does, why it may not be on the disk yet
};

// Puts the bytes that stay in place of MAIL.IN's text, under the lock that the caller holds:
// written over its start, the file then cut after them. A write-back that does not land whole (a
// full disk, the file-size limit) is taken back, as GATEKEEP takes back an append: only the bytes
// written over changed, and the bytes that MAIL.IN held there are written back where the new ones
// just landed, so that it is byte for byte what it was.
WriteBack replaceMailIn(int mail, std::string_view before, std::string_view after)
{
    const std::size_t landed = writeAt(mail, after, 0);
    if (landed == after.size() && ::ftruncate(mail, static_cast<off_t>(after.size())) == 0) {
        if (::fsync(mail) != 0)
            return {true, std::string("cannot sync it: ") + std::strerror(errno)};
        return {true, ""};
    }
    WriteBack failed{false, std::strerror(errno)};
    if (writeAllAt(mail, before.substr(0, landed), 0))
        failed.problem += "; it is left as it was";
    else
        failed.problem += ", and what was written over could not be put back: " +
                          std::string(std::strerror(errno));
    return failed;
}

// Names in MAIL.DLV the messages that were delivered and stay in MAIL.IN; the words that say
// what the next run does with them.
std::string noteDelivered(const std::string& notePath, std::string_view copy, std::size_t decided,
                          const std::vector<Piece>& pieces, const std::vector<bool>& delivered)
{
    std::vector<std::size_t> starts;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (delivered[index] && pieces[index].end <= decided)
            starts.push_back(pieces[index].start);
    }
    if (starts.empty())
        return "";
    if (writeDeliveredNote(notePath, noteFor(copy, decided, std::move(starts))))
        return "; the messages delivered stay in it, named in " + notePath +
               ", and the next run takes them out without delivering them again";
    return "; the messages delivered stay in it and will be delivered again (" + notePath +
           " could not be written to name them)";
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
    const std::string notePath = options.directory + "/MAIL.DLV";
    const std::vector<bool> delivered =
        deliverPieces(pieces, options.delivery, deliveredEarlier(notePath, *copy, pieces));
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
            complain(path + " stayed locked" +
                     noteDelivered(notePath, *copy, decided, pieces, delivered));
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
            const WriteBack written = replaceMailIn(mail, *now, stays);
            if (!written.stands) {
                complain("cannot write " + path + ": " + written.problem +
                         noteDelivered(notePath, *copy, decided, pieces, delivered));
                exitCode = somethingStays;
            } else {
                deleteFile(notePath);
                if (!written.problem.empty()) {
                    complain(path + " is written, but " + written.problem);
                    exitCode = somethingStays;
                }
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
        printVersion("gatekeep-mail");
        return allDelivered;
    }
    if (parsed.request == Request::Wrong) {
        reportWrongCommandLine("gatekeep-mail", parsed.problem);
        return wrongCommandLineExit;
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
