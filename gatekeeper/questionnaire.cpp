// The new-user questionnaire: the questions of QUESTION.NOV, one a run, the answers to the sysop.
#include "questionnaire.hpp"

#include "notices.hpp"

#include "../common/textread.hpp"
#include "../common/textwrite.hpp"

#include <vector>

namespace {

const std::string questionFileName = "QUESTION.NOV";

// The answers file shares its extension with these fixed files, which it must never be.
bool namesFixedFile(const std::string& callsign)
{
    return callsign == "QUESTION" || callsign == "PSWD";
}

void appendAnswer(const std::string& answersFileName, const std::string& reply)
{
    TextWriter answers = openTextWriter(answersFileName, OpenMode::Append);
    writeLine(answers, reply);
    // A reply that does not land is lost; the dialogue goes on with the next question.
    (void)closeFile(answers);
}

// Only lines ended properly are answers: a last line without its line end was never written here.
std::vector<std::string> readAnswers(const std::string& answersFileName)
{
    std::vector<std::string> lines;
    TextReader answers = openTextReader(answersFileName);
    for (;;) {
        LineRead line = readLine(answers);
        if (line.endOfInput)
            break;
        lines.push_back(std::move(line.text));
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

QuestionnaireStep questionnaireStep(const CallArgs& args, bool questionsExist)
{
    if (args.newUserFlag == 0 || !questionsExist)
        return QuestionnaireStep::PassOn;
    if (namesFixedFile(args.callsign))
        return QuestionnaireStep::Refuse;
    // The host never sends one; a reply to no known question is neither recorded nor reported.
    if (args.callCounter < 0)
        return QuestionnaireStep::Refuse;
    if (args.callCounter == 0)
        return QuestionnaireStep::Welcome;
    return QuestionnaireStep::TakeReply;
}

std::optional<Verdict> runQuestionnaire(const CallArgs& args, const GatekeeperConfig& config)
{
    // A station that the host knows never needs the file looked at.
    const bool questionsExist = args.newUserFlag != 0 && fileExists(questionFileName);
    switch (questionnaireStep(args, questionsExist)) {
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

    const std::string answersFileName = args.callsign + ".NOV";
    if (args.replyText.empty()) {
        // The earlier replies go unsent whether or not the sysop hears of the break.
        (void)appendSysopNotice({NoticeKind::NewUserIncomplete, args.callsign, {}}, config);
        deleteFile(answersFileName);
        return Verdict::Disconnect;
    }

    appendAnswer(answersFileName, args.replyText);
    const std::string question = nextQuestion(args.callCounter);
    if (!question.empty()) {
        writeLine(question);
        return Verdict::AskAgain;
    }

    const SysopNotice answers{NoticeKind::NewUserAnswers, args.callsign,
                              readAnswers(answersFileName)};
    // Kept when the sysop did not get them: the next completed questionnaire carries them first.
    if (appendSysopNotice(answers, config))
        deleteFile(answersFileName);
    writeCompletionLines(config);
    return Verdict::Admit;
}
