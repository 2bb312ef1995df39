// Channel priorities and broadcast receivers with clock guards on models
// compiled from text, searched with the components the per-query filter
// choice puts in for them: the priority filter as the copy step, the
// broadcast successor filter, and for the liveness search the special
// liveness transition filter with the blocking successor filter. Verdicts
// are known by hand; each model has a goal that only the right semantics
// keeps out of reach.

#include "compiled_fixture.h"
#include "engine/filters/filter_configuration.h"
#include "engine/filters/model_feature_factories.h"
#include "engine/filters/special_liveness_transition_filter.h"
#include "search_fixture.h"
#include "storage/passed_list.h"
#include "text_models.h"
#include "system/clock_expressions.h"
#include "system/expression.h"
#include "system/system.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Compiled = enginetest::CompiledText;

/// The registry as the filter choice leaves it for the model's features.
FilterConfiguration registryFor(const System& system, bool liveness)
{
    FilterConfiguration registry;
    enginetest::useBreadthFirstSearch(registry);
    registry.setFactory("passed-list",
                        [](const FilterConfiguration*) -> pipeline::Connectable* { return new storage::CSSPassedList; });
    registry.remove("tracestore-filter");
    registry.alias("extrapolation-filter", "local-extrapolation-filter");
    if (system.hasPriorities) {
        registry.setFactory("copy-filter", &makePriorityFilter);
    }
    if (system.broadcastClockGuard) {
        registry.setFactory("successor-filter", &makeSuccessorFilterBroadcast);
    }
    if (liveness && (system.hasPriorities || system.broadcastClockGuard)) {
        registry.setFactory("transition-filter-liveness",
                            !system.hasPriorities ? &SpecialLivenessTransitionFilter::makeWithBroadcast
                            : system.broadcastClockGuard ? &SpecialLivenessTransitionFilter::makeWithPrioritiesAndBroadcast
                                                         : &SpecialLivenessTransitionFilter::makeWithPriorities);
        registry.setFactory("successor-filter-liveness", &makeBlockingSuccessorFilter);
    }
    return registry;
}

/// E<> goal.
bool reachable(Compiled& model, Expression& goal)
{
    return enginetest::searchReachable(registryFor(*model.system, false), *model.system, goal).reached;
}

/// E[] phi.
bool always(Compiled& model, Expression& phi)
{
    return enginetest::searchAlways(registryFor(*model.system, true), *model.system, phi);
}

struct GoalCase
{
    const char* what;
    std::vector<std::pair<std::string, std::string>> at;
    bool reachable;
};

void expectReachability(Compiled& model, const std::vector<GoalCase>& cases)
{
    for (const GoalCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto goal = model.at(c.at);
        EXPECT_EQ(reachable(model, *goal), c.reachable);
    }
}

}  // namespace

// b outranks a. Q takes b only from x >= 2, so P's a is allowed exactly
// while x < 2: `bad` (a taken at x >= 2, seen at once through y <= 0) is out
// of reach.
TEST(CompiledModelFeaturesTest, ChannelPrioritiesWithAClockGuardedHigherChannel)
{
    Compiled model{"clock x, y;\n"
                   "chan a, b;\n"
                   "chan priority a < b;\n"
                   "process P() {\n"
                   "  state p0, pa, pb, bad;\n"
                   "  init p0;\n"
                   "  trans p0 -> pa { sync a!; assign y = 0; },\n"
                   "        p0 -> pb { sync b!; },\n"
                   "        pa -> bad { guard x >= 2 && y <= 0; };\n"
                   "}\n"
                   "process Q() {\n"
                   "  state q0, q1, q2;\n"
                   "  init q0;\n"
                   "  trans q0 -> q1 { sync a?; }, q0 -> q2 { guard x >= 2; sync b?; };\n"
                   "}\n"
                   "system P, Q;\n"};
    ASSERT_TRUE(model.system);
    ASSERT_TRUE(model.system->hasPriorities);
    expectReachability(model, {
                                  {"a before x = 2", {{"P", "pa"}, {"Q", "q1"}}, true},
                                  {"b from x = 2", {{"P", "pb"}, {"Q", "q2"}}, true},
                                  {"a while b is enabled", {{"P", "bad"}}, false},
                              });
}

