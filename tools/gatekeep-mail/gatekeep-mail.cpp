// gatekeep-mail: delivers the sysop's notices that GATEKEEP appended to MAIL.IN as ordinary mail,
// and takes out of MAIL.IN what was delivered, as the host BBS imports the file.
#include "tools/gatekeep-mail/deliverednote.hpp"
#include "tools/gatekeep-mail/delivery.hpp"
#include "tools/gatekeep-mail/mailin.hpp"
#include "tools/gatekeep-mail/messageid.hpp"
#include "tools/gatekeep-mail/writeback.hpp"

#include "common/clock.hpp"
#include "common/descriptors.hpp"
#include "common/printable.hpp"
#include "common/signals.hpp"
#include "common/textread.hpp"
#include "common/textwrite.hpp"
#include "tools/commandline/commandline.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int allDelivered = 0;
constexpr int somethingStays = jobFailedExit;

const char* const usageText =
    R"(Usage: gatekeep-mail [--dir BBSDIR] [--domain NAME] (--mbox FILE | --maildir DIR |
                    [--run-limit SECONDS] --pipe COMMAND [ARGS...]))

Delivers the messages of MAIL.IN in the BBS directory (default: the current directory), as the
host BBS imports them. A message runs from its line "SP CALLSIGN < FROM" to its line "/EX". Each
becomes an ordinary mail message: From FROM@NAME (the word after "<"), To CALLSIGN@NAME (the
callsign after "SP "), Subject the message's second line, a Date header of the delivery, a
Message-ID of its own, and the lines after the second as its text, converted from code page 437
to UTF-8 (Content-Type: text/plain; charset=utf-8).

  --dir BBSDIR     the BBS directory that holds MAIL.IN
  --domain NAME    the mail domain of the addresses and Message-IDs (default: this machine's
                   host name): labels of letters, digits and "-" joined by dots; given
                   before --pipe
  --mbox FILE      appended to the mbox FILE (mboxrd), under a lock as mail readers take it:
                   a private mailbox file; for one in /var/mail use --pipe with the system's
                   delivery agent, which also takes the dot-lock that mail readers expect
  --maildir DIR    written into the Maildir DIR (tmp/, then new/); its folders are made
  --pipe COMMAND   one run of COMMAND ARGS per message, the message on its standard input,
                   never through a shell; the words after --pipe are the command, passed as
                   they are, those that begin with "-" too. A run counts as delivered when it
                   ends with exit code 0 within the run limit; one that runs longer is
                   stopped. For example:
                   --pipe /usr/sbin/sendmail -t -oi
                   --pipe /usr/bin/procmail -f GATEK@NAME
                   --pipe /usr/bin/maildrop -f GATEK@NAME
                   (procmail needs -f: without it, it writes no "From " line between
                   the messages of an mbox)
  --run-limit SECONDS
                   how long one run of the --pipe COMMAND may take, 1 to 86400 (default 120);
                   given before --pipe
  --version        the package's version
  --help, -h       this text
An option's value may follow it as the next word or after "=" (--dir=/srv/bbs).

The lock that GATEKEEP takes to append to MAIL.IN is held only to see where its next notice will
begin and to take the delivered messages out, never while delivering: a notice that GATEKEEP
appends meanwhile stays for the next run. A message that cannot be delivered stays in MAIL.IN, in
its place, and so do lines outside any message, a last message without its "/EX" line and a
message larger than 256 KiB, which is no notice of GATEKEEP's; what was delivered is not delivered
again. When taking it out does not land whole (a full disk, ulimit -f), MAIL.IN is put back as it
was and MAIL.DLV names what was delivered, for the next run to take it out without delivering it
again. A message that is delivered again all the same (MAIL.DLV could not be written) keeps its
Message-ID, which MAIL.MID beside MAIL.IN makes its own.

Exit code: 0 when every message was delivered (or there were none), 3 when something stays in
MAIL.IN (each reason on standard error), 64 for a wrong command line (one line on standard
error). Run it from cron, e.g.
    */5 * * * *  gatekeep-mail --dir /srv/bbs --mbox /srv/bbs/sysop.mbox
)";

struct MailOptions {
    std::string directory = ".";
    std::string domain; // of the addresses and Message-IDs
    Delivery delivery;
};

enum Option { DirOption, DomainOption, MboxOption, MaildirOption, PipeOption, RunLimitOption };

