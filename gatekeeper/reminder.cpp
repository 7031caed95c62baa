// The contribution reminder: overdue members are reminded, members without a ledger line invited.
#include "gatekeeper/reminder.hpp"

#include "common/ledger.hpp"
#include "common/numbers.hpp"
#include "common/textwrite.hpp"

#include <cstdint>

namespace {

void writeInvitation(Language language)
{
    if (language == Language::French) {
        writeLine("Chaque usager de ce BBS est invite a verser");
        writeLine("une contribution annuelle pour soutenir le");
        writeLine("financement des equipements du BBS");
        writeLine("Utilez la commande 'MA-PART' pour les details");
        return;
    }
    writeLine("This BBS is funded in part by its users.");
    writeLine("As a user, you are invited to send in your");
    writeLine("annual contribution to sustain the financial");
    writeLine("effort required to keep it running.");
    writeLine("Please use the 'KITTY' command for details.");
}

void writeReminder(Language language, std::int32_t overdue)
{
    if (language == Language::French) {
        writeLine("Votre contribution annuelle est due");
        writeLine("depuis" + formatNumber(overdue) + " jour(s).");
        writeLine("Utilisez la command 'MA-PART' pour les details");
        return;
    }
    writeLine("Your annual contribution is now due");
    writeLine("since" + formatNumber(overdue) + " day(s).");
    writeLine("Use the 'KITTY' command for details");
}

} // namespace

void runContributionReminder(const std::string& callsign, const GatekeeperConfig& config,
                             FieldSplitter& splitter)
{
    if (!remindsStation(callsign, config))
        return;
    const ReminderDecision decision =
        reminderFor(findLedgerRecord(config.ledgerPath, callsign, splitter), todayDate(), splitter);
    if (decision.text == ReminderText::Invitation)
        writeInvitation(config.language);
    else if (decision.text == ReminderText::Reminder)
        writeReminder(config.language, decision.overdueDays);
}
