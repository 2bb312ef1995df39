// The server's concrete simulation on the simulator: the delays at which each
// outgoing edge can be taken (invariants, target invariants after updates,
// receivers without a sender, integrated clocks up to a horizon), their
// restriction to a strategy, the user's successor step with its errors, and
// the gantt values of a state.

#include "engine/filters/strategy_interface.h"
#include "smc/gantt_values.h"
#include "smc/time_windows.h"
#include "smc_fixture.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace smc_test {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// One edge's windows in a form that expected tables can spell out. Equality is exact on the
// doubles, and two edges with the same end points in one process get the same name, so only their
// position tells them apart.
struct Window
{
    std::string edge;  ///< "process.source->target"
    std::vector<std::pair<double, double>> intervals;
    bool operator==(const Window&) const = default;
};

// GoogleTest prints a failed comparison through this operator, for example as P.a->b [2,5]. It is
// found by argument-dependent lookup, so it has to stay in the namespace of Window.
std::ostream& operator<<(std::ostream& out, const Window& w)
{
    out << w.edge;
    for (const auto& [lo, hi] : w.intervals) {
        out << " [" << lo << "," << hi << "]";
    }
    return out;
}

// Keeps the order of the edges and of their intervals, so a comparison with the result checks
// both. The edge pointers are followed here, so the model must still be alive.
std::vector<Window> described(const EdgeWindows& windows)
{
    std::vector<Window> out;
    for (const EdgeWindow& entry : windows) {
        Window w{entry.edge->process->name + "." + entry.edge->source->name + "->" + entry.edge->target->name, {}};
        for (std::size_t k = 0; k < entry.windows.size(); ++k) {
            w.intervals.emplace_back(entry.windows[k].lo, entry.windows[k].hi);
        }
        out.push_back(w);
    }
    return out;
}

