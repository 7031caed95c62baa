// What the hosts ask of GATEKEEP's own rules: whether PSWD.LIS has a line of the station's own,
// whether the questionnaire takes a run or awaits an answer, whether a run that did not admit was
// an answer to the password stage, and the BBS's language.
#pragma once

#include "gatekeeper/config.hpp"

#include <string>
#include <vector>

enum class PasswordListing {
    Listed,     // PSWD.LIS has a line of the station's own: it is never a new user
    NotListed,  // no such line, or no PSWD.LIS
    Unreadable, // PSWD.LIS is there but cannot be read: nothing is known of the station
};

// Searches PSWD.LIS of the BBS directory for the station's own line as GATEKEEP searches it
// (lookupPasswordIn): the first line whose first field, upper-cased, is the callsign (without
// SSID), above a last line without a line end. A missing list lists nobody.
PasswordListing passwordListingOf(const std::string& directory, const std::string& callsign);

// Whether GATEKEEP's questionnaire takes the run with these words (contractWords), by the route of
// the run (routeOfRun), QUESTION.NOV of the BBS directory looked at only for a new user: the run
// of a new user while QUESTION.NOV exists. Such a run compares its reply with nothing: it stores
// it for the sysop (or ends the questionnaire on an empty one), or disconnects whatever it is. The
// reply words play no part: the words of the run that a reply is for, without them, tell it
// before the reply is read.
bool questionnaireTakesRun(const std::vector<std::string>& runWords, const std::string& directory);

// Whether GATEKEEP's questionnaire takes the reply of the run with these words as an answer, by
// its own rule (questionnaireStep): a new user's dialogue in the middle of the questionnaire,
// from the reply to the welcome text on. An empty reply ends such a run as the questionnaire
// ends: the sysop gets the incomplete-answer notice, and the answers file goes.
bool questionnaireAwaitsAnswer(const std::vector<std::string>& runWords,
                               const std::string& directory);

// Whether a run of GATEKEEP with these words (contractWords), which admitted or did not, was a
// refused answer: a run that the route (routeOfRun) takes to the password stage's answer run (a
// counter of 1 or more, as GATEKEEP reads its words) and that did not admit: a wrong answer to a
// challenge, a wrong plain password, a wrong master password. A run that the questionnaire takes
// (questionnaireTakesRun) is no answer, nor is a first run.
bool isRefusedAnswer(const std::vector<std::string>& runWords, bool admitted,
                     const std::string& directory);

// The BBS's language, as GATEKEEP reads it from the first setting of GATEKEEP.CNF in the BBS
// directory (loadConfigFrom): French for a line beginning with F or f, English otherwise and for
// a missing file.
Language bbsLanguage(const std::string& directory);
