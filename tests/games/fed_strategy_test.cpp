/*
 * Exercises the strategy object of a two-player timed game: how it stores regions of clock values
 * per action, and what it answers when queried. Most tests build a one-state game, feed regions in
 * by hand through add or let collect derive them from stored states, then read back entries,
 * restricted zones or time windows. Each entry has a controller and an opponent side, and the
 * strategy swaps between two tables, so which side, table and phase is active decides the expected
 * result. Regions are mostly intervals of the clock x, with both bounds included.
 */
#include "games/fed_strategy.h"

#include "games/cdd_strategy.h"

#include "base/exceptions.h"
#include "games/strategy_interface.h"
#include "system/concrete_state.h"
#include "system/edge_vector.h"
#include "tests/games/game_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using duel::DuelEntry;
using duel::FedStrategy;
using gametest::anyX;
using gametest::Game;
using gametest::minus;
using gametest::sameSet;
using gametest::unite;
using gametest::xWithin;

/// A game with one stored state (location 0, i = 0), a controllable edge c
/// and an uncontrollable edge u out of it, and a federation strategy.
struct StrategyGame : Game
{
    Edge* c = edge(p, 0, 1, enginetest::EdgeSpec{}.controllable(true));
    Edge* u = edge(p, 0, 2);
    // A transition is a list of edges closed by a null pointer. These members come after c and u
    // because initialisers run in declaration order and read both edges.
    Edge* const controllable[2] = {c, nullptr};
    Edge* const uncontrollable[2] = {u, nullptr};
    // The stored entry supplies the location key, variable key and hash under which add files its
    // regions, so what add stores belongs to this one discrete state.
    DuelEntry* entry = insert(0, 0, anyX()).entry;
    std::shared_ptr<FedStrategy> strategy;

    explicit StrategyGame(bool overlap = false, uint8_t generate = 0, bool buchi = false)
    {
        // The factory returns the base type. The cast yields null if it built another kind of
        // strategy, and the first call through it in a test would then fail.
        strategy = std::dynamic_pointer_cast<FedStrategy>(
            duel::makeDuelStrategy(0, overlap, set, system.get(), generate, buchi));
    }

    // Files a region for one transition on the controller side, or on the opponent side when
    // controller is false. A null transition means waiting, and its region is read back under key
    // 0.
    void add(const dbm::fed_t& region, Edge* const* transition, bool controller = true)
    {
        strategy->addRegion(entry->locKey, entry->varKey, entry->hash, region, duel::actionKey(transition),
                            controller);
    }

    // A concrete state at location 0 in which only the clock x is given a value.
    ConcreteState at(double x)
    {
        ConcreteState s(*system);
        s.setLocation(0, p->locations[0]);
        s.clockValues()[gametest::X] = x;
        return s;
    }

    // Looks up the discrete state through a temporary symbolic state, which is released before
    // returning. The entry belongs to the strategy, so the pointer stays usable after the release.
    // The search covers the current table only, so after swapTables the result can be null
    // although the other table has an entry.
    const FedStrategy::Entry* entryOf()
    {
        SymbolicState* s = state(0, 0, anyX());
        const FedStrategy::Entry* e = strategy->findEntry(*s);
        s->release();
        return e;
    }
};

TEST(DuelStrategy, TheFactoryMakesFederationAndDiagramStrategies)
{
    Game g;
    const std::shared_ptr<duel::Strategy> made = duel::makeDuelStrategy(0, true, g.set, g.system.get(), 1, false);
    ASSERT_TRUE(std::dynamic_pointer_cast<FedStrategy>(made));
    EXPECT_TRUE(made->mayOverlap());
    EXPECT_EQ(made->getGenerateMode(), 1);
    EXPECT_EQ(made->shared_from_this(), made);
    // FAIL leaves the test at once, so it is reached only if the unknown type 2 is accepted
    // without a throw.
    try {
        duel::makeDuelStrategy(2, false, g.set, g.system.get(), 0, false);
        FAIL();
    } catch (const Bug& bug) {
        EXPECT_STREQ(bug.what(), "Unknown strategy type.");
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<duel::CDDStrategy>(
        duel::makeDuelStrategy(1, false, g.set, g.system.get(), 0, false)));
    // The factory needs shared ownership of the system. This one lives on the stack with no
    // shared_ptr owning it, so asking it for a shared pointer throws bad_weak_ptr.
    System loose;
    EXPECT_THROW(duel::makeDuelStrategy(0, false, g.set, &loose, 0, false), std::bad_weak_ptr);
}

