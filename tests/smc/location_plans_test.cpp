// Which locations the simulator reads into plans, and what a plan holds:
// locations whose expressions are not of the planned forms must be left to
// the expressions, constant rates and the race's edges must be read right.

#include "compiled_model.h"
#include "smc/location_plans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace location_plans_test {

using smc_regions_test::CompiledModel;

TEST(LocationPlans, OnlyLocationsOfPlannedFormsHavePlans)
{
    struct Case
    {
        const char* name;
        const char* model;
        bool planned;
    };
    const Case cases[] = {
        {"constant bounds and guards",
         "clock x; int n; process P() { state a { x <= 3 }, b; init a;"
         " trans a -> b { guard x >= 1 && n == 0; assign n = 1, x = 0; }; } system P;",
         true},
        {"an invariant bound read from a variable",
         "clock x; int m = 2; process P() { state a { x <= m }, b; init a; trans a -> b { }; } system P;", false},
        {"a guard bound read from a variable",
         "clock x; int m = 2; process P() { state a { x <= 3 }, b; init a; trans a -> b { guard x >= m; }; }"
         " system P;",
         false},
        {"a channel chosen by a variable",
         "broadcast chan c[2]; int i; clock x; process P() { state a { x <= 1 }, b; init a;"
         " trans a -> b { sync c[i]!; }; } system P;",
         false},
        {"a guard that calls a function",
         "int n; bool zero(int v) { return v == 0; } clock x;"
         " process P() { state a { x <= 1 }, b; init a; trans a -> b { guard zero(n); }; } system P;",
         false},
        {"a clock equal to a constant",
         "clock x; process P() { state a { x <= 3 }, b; init a; trans a -> b { guard x == 3; }; } system P;", true},
        {"an update that is not constant stores keeps its plan",
         "int n; int m; clock x; process P() { state a { x <= 1 }, b; init a; trans a -> b { assign n = m; }; }"
         " system P;",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompiledModel model{c.model};
        LocationPlans plans;
        plans.build(*model.system);
        EXPECT_EQ(plans.of(model.location(0, "a")) != nullptr, c.planned);
    }
}

TEST(LocationPlans, ReadRatesStoresAndTheRaceEdges)
{
    CompiledModel model{"broadcast chan go; int m = 1; clock x;\n"
                        "process P() { state a { ; 2 }, b { ; m }, c { ; 1 : 4 }, d; branchpoint bp; init a;\n"
                        "  trans a -> bp { }, bp -> c { probability 1; }, bp -> d { probability 3; },\n"
                        "        b -> d { sync go?; }, b -> c { assign m = 3, x = 0; }, b -> d { assign m = m; }; }\n"
                        "process Q() { state q; init q; trans q -> q { sync go!; }; }\n"
                        "system P, Q;"};
    LocationPlans plans;
    plans.build(*model.system);

    const LocationPlan* a = plans.of(model.location(0, "a"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->rateKnown);
    EXPECT_EQ(a->rate, 2.0);
    const LocationPlan* c = plans.of(model.location(0, "c"));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->rateKnown);
    EXPECT_EQ(c->rate, 0.25);

    // A rate read from a variable is evaluated; the receiving edge is not
    // raced; constant stores are read, other updates left to their code.
    const LocationPlan* b = plans.of(model.location(0, "b"));
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->rateKnown);
    ASSERT_EQ(b->edges.size(), 3u);
    EXPECT_TRUE(b->edges[0].receiving);
    EXPECT_EQ(b->race, (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(b->edges[1].storesKnown);
    EXPECT_EQ(b->edges[1].stores.size(), 2u);
    EXPECT_FALSE(b->edges[2].storesKnown);

    // The edges through a branch point leave a with one branch number: the
    // race samples the first of them.
    ASSERT_EQ(a->edges.size(), 2u);
    EXPECT_EQ(a->race, (std::vector<uint32_t>{0}));
}

TEST(LocationPlans, AQuietLocationWakesWhenARaceEdgeMayBeEnabled)
{
    CompiledModel model{"int id; int m; clock x;\n"
                        "process P() { state a, b, c, d { x <= 2 }, e; init a;\n"
                        "  trans a -> b { guard id == 0; }, a -> c { guard x > 2 && id == 1; },\n"
                        "        b -> a { guard id == m; }, c -> a { guard x > 1; },\n"
                        "        d -> a { guard id == 0; }, e -> a { guard id != 1 || m == 0; }; }\n"
                        "system P;"};
    LocationPlans plans;
    plans.build(*model.system);
    const auto plan = [&](const char* name) {
        const LocationPlan* p = plans.of(model.location(0, name));
        EXPECT_NE(p, nullptr) << name;
        return p;
    };
    const LocationPlan* a = plan("a");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->wakeable);
    int32_t* integers = model.initial->integers();
    const auto slot = [&](const char* name) { return dynamic_cast<StateVariable&>(model.variable(name)).getNr(); };
    // The first edge whose range holds; none when id is neither 0 nor 1.
    const std::pair<int32_t, std::size_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {-1, 2}};
    for (const auto& [id, first] : cases) {
        integers[slot("id")] = id;
        EXPECT_EQ(a->firstAwake(integers), first) << "id=" << id;
    }
    // No range to wait for: a guard comparing two variables, one on clocks
    // only, an invariant, a disjunction.
    for (const char* name : {"b", "c", "d", "e"}) {
        const LocationPlan* p = plan(name);
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(p->wakeable) << name;
    }
}

TEST(LocationPlans, PlainInvariantTestsAgreeWithTheState)
{
    // x <= 2, x < 2 and x - y <= 1 on values below, on, just above (within
    // the snapping tolerance) and well above their bounds.
    CompiledModel model{"clock x, y; process P() { state a { x <= 2 }, b { x < 2 }, c { x - y <= 1 }; init a; }"
                        " system P;"};
    LocationPlans plans;
    plans.build(*model.system);
    const char* names[] = {"a", "b", "c"};
    const double values[] = {0.0, 1.5, 2.0, 2.0 + 1e-12, 2.5, 3.0};
    for (const char* name : names) {
        const LocationPlan* plan = plans.of(model.location(0, name));
        ASSERT_NE(plan, nullptr);
        ASSERT_NE(plan->invariant, nullptr);
        for (const double x : values) {
            SCOPED_TRACE(std::string{name} + " x=" + std::to_string(x));
            ConcreteState state{*model.initial};
            state.clockValues()[1] = x;
            state.clockValues()[2] = 1.0;
            const std::vector<double> before{state.clockValues(), state.clockValues() + state.getClockCount()};
            const bool plain = holdPlainly(state.clockValues(), plan->invariant, plan->invariantSize);
            const bool holds = state.tighten(plan->invariant, plan->invariantSize);
            const bool unchanged =
                std::equal(before.begin(), before.end(), state.clockValues());
            // Plainly true exactly where the state's test holds and leaves the values alone.
            EXPECT_EQ(plain, holds && unchanged);
        }
    }
}

}  // namespace location_plans_test
