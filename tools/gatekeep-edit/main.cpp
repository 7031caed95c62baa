// gatekeep-edit: edits the sysop's DOS files with a Linux editor, as visudo edits sudoers.
#include "tools/gatekeep-edit/edit.hpp"

#include "common/textwrite.hpp"
#include "tools/commandline/commandline.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Turns the command line into one edit request and runs it; the editing, the checks and the
// replacing of the file happen behind runEditRequest. The usage text, the option table and the
// tool's name go to readCommandLine as one description, and it hands the pieces it reads to
// takeArgument. Options are noted as they come, and the file words are then judged against them,
// so the words must come after the last option.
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
changed FILE meanwhile; 3 FILE left as it was because it could not be read,
locked or written, or is larger than 16 MiB; 64 a wrong command line.
)";

enum Option { PrintOption, ImportOption };

// The last column comes back as argument.option, which is how takeArgument tells the options
// apart.
constexpr ToolOption toolOptions[] = {
    {"print", OptionTakes::Nothing, PrintOption},
    {"import", OptionTakes::Value, ImportOption},
};

const ToolCommandLine commandLine{"gatekeep-edit", usageText, toolOptions};

// The two flags are kept beside the request because the mode can be settled only once both options
// have had their chance to appear.
struct ReadRequest {
    EditRequest edit;
    bool printing = false;
    bool importing = false;
};

// Takes one piece of the command line; the problem in words when it is wrong.
std::string takeArgument(ReadRequest& read, const CommandLineArgument& argument)
{
    EditRequest& edit = read.edit;
    if (argument.kind == ArgumentKind::Option) {
        if (argument.option == PrintOption) {
            read.printing = true;
        } else {
            // Whatever is not PrintOption lands here, so a third entry in toolOptions needs a
            // branch of its own. A repeated --import keeps the last value.
            read.importing = true;
            edit.textFile = argument.value;
        }
        return "";
    }
    const std::vector<std::string>& files = argument.words;
    if (read.printing && read.importing)
        return "--print and --import do not go together";
    // The flag tells an empty value from an option not given: with textFile alone, an empty one
    // would fall through to Edit.
    if (read.importing && edit.textFile.empty())
        return "option --import needs a value";
    if (files.empty())
        return "say which FILE";
    if (files.size() > 1)
        return "one FILE only, not also " + files[1];
    edit.file = files.front();
    // An empty word still counts as one, so it passes both size tests above.
    if (edit.file.empty())
        return "say which FILE";
    // At most one flag is set by now, so the order of the tests does not matter. "--import new.txt
    // PSWD.LIS" gives textFile new.txt, file PSWD.LIS and mode Import.
    edit.mode = read.printing    ? EditMode::Print
                : read.importing ? EditMode::Import
                                 : EditMode::Edit;
    return "";
}

} // namespace

int main(int argc, char** argv)
{
    ReadRequest read;
    // The test is whether there is an exit code, not whether it is nonzero: a 0 ends the program
    // too. std::ref is needed because bind_front would otherwise store a copy, and read would stay
    // empty.
    if (const std::optional<int> end =
            readCommandLine(argc, argv, commandLine, std::bind_front(takeArgument, std::ref(read))))
        return *end;
    // A file-size limit (ulimit -f) fails the write, which leaves the file as it was, instead of
    // ending the edit halfway.
    ignoreFileSizeLimit();
    return runEditRequest(read.edit);
}
