// The successor windows of a concrete state as the server's simulator
// computes them: a selected strategy cuts each transition's windows to the
// delays it permits, and the state's largest delay and gantt values come
// with them.

#include "engine/filters/strategy_interface.h"
#include "engine/options/option_settings.h"
#include "model_fixture.h"
#include "server/concrete_simulation.h"
#include "smc/trace_generator.h"
#include "system/edge.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using server_test::compileModel;

/// Allows the transition on [0, 1] for one time unit, then on [0.5, 2] from there.
class TwoPhaseStrategy : public StrategyInterface
{
public:
    // The fixed answers from here down to print keep the rest of the interface inert, so a window
    // that differs between the two computations in the test traces back to transitionWindow.
    void restrictDelay(SymbolicState&) override {}
    bool restrictAction(SymbolicState&, Edge* const*) override { return false; }
    bool actionWindow(const ConcreteState&, const Edge*, double&, double&) override { return false; }
    std::pair<const Edge*, double> chooseAction(const ConcreteState&, double) override { return {nullptr, 0.0}; }
    void beginRun() override {}
    bool isGoal(const ConcreteState&, double) override { return false; }
    bool isZoneStable() override { return false; }
    void print(std::ostream&) override {}
    TransitionWindow transitionWindow(const ConcreteState& state, Edge* const*) override
    {
        // Clock index 1 holds x, the one clock the test model declares. Below 1.0 the answer is
        // the window [0, 1], valid for 1.0 time units; from 1.0 on it is [0.5, 2], counted from
        // that later state. A caller therefore has to ask again after the first period to see both
        // phases.
        return state.clockValues()[1] < 1.0 ? TransitionWindow{1.0, 0.0, 1.0, true}
                                             : TransitionWindow{100.0, 0.5, 2.0, true};
    }
};

// Computes the windows of one initial state twice, first without a strategy as the baseline and
// then with one, so that differences come from the strategy. With the phases joined, guard x >= 2
// meets [0.5, 2] counted from about time 1, roughly [1.5, 3]; its lower end rises to 2 and the
// upper end is expected at 3.000002. Guard x <= 1 lies wholly in the first phase and keeps [0, 1].
TEST(ConcreteSimulation, AStrategyCutsTheWindowsOfEveryTransition)
{
    // The invariant x <= 8 ends the first window at 8, below the 10.0 handed to the computation.
    // Since n starts at 2, the gantt condition holds and yields 7.
    auto model = compileModel("int n = 2; clock x; process P() { state a { x <= 8 }, b; init a;"
                              " trans a -> b { guard x >= 2; }, a -> b { guard x <= 1; }; } system P;\n"
                              "gantt { r : n == 2 -> 7; }");
    // Both generators receive this object by address, so it is declared before them and outlives
    // them.
    StatisticalSettings settings;
    std::unique_ptr<ConcreteState> state = model.initialConcrete();

    TraceGenerator free{model.system.get(), &settings};
    const SuccessorWindows unrestricted = computeSuccessorWindows(*model.system, free, *state, 10.0);
    ASSERT_EQ(unrestricted.transitions.size(), 2u);
    EXPECT_EQ(unrestricted.transitions[0].windows.ranges(), (std::vector<base::RealRange>{{2, 8}}));
    EXPECT_EQ(unrestricted.transitions[1].windows.ranges(), (std::vector<base::RealRange>{{0, 1}}));
    EXPECT_EQ(unrestricted.maxDelay, 8.0);
    EXPECT_EQ(unrestricted.gantt, (std::vector<std::pair<int32_t, int32_t>>{{0, 7}}));

    TraceGenerator steered{model.system.get(), &settings};
    steered.setStrategy(std::make_shared<TwoPhaseStrategy>());
    const SuccessorWindows restricted = computeSuccessorWindows(*model.system, steered, *state, 10.0);
    ASSERT_EQ(restricted.transitions.size(), 2u);
    ASSERT_EQ(restricted.transitions[0].windows.ranges().size(), 1u);
    EXPECT_EQ(restricted.transitions[0].windows.ranges()[0].lo, 2.0);
    EXPECT_DOUBLE_EQ(restricted.transitions[0].windows.ranges()[0].hi, 3.000002);
    EXPECT_EQ(restricted.transitions[1].windows.ranges(), (std::vector<base::RealRange>{{0, 1}}));
    EXPECT_EQ(restricted.maxDelay, 8.0) << "the strategy does not change the invariant's bound";
}

}  // namespace
