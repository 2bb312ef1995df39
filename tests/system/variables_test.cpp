/*
 * Checks how System numbers its variables and how they read and write through an evaluation
 * context. The factories draw ids from one running sequence and, depending on the kind, also hand
 * out integer slots, bits, meta slots or clock indices, so the order of the calls decides the
 * expected numbers. Truncation undoes that numbering from the end. Out-of-range writes are
 * reported by a false return and leave the value as it was, while operations a kind does not
 * support raise Bug.
 */
#include "fixture.h"

#include "base/exceptions.h"
#include "system/concrete_state.h"
#include "system/evaluation_contexts.h"
#include "system/symbolic_state.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace systemtest;

namespace {

/// Counts the system-meta hooks.
struct HookCounter : EvaluationContext
{
    // Counts calls and ignores the argument, so a test can tell whether a read or write was
    // reported at all.
    int writes = 0;
    int reads = 0;
    int fpWrites = 0;
    void onSystemMetaWrite(int32_t) override { ++writes; }
    void onSystemMetaRead(int32_t) override { ++reads; }
    void onSystemMetaFPWrite(int32_t) override { ++fpWrites; }
};

// One model's layout as the factories number it, and the dump line of every
// variable: ids, slots, bits and clock indices in one table.
TEST(VariableLayoutTest, FactoriesNumberSlotsBitsAndClocks)
{
    Network net;
    System& s = *net.system;
    // Zone clocks count up and hybrid clocks count down from this limit. With 5, x gets index 2,
    // h1 gets 4 and h2 gets 3, which uses up 0 to 4.
    s.setClockIndexLimit(5);
    auto x = s.makeClock("x", 0, false, false);
    auto h1 = s.makeClock("h1", 0, false, true);
    auto h2 = s.makeClock("h2", 0, false, true);
    auto a = s.makeStateVariable("a", -3, 7, 1, false);
    auto b = s.makeStateVariable("b", 0, 1, 0, false);
    auto c = s.makeStateVariable("c", 0, 1, 0, false);
    // Forty flags need two integer slots, 32 in slot 3 and 8 in slot 4. The names count from the
    // given 1, so bits[32] is flags[33].
    auto bits = s.makeStateBitVariable("flags", 1, std::vector<bool>(40, false));
    auto meta = s.makeMetaVariable("m", 0, 9, 2);
    auto fp = s.makeFPVariable("d", 1.5, false);
    auto sysMeta = s.makeSystemMetaVariable("sm", false, 0, 100, 5, false);
    auto sysMetaFP = s.makeSystemMetaFPVariable("sf", true, 0.25, false);
    auto k = s.makeConstant(-12, false);
    auto p = net.process("P", {"idle"}, {'u'});
    auto location = s.makeLocationVariable(0, p->locations[0], false);

    // Raw pointers are enough, as the shared pointers above keep the variables alive.
    const std::pair<const Variable*, const char*> expected[] = {
        {net.reference.get(), "0:clock:0:#t(0)"},
        {net.time.get(), "1:clock:1:#time"},
        {x.get(), "2:clock:2:x"},
        {h1.get(), "3:clock:4:h1"},
        {h2.get(), "4:clock:3:h2"},
        {a.get(), "5:var:-3:7:1:0:a"},
        {b.get(), "6:var:0:1:0:1:b"},
        {c.get(), "7:var:0:1:0:2:c"},
        {bits[0].get(), "8:var:0:1:0:3:flags[1]"},
        {bits[31].get(), "39:var:0:1:0:3:flags[32]"},
        {bits[32].get(), "40:var:0:1:0:4:flags[33]"},
        {bits[39].get(), "47:var:0:1:0:4:flags[40]"},
        {meta.get(), "48:meta:0:9:2:0:m"},
        {fp.get(), "49:fpvar:1.5:0:d"},
        {sysMeta.get(), "50:sys_meta:0:100:sm"},
        {sysMetaFP.get(), "51:sys_meta_fpvar:0.25:sf"},
        {k.get(), "52:const:-12"},
        {location.get(), "54:location:urgent:idle"},
    };
    for (const auto& [variable, line] : expected) {
        EXPECT_EQ(variable->toString(), line);
    }
    // The three integers a, b and c take one slot each and the flags take two. The meta,
    // floating-point and system-meta variables take none.
    EXPECT_EQ(s.intCount, 5u);
    // The 33rd flag is the first bit of the second slot, so its mask starts again at 1.
    EXPECT_EQ(static_cast<StateBitVariable&>(*bits[32]).getMask(), 1);
    EXPECT_EQ(k->getName(), "-12");
    // One unbroken interval from a to sf. The constant and the location variable lie outside it.
    EXPECT_EQ(s.stateVariableIds, IntervalList({{5, 51}}));
    EXPECT_EQ(s.clockIds, IntervalList({{0, 4}}));
    EXPECT_EQ(s.locationVariableIds, IntervalList({{54, 54}}));
    // The lookup is by clock index, not by id: h1 has id 3 but index 4.
    EXPECT_EQ(s.getClock(4), h1.get());
    EXPECT_EQ(s.getClock(3), h2.get());
    EXPECT_EQ(s.getClock(2), x.get());

    // A dynamic clock comes after zone and hybrid clocks.
    auto d1 = s.makeClock("d1", 0, true, false);
    auto d2 = s.makeClock("d2", 0, true, false);
    // Dynamic clocks start at the limit 5, above the range shared by zone and hybrid clocks.
    EXPECT_EQ(static_cast<ClockVariable&>(*d1).getIndex(), 5u);
    EXPECT_EQ(static_cast<ClockVariable&>(*d2).getIndex(), 6u);
    EXPECT_EQ(s.getClock(6), d2.get());
    EXPECT_TRUE(d1->isDynamic());
    EXPECT_EQ(d1->getId(), 55);

    // Only clocks survive the intersection, as clock indices.
    EXPECT_EQ(s.intersectIntervals(IntervalList({{0, 100}})), IntervalList({{0, 6}}));
    // Id 3 belongs to h1, whose clock index is 4, so the interval changes its numbers.
    EXPECT_EQ(s.intersectIntervals(IntervalList({{3, 3}})), IntervalList({{4, 4}}));
}

TEST(VariableLayoutTest, TruncationUndoesListsIdSetsAndCounts)
{
    Network net;
    System& s = *net.system;
    s.makeStateVariable("kept", 0, 1, 0, false);
    // The number of variables is also the next id, so everything made after this point has an id
    // of at least mark.
    const int32_t mark = static_cast<int32_t>(s.variables.size());
    s.makeStateVariable("scratch", 0, 1, 0, false);
    s.makeMetaVariable("scratchMeta", 0, 1, 0);
    s.makeSystemMetaVariable("result", false, 0, 1, 0, false);
    // The fourth variable after the mark, hence the check for mark + 3 among the clock ids below.
    s.makeClock("scratchClock", 0, false, false);
    s.truncateVariables(mark);
    EXPECT_EQ(s.variables.size(), static_cast<std::size_t>(mark));
    EXPECT_EQ(s.intCount, 1u);
    EXPECT_EQ(s.metaCount, 0u);
    EXPECT_EQ(s.stateVariables.size(), 1u);
    EXPECT_EQ(s.intVariables.size(), 1u);
    EXPECT_TRUE(s.metaVariables.empty());
    EXPECT_TRUE(s.observedSystemMetaVariables.empty());
    // The reference clock and the time clock from Network lie before the mark and stay.
    EXPECT_EQ(s.zoneClocks.size(), 2u);
    EXPECT_FALSE(s.stateVariableIds.contains(mark));
    EXPECT_FALSE(s.clockIds.contains(mark + 3));
    // A later clock takes a dropped id and is counted as a clock only.
    auto y = s.makeClock("y", 0, false, false);
    // The id that "scratch" had is given out again. It would be taken for a state variable if the
    // old entry were still in that set.
    EXPECT_EQ(y->getId(), mark);
    EXPECT_FALSE(s.stateVariableIds.contains(y->getId()));
    s.truncateVariables(1000);  // past the end: nothing
    EXPECT_EQ(s.variables.size(), static_cast<std::size_t>(mark) + 1);
}

TEST(VariableTest, RangeChecksAndRefusedWrites)
{
    Network net;
    System& s = *net.system;
    auto v = s.makeStateVariable("v", 0, 3, 0, false);
    // The sixth flag uses bit 5, mask 0x20, of the second integer slot; v has the first.
    auto bit = s.makeStateBitVariable("b", 0, std::vector<bool>(6, false))[5];
    auto zoneClock = s.makeClock("z", 0, false, false);
    // Has to come before the hybrid clock, whose index is counted down from the limit.
    s.setClockIndexLimit(10);
    auto hybrid = s.makeClock("h", 0, false, true);
    auto sm = s.makeSystemMetaVariable("sm", false, 0, 100, 5, false);
    DiscreteState state(s);
    EvaluationContext context(&state, nullptr);

    EXPECT_FALSE(v->setValue(context, 4));
    EXPECT_FALSE(v->setValue(context, -1));
    EXPECT_TRUE(v->setValue(context, 3));
    EXPECT_EQ(v->evaluate(context), 3);
    // A refused double is reported as refused.
    EXPECT_FALSE(v->setDoubleValue(context, 7.9));
    // The fraction is cut off, so 2.9 is stored as 2, while 7.9 above becomes 7 and exceeds the
    // maximum 3.
    EXPECT_TRUE(v->setDoubleValue(context, 2.9));
    EXPECT_EQ(v->evaluate(context), 2);
    // Too large for a 32-bit integer. It must be refused, not wrapped into a value that happens to
    // be in range.
    EXPECT_FALSE(v->setDoubleValue(context, 1e12));
    EXPECT_EQ(v->evaluate(context), 2);
    // Puts v at its maximum, so that adding 1 has to fail.
    v->setValue(context, 3);
    EXPECT_FALSE(v->increment(context, 1));
    // The expression form reports the refused increment as 0.
    EXPECT_EQ(std::make_shared<IncrementVariable>(v)->evaluate(context), 0);
    EXPECT_EQ(v->evaluate(context), 3);

    // Fills the four lower bits to show that writing one flag keeps its neighbours.
    state.integers()[1] = 0x0f;
    // A nonzero value sets the flag: 0x0f with 0x20 gives 0x2f, and the flag reads as 1, not 7.
    EXPECT_TRUE(bit->setValue(context, 7));
    EXPECT_EQ(state.integers()[1], 0x2f);
    EXPECT_EQ(bit->evaluate(context), 1);
    EXPECT_TRUE(bit->setValue(context, 0));
    EXPECT_EQ(state.integers()[1], 0x0f);

    // Evaluating a clock gives its index, here 2 after the two clocks from Network, and not a
    // time.
    EXPECT_EQ(zoneClock->evaluate(context), 2);
    EXPECT_FALSE(zoneClock->setValue(context, -1));
    SymbolicState symbolic(s);
    // Sets all clocks to zero first, so that the write starts from a zone with a known point.
    symbolic.zone.setOrigin();
    SymbolicEvalContext symbolicContext(&symbolic);
    // A hybrid clock takes the negative value that the zone clock refuses.
    EXPECT_TRUE(hybrid->setValue(symbolicContext, -1));

    HookCounter hooks;
    // The context has no state, so the variable must hold the value itself.
    EXPECT_EQ(sm->getValue(hooks), 0);  // starts at min, not at the initial value
    EXPECT_EQ(hooks.reads, 1);
    EXPECT_TRUE(sm->setValue(hooks, 5));
    // Writing the value it already has succeeds but is not reported, so the write count stays at
    // 1.
    EXPECT_TRUE(sm->setValue(hooks, 5));
    EXPECT_EQ(hooks.writes, 1);
    EXPECT_FALSE(sm->setValue(hooks, 101));
    EXPECT_EQ(sm->getValue(hooks), 5);

    auto fpConstant = std::make_shared<ConstantFPVariable>(2.5);
    // As an integer the constant gives 0; the real value is only available through getDoubleValue.
    EXPECT_EQ(fpConstant->evaluate(context), 0);
    EXPECT_EQ(fpConstant->getDoubleValue(context), 2.5);
}

TEST(VariableTest, DefaultOperationsRaiseBug)
{
    Network net;
    auto k = net.system->makeConstant(1, false);
    auto p = net.process("P", {"l"});
    auto location = net.system->makeLocationVariable(0, p->locations[0], false);
    auto v = net.system->makeStateVariable("v", 0, 3, 0, false);
    // No state is needed, because the error is raised before any value is stored.
    EvaluationContext context;
    for (const auto& variable : {k, location}) {
        try {
            variable->setValue(context, 1);
            ADD_FAILURE();
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), "Variable::setValue() should never be called.");
        }
    }
    try {
        // An integer variable has no floating-point initial value, so the base version answers.
        v->getFPInitial();
        ADD_FAILURE();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Variable::getFPInitial() should never be called.");
    }
}