// Without clocks in the guards: the higher channel always wins, so the lower
// one's loop cannot run for ever (E[]) and is never taken (E<>). The
// invariants make P act within a time unit.
TEST(CompiledModelFeaturesTest, APreemptedLoopIsNoLivenessWitness)
{
    Compiled model{enginetest::models::preemptedLoop};
    ASSERT_TRUE(model.system);
    expectReachability(model, {
                                  {"a is always outranked", {{"P", "pa"}}, false},
                                  {"b is taken", {{"P", "p1"}, {"Q", "q1"}}, true},
                              });
    auto stayP0OrPa = std::make_shared<OrExpr>(model.at({{"P", "p0"}}), model.at({{"P", "pa"}}));
    EXPECT_FALSE(always(model, *stayP0OrPa)) << "E[] (p0 or pa): the a loop is blocked";
    auto anywhere = model.at({});
    EXPECT_TRUE(always(model, *anywhere)) << "E[] true: time diverges in p1";
}

// Two senders of one broadcast, each of which must send by x = 3; R
// receives it in r0 into r1 when x >= 2 and into r2 when x < 2. A send must
// take R along, whichever sender sends and whenever: R is never left in r0
// beside a sender that has sent, and cannot stay in r0 for ever.
TEST(CompiledModelFeaturesTest, GuardedBroadcastReceiversSplitEachSendersZone)
{
    Compiled model{"clock x;\n"
                   "broadcast chan go;\n"
                   "process S() {\n"
                   "  state s0 { x <= 3 }, s1;\n"
                   "  init s0;\n"
                   "  trans s0 -> s1 { sync go!; };\n"
                   "}\n"
                   "process R() {\n"
                   "  state r0, r1, r2;\n"
                   "  init r0;\n"
                   "  trans r0 -> r1 { guard x >= 2; sync go?; }, r0 -> r2 { guard x < 2; sync go?; };\n"
                   "}\n"
                   "S1 = S(); S2 = S();\n"
                   "system S1, S2, R;\n"};
    ASSERT_TRUE(model.system);
    ASSERT_TRUE(model.system->broadcastClockGuard);
    expectReachability(model, {
                                  {"S1 sent, R left behind", {{"S1", "s1"}, {"R", "r0"}}, false},
                                  {"S2 sent, R left behind", {{"S2", "s1"}, {"R", "r0"}}, false},
                                  {"S1 late", {{"S1", "s1"}, {"S2", "s0"}, {"R", "r1"}}, true},
                                  {"S1 early", {{"S1", "s1"}, {"S2", "s0"}, {"R", "r2"}}, true},
                                  {"S2 late", {{"S1", "s0"}, {"S2", "s1"}, {"R", "r1"}}, true},
                                  {"S2 early", {{"S1", "s0"}, {"S2", "s1"}, {"R", "r2"}}, true},
                              });
    auto inR0 = model.at({{"R", "r0"}});
    EXPECT_FALSE(always(model, *inR0)) << "E[] R.r0: the first send takes R along";
    auto notR1 = std::make_shared<OrExpr>(model.at({{"R", "r0"}}), model.at({{"R", "r2"}}));
    EXPECT_TRUE(always(model, *notR1)) << "E[] not R.r1: an early send";
    auto notR2 = std::make_shared<OrExpr>(model.at({{"R", "r0"}}), model.at({{"R", "r1"}}));
    EXPECT_TRUE(always(model, *notR2)) << "E[] not R.r2: a late send";
}

