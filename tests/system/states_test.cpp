/*
 * Exercises the two kinds of system state: concrete ones, which hold a double for each clock, and
 * symbolic ones, which hold a zone over all clocks. The states take their sizes from the system,
 * so the tests make clocks, variables and processes first and grow the system later only where
 * resizing is the point. Symbolic states come from a pool in the system through allocateState or
 * copy and go back by release. Constraints are written as (i, j, bound), meaning clock i minus
 * clock j, with clock 0 as the reference.
 */
#include "fixture.h"

#include "base/exceptions.h"
#include "system/concrete_state.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/symbolic_state.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace systemtest;

namespace {

// The two standard clocks take indices 0 and 1, so x is clock 2 and y is clock 3 throughout these
// tests. net must stay the first member, since the clocks are made from its system.
class ConcreteStateTest : public ::testing::Test
{
protected:
    Network net;
    std::shared_ptr<Variable> x = net.system->makeClock("x", 0, false, false);
    std::shared_ptr<Variable> y = net.system->makeClock("y", 0, false, false);
};

TEST_F(ConcreteStateTest, SnapsOnlyNonStrictBoundsMissedByRounding)
{
    struct Case
    {
        const char* name;
        double x;
        double y;
        dbm::diff_constraint_t constraint;
        bool holds;
        double xAfter;
    };
    // At 5.000000001 the bound 5 is missed by 1e-9, so the test holds and x becomes exactly 5; a
    // miss of 0.1 is a real violation. For x - y <= 2 with y = 5, x moves to 5 + 2 = 7. A strict
    // bound is not softened, and the lower bound, written 0 - x <= -3, leaves x as it is.
    const Case cases[] = {
        {"x <= 5 at 5.000000001", 5.000000001, 0, {2, 0, dbm::boundLessEq(5)}, true, 5},
        {"x <= 5 at 5.1", 5.1, 0, {2, 0, dbm::boundLessEq(5)}, false, 5.1},
        {"x < 5 at 5", 5, 0, {2, 0, dbm::boundLess(5)}, false, 5},
        {"x - y <= 2 at 7.000000001, 5", 7.000000001, 5, {2, 3, dbm::boundLessEq(2)}, true, 7},
        {"x >= 3 at 2.9999999999", 2.9999999999, 0, {0, 2, dbm::boundLessEq(-3)}, false, 2.9999999999},
    };
    for (const Case& c : cases) {
        ConcreteState state(*net.system);
        state.clockValues()[2] = c.x;
        state.clockValues()[3] = c.y;
        EXPECT_EQ(state.satisfies(c.constraint.i, c.constraint.j, c.constraint.bound), c.holds) << c.name;
        EXPECT_EQ(state.clockValues()[2], c.xAfter) << c.name;
        // satisfies may have moved x onto the bound, so the original value is put back. Otherwise
        // tighten would see an exact 5 and not the rounding case.
        state.clockValues()[2] = c.x;
        EXPECT_EQ(state.tighten(&c.constraint, 1), c.holds) << c.name;
    }
}

TEST_F(ConcreteStateTest, PrintsEveryClockWithSeventeenDigits)
{
    auto v = net.system->makeStateVariable("v", 0, 5, 0, false);
    auto p = net.process("P", {"a"});
    ConcreteState state(*net.system);
    state.setLocation(0, p->locations[0]);
    state.integers()[0] = 2;
    state.clockValues()[1] = 1.5;
    // 0.1 has no exact binary form, so seventeen digits show 0.10000000000000001, while 1.5 is
    // exact and stays short.
    state.clockValues()[2] = 0.1;
    std::ostringstream out;
    state.printState(out);
    EXPECT_EQ(out.str(), "( P.a ) v=2 #t(0)=0 #time=1.5 x=0.10000000000000001 y=0\n");
}

TEST_F(ConcreteStateTest, ResizeAndCopiesAcrossGrownSystems)
{
    // Made while the system has four clocks and no process. The growth below leaves it too small
    // on purpose.
    ConcreteState before(*net.system);
    before.clockValues()[2] = 4.5;
    auto spawned = std::make_shared<Process>(1);
    spawned->dynamicTemplateIndex = 3;
    net.system->addProcess(spawned, true);
    net.system->makeClock("d", 0, true, false);
    ConcreteState after(*net.system);
    ASSERT_EQ(after.getClockCount(), 5u);
    // A nonzero value in the new slot, so that the assignment has something to wipe.
    after.clockValues()[4] = 9;
    // Assignment from a smaller state copies what both hold and zeroes the rest.
    after = before;
    EXPECT_EQ(after.clockValues()[2], 4.5);
    EXPECT_EQ(after.clockValues()[4], 0.0);
    ConcreteState copy(before);
    // A copy is made at the system's present size, not its source's: the source still has four
    // clocks here and the copy has five.
    EXPECT_EQ(copy.getClockCount(), 5u);
    EXPECT_EQ(copy.clockValues()[2], 4.5);
    // Resizing in place keeps the old values, gives the new clock 0 and adds the slot of the
    // spawned process.
    before.resize();
    EXPECT_EQ(before.getClockCount(), 5u);
    EXPECT_EQ(before.getDynamicClockCount(), 1u);
    EXPECT_EQ(before.clockValues()[2], 4.5);
    EXPECT_EQ(before.clockValues()[4], 0.0);
    EXPECT_EQ(before.locationCount(), 1u);
    // A process counts as free when its template index matches and its slot holds no location.
    // Index 4 matches no process, and index 3 stops matching once the slot is given a location
    // below.
    EXPECT_EQ(before.findFreeInstance(3), spawned);
    EXPECT_EQ(before.findFreeInstance(4), nullptr);
    auto p = std::make_shared<Location>(0, 0, "run", QUILL::position_t{}, false, false);
    before.setLocation(0, p.get());
    EXPECT_EQ(before.findFreeInstance(3), nullptr);  // running
}

TEST(SymbolicPoolTest, ReleasedStatesComeBackLastInFirstOut)
{
    Network net;
    // The order of release decides the order of reuse: after a and then b are released, b comes
    // back first and a second.
    SymbolicState* a = net.system->allocateState();
    SymbolicState* b = net.system->allocateState();
    a->release();
    EXPECT_EQ(net.system->allocateState(), a);
    a->release();
    b->release();
    EXPECT_EQ(net.system->allocateState(), b);
    EXPECT_EQ(net.system->allocateState(), a);
    net.system->freeStates.push_back(nullptr);  // a null entry stands for "make one"
    SymbolicState* c = net.system->allocateState();
    EXPECT_NE(c, nullptr);
    // A state that was never stored carries the handle -1.
    EXPECT_EQ(c->storeHandle, -1);
    for (SymbolicState* s : {a, b, c}) {
        s->release();
    }
}

TEST(SymbolicPoolTest, StatesReleasedBeforeTheSystemGrewAreNotHandedOut)
{
    // A trace option adds a meta variable after the first states were made;
    // a state released later is too small for the system then.
    Network net;
    SymbolicState* old = net.system->allocateState();
    // Taken before the variable is added. As slots count from 0, this old count is also the index
    // of the new slot written below.
    const std::size_t metas = old->metaCount();
    net.system->addDistanceVariable();
    old->release();
    // Handing out the old state here would make the write to metas()[metas] run past its end, so
    // the pool has to make a larger one.
    SymbolicState* fresh = net.system->allocateState();
    EXPECT_EQ(fresh->metaCount(), metas + 1);
    fresh->metas()[metas] = 7;  // the new slot is there to write
    fresh->release();
}

class SymbolicStateTest : public ::testing::Test
{
protected:
    // Fixed positions used below: x is clock 2, y is clock 3, v is integers()[0] and m is
    // metas()[0]. Members are initialised in this order, so the process is added after all
    // variables exist.
    Network net;
    std::shared_ptr<Variable> x = net.system->makeClock("x", 0, false, false);
    std::shared_ptr<Variable> y = net.system->makeClock("y", 0, false, false);
    std::shared_ptr<Variable> v = net.system->makeStateVariable("v", 0, 9, 0, false);
    std::shared_ptr<Variable> m = net.system->makeMetaVariable("m", 0, 9, 0);
    std::shared_ptr<Process> p = net.process("P", {"a", "b"});

