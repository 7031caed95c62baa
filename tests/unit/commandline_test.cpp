// The tools' one command-line reader: what each handler is given and in which order, the words
// gathered or taken one by one, an option that takes the rest, and what the reader answers itself
// (-h, --help, --version, a wrong command line) on the standard streams.
#include "tools/commandline/commandline.hpp"

#include "common/version.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Lists of words are run through readCommandLine as if a shell had passed them, and what the
// handler got, the result and both output streams are compared with what is expected. readWords
// builds the argument array, captures the streams and supplies a handler that notes each piece as
// text through describe and refuses certain ones. The result is empty when the tool may go on, or
// else the exit status: 0 after help or version, 64 for a wrong command line. These values are the
// numbers that the option table ties to its names.
enum Option { DirOption, DryOption, FlagOption, RunOption };

// "dir" and "dry" share their first letter on purpose: "--d" fits both and is ambiguous, while
// "--di" can be completed to "--dir".
constexpr ToolOption toolOptions[] = {
    {"dir", OptionTakes::Value, DirOption},
    {"dry", OptionTakes::Nothing, DryOption},
    {"flag", OptionTakes::Nothing, FlagOption},
    {"run", OptionTakes::Rest, RunOption},
};

std::string joined(const std::vector<std::string>& words)
{
    // A space goes before each word, so no words give "end:" and the words a and b give "end: a
    // b".
    std::string text;
    for (const std::string& word : words)
        text += " " + word;
    return text;
}

// What the handler was given, one line a piece: "--dir=bbs", "word a", "rest: b c",
// "end: a b". It refuses a value "bad", and more than three words at the end.
std::string describe(const CommandLineArgument& argument)
{
    switch (argument.kind) {
    case ArgumentKind::Option:
        // An option without a value still shows its equals sign, as in "--flag=". The joined words
        // begin with a space, so the value cmd followed by --dir x reads "--run=cmd + --dir x".
        return argument.name + "=" + argument.value +
               (argument.words.empty() ? "" : " +" + joined(argument.words));
    case ArgumentKind::Word:
        return "word " + argument.value;
    case ArgumentKind::Rest:
        return "rest:" + joined(argument.words);
    // End leaves the switch for the return below it, so the function returns text on each path.
    case ArgumentKind::End:
        break;
    }
    return "end:" + joined(argument.words);
}

struct Read {
    // No value means that the command line was read to its end and the tool may go on; otherwise
    // it is the status to exit with.
    std::optional<int> end;
    std::vector<std::string> given;
    std::string output;
    std::string errors;
};

// The words are taken by value because argv needs pointers to writable characters, and they must
// stay alive and unmoved until the reader returns.
Read readWords(std::vector<std::string> words, WordsTaken taken)
{
    std::vector<char*> argv;
    std::string name = "tool";
    argv.push_back(name.data());
    for (std::string& word : words)
        argv.push_back(word.data());
    // The closing null pointer that a real argv has; it is not counted, hence the size less one in
    // the call.
    argv.push_back(nullptr);
    const ToolCommandLine commandLine{"tool", "Usage: tool\n", toolOptions, taken};
    Read read;
    // Both streams are captured before the reader runs, because it prints help and problems
    // itself.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    read.end =
        readCommandLine(static_cast<int>(argv.size()) - 1, argv.data(), commandLine,
                        [&](const CommandLineArgument& argument) -> std::string {
                            // Noted before any refusal, so a refused piece is still the last one
                            // in the list: "--dir bad --flag" leaves "--dir=bad" and no "--flag=".
                            read.given.push_back(describe(argument));
                            // A text that is not empty refuses the piece and becomes the message
                            // on the error stream; an empty one accepts it.
                            if (argument.value == "bad")
                                return "no bad";
                            // Limited to the end piece, so that the words an option takes as its
                            // rest are not counted: "--run" gets four of them in one row.
                            if (argument.words.size() > 3 && argument.kind == ArgumentKind::End)
                                return "too many words";
                            return "";
                        });
    read.output = testing::internal::GetCapturedStdout();
    read.errors = testing::internal::GetCapturedStderr();
    return read;
}

struct Case {
    std::string name;
    std::vector<std::string> words;
    WordsTaken taken;
    std::vector<std::string> given;
    std::optional<int> end;
    std::string errors; // the one line of a wrong command line
};

} // namespace

