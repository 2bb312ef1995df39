// E[], A<> and --> queries through the model checker on small text models
// whose verdicts are known by hand, one model per kind of witness: a cycle,
// time that diverges, a deadlock; leads-to properties that hold and fail,
// with premises on clocks; counterexample traces when asked for; channel
// priorities and clock-guarded broadcast receivers, under the random search
// orders as well.

#include "checker_fixture.h"
#include "text_models.h"

#include "engine/trace/trace.h"

#include <gtest/gtest.h>

namespace {

using checker_test::Checked;

// a (x <= 2) and b (x <= 2) alternate through x >= 1, x := 0; c is a way out
// of b into a location without invariant; e is never reached.
const char* const cycle = "clock x;\n"
                          "process P() {\n"
                          "  state a { x <= 2 }, b { x <= 2 }, c, e;\n"
                          "  init a;\n"
                          "  trans a -> b { guard x >= 1; assign x = 0; },\n"
                          "        b -> a { guard x >= 1; assign x = 0; },\n"
                          "        b -> c { };\n"
                          "}\n"
                          "system P;\n";

// a (x <= 1) must be left for b, where time runs for ever.
const char* const diverge = "clock x;\n"
                            "process P() {\n"
                            "  state a { x <= 1 }, b;\n"
                            "  init a;\n"
                            "  trans a -> b { };\n"
                            "}\n"
                            "system P;\n";

// a (x <= 5) has an exit to b for x >= 3 and one to d for x <= 2; d
// (x <= 5) only has an edge that needs x >= 7: time stops there at 5.
const char* const stuck = "clock x;\n"
                          "process P() {\n"
                          "  state a { x <= 5 }, b, d { x <= 5 };\n"
                          "  init a;\n"
                          "  trans a -> b { guard x >= 3; }, a -> d { guard x <= 2; }, d -> b { guard x >= 7; };\n"
                          "}\n"
                          "system P;\n";

struct VerdictCase
{
    const char* model;
    const char* query;
    QueryStatus expected;
};

const char* const preempted = enginetest::models::preemptedLoop;

// Two senders that must send by x = 3; R joins a send only from x = 2 on.
const char* const broadcast = "clock x;\n"
                              "broadcast chan go;\n"
                              "process S() {\n"
                              "  state s0 { x <= 3 }, s1;\n"
                              "  init s0;\n"
                              "  trans s0 -> s1 { sync go!; };\n"
                              "}\n"
                              "process R() {\n"
                              "  state r0, r1;\n"
                              "  init r0;\n"
                              "  trans r0 -> r1 { guard x >= 2; sync go?; };\n"
                              "}\n"
                              "S1 = S(); S2 = S();\n"
                              "system S1, S2, R;\n";

void expectVerdicts(const std::vector<VerdictCase>& cases, const std::string& options = "")
{
    for (const VerdictCase& c : cases) {
        Checked checked{c.model, options};
        EXPECT_EQ(checked.check(c.query), c.expected) << c.query << " " << options << "\n" << c.model;
    }
}

}  // namespace

TEST(LivenessQueries, WitnessesOfEachKind)
{
    const QueryStatus yes = QueryStatus::Satisfied;
    const QueryStatus no = QueryStatus::Unsatisfied;
    expectVerdicts({
        // The cycle.
        {cycle, "E[] P.a or P.b", yes},
        {cycle, "E[] P.a", no},
        {cycle, "A<> P.c", no},
        {cycle, "A<> P.b", yes},
        {cycle, "E[] x <= 1", yes},
        {cycle, "E[] x < 1", no},
        // Divergent time.
        {diverge, "E[] true", yes},
        {diverge, "A<> P.b", yes},
        {diverge, "E[] P.a", no},
        // In b time passes beyond any bound: x <= 10 cannot be kept, and
        // reaching its end is no deadlock.
        {diverge, "A<> x > 10", yes},
        // The deadlock in d.
        {stuck, "E[] not P.b", yes},
        {stuck, "A<> P.b", no},
        {stuck, "E[] P.a", no},
        {stuck, "A<> P.b or P.d", yes},
    });
}

TEST(LivenessQueries, LeadsToHoldsAndFails)
{
    const QueryStatus yes = QueryStatus::Satisfied;
    const QueryStatus no = QueryStatus::Unsatisfied;
    expectVerdicts({
        {cycle, "P.e --> false", yes},
        {cycle, "P.a --> P.b", yes},
        {cycle, "P.b --> P.c", no},
        {cycle, "P.a --> P.c", no},
        {cycle, "true --> true", yes},
        {diverge, "P.a --> P.b", yes},
        {diverge, "P.b --> x > 10", yes},
        {diverge, "P.b --> P.a", no},
        {stuck, "P.a and x >= 3 --> P.b", yes},
        {stuck, "P.a and x <= 2 --> P.b", no},
        {stuck, "P.a --> P.b or P.d", yes},
        {stuck, "P.d --> P.b", no},
    });
}

// With a trace asked for, a failed A<> names the loop's two states; the
// first trace leads to where the loop starts.
TEST(LivenessQueries, CounterexamplesCarryTraces)
{
    Checked checked{cycle, "-t 0"};
    auto job = checked.job("A<> P.c");
    checked.checker->checkJob(job);
    ASSERT_EQ(job->status, QueryStatus::Unsatisfied);
    ASSERT_NE(job->trace, nullptr);
    ASSERT_NE(job->secondTrace, nullptr);
    EXPECT_GT(job->secondTrace->size(), 0u) << "the loop takes at least one transition";

    auto holds = checked.job("A<> P.b");
    checked.checker->checkJob(holds);
    EXPECT_EQ(holds->status, QueryStatus::Satisfied);
}

TEST(LivenessQueries, PrioritiesAndGuardedBroadcastReceiversUnderEverySearchOrder)
{
    const QueryStatus yes = QueryStatus::Satisfied;
    const QueryStatus no = QueryStatus::Unsatisfied;
    const std::vector<VerdictCase> cases = {
        {preempted, "E<> P.pa", no},
        {preempted, "E[] P.p0 or P.pa", no},
        {preempted, "A<> P.p1", yes},
        {preempted, "P.p0 --> Q.q1", yes},
        {broadcast, "E<> S1.s1 and R.r0 and x >= 2", yes},
        {broadcast, "E<> S1.s1 and S2.s0 and R.r0", yes},
        {broadcast, "A<> S1.s1 and S2.s1", yes},
        {broadcast, "E[] R.r0", yes},
        {broadcast, "R.r0 --> R.r1", no},
        {broadcast, "S1.s0 --> S1.s1", yes},
        {cycle, "A<> P.c", no},
        {stuck, "P.a and x >= 3 --> P.b", yes},
    };
    for (const char* options : {"-o 0", "-o 1", "-o 2"}) {
        expectVerdicts(cases, options);
    }
}