    SymbolicState* fresh()
    {
        SymbolicState* s = net.system->allocateState();
        // A state from the pool may still hold the values of its last use, so everything discrete
        // is cleared before the location is set.
        s->clearDiscrete();
        s->setLocation(0, p->locations[0]);
        // Dimension 4 covers the reference clock, the time clock, x and y. From the origin,
        // future() lets time pass, so all clocks can grow but stay equal to each other.
        s->zone = dbm::fed_t(4);
        s->zone.setOrigin();
        s->zone.future();
        return s;
    }
};

TEST_F(SymbolicStateTest, CopiesShareTheZoneUntilOneChanges)
{
    SymbolicState* a = fresh();
    a->storeHandle = 12;
    a->mark = 1;
    SymbolicState* b = a->copy();
    // A copy shares the zone's representation as well as carrying over the handle and the mark.
    // Nothing is duplicated until one side writes.
    EXPECT_TRUE(b->zone.sameRep(a->zone));
    EXPECT_EQ(b->storeHandle, 12);
    EXPECT_EQ(b->mark, 1);
    const dbm::diff_constraint_t c{2, 0, dbm::boundLessEq(1)};
    b->tighten(&c, 1);
    EXPECT_FALSE(a->zone.sameRep(b->zone));
    // Asks for 0 - x < -1, that is x > 1. The tightened copy has lost those points, while the
    // original must still have them, or the write went through to the shared zone.
    EXPECT_FALSE(b->zone.admits(0, 2, dbm::boundLess(-1)));
    EXPECT_TRUE(a->zone.admits(0, 2, dbm::boundLess(-1)));
    a->release();
    b->release();
}

TEST_F(SymbolicStateTest, ClockOperationsOfASymbolicState)
{
    SymbolicState* s = fresh();
    s->setClockDouble(2, 3.0, {});
    // With x fixed to 3, no point with x < 3 may remain.
    EXPECT_FALSE(s->zone.admits(2, 0, dbm::boundLess(3)));
    // A zone has integer bounds only, so a fraction or a negative value is refused rather than
    // rounded.
    EXPECT_THROW(s->setClockDouble(2, 2.5, {}), SymbolicEvaluationError);
    EXPECT_THROW(s->setClockDouble(2, -1.0, {}), SymbolicEvaluationError);
    EXPECT_TRUE(s->satisfiesDouble(2, 0, 1073741823.0, true));
    // Raises Bug although x is 3 and a plain comparison with 5 would simply hold: the double forms
    // are not a way to query or change a zone.
    EXPECT_THROW(s->satisfiesDouble(2, 0, 5.0, false), Bug);
    EXPECT_THROW(s->tightenDouble(2, 0, 5.0, false), Bug);
    EXPECT_THROW(s->getClockDouble(2, {}), Bug);
    s->release();
}

TEST_F(SymbolicStateTest, RelationComparesDiscretePartsThenZonesThenRanks)
{
    SymbolicState* a = fresh();
    SymbolicState* b = fresh();
    b->metas()[0] = 5;  // metas are not compared
    // The results read from the left side: 3 for equal, 1 when the left includes the right, 2 when
    // it is included, and 0 when neither holds.
    EXPECT_EQ(a->relation(*b), 3);
    const dbm::diff_constraint_t c{2, 0, dbm::boundLessEq(1)};
    b->tighten(&c, 1);
    EXPECT_EQ(a->relation(*b), 1);
    EXPECT_EQ(b->relation(*a), 2);
    // A different integer makes the states incomparable, even though the zones alone would still
    // give 1.
    b->integers()[0] = 1;
    EXPECT_EQ(a->relation(*b), 0);

    SymbolicState* r1 = fresh();
    SymbolicState* r2 = fresh();
    r1->integers()[0] = 1;
    r2->integers()[0] = 1;
    // Zones and integers of r1 and r2 agree, so the rank decides: the lower rank 1 includes the
    // higher rank 2. Here the hook takes the rank from the first meta variable.
    SymbolicState::setRankHook([](const SymbolicState& s) { return s.metas()[0]; });
    r1->metas()[0] = 1;
    r2->metas()[0] = 2;
    EXPECT_EQ(r1->relation(*r2), 1);
    EXPECT_EQ(r2->relation(*r1), 2);
    EXPECT_EQ(SymbolicState::rank(*r2), 2);
    // The hook is static and so shared by all states. Left in place, it would change the relations
    // seen by later tests; without one, the rank is 0.
    SymbolicState::setRankHook(nullptr);
    EXPECT_EQ(SymbolicState::rank(*r2), 0);
    for (SymbolicState* s : {a, b, r1, r2}) {
        s->release();
    }
}

TEST_F(SymbolicStateTest, StepBackOverAReset)
{
    // Guard y >= 2, update x := 0, target zone x <= 1: the pre-image keeps
    // y >= 2 and does not constrain x.
    auto e = net.edge(p, 0, 1);
    // The term reads clock 0 minus clock 3 with bound -2: 0 - y <= -2 is the same as y >= 2.
    ClockTerm guard{constant(0), constant(3), constant(-2), 0, {}, {{3, 3}}, -2, -2, {}};
    e->clockGuard = std::make_shared<ClockExpr>(guard);
    // Resets x by writing clock 2 through the context. Its accept does nothing, so a visitor
    // learns nothing of this write.
    class ResetX : public TrivialExpression
    {
    public:
        void accept(ExpressionVisitor&) override {}
        int32_t evaluate(EvaluationContext& context) override
        {
            context.setClock(2, 0);
            return 0;
        }
        std::ostream& print(std::ostream& out) const override { return out << "x := 0"; }
    };
    e->update = std::make_shared<ResetX>();
    // Comes after the guard and the update are in place, so the analysis sees the finished edge.
    p->analyseLocations(*net.system, false);
    SymbolicState* s = fresh();
    dbm::fed_t target(4);
    target.setUnconstrained();
    const dbm::diff_constraint_t xUpTo1{2, 0, dbm::boundLessEq(1)};
    target.addConstraints(&xUpTo1, 1);
    // A transition is a list of edge pointers ended by a null entry.
    Edge* transition[] = {e.get(), nullptr};
    // The zone is both input and output: it goes in as the target x <= 1 and comes back as the set
    // of points from which the edge leads there.
    s->stepBack(transition, target);
    EXPECT_FALSE(target.isEmpty());
    // Both x < 100 and x > 100 must be possible. The target's x <= 1 is met by the reset whatever
    // x was before, so keeping that bound would be wrong.
    EXPECT_TRUE(target.admits(2, 0, dbm::boundLess(100)) && target.admits(0, 2, dbm::boundLess(-100)));
    EXPECT_FALSE(target.admits(3, 0, dbm::boundLess(2)));
    s->release();
}

TEST_F(SymbolicStateTest, ZoneTextsAndThePlainDump)
{
    SymbolicState* s = fresh();
    s->zone.setUnconstrained();
    // Written as 0 - x <= -1 and x - y < 2, which print in the usual form as x>=1 and x-y<2. The
    // zone is freed first, so that no other bounds show in the text.
    const dbm::diff_constraint_t c[] = {{0, 2, dbm::boundLessEq(-1)}, {2, 3, dbm::boundLess(2)}};
    s->zone.addConstraints(c, 2);
    std::ostringstream text;
    s->printZone(text);
    EXPECT_EQ(text.str(), "x>=1 and x-y<2");

    s->zone = dbm::fed_t(4);
    s->zone.setOrigin();
    std::ostringstream plain;
    s->writePlain(plain, false);
    // Every entry of the origin zone is finite; diagonal entries are (i, i, 0).
    EXPECT_NE(plain.str().find("0 0 0\n.\n"), std::string::npos);
    EXPECT_NE(plain.str().find("3 3 0\n.\n"), std::string::npos);
    // The dump opens with the location number of each process, here the single 0, and a line with
    // a dot ends the section.
    EXPECT_EQ(plain.str().substr(0, 5), "0 \n.\n");
    std::ostringstream minimal;
    s->writePlain(minimal, true);
    // The minimal form leaves out entries that follow from others, such as the diagonal, and must
    // therefore be shorter.
    EXPECT_EQ(minimal.str().find("0 0 0\n"), std::string::npos);
    EXPECT_LT(minimal.str().size(), plain.str().size());

    s->setLocation(0, nullptr);
    std::ostringstream nullSlot;
    s->writePlain(nullSlot, true);
    // A slot without a location is written as -1, which no real location number can be confused
    // with.
    EXPECT_EQ(nullSlot.str().substr(0, 6), "-1 \n.\n");
    s->release();
}

}  // namespace

