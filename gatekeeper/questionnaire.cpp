// The new-user questionnaire: the questions of QUESTION.NOV, one a run, the answers to the sysop.
#include "gatekeeper/questionnaire.hpp"

#include "gatekeeper/notices.hpp"

#include "common/textread.hpp"
#include "common/textwrite.hpp"

#include <cstddef>
#include <vector>

namespace {

const std::string questionFileName = "QUESTION.NOV";

// A station that is not let in yet must not fill the disk, nor a notice the sysop's mail, however
// often it answers or comes back: once the answers file holds this much, it takes no further
// reply. A reply that would not fit whole is not followed by a shorter one that does, so that the
// answers stored still stand in the order of the questions.
constexpr std::size_t answersFileLimit = 64 * 1024;

void appendAnswer(const std::string& answersFileName, const std::string& reply)
{
    // A link in the place of the answers file would carry a station's reply into the file it
    // names: the reply is then lost, as in an answers file that cannot be written.
    TextWriter answers = openTextWriter(answersFileName, OpenMode::Append, Links::Refuse);
    if (answers.descriptor < 0)
        return;
    // The reply goes where any trailing ^Z bytes begin, and they stay where it does not reach.
    if (static_cast<std::size_t>(answers.writeOffset) >= answersFileLimit)
        return;
    writeLine(answers, reply);
    // A reply that does not land is lost; the dialogue goes on with the next question.
    (void)closeFile(answers);
}

// Only lines ended properly are answers: a last line without its line end was never written here.
// The lines that begin before the limit were stored here; what a file left by an earlier program
// holds beyond them is not read, so that the notice stays within the bound.
std::vector<std::string> readAnswers(const std::string& answersFileName)
{
    std::vector<std::string> lines;
    TextReader answers = openTextReader(answersFileName, Links::Refuse);
    std::size_t taken = 0;
    for (;;) {
        const LineView line = readLineView(answers);
        if (line.endOfInput || line.cut)
            break;
        if (taken >= answersFileLimit)
            break;
        taken += line.text.size() + 2;
        lines.emplace_back(line.text);
    }
    return lines;
}

void writeCompletionLines(const GatekeeperConfig& config)
{
    if (config.language == Language::French) {
        writeLine("Merci d'avoir repondu a notre questionnaire.");
        writeLine("73 de la part du sysop @" + config.bbsCallsign);
        return;
    }
    writeLine("Thanks for answering those few questions.");
    writeLine("73 from the sysop @" + config.bbsCallsign);
}

} // namespace

std::string nextQuestion(int questionNumber)
{
    if (questionNumber < 1)
        return {};
    TextReader questions = openTextReader(questionFileName);
    int count = 0;
    for (;;) {
        const LineView line = readLineView(questions);
        if (line.endOfInput)
            return {};
        if (isCommentLine(line.text))
            continue;
        if (++count == questionNumber)
            return std::string(line.text);
    }
}

std::optional<Verdict> runQuestionnaire(QuestionnaireStep step, const CallArgs& args,
                                        const GatekeeperConfig& config)
{
    switch (step) {
    case QuestionnaireStep::PassOn:
        return std::nullopt;
    case QuestionnaireStep::Refuse:
        return Verdict::Disconnect;
    case QuestionnaireStep::Welcome:
        showTextFile("NOUVEAU.BVN");
        return Verdict::AskAgain;
    case QuestionnaireStep::TakeReply:
        break;
    }

    // The step is Refuse for a callsign without an answers file of its own, so there is one here.
    const std::string answers = answersFileName(args.callsign);
    if (args.replyText.empty()) {
        // The earlier replies go unsent whether or not the sysop hears of the break.
        (void)appendSysopNotice({NoticeKind::NewUserIncomplete, args.callsign, {}}, config);
        deleteFile(answers);
        return Verdict::Disconnect;
    }

    appendAnswer(answers, args.replyText);
    const std::string question = nextQuestion(args.callCounter);
    if (!question.empty()) {
        writeLine(question);
        return Verdict::AskAgain;
    }

    const SysopNotice notice{NoticeKind::NewUserAnswers, args.callsign, readAnswers(answers)};
    // Kept when the sysop did not get them: the next completed questionnaire carries them first.
    if (appendSysopNotice(notice, config))
        deleteFile(answers);
    writeCompletionLines(config);
    return Verdict::Admit;
}
