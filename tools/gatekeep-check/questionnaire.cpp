// QUESTION.NOV and NOUVEAU.BVN: what a new user is asked, and the welcome before the questions.
#include "tools/gatekeep-check/questionnaire.hpp"

#include "tools/gatekeep-check/bulletins.hpp"
#include "tools/gatekeep-check/callsigns.hpp"
#include "tools/gatekeep-check/directory.hpp"
#include "tools/gatekeep-check/dosform.hpp"

#include "common/textread.hpp"
#include "tools/host/dialogue.hpp"

#include <algorithm>

namespace {

// A question line that a sysop meant as a comment.
bool looksLikeIndentedComment(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    return text.size() > 1 && text.front() == ' ' && first != std::string::npos &&
           text[first] == '#';
}

// A new user's dialogue takes a run for the welcome, one for each question and one that takes the
// last answer: a questionnaire that needs more runs than gatekeep-host allows a connection, or a
// call counter beyond what GATEKEEP reads (a 16-bit number, so 32767), never ends in Admit.
// `lineOfQuestion` gives the line of a question by its number, once the lines are read.
struct DialogueBound {
    std::size_t questions = 0; // the most questions that still end in Admit
    std::size_t lastShown = 0; // the question shown by the last run allowed
    bool byTheHost = false;    // gatekeep-host's bound comes first, not GATEKEEP's counter
};

DialogueBound dialogueBound()
{
    constexpr std::size_t largestCounter = 32767;
    const auto hostRuns = static_cast<std::size_t>(defaultMaximumRuns);
    // The run with counter c shows question c; the last run allowed has counter hostRuns - 1.
    if (hostRuns - 1 < largestCounter)
        return {hostRuns - 2, hostRuns - 1, true};
    return {largestCounter - 1, largestCounter, false};
}

void checkDialogueBound(CheckRun& run, const DosFile& questions, std::size_t count,
                        std::size_t lastShownLine)
{
    const DialogueBound bound = dialogueBound();
    if (count <= bound.questions)
        return;
    const std::string asked = "a new user is asked " + std::to_string(count) + " questions";
    const std::string shown = std::to_string(bound.lastShown);
    if (bound.byTheHost)
        addFinding(run, questions.name, lastShownLine, Severity::Note,
                   asked + ", which takes " + std::to_string(count + 2) +
                       " runs of GATEKEEP (the welcome, one a question, and the run that takes "
                       "the last answer), but gatekeep-host ends a connection after " +
                       std::to_string(defaultMaximumRuns) +
                       " runs (its --max-runs default): the station is cut off at question " +
                       shown + ", here, with no notice to the sysop, and its " + shown +
                       " replies stay in CALLSIGN.NOV; ask at most " +
                       std::to_string(bound.questions) + " questions, or raise --max-runs");
    else
        addFinding(run, questions.name, lastShownLine, Severity::Note,
                   asked + ", but GATEKEEP's call counter, which numbers the question to show, "
                           "stops at 32767 (16 bits): question 32767, here, is the last ever "
                           "shown, and the questionnaire is never complete; ask at most 32766 "
                           "questions");
}

// A terminal line holds 80 characters, and a line of 80 makes most terminals wrap before the
// reply is typed: a question is written on 79 at most.
constexpr std::size_t terminalLineLength = 79;

// What the new user sees of question `number`: a line of spaces, or a question longer than a line.
void checkQuestionShape(CheckRun& run, const DosFile& questions, const DosLine& line,
                        std::size_t number)
{
    const std::string question = "question " + std::to_string(number);
    if (line.text.find_first_not_of(' ') == std::string_view::npos)
        addFinding(run, questions.name, line.editorLine, Severity::Warning,
                   question +
                       " is made of spaces only: the new user sees a blank line, and the Enter "
                       "that answers it sends an empty reply, which ends the questionnaire and "
                       "the connection; write the question, or remove the line");
    else if (line.text.size() > terminalLineLength)
        addFinding(run, questions.name, line.editorLine, Severity::Warning,
                   question + " is " + std::to_string(line.text.size()) +
                       " characters long, more than the " + std::to_string(terminalLineLength) +
                       " of a terminal line: the new user's terminal breaks it where it will, and "
                       "the reply is typed below it; ask it in " +
                       std::to_string(terminalLineLength) + " characters or fewer");
}

// The questions as GATEKEEP counts them: the lines that are no comment, up to the first empty
// one, which ends the questions.
void checkQuestions(CheckRun& run, const DosFile& questions)
{
    const std::size_t lastShown = dialogueBound().lastShown;
    std::size_t asked = 0;
    std::size_t lastShownLine = 0;
    std::size_t emptyLine = 0; // the empty line that ended the questions
    std::size_t laterLine = 0; // the first question line below it
    forEachLine(questions, LineLoop::UntilMark, [&](const DosLine& line) {
        const std::string text(line.text);
        if (isCommentLine(text))
            return true;
        if (emptyLine != 0) {
            laterLine = line.editorLine;
            return false;
        }
        if (looksLikeIndentedComment(text))
            addFinding(run, questions.name, line.editorLine, Severity::Warning,
                       "this line begins with a space and then \"#\": it is a question, not a "
                       "comment; put the \"#\" first");
        if (text.empty()) {
            emptyLine = line.editorLine;
            return true;
        }
        if (line.cut)
            checkLongLine(run, questions, line, Severity::Warning,
                          "GATEKEEP asks the question with its first " +
                              std::to_string(lineLengthLimit) + " bytes only");
        else
            checkQuestionShape(run, questions, line, asked + 1);
        if (++asked == lastShown)
            lastShownLine = line.editorLine;
        return true;
    });
    if (laterLine != 0)
        addFinding(run, questions.name, emptyLine, Severity::Warning,
                   "an empty line ends the questions here: question " + std::to_string(asked + 1) +
                       " and those below it (from line " + std::to_string(laterLine) +
                       ") are never asked; remove the empty line");
    if (asked >= lastShown)
        checkDialogueBound(run, questions, asked, lastShownLine);
}

// The reply to NOUVEAU.BVN is the first answer that the sysop gets.
void checkWelcomeAsks(CheckRun& run, const DosFile& welcome)
{
    std::string last;
    std::size_t lastLine = 0;
    forEachLine(welcome, LineLoop::UntilMark, [&](const DosLine& line) {
        last = trimmedEnd(std::string(line.text));
        lastLine = line.editorLine;
        return true;
    });
    if (last.empty() || (last.back() != '?' && last.back() != ':'))
        addFinding(run, welcome.name, lastLine == 0 ? 1 : lastLine, Severity::Warning,
                   "NOUVEAU.BVN does not end with a question, but the new user's reply to it is "
                   "the first answer that the sysop gets (QUESTION.NOV's questions come after "
                   "it); end it with the first question, such as \"Your name?\"");
}

} // namespace

void checkQuestionnaire(CheckRun& run)
{
    const DosFile questions = readFileOf(run, "QUESTION.NOV");
    const bool questionsRead =
        checkDosForm(run, questions, LastLine::Dropped, Stake::Text).contentChecked;
    const DosFile welcome = readFileOf(run, "NOUVEAU.BVN");
    const bool welcomeRead =
        checkDosForm(run, welcome, LastLine::Dropped, Stake::Text).contentChecked;
    if (welcome.state == FileState::Missing) {
        const std::string note = otherCaseNote(run, welcome.name);
        addFinding(run, welcome.name, 1, Severity::Warning,
                   "there is no NOUVEAU.BVN: a new user is shown nothing on connecting" +
                       (note.empty() ? "; write the welcome text for new users" : note));
    }
    if (welcomeRead)
        checkSendingTime(run, welcome, "every new user, on connecting");
    if (!questionsRead)
        return;
    checkQuestions(run, questions);
    if (welcomeRead)
        checkWelcomeAsks(run, welcome);
}
