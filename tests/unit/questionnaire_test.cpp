// The questions of QUESTION.NOV as the questionnaire counts them.
#include "gatekeeper/questionnaire.hpp"
#include "tests/unit/testdir.hpp"

#include <vector>

using NextQuestion = InFreshDirectory;

// nextQuestion is given a number and no open file, so each call has to find its question in
// QUESTION.NOV by itself.
TEST_F(NextQuestion, CountsQuestionLinesFromTheTop)
{
    struct Case {
        std::string name;
        std::string content;
        std::vector<std::string> questions;
    };
    // A line is a question only if a CR ends it and that CR is not the file's last byte:
    // "Q1\r\nQ2\r" gives Q1 alone, though "Q1\rQ2\r\n" gives both.
    const Case cases[] = {
        {"plain", "Name?\r\nQTH?\r\n", {"Name?", "QTH?"}},
        {"comments skipped",
         "# one\r\nName?\r\n#\r\n# two\r\nQTH?\r\n# end\r\n",
         {"Name?", "QTH?"}},
        {"empty file", "", {}},
        {"comments only", "# a\r\n# b\r\n", {}},
        {"empty line counts", "Q1\r\n\r\nQ3\r\n", {"Q1", "", "Q3"}},
        {"space before #", " # asked\r\n", {" # asked"}},
        {"last line without line end", "Q1\r\nQ2", {"Q1"}},
        {"last CR is the last byte", "Q1\r\nQ2\r", {"Q1"}},
        {"CR alone ends a line", "Q1\rQ2\r\n", {"Q1", "Q2"}},
        {"LF alone is no line end", "Q1\nQ2\n", {}},
        {"^Z ends the questions", "Q1\r\n\x1AQ2\r\n", {"Q1"}},
        {"bytes kept", "Caf\x82 \"ok\"; \t\r\n", {"Caf\x82 \"ok\"; \t"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putBytes("QUESTION.NOV", c.content);
        const int count = static_cast<int>(c.questions.size());
        // Questions count from 1, so question 1 is compared with questions[0].
        for (int number = 1; number <= count; ++number)
            EXPECT_EQ(nextQuestion(number), c.questions[number - 1]) << "question " << number;
        // Numbers past the end, zero and negatives give "". An empty question line gives "" too,
        // as question 2 of "Q1\r\n\r\nQ3\r\n" does, so the result alone cannot tell the two apart.
        for (const int number : {count + 1, count + 7, 0, -1, -32768})
            EXPECT_EQ(nextQuestion(number), "") << "question " << number;
    }
}

TEST_F(NextQuestion, MissingFileHasNoQuestion)
{
    EXPECT_EQ(nextQuestion(1), "");
    // A directory of that name must read like a missing file, not raise an error.
    std::filesystem::create_directory("QUESTION.NOV");
    EXPECT_EQ(nextQuestion(1), "");
}