constexpr ToolOption toolOptions[] = {
    {"dir", OptionTakes::Value, DirOption},
    {"domain", OptionTakes::Value, DomainOption},
    {"mbox", OptionTakes::Value, MboxOption},
    {"maildir", OptionTakes::Value, MaildirOption},
    // The command's own words follow it, whatever they look like.
    {"pipe", OptionTakes::Rest, PipeOption},
    {"run-limit", OptionTakes::Value, RunLimitOption},
};

const ToolCommandLine commandLine{"gatekeep-mail", usageText, toolOptions, WordsTaken::OneByOne};

struct ReadOptions {
    MailOptions options;
    bool deliveryGiven = false;
};

// Takes one piece of the command line; the problem in words when it is wrong.
std::string takeArgument(ReadOptions& read, const CommandLineArgument& argument)
{
    MailOptions& options = read.options;
    switch (argument.kind) {
    case ArgumentKind::Word:
        return "unexpected word " + argument.value;
    case ArgumentKind::Rest:
        return "unexpected word --";
    case ArgumentKind::End:
        if (!read.deliveryGiven)
            return "say where the messages go: --mbox FILE, --maildir DIR or --pipe COMMAND";
        if (options.domain.empty()) {
            options.domain = hostName();
            if (!isDomainName(options.domain))
                return "this machine's host name \"" +
                       printableText(options.domain, Unprintable::QuestionMark) +
                       "\" is no domain name for the addresses: give --domain NAME";
        }
        return "";
    case ArgumentKind::Option:
        break;
    }
    if (argument.value.empty())
        return "option " + argument.name + " needs a value";
    if (argument.option == DirOption) {
        options.directory = argument.value;
        return "";
    }
    if (argument.option == DomainOption) {
        if (!isDomainName(argument.value))
            return "--domain needs a domain name (labels of letters, digits and \"-\" joined by "
                   "dots), not \"" +
                   printableText(argument.value, Unprintable::QuestionMark) + "\"";
        options.domain = argument.value;
        return "";
    }
    if (argument.option == RunLimitOption) {
        const std::optional<int> seconds = optionNumber(argument.value);
        if (!seconds || *seconds < 1 || *seconds > 86400)
            return "--run-limit needs a number of seconds from 1 to 86400";
        options.delivery.commandSeconds = *seconds;
        return "";
    }
    if (read.deliveryGiven)
        return "give one of --mbox, --maildir and --pipe";
    read.deliveryGiven = true;
    if (argument.option == PipeOption) {
        options.delivery.kind = DeliveryKind::Pipe;
        options.delivery.command.push_back(argument.value);
        options.delivery.command.insert(options.delivery.command.end(), argument.words.begin(),
                                        argument.words.end());
        return "";
    }
    options.delivery.kind =
        argument.option == MboxOption ? DeliveryKind::Mbox : DeliveryKind::Maildir;
    options.delivery.path = argument.value;
    return "";
}

void complain(const std::string& problem)
{
    reportProblem("gatekeep-mail", problem);
}

// A line of MAIL.IN as standard error shows it: at most 60 bytes, every byte outside printable
// ASCII as '?'.
std::string shownLine(std::string_view line)
{
    return printableText(line.substr(0, 60), Unprintable::QuestionMark);
}

// What a run found in MAIL.IN and did with its messages, up to the end of the last whole message
// that it read: the file stays as it was read up to there, since GATEKEEP appends only at its
// end (over the ^Z marks that end it).
struct Drain {
    long long decided = 0;
    std::uint64_t checksumAtDecided = checksumStart; // of the bytes before `decided`
    // Before `decided`: the lines outside any message and the messages not delivered, each run of
    // them joined into one range; empty lines and ^Z marks between messages go.
    std::vector<ByteRange> stays;
    std::size_t delivered = 0; // messages before `decided` delivered, by this run or an earlier one
    bool somethingStays = false;
};

// Keeps the piece in MAIL.IN, joined to the range before it when they touch; false when that
// takes one range more than a run keeps.
bool keepPiece(Drain& drain, const Piece& piece)
{
    if (!drain.stays.empty() && drain.stays.back().end == piece.start) {
        drain.stays.back().end = piece.end;
        return true;
    }
    if (drain.stays.size() == keptRangeLimit)
        return false;
    drain.stays.push_back({piece.start, piece.end});
    return true;
}

