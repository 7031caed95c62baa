// The contribution reminder: overdue members are reminded, members without a ledger line invited.
#include "reminder.hpp"

void runContributionReminder(const std::string&, const GatekeeperConfig&, FieldSplitter&) {}