// R receives only from x = 2 on. A send before then leaves R in r0; a send
// after must take R along, which `bad` (a send at x >= 2, seen at once
// through the sender's own y <= 0) beside R in r0 would deny.
TEST(CompiledModelFeaturesTest, AGuardedReceiverMustJoinWhereItsGuardHolds)
{
    Compiled model{"clock x;\n"
                   "broadcast chan go;\n"
                   "process S() {\n"
                   "  clock y;\n"
                   "  state s0, s1, bad;\n"
                   "  init s0;\n"
                   "  trans s0 -> s1 { sync go!; assign y = 0; }, s1 -> bad { guard x >= 2 && y <= 0; };\n"
                   "}\n"
                   "process R() {\n"
                   "  state r0, r1;\n"
                   "  init r0;\n"
                   "  trans r0 -> r1 { guard x >= 2; sync go?; };\n"
                   "}\n"
                   "S1 = S(); S2 = S();\n"
                   "system S1, S2, R;\n"};
    ASSERT_TRUE(model.system);
    ASSERT_TRUE(model.system->broadcastClockGuard);
    expectReachability(model, {
                                  {"S1 early, alone", {{"S1", "s1"}, {"S2", "s0"}, {"R", "r0"}}, true},
                                  {"S1 late, with R", {{"S1", "bad"}, {"R", "r1"}}, true},
                                  {"S1 late, without R", {{"S1", "bad"}, {"R", "r0"}}, false},
                                  {"S2 late, without R", {{"S2", "bad"}, {"R", "r0"}}, false},
                                  {"S2 late after S1 took R", {{"S1", "s1"}, {"S2", "bad"}, {"R", "r1"}}, true},
                              });
}

// Senders that may send only from x = 2 on and must by x = 3: the first
// send takes R along, so R cannot stay in r0 for ever.
TEST(CompiledModelFeaturesTest, LateSendersTakeTheReceiverInTheLivenessSearch)
{
    Compiled model{"clock x;\n"
                   "broadcast chan go;\n"
                   "process S() {\n"
                   "  state s0 { x <= 3 }, s1;\n"
                   "  init s0;\n"
                   "  trans s0 -> s1 { guard x >= 2; sync go!; };\n"
                   "}\n"
                   "process R() {\n"
                   "  state r0, r1;\n"
                   "  init r0;\n"
                   "  trans r0 -> r1 { guard x >= 2; sync go?; };\n"
                   "}\n"
                   "S1 = S(); S2 = S();\n"
                   "system S1, S2, R;\n"};
    ASSERT_TRUE(model.system);
    auto inR0 = model.at({{"R", "r0"}});
    EXPECT_FALSE(always(model, *inR0)) << "E[] R.r0";
    auto inR1 = model.at({{"R", "r1"}});
    auto eitherR = std::make_shared<OrExpr>(inR0, inR1);
    EXPECT_TRUE(always(model, *eitherR)) << "E[] (R.r0 or R.r1)";

    // Senders that must send before R can receive send alone, and both
    // have sent by x = 1: nobody is stuck in s0.
    Compiled early{"clock x;\n"
                   "broadcast chan go;\n"
                   "process S() {\n"
                   "  state s0 { x <= 1 }, s1;\n"
                   "  init s0;\n"
                   "  trans s0 -> s1 { sync go!; };\n"
                   "}\n"
                   "process R() {\n"
                   "  state r0, r1;\n"
                   "  init r0;\n"
                   "  trans r0 -> r1 { guard x >= 2; sync go?; };\n"
                   "}\n"
                   "S1 = S(); S2 = S();\n"
                   "system S1, S2, R;\n"};
    ASSERT_TRUE(early.system);
    auto someoneWaits = std::make_shared<OrExpr>(early.at({{"S1", "s0"}}), early.at({{"S2", "s0"}}));
    EXPECT_FALSE(always(early, *someoneWaits)) << "E[] (S1.s0 or S2.s0)";
    auto r0 = early.at({{"R", "r0"}});
    EXPECT_TRUE(always(early, *r0)) << "E[] R.r0";
}
