// The host's side of a dialogue with GATEKEEP.
#include "tools/host/dialogue.hpp"

#include <algorithm>

std::optional<Verdict> verdictOfExitCode(int exitCode)
{
    // Any other exit code gives none, which playDialogue takes as a failed run.
    switch (exitCode) {
    case 0:
        return Verdict::Admit;
    case 1:
        return Verdict::AskAgain;
    case 2:
        return Verdict::Disconnect;
    }
    return std::nullopt;
}

bool isGateValue(std::string_view text)
{
    // One minus sign may lead and is not counted: "-12345" passes, while "", "-", "+5" and
    // "123456" do not.
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    return !digits.empty() && digits.size() <= 5 &&
           digits.find_first_not_of("0123456789") == std::string_view::npos;
}

std::vector<std::string> contractWords(const Station& station, int counter,
                                       const std::vector<std::string>& replyWords)
{
    // The program takes these by position, so the order is fixed and the reply's words start at
    // the seventh place.
    std::vector<std::string> words = {
        station.callsign, std::to_string(counter), "x", station.newUser ? "1" : "0", "x",
        station.gate};
    words.insert(words.end(), replyWords.begin(), replyWords.end());
    return words;
}

std::vector<std::string> wordsOfReply(std::string_view reply)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < reply.size()) {
        // Without a further space the word runs to the end of the reply. An empty stretch between
        // two spaces is skipped, so "A  B" gives two words and a reply of spaces gives none.
        const std::size_t end = std::min(reply.find(' ', start), reply.size());
        if (end > start)
            words.emplace_back(reply.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

namespace {

// One run with the words, its end handed to the hooks.
RunEnd playRun(const DialogueHooks& hooks, ProgramStart& start, const OutputSink& passOutput,
               int run, std::vector<std::string> words)
{
    start.words = std::move(words);
    if (hooks.runStarts)
        hooks.runStarts(run, start.words);
    const ProgramRun ran = runProgram(start, passOutput, hooks.onward);
    // The exit code counts only when the run itself did not fail; otherwise the verdict stays
    // empty.
    RunEnd end{ran.failure, ran.exitCode,
               ran.failure.empty() ? verdictOfExitCode(ran.exitCode) : std::nullopt};
    if (hooks.runEnds)
        hooks.runEnds(run, end);
    return end;
}

} // namespace

DialogueResult playDialogue(const DialogueSetup& setup, const DialogueHooks& hooks)
{
    DialogueResult result;
    ProgramStart start;
    start.path = setup.gatekeepPath;
    start.directory = setup.directory;
    start.timeoutSeconds = setup.timeoutSeconds;
    start.quietErrors = setup.quietErrors;
    // An empty sink stands in for a missing hook, so that runProgram gets one it can call.
    const OutputSink passOutput = hooks.passOutput ? hooks.passOutput : [](std::string_view) {};
    std::vector<std::string> replyWords;
    // Stands unless a verdict, a failure or a missing reply sets another end.
    result.end = DialogueEnd::RunLimit;
    for (int run = 1; run <= setup.maximumRuns; ++run) {
        // The run's number counts from 1 but its counter word from 0, hence the run - 1 below.
        result.runs = run;
        result.lastRun =
            playRun(hooks, start, passOutput, run, contractWords(setup.station, run - 1, replyWords));
        if (!result.lastRun.verdict) {
            result.end = DialogueEnd::Failed;
            return result;
        }
        if (*result.lastRun.verdict != Verdict::AskAgain) {
            result.end = *result.lastRun.verdict == Verdict::Admit ? DialogueEnd::Admit
                                                                   : DialogueEnd::Disconnect;
            return result;
        }
        // Leaves before asking for a reply that no further run would get.
        if (run == setup.maximumRuns)
            break;
        // Called without a test, unlike the other hooks, so it must be set wherever a second run
        // is allowed.
        const std::optional<std::string> reply = hooks.takeReply();
        if (!reply) {
            result.end = DialogueEnd::NoReply;
            break;
        }
        // Replaces the earlier reply's words: each run gets only the latest.
        replyWords = wordsOfReply(*reply);
    }
    // The run that the last AskAgain asked for, with an empty reply: its counter is the number of
    // the run that asked.
    std::vector<std::string> closing = contractWords(setup.station, result.runs, {});
    // Reached only after NoReply or RunLimit, as the other ends have returned. If run 3 was the
    // last to ask, the closing run is number 4 with counter 3; lastRun becomes that run's, while
    // the end and the count of 3 stay.
    if (hooks.endsOnEmptyReply && hooks.endsOnEmptyReply(closing)) {
        result.lastRun = playRun(hooks, start, passOutput, result.runs + 1, std::move(closing));
        result.closed = true;
    }
    return result;
}
