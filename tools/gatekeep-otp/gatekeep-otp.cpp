// gatekeep-otp: the sysop enrols a member for one-time codes, takes it out again, lists who has
// a line, and tries a code, in the users file that gatekeep-host --otp reads.
#include "tools/gatekeep-otp/enrolment.hpp"
#include "tools/gatekeep-otp/qrcode.hpp"

#include "tools/commandline/commandline.hpp"
#include "tools/door/callsign.hpp"
#include "tools/door/otp.hpp"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The exit codes besides 0 (done; for test, the code would be accepted), the wrong command
// line's, and the job that could not be done.
constexpr int codeRefused = 1;
constexpr int notDone = jobFailedExit;

// The defaults and ranges told here are set elsewhere and must change together: the digits in
// Enrolment and takeOption, the window in OtpOptions and takeOption, the issuer in runTool.
const char* const usageText =
    R"(Usage: gatekeep-otp --file FILE [--hotp] [--digits N] [--issuer NAME] add CALLSIGN
       gatekeep-otp --file FILE remove CALLSIGN
       gatekeep-otp --file FILE list
       gatekeep-otp --file FILE [--window N] test CALLSIGN [CODE]

Enrols the stations that gatekeep-host --otp FILE asks for a one-time code after GATEKEEP has
admitted them. FILE is liboath's users file, the form that pam_oath and oathtool read: one line
a station, "HOTP/T30/6 CALLSIGN - SECRET" (SECRET in hexadecimal), to which liboath adds the
last code used and its time. Run it as the BBS user (sudo -u bbs) or as root: FILE is read and
changed under gatekeep-host's lock of it, never through a link, and replaced whole by a new one
with mode 0600 that keeps its owner and group (a new FILE made by root gets its directory's).

  add CALLSIGN     makes a secret of 160 bits (getrandom), adds the station's line, and prints
                   the otpauth:// URI and its QR code for the member's authenticator app, and
                   the secret in base32 for a packet terminal's own script (oathtool --base32)
  remove CALLSIGN  takes the station's line out: it is asked for no code any more
  list             the stations that have a line, with the type of their codes
  test CALLSIGN [CODE]
                   whether liboath would accept the code now (read from standard input when it
                   is not given), without using it up

CALLSIGN is taken as gatekeep-host takes it: letters and digits in upper case, an SSID dropped
(one line serves every SSID of a station).

Options:
  --file FILE      the users file of one-time codes (gatekeep-host --otp FILE)
  --hotp           codes by a counter (HOTP, RFC 4226) instead of the clock (TOTP, RFC 6238,
                   a new code every 30 seconds)
  --digits N       the digits of a code: 6 (the default), 7 or 8
  --issuer NAME    the name that the app shows beside the callsign (default GATEKEEP)
  --window N       for test: the steps of 30 seconds before and after now that a code may be
                   from, 0 to 20, as gatekeep-host --otp-window (default 1)
  --version        the package's version
  --help, -h       this text
An option's value may follow it as the next word or after "=" (--file=/srv/bbs/users.oath).

Exit code: 0 when done (for test: the code would be accepted), 1 when test refuses the code,
3 when nothing was done (the reason on standard error), 64 for a wrong command line.
)";

enum class Command { Add, Remove, List, Test };

// What the command line asks for: takeArgument fills it piece by piece, then runTool hands it to
// the command's function. The secret within the enrolment stays empty until addStation makes one.
struct OtpOptions {
    std::string path;
    // The command that changes nothing stands here until takeWords sets the one named.
    Command command = Command::List;
    std::string callsign; // without SSID
    // Set only by a third word after test; without it codeToTest reads standard input.
    std::optional<std::string> code;
    Enrolment enrolment;
    int window = 1;
};

// Each value ties a row of toolOptions to its case in takeOption, so a new option needs all three.
enum Option { FileOption, HotpOption, DigitsOption, IssuerOption, WindowOption };

constexpr ToolOption toolOptions[] = {
    {"file", OptionTakes::Value, FileOption},
    {"hotp", OptionTakes::Nothing, HotpOption},
    {"digits", OptionTakes::Value, DigitsOption},
    {"issuer", OptionTakes::Value, IssuerOption},
    {"window", OptionTakes::Value, WindowOption},
};

// The command and its words come after the options, or among them.
const ToolCommandLine commandLine{"gatekeep-otp", usageText, toolOptions, WordsTaken::Gathered};

