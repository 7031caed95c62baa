// The station password check: challenges by five positions over successive runs.
#include "gatekeeper/password.hpp"

#include "gatekeeper/notices.hpp"

#include "common/numbers.hpp"
#include "common/textread.hpp"
#include "common/textwrite.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <random>
#include <string_view>
#include <sys/random.h>
#include <sys/stat.h>
#include <vector>

namespace {

bool isFrench(const GatekeeperConfig& config)
{
    return config.language == Language::French;
}

void raiseNotice(NoticeKind kind, const CallArgs& args, const GatekeeperConfig& config)
{
    // The verdict is the same whether MAIL.IN took the notice or not.
    (void)appendSysopNotice(SysopNotice{kind, args.callsign, {}}, config);
}

// No password that the station can be asked for, while passwords are in force.
Verdict refuseNotListed(const CallArgs& args, const GatekeeperConfig& config)
{
    showTextFile(isFrench(config) ? "PSWD.NON" : "PSWD.NEG");
    raiseNotice(NoticeKind::NotListed, args, config);
    return Verdict::Disconnect;
}

// Five positions as issueChallenge writes them, or the plain mark; anything else is none.
std::optional<PendingChallenge> challengeFrom(std::string_view line)
{
    PendingChallenge challenge;
    if (line == "**") {
        challenge.plainMark = true;
        return challenge;
    }
    std::size_t at = 0;
    for (std::size_t index = 0; index < challenge.positions.size(); ++index) {
        if (index > 0) {
            if (at >= line.size() || line[at] != ' ')
                return std::nullopt;
            ++at;
        }
        const std::size_t start = at;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9')
            ++at;
        if (at == start || line[start] == '0')
            return std::nullopt;
        // A number too large to hold is no position that a challenge wrote.
        if (std::from_chars(line.data() + start, line.data() + at, challenge.positions[index]).ec !=
            std::errc())
            return std::nullopt;
    }
    if (at != line.size())
        return std::nullopt;
    return challenge;
}

// The characters that the challenge asked for; none when a position lies beyond the password,
// or when a plain-password station has an empty password.
std::optional<std::string> expectedResponse(const PendingChallenge& challenge,
                                            const std::string& password)
{
    if (challenge.plainMark) {
        if (password.empty())
            return std::nullopt;
        return password;
    }
    std::string response;
    for (const std::size_t position : challenge.positions) {
        if (position > password.size())
            return std::nullopt;
        response += password[position - 1];
    }
    return response;
}

// The system's random source: an eavesdropper who heard one answer, or who knows the clock,
// cannot tell which positions a later challenge asks for. One read of the source seeds the
// generator; where it fails, the standard library's random device takes its place.
std::mt19937 randomGenerator()
{
    std::array<std::uint32_t, 8> words{};
    ssize_t count;
    do {
        count = ::getrandom(words.data(), sizeof words, 0);
    } while (count < 0 && errno == EINTR);
    if (count != static_cast<ssize_t>(sizeof words)) {
        std::random_device device;
        for (std::uint32_t& word : words)
            word = device();
    }
    std::seed_seq seed(words.begin(), words.end());
    return std::mt19937(seed);
}

// The ranks, among the characters of the password that are not spaces, of the five positions of a
// challenge. With five such characters or more the five are different ones, every set of five
// equally likely and shown in any order: an overheard answer gives away five characters, and the
// next challenge cannot be answered from four of them alone. With fewer, each is drawn on its own
// among them and positions repeat.
std::array<std::size_t, 5> drawRanks(std::size_t drawableCount, std::mt19937& generator)
{
    std::array<std::size_t, 5> ranks{};
    if (drawableCount < ranks.size()) {
        std::uniform_int_distribution<std::size_t> draw(0, drawableCount - 1);
        for (std::size_t& rank : ranks)
            rank = draw(generator);
        return ranks;
    }
    // Each is drawn among the ranks not taken yet, counted past the taken ones in ascending order.
    std::array<std::size_t, 5> taken{};
    for (std::size_t index = 0; index < ranks.size(); ++index) {
        std::uniform_int_distribution<std::size_t> draw(0, drawableCount - 1 - index);
        std::size_t rank = draw(generator);
        for (std::size_t earlier = 0; earlier < index && taken[earlier] <= rank; ++earlier)
            ++rank;
        ranks[index] = rank;
        taken[index] = rank;
        std::sort(taken.begin(), taken.begin() + index + 1);
    }
    return ranks;
}

// The position, counted from 1, of the character of the given rank among those that are not
// spaces.
std::size_t positionOfRank(std::string_view password, std::size_t rank)
{
    for (std::size_t index = 0; index < password.size(); ++index) {
        if (password[index] != ' ' && rank-- == 0)
            return index + 1;
    }
    return password.size();
}

void showNewUserText(const GatekeeperConfig& config)
{
    showTextFile(isFrench(config) ? "PSWD.NOV" : "PSWD.NEW");
}

// The first run of a connection, on one of the first-run paths.
Verdict runFirstRun(PasswordPath path, const PasswordLookup& lookup, const CallArgs& args,
                    const GatekeeperConfig& config)
{
    // A challenge left by a connection that ended before its reply must not answer this one.
    deleteFile(args.pendingFileName);
    if (path == PasswordPath::RefuseNotListed)
        return refuseNotListed(args, config);
    if (path != PasswordPath::ChallengeByPositions && path != PasswordPath::PlainChallenge)
        return Verdict::Admit;
    issueChallenge(passwordInForce(lookup), lookup.plainPassword, config.challengePrompt,
                   args.pendingFileName);
    return Verdict::AskAgain;
}

Verdict checkAnswer(const PasswordLookup& lookup, const CallArgs& args,
                    const GatekeeperConfig& config)
{
    const std::optional<PendingChallenge> challenge = readPendingChallenge(args.pendingFileName);
    const std::string& password = passwordInForce(lookup);
    if (isMasterPassword(args.replyText, config.masterPassword))
        return Verdict::Admit;
    if (challenge) {
        const std::optional<std::string> response = expectedResponse(*challenge, password);
        if (response && args.replyText == *response)
            return Verdict::Admit;
    }
    const bool french = isFrench(config);
    switch (wrongReplyPath(lookup, args.callCounter)) {
    case WrongReplyPath::RefuseBbs:
        raiseNotice(NoticeKind::BadBbsPassword, args, config);
        return Verdict::Disconnect;
    case WrongReplyPath::RefuseAccess:
        writeLine(french ? "Acces refuse." : "Access denied.");
        raiseNotice(NoticeKind::IllegalAccess, args, config);
        return Verdict::Disconnect;
    case WrongReplyPath::RefuseNotListed:
        return refuseNotListed(args, config);
    case WrongReplyPath::ChallengeAgain:
        break;
    }
    writeLine(french ? "Mauvais code d'acces!" : "Bad password!");
    writeLine(french ? "Essayez de nouveau." : "Try again.");
    issueChallenge(password, lookup.plainPassword, config.challengePrompt, args.pendingFileName);
    return Verdict::AskAgain;
}

} // namespace