TEST(DuelStrategy, TheTableDoublesAtThe256thDiscreteState)
{
    Game g;
    auto strategy = std::dynamic_pointer_cast<FedStrategy>(duel::makeDuelStrategy(0, false, g.set, g.system.get(), 0, false));
    std::vector<uint64_t> handles;
    for (int32_t v = 0; v < 256; ++v) {
        const int32_t values[1] = {v};
        handles.push_back(g.discrete->encodeIntegers(values, static_cast<uint32_t>(v), false).handle);
        // 7919 is odd, so the 256 products all differ in their low eight bits and no two states
        // share a hash. The lookup below has to repeat the same product, not the hash given to
        // encodeIntegers.
        strategy->addRegion(0, handles.back(), static_cast<uint32_t>(v * 7919), xWithin(0, 1), 0, true);
        // The mask is the table size minus one. At v = 254 there are 255 entries and the mask is
        // still 255; v = 255 adds the 256th and the table grows to 512 slots.
        EXPECT_EQ(strategy->currentTable().mask, v < 255 ? 255u : 511u) << v;
    }
    EXPECT_EQ(strategy->currentTable().count, 256u);
    // Every entry is still found after the rehash.
    for (int32_t v = 0; v < 256; ++v) {
        EXPECT_NE(strategy->currentTable().find(static_cast<uint32_t>(v * 7919), 0, handles[v]), nullptr);
    }
    // The test gives back its own handles first, then drops the strategy and the set. A reference
    // still held by any of them would leave the live count above zero.
    for (uint64_t h : handles) {
        g.discrete->releaseIntegers(h);
    }
    strategy.reset();
    g.set.reset();
    EXPECT_EQ(g.liveDiscrete(), 0u);
}

TEST(DuelStrategy, WithoutOverlapEveryPointHasOneAction)
{
    struct Case
    {
        const char* name;
        bool overlap;
        dbm::fed_t second;
        dbm::fed_t waiting;
    };
    // The three regions are 0..5, 3..8 and 0..10, added in that order. Without overlap the second
    // action keeps only 5 < x <= 8, as the first already owns 3..5. With overlap it keeps all of
    // 3..8, so points in 3..5 have two actions. Waiting gets 8 < x <= 10 in both cases, since it
    // only fills what the actions leave.
    const std::vector<Case> cases{
        {"generate-strategy 0", false, minus(xWithin(3, 8), xWithin(0, 5)), minus(xWithin(0, 10), xWithin(0, 8))},
        {"generate-strategy 1", true, xWithin(3, 8), minus(xWithin(0, 10), xWithin(0, 8))},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        StrategyGame g(k.overlap, k.overlap ? 1 : 0);
        // The order of these calls matters: an earlier region takes precedence over a later one,
        // and waiting comes last.
        g.add(xWithin(0, 5), g.controllable);
        g.add(xWithin(3, 8), g.uncontrollable);
        g.add(xWithin(0, 10), nullptr);
        const FedStrategy::Entry* e = g.entryOf();
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(sameSet(e->controller.get(duel::actionKey(g.controllable)), xWithin(0, 5)));
        EXPECT_TRUE(sameSet(e->controller.get(duel::actionKey(g.uncontrollable)), k.second));
        EXPECT_TRUE(sameSet(e->controller.get(0), k.waiting));
        EXPECT_TRUE(e->opponent.isEmpty());
    }
}

TEST(DuelStrategy, TheSecondPhaseIgnoresTheOpponentAndWhatThePreviousTableCovers)
{
    StrategyGame g;
    g.add(xWithin(0, 5), g.controllable);
    // Swapping keeps the first table as the previous one, against which the second phase compares
    // new regions.
    g.strategy->swapTables();
    EXPECT_TRUE(g.strategy->isSecondPhase());
    EXPECT_TRUE(g.strategy->wasSwapped());
    EXPECT_EQ(g.entryOf(), nullptr);  // the new current table is empty

    g.add(xWithin(0, 10), g.uncontrollable, false);
    // 1..4 lies inside the 0..5 of the previous table, so nothing is left to store and no entry is
    // created, not even an empty one.
    g.add(xWithin(1, 4), g.controllable);  // covered by the previous table
    EXPECT_EQ(g.entryOf(), nullptr);
    g.add(xWithin(0, 10), nullptr);
    const FedStrategy::Entry* e = g.entryOf();
    ASSERT_NE(e, nullptr);
    // Coverage counts whatever the action was: 0..5 was won by a move, yet it is also taken from
    // the waiting region, leaving 5 < x <= 10.
    EXPECT_TRUE(sameSet(e->controller.get(0), minus(xWithin(0, 10), xWithin(0, 5))));
    EXPECT_TRUE(e->opponent.isEmpty());

    // A second swap brings the first table back with its contents. The phase flag goes back to
    // false, while wasSwapped stays true, and opponent regions are accepted again.
    g.strategy->swapTables();
    EXPECT_FALSE(g.strategy->isSecondPhase());
    EXPECT_TRUE(g.strategy->wasSwapped());
    g.add(xWithin(0, 10), g.uncontrollable, false);
    const FedStrategy::Entry* first = g.entryOf();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(sameSet(first->controller.get(duel::actionKey(g.controllable)), xWithin(0, 5)));
    EXPECT_TRUE(sameSet(first->opponent.get(duel::actionKey(g.uncontrollable)), xWithin(0, 10)));
}