// The match is exact, case included: "Add" is none, and takeWords reports it as unknown.
std::optional<Command> commandNamed(const std::string& word)
{
    if (word == "add")
        return Command::Add;
    if (word == "remove")
        return Command::Remove;
    if (word == "list")
        return Command::List;
    if (word == "test")
        return Command::Test;
    return std::nullopt;
}

// Takes the option's value; the problem, or empty.
std::string takeOption(const CommandLineArgument& argument, OtpOptions& options)
{
    switch (argument.option) {
    case FileOption:
        options.path = argument.value;
        break;
    case HotpOption:
        options.enrolment.counter = true;
        break;
    case DigitsOption:
        // Compared as text, so "06" or "+6" is refused and a single digit is left to convert: '8'
        // - '0' is 8.
        if (argument.value != "6" && argument.value != "7" && argument.value != "8")
            return "--digits takes 6, 7 or 8";
        options.enrolment.digits = argument.value[0] - '0';
        break;
    case IssuerOption:
        // An empty name would leave the URI's label as ":CALLSIGN" and its issuer blank.
        if (argument.value.empty())
            return "--issuer needs a name";
        options.enrolment.issuer = argument.value;
        break;
    case WindowOption:
        // The tests before std::stoi keep it from throwing: there is at least one character, at
        // most two, and only digits. "0", "05" and "20" pass; "21", "100" and "-1" do not.
        if (argument.value.empty() || argument.value.size() > 2 ||
            argument.value.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(argument.value) > 20)
            return "--window needs a number of steps from 0 to 20";
        options.window = std::stoi(argument.value);
        break;
    }
    return "";
}

// The words after the options: the command and its callsign (and test's code); the problem, or
// empty.
std::string takeWords(const std::vector<std::string>& words, OtpOptions& options)
{
    if (words.empty())
        return "name a command: add, remove, list or test";
    const std::optional<Command> command = commandNamed(words[0]);
    if (!command)
        return "unknown command " + words[0];
    options.command = *command;
    // The most words, the command itself counted, so that words[most] is the first one too many:
    // "remove CALLSIGN more" has 3 against 2, and words[2] is "more".
    const std::size_t most = *command == Command::List ? 1 : *command == Command::Test ? 3 : 2;
    // Comes before the reading of words[1] below, which must exist by then.
    if (*command != Command::List && words.size() < 2)
        return words[0] + " needs a CALLSIGN";
    if (words.size() > most)
        return "unexpected word " + words[most];
    // Only test can have three words here; for the others the limit above has refused them.
    if (words.size() == 3)
        options.code = words[2];
    if (*command == Command::List)
        return "";
    const CallsignCheck check = checkCallsign(words[1]);
    if (!check.station)
        return "no usable callsign " + words[1] + " (" + check.refusal + ")";
    // The checked callsign takes the place of the typed word, in both fields: add writes the one
    // in the enrolment, remove and test look up the other, and the two must agree.
    options.callsign = check.station->callsign;
    options.enrolment.callsign = options.callsign;
    return "";
}

// Takes one piece of the command line; the problem, or empty.
std::string takeArgument(OtpOptions& options, const CommandLineArgument& argument)
{
    if (argument.kind == ArgumentKind::Option)
        return takeOption(argument, options);
    if (const std::string problem = takeWords(argument.words, options); !problem.empty())
        return problem;
    // A missing option can't be noticed in takeOption, which sees only those that are given. The
    // test stands with the gathered words instead, and counts on the options having been taken by
    // then.
    if (options.path.empty())
        return "name the users file with --file FILE";
    return "";
}

void complain(const std::string& problem)
{
    reportProblem("gatekeep-otp", problem);
}

// What the sysop hands the member: the URI, its QR code, and the secret in base32.
void printEnrolment(const Enrolment& enrolment)
{
    // The same text is drawn and printed, so the code and the line under it can't differ.
    const std::string uri = uriOf(enrolment);
    std::printf("%s has a line in the users file: %d digits, %s.\n\n", enrolment.callsign.c_str(),
                enrolment.digits,
                enrolment.counter ? "a new code each time (HOTP, from counter 0)"
                                  : "a new code every 30 seconds (TOTP)");
    // The drawing ends in a line end of its own, so the "\n" after it leaves a blank line before
    // the URI. Should the text not fit in a QR code, the drawing is empty and the URI is still
    // printed.
    std::printf("For the member's authenticator app, scan:\n\n%s\n%s\n\n",
                qrCodeLines(uri).c_str(), uri.c_str());
    std::printf("For a packet terminal's own script, the secret in base32:\n%s\n",
                base32Of(enrolment.secret).c_str());
}