// Delivers the message; false when it stays in MAIL.IN, with the reason told.
bool deliverPiece(const Piece& message, const Delivery& delivery, const MessageOrigin& origin)
{
    if (message.tooLarge) {
        complain("the message \"" + shownLine(message.head) + "\" stays in MAIL.IN: it is larger " +
                 "than " + std::to_string(messageSizeLimit / 1024) +
                 " KiB, which no notice of GATEKEEP's is, and is not delivered");
        return false;
    }
    const ClockInstant now = readClockInstant();
    const std::string problem = deliverMessage(
        delivery, mailMessageFrom(messageLines(message.bytes), now.seconds, origin), now);
    if (!problem.empty())
        complain("the message \"" + shownLine(message.head) + "\" stays in MAIL.IN: " + problem);
    return problem.empty();
}

// The seed of the Message-IDs in MAIL.MID; a fresh one, written there, when there is none, so
// that a message delivered again by the next run keeps its ID.
std::uint64_t seedOfMessageIds(const std::string& seedPath)
{
    if (const std::optional<std::uint64_t> seed = readMessageIdSeed(seedPath))
        return *seed;
    const std::uint64_t seed = freshMessageIdSeed();
    if (!writeMessageIdSeed(seedPath, seed))
        complain("cannot write " + seedPath +
                 ": a message delivered again after a write-back of "
                 "MAIL.IN that does not land will come with another Message-ID");
    return seed;
}

// Reads MAIL.IN's first `readable` bytes piece by piece, without the lock, and delivers each
// message as it comes, with a Message-ID under the seed of MAIL.MID (read when the first message
// is delivered), but those that the note names as delivered by an earlier run. GATEKEEP never
// writes over those bytes, only after them.
Drain deliverMailIn(int mail, long long readable, const MailOptions& options,
                    const std::string& seedPath, const std::optional<DeliveredNote>& note)
{
    Drain drain;
    std::optional<std::uint64_t> seed;
    MailInReader reader = mailInReaderOf(mail, 0, readable);
    std::size_t noteRange = 0;
    while (const std::optional<Piece> piece = nextPiece(reader)) {
        if (piece->kind == PieceKind::Filler)
            continue;
        if (piece->kind == PieceKind::Unfinished) {
            // It runs to the end, after the last whole message: it stays where it is.
            complain("a message without its /EX line stays in MAIL.IN: \"" +
                     shownLine(piece->head) + "\"");
            drain.somethingStays = true;
            continue;
        }
        bool delivered = false;
        if (piece->kind == PieceKind::Message) {
            delivered = note && deliveredBefore(*note, {piece->start, piece->end}, noteRange);
            if (!delivered) {
                if (!seed)
                    seed = seedOfMessageIds(seedPath);
                const MessageOrigin origin{options.domain,
                                           messageIdentity(*seed, piece->start, reader.checksum)};
                delivered = deliverPiece(*piece, options.delivery, origin);
            }
        } else {
            complain("a line outside any message stays in MAIL.IN: \"" + shownLine(piece->head) +
                     "\"");
        }
        drain.somethingStays = drain.somethingStays || !delivered;
        if (!delivered && !keepPiece(drain, *piece)) {
            complain("MAIL.IN holds more runs of lines that stay than one run keeps track of: "
                     "the rest of it waits for the next run");
            break;
        }
        if (piece->kind == PieceKind::Message) {
            drain.delivered += delivered ? 1 : 0;
            drain.decided = piece->end;
            drain.checksumAtDecided = reader.checksum;
        }
    }
    if (reader.readFailed) {
        complain(std::string("cannot read MAIL.IN to its end: ") + std::strerror(reader.readError));
        drain.somethingStays = true;
    }
    // The lines outside any message after the last whole one stay with the rest of the file.
    while (!drain.stays.empty() && drain.stays.back().start >= drain.decided)
        drain.stays.pop_back();
    if (!drain.stays.empty() && drain.stays.back().end > drain.decided)
        drain.stays.back().end = drain.decided;
    return drain;
}

// The note of MAIL.DLV while MAIL.IN still begins with the bytes that it was made for; a note
// that no longer holds is removed.
std::optional<DeliveredNote> noteThatHolds(const std::string& notePath, int mail,
                                           long long readable)
{
    std::optional<DeliveredNote> note = readDeliveredNote(notePath);
    if (!note || !noteHoldsFor(*note, mail, readable)) {
        deleteFile(notePath);
        return std::nullopt;
    }
    return note;
}