namespace {

TEST(SymbolicDelayTest, StoppedClocksStayStillAndAreNoted)
{
    Network net;
    auto x = net.system->makeClock("x", 0, false, false);
    auto y = net.system->makeClock("y", 0, false, false);
    auto p = net.process("P", {"stopX", "free"});
    // Sets the rate of clock 2, which is x, to 0 in this location only. The system flag on the
    // next line is set by hand because the process is built without a compiler.
    p->locations[0]->addClockRate(constant(2), constant(0));
    net.system->hasClockRates = true;
    SymbolicState* s = net.system->initialSymbolicState();
    s->delay();
    EXPECT_TRUE(net.system->usedStopwatches);
    // Asks for x > 0, which must be impossible after the delay, while y in the same zone can reach
    // 100.
    EXPECT_FALSE(s->zone.admits(0, 2, dbm::boundLess(0)));  // x stays 0
    EXPECT_TRUE(s->zone.admits(0, 3, dbm::boundLessEq(-100)));  // y runs
    // Stopping a clock leaves a note in the system, and this check turns the note into an error.
    EXPECT_THROW(net.system->checkNoStopwatches(), LogicError);

    s->setLocation(0, p->locations[1]);
    // The note is not withdrawn by moving on, so it is cleared here to show that a delay in a
    // location without rates does not set it again.
    net.system->usedStopwatches = false;
    s->delay();
    EXPECT_TRUE(s->zone.admits(0, 2, dbm::boundLessEq(-100)));
    EXPECT_FALSE(net.system->usedStopwatches);
    s->release();
}

TEST(ClockNamesTest, HybridClocksAreNamedByTheirIndex)
{
    // The second compilation's limit: zone clocks plus hybrid clocks.
    Network net;
    System& s = *net.system;
    // Ordinary clocks take indices from the bottom and hybrid clocks from the top of the limit:
    // with 5, x gets 2, h1 gets 4 and h2 gets 3. The limit is set before the clocks that depend on
    // it.
    s.setClockIndexLimit(5);
    s.makeClock("x", 0, false, false);
    s.makeClock("h1", 0, false, true);
    s.makeClock("h2", 0, false, true);
    SystemClockAccessor names(s);
    const char* expected[] = {"#t(0)", "#time", "x", "h2", "h1"};
    for (uint32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(names.getClockName(k), expected[k]);
    }
    // An index beyond the last clock gives an empty name, not an error.
    EXPECT_EQ(names.getClockName(17), "");
}

TEST(ConcreteUrgencyTest, MasksSelectTheSlotsLookedAt)
{
    Network net;
    auto p = net.process("P", {"u"}, {'u'});
    auto q = net.process("Q", {"n"});
    ConcreteState state(*net.system);
    state.setLocation(0, p->locations[0]);
    state.setLocation(1, q->locations[0]);
    EXPECT_FALSE(state.canDelay());
    // One byte for each process slot, where 0 skips the slot. Leaving out P, whose location is
    // urgent, removes the only thing that forbids a delay.
    const uint8_t onlyQ[] = {0, 1};
    EXPECT_TRUE(state.canDelay(onlyQ));
    // Entry counts and time are kept on the location objects, not in the state, so they last until
    // resetStatistics clears them for the whole system.
    state.countEntered();
    state.addTimeSpent(2.5);
    EXPECT_EQ(q->locations[0]->entryCount, 1u);
    EXPECT_EQ(q->locations[0]->timeSpent, 2.5);
    net.system->resetStatistics();
    EXPECT_EQ(q->locations[0]->entryCount, 0u);
}

}  // namespace
