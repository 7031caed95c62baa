// The new-user questionnaire: the questions of QUESTION.NOV, one a run, the answers to the sysop.
#pragma once

#include "gatekeeper/callargs.hpp"
#include "gatekeeper/config.hpp"
#include "gatekeeper/route.hpp"

#include <optional>
#include <string>

// Acts on the questionnaire's step of the route (routeOfRun). No verdict for a step that passes
// the run on; otherwise the verdict that ends the run. Counter 0 shows NOUVEAU.BVN and asks again;
// a later run appends its reply to <CALLSIGN>.NOV and shows the next question, or at the end sends
// the answers to the sysop and admits; an empty reply tells the sysop and disconnects. A callsign
// whose answers file would be QUESTION.NOV or PSWD.NOV, and a negative counter (which no question
// matches), disconnect at once with nothing shown and no file touched. When the answers notice
// does not land whole in MAIL.IN the answers file is kept, so that no reply is lost. A reply is
// stored only when the answers file with it stays within 64 KiB, and only lines within the first
// 64 KiB are sent; the questions go on either way. A symbolic link in the place of the answers file
// is not followed: no reply is stored through it, the notice carries no answer, and the link is
// deleted where the file would be.
std::optional<Verdict> runQuestionnaire(QuestionnaireStep step, const CallArgs& args,
                                        const GatekeeperConfig& config);

// Question n (from 1) of QUESTION.NOV, counted from the top over the lines that do not begin with
// "#" (an empty line counts, and completes the questionnaire). Empty text when the file holds fewer
// question lines, is missing or unreadable, or n is below 1. A last line without its line end is
// never a question. A question line longer than lineLengthLimit gives its first lineLengthLimit
// bytes.
std::string nextQuestion(int questionNumber);
