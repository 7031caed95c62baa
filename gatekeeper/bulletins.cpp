// The welcome bulletins of a connection's first run, and the exempt list.
#include "gatekeeper/bulletins.hpp"

#include "common/textread.hpp"

#include <string>

bool isExempt(std::string_view callsign)
{
    // A blank line names nobody.
    if (callsign.empty())
        return false;
    // Only a line that holds the callsign can be the callsign; the others are passed over in
    // whole blocks. The line that comes with the end-of-input mark never counts.
    TextReader list = openTextReader("EXEMPT.LIS");
    for (;;) {
        const std::optional<LineView> line = findLineContaining(list, callsign);
        if (!line || line->endOfInput)
            return false;
        if (!line->cut && line->text == callsign)
            return true;
    }
}

void showWelcomeBulletins(const CallArgs& args)
{
    if (args.callCounter != 0)
        return;
    // A new user comes this far only when there is no questionnaire to welcome it.
    if (args.newUserFlag != 0)
        showTextFile("NOUVEAU.BVN");
    if (isExempt(args.callsign))
        return;
    // The personal bulletin's existence decides, not its content: an empty one hides COMMUN.BVN.
    const std::string personalBulletin = args.callsign + ".BVN";
    showTextFile(fileExists(personalBulletin) ? personalBulletin : "COMMUN.BVN");
}
