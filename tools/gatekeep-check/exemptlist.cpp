// EXEMPT.LIS: the stations that see no bulletin, each a whole line.
#include "tools/gatekeep-check/exemptlist.hpp"

#include "tools/gatekeep-check/callsigns.hpp"
#include "tools/gatekeep-check/dosform.hpp"

#include "common/fields.hpp"
#include "gatekeeper/callargs.hpp"

namespace {

// Strips spaces and TABs in front itself and leaves the end to trimmedEnd. A text of nothing but
// blanks gives an empty string: substr is then asked for the position text.size(), which is
// allowed, where npos would throw.
std::string withoutSpacesAround(const std::string& text)
{
    const std::size_t start = text.find_first_not_of(" \t");
    return trimmedEnd(text.substr(start == std::string::npos ? text.size() : start));
}

// A line that is meant for a station but names nobody: only the whole line equal to the
// callsign exempts it.
void checkExemptLine(CheckRun& run, const std::string& name, const DosLine& line)
{
    // Only lines that are not a plain callsign come here, so a trimmed text that is one differs
    // from the line by its blanks alone.
    const std::string text(line.text);
    const std::string trimmed = withoutSpacesAround(text);
    if (trimmed != text && isPlainCallsign(trimmed)) {
        addFinding(run, name, line.editorLine, Severity::Warning,
                   "the line " + quoted(text) + " has a space or TAB around the callsign, so it " +
                       "names nobody (the whole line must equal the callsign); remove it");
        return;
    }
    // The part before the first "-" is put in upper case before the test, so "n0call-7" gets the
    // SSID finding and not the lower-case one.
    const std::size_t dash = text.find('-');
    if (dash != std::string::npos && isPlainCallsign(upperCase(text.substr(0, dash))))
        addFinding(run, name, line.editorLine, Severity::Warning,
                   "the line " + quoted(text) +
                       " holds an SSID, so it names nobody (the whole line must equal the "
                       "callsign, which has no SSID); write the callsign alone");
    else
        checkLowerCaseCallsigns(run, name, line.editorLine, text, "EXEMPT.LIS");
}

} // namespace

void checkExemptList(CheckRun& run)
{
    const DosFile file = readFileOf(run, "EXEMPT.LIS");
    if (!checkDosForm(run, file, LastLine::Dropped, Stake::Text).contentChecked)
        return;
    // UntilMark keeps back the line that comes with the end mark, in step with LastLine::Dropped
    // above.
    forEachLine(file, LineLoop::UntilMark, [&run, &file](const DosLine& line) {
        if (line.text.empty())
            return true;
        if (isPlainCallsign(line.text)) {
            // The ledger check searches for each callsign gathered in this set.
            run.stations.insert(std::string(line.text));
            return true;
        }
        checkExemptLine(run, file.name, line);
        return true;
    });
}
