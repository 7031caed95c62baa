// Whom the contribution reminder speaks to, and what it tells them.
#include "gatekeeper/reminderrules.hpp"

#include "common/textread.hpp"

bool remindsStation(const std::string& callsign, const GatekeeperConfig& config)
{
    // Without a ledger the contribution system is not in use, so the member list is not read.
    if (!fileExists(config.ledgerPath))
        return false;
    // A member is a station whose callsign stands anywhere in the whole member list; the list is
    // searched block by block, so that a long one never lies in memory whole.
    if (!fileContains(config.memberListPath, callsign))
        return false;
    return !containsCallsign(config.noRemindList, callsign);
}

ReminderDecision reminderFor(const std::optional<LedgerRecord>& record, std::string_view today,
                             FieldSplitter& splitter)
{
    if (!record)
        return {ReminderText::Invitation, 0};
    // A line without a date records no contribution to count from.
    if (record->lastDate.empty())
        return {};
    const std::int32_t elapsed = elapsedDays(record->lastDate, today, splitter);
    if (!isContributionDue(elapsed))
        return {};
    return {ReminderText::Reminder, overdueDays(elapsed)};
}