TEST(DuelStrategy, ClearingSidesKeepsEntriesAndDimensions)
{
    StrategyGame g;
    g.add(xWithin(0, 5), g.controllable);
    g.add(xWithin(0, 5), g.uncontrollable, false);
    // True selects the controller side. The entry itself stays in the table and the emptied side
    // keeps its dimension of 3.
    g.strategy->clearSide(true);
    const FedStrategy::Entry* e = g.entryOf();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->controller.isEmpty());
    EXPECT_EQ(e->controller.getDimension(), 3u);
    EXPECT_FALSE(e->opponent.isEmpty());
    g.strategy->clearAll();
    // Reading through the old pointer relies on clearAll emptying both sides in place rather than
    // removing the entry, which the count of 1 confirms.
    EXPECT_TRUE(e->opponent.isEmpty());
    EXPECT_EQ(g.strategy->currentTable().count, 1u);
}

TEST(DuelStrategy, RestrictDelayStopsWhereTheRegionsEnd)
{
    StrategyGame g;
    SymbolicState* s = g.state(0, 0, xWithin(0, 2));
    dbm::fed_t future = xWithin(0, 2);
    // future works in place and removes the upper bounds on delay, so this is every point
    // reachable from 0..2 by letting time pass.
    future.future();
    // No entry yet: the plain future.
    g.strategy->restrictDelay(*s);
    EXPECT_TRUE(sameSet(s->zone, future));

    g.add(xWithin(0, 5), nullptr);
    // restrictDelay writes its result into the zone, so the start zone has to be put back before
    // the next call.
    s->zone = xWithin(0, 2);
    g.strategy->restrictDelay(*s);
    dbm::fed_t expected = future;
    expected &= xWithin(0, 5);
    EXPECT_TRUE(sameSet(s->zone, expected));
    // Outside every region of its entry the strategy lets no time pass.
    s->zone = xWithin(6, 7);
    g.strategy->restrictDelay(*s);
    EXPECT_TRUE(sameSet(s->zone, xWithin(6, 7)));
    s->release();
}

TEST(DuelStrategy, AWonCooperativeGamePlaysTheRulesOfBothTables)
{
    // The first phase wins from 4 <= x <= 6; the cooperative phase adds what
    // lies around it. Once the solve is over both count, as both are printed.
    StrategyGame g;
    g.add(xWithin(4, 6), g.controllable);
    g.strategy->swapTables();
    // The second table stores only what the first does not cover, here 0 <= x < 4 and 6 < x <= 10.
    // Neither table alone holds the whole of 0..10, so the answers below need both.
    g.add(xWithin(0, 10), g.controllable);
    g.strategy->cooperative = true;
    g.strategy->finishSolve(true);
    SymbolicState* s = g.state(0, 0, xWithin(0, 10));
    EXPECT_TRUE(g.strategy->restrictAction(*s, g.controllable));
    EXPECT_TRUE(sameSet(s->zone, xWithin(0, 10)));
    s->zone = xWithin(0, 1);
    // Starting in 0..1, the delay has to run on through 4..6, which only the first table covers.
    // Using one table would cut it short.
    g.strategy->restrictDelay(*s);
    dbm::fed_t delayed = xWithin(0, 1);
    delayed.future();
    delayed &= xWithin(0, 10);
    EXPECT_TRUE(sameSet(s->zone, delayed));
    double entry = 0.0;
    double leave = 0.0;
    EXPECT_TRUE(g.strategy->actionWindow(g.at(1.0), g.c, entry, leave));
    EXPECT_EQ(entry, 0.0);
    // From x = 1 the move stays possible up to x = 10, so the window ends after 9 time units with
    // no gap where the tables meet.
    EXPECT_EQ(leave, 9.0);
    const TransitionWindow window = g.strategy->transitionWindow(g.at(1.0), g.controllable);
    EXPECT_TRUE(window.valid);
    EXPECT_EQ(window.earliest, 0.0);
    s->release();
}