void issueChallenge(const std::string& password, bool plainPassword,
                    const std::string& challengePrompt, const std::string& pendingFileName)
{
    if (!plainPassword && !hasPositionToDraw(password))
        return;
    // A link in the place of the challenge file is none of ours: the challenge is still shown,
    // and its answer run finds no valid challenge.
    TextWriter pending = openTextWriter(pendingFileName, OpenMode::Output, Links::Refuse);
    if (plainPassword) {
        writeLine(pending, "**");
        (void)closeFile(pending);
        return;
    }
    const std::size_t drawableCount =
        password.size() -
        static_cast<std::size_t>(std::count(password.begin(), password.end(), ' '));
    std::mt19937 generator = randomGenerator();
    const std::array<std::size_t, 5> ranks = drawRanks(drawableCount, generator);
    writeText(challengePrompt);
    std::string positions;
    for (const std::size_t rank : ranks) {
        const std::size_t position = positionOfRank(password, rank);
        writeText(formatNumber(static_cast<std::int32_t>(position)) + " ");
        if (!positions.empty())
            positions += ' ';
        positions += std::to_string(position);
    }
    writeLine("");
    // Positions only: the file must never give away a character of the password.
    writeLine(pending, positions);
    (void)closeFile(pending);
}

std::optional<PendingChallenge> readPendingChallenge(const std::string& pendingFileName)
{
    std::string line;
    {
        // Positions read through a link would be whatever its target holds.
        TextReader pending = openTextReader(pendingFileName, Links::Refuse);
        LineRead first = readLine(pending);
        // A line too long to hold is no challenge that a run wrote.
        if (!first.cut)
            line = std::move(first.text);
    }
    // A link is removed itself, never the file it names.
    deleteFile(pendingFileName);
    return challengeFrom(line);
}

Verdict runPasswordStage(const RunRoute& route, const CallArgs& args,
                         const GatekeeperConfig& config)
{
    switch (route.password) {
    case PasswordPath::DoorShut:
        // A fault of the sysop's setup: nothing shown, no notice, no file touched.
        return Verdict::Disconnect;
    case PasswordPath::NewUserAdmitted:
        showNewUserText(config);
        return Verdict::Admit;
    case PasswordPath::NewUserRefused:
        showNewUserText(config);
        raiseNotice(NoticeKind::NewUserRefused, args, config);
        return Verdict::Disconnect;
    case PasswordPath::AnswerRun:
        return checkAnswer(route.lookup, args, config);
    case PasswordPath::AdmitByStar:
    case PasswordPath::AdmitNoPassword:
    case PasswordPath::ChallengeByPositions:
    case PasswordPath::PlainChallenge:
    case PasswordPath::RefuseNotListed:
        break;
    }
    return runFirstRun(route.password, route.lookup, args, config);
}

Verdict runPasswordStage(const CallArgs& args, const GatekeeperConfig& config)
{
    // Without QUESTION.NOV among its sources the route passes the run on, as the questionnaire did.
    RouteSources sources = currentDirectorySources(args.callsign);
    sources.questionsExist = {};
    return runPasswordStage(routeOfRun(args, config.exemptGateValue, sources), args, config);
}
