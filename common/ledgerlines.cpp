// The ledger's line for many callsigns at once: for the sysop's tools, which look at every
// station; kept out of ledger.cpp so that GATEKEEP and KITTY, which look up one, do not carry it.
#include "common/ledger.hpp"

#include <unordered_set>

LedgerLineFinder ledgerLineFinderFor(const std::set<std::string>& callsigns)
{
    LedgerLineFinder finder;
    for (const std::string& callsign : callsigns) {
        if (callsign.empty())
            continue;
        finder.wanted.insert(callsign);
        finder.lengths.insert(callsign.size());
    }
    return finder;
}

std::vector<std::string> takeLedgerLine(LedgerLineFinder& finder, std::string_view line)
{
    // The line is looked at once, for every part of it as long as one of the callsigns.
    std::vector<std::string> found;
    if (finder.wanted.empty())
        return found;
    for (std::size_t start = 0; start < line.size(); ++start) {
        for (const std::size_t length : finder.lengths) {
            if (length > line.size() - start)
                break;
            const auto wanted = finder.wanted.find(line.substr(start, length));
            if (wanted == finder.wanted.end())
                continue;
            found.emplace_back(*wanted);
            finder.wanted.erase(wanted);
        }
    }
    return found;
}

std::map<std::string, std::size_t> findLedgerLines(const std::vector<std::string_view>& lines,
                                                   const std::set<std::string>& callsigns)
{
    // The first line that holds a callsign is the one in which it is first found.
    LedgerLineFinder finder = ledgerLineFinderFor(callsigns);
    std::map<std::string, std::size_t> found;
    for (std::size_t index = 0; index < lines.size() && !finder.wanted.empty(); ++index) {
        for (std::string& callsign : takeLedgerLine(finder, lines[index]))
            found.emplace(std::move(callsign), index);
    }
    return found;
}
