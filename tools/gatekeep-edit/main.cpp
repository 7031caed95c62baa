// gatekeep-edit: edits the sysop's DOS files with a Linux editor, as visudo edits sudoers.
#include "tools/gatekeep-edit/edit.hpp"

#include "common/textwrite.hpp"
#include "tools/commandline/commandline.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const usageText =
    R"(Usage: gatekeep-edit FILE
       gatekeep-edit --print FILE
       gatekeep-edit --import TEXTFILE FILE

Edits a file of the BBS directory (code page 437, CR LF line ends) with a Linux
editor: $VISUAL, else $EDITOR, else vi, gets a private copy of it as UTF-8 with
LF line ends. When the editor ends, the text goes back to code page 437 with
CR LF: a last line without a line end stays without one, a ^Z end mark stays,
and a file that was not changed stays byte for byte as it was. Control bytes
show as the characters that code page 437 draws for them (a CR without LF as
U+266A, an LF without CR as U+25D9, ^Z as U+2192), NUL as U+2400, a TAB as a
TAB; each comes back as the byte it was.

A character that code page 437 cannot hold is refused, with its line and
column. The text is then checked as gatekeep-check checks FILE: warnings are
shown, an error stops. On a terminal a refusal asks: edit again, write anyway
(after an error), or quit leaving FILE as it was. When standard input is not a
terminal nothing is asked, FILE is left as it was and the exit code says so.

FILE is replaced whole: a new file beside it, with FILE's owner, group and
mode (a new PSWD.LIS or GATEKEEP.CNF gets 0600, another new file 0660 less the
umask), is renamed over it. MAIL.IN and a station's .PSW and .NOV files are
rewritten in place under GATEKEEP's own lock instead, keeping what GATEKEEP
appends meanwhile. From reading FILE to replacing it, gatekeep-edit holds a
lock (the file .FILE.gatekeep-edit-lock beside it): a second gatekeep-edit of
FILE waits for the first one to end, so neither change is lost.

  --print            write the text of FILE, as the editor gets it, to
                     standard output
  --import TEXTFILE  take TEXTFILE (UTF-8 with LF or CR LF line ends; "-" for
                     standard input) as the new text of FILE, with the same
                     refusals and checks
  --version          the package's version
  --help, -h         this text

FILE may be at most 16 MiB, and a text for it 64 MiB: a larger one is refused
before it is read.

Exit code: 0 FILE replaced, or unchanged; 1 FILE left as it was: a character
or an error refused, the sysop quit, the editor failed, or another program
changed FILE meanwhile; 2 FILE left as it was because it could not be read,
locked or written, or is larger than 16 MiB; 64 a wrong command line.
)";

enum class Request { Run, Help, Version, Wrong };

struct ParsedCommandLine {
    Request request = Request::Run;
    EditRequest edit;
    std::string problem; // Wrong: what is wrong, for the one-line hint
};

enum Option { PrintOption = firstToolOption, ImportOption };

const option longOptions[] = {
    {"help", no_argument, nullptr, helpOption},
    {"version", no_argument, nullptr, versionOption},
    {"print", no_argument, nullptr, PrintOption},
    {"import", required_argument, nullptr, ImportOption},
    {nullptr, 0, nullptr, 0},
};

ParsedCommandLine parseCommandLine(int argc, char** argv)
{
    ParsedCommandLine parsed;
    const auto wrong = [&](const std::string& problem) {
        parsed.request = Request::Wrong;
        parsed.problem = problem;
        return parsed;
    };
    bool printing = false;
    bool importing = false;
    std::vector<std::string> files;
    for (bool restTaken = false; !restTaken;) {
        const CommandLineStep step = nextCommandLineStep(argc, argv, longOptions);
        if (step.kind == StepKind::End)
            break;
        if (step.kind == StepKind::Wrong)
            return wrong(step.problem);
        if (step.kind == StepKind::Word)
            files.push_back(step.value);
        if (step.kind == StepKind::Rest) {
            files.insert(files.end(), argv + optind, argv + argc);
            restTaken = true;
        }
        if (step.kind != StepKind::Option)
            continue;
        if (step.option == helpOption) {
            parsed.request = Request::Help;
            return parsed;
        }
        if (step.option == versionOption) {
            parsed.request = Request::Version;
            return parsed;
        }
        if (step.option == PrintOption) {
            printing = true;
        } else {
            importing = true;
            parsed.edit.textFile = step.value;
        }
    }
    if (printing && importing)
        return wrong("--print and --import do not go together");
    if (importing && parsed.edit.textFile.empty())
        return wrong("option --import needs a value");
    if (files.empty())
        return wrong("say which FILE");
    if (files.size() > 1)
        return wrong("one FILE only, not also " + files[1]);
    parsed.edit.file = files.front();
    if (parsed.edit.file.empty())
        return wrong("say which FILE");
    parsed.edit.mode = printing ? EditMode::Print : importing ? EditMode::Import : EditMode::Edit;
    return parsed;
}

int runTool(int argc, char** argv)
{
    const ParsedCommandLine parsed = parseCommandLine(argc, argv);
    if (parsed.request == Request::Help) {
        std::fputs(usageText, stdout);
        return editDone;
    }
    if (parsed.request == Request::Version) {
        printVersion("gatekeep-edit");
        return editDone;
    }
    if (parsed.request == Request::Wrong) {
        reportWrongCommandLine("gatekeep-edit", parsed.problem);
        return wrongCommandLineExit;
    }
    // A file-size limit (ulimit -f) fails the write, which leaves the file as it was, instead of
    // ending the edit halfway.
    ignoreFileSizeLimit();
    return runEditRequest(parsed.edit);
}

} // namespace

int main(int argc, char** argv)
{
    return runTool(argc, argv);
}