TEST(VariableTest, LocationVariableReadsItsSlot)
{
    Network net;
    auto p = net.process("P", {"a", "b"});
    auto atB = net.system->makeLocationVariable(0, p->locations[1], false);
    DiscreteState state(*net.system);
    EvaluationContext context(&state, nullptr);
    // An unset location reads as "not there" and must not be followed as a pointer.
    EXPECT_EQ(atB->evaluate(context), 0);  // empty slot
    state.setLocation(0, p->locations[1]);
    // Gives 1 only while slot 0 holds the location the variable was made for.
    EXPECT_EQ(atB->evaluate(context), 1);
}

TEST(VariableLayoutTest, BookkeepingVariablesAreAddedOnce)
{
    Network net;
    System& s = *net.system;
    s.addDepthCounter();
    s.addDepthCounter();
    s.addDistanceVariable();
    s.addDistanceVariable();
    int depth = 0;
    int dist = 0;
    for (const auto& v : s.variables) {
        // The comparison adds 1 for a match and 0 otherwise, so a repeated declaration would give
        // 2.
        depth += v->getName() == "#depth";
        dist += v->getName() == "#dist";
    }
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(dist, 1);
    // A second after update would be joined to the first in a CommaExpression, so its absence
    // shows that the counter's increment was added once.
    EXPECT_FALSE(std::dynamic_pointer_cast<CommaExpression>(s.afterUpdate));  // one increment only
    // Written as a subtraction because 2147483648 does not fit an int and the minus sign is not
    // part of the literal.
    EXPECT_EQ(s.findVariable("#dist")->getMin(), -2147483647 - 1);
    EXPECT_EQ(s.findVariable("nothing"), nullptr);
}

}  // namespace
