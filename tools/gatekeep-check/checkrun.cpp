// One run of gatekeep-check: the findings so far, and what the files tell each other's checks.
#include "tools/gatekeep-check/checkrun.hpp"

#include <unistd.h>

void addFinding(CheckRun& run, const std::string& file, std::size_t line, Severity severity,
                const std::string& text)
{
    run.report.findings.push_back({file, line, severity, text});
}

// Goes through visibleText, so control bytes from a file reach a finding only in visible form.
std::string quoted(const std::string& text)
{
    return "\"" + visibleText(text) + "\"";
}

// Three items give "a, b and c", two "a and b", one stands alone, and none gives an empty text.
std::string namedInTurn(const std::vector<std::string>& items)
{
    std::string named;
    for (std::size_t index = 0; index < items.size(); ++index)
        named += (index == 0 ? "" : index + 1 == items.size() ? " and " : ", ") + items[index];
    return named;
}

std::string sourceOf(const CheckRun& run, const std::string& name)
{
    const auto source = run.sources.find(name);
    return source == run.sources.end() ? name : source->second;
}

// The file keeps `name` even when its bytes come from a replacement, so findings still name the
// original.
DosFile readFileOf(const CheckRun& run, const std::string& name)
{
    return readDosFile(sourceOf(run, name), name);
}

// Tests existence, not readability; a symbolic link whose target is missing counts as absent.
bool isThere(const CheckRun& run, const std::string& name)
{
    return access(sourceOf(run, name).c_str(), F_OK) == 0;
}
