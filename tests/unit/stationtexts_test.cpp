// gatekeep-host's own lines to the station, in the BBS's language: English, and French in the
// bytes of code page 437 that GATEKEEP's own French texts are written in.
#include "tools/gatekeep-host/stationtexts.hpp"

#include <gtest/gtest.h>

#include <string>

// Each row pairs the expected English and French text with the function that makes the line, and
// the loop calls that function once for each language. The comparison is of the whole string, so
// spacing, code page 437 bytes and line ends all count: the two prompts have no line end, while
// the other lines end with CR LF.
TEST(StationTexts, EachLineInEnglishAndInFrench)
{
    struct Case {
        std::string name;
        std::string english;
        std::string french;
        // A plain function pointer is enough: functions that take only the language go in
        // directly, and those that need a callsign or a number are wrapped in lambdas without
        // captures, which convert to this type.
        std::string (*line)(Language);
    };
    // Some French literals are split right after \x82 because a hex escape takes in every hex
    // digit that follows: the "e" of "essayez" would otherwise become part of the escape.
    const Case cases[] = {
        {"callsign prompt", "Callsign: ", "Indicatif : ", callsignPrompt},
        {"code prompt", "Code: ", "Code : ", codePrompt},
        {"locked, 15 minutes", "VE2SIM is locked out: try again in 15 minutes.\r\n",
         "VE2SIM est bloqu\x82 : r\x82"
         "essayez dans 15 minutes.\r\n",
         [](Language language) { return lockedLine(language, "VE2SIM", 15); }},
        {"locked, 1 minute", "VE2SIM is locked out: try again in 1 minute.\r\n",
         "VE2SIM est bloqu\x82 : r\x82"
         "essayez dans 1 minute.\r\n",
         [](Language language) { return lockedLine(language, "VE2SIM", 1); }},
        {"already connected", "VE2SIM is already connected.\r\n",
         "VE2SIM est d\x82j\x85 connect\x82.\r\n",
         [](Language language) { return alreadyConnectedLine(language, "VE2SIM"); }},
        {"too many connections", "Too many connections from your address.\r\n",
         "Trop de connexions depuis votre adresse.\r\n", tooManyConnectionsLine},
        {"too many new users", "Too many new users just now: please call again later.\r\n",
         "Trop de nouveaux usagers en ce moment : veuillez rappeler plus tard.\r\n",
         tooManyNewUsersLine},
        {"one refused answer", "VE2SIM: 1 refused answer since the last login.\r\n",
         "VE2SIM : 1 r\x82ponse refus\x82"
         "e depuis la derni\x8Are connexion.\r\n",
         [](Language language) {
             // The pair is refused answers, then addresses: with 0 addresses the closing clause is
             // left out.
             return refusedSinceLine(language, "VE2SIM", {1, 0});
         }},
        {"refused answers from addresses",
         "VE2SIM: 3 refused answers since the last login, from 2 addresses.\r\n",
         "VE2SIM : 3 r\x82ponses refus\x82"
         "es depuis la derni\x8Are connexion, de 2 "
         "adresses.\r\n",
         [](Language language) {
             return refusedSinceLine(language, "VE2SIM", {3, 2});
         }},
        {"are you there", "\r\n[Yes]\r\n", "\r\n[Oui]\r\n", presenceLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.line(Language::English), c.english);
        EXPECT_EQ(c.line(Language::French), c.french);
    }
}
