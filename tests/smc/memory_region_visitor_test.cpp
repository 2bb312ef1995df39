/*
 * Each test hands variables to a MemoryRegionVisitor and compares the index ranges it has
 * collected, one list per storage class, with ranges worked out by hand. The first test feeds it
 * hand-built variables of each kind, the second checks how single indices merge into ranges, and
 * the third takes the variables from a guard that has been parsed and compiled. A visitor
 * accumulates over the variables that accept it, so a test uses a fresh visitor wherever results
 * must not mix.
 */
#include "smc/memory_region_visitor.h"

#include "compiled_model.h"
#include "system/read_write.h"

#include <gtest/gtest.h>

#include <memory>

namespace smc_regions_test {
namespace {

using R = std::vector<base::IntRange>;

// A class that a case leaves out of its initializer stays empty, so the case also demands that the
// visitor recorded nothing there.
struct Regions
{
    R integers{};
    R doubles{};
    R metas{};
    R systemMetas{};
    R clocks{};
    R processes{};
    R locations{};
};

// The checks are EXPECT, not ASSERT, so one run reports each class that differs instead of
// stopping at the first.
void expectRegions(const MemoryRegionVisitor& visitor, const Regions& expected)
{
    EXPECT_EQ(visitor.integers.ranges(), expected.integers);
    EXPECT_EQ(visitor.doubles.ranges(), expected.doubles);
    EXPECT_EQ(visitor.metas.ranges(), expected.metas);
    EXPECT_EQ(visitor.systemMetas.ranges(), expected.systemMetas);
    EXPECT_EQ(visitor.clocks.ranges(), expected.clocks);
    EXPECT_EQ(visitor.processes.ranges(), expected.processes);
    EXPECT_EQ(visitor.locations.ranges(), expected.locations);
}

TEST(MemoryRegionVisitor, EachVariableClassRecordsItsStorage)
{
    Location location{2, 0, "l", QUILL::position_t{}, false, false};
    // The id differs from the process number 2 used for the location variable below, so the
    // expected {2, 2} and {9, 9} show which number goes to which list.
    location.id = 9;
    SystemMetaVariable systemMeta{0, 0, 5, "s", false};
    systemMeta.setId(40);
    SystemMetaFPVariable systemMetaFP{0.5, "sd", false};
    systemMetaFP.setId(41);
    struct Case
    {
        std::shared_ptr<Variable> variable;
        Regions expected;
    };
    const Case cases[] = {
        {std::make_shared<ConstantVariable>(7, false), {}},
        {std::make_shared<ConstantFPVariable>(2.5), {}},
        {std::make_shared<StateVariable>(0, 0, 3, "i", 4), {.integers = {{4, 4}}}},
        {std::make_shared<StateBitVariable>("b", 3, false, 6), {.integers = {{6, 6}}}},
        {std::make_shared<FPVariable>(0.0, "d", 2), {.doubles = {{2, 2}}}},
        {std::make_shared<StateMetaVariable>(0, 0, 3, "m", 1), {.metas = {{1, 1}}}},
        {std::make_shared<StateMetaBitVariable>("mb", 0, false, 5), {.metas = {{5, 5}}}},
        {std::make_shared<ClockVariable>("x", 3, 0.0), {.clocks = {{3, 3}}}},
        {std::make_shared<LocationVariable>("P.l", 2, &location), {.processes = {{2, 2}}, .locations = {{9, 9}}}},
    };
    for (const Case& c : cases) {
        MemoryRegionVisitor visitor;
        c.variable->accept(static_cast<VariableVisitor&>(visitor));
        // The trace adds the variable's name to a failure, since the checks themselves sit in
        // expectRegions and would not show which case failed.
        SCOPED_TRACE(c.variable->getName());
        expectRegions(visitor, c.expected);
    }
    // The integer and the floating-point system meta variable share one visitor. Their ids 40 and
    // 41 are neighbours, so the single range {40, 41} shows that both go to the same list and are
    // recorded by variable id.
    MemoryRegionVisitor visitor;
    systemMeta.accept(static_cast<VariableVisitor&>(visitor));
    systemMetaFP.accept(static_cast<VariableVisitor&>(visitor));
    expectRegions(visitor, {.systemMetas = {{40, 41}}});
}

TEST(MemoryRegionVisitor, IndicesJoinIntoRanges)
{
    const auto at = [](uint64_t slot) { return std::make_shared<StateVariable>(0, 0, 3, "v", slot); };
    struct Case
    {
        std::vector<uint64_t> slots;
        R expected;
    };
    // In the first case 3 and 5 start as separate ranges until 4 closes the gap. A repeated slot
    // adds nothing, and slots arriving as 9, 0, 1, 7 come out sorted, with only 0 and 1 joined.
    const Case cases[] = {
        {{3, 5, 4}, {{3, 5}}},
        {{3, 5}, {{3, 3}, {5, 5}}},
        {{3, 3}, {{3, 3}}},
        {{9, 0, 1, 7}, {{0, 1}, {7, 7}, {9, 9}}},
    };
    for (const Case& c : cases) {
        MemoryRegionVisitor visitor;
        for (uint64_t slot : c.slots) {
            at(slot)->accept(static_cast<VariableVisitor&>(visitor));
        }
        EXPECT_EQ(visitor.integers.ranges(), c.expected);
    }
    // A bit variable and an integer variable of the same slot record one range.
    MemoryRegionVisitor shared;
    at(6)->accept(static_cast<VariableVisitor&>(shared));
    StateBitVariable bit{"b", 1, false, 6};
    bit.accept(static_cast<VariableVisitor&>(shared));
    EXPECT_EQ(shared.integers.ranges(), (R{{6, 6}}));
}

// The read regions of a compiled guard, collected as the observers do: every
// variable the guard reads (by ReadWriteVisitor) accepts the visitor.
TEST(MemoryRegionVisitor, RegionsOfACompiledGuard)
{
    // The guard reads i, b[1], e, m and y. The variables x, d and j are there to be absent from
    // the result: x and d are not used, and j is assigned but not read.
    const char* text = "clock x; clock y; int i; int j; bool b[3]; double d; double e; meta int m;\n"
                       "process P() { state a, c; init a;\n"
                       "  trans a -> c { guard i + b[1] > 0 && e > 1.5 && m == 0 && y > 2; assign j = 1; };\n"
                       "}\n"
                       "system P;";
    CompiledModel model{text};
    ReadWriteVisitor reads{*model.system};
    reads.visitEdge(model.edge(0, 0), false);
    // Clock reads are kept in a list of their own. Both lists hold variable ids, so their union
    // lets one pass over the system's variables find everything the guard reads.
    IntervalList ids = reads.variablesRead;
    ids.unite(reads.clocksRead);
    MemoryRegionVisitor visitor;
    for (const std::shared_ptr<Variable>& variable : model.system->variables) {
        if (ids.contains(variable->getId())) {
            variable->accept(static_cast<VariableVisitor&>(visitor));
        }
    }
    // Declaration order: i, j and the word of b in integer slots 0, 1, 2; d
    // and e in double slots 0, 1; x and y are clocks 2 and 3.
    ASSERT_EQ(dynamic_cast<StateBitVariable&>(model.variable("b[1]")).getNr(), 2u);
    // Although m is declared as a meta variable, it is expected under systemMetas and by its id,
    // not under metas by a slot.
    const int32_t mId = model.variable("m").getId();
    // Integer slots 0 and 2 stay two ranges because slot 1 belongs to j, which the guard does not
    // read.
    expectRegions(visitor, {.integers = {{0, 0}, {2, 2}},
                            .doubles = {{1, 1}},
                            .systemMetas = {{mId, mId}},
                            .clocks = {{3, 3}}});

    // A location test of the compiled model records its process and location.
    MemoryRegionVisitor locations;
    for (const std::shared_ptr<Variable>& variable : model.system->variables) {
        auto* test = dynamic_cast<LocationVariable*>(variable.get());
        if (test != nullptr && test->getLocation()->name == "c") {
            test->accept(static_cast<VariableVisitor&>(locations));
        }
    }
    // The id is looked up in the model, so the test does not depend on how locations are numbered.
    // The process is 0 because the system has a single one.
    const auto cId = static_cast<int32_t>(model.location(0, "c").id);
    expectRegions(locations, {.processes = {{0, 0}}, .locations = {{cId, cId}}});
}

}  // namespace
}  // namespace smc_regions_test
