// The decision machinery every learned strategy shares: candidate lists of
// small compiled models (wait rules, urgency, committed and urgent
// locations, clock guards), the best-candidate rule with its ties, the random
// pick, the waiting test and the action windows.

#include "../smc/smc_fixture.h"

#include "base/exceptions.h"
#include "learning/learning_strategy.h"
#include "system/edge_vector.h"
#include "system/symbolic_state.h"
#include "test_values.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using smc_test::SimulatedModel;

using learning_test::inf;

// Writes the candidates in list order, an edge as process.source->target and a null edge as wait.
// Comparing the text therefore checks the order too, and an empty list gives an empty text.
std::string describe(const CandidateList& list)
{
    std::string text;
    for (const ActionCandidate& c : list) {
        if (!text.empty()) {
            text += " ";
        }
        text += c.edge == nullptr ? std::string{"wait"}
                                  : c.edge->process->getName() + "." + c.edge->source->name + "->" +
                                        c.edge->target->name;
    }
    return text;
}

// Method 3 without an under strategy, maximising and without point variables. It serves wherever a
// test needs only the shared decision code and no learning.
std::shared_ptr<AbstractLearningStrategy> naiveStrategy(SimulatedModel& model)
{
    return makeLearningStrategy(model.system.get(), nullptr, 3, false, true);
}

