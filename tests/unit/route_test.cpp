// The station's route through a run: which of the BBS directory's files it asks about, and when,
// and what it makes of the answers.
#include "gatekeeper/route.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// A lookup that the search gives, told apart from the empty one of a list not searched.
PasswordLookup listedWithPassword()
{
    PasswordLookup lookup;
    lookup.password = "secret";
    lookup.stationListed = true;
    return lookup;
}

} // namespace

// Each case calls routeOfRun once with two counting callbacks, so it checks the route chosen and
// also that a needed source is asked exactly once and an unneeded one not at all.
TEST(RouteOfRun, AsksEachFileOnlyWhenTheRouteComesToIt)
{
    struct Case {
        std::string name;
        std::int16_t newUser;
        std::int16_t counter;
        std::int16_t gate;
        bool questions; // what the QUESTION.NOV source says, when asked
        // This flag and the next stand for call counts: true means exactly one call, false means
        // none.
        bool questionsAsked;
        bool listSearched;
        QuestionnaireStep step;
        PasswordPath path;
    };
    using Step = QuestionnaireStep;
    using Path = PasswordPath;
    // The exempt gate value is 3.
    const Case cases[] = {
        {"a known station", 0, 0, 1, true, false, true, Step::PassOn, Path::ChallengeByPositions},
        {"a known station's answer", 0, 1, 1, true, false, true, Step::PassOn, Path::AnswerRun},
        {"a new user, questions", 1, 0, 1, true, true, false, Step::Welcome, Path::AdmitNoPassword},
        {"a new user's reply", 1, 2, 1, true, true, false, Step::TakeReply, Path::AdmitNoPassword},
        {"a new user, no questions", 1, 0, 1, false, true, true, Step::PassOn,
         Path::NewUserAdmitted},
        {"gate 0", 0, 0, 0, false, false, false, Step::PassOn, Path::AdmitNoPassword},
        {"the exempt gate", 0, 0, 3, false, false, false, Step::PassOn, Path::AdmitNoPassword},
        {"a new user at the exempt gate", 1, 0, 3, false, true, false, Step::PassOn,
         Path::NewUserAdmitted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallArgs args;
        args.callsign = "N0CALL";
        args.newUserFlag = c.newUser;
        args.callCounter = c.counter;
        args.gateValue = c.gate;
        int questionsAsked = 0;
        int searches = 0;
        // The first callback answers for the questions and the second for the list search. Both
        // capture by reference, so they raise the counters of this turn of the loop.
        const RouteSources sources{[&] {
                                       ++questionsAsked;
                                       return c.questions;
                                   },
                                   [&] {
                                       ++searches;
                                       return listedWithPassword();
                                   }};
        const RunRoute route = routeOfRun(args, 3, sources);
        EXPECT_EQ(questionsAsked, c.questionsAsked ? 1 : 0);
        EXPECT_EQ(searches, c.listSearched ? 1 : 0);
        EXPECT_EQ(route.questionnaire, c.step);
        EXPECT_EQ(route.password, c.path);
        EXPECT_EQ(route.lookup.stationListed, c.listSearched);
    }
}

TEST(RouteOfRun, SourcesNotGivenAreNoQuestionsAndNoListSearched)
{
    CallArgs args;
    args.callsign = "N0CALL";
    args.newUserFlag = 1;
    args.callCounter = 1;
    args.gateValue = 1;
    // A default RouteSources must be usable: the result matches the table's new user whose
    // questions source says false.
    const RunRoute newUser = routeOfRun(args, 3, RouteSources{});
    EXPECT_EQ(newUser.questionnaire, QuestionnaireStep::PassOn);
    EXPECT_EQ(newUser.password, PasswordPath::NewUserAdmitted);

    args.newUserFlag = 0;
    // Only the flag has changed and the counter is still 1, so a known station comes to AnswerRun
    // even with no list to search.
    const RunRoute known = routeOfRun(args, 3, RouteSources{});
    EXPECT_EQ(known.password, PasswordPath::AnswerRun);
    EXPECT_FALSE(known.lookup.stationListed);
}