// The clocks start at 0. A target invariant is judged after the edge's updates: x >= 2 can never
// meet b's x <= 1, but with x reset to 0 it holds at any delay, giving [2, inf), and y <= 3 on a
// clock that is not reset cuts this to [2, 3].
TEST(TimeWindows, EdgeWindowsOfLinearStates)
{
    struct Case
    {
        const char* name;
        const char* model;
        std::vector<Window> expected;
    };
    const Case cases[] = {
        {"a guard alone", "clock x; process P() { state a, b; init a; trans a -> b { guard x >= 2 && x <= 5; }; }",
         {{"P.a->b", {{2, 5}}}}},
        {"an invariant cuts the guard",
         "clock x; process P() { state a { x <= 4 }, b; init a; trans a -> b { guard x >= 2 && x <= 5; }; }",
         {{"P.a->b", {{2, 4}}}}},
        {"no invariant, no upper bound", "clock x; process P() { state a, b; init a; trans a -> b { guard x >= 2; }; }",
         {{"P.a->b", {{2, inf}}}}},
        {"a target invariant that cannot hold on arrival drops the edge",
         "clock x; process P() { state a, b { x <= 1 }; init a; trans a -> b { guard x >= 2; }, a -> a { guard x >= 3; "
         "}; }",
         {{"P.a->a", {{3, inf}}}}},
        {"a reset clock satisfies the target invariant whenever the edge is taken",
         "clock x; process P() { state a, b { x <= 1 }; init a; trans a -> b { guard x >= 2; assign x = 0; }; }",
         {{"P.a->b", {{2, inf}}}}},
        {"a target invariant on another clock cuts the window",
         "clock x, y; process P() { state a, b { y <= 3 }; init a; trans a -> b { guard x >= 2; assign x = 0; }; }",
         {{"P.a->b", {{2, 3}}}}},
        {"a committed location allows no delay",
         "clock x; process P() { state a, b; commit a; init a; trans a -> b { }; }", {{"P.a->b", {{0, 0}}}}},
        {"a receiver whose channel some current location sends on",
         "clock x; chan c; process P() { state a, b; init a; trans a -> b { sync c?; }; }"
         "process Q() { state a, b; init a; trans a -> b { guard x >= 1; sync c!; }; }",
         {{"P.a->b", {{0, inf}}}, {"Q.a->b", {{1, inf}}}}},
        {"a receiver that nobody can send to is not listed",
         "clock x; chan c; process P() { state a, b; init a; trans a -> b { sync c?; }; }"
         "process Q() { state a, b; init b; trans a -> b { sync c!; }; }",
         {}},
        {"a false integer guard gives no window",
         "clock x; int n = 1; process P() { state a, b; init a; trans a -> b { guard n == 0; }, a -> b { guard n == 1 "
         "&& x <= 7; }; }",
         {{"P.a->b", {{0, 7}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.model;
        SimulatedModel model{text + (text.find("Q()") != std::string::npos ? " system P, Q;" : " system P;")};
        // The horizon of 1 cuts nothing here: with linear clocks, bounds of 5, 7 and infinity are
        // expected all the same.
        EXPECT_EQ(described(model.generator->edgeTimeWindows(*model.initial, 1.0)), c.expected);
    }
}

// After 3 time units x is 3, so the guard x >= 2 holds at once and the invariant x <= 5 leaves 2
// more. The window is [0, 2] in delays from that state, not [2, 5] in clock values.
TEST(TimeWindows, WindowsCountFromTheGivenState)
{
    SimulatedModel model{"clock x; process P() { state a { x <= 5 }, b; init a; trans a -> b { guard x >= 2; }; } "
                         "system P;"};
    ConcreteState later{*model.initial};
    model.generator->delayAndFire(later, 3.0, nullptr);
    EXPECT_EQ(described(model.generator->edgeTimeWindows(later, 1.0)), (std::vector<Window>{{"P.a->b", {{0, 2}}}}));
    EXPECT_EQ(model.initial->clockValues()[model.clockIndex("x")], 0.0) << "the given state is not changed";
}

TEST(TimeWindows, IntegratedClocksAreSweptUpToTheHorizon)
{
    // x's rate reads x, so time passes in integration steps; y is linear.
    const std::string text = "clock x = 1, y; process P() { state a { x' == x }, b; init a;"
                             " trans a -> b { guard y >= 1; }; } system P;";
    SimulatedModel model{text};
    const EdgeWindows within = model.generator->edgeTimeWindows(*model.initial, 3.0);
    ASSERT_EQ(within.size(), 1u);
    ASSERT_EQ(within[0].windows.size(), 1u);
    // The ends are found by stepping, so they are compared with a margin. y reaches 1 after one
    // time unit, and only the horizon of 3 ends the window.
    EXPECT_NEAR(within[0].windows[0].lo, 1.0, 0.02);
    EXPECT_NEAR(within[0].windows[0].hi, 3.0, 0.1) << "the horizon cuts the window";

    // Up to this horizon y only reaches 0.5, and an edge without a window is left out of the
    // result instead of being listed empty.
    SimulatedModel shorter{text};
    EXPECT_TRUE(shorter.generator->edgeTimeWindows(*shorter.initial, 0.5).empty()) << "not enabled before 0.5";
}

/// A strategy whose transition windows are a function of the state's time.
class WindowStrategy : public StrategyInterface
{
public:
    explicit WindowStrategy(std::function<TransitionWindow(double)> answer): answer{std::move(answer)} {}

    void restrictDelay(SymbolicState&) override {}
    bool restrictAction(SymbolicState&, Edge* const*) override { return false; }
    bool actionWindow(const ConcreteState&, const Edge*, double&, double&) override { return false; }
    std::pair<const Edge*, double> chooseAction(const ConcreteState&, double) override { return {nullptr, 0.0}; }
    void beginRun() override {}
    bool isGoal(const ConcreteState&, double) override { return false; }
    bool isZoneStable() override { return false; }
    void print(std::ostream&) override {}
    // The one override that the tests steer; the others do nothing or return fixed values. The
    // answer depends on slot 1, #time, alone, so it is the same for whichever action is asked
    // about.
    TransitionWindow transitionWindow(const ConcreteState& state, Edge* const*) override
    {
        ++questions;
        return answer(state.clockValues()[1]);
    }

    std::function<TransitionWindow(double)> answer;
    int questions = 0;
};

// Without guards or invariants the model adds no limits of its own, so the windows seen come from
// the strategy alone.
const char* const freeModel = "clock x; process P() { state a, b; init a; trans a -> b { }; } system P;";

// The first answer is valid for 1 and gives [0, 1]. The strategy is asked again just past that, at
// 1.000002, where its relative window [0.5, 2] becomes [1.500002, 3.000002]. That answer is valid
// for 100, past the horizon of 2, so two questions suffice; the last window is not cut at the
// horizon.
TEST(TimeWindows, StrategyWindowsFollowTheStrategysValidity)
{
    SimulatedModel model{freeModel};
    auto strategy = std::make_shared<WindowStrategy>([](double now) {
        return now < 1.0 ? TransitionWindow{1.0, 0.0, 1.0, true} : TransitionWindow{100.0, 0.5, 2.0, true};
    });
    model.generator->setStrategy(strategy);
    const DelayIntervals windows = model.generator->strategyWindows(*model.initial, StrategyAction{}, 2.0);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].lo, 0.0);
    EXPECT_EQ(windows[0].hi, 1.0);
    EXPECT_DOUBLE_EQ(windows[1].lo, 1.500002);
    EXPECT_DOUBLE_EQ(windows[1].hi, 3.000002);
    EXPECT_EQ(strategy->questions, 2);
}

// A validity of zero, below zero or NaN gives the sweep no way to move on by itself. With a
// horizon of 1e9 even one question per time unit would take a billion, so the limit of 100000
// holds only if the sweep forces progress or gives up.
TEST(TimeWindows, StrategyWindowsEndWhateverTheStrategyAnswers)
{
    const struct
    {
        const char* name;
        double validFor;
    } cases[] = {{"zero", 0.0}, {"negative", -1.0}, {"NaN", std::nan("")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedModel model{freeModel};
        const double validFor = c.validFor;
        auto strategy = std::make_shared<WindowStrategy>(
            [validFor](double) { return TransitionWindow{validFor, 0.0, 0.0, true}; });
        model.generator->setStrategy(strategy);
        const DelayIntervals windows = model.generator->strategyWindows(*model.initial, StrategyAction{}, 1e9);
        EXPECT_FALSE(windows.empty());
        EXPECT_LE(strategy->questions, 100000);
    }
}

// Even with no time to sweep, the strategy is asked about the given state, and its window [0, 3]
// comes back whole.
TEST(TimeWindows, HorizonZeroAsksTheStrategyOnce)
{
    SimulatedModel model{freeModel};
    auto strategy = std::make_shared<WindowStrategy>([](double) { return TransitionWindow{5.0, 0.0, 3.0, true}; });
    model.generator->setStrategy(strategy);
    const DelayIntervals windows = model.generator->strategyWindows(*model.initial, StrategyAction{}, 0.0);
    EXPECT_EQ(strategy->questions, 1);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].hi, 3.0);
}

// The strategy allows [0, 1] and [1.500002, 3.000002]. Cut with these, [0.5, 10] becomes [0.5, 1]
// and [1.500002, 3.000002], while [1.1, 1.2] has nothing left and its action is erased from the
// vector.
TEST(TimeWindows, RestrictionToAStrategyIntersectsAndDropsEmptyActions)
{
    SimulatedModel model{freeModel};
    auto strategy = std::make_shared<WindowStrategy>([](double now) {
        return now < 1.0 ? TransitionWindow{1.0, 0.0, 1.0, true} : TransitionWindow{100.0, 0.5, 2.0, true};
    });
    std::vector<StrategyAction> actions(2);
    actions[0].windows.insert(0.5, 10.0);
    actions[1].windows.insert(1.1, 1.2);
    // This call has to come before setStrategy: with no strategy set it must leave both actions
    // alone.
    model.generator->restrictToStrategy(*model.initial, actions, 20.0);
    EXPECT_EQ(actions.size(), 2u) << "nothing without a strategy";

    model.generator->setStrategy(strategy);
    model.generator->restrictToStrategy(*model.initial, actions, 20.0);
    ASSERT_EQ(actions.size(), 1u) << "[1.1, 1.2] lies in the strategy's gap";
    ASSERT_EQ(actions[0].windows.size(), 2u);
    EXPECT_EQ(actions[0].windows[0].lo, 0.5);
    EXPECT_EQ(actions[0].windows[0].hi, 1.0);
    EXPECT_DOUBLE_EQ(actions[0].windows[1].lo, 1.500002);
    EXPECT_DOUBLE_EQ(actions[0].windows[1].hi, 3.000002);
}

// P: a --(x in [2,5], n == 0, x' := 0 on the third)--> b with b's invariant x <= 1.
const char* const stepModel =
    "clock x; int n; process P() { state a { x <= 6 }, b { x <= 1 }, c; init a;"
    " trans a -> c { guard x >= 2 && x <= 5; assign n = 1; }, a -> b { guard n == 1; }, a -> b { assign x = 0; },"
    " a -> b { guard x <= 10; }, b -> c { }; } system P;";

TEST(TimeWindows, TheSuccessorStepLetsTheDelayPassAndTakesTheEdge)
{
    SimulatedModel model{stepModel};
    // Edges are numbered by their order in stepModel and passed as a list that a null pointer
    // ends.
    Edge* edges[] = {model.system->getProcess(0)->edges.at(0).get(), nullptr};
    ConcreteState state{*model.initial};
    // x = 3 lies in the guard's [2, 5] and below a's limit of 6. The location, both clocks and n =
    // 1 together show that the delay passed and the update ran.
    model.generator->delayAndFire(state, 3.0, edges);
    EXPECT_EQ(state.getLocation(0)->name, "c");
    EXPECT_EQ(state.clockValues()[model.clockIndex("x")], 3.0);
    EXPECT_EQ(state.clockValues()[1], 3.0);
    ConcreteEvalContext context(&state);
    EXPECT_EQ(model.system->findVariable("n")->evaluate(context), 1);

    ConcreteState unchanged{*model.initial};
    model.generator->delayAndFire(unchanged, 0.0, nullptr);
    EXPECT_EQ(unchanged.getLocation(0)->name, "a");
    EXPECT_EQ(unchanged.clockValues()[1], 0.0) << "delay 0 and no edges: nothing moves";
}

// The message shows which check stops the step. At 5.5 x is still within a's limit of 6 but past
// the guard's 5; at 2 edge 3 passes its guard x <= 10 and then breaks b's x <= 1; at 6.5 the same
// edge is refused with the message for a's own invariant.
TEST(TimeWindows, ASuccessorStepThatDoesNotFitIsRefused)
{
    struct Case
    {
        const char* name;
        double delay;
        std::size_t edge;
        const char* message;
    };
    const Case cases[] = {
        {"before the guard's window", 1.0, 0, "Clock guard not satisfied"},
        {"after the guard's window", 5.5, 0, "Clock guard not satisfied"},
        {"a false integer guard", 0.0, 1, "Integer guard not satisfied"},
        {"the target invariant after the step", 2.0, 3, "Invariant not satisfied"},
        {"a delay past the source's invariant", 6.5, 3, "Reached state with invalid invariant"},
        {"an edge from another location", 0.0, 4,
         "Tried to move from location not in state for process P. Current location: a, Edge origin location: b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedModel model{stepModel};
        Edge* edges[] = {model.system->getProcess(0)->edges.at(c.edge).get(), nullptr};
        ConcreteState state{*model.initial};
        try {
            model.generator->delayAndFire(state, c.delay, edges);
            ADD_FAILURE() << "accepted";
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string{error.what()}, c.message);
        }
    }
    // The accepted counterpart: edge 2 enters b after a delay of 4 because it sets x to 0, whereas
    // edge 3 without the reset fails already at 2.
    SimulatedModel model{stepModel};
    Edge* reset[] = {model.system->getProcess(0)->edges.at(2).get(), nullptr};
    ConcreteState state{*model.initial};
    model.generator->delayAndFire(state, 4.0, reset);
    EXPECT_EQ(state.getLocation(0)->name, "b") << "the reset satisfies b's invariant";
}

// Each expected pair is the row's index and the entry's value. With n = 3 and P in a, n + 1 gives
// {0, 4} next to {0, 1}. A row where no entry holds adds nothing but keeps its index, so s and t
// report 1 and 2.
TEST(GanttValues, EntriesWhosePredicatesHold)
{
    struct Case
    {
        const char* name;
        const char* gantt;
        std::vector<std::pair<int32_t, int32_t>> expected;
    };
    const Case cases[] = {
        {"no gantt rows", "", {}},
        {"a row none of whose predicates holds", "gantt { r : P.b -> 1, n == 7 -> 2; }", {}},
        {"two entries of one row hold", "gantt { r : P.a -> 1, n == 3 -> n + 1, P.b -> 9; }", {{0, 1}, {0, 4}}},
        {"rows in order", "gantt { r : P.b -> 1; s : P.a -> 5; t : n > 0 -> -n; }", {{1, 5}, {2, -3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedModel model{std::string{"int n = 3; process P() { state a, b; init a; } system P;\n"} + c.gantt};
        EXPECT_EQ(ganttValues(*model.initial), c.expected);
    }
}

// The predicate runs before its value is read, so bump makes n 4 and the entry reports 4. The
// second call must report 4 again; 5 would mean that the first had changed the state.
TEST(GanttValues, SideEffectsStayOnTheCopy)
{
    SimulatedModel model{"int n = 3; bool bump() { n = n + 1; return true; }"
                         " process P() { state a; init a; } system P;\n gantt { r : bump() -> n; }"};
    EXPECT_EQ(ganttValues(*model.initial), (std::vector<std::pair<int32_t, int32_t>>{{0, 4}}));
    EXPECT_EQ(ganttValues(*model.initial), (std::vector<std::pair<int32_t, int32_t>>{{0, 4}}));
}

}  // namespace
}  // namespace smc_test
