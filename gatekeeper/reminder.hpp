// The contribution reminder: overdue members are reminded, members without a ledger line invited.
#pragma once

#include "gatekeeper/config.hpp"

#include "common/fields.hpp"
#include "common/ledger.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// For a member (callsign anywhere in the member list file) who is not on the no-remind list:
// the invitation when the ledger has no line for the station, the reminder with the overdue days
// when its last contribution is more than 365 days old; nothing for a line without a last date.
// Nothing at all when the ledger file does not exist; a missing member list makes nobody a member.
// Runs on every run, never ends the run and writes no file.
void runContributionReminder(const std::string& callsign, const GatekeeperConfig& config,
                             FieldSplitter& splitter);

// True when the reminder speaks to the station at all: the ledger file exists, the callsign stands
// in the member list file and not in the no-remind list.
bool remindsStation(const std::string& callsign, const GatekeeperConfig& config);

// What the reminder tells a station that it speaks to, from the ledger record found for it.
enum class ReminderText {
    Nothing,    // a line without a date, or a contribution that is not due
    Invitation, // no ledger line
    Reminder,   // due: the overdue days
};
struct ReminderDecision {
    ReminderText text = ReminderText::Nothing;
    std::int32_t overdueDays = 0;
};
ReminderDecision reminderFor(const std::optional<LedgerRecord>& record, std::string_view today,
                             FieldSplitter& splitter);