TEST(CommandLineReader, GivesEachPieceInOrderAndThenTheEnd)
{
    const WordsTaken gathered = WordsTaken::Gathered;
    const WordsTaken oneByOne = WordsTaken::OneByOne;
    // Gathered words arrive together in the end piece, whatever options stood between them; one by
    // one, each arrives in its place, those after "--" arrive as the rest, and the end piece is
    // empty. Reading stops at the first problem or request for help: "--bogus --help" gives 64,
    // while "a b c d --help" gives 0 because the four words would be refused only at the end.
    const Case cases[] = {
        {"options and words between them",
         {"--dir", "bbs", "a", "--flag", "b"},
         gathered,
         {"--dir=bbs", "--flag=", "end: a b"},
         std::nullopt,
         ""},
        {"a value after =, an abbreviation", {"--di=x=y"}, gathered, {"--dir=x=y", "end:"}, {}, ""},
        {"the words after -- as they are",
         {"a", "--", "--flag", "-h"},
         gathered,
         {"end: a --flag -h"},
         std::nullopt,
         ""},
        {"an option that takes the rest",
         {"--flag", "--run", "cmd", "--dir", "x", "--", "-h"},
         gathered,
         {"--flag=", "--run=cmd + --dir x -- -h", "end:"},
         std::nullopt,
         ""},
        {"words one by one, and --",
         {"a", "--flag", "--", "b", "--dir"},
         oneByOne,
         {"word a", "--flag=", "rest: b --dir", "end:"},
         std::nullopt,
         ""},
        {"-- with nothing after it", {"--"}, oneByOne, {"rest:", "end:"}, std::nullopt, ""},
        {"a value that the handler refuses",
         {"--dir", "bad", "--flag"},
         gathered,
         {"--dir=bad"},
         64,
         "tool: no bad; see --help\n"},
        {"--help after words that would be refused",
         {"a", "b", "c", "d", "--help"},
         gathered,
         {},
         0,
         ""},
        {"words refused at the end",
         {"a", "b", "c", "d"},
         gathered,
         {"end: a b c d"},
         64,
         "tool: too many words; see --help\n"},
        {"an unknown option before --help",
         {"--bogus", "--help"},
         gathered,
         {},
         64,
         "tool: unknown option --bogus; see --help\n"},
        {"an ambiguous beginning",
         {"--d", "x"},
         gathered,
         {},
         64,
         "tool: ambiguous option --d; see --help\n"},
        {"a value for an option that takes none",
         {"--flag=1"},
         gathered,
         {},
         64,
         "tool: option --flag takes no value; see --help\n"},
        {"an option without its value",
         {"a", "--dir"},
         oneByOne,
         {"word a"},
         64,
         "tool: option --dir needs a value; see --help\n"},
        {"an unknown letter", {"-x"}, gathered, {}, 64, "tool: unknown option -x; see --help\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readWords(c.words, c.taken);
        EXPECT_EQ(read.given, c.given);
        EXPECT_EQ(read.end, c.end);
        EXPECT_EQ(read.errors, c.errors);
        // Help writes its usage text to standard output, so rows that end with 0 are left out. An
        // empty result also differs from 0 and is checked.
        if (c.end != 0) {
            EXPECT_EQ(read.output, "");
        }
    }
}

TEST(CommandLineReader, AnswersHelpAndVersionItself)
{
    for (const std::string word : {"-h", "--help", "--he"}) {
        SCOPED_TRACE(word);
        // "--flag" has reached the handler by the time help is found, while "--bogus" after it is
        // not looked at, or the result would be 64.
        const Read help = readWords({"--flag", word, "--bogus"}, WordsTaken::Gathered);
        EXPECT_EQ(help.end, 0);
        EXPECT_EQ(help.output, "Usage: tool\n");
        EXPECT_EQ(help.errors, "");
        EXPECT_EQ(help.given, std::vector<std::string>{"--flag="});
    }
    // The handler gets nothing here, not even the end piece, which a tool could take as the signal
    // to start its work.
    const Read version = readWords({"--version"}, WordsTaken::OneByOne);
    EXPECT_EQ(version.end, 0);
    EXPECT_EQ(version.output, "tool " + std::string(packageVersion) + "\n");
    EXPECT_TRUE(version.given.empty());
}

TEST(CommandLineReader, ReportsAProblemInOneLine)
{
    testing::internal::CaptureStderr();
    // The tool's name, the colon and the line end are added to the text, but not the "see --help"
    // that the reader puts after a wrong command line.
    reportProblem("tool", "cannot enter the BBS directory x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tool: cannot enter the BBS directory x\n");
}
