// GATEKEEP and KITTY answer --help and --version only when that is the whole command line, so
// that no run of the host changes.
#include "tests/e2e/harness.hpp"

TEST(ProgramInfo, HelpAndVersionAlone)
{
    struct Case {
        std::string program;
        std::string argument;
        std::string start;
    };
    const Case cases[] = {
        {"GATEKEEP", "--help", "Usage: GATEKEEP CALLSIGN[-SSID] COUNTER x NEWUSER x GATE"},
        {"GATEKEEP", "--version", "GATEKEEP " GATEKEEP_PACKAGE_VERSION "\n"},
        {"KITTY", "--help", "Usage: KITTY CALLSIGN[-SSID]\n"},
        {"KITTY", "--version", "KITTY " GATEKEEP_PACKAGE_VERSION "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + c.argument);
        Scene scene;
        const RunResult run = runProgram(programPath(c.program), {c.argument}, scene);
        EXPECT_EQ(run.output.rfind(c.start, 0), 0u) << run.output;
        EXPECT_EQ(run.output.find('\r'), std::string::npos);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(filesIn(scene).empty());
    }
}

TEST(ProgramInfo, AnythingMoreIsAHostRun)
{
    // With a second word, "--help" is a first word that begins with "-": an empty callsign,
    // which GATEKEEP disconnects without a word and KITTY greets as nobody.
    Scene scene;
    putFile(scene, "GATEKEEP.CNF", dosText({"English", "VE2SYS"}));
    const SceneFiles before = filesIn(scene);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help", "0"},
                                                      {"--version", "0", "x", "0", "x", "1"},
                                                      {"--help 0 x 0 x 1"}}) {
        SCOPED_TRACE(arguments.front());
        const RunResult gatekeep = runProgram(programPath("GATEKEEP"), arguments, scene);
        EXPECT_SAME_BYTES(gatekeep.output, "");
        EXPECT_EQ(gatekeep.exitCode, 2);
    }
    RunOptions options;
    options.environment = {"KITTY_ROOT=" + scene.dir.string()};
    const RunResult kitty = runProgram(programPath("KITTY"), {"--help", "x"}, scene, options);
    EXPECT_SAME_BYTES(kitty.output, dosText({"KITTY 1.1", "Hi ",
                                             "The annual contribution "
                                             "system is not",
                                             "active presently."}));
    EXPECT_EQ(kitty.exitCode, 0);
    EXPECT_EQ(filesIn(scene), before);
}