TEST(DuelStrategy, RestrictActionKeepsThePartWhereTheTransitionIsTheRule)
{
    StrategyGame g;
    SymbolicState* s = g.state(0, 0, xWithin(0, 10));
    EXPECT_FALSE(g.strategy->restrictAction(*s, g.controllable));  // no entry
    g.add(xWithin(2, 4), g.controllable);
    // The entry exists but has no region for this transition. The call answers false and leaves
    // the zone as it was.
    EXPECT_FALSE(g.strategy->restrictAction(*s, g.uncontrollable));
    EXPECT_TRUE(sameSet(s->zone, xWithin(0, 10)));
    EXPECT_TRUE(g.strategy->restrictAction(*s, g.controllable));
    EXPECT_TRUE(sameSet(s->zone, xWithin(2, 4)));
    // 6..8 does not meet 2..4, so a known transition is still refused when the intersection is
    // empty.
    s->zone = xWithin(6, 8);
    EXPECT_FALSE(g.strategy->restrictAction(*s, g.controllable));
    s->release();
}

TEST(DuelStrategy, ActionWindowsHonourTheTolerance)
{
    StrategyGame g;
    g.add(xWithin(3, 5), g.controllable);
    g.strategy->controllerWins = true;
    struct Case
    {
        double x;
        bool throws;
        bool allowed;
        double entry;
    };
    // The region is 3..5. Being 1e-6 short of it is tolerated and reported as a wait of 1e-6,
    // while 3e-6 short counts as outside and throws. The upper bound belongs to the region: at x =
    // 5 the move is allowed with no time left.
    const std::vector<Case> cases{
        {3.0 - 1e-6, false, true, 1e-6}, {3.0 - 3e-6, true, false, 0.0}, {4.0, false, true, 0.0},
        {5.0, false, true, 0.0},         {6.0, true, false, 0.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.x);
        const ConcreteState s = g.at(k.x);
        // The values of -1 cannot be a valid result, so they show whether the call wrote its
        // outputs.
        double entry = -1.0;
        double leave = -1.0;
        if (k.throws) {
            EXPECT_THROW(g.strategy->actionWindow(s, g.c, entry, leave), duel::ReachedLosing);
            continue;
        }
        EXPECT_EQ(g.strategy->actionWindow(s, g.c, entry, leave), k.allowed);
        // The bound of 1e-7 is tighter than the 1e-6 expected in the first case, so an entry time
        // rounded to 0 would be noticed.
        EXPECT_NEAR(entry, k.entry, 1e-7);
        EXPECT_NEAR(leave, 5.0 - k.x, 1e-5);
        // An edge the controller never takes is not allowed, and no error.
        EXPECT_FALSE(g.strategy->actionWindow(s, g.u, entry, leave));
    }
    // The table above already requires a throw at x = 6, so this block only reads the message.
    try {
        double entry = 0.0;
        double leave = 0.0;
        g.strategy->actionWindow(g.at(6.0), g.c, entry, leave);
    } catch (const duel::ReachedLosing& e) {
        EXPECT_STREQ(e.what(), "Strategies only work from winning states.");
    }
}

