// Whole runs: time and step bounds, stop predicates, the recorded concrete
// trace, the witness selection, time-locks and Zeno runs.

#include "smc/concrete_trace.h"
#include "smc/run_loop.h"
#include "smc/run_observers.h"
#include "smc_fixture.h"
#include "system/edge_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace smc_test {
namespace {

// P leaves a between 3 and 5, and b has neither an edge nor an invariant, so after one transition
// time can pass without end.
const char* guardedUniform = "clock x; process P() { state a { x <= 5 }, b; init a; trans a -> b { guard x >= 3; }; }"
                           " system P;";

TEST(Run, ATimeBoundedRunEndsAtItsLimitInTwoSteps)
{
    SimulatedModel model{guardedUniform};
    // The limit of 10 applies to the value read below as clockValues()[1], and the null goal means
    // that only time ends the run.
    TimeBoundPredicate observer{*model.system, TimeBound{1, 10}, nullptr};
    for (int k = 0; k < 100; ++k) {
        ConcreteTrace trace{*model.initial};
        // Attached anew for each run, because finishing a run clears the pointer. That also keeps
        // the observer, which outlives the loop body, from holding on to the trace of the previous
        // pass.
        observer.recorder = &trace;
        EXPECT_TRUE(model.generator->run(*model.initial, observer));
        EXPECT_FALSE(observer.satisfied);
        EXPECT_EQ(observer.recorder, nullptr) << "finish detaches the recorder";
        ASSERT_EQ(trace.size(), 2u);
        const double first = trace.step(0).delay;
        EXPECT_GE(first, 3.0);
        EXPECT_LE(first, 5.0);
        EXPECT_NE(trace.step(0).transition, EdgeVector::empty());
        EXPECT_EQ(trace.step(0).state.getLocation(0)->name, "b");
        EXPECT_EQ(trace.step(1).transition, EdgeVector::empty()) << "the run ends while time passes";
        // The last delay is cut to what the bound leaves: after a first delay of 4.2 it is 5.8.
        // The sum is rounded, hence the tolerance.
        EXPECT_NEAR(first + trace.step(1).delay, 10.0, 1e-9);
        EXPECT_NEAR(model.generator->getCurrentState()->clockValues()[1], 10.0, 1e-9);
    }
}

TEST(Run, AGoalEndsTheRunRightAfterItsTransition)
{
    SimulatedModel model{guardedUniform};
    TimeBoundPredicate observer{*model.system, TimeBound{1, 100}, model.at(0, "b")};
    ConcreteTrace trace{*model.initial};
    observer.recorder = &trace;
    EXPECT_TRUE(model.generator->run(*model.initial, observer));
    EXPECT_TRUE(observer.satisfied);
    ASSERT_EQ(trace.size(), 1u) << "the last step is the goal's transition";
    EXPECT_EQ(trace.lastState().getLocation(0)->name, "b");
    const double now = model.generator->getCurrentState()->clockValues()[1];
    EXPECT_GE(now, 3.0);
    EXPECT_LE(now, 5.0);
}

TEST(Run, AGoalBeyondTheBoundIsNotMet)
{
    SimulatedModel model{guardedUniform};
    TimeBoundPredicate observer{*model.system, TimeBound{1, 2}, model.at(0, "b")};
    // The return value says that the run was completed, not that the goal was met; that is what
    // satisfied tells. The edge opens at 3 and the bound is 2, so the process must still be in a.
    EXPECT_TRUE(model.generator->run(*model.initial, observer));
    EXPECT_FALSE(observer.satisfied);
    EXPECT_EQ(model.generator->getCurrentState()->getLocation(0)->name, "a");
}

TEST(Run, StepBounds)
{
    // Guard and invariant meet at x = 1 and the edge resets x, so every step takes exactly one
    // time unit. Steps taken, trace length and elapsed time therefore agree, and whole numbers
    // allow an exact comparison.
    const char* loop = "clock x; process P() { state a { x <= 1 }; init a; trans a -> a { guard x >= 1; assign x = 0; };"
                       " } system P;";
    struct Case
    {
        uint64_t steps;
        std::size_t traceSteps;
        double time;
    };
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        SimulatedModel model{loop};
        // The second number is the count the run starts from, and after the run bound.steps holds
        // the transitions taken. A limit of 0 must end the run before any delay or transition is
        // recorded.
        StepBoundPredicate observer{*model.system, StepBound{c.steps, 0}, nullptr};
        ConcreteTrace trace{*model.initial};
        observer.recorder = &trace;
        EXPECT_TRUE(model.generator->run(*model.initial, observer));
        EXPECT_EQ(trace.size(), c.traceSteps);
        EXPECT_EQ(observer.bound.steps, c.steps);
        EXPECT_EQ(model.generator->getCurrentState()->clockValues()[1], c.time);
    }
}

