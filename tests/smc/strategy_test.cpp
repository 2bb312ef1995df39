// The simulator under a strategy: its action races the uncontrollable edges,
// ties are shared, its proposed delays pass like any other (integrated for
// clocks with differential rates), end where another process's drawn move
// falls due, and never stand in for a race winner. The strategy here is a
// stand-in reached through the simulator's call table.

#include "smc/run_loop.h"
#include "smc/run_observers.h"
#include "smc_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace smc_test {
namespace {

/// What the stand-in strategy answers: its edge at a fixed time (action.delay
/// is that time, the answer the delay from the state's time on).
struct FakeStrategy
{
    PendingStrategyAction action;
    double proposal = 0.0;
    int newRuns = 0;
};

FakeStrategy& fake(StrategyInterface& strategy)
{
    return *reinterpret_cast<FakeStrategy*>(&strategy);
}

void installCalls()
{
    StrategyCalls& calls = strategyCalls();
    calls.chooseAction = [](StrategyInterface& s, ConcreteState& state, double) {
        PendingStrategyAction answer = fake(s).action;
        answer.delay = std::max(0.0, answer.delay - state.clockValues()[1]);
        return answer;
    };
    calls.proposedDelay = [](StrategyInterface& s, ConcreteState&) { return fake(s).proposal; };
    calls.newRun = [](StrategyInterface& s) { ++fake(s).newRuns; };
}

/// A strategy handle that shares ownership of the stand-in.
std::shared_ptr<StrategyInterface> handle(const std::shared_ptr<FakeStrategy>& strategy)
{
    return std::shared_ptr<StrategyInterface>(strategy, reinterpret_cast<StrategyInterface*>(strategy.get()));
}

// P's controllable edge is the strategy's; Q's uncontrollable one is due at `due`.
std::string raceModel(int due)
{
    return "clock x; process P() { state a, b; init a; trans a -> b { }; }"
           "process Q() { state a { x <= " +
           std::to_string(due) + " }, b; init a; trans a -u-> b { guard x >= " + std::to_string(due) +
           "; }; } system P, Q;";
}

TEST(Strategy, TheStrategyRacesTheUncontrollableEdges)
{
    installCalls();
    struct Case
    {
        int due;             ///< when Q's edge is due
        double strategyAt;   ///< when the strategy takes P's edge
        double strategyWins; ///< probability
    };
    const Case cases[] = {{1, 2, 0}, {3, 2, 1}, {2, 2, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.due);
        SimulatedModel model{raceModel(c.due)};
        auto strategy = std::make_shared<FakeStrategy>();
        strategy->action = {c.strategyAt, model.system->processes[0]->edges[0].get()};
        model.generator->setStrategy(handle(strategy));
        StepBoundPredicate observer{*model.system, StepBound{1, 0}, nullptr};
        const int draws = 4000;
        int wins = 0;
        for (int k = 0; k < draws; ++k) {
            ASSERT_TRUE(model.generator->run(*model.initial, observer));
            const ConcreteState& end = *model.generator->getCurrentState();
            const bool strategyMoved = end.getLocation(0)->name == "b";
            EXPECT_NE(strategyMoved, end.getLocation(1)->name == "b") << "one transition";
            EXPECT_EQ(end.clockValues()[1], std::min<double>(c.due, c.strategyAt));
            wins += strategyMoved;
        }
        EXPECT_EQ(strategy->newRuns, draws);
        EXPECT_NEAR(wins / double{draws}, c.strategyWins, 4 * 0.5 / std::sqrt(double{draws}));
    }
}

TEST(Strategy, ProposedDelaysPassWithoutEndingStepBoundedRuns)
{
    installCalls();
    SimulatedModel model{"clock x; process P() { state a; init a; trans a -> a { }; } system P;"};
    auto strategy = std::make_shared<FakeStrategy>();
    strategy->action = {0.0, model.system->processes[0]->edges[0].get()};
    strategy->proposal = 0.5;
    model.generator->setStrategy(handle(strategy));
    StepBoundPredicate observer{*model.system, StepBound{4, 0}, nullptr};
    ASSERT_TRUE(model.generator->run(*model.initial, observer));
    EXPECT_EQ(observer.bound.steps, 4u);
    EXPECT_EQ(model.generator->getCurrentState()->clockValues()[1], 2.0);
}

// Q moves at a time in [1, 1.5] while the strategy waits 2: Q moves first,
// then the strategy waits 2 again and takes P's edge.
TEST(Strategy, AProposedWaitEndsWhereAnotherProcessIsDue)
{
    installCalls();
    SimulatedModel model{"clock x; process P() { state a, b; init a; trans a -> b { }; }"
                         "process Q() { state a { x <= 1.5 }, b; init a; trans a -u-> b { guard x >= 1; }; }"
                         " system P, Q;"};
    auto strategy = std::make_shared<FakeStrategy>();
    strategy->action = {0.0, model.system->processes[0]->edges[0].get()};
    strategy->proposal = 2.0;
    model.generator->setStrategy(handle(strategy));
    for (int k = 0; k < 100; ++k) {
        StepBoundPredicate first{*model.system, StepBound{1, 0}, nullptr};
        ASSERT_TRUE(model.generator->run(*model.initial, first));
        const ConcreteState* end = model.generator->getCurrentState();
        EXPECT_EQ(end->getLocation(0)->name, "a");
        EXPECT_EQ(end->getLocation(1)->name, "b");
        const double moved = end->clockValues()[1];
        EXPECT_GE(moved, 1.0);
        EXPECT_LE(moved, 1.5);
        StepBoundPredicate both{*model.system, StepBound{2, 0}, nullptr};
        ASSERT_TRUE(model.generator->run(*model.initial, both));
        end = model.generator->getCurrentState();
        EXPECT_EQ(end->getLocation(0)->name, "b");
        EXPECT_GE(end->clockValues()[1], 3.0);
        EXPECT_LE(end->clockValues()[1], 3.5);
    }
}

TEST(Strategy, ProposedDelaysAreIntegrated)
{
    installCalls();
    SimulatedModel model{"clock x = 1; process P() { state a { x' == -x }, b; init a; trans a -> b { }; } system P;"};
    auto strategy = std::make_shared<FakeStrategy>();
    strategy->action = {0.0, model.system->processes[0]->edges[0].get()};
    strategy->proposal = 1.0;
    model.generator->setStrategy(handle(strategy));
    StepBoundPredicate observer{*model.system, StepBound{1, 0}, nullptr};
    ASSERT_TRUE(model.generator->run(*model.initial, observer));
    const ConcreteState& end = *model.generator->getCurrentState();
    EXPECT_EQ(end.getLocation(0)->name, "b");
    EXPECT_NEAR(end.clockValues()[model.clockIndex("x")], std::exp(-1.0), 1e-3);
}

TEST(Strategy, ANegativeProposedDelayIsARunTimeError)
{
    installCalls();
    SimulatedModel model{"clock x; process P() { state a; init a; trans a -> a { }; } system P;"};
    auto strategy = std::make_shared<FakeStrategy>();
    strategy->action = {0.0, model.system->processes[0]->edges[0].get()};
    strategy->proposal = -1.0;
    model.generator->setStrategy(handle(strategy));
    StepBoundPredicate observer{*model.system, StepBound{4, 0}, nullptr};
    EXPECT_THROW(model.generator->run(*model.initial, observer), InvalidStateReachedError);
}

}  // namespace
}  // namespace smc_test
