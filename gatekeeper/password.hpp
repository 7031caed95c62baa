// The station password check: challenges by five positions over successive runs.
#pragma once

#include "gatekeeper/callargs.hpp"
#include "gatekeeper/config.hpp"
#include "gatekeeper/passwordrules.hpp"
#include "gatekeeper/route.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>

// What the pending-response file says the answer run must compare: five positions of the
// password, counted from 1, or the plain mark "**" (the whole password).
struct PendingChallenge {
    bool plainMark = false;
    std::array<std::size_t, 5> positions{};
};

// Draws the positions from a generator seeded from the system's random source and writes the
// pending-response file. A plain-password station gets "**" in the file and nothing on the screen;
// any other gets the prompt and five positions, never on a space, on standard output and in the
// file. A password with at least five characters other than spaces gets five different positions,
// every set of five of them equally likely, in random order; a shorter one gets five positions
// each drawn uniformly among its characters that are not spaces, so that they repeat. A password
// without any character other than a space has no position to draw: nothing is shown or written
// (the stage refuses such a password before). A symbolic link in the place of the file is not
// followed: the challenge is shown, and no file is written.
void issueChallenge(const std::string& password, bool plainPassword,
                    const std::string& challengePrompt, const std::string& pendingFileName);

// Reads the first line of the pending-response file (a line end is not required) and deletes the
// file. None for a missing file, and for anything but "**" or five numbers from 1, digits only
// without leading zeros, separated by single spaces; none too for a first line longer than
// lineLengthLimit. A symbolic link there is not followed: it gives none, and the link itself is
// deleted, never the file that it names.
std::optional<PendingChallenge> readPendingChallenge(const std::string& pendingFileName);

// The last stage of every run that reaches it; always gives the verdict. It takes the password
// path of the route (routeOfRun), with what the route's search of PSWD.LIS found. A list that is
// there but unreadable ends the run with Disconnect before any rule: nothing shown, no notice, no
// file touched.
Verdict runPasswordStage(const RunRoute& route, const CallArgs& args,
                         const GatekeeperConfig& config);

// The stage for a run that the questionnaire passed on, its route found in the current directory.
Verdict runPasswordStage(const CallArgs& args, const GatekeeperConfig& config);
