/*
 * Checks a context that carries out the writes of an update on a concrete state and logs which
 * slots they touched, as ranges of integers, doubles, clocks and meta variable ids. Where a case
 * is an edge of the small model, apply runs that edge's updates through the context. The tests
 * then compare the logged ranges, the values left in the state, or whether the log meets the
 * regions that an expression reads.
 */
#include "smc/write_logging_context.h"

#include "compiled_model.h"
#include "smc/memory_region_visitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace smc_regions_test {
namespace {

using R = std::vector<base::IntRange>;

// Integer slots: i 0, j 1, the word of b 2; double slots: d 0, e 1; clocks:
// x 2, y 3 (after the reference clock and #time). Each edge of P is one case.
const char* model = "clock x; clock y; int i = 3; int j; bool b[3]; double d = 1.5; double e; meta int m;\n"
                    "process P() { state a, c; init a;\n"
                    "  trans a -> c { assign i = 3; },\n"
                    "        a -> c { assign i = 4; },\n"
                    "        a -> c { assign d = 1.5; },\n"
                    "        a -> c { assign d = 2.5, e = 1.0; },\n"
                    "        a -> c { assign x = 0; },\n"
                    "        a -> c { assign y = 2.5; },\n"
                    "        a -> c { assign m = 7; },\n"
                    "        a -> c { assign m = 0; },\n"
                    "        a -> c { assign b[1] = true; },\n"
                    "        a -> c { assign b[1] = false; },\n"
                    "        a -> c { assign j = i + 1, i = j - 1; },\n"
                    "        a -> c { assign x = y; };\n"
                    "}\n"
                    "system P;";

// Members that a case does not name stay empty, so each case also demands that nothing else is
// logged.
struct Log
{
    R ints{};
    R doubles{};
    R clocks{};
    bool metaHook{false};
};

// Edges count from 0 in the order of the model text, and the transition is a list of edges that a
// null pointer ends.
void apply(CompiledModel& compiled, ConcreteDWLogCtx& context, std::size_t edge)
{
    Edge* transition[] = {&compiled.edge(0, edge), nullptr};
    compiled.system->applyUpdates(context, transition);
}

TEST(ConcreteDWLogCtx, RecordsWhatAnUpdateChanged)
{
    CompiledModel compiled{model};
    const int32_t mId = compiled.variable("m").getId();
    struct Case
    {
        std::size_t edge;
        Log expected;
    };
    // Integers, doubles and m are logged only when the new value differs, a clock even when it
    // does not. Edge 10 depends on the order: j = 3 + 1 = 4 is logged, then i = 4 - 1 = 3 equals
    // the old i and is not.
    const Case cases[] = {
        {0, {}},                                     // i = 3: its value already
        {1, {.ints = {{0, 0}}}},                     // i = 4
        {2, {}},                                     // d = 1.5: its value already
        {3, {.doubles = {{0, 1}}}},                  // d and e
        {4, {.clocks = {{2, 2}}}},                   // x = 0 is recorded although x is 0
        {5, {.clocks = {{3, 3}}}},
        {6, {.metaHook = true}},                     // m = 7
        {7, {}},                                     // m = 0: its value already
        {8, {.ints = {{2, 2}}}},                     // b[1] = true sets a bit of word 2
        {9, {}},                                     // b[1] = false: the word is unchanged
        {10, {.ints = {{1, 1}}}},                    // j = 4, then i = 3 again
        {11, {.clocks = {{2, 2}}}},                  // one clock copied to another
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        ConcreteState state{*compiled.initial};
        // m is set through an empty context, so its value does not live in the fresh state and
        // would outlast a case: the 7 from edge 6 would make edge 7's m = 0 a change.
        compiled.variable("m").setValue(emptyEvaluationContext, 0);
        ConcreteDWLogCtx context{&state};
        apply(compiled, context, c.edge);
        EXPECT_EQ(context.writtenInts.ranges(), c.expected.ints);
        EXPECT_EQ(context.writtenDoubles.ranges(), c.expected.doubles);
        EXPECT_EQ(context.writtenClocks.ranges(), c.expected.clocks);
        EXPECT_EQ(context.metaHooks.ranges(), (c.expected.metaHook ? R{{mId, mId}} : R{}));
    }
}

TEST(ConcreteDWLogCtx, WritesLikeAConcreteContext)
{
    CompiledModel compiled{model};
    ConcreteState state{*compiled.initial};
    // x is 0 in the initial state, so without this the write x = 0 by edge 4 could not be seen.
    state.clockValues()[2] = 4.0;
    ConcreteDWLogCtx context{&state};
    for (std::size_t edge : {1u, 3u, 4u, 5u, 8u}) {
        apply(compiled, context, edge);
    }
    EXPECT_EQ(state.integers()[0], 4);
    EXPECT_EQ(state.integers()[2], 2) << "bit 1 of b's word";
    EXPECT_EQ(state.doubles()[0], 2.5);
    EXPECT_EQ(state.doubles()[1], 1.0);
    EXPECT_EQ(state.clockValues()[2], 0.0);
    EXPECT_EQ(state.clockValues()[3], 2.5);
    // The log accumulates over the updates applied through one context.
    EXPECT_EQ(context.writtenInts.ranges(), (R{{0, 0}, {2, 2}}));
    // Slots 2 and 3 are neighbours and merge into one range, while integer slots 0 and 2 above
    // stay apart because j was not written.
    EXPECT_EQ(context.writtenClocks.ranges(), (R{{2, 3}}));
}

// NaN compares unequal to itself, so writing NaN over the NaN in slot 1 counts as a change, while
// 1.5 over 1.5 in slot 0 adds nothing to the log.
TEST(ConcreteDWLogCtx, NaNIsAlwaysAChange)
{
    CompiledModel compiled{model};
    ConcreteState state{*compiled.initial};
    state.doubles()[1] = std::numeric_limits<double>::quiet_NaN();
    ConcreteDWLogCtx context{&state};
    EXPECT_TRUE(std::isnan(context.setDouble(1, std::numeric_limits<double>::quiet_NaN(), {})));
    EXPECT_EQ(context.writtenDoubles.ranges(), (R{{1, 1}}));
    EXPECT_EQ(context.setDouble(0, 1.5, {}), 1.5) << "the value returned also when nothing is written";
    EXPECT_EQ(context.writtenDoubles.ranges(), (R{{1, 1}}));
}

TEST(ConcreteDWLogCtx, MetaWritesAreNotLogged)
{
    CompiledModel compiled{model};
    const std::shared_ptr<Variable> meta = compiled.system->makeMetaVariable("sm", 0, 5, 0);
    // The state has to be made after the meta variable to have a slot for it. Unlike m, whose
    // changes go to metaHooks, this slot is written without a trace in the log.
    std::unique_ptr<ConcreteState> state{compiled.system->initialConcreteState()};
    ASSERT_EQ(state->metaCount(), 1u);
    ConcreteDWLogCtx context{state.get()};
    EXPECT_TRUE(meta->setValue(context, 3));
    EXPECT_EQ(state->metas()[0], 3);
    EXPECT_TRUE(context.writtenInts.empty());
    EXPECT_TRUE(context.writtenDoubles.empty());
    EXPECT_TRUE(context.writtenClocks.empty());
    EXPECT_TRUE(context.metaHooks.empty());
}

// The observers' test: an expression is evaluated again after a transition
// when the log meets its read regions.
TEST(ConcreteDWLogCtx, TheLogMeetsTheRegionsOfTheReadVariables)
{
    CompiledModel compiled{model};
    // One visitor gathers the regions of all the names, so a case with several reads asks whether
    // any of them was touched.
    const auto regionsOf = [&](const std::vector<std::string>& names) {
        MemoryRegionVisitor visitor;
        for (const std::string& name : names) {
            compiled.variable(name).accept(static_cast<VariableVisitor&>(visitor));
        }
        return visitor;
    };
    const auto seen = [&](std::size_t edge, const MemoryRegionVisitor& regions) {
        ConcreteState state{*compiled.initial};
        compiled.variable("m").setValue(emptyEvaluationContext, 0);
        ConcreteDWLogCtx context{&state};
        apply(compiled, context, edge);
        return context.writtenInts.intersects(regions.integers) ||
               context.writtenDoubles.intersects(regions.doubles) ||
               context.writtenClocks.intersects(regions.clocks) || context.metaHooks.intersects(regions.systemMetas);
    };
    struct Case
    {
        std::size_t edge;
        std::vector<std::string> reads;
        bool expected;
    };
    // Edge 8 sets b[1], yet a reader of b[0] is hit, because both bits share word 2: the answer is
    // as coarse as the slots. Edge 4 hits x although 0 replaces 0.
    const Case cases[] = {
        {0, {"i"}, false},          {1, {"i"}, true},        {1, {"j", "d"}, false}, {10, {"i"}, false},
        {10, {"j"}, true},          {3, {"e"}, true},        {2, {"d"}, false},      {4, {"x"}, true},
        {4, {"y", "i"}, false},     {6, {"m"}, true},        {7, {"m"}, false},      {8, {"b[0]"}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(seen(c.edge, regionsOf(c.reads)), c.expected) << "edge " << c.edge << " reading " << c.reads[0];
    }
}

}  // namespace
}  // namespace smc_regions_test
