// QUESTION.NOV and NOUVEAU.BVN: what a new user is asked, and the welcome before the questions.
#include "questionnaire.hpp"

#include "callsigns.hpp"
#include "dosform.hpp"

#include "common/textread.hpp"

#include <algorithm>

namespace {

// A question line that a sysop meant as a comment.
bool looksLikeIndentedComment(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    return text.size() > 1 && text.front() == ' ' && first != std::string::npos &&
           text[first] == '#';
}

// The questions as GATEKEEP counts them: the lines that are no comment, up to the first empty
// one, which ends the questions.
void checkQuestions(CheckRun& run, const DosFile& questions)
{
    const std::vector<DosLine> lines = linesBeforeMark(questions);
    std::size_t count = 0;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string& text = lines[index].text;
        if (isCommentLine(text))
            continue;
        ++count;
        if (looksLikeIndentedComment(text))
            addFinding(run, questions.name, lines[index].editorLine, Severity::Warning,
                       "this line begins with a space and then \"#\": it is a question, not a "
                       "comment; put the \"#\" first");
        if (!text.empty())
            continue;
        const auto later =
            std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(index) + 1, lines.end(),
                         [](const DosLine& each) { return !isCommentLine(each.text); });
        if (later != lines.end())
            addFinding(run, questions.name, lines[index].editorLine, Severity::Warning,
                       "an empty line ends the questions here: question " + std::to_string(count) +
                           " and those below it (from line " + std::to_string(later->editorLine) +
                           ") are never asked; remove the empty line");
        return;
    }
}

// The reply to NOUVEAU.BVN is the first answer that the sysop gets.
void checkWelcomeAsks(CheckRun& run, const DosFile& welcome)
{
    const std::vector<DosLine> shown = linesBeforeMark(welcome);
    const std::string last = shown.empty() ? std::string() : trimmedEnd(shown.back().text);
    if (last.empty() || (last.back() != '?' && last.back() != ':'))
        addFinding(run, welcome.name, shown.empty() ? 1 : shown.back().editorLine,
                   Severity::Warning,
                   "NOUVEAU.BVN does not end with a question, but the new user's reply to it is "
                   "the first answer that the sysop gets (QUESTION.NOV's questions come after "
                   "it); end it with the first question, such as \"Your name?\"");
}

} // namespace

void checkQuestionnaire(CheckRun& run)
{
    const DosFile questions = readFileOf(run, "QUESTION.NOV");
    checkDosForm(run, questions, LastLine::Dropped, false);
    const DosFile welcome = readFileOf(run, "NOUVEAU.BVN");
    checkDosForm(run, welcome, LastLine::Dropped, false);
    if (welcome.state == FileState::Missing)
        addFinding(run, welcome.name, 1, Severity::Warning,
                   "there is no NOUVEAU.BVN: a new user is shown nothing on connecting; write the "
                   "welcome text for new users");
    if (questions.state != FileState::Read)
        return;
    checkQuestions(run, questions);
    if (welcome.state == FileState::Read)
        checkWelcomeAsks(run, welcome);
}