TEST(DuelStrategy, TheWaitingWindowUsesTheControllerSideAndTheOpponentAnswersForLostGames)
{
    for (const bool wins : {false, true}) {
        SCOPED_TRACE(wins);
        StrategyGame g;
        g.add(xWithin(0, 5), nullptr);
        g.add(xWithin(6, 9), g.uncontrollable, false);
        g.strategy->controllerWins = wins;
        double entry = -1.0;
        double leave = -1.0;
        // Waiting is answered from the controller side whoever wins: at x = 4 the region 0..5
        // gives a window from 0 to 1.
        EXPECT_TRUE(g.strategy->actionWindow(g.at(4.0), nullptr, entry, leave));
        EXPECT_NEAR(entry, 0.0, 1e-7);
        EXPECT_NEAR(leave, 1.0, 1e-5);
        if (!wins) {
            // In a lost game the moves come from the opponent side. From x = 4 the region 6..9
            // opens after 2 and closes after 5 time units, and c has no region there, so it is
            // refused.
            EXPECT_TRUE(g.strategy->actionWindow(g.at(4.0), g.u, entry, leave));
            EXPECT_NEAR(entry, 2.0, 1e-5);
            EXPECT_NEAR(leave, 5.0, 1e-5);
            EXPECT_FALSE(g.strategy->actionWindow(g.at(4.0), g.c, entry, leave));
        }
    }
    // A discrete state without entry: no answer.
    StrategyGame g;
    // Location 3 has no entry, which gives false and an invalid window rather than the exception
    // for losing states.
    ConcreteState elsewhere = g.at(1.0);
    elsewhere.setLocation(0, g.p->locations[3]);
    double entry = 0.0;
    double leave = 0.0;
    EXPECT_FALSE(g.strategy->actionWindow(elsewhere, nullptr, entry, leave));
    EXPECT_FALSE(g.strategy->transitionWindow(elsewhere, g.controllable).valid);
}

