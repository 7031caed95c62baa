// The ledger's line for many callsigns at once: for the sysop's tools, which look at every
// station; kept out of ledger.cpp so that GATEKEEP and KITTY, which look up one, do not carry it.
#include "ledger.hpp"

#include <unordered_set>

std::map<std::string, std::size_t> findLedgerLines(const std::vector<std::string_view>& lines,
                                                   const std::set<std::string>& callsigns)
{
    std::unordered_set<std::string_view> wanted;
    std::set<std::size_t> lengths;
    for (const std::string& callsign : callsigns) {
        if (callsign.empty())
            continue;
        wanted.insert(callsign);
        lengths.insert(callsign.size());
    }
    // Each line is looked at once, for every part of it as long as one of the callsigns: the
    // first line that holds a callsign is the one in which it is first found.
    std::map<std::string, std::size_t> found;
    for (std::size_t index = 0; index < lines.size() && found.size() < wanted.size(); ++index) {
        const std::string_view line = lines[index];
        for (std::size_t start = 0; start < line.size(); ++start) {
            for (const std::size_t length : lengths) {
                if (length > line.size() - start)
                    break;
                const std::string_view part = line.substr(start, length);
                if (wanted.count(part) != 0)
                    found.try_emplace(std::string(part), index);
            }
        }
    }
    return found;
}
