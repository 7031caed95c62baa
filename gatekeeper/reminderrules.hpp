// Whom the contribution reminder speaks to, and what it tells them: the rules that the stage and
// gatekeep-check share.
#pragma once

#include "gatekeeper/config.hpp"

#include "common/fields.hpp"
#include "common/ledger.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