// Once what was delivered is out of MAIL.IN, a notice of the same bytes may come to stand where
// one of them stood: a fresh seed gives it another Message-ID. Where MAIL.MID cannot be written,
// it goes, and the next run makes a fresh one.
void renewSeedOfMessageIds(const std::string& seedPath)
{
    if (writeMessageIdSeed(seedPath, freshMessageIdSeed()))
        return;
    deleteFile(seedPath);
    if (fileExists(seedPath))
        complain("cannot write " + seedPath + " anew, nor remove it: a notice of the same bytes " +
                 "as one delivered now may come with the same Message-ID");
}

// Names in MAIL.DLV the messages that were delivered and stay in MAIL.IN; the words that say
// what the next run does with them.
std::string noteDelivered(const std::string& notePath, const Drain& drain)
{
    if (drain.delivered == 0)
        return "";
    if (writeDeliveredNote(notePath, {drain.decided, drain.checksumAtDecided, drain.stays}))
        return "; the messages delivered stay in it, named in " + notePath +
               ", and the next run takes them out without delivering them again";
    return "; the messages delivered stay in it and will be delivered again (" + notePath +
           " could not be written to name them)";
}

// Why the lock of MAIL.IN did not come, from the errno of lockWithin: GATEKEEP or the host holds
// it, or it cannot be taken at all.
std::string lockFailure(const std::string& path)
{
    if (lockHeldElsewhere(errno))
        return path + " stayed locked";
    return "cannot lock " + path + ": " + std::strerror(errno);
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
        complain(lockHeldElsewhere(errno)
                     ? "another gatekeep-mail is delivering the messages of " + options.directory
                     : "cannot lock the BBS directory " + options.directory + ": " +
                           std::strerror(errno));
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
    // Under the lock, where GATEKEEP's next notice will begin: the bytes before it stay as they
    // are while the messages are delivered, without the lock.
    long long readable = -1;
    if (!lockWithin(mail, lockPatience)) {
        complain(lockFailure(path) + "; nothing was delivered");
    } else {
        readable = offsetBeforeTrailingCtrlZ(mail);
        ::flock(mail, LOCK_UN);
        if (readable < 0)
            complain("cannot read " + path + ": " + std::strerror(errno));
    }
    if (readable < 0) {
        ::close(mail);
        ::close(directory);
        return somethingStays;
    }

    const std::string notePath = options.directory + "/MAIL.DLV";
    const std::string seedPath = options.directory + "/MAIL.MID";
    const Drain drain =
        deliverMailIn(mail, readable, options, seedPath, noteThatHolds(notePath, mail, readable));
    int exitCode = drain.somethingStays ? somethingStays : allDelivered;

    // Taking the delivered messages out and writing back what stays is one hold of the lock, so
    // that no notice appended in between is lost.
    if (drain.decided > 0) {
        struct stat status {};
        if (!lockWithin(mail, lockPatience)) {
            const std::string failure = lockFailure(path);
            complain(failure + noteDelivered(notePath, drain));
            exitCode = somethingStays;
        } else if (::fstat(mail, &status) != 0 || status.st_size < drain.decided ||
                   checksumOfStart(mail, drain.decided) != drain.checksumAtDecided) {
            complain(path + " was changed by something else than an append while its messages "
                            "were delivered: it is left as it is, and they will be delivered "
                            "again");
            exitCode = somethingStays;
        } else {
            std::vector<ByteRange> stays = drain.stays;
            const long long size = status.st_size;
            if (size > drain.decided &&
                (!stays.empty() || !isOnlyFiller(mail, drain.decided, size)))
                stays.push_back({drain.decided, size});
            const WriteBack written = keepOnly(mail, stays, size, options.directory);
            if (!written.stands) {
                complain("cannot write " + path + ": " + written.problem +
                         noteDelivered(notePath, drain));
                exitCode = somethingStays;
            } else {
                deleteFile(notePath);
                renewSeedOfMessageIds(seedPath);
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
    ReadOptions read;
    if (const std::optional<int> end =
            readCommandLine(argc, argv, commandLine, std::bind_front(takeArgument, std::ref(read))))
        return *end;
    // A command that ends before it read its message must not end this run too.
    setSignalAction(SIGPIPE, SIG_IGN);
    // Inherited from whatever started this run, an ignored SIGCHLD would hide each command's
    // exit code.
    setSignalAction(SIGCHLD, SIG_DFL);
    // A file-size limit (ulimit -f) must fail a write, which is then taken back, and not end the
    // run in the middle of a message in the mbox.
    setSignalAction(SIGXFSZ, SIG_IGN);
    return drainMailIn(read.options);
}

} // namespace

int main(int argc, char** argv)
{
    return runTool(argc, argv);
}