TEST(CandidateList, ConcreteStatesOfSmallModels)
{
    const struct
    {
        std::string name;
        std::string model;
        std::string candidates;
        // The expected maxDelay is 0 where waiting stands alone and where a committed or urgent
        // location forbids time to pass. In the other rows it is infinite, even where the
        // invariant x <= 5 would end the wait sooner.
        double maxDelay;
    } cases[] = {
        {"only controllable edges: no wait candidate",
         "process P() { state a, b, c; init a; trans a -> b { }, a -> c { }; } system P;", "P.a->b P.a->c", inf},
        {"an uncontrollable edge, trivially true invariants: still no wait",
         "process P() { state a, b; init a; trans a -> b { }; }"
         "process Q() { state a, b; init a; trans a -u-> b { guard false; }; } system P, Q;",
         "P.a->b", inf},
        {"an uncontrollable edge with a false guard and an invariant: waiting is a candidate",
         "clock x; process P() { state a, b; init a; trans a -> b { }; }"
         "process Q() { state a { x <= 5 }, b; init a; trans a -u-> b { guard false; }; } system P, Q;",
         "P.a->b wait", inf},
        {"only uncontrollable edges: the wait candidate alone",
         "process Q() { state a, b; init a; trans a -u-> b { }; } system Q;", "wait", 0},
        {"an urgent channel suppresses waiting",
         "clock x; urgent chan c; process P() { state a, b; init a; trans a -> b { sync c!; }; }"
         "process R() { state a, b; init a; trans a -u-> b { sync c?; }; }"
         "process Q() { state a { x <= 5 }, b; init a; trans a -u-> b { guard false; }; } system P, R, Q;",
         "P.a->b", inf},
        {"the same channel not urgent lets the state wait",
         "clock x; chan c; process P() { state a, b; init a; trans a -> b { sync c!; }; }"
         "process R() { state a, b; init a; trans a -u-> b { sync c?; }; }"
         "process Q() { state a { x <= 5 }, b; init a; trans a -u-> b { guard false; }; } system P, R, Q;",
         "P.a->b wait", inf},
        {"receiving edges are no candidates",
         "chan c; process P() { state a, b; init a; trans a -> b { sync c?; }; }"
         "process R() { state a, b; init a; trans a -u-> b { sync c!; }; } system P, R;",
         "wait", 0},
        {"a committed location takes the decision",
         "process P() { state a, b; commit a; init a; trans a -> b { }; }"
         "process Q() { state a, b; init a; trans a -> b { }; } system P, Q;",
         "P.a->b", 0},
        {"an edge whose clock guard opens later is no candidate",
         "clock x; process P() { state a, b; init a; trans a -> b { guard x >= 2; }; }"
         "process Q() { state a { x <= 5 }, b; init a; trans a -u-> b { guard false; }; } system P, Q;",
         "wait", 0},
        {"an urgent location: no waiting, edges due now",
         "clock x; process P() { state a, b; urgent a; init a; trans a -> b { }; }"
         "process Q() { state a { x <= 5 }, b; init a; trans a -u-> b { guard false; }; } system P, Q;",
         "P.a->b", 0},
        {"only controllable edges, an invariant ends the wait: waiting is a candidate",
         "clock x; process P() { state a { x <= 5 }, b, c; init a; trans a -> b { }, a -> c { }; } system P;",
         "P.a->b P.a->c wait", inf},
        {"trivially true invariants and an edge that opens later: waiting is a candidate",
         "clock x; process P() { state a, b, c; init a; trans a -> b { }, a -> c { guard x >= 2; }; } system P;",
         "P.a->b wait", inf},
        {"an edge that opens past the invariant's bound: no waiting",
         "clock x; process P() { state a { x <= 0 }, b, c; init a; trans a -> b { }, a -> c { guard x >= 1; }; }"
         " system P;",
         "P.a->b", inf},
        {"an integer guard that fails drops the edge",
         "int i = 0; process P() { state a, b, c; init a; trans a -> b { guard i == 1; }, a -> c { }; } system P;",
         "P.a->c", inf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedModel model{c.model};
        auto strategy = naiveStrategy(model);
        // The state is the model's initial one with x = 0, which is why a guard x >= 2 is closed
        // while x <= 5 leaves room to wait.
        const CandidateList list = strategy->buildCandidates(model.fresh());
        EXPECT_EQ(describe(list), c.candidates);
        EXPECT_EQ(list.maxDelay, c.maxDelay);
        for (const ActionCandidate& candidate : list) {
            // Candidates leave the builder with the neutral value 1 and count 0, before any
            // learner has scored them.
            EXPECT_EQ(candidate.value, 1);
            EXPECT_EQ(candidate.count, 0u);
            EXPECT_LE(candidate.delay, 0);
        }
    }
}

TEST(CandidateList, SymbolicStatesOfSmallModels)
{
    const struct
    {
        std::string name;
        std::string model;
        // Whether time passes in the zone before the candidates are built. The two rows with the
        // guard x >= 2 differ in this alone: at x = 0 the guard misses the zone, and after the
        // delay it meets it.
        bool delayed;
        std::string candidates;
    } cases[] = {
        {"no controllable edge: waiting alone",
         "process Q() { state a, b; init a; trans a -u-> b { }; } system Q;", false, "wait"},
        {"a clock guard that fails in the zone is no candidate",
         "clock x; process P() { state a, b; init a; trans a -> b { guard x >= 2; }; }"
         "process Q() { state a { x <= 5 }, b; init a; trans a -u-> b { guard false; }; } system P, Q;",
         false, "wait"},
        {"a clock guard that meets the delayed zone makes a candidate",
         "clock x; process P() { state a, b; init a; trans a -> b { guard x >= 2; }; }"
         "process Q() { state a { x <= 5 }, b; init a; trans a -u-> b { guard false; }; } system P, Q;",
         true, "P.a->b wait"},
        {"only controllable edges",
         "process P() { state a, b, c; init a; trans a -> b { }, a -> c { }; } system P;", false,
         "P.a->b P.a->c"},
        {"an urgent location cannot wait",
         "process P() { state a, b; urgent a; init a; trans a -u-> b { }; } system P;", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedModel model{c.model};
        auto strategy = naiveStrategy(model);
        SymbolicState* state = model.system->initialSymbolicState();
        ASSERT_NE(state, nullptr);
        if (c.delayed) {
            state->delay();
        }
        // Taken after the optional delay and before the call, so the comparison below shows only
        // what building the candidates did to the zone.
        const dbm::fed_t before = state->getZone();
        const CandidateList list = strategy->buildSymbolicCandidates(*state);
        EXPECT_EQ(describe(list), c.candidates);
        EXPECT_EQ(state->getZone().compareExact(before), dbm::RELATION_EQUAL) << "the zone is left as it was";
        // The state is released by hand in every round, so a fatal assertion added above this line
        // would leave it unreleased.
        state->release();
    }
}

TEST(CandidateList, ASymbolicStateWithAnUnderStrategyIsRefused)
{
    SimulatedModel model{"process P() { state a, b; init a; trans a -> b { }; } system P;"};
    auto under = naiveStrategy(model);
    // The second argument is the under strategy. Creating the pair must succeed, since the refusal
    // is expected only when symbolic candidates are asked for.
    auto strategy = makeLearningStrategy(model.system.get(), under, 3, false, true);
    SymbolicState* state = model.system->initialSymbolicState();
    try {
        strategy->buildSymbolicCandidates(*state);
        ADD_FAILURE() << "no refusal";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Verification of multi-level strategies not supported.");
    }
    // Reached after the exception as well as after a missing refusal, because ADD_FAILURE does not
    // leave the function.
    state->release();
}

TEST(CandidateList, AnUnderStrategyThatIsLearnedRefusesTheFirstDecision)
{
    SimulatedModel model{"process P() { state a, b, c; init a; trans a -> b { }, a -> c { }; } system P;"};
    auto under = naiveStrategy(model);
    auto strategy = makeLearningStrategy(model.system.get(), under, 3, false, true);
    try {
        // Two edges leave a, so there is a real choice to make. The refusal is a RuntimeException,
        // unlike the Bug thrown for symbolic states, and it comes from the decision and not from
        // building the strategy.
        strategy->chooseAction(model.fresh(), 0);
        ADD_FAILURE() << "no refusal";
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "This type of strategy cannot be used in the `under` syntax of learning "
                               "(minE, maxE, minP, maxP) currently.");
    }
}

// Puts the delay last so that it can default to 0, whereas the aggregate itself begins with it.
// The two trailing fields are zero.
ActionCandidate candidate(const Edge* edge, double value, uint64_t count, double delay = 0)
{
    return ActionCandidate{delay, edge, value, count, 0, 0};
}

TEST(BestCandidates, TiesCountsAndWaiting)
{
    Edge e1, e2, e3;
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        std::string name;
        std::vector<ActionCandidate> list;
        // The bound handed to bestCandidates. It is 1 in each row, so the cut at exactly zero,
        // which has its own test, plays no part here.
        double x;
        // The order matters, as the vectors are compared element by element. The result also
        // depends on the order of the input: with equal values and counts 5, 3, 4 only e3 remains,
        // which has neither the largest nor the smallest count.
        std::vector<const Edge*> best;
        // A larger value is better here, whatever the strategy minimises. An empty list leaves the
        // value at minus infinity, so a caller must not read it as a learned score.
        double value;
    } cases[] = {
        {"a larger count replaces the tie", {candidate(&e1, 1, 5), candidate(&e2, 1, 3), candidate(&e3, 1, 4)}, 1,
         {&e3}, 1},
        {"equal counts tie", {candidate(&e1, 2, 1), candidate(&e2, 2, 1), candidate(&e3, 1, 9)}, 1, {&e1, &e2}, 2},
        {"an action replaces waiting of equal value", {candidate(nullptr, 1, 2), candidate(&e1, 1, 2)}, 1, {&e1}, 1},
        {"waiting after an action does not join the tie", {candidate(&e1, 1, 2), candidate(nullptr, 1, 2)}, 1,
         {&e1}, 1},
        {"waiting of a better value wins", {candidate(&e1, 1, 2), candidate(nullptr, 3, 0)}, 1, {nullptr}, 3},
        {"NaN values are passed over", {candidate(&e1, NaN, 0), candidate(&e2, 0.5, 0)}, 1, {&e2}, 0.5},
        {"an empty list", {}, 1, {}, -inf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CandidateList list;
        list.candidates = c.list;
        const BestList best = bestCandidates(list, c.x);
        std::vector<const Edge*> edges;
        // Only the edges are compared, so a null pointer in the expected list stands for waiting.
        for (const ActionCandidate& b : best.candidates) {
            edges.push_back(b.edge);
        }
        EXPECT_EQ(edges, c.best);
        EXPECT_EQ(best.value, c.value);
    }
}

TEST(BestCandidates, WaitingIsCutToABoundOfExactlyZero)
{
    CandidateList list;
    list.candidates = {candidate(nullptr, 1, 0, 4)};
    // A bound of 0 cuts the delay of 4 to 0, but a bound of 2 leaves it at 4. Limiting the delay
    // to a positive bound is therefore left to chooseBest.
    EXPECT_EQ(bestCandidates(list, 0).candidates[0].delay, 0);
    EXPECT_EQ(bestCandidates(list, 2).candidates[0].delay, 4);
}

TEST(ChooseBest, ALoneWaitCandidateWaitsAtMostTheBound)
{
    SimulatedModel model{"process P() { state a; init a; } system P;"};
    auto strategy = naiveStrategy(model);
    CandidateList list;
    list.candidates = {candidate(nullptr, 1, 0, 7)};
    // The delay is the smaller of the candidate's own and the bound: 5 out of 7 and 5, then 7 out
    // of 7 and 9.
    EXPECT_EQ(strategy->chooseBest(list, 5).delay, 5);
    EXPECT_EQ(strategy->chooseBest(list, 9).delay, 7);
}

TEST(ChooseBest, TiesAreDrawnAmongTheBestOnly)
{
    SimulatedModel model{"process P() { state a; init a; } system P;"};
    auto strategy = naiveStrategy(model);
    Edge e1, e2, e3;
    CandidateList list;
    // The edges e1 and e3 share the best value 2, and e2 lies between them, so a draw over a range
    // of positions instead of the tied candidates would show up.
    list.candidates = {candidate(&e1, 2, 0), candidate(&e2, 1, 0), candidate(&e3, 2, 0)};
    std::map<const Edge*, int> seen;
    for (int k = 0; k < 400; ++k) {
        ++seen[strategy->chooseBest(list, 1).edge];
    }
    // Uses count because the index operator would insert e2 with 0.
    EXPECT_EQ(seen.count(&e2), 0u);
    // A fair draw gives about 200 of 400 with a standard deviation of 10, so 120 is far enough
    // below to keep the test from failing by chance.
    EXPECT_GT(seen[&e1], 120);
    EXPECT_GT(seen[&e3], 120);
}

TEST(ChooseRandomly, RouletteAndUniformPicks)
{
    SimulatedModel model{"process P() { state a; init a; } system P;"};
    auto strategy = naiveStrategy(model);
    Edge e1, e2, e3;
    CandidateList list;
    // A zero score is never drawn by a positive total (except at r = 0).
    list.candidates = {candidate(&e1, 0, 0), candidate(&e2, 3, 0), candidate(&e3, 1, 0)};
    std::map<const Edge*, int> seen;
    const int draws = 4000;
    for (int k = 0; k < draws; ++k) {
        ++seen[strategy->chooseRandomly(list, 4, 0).edge];
    }
    EXPECT_LE(seen[&e1], 1);
    // The share of e2 has a standard deviation of about 0.007 over 4000 draws, so 0.04 allows more
    // than five of them.
    EXPECT_NEAR(seen[&e2] / double(draws), 0.75, 0.04);
    // A total of 0: uniform over all three.
    seen.clear();
    for (int k = 0; k < draws; ++k) {
        // With a total of 0 the scores can give no proportions, and the pick falls back to equal
        // chances, although the list still holds 0, 3 and 1.
        ++seen[strategy->chooseRandomly(list, 0, 0).edge];
    }
    for (const Edge* e : {&e1, &e2, &e3}) {
        EXPECT_NEAR(seen[e] / double(draws), 1.0 / 3, 0.04);
    }
    // An infinite total is shared by the infinite scores.
    list.candidates = {candidate(&e1, inf, 0), candidate(&e2, 3, 0), candidate(&e3, inf, 0)};
    seen.clear();
    for (int k = 0; k < 400; ++k) {
        // Shares of an infinite total cannot be computed by division, so the finite score 3 must
        // drop out and the two infinite ones split the draws evenly.
        ++seen[strategy->chooseRandomly(list, inf, 0).edge];
    }
    EXPECT_EQ(seen.count(&e2), 0u);
    EXPECT_GT(seen[&e1], 120);
    EXPECT_GT(seen[&e3], 120);
    // A lone wait candidate waits at most maxDelay.
    list.candidates = {candidate(nullptr, 1, 0, 0)};
    EXPECT_EQ(strategy->chooseRandomly(list, 1, 0).delay, 0);
    // An empty list still yields a candidate, one with a null edge, which reads as waiting.
    EXPECT_EQ(strategy->chooseRandomly(CandidateList{}, 1, 0).edge, nullptr);
}

TEST(ChooseRandomly, StrategiesAndCopiesDrawTheirOwnSequences)
{
    SimulatedModel model{"process P() { state a; init a; } system P;"};
    auto first = naiveStrategy(model);
    auto second = naiveStrategy(model);
    auto copied = first->copy();
    std::vector<double> a, b, c;
    for (int k = 0; k < 8; ++k) {
        // The three generators are drawn from in turn, so a generator shared between two
        // strategies would also give differing numbers. The test rules out equal sequences from
        // equal seeds.
        a.push_back(first->random.uniform01());
        b.push_back(second->random.uniform01());
        c.push_back(copied->random.uniform01());
    }
    EXPECT_NE(a, b);
    // A copy that took over the generator's state would repeat the original's draws number by
    // number.
    EXPECT_NE(a, c);
}

TEST(CanTake, WaitingAndEdgesInConcreteStates)
{
    const struct
    {
        std::string name;
        std::string model;
        bool wait;
        // The upper limit is 0 in committed and urgent locations and infinite in the other rows.
        // That includes the invariant at its limit, where waiting is refused through the return
        // value alone.
        double upper;
    } cases[] = {
        {"committed: no waiting, upper 0", "process P() { state a, b; commit a; init a; trans a -> b { }; } system P;",
         false, 0},
        {"urgent: no waiting", "process P() { state a, b; urgent a; init a; trans a -> b { }; } system P;", false, 0},
        {"trivially true invariants", "process P() { state a, b; init a; trans a -> b { }; } system P;", true, inf},
        {"an invariant with room", "clock x; process P() { state a { x <= 3 }, b; init a; } system P;", true, inf},
        {"an invariant at its limit",
         "clock x; process P() { state a { x <= 0 }, b; init a; } system P;", false, inf},
        {"a stopped clock never reaches its limit",
         "clock x; process P() { state a { x <= 0 && x' == 0 }, b; init a; } system P;", true, inf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedModel model{c.model};
        auto strategy = naiveStrategy(model);
        double lower = 0;
        // Starts at a value that no row expects, so a call that leaves the limit unwritten fails
        // the comparison.
        double upper = -1;
        // A null edge asks about waiting. With x = 0 the invariant x <= 3 has room and x <= 0 has
        // none, unless the rate x' == 0 keeps the clock from moving.
        EXPECT_EQ(strategy->canTake(model.fresh(), nullptr, &lower, &upper), c.wait);
        EXPECT_EQ(upper, c.upper);
    }
}

TEST(CanTake, AnEdgeIsTakenWhenItsClockGuardHolds)
{
    SimulatedModel model{"clock x; process P() { state a, b, c; init a; trans a -> b { guard x >= 2; },"
                         " a -> c { guard x <= 2; }; } system P;"};
    auto strategy = naiveStrategy(model);
    ConcreteState& state = model.fresh();
    const auto& edges = model.system->processes[0]->edges;
    // At x = 0 the guard x >= 2 fails and x <= 2 holds. Both limits may be null when only the
    // answer is wanted.
    EXPECT_FALSE(strategy->canTake(state, edges[0].get(), nullptr, nullptr));
    EXPECT_TRUE(strategy->canTake(state, edges[1].get(), nullptr, nullptr));
}

TEST(ActionWindow, BestChoicesAndTheEnvironmentsTransitions)
{
    // At x = 0 the edge to b is open and the edge to c is closed until x = 1. The edge of Q is
    // uncontrollable, so it belongs to the environment.
    SimulatedModel model{"clock x; process P() { state a, b, c; init a; trans a -> b { }, a -> c { guard x >= 1; }; }"
                         "process Q() { state a { x <= 5 }, b; init a; trans a -u-> b { }; } system P, Q;"};
    auto strategy = naiveStrategy(model);
    ConcreteState& state = model.fresh();
    Edge* toB = model.system->processes[0]->edges[0].get();
    Edge* toC = model.system->processes[0]->edges[1].get();
    Edge* env = model.system->processes[1]->edges[0].get();

    // A transition is passed as an array of edges that ends with a null pointer, and leaving out
    // the terminator would let the scan run past the array.
    Edge* taken[] = {toB, nullptr};
    const TransitionWindow window = strategy->transitionWindow(state, taken);
    EXPECT_TRUE(window.valid);
    EXPECT_EQ(window.stay, DBL_MAX);
    // The strategy's own edge is a candidate with delay 0, so it may fire now and at no other
    // time: earliest and latest are both 0.
    EXPECT_EQ(window.earliest, 0);
    EXPECT_EQ(window.latest, 0);

    Edge* closed[] = {toC, nullptr};
    // The edge to c is no candidate in this state, so the window is invalid rather than starting
    // at 1.
    EXPECT_FALSE(strategy->transitionWindow(state, closed).valid);

    Edge* environment[] = {env, nullptr};
    // The strategy has no say over the environment's edge, so its window stays open from 0 to the
    // largest double.
    const TransitionWindow free = strategy->transitionWindow(state, environment);
    EXPECT_TRUE(free.valid);
    EXPECT_EQ(free.earliest, 0);
    EXPECT_EQ(free.latest, DBL_MAX);
}

TEST(ChooseAction, OnlyUncontrollableEdgesMeanWaitingNow)
{
    SimulatedModel model{"process Q() { state a, b; init a; trans a -u-> b { }; } system Q;"};
    auto strategy = naiveStrategy(model);
    // With no controllable edge the list holds the wait candidate alone, and its delay must come
    // back as 0.
    const auto [edge, delay] = strategy->chooseAction(model.fresh(), 0);
    EXPECT_EQ(edge, nullptr);
    EXPECT_EQ(delay, 0);
}

TEST(StateVariables, AnEmptyListGetsTheConstantOne)
{
    SimulatedModel model{"int i = 3; process P() { state a; init a; } system P;"};
    auto strategy = naiveStrategy(model);
    strategy->setStateVariables({}, {});
    // The single expression is the constant, but no name is added for it. Code that pairs
    // expressions with names must therefore expect lists of different lengths.
    ASSERT_EQ(strategy->stateExpressions.size(), 1u);
    EXPECT_TRUE(strategy->stateNames.empty());
    strategy->setPointVariables({}, {});
    // Without point variables there is no value array and the pointer stays null, whereas the
    // state array exists because of the constant.
    EXPECT_EQ(strategy->pointValues, nullptr);
    EXPECT_NE(strategy->stateValues, nullptr);
    EXPECT_TRUE(strategy->isZoneStable());
}

TEST(StateVariables, ReadingAClockMakesTheStrategyClockDependent)
{
    SimulatedModel model{"clock x; int i; process P() { state a; init a; } system P;"};
    auto strategy = naiveStrategy(model);
    const uint32_t x = model.clockIndex("x");
    std::shared_ptr<Expression> clock;
    // Both variables are picked out of the system's list by name, and the assertion below stops
    // the test before a null expression is used.
    std::shared_ptr<Expression> integer;
    for (const std::shared_ptr<Variable>& v : model.system->variables) {
        if (v->getName() == "x") {
            clock = v;
        } else if (v->getName() == "i") {
            integer = v;
        }
    }
    // Index 0 is the reference clock of a difference bound matrix, so a declared clock must have
    // another index.
    ASSERT_NE(x, 0u);
    ASSERT_TRUE(clock && integer);
    strategy->setStateVariables({integer}, {"i"});
    EXPECT_TRUE(strategy->isZoneStable());
    // A clock among the point variables is enough to end the stability, even while the state
    // variables are still the integer alone.
    strategy->setPointVariables({clock}, {"x"});
    EXPECT_FALSE(strategy->isZoneStable());
    strategy->setStateVariables({clock}, {"x"});
    // The order of these calls is the point of the check. Setting an empty list of point variables
    // afterwards must not clear the clock dependence that came from the state variables.
    strategy->setPointVariables({}, {});
    EXPECT_FALSE(strategy->isZoneStable());
}

}  // namespace