int addStation(OtpOptions& options)
{
    // Made before the file is touched: when there are no random bytes, nothing has changed.
    options.enrolment.secret = newSecret();
    if (options.enrolment.secret.empty()) {
        complain("the system gives no random bytes for a secret");
        return notDone;
    }
    if (const std::string problem = addLine(options.path, options.enrolment); !problem.empty()) {
        complain(problem);
        return notDone;
    }
    // Printed only once the line is in the file, so that the member is not handed a secret that
    // the file does not hold. This is the one place where the tool shows it; list gives only
    // callsign and type.
    printEnrolment(options.enrolment);
    return 0;
}

// Prints the lines in the order in which they were read, and a file without any gives no output
// and exit code 0.
int listStations(const OtpOptions& options)
{
    const CodeFileRead read = readCodeFile(options.path);
    if (!read.problem.empty()) {
        complain(read.problem);
        return notDone;
    }
    for (const CodeLine& line : read.lines)
        std::printf("%s %s\n", line.callsign.c_str(), line.type.c_str());
    return 0;
}

// The code to test: the one on the command line, or a line of standard input.
std::optional<std::string> codeToTest(const OtpOptions& options)
{
    if (options.code)
        return options.code;
    // The prompt goes to standard error, and only for a terminal, so that standard output holds
    // the verdict alone and a piped code brings no prompt.
    if (::isatty(0))
        std::fputs("Code: ", stderr);
    // Room for 63 characters and the NUL, far more than the 8 digits of the longest code; fgets
    // leaves the rest of a longer line unread.
    char line[64];
    // No input at all is told apart from an empty line: the first ends as a job not done, the
    // second goes on to testCode as an empty code.
    if (std::fgets(line, sizeof line, stdin) == nullptr)
        return std::nullopt;
    std::string code(line);
    // Takes off the line end, a CR before it and trailing spaces: "123456 \r\n" becomes "123456".
    // A code from the command line is passed on as it was given.
    while (!code.empty() && (code.back() == '\n' || code.back() == '\r' || code.back() == ' '))
        code.pop_back();
    return code;
}

int testStation(const OtpOptions& options)
{
    const std::optional<std::string> code = codeToTest(options);
    if (!code) {
        complain("no code on standard input");
        return notDone;
    }
    const CodeCheck check = testCode(options.path, options.callsign, *code, options.window);
    // Each verdict has its own exit code (0, 1 and 3), so a script can tell a refused code from a
    // test that could not be made.
    switch (check.verdict) {
    case CodeVerdict::Accepted:
        std::printf("the code would be accepted now\n");
        return 0;
    case CodeVerdict::Refused:
        std::printf(check.reused ? "the code is used up\n" : "the code is wrong now\n");
        return codeRefused;
    // Leaves the switch for the shared ending below, which reports why the test could not be made.
    case CodeVerdict::Unusable:
        break;
    }
    complain(check.problem);
    return notDone;
}

int runTool(int argc, char** argv)
{
    OtpOptions options;
    // Set before the command line is read, so that --issuer replaces it.
    options.enrolment.issuer = "GATEKEEP";
    // std::ref lets takeArgument fill these very options; bound without it, a copy would be filled
    // and the commands would see the defaults. A value returned here is an exit code that ends the
    // run before any command starts.
    if (const std::optional<int> end = readCommandLine(
            argc, argv, commandLine, std::bind_front(takeArgument, std::ref(options))))
        return *end;
    switch (options.command) {
    case Command::Add:
        return addStation(options);
    case Command::Remove:
        // The secret goes with the line, so enrolling the station again makes a new one.
        if (const std::string problem = removeLines(options.path, options.callsign);
            !problem.empty()) {
            complain(problem);
            return notDone;
        }
        std::printf("%s is asked for no code any more\n", options.callsign.c_str());
        return 0;
    case Command::List:
        return listStations(options);
    case Command::Test:
        return testStation(options);
    }
    // Each command returns above; this gives the function a result for a value outside the enum's
    // names.
    return notDone;
}

} // namespace

int main(int argc, char** argv)
{
    return runTool(argc, argv);
}
