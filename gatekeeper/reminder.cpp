// The contribution reminder: overdue members are reminded, members without a ledger line invited.
#include "reminder.hpp"

#include "../common/ledger.hpp"
#include "../common/numbers.hpp"
#include "../common/textread.hpp"
#include "../common/textwrite.hpp"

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
    // Without a ledger the contribution system is not in use, so the member list is not read.
    if (!fileExists(config.ledgerPath))
        return;
    // A member is a station whose callsign stands anywhere in the whole member list; the list is
    // searched block by block, so that a long one never lies in memory whole.
    if (!fileContains(config.memberListPath, callsign))
        return;
    if (containsCallsign(config.noRemindList, callsign))
        return;
    const std::optional<LedgerRecord> record =
        findLedgerRecord(config.ledgerPath, callsign, splitter);
    if (!record) {
        writeInvitation(config.language);
        return;
    }
    // A line without a date records no contribution to count from.
    if (record->lastDate.empty())
        return;
    const std::int32_t elapsed = elapsedDays(record->lastDate, todayDate(), splitter);
    if (isContributionDue(elapsed))
        writeReminder(config.language, overdueDays(elapsed));
}
