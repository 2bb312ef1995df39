// The reachability checker over models compiled from text: the parser, the
// system compiler, the construct hooks and the local clock bounds as the
// model checker prepares them, then a full search with the registry's own
// components. Verdicts and state counts are known by hand.

#include "engine/reachability/reachability_filter.h"

#include "compiled_fixture.h"
#include "engine/filters/deadlock.h"
#include "engine/filters/filter_configuration.h"
#include "search_fixture.h"
#include "system/expression.h"
#include "system/location.h"
#include "system/system.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using enginetest::AllAt;
using Compiled = enginetest::CompiledText;
using Outcome = enginetest::ReachabilityOutcome;

/// One search for `goal` with the given extrapolation filter name.
Outcome search(Compiled& model, Expression& goal, const char* extrapolation = "lu-local-extrapolation-filter")
{
    FilterConfiguration registry;
    enginetest::useBreadthFirstSearch(registry);
    registry.alias("extrapolation-filter", extrapolation);
    return enginetest::searchReachable(registry, *model.system, goal);
}

/// Fischer's protocol; `bounded` puts the bound k on the time a process
/// spends between reading id == 0 and writing its own id (the request
/// invariant and the guard of req -> wait).
std::string fischer(int n, bool bounded)
{
    return "const int N = " + std::to_string(n) +
           ";\n"
           "typedef int[1,N] id_t;\n"
           "int id;\n"
           "process P(const id_t pid) {\n"
           "  clock x;\n"
           "  const int k = 2;\n"
           "  state A, req " +
           (bounded ? "{ x <= k }" : "") +
           ", wait, cs;\n"
           "  init A;\n"
           "  trans A -> req { guard id == 0; assign x = 0; },\n"
           "        req -> wait { " +
           (bounded ? "guard x <= k; " : "") +
           "assign x = 0, id = pid; },\n"
           "        wait -> req { guard id == 0; assign x = 0; },\n"
           "        wait -> cs { guard x > k && id == pid; },\n"
           "        cs -> A { assign id = 0; };\n"
           "}\n"
           "system P;\n";
}

}  // namespace

// Fischer's protocol keeps mutual exclusion only while the write of id
// follows the read within k. The compiled updates tell the bound analysis
// which clocks they reset, so the local bounds are exact and the
// lower/upper search stores one zone per discrete state; the finer local and
// global extrapolations store more.
TEST(CompiledReachabilityTest, FischersProtocolWithAndWithoutTheBound)
{
    const char* const extrapolations[] = {"lu-local-extrapolation-filter", "local-extrapolation-filter",
                                          "difference-extrapolation-filter"};
    const std::vector<std::pair<int, uint64_t>> exclusive{{2, 18}, {3, 65}, {4, 220}};
    for (const auto& [n, zones] : exclusive) {
        Compiled model{fischer(n, true)};
        ASSERT_TRUE(model.system);
        auto goal = std::make_shared<AllAt>(std::vector<const Location*>{model.location(0, "cs"), model.location(1, "cs")});
        uint64_t previous = 0;
        for (const char* extrapolation : extrapolations) {
            const Outcome outcome = search(model, *goal, extrapolation);
            EXPECT_FALSE(outcome.reached) << n << " " << extrapolation;
            if (previous == 0) {
                EXPECT_EQ(outcome.stored, zones) << n;
            } else {
                EXPECT_GE(outcome.stored, previous) << n << " " << extrapolation;
            }
            previous = outcome.stored;
        }
    }
    for (const int n : {2, 3}) {
        Compiled model{fischer(n, false)};
        ASSERT_TRUE(model.system);
        const Location* cs0 = model.location(0, "cs");
        const Location* cs1 = model.location(1, "cs");
        auto goal = std::make_shared<AllAt>(std::vector<const Location*>{cs0, cs1});
        for (const char* extrapolation : extrapolations) {
            const Outcome outcome = search(model, *goal, extrapolation);
            ASSERT_TRUE(outcome.reached) << n << " " << extrapolation;
            ASSERT_EQ(outcome.at.size(), static_cast<std::size_t>(n));
            EXPECT_EQ(outcome.at[0], cs0);
            EXPECT_EQ(outcome.at[1], cs1);
        }
    }
}

// A timed lock that deadlocks once the clock passes 3 in `wait`; deadlock
// freedom holds when the edge out of `wait` may always be taken.
TEST(CompiledReachabilityTest, DeadlocksOfCompiledModels)
{
    const auto model = [](const std::string& guard) {
        return "process P() {\n"
               "  clock x;\n"
               "  state idle, wait;\n"
               "  init idle;\n"
               "  trans idle -> wait { assign x = 0; },\n"
               "        wait -> idle { guard " +
               guard +
               "; };\n"
               "}\n"
               "system P;\n";
    };
    const std::vector<std::pair<std::string, bool>> cases{{"x <= 3", true}, {"x >= 3", false}, {"x >= 0", false}};
    for (const auto& [guard, deadlocked] : cases) {
        Compiled compiled{model(guard)};
        ASSERT_TRUE(compiled.system);
        FilterConfiguration registry;
        auto deadlock = std::make_shared<DeadlockExpr>(registry, *compiled.system);
        const Outcome outcome = search(compiled, *deadlock);
        EXPECT_EQ(outcome.reached, deadlocked) << guard;
        if (deadlocked) {
            ASSERT_EQ(outcome.at.size(), 1u);
            EXPECT_EQ(outcome.at[0], compiled.location(0, "wait")) << guard;
        }
    }
}