TEST(DuelStrategy, TransitionWindows)
{
    StrategyGame g;
    g.add(xWithin(3, 5), g.controllable);
    g.add(xWithin(0, 4), nullptr);
    struct Case
    {
        const char* name;
        double x;
        Edge* const* transition;
        bool valid;
        double stay, earliest, latest;
    };
    Edge* other = g.edge(g.p, 0, 3, enginetest::EdgeSpec{}.controllable(true));
    Edge* const never[] = {other, nullptr};
    // The regions together cover 0..5, so from x = 1 the stay is 5 - 1 = 4. The controllable move
    // has 3..5, giving 2 to 4. An uncontrollable move may come at any time during the stay, giving
    // 0 to 4. A controllable move without a region gets earliest 1 and latest 0, an empty window
    // that is still valid because the state is covered. At x = 6 nothing lies ahead and the window
    // is invalid.
    const std::vector<Case> cases{
        {"taken from here", 1.0, g.controllable, true, 4.0, 2.0, 4.0},
        {"uncontrollable: the union's window", 1.0, g.uncontrollable, true, 4.0, 0.0, 4.0},
        {"never taken here: an empty window", 1.0, never, true, 4.0, 1.0, 0.0},
        {"just before the regions", 0.0, g.controllable, true, 5.0, 3.0, 5.0},
        {"past the regions", 6.0, g.controllable, false, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const TransitionWindow w = g.strategy->transitionWindow(g.at(k.x), k.transition);
        EXPECT_EQ(w.valid, k.valid);
        if (k.valid) {
            EXPECT_NEAR(w.stay, k.stay, 1e-5);
            EXPECT_NEAR(w.earliest, k.earliest, 1e-5);
            EXPECT_NEAR(w.latest, k.latest, 1e-5);
        }
    }
    // 1e-6 before the regions still counts as inside, 3e-6 does not.
    StrategyGame h;
    // No waiting region is added here, so nothing covers x below 3 and the tolerance alone
    // decides.
    h.add(xWithin(3, 5), h.controllable);
    EXPECT_TRUE(h.strategy->transitionWindow(h.at(3.0 - 1e-6), h.controllable).valid);
    EXPECT_FALSE(h.strategy->transitionWindow(h.at(3.0 - 3e-6), h.controllable).valid);
}

TEST(DuelStrategy, IsGoalReadsTheWinningPredicateExceptInBuchiGames)
{
    for (const bool buchi : {false, true}) {
        StrategyGame g(false, 0, buchi);
        ConcreteState s = g.at(0.0);
        s.integers()[0] = 5;
        EXPECT_FALSE(g.strategy->isGoal(s, 0.0));
        g.strategy->winPredicate = std::make_shared<enginetest::Equals>(g.i, 5);
        // With i = 5 the predicate holds, yet a Buchi game still answers false. Before a predicate
        // is set, both kinds answer false.
        EXPECT_EQ(g.strategy->isGoal(s, 0.0), !buchi);
        s.integers()[0] = 4;
        EXPECT_FALSE(g.strategy->isGoal(s, 0.0));
        EXPECT_TRUE(g.strategy->isZoneStable());
    }
}

/// Stores a controllable move t (x >= 3) from location 0 to 1 with its
/// source and target states; the target loses above 6. Answers the source.
DuelEntry* storeGuardedMove(StrategyGame& g, Edge* (&t)[2])
{
    t[0] = g.edge(g.p, 0, 1, enginetest::EdgeSpec{}.clockGuard(enginetest::from(g.x, 3)).controllable(true));
    t[1] = nullptr;
    // Using i = 1 keeps these states apart from the fixture's own state at location 0, which has i
    // = 0.
    DuelEntry* source = g.insert(0, 1, xWithin(0, 10)).entry;
    DuelEntry* target = g.insert(1, 1, xWithin(0, 10)).entry;
    g.set->addLink(source, target, t);
    target->lose = xWithin(6, 10);
    return source;
}

TEST(DuelStrategy, CollectAsksItsStopTestBeforeEachStoredState)
{
    StrategyGame g;
    Edge* t[2];
    storeGuardedMove(g, t);
    int asked = 0;
    // A stopped run collects nothing more.
    g.strategy->proceed = [&] {
        ++asked;
        return false;
    };
    SymbolicState* s = g.state(0, 1, xWithin(0, 10));
    g.strategy->collect(0, false);
    // One question is enough: the first refusal ends the run before any state is handled.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(g.strategy->findEntry(*s), nullptr);
    asked = 0;
    g.strategy->proceed = [&] {
        ++asked;
        return true;
    };
    g.strategy->collect(0, false);
    EXPECT_EQ(asked, 3);  // the fixture's first state and the two above
    EXPECT_NE(g.strategy->findEntry(*s), nullptr);
    s->release();
}

TEST(DuelStrategy, CollectFillsTheSideOfTheKind)
{
    StrategyGame g;
    Edge* t[2];
    DuelEntry* source = storeGuardedMove(g, t);
    DuelEntry* bad = g.insert(2, 1, xWithin(0, 10)).entry;
    g.set->addLink(source, bad, g.uncontrollable);
    // The uncontrollable move leads to a state that is won only for 0..1, so the opponent gains
    // from it everywhere else in 0..10.
    bad->win = xWithin(0, 1);

    g.strategy->collect(0, false);
    SymbolicState* s = g.state(0, 1, xWithin(0, 10));
    const FedStrategy::Entry* e = g.strategy->findEntry(*s);
    ASSERT_NE(e, nullptr);
    // The guard needs x >= 3 and the target loses from 6 on, so the move is good for 3 <= x < 6.
    // The point 6 is cut out because the losing region includes it. Waiting gets the rest: 0 <= x
    // < 3 and 6 <= x <= 10.
    EXPECT_TRUE(sameSet(e->controller.get(duel::actionKey(t)), minus(xWithin(3, 6), xWithin(6, 6))));
    EXPECT_TRUE(sameSet(e->controller.get(0), minus(xWithin(0, 10), minus(xWithin(3, 6), xWithin(6, 6)))));
    EXPECT_TRUE(e->opponent.isEmpty());
    // Kind 0 filled the controller side only; kind 1 adds the opponent's move for 1 < x <= 10.
    g.strategy->collect(1, false);
    EXPECT_TRUE(sameSet(e->opponent.get(duel::actionKey(g.uncontrollable)), minus(xWithin(0, 10), xWithin(0, 1))));
    s->release();
}

TEST(DuelStrategy, RulesNameTheStateTheRegionsAndTheMoves)
{
    StrategyGame g;
    g.add(xWithin(0, 2), nullptr);
    g.add(xWithin(3, 5), g.controllable);
    g.add(xWithin(0, 9), g.uncontrollable, false);
    g.strategy->controllerWins = true;
    std::ostringstream rules;
    g.strategy->printRules(rules);
    const std::string text = rules.str();
    // Searching backwards from position 0 can match only at the start, so this tests that the text
    // begins with the state line.
    EXPECT_EQ(text.rfind("\nState: ", 0), 0u) << text;
    EXPECT_NE(text.find("While you are in\t"), std::string::npos) << text;
    EXPECT_NE(text.find(", wait.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("When you are in "), std::string::npos) << text;
    EXPECT_NE(text.find(", take transition "), std::string::npos) << text;
    // Printing a second time has to give the same text, so printRules may not change the strategy
    // or depend on earlier output.
    std::ostringstream again;
    g.strategy->printRules(again);
    EXPECT_EQ(again.str(), text);
    // A lost game prints the opponent side: one rule, no waiting.
    g.strategy->controllerWins = false;
    std::ostringstream counter;
    g.strategy->printRules(counter);
    EXPECT_EQ(counter.str().find("While you are in"), std::string::npos) << counter.str();
    EXPECT_NE(counter.str().find(", take transition "), std::string::npos);
}

}  // namespace
