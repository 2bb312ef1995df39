// The random walk's pieces and the randomized search as the model checker
// drives it: the last-safe-delay bisection over every kind of bound pair,
// delay picks and end biases, the choices of binary and broadcast
// synchronisation and committed locations, and the trace, stop and optimal
// search that reach the job.

#include "engine/job.h"
#include "engine/options/option_settings.h"
#include "pipeline/property_keys.h"
#include "engine/stop_sinks.h"
#include "smc/concrete_trace.h"
#include "smc/proba_checker.h"
#include "smc/rand_simulator.h"
#include "smc/random_walk.h"
#include "smc_fixture.h"
#include "test_job.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>

namespace smc_test {
namespace {

namespace keys = pipeline::keys;

TEST(RandomWalkBisection, EndsForEveryPairOfBoundsWithTheLatestSafeDelay)
{
    // The bisection's answer for no safe delay. It cannot be mistaken for a real result here, as
    // every lower bound in the table is at least 0.
    constexpr double none = -1.0;
    struct Case
    {
        double a;
        double b;
        double safeUpTo;  ///< safe exactly on [.., safeUpTo]; below a for never
        bool strict;      ///< safe on [.., safeUpTo) instead
    };
    const Case cases[] = {
        {0.2, 0.7, 0.5, false},   // one unit interval, no whole number between
        {0.2, 0.7, 0.1, false},   // nothing safe in it
        {0.2, 0.7, 0.7, false},   // all of it safe
        {3.25, 3.5, 3.3, false},  // the same above 1
        {0.0, 0.5, 0.3, false},   // exactly one whole number, at a
        {0.5, 1.5, 1.2, false},   // exactly one whole number, inside
        {0.0, 10.0, 3.5, false},  // several whole numbers
        {0.0, 10.0, 3.0, true},   // a strict bound on a whole number
        {0.0, 10.0, 7.0, false},
        {2.0, 9.0, 1.0, false},   // nothing safe
        {0.0, 1073741823.0, 12345.6, false},
        {5.0, 5.0 + 1e-10, 5.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.a << ", " << c.b << "] safe up to " << c.safeUpTo);
        int asked = 0;
        auto safe = [&](double t) { return c.strict ? t < c.safeUpTo : t <= c.safeUpTo; };
        // The predicate also acts as a probe: it checks that no delay outside [a, b] is ever asked
        // about, and counts the questions. The limit of 300 rules out both an endless bisection
        // and a step-by-step walk through the range that ends at 1073741823.
        const double r = RandomWalk::bisectLastSafe(c.a, c.b, [&](double t) {
            ++asked;
            EXPECT_GE(t, c.a);
            EXPECT_LE(t, c.b);
            return safe(t);
        });
        EXPECT_LT(asked, 300);
        // With the safe range ending below a, as in [2, 9] safe up to 1, no point of the interval
        // qualifies, and the lower bound must not be returned as a fallback.
        if (c.safeUpTo < c.a) {
            EXPECT_EQ(r, none);
            continue;
        }
        ASSERT_NE(r, none);
        // Being close is not enough, the result itself must be safe. Under the strict bound at 3.0
        // the answer has to lie below 3, although 3.0 is the limit it is measured against.
        EXPECT_TRUE(safe(r)) << r;
        EXPECT_GE(r, c.a);
        EXPECT_LE(r, c.b);
        // Whole-number steps come within one unit of the latest safe delay;
        // bounds with no whole number between them within 1e-9.
        const double latest = std::min(c.safeUpTo, c.b);
        // True when the interval holds at least two whole numbers. For [0, 10] it is 0 < 10, so
        // with safety up to 3.5 any result from 2.5 on will do; for [0.5, 1.5] both sides are 1,
        // and the result must come within 2e-9 of 1.2.
        const bool wholeBetween = std::ceil(c.a) < std::floor(c.b);
        EXPECT_GE(r, latest - (wholeBetween ? 1.0 : 2e-9)) << r;
    }
    // An interval of a single point gives none even though the predicate accepts everything, so a
    // caller must not read this answer as proof that the point is unsafe.
    EXPECT_EQ(RandomWalk::bisectLastSafe(4.0, 4.0, [](double) { return true; }), none) << "a = b";
}

const char* uniformWalk = "clock x; process P() { state a { x <= 4 }, b; init a; trans a -> b { }; } system P;";

TEST(RandomWalkDelays, PicksFollowTheWindowAndTheEndBias)
{
    SimulatedModel model{uniformWalk};
    RandomizedSettings options;
    RandomWalk walk{model.system, &options};
    for (int k = 0; k < 200; ++k) {
        // A window without width has one possible answer, and one narrower than 1e-9 must yield
        // one of its ends and no value between them.
        EXPECT_EQ(walk.pickDelay(2.5, 2.5), 2.5);
        const double narrow = walk.pickDelay(1.0, 1.0 + 5e-10);
        EXPECT_TRUE(narrow == 1.0 || narrow == 1.0 + 5e-10) << narrow;
    }
    // The first rotation selects pair 1; pair 10 leaves one delay in five to a uniform draw.
    walk.rotateEndBias();
    EXPECT_EQ(walk.endBias(), (std::pair<int32_t, int32_t>{70, 30}));
    for (int k = 0; k < 9; ++k) {
        walk.rotateEndBias();
    }
    EXPECT_EQ(walk.endBias(), (std::pair<int32_t, int32_t>{40, 40}));
    int ends = 0;
    int inside = 0;
    constexpr int draws = 10000;
    for (int k = 0; k < draws; ++k) {
        const double d = walk.pickDelay(0.0, 4.0);
        ASSERT_GE(d, 0.0);
        ASSERT_LE(d, 4.0);
        (d == 0.0 || d == 4.0 ? ends : inside) += 1;
    }
    // The standard error of this share is sqrt(0.2 * 0.8 / 10000) = 0.004, so 0.03 is more than
    // seven of them. A uniform draw hitting an end exactly would be counted as an end, which is
    // too rare to matter.
    EXPECT_NEAR(static_cast<double>(inside) / draws, 0.2, 0.03);
    walk.rotateEndBias();
    EXPECT_EQ(walk.endBias(), (std::pair<int32_t, int32_t>{60, 40})) << "after pair 10 comes pair 0";
}

// A walk choice reduced to names and times, so that expected values can be written down as
// literals. The names form a set, so the order of the edges within a choice does not count.
struct Choice
{
    std::set<std::string> processes;
    double earliest;
    double latest;
};

std::vector<Choice> choicesAtStart(SimulatedModel& model)
{
    RandomizedSettings options;
    RandomWalk walk{model.system, &options};
    ConcreteState& state = *model.initial;
    // The walk's process cache is filled from the state before the choices are asked for. The
    // results are copied into plain values, because the walk and its options end with this
    // function.
    walk.resetProcessCache(state);
    std::vector<Choice> out;
    for (const WalkChoice& c : walk.choices(state)) {
        Choice choice{{}, c.earliest, c.latest};
        for (const Edge* e : c.edges) {
            choice.processes.insert(e->process->getName());
        }
        // A set drops duplicates, so two edges of the same process would leave it smaller than the
        // edge list, and the sizes would differ.
        EXPECT_EQ(c.edges.size(), choice.processes.size()) << "one edge per process";
        out.push_back(choice);
    }
    return out;
}

TEST(RandomWalkChoices, ABroadcastIsCutIntoSegmentsOfTheReceiversEnabledThroughout)
{
    SimulatedModel model{
        "broadcast chan c; clock x; "
        "process S() { state s0 { x <= 10 }, s1; init s0; trans s0 -> s1 { sync c!; }; } "
        "process A() { state r0, r1; init r0; trans r0 -> r1 { guard x >= 2 && x <= 6; sync c?; }; } "
        "process B() { state r0, r1; init r0; trans r0 -> r1 { guard x >= 4 && x <= 8; sync c?; }; } "
        "system S, A, B;"};
    const std::vector<Choice> found = choicesAtStart(model);
    // S may send during [0, 10], and the receivers' guards cut that span at 2, 4, 6 and 8. The
    // guards include their ends, so a segment stops 1e-9 before a receiver opens and the next
    // starts 1e-9 after one closes: x = 4 already belongs to the segment with B, and x = 6 still
    // to the one with A. S alone is a choice too, since a broadcast needs no receiver.
    const std::vector<Choice> expected = {
        {{"S"}, 0.0, 2.0 - 1e-9},  {{"S", "A"}, 2.0, 4.0 - 1e-9},     {{"S", "A", "B"}, 4.0, 6.0},
        {{"S", "B"}, 6.0 + 1e-9, 8.0}, {{"S"}, 8.0 + 1e-9, 10.0},
    };
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(found[k].processes, expected[k].processes);
        // The bounds contain sums with 1e-9, so they are compared up to a few units in the last
        // place, unlike the handshake test, where exact equality is asked.
        EXPECT_DOUBLE_EQ(found[k].earliest, expected[k].earliest);
        EXPECT_DOUBLE_EQ(found[k].latest, expected[k].latest);
    }
}

TEST(RandomWalkChoices, HandshakesAndCommittedLocations)
{
    struct Case
    {
        const char* model;
        std::vector<Choice> expected;
    };
    const Case cases[] = {
        // The window is the meet of the sender's, the receiver's and the invariants' limit.
        {"chan c; clock y; process P() { state a, b; init a; trans a -> b { sync c!; }; } "
         "process Q() { state a { y <= 4 }, b; init a; trans a -> b { guard y >= 2; sync c?; }; } system P, Q;",
         {{{"P", "Q"}, 2.0, 4.0}}},
        // A receiver alone is no choice; a sender without a receiver neither.
        {"chan c, d; process P() { state a, b; init a; trans a -> b { sync c!; }; } "
         "process Q() { state a, b; init a; trans a -> b { sync d?; }; } system P, Q;",
         {}},
        // Only moves out of the committed location, at once.
        {"clock x; process P() { state a, b; commit a; init a; trans a -> b { }; } "
         "process Q() { state a, b; init a; trans a -> b { }; } system P, Q;",
         {{{"P"}, 0.0, 0.0}}},
        // Without an invariant time is bounded only by the walk's own limit.
        {"process P() { state a, b; init a; trans a -> b { }; } system P;", {{{"P"}, 0.0, RandomWalk::noLimit}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        SimulatedModel model{c.model};
        const std::vector<Choice> found = choicesAtStart(model);
        // Asserted, not just expected, because the loop indexes both lists by the same k. The
        // order of the choices is compared as well.
        ASSERT_EQ(found.size(), c.expected.size());
        for (std::size_t k = 0; k < found.size(); ++k) {
            EXPECT_EQ(found[k].processes, c.expected[k].processes);
            EXPECT_EQ(found[k].earliest, c.expected[k].earliest);
            EXPECT_EQ(found[k].latest, c.expected[k].latest);
        }
    }
}

TEST(RandomWalkStarts, TheTokenizedHeuristicKeepsTheInitialStateFirstAndAtMostAHundred)
{
    // Each transition raises i by one, so runs keep producing states further away from the ones
    // already known, which the heuristic needs to find new starts.
    SimulatedModel model{"int i; clock x; process P() { state a { x <= 3 }; init a; "
                         "trans a -> a { guard i < 30000; assign i++, x := 0; }; } system P;"};
    RandomizedSettings options;
    options.randHeuristic = 3;
    RandomWalk walk{model.system, &options};
    walk.addStart(*model.initial);
    ReachRunObserver observer;  // no target: every run goes to its bound
    // The list can shrink again when starts are retired, so the largest size over all runs is
    // kept; the size after the last run could lie below the cap.
    std::size_t most = 0;
    for (int run = 0; run < 400; ++run) {
        ASSERT_TRUE(walk.run(observer, 300));
        ASSERT_LE(walk.startStates().size(), RandomWalk::maxStarts);
        most = std::max(most, walk.startStates().size());
    }
    EXPECT_EQ(most, RandomWalk::maxStarts) << "states far from the known ones are added up to the cap";
    EXPECT_GT(walk.retiredCount(), 0u) << "states used five times were retired";
    const ConcreteState& first = walk.startStates().front().state;
    EXPECT_EQ(walk.startStates().front().depth, 0);
    // The front entry is compared by content as well as by depth, so replacing the initial state
    // with some later one would be noticed by the value of i.
    EXPECT_EQ(first.integers()[0], model.initial->integers()[0]);
    EXPECT_EQ(first.getLocation(0), model.initial->getLocation(0));
    for (const RandomWalk::WalkStart& s : walk.startStates()) {
        EXPECT_GE(s.depth, 0);
        // The limits differ: a start reached during a run must have left the list by its fifth
        // use, while one at depth 0 may stay for up to 1000.
        EXPECT_LT(s.uses, s.depth == 0 ? 1000 : 5);
    }
}

// Bundles a model with all that the checker is given for one search. The checker receives the
// addresses of these members, so options can be changed until check() is called, and the object
// must stay where it is while the search runs.
struct Search
{
    SimulatedModel model;
    std::shared_ptr<TestJob> job = std::make_shared<TestJob>(QUILL::PROP_EF);
    std::shared_ptr<Expression> goal;
    RandSimulator checker;
    SimpleStop sink;
    std::string feedback;
    bool silent = false;
    uint8_t traceMode = 0;
    uint8_t optimality = 0;
    RandomizedSettings options;

    Search(const char* text, uint64_t process, const std::string& location): model{text}
    {
        goal = model.at(process, location);
    }

    // Connects the sink, sets the properties, and only then initializes and hands over the initial
    // state; initialize comes last so that it finds the properties in place. The result of put
    // must agree with what the sink received, which covers both ways a verdict leaves the checker.
    bool check()
    {
        checker.connect(&sink);
        checker.setProperty(keys::SYSTEM, model.system.get());
        checker.setProperty(keys::SILENT, &silent);
        checker.setProperty(keys::JOB, job.get());
        checker.setProperty(keys::EXPRESSION, goal.get());
        checker.setProperty(keys::FEEDBACK, &feedback);
        checker.setProperty(keys::OPTIONTRACE, &traceMode);
        checker.setProperty(keys::OPTIMALITY, &optimality);
        checker.setProperty(keys::RANDOPTIONS, &options);
        checker.initialize();
        const bool result = checker.put(model.initial.get());
        checker.cleanup();
        EXPECT_EQ(sink.result(), result) << "the verdict goes downstream";
        return result;
    }
};

TEST(RandSimulator, TheFoundTraceReplaysToTheGoal)
{
    for (int32_t heuristic : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(heuristic);
        // Every path leads to g: P leaves a at x in [1, 3], leaves b at x in [5, 7] together with
        // Q, and then moves from c to g. No clock is reset, so x always equals the time passed,
        // and three transitions are the whole trace.
        Search search{"chan go; clock x, y; process P() { state a { x <= 3 }, b { x <= 7 }, c, g; init a; "
                      "trans a -> b { guard x >= 1; }, b -> c { guard x >= 5; sync go!; }, c -> g { }; } "
                      "process Q() { state a, b; init a; trans a -> b { sync go?; }; } system P, Q;",
                      0, "g"};
        search.traceMode = 1;
        search.options.randHeuristic = heuristic;
        ASSERT_TRUE(search.check());
        EXPECT_EQ(search.checker.runsDone(), 1u) << "the model leaves no way to miss";
        ASSERT_NE(search.job->concreteTrace, nullptr);
        const ConcreteTrace& trace = *search.job->concreteTrace;
        ASSERT_EQ(trace.size(), 3u);
        const ConcreteState* before = &trace.startState();
        const uint32_t x = search.model.clockIndex("x");
        double total = 0.0;
        for (std::size_t k = 0; k < trace.size(); ++k) {
            const ConcreteTrace::Step& step = trace.step(k);
            ASSERT_NE(step.transition[0], nullptr);
            // Replays the step: each edge in the null-closed list must start where its process
            // stood in the state before and end where it stands afterwards. For the handshake this
            // covers both P and Q.
            for (Edge* const* e = step.transition; *e != nullptr; ++e) {
                const auto slot = static_cast<std::size_t>((*e)->process->getIndex());
                EXPECT_EQ(before->getLocation(slot), (*e)->source);
                EXPECT_EQ(step.state.getLocation(slot), (*e)->target);
            }
            EXPECT_GE(step.delay, 0.0);
            // The stored state is the one after the transition and the delay is the one before it.
            // With no reset, the clock must have grown by exactly that delay, up to rounding.
            EXPECT_NEAR(step.state.clockValues()[x], before->clockValues()[x] + step.delay, 1e-9);
            total += step.delay;
            before = &step.state;
        }
        // The guards and invariants pin the moments: b at [1, 3], c at [5, 7].
        const double atB = trace.step(0).state.clockValues()[x];
        const double atC = trace.step(1).state.clockValues()[x];
        EXPECT_GE(atB, 1.0);
        EXPECT_LE(atB, 3.0);
        EXPECT_GE(atC, 5.0);
        EXPECT_LE(atC, 7.0);
        EXPECT_EQ(trace.step(1).state.getLocation(1)->name, "b") << "Q received with the send";
        EXPECT_NEAR(before->clockValues()[search.model.system->timeClockIndex], total, 1e-9);
        // The evaluation context takes a pointer to a non-const state, hence the cast. The goal is
        // evaluated anew on the last state, so the trace itself has to show that it was reached.
        ConcreteEvalContext context(const_cast<ConcreteState*>(before));
        EXPECT_NE(search.goal->evaluate(context), 0);
        EXPECT_EQ(search.feedback.rfind("Found with probability distribution: LB/UB: ", 0), 0u) << search.feedback;
    }
}

TEST(RandSimulator, AStopEndsTheSearchWithoutAVerdict)
{
    Search search{uniformWalk, 0, "a"};  // never found: the target is read after a transition
    // The stop arrives from inside the running search, at the 500th progress call. Fewer than 20
    // further calls may follow, so the flag has to be looked at within a run and not just between
    // runs.
    search.job->onProgress = [&](uint64_t calls) {
        if (calls == 500) {
            search.checker.setProperty(keys::STOP, "stopped");
        }
    };
    EXPECT_FALSE(search.check());
    EXPECT_GE(search.job->calls, 500u);
    EXPECT_LT(search.job->calls, 520u) << "the search ends after the step";
    // A search that is stopped reports with the same words as one that ran out of time.
    EXPECT_EQ(search.feedback, "Timeout reached before any results were produced");
    EXPECT_EQ(search.job->concreteTrace, nullptr);
}

TEST(RandSimulator, TheOptimalSearchKeepsTheBestTraceAlsoWithoutAConsole)
{
    const bool wasQuiet = quietConsole();
    setQuietConsole(true);
    for (uint32_t seed : {5u, 6u, 7u}) {
        base::setNextSeed(seed);
        // From a, g is reached in two transitions through m or in four through x1, x2 and x3, and
        // the edge back to a allows longer traces still. Whatever is found first, the kept trace
        // must be the one with two; three seeds vary the order of discovery.
        Search search{"process P() { state a, m, x1, x2, x3, g; init a; trans a -> m { }, m -> g { }, "
                      "a -> x1 { }, x1 -> x2 { }, x2 -> x3 { }, x3 -> g { }, g -> a { }; } system P;",
                      0, "g"};
        search.traceMode = 2;
        search.optimality = 3;
        search.options.randTimeout = 1;
        EXPECT_TRUE(search.check());
        ASSERT_NE(search.job->concreteTrace, nullptr);
        EXPECT_EQ(search.job->concreteTrace->size(), 2u);
    }
    setQuietConsole(wasQuiet);
}

TEST(RandSimulator, ASanityViolationIsReportedWithTheState)
{
    // The invariant of b is broken on arrival: x is at least 5 when the edge opens, is not reset,
    // and b demands x <= 2. The assignment changes v from 1 to 7, so the report can show the state
    // after the transition and not the one before it.
    Search search{"clock x; int v = 1; process P() { state a { x <= 10 }, b { x <= 2 }, c; init a; "
                  "trans a -> b { guard x >= 5; assign v := 7; }, b -> c { }; } system P;",
                  0, "c"};
    search.options.randTimeout = 100;
    EXPECT_FALSE(search.check());
    EXPECT_EQ(search.checker.runsDone(), 0u) << "the run that saw it is not counted";
    ASSERT_NE(search.checker.getWalk(), nullptr);
    // The walk is still available after cleanup, and its flag tells a violation apart from a
    // search that simply found nothing; check() returns false for both.
    EXPECT_TRUE(search.checker.getWalk()->sanityViolated());
    const std::string& text = search.feedback;
    EXPECT_EQ(text.rfind("Location P.b\n[ x=", 0), 0u) << text;
    EXPECT_NE(text.find("v"), std::string::npos) << text;
    EXPECT_NE(text.find("7"), std::string::npos) << text;
    EXPECT_NE(text.find("\nviolates model sanity, arrived by transition\nP.a->P.b"), std::string::npos) << text;
}

}  // namespace
}  // namespace smc_test