TEST(Run, AStepBoundedRunEndsWhenNothingCanMove)
{
    SimulatedModel rated{"clock x; process P() { state a { ; 1 }, b; init a; trans a -> b { guard x >= 1; }; }"
                         " system P;"};
    // The limit is five steps but b has no way out. As b has no invariant either, time may pass
    // freely there, so the run ends normally and is not a time-lock.
    StepBoundPredicate observer{*rated.system, StepBound{5, 0}, nullptr};
    EXPECT_TRUE(rated.generator->run(*rated.initial, observer));
    EXPECT_EQ(observer.bound.steps, 1u) << "after the one transition no process can move";
    EXPECT_EQ(rated.generator->getCurrentState()->getLocation(0)->name, "b");
}

TEST(Run, AnInvariantWithoutWayOutIsATimeLock)
{
    SimulatedModel model{"clock x; process P() { state a { x <= 1 }; init a; } system P;"};
    TimeBoundPredicate observer{*model.system, TimeBound{1, 10}, nullptr};
    try {
        model.generator->run(*model.initial, observer);
        ADD_FAILURE() << "no error";
    } catch (const TimeLockError& error) {
        // The error is raised when the invariant runs out, so the reported state stands at time 1
        // and not at the start of the run. No process is named, since none could move.
        EXPECT_EQ(std::string{error.what()}, "Time-lock error:\nState:\n( P.a )  #t(0)=0 #time=1 x=1\n");
    }
    TimeBoundPredicate shortRun{*model.system, TimeBound{1, 0}, nullptr};
    EXPECT_TRUE(model.generator->run(*model.initial, shortRun)) << "the bound ends the run first";
    EXPECT_EQ(model.generator->getCurrentState()->clockValues()[1], 2e-6) << "the last step is at least 2e-6";
}

TEST(Run, ZenoRunsAreReported)
{
    // In an urgent location no time passes, so the time bound of 10 can never end this run; only
    // the count of transitions without delay does.
    SimulatedModel model{"clock x; int n; process P() { state a; urgent a; init a; trans a -> a { assign n = 1 - n; }; }"
                         " system P;"};
    TimeBoundPredicate observer{*model.system, TimeBound{1, 10}, nullptr};
    try {
        model.generator->run(*model.initial, observer);
        ADD_FAILURE() << "no error";
    } catch (const ZenoError& error) {
        const std::string text = error.what();
        // The comparison stops after "n=" because n flips between 0 and 1 on every transition, and
        // its final value depends on exactly when the count is exceeded.
        EXPECT_EQ(text.rfind("Probably Zeno behavior (infinitely many discrete transitions in finite amount of time):\n"
                             "Executed more than 100000 discrete transition while delaying only 0 time units.\n"
                             "State: ( P.a ) n=",
                             0),
                  0u)
            << text;
    }
}

TEST(Run, AStopDuringADelayEndsTheRun)
{
    SimulatedModel model{guardedUniform};
    TimeBoundPredicate observer{*model.system, TimeBound{1, 10}, nullptr};
    // The run is started piece by piece, so that the stop flag is already up when the first delay
    // begins; it is set after the preparation and before the loop is entered. A stopped run still
    // returns true, and the clock shows that the pending delay was dropped.
    model.generator->prepareRun(*model.initial);
    model.generator->stopFlag = true;
    observer.begin();
    EXPECT_TRUE(model.generator->continueRun(*model.generator->getCurrentState(), observer));
    EXPECT_EQ(model.generator->getCurrentState()->clockValues()[1], 0.0) << "no time passed";
}

TEST(Run, ConcreteTracesMergeDelays)
{
    SimulatedModel model{guardedUniform};
    ConcreteState& state = model.fresh();
    ConcreteTrace trace{state};
    // Three delay steps and then a transition make one step.
    for (double d : {0.5, 1.0, 2.0}) {
        trace.recordState(state);
        trace.recordDelay(d, state, 0);
    }
    // Transitions are passed as arrays closed by a null pointer. The trace is expected to hold the
    // interned copy, which is why the pointer comparison below works although this array is local.
    Edge* edges[] = {model.system->processes[0]->edges[0].get(), nullptr};
    trace.recordTransition(edges, state);
    trace.recordState(state);
    EXPECT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace.step(0).delay, 3.5);
    EXPECT_EQ(trace.step(0).transition, EdgeVectorTable::intern(edges));
    // A zero delay before the next transition, then the end right after it.
    trace.recordDelay(0.0, state, 0);
    // A delay of 0 does not suppress a step as long as a transition follows, and ending right
    // after a transition adds no further step, so the size goes from 1 to 2.
    trace.recordTransition(edges, state);
    trace.recordFinalState(state);
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace.step(1).delay, 0.0);
    // A run of zero duration without transitions has no step.
    ConcreteTrace empty{state};
    empty.recordState(state);
    empty.recordDelay(0.0, state, -1);
    empty.recordFinalState(state);
    EXPECT_EQ(empty.size(), 0u);
}

