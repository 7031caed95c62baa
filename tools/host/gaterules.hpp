// What gatekeep-host asks of GATEKEEP's own rules: whether PSWD.LIS has a line of the station's
// own, and whether a run that did not admit was an answer to the password stage.
#pragma once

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

// Whether a run of GATEKEEP with these words (contractWords), which admitted or did not, was a
// refused answer: an answer run of the password stage (a counter of 1 or more, as GATEKEEP reads
// its words) that did not admit: a wrong answer to a challenge, a wrong plain password, a wrong
// master password. A run in which the questionnaire applies, by GATEKEEP's own rule with
// QUESTION.NOV of the BBS directory, is no answer, nor is a first run.
bool isRefusedAnswer(const std::vector<std::string>& runWords, bool admitted,
                     const std::string& directory);
