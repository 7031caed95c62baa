// The station's route through a run: the questionnaire first, then, for a run that it passes on,
// the gate and the password path. GATEKEEP's run and its stages act on it, and the tools ask it.
#pragma once

#include "gatekeeper/callargs.hpp"
#include "gatekeeper/passwordrules.hpp"

#include <cstdint>
#include <functional>
#include <string>

// What the questionnaire does with a run.
enum class QuestionnaireStep {
    PassOn,    // not a new user, or no questions: the run goes on to the bulletins
    Refuse,    // a callsign whose answers file would be a fixed file, or a negative counter
    Welcome,   // the first run: NOUVEAU.BVN, then AskAgain
    TakeReply, // a later run: the reply is an answer
};

// The answers file of a new user's questionnaire: the callsign followed by ".NOV"; empty for a
// callsign whose answers file would be a fixed file (QUESTION.NOV, PSWD.NOV), which the
// questionnaire refuses.
std::string answersFileName(const std::string& callsign);

// The step for a run, given whether QUESTION.NOV exists (which only a new user needs to know).
QuestionnaireStep questionnaireStep(const CallArgs& args, bool questionsExist);

// What the route needs to know of the BBS directory, each asked only when the route comes to it:
// whether QUESTION.NOV exists, for a new user alone, and what the search of PSWD.LIS finds for the
// station, only when the questionnaire passes the run on and the gate value asks for the list.
// A source not given counts as no QUESTION.NOV, and as a list not searched.
struct RouteSources {
    std::function<bool()> questionsExist;
    std::function<PasswordLookup()> searchPasswordList;
};

// GATEKEEP's sources: QUESTION.NOV and PSWD.LIS of the current directory, searched for the
// callsign as lookupPassword searches it.
RouteSources currentDirectorySources(const std::string& callsign);

// What a station meets on a run, as far as the questionnaire and the password stage decide it.
struct RunRoute {
    QuestionnaireStep questionnaire = QuestionnaireStep::PassOn;
    // The password stage's path, for a run that the questionnaire passes on.
    PasswordPath password = PasswordPath::AdmitNoPassword;
    // What the search of PSWD.LIS found; empty when the list was not searched.
    PasswordLookup lookup;
};

// The route of a run with these call words: the questionnaire's step and, when that passes the
// run on, the list searched when the gate value asks for it (gateAsksForPasswords), then the
// password path of what the search found (passwordPath).
RunRoute routeOfRun(const CallArgs& args, std::int16_t exemptGateValue,
                    const RouteSources& sources);