TEST(Run, TheWitnessIsTheFirstOrTheBest)
{
    SimulatedModel model{guardedUniform};
    // Builds a trace with the given number of transitions and one closing delay, so its size is
    // steps + 1. The end time is written straight into the clock, independently of the recorded
    // delays, so that end time and length can be varied separately.
    auto traceEndingAt = [&](double time, std::size_t steps) {
        auto trace = std::make_unique<ConcreteTrace>(*model.initial);
        ConcreteState end{*model.initial};
        end.clockValues()[1] = time;
        Edge* edges[] = {model.system->processes[0]->edges[0].get(), nullptr};
        for (std::size_t k = 0; k < steps; ++k) {
            trace->recordTransition(edges, end);
            trace->recordState(end);
        }
        trace->recordDelay(1.0, end, -1);
        trace->recordFinalState(end);
        return trace;
    };
    struct Case
    {
        uint8_t mode;
        int64_t clock;
        double expectedEnd;
    };
    // Offered in order: ends 5 (3 steps), 4 (5 steps), 4 (2 steps), 6 (1 step).
    const Case cases[] = {{0, 1, -1}, {1, 1, 5}, {2, 1, 4}, {2, -1, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.mode});
        TraceSelection selection{c.mode};
        const double ends[] = {5, 4, 4, 6};
        const std::size_t steps[] = {3, 5, 2, 1};
        for (int k = 0; k < 4; ++k) {
            // Asked before each offer: mode 1 wants a trace only until it has one. The offers are
            // made regardless of the answer, so an unwanted trace must also leave the witness
            // alone.
            EXPECT_EQ(selection.wantsTrace(), c.mode == 2 || (c.mode == 1 && k == 0));
            selection.offer(traceEndingAt(ends[k], steps[k]), c.clock);
        }
        if (c.expectedEnd < 0) {
            EXPECT_EQ(selection.witness(), nullptr);
            continue;
        }
        ASSERT_NE(selection.witness(), nullptr);
        EXPECT_EQ(selection.witness()->lastState().clockValues()[1], c.expectedEnd);
        if (c.mode == 2 && c.clock == 1) {
            // Two offers end at 4, the first with five transitions and the second with two. Six
            // steps, five transitions and the closing delay, show that the earlier one stayed
            // although the later one is shorter.
            EXPECT_EQ(selection.witness()->size(), 6u) << "a tie keeps the older witness";
        }
    }
}

/// Counts the states with two processes in cs, and the visits of cs.
class MutexWatch : public AbstractTraceRecorder
{
public:
    void recordState(const ConcreteState& state) override { look(state); }
    void recordDelay(double, const ConcreteState& state, int64_t) override { look(state); }
    void recordTransition(Edge* const*, const ConcreteState&) override {}
    void recordFinalState(const ConcreteState& state) override { look(state); }

    int violations = 0;
    int visits = 0;

private:
    // A state with two or more processes in cs adds one violation, while visits grows by the
    // number of processes inside. As states are looked at around delays too, one stay in cs can be
    // counted more than once.
    void look(const ConcreteState& state)
    {
        int inside = 0;
        for (std::size_t i = 0; i < state.locationCount(); ++i) {
            inside += state.getLocation(i)->name == "cs";
        }
        violations += inside > 1;
        visits += inside;
    }
};

TEST(Run, FischersProtocolKeepsMutualExclusionOnEveryRun)
{
    // Exclusion rests on the pair x <= k before writing id and the strict x > k before entering.
    // If P1 writes id at time 0, a rival that still saw id == 0 must write by time 2; P1 looks
    // only after 2, finds the other pid and cannot enter. With x >= k both could act at the same
    // instant.
    std::string text = "const int k = 2; int[0,3] id;\n"
                       "process P(const int[1,3] pid) { clock x;\n"
                       "  state A { ; 1 }, req { x <= k }, wait { ; 1 }, cs { ; 1 }; init A;\n"
                       "  trans A -> req { guard id == 0; assign x = 0; },\n"
                       "        req -> wait { guard x <= k; assign x = 0, id = pid; },\n"
                       "        wait -> req { guard id == 0; assign x = 0; },\n"
                       "        wait -> cs { guard x > k && id == pid; },\n"
                       "        cs -> A { assign id = 0; }; }\n"
                       "P1 = P(1); P2 = P(2); P3 = P(3); system P1, P2, P3;\n";
    SimulatedModel model{text};
    TimeBoundPredicate observer{*model.system, TimeBound{1, 100}, nullptr};
    MutexWatch watch;
    for (int k = 0; k < 200; ++k) {
        // The same watch is attached again for each run, as finishing detaches it, so its counts
        // add up over all 200 runs.
        observer.recorder = &watch;
        ASSERT_TRUE(model.generator->run(*model.initial, observer));
        EXPECT_NEAR(model.generator->getCurrentState()->clockValues()[1], 100.0, 1e-6);
    }
    EXPECT_EQ(watch.violations, 0);
    // Without this, a model in which no process ever reached cs would pass the check for
    // violations while proving nothing.
    EXPECT_GT(watch.visits, 1000) << "the critical section is entered";
}

}  // namespace
}  // namespace smc_test
