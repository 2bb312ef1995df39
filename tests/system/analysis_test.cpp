/*
 * Checks two analyses: the collection of clock bounds from expressions and the pass over the
 * locations and edges of a process. Expressions are built by hand, visited through accept, and the
 * bounds gathered in ExtrapolationInfo are compared with tables. The process tests build a small
 * graph in a Network, run analyseLocations and read the results off locations and edges;
 * computeLocalBounds comes after that pass. Raw bounds hold twice the number, plus one when the
 * comparison is not strict, so <= 2 is 5 and < 0 is 0. Index 0 is the reference clock, and the
 * first clock a test makes has index 2.
 */
#include "fixture.h"

#include "system/extrapolation_info.h"
#include "system/read_write.h"

#include <gtest/gtest.h>

using namespace systemtest;

namespace {

// The index expressions name the lowest clock of each list and the bound expression is lo, while
// clocksI, clocksJ and the range lo..hi carry everything the term may stand for. An empty list
// gives the reference clock 0.
ClockTerm term(IntervalList clocksI, IntervalList clocksJ, int32_t lo, int32_t hi, bool strict)
{
    ClockTerm t;
    t.i = constant(clocksI.empty() ? 0 : clocksI.lowest());
    t.j = constant(clocksJ.empty() ? 0 : clocksJ.lowest());
    t.bound = constant(lo);
    t.strict = strict ? 1 : 0;
    // Moved only after lowest() has been read above; the other order would query a list that was
    // already moved from.
    t.clocksI = std::move(clocksI);
    t.clocksJ = std::move(clocksJ);
    t.rangeLow = lo;
    t.rangeHigh = hi;
    return t;
}

using Difference = ExtrapolationInfo::Difference;

// Each constraint is visited alone, and the per-clock bounds and the difference constraints it
// leaves are compared as whole collections, so a surplus entry fails as well as a missing one.
TEST(ExtrapolationInfoTest, ConstraintVisits)
{
    struct Case
    {
        const char* name;
        dbm::diff_constraint_t constraint;
        std::vector<std::pair<uint32_t, int32_t>> lower;
        std::vector<std::pair<uint32_t, int32_t>> upper;
        std::vector<Difference> differences;
    };
    const uint32_t x = 2;
    const uint32_t y = 3;
    // A bound on one clock goes to upper for x - 0 and, with its sign turned, to lower for 0 - x.
    // The plain x >= 0 adds nothing. For a difference the sign picks the clock: x - y <= 2 gives x
    // the constant 2 in both maps, x - y <= -2 gives it to y, and a bound of 0 gives 0 to both.
    const Case cases[] = {
        {"x <= 5", {x, 0, dbm::boundLessEq(5)}, {}, {{x, 5}}, {}},
        {"x >= 3", {0, x, dbm::boundLessEq(-3)}, {{x, 3}}, {}, {}},
        {"x < 0", {x, 0, dbm::boundLess(0)}, {}, {{x, 0}}, {}},
        {"0 - x <= 0", {0, x, dbm::boundLessEq(0)}, {}, {}, {}},
        {"x - y <= 2", {x, y, dbm::boundLessEq(2)}, {{x, 2}}, {{x, 2}}, {{x, y, 5}}},
        {"x - y <= -2", {x, y, dbm::boundLessEq(-2)}, {{y, 2}}, {{y, 2}}, {{x, y, -3}}},
        {"x - y < 0", {x, y, dbm::boundLess(0)}, {{x, 0}, {y, 0}}, {{x, 0}, {y, 0}}, {{x, y, 0}}},
    };
    for (const Case& c : cases) {
        ExtrapolationInfo info;
        auto e = std::make_shared<SimpleConstraintExpr>(c.constraint.i, c.constraint.j, c.constraint.bound);
        e->accept(info);
        // The reference clock is expected with the value 0 in both maps whatever was visited, so
        // the expectation starts from that entry and the table lists only what the constraint
        // adds.
        std::map<uint32_t, int32_t> lower{{0, 0}};
        std::map<uint32_t, int32_t> upper{{0, 0}};
        lower.insert(c.lower.begin(), c.lower.end());
        upper.insert(c.upper.begin(), c.upper.end());
        EXPECT_EQ(info.lowerBounds(), lower) << c.name;
        EXPECT_EQ(info.upperBounds(), upper) << c.name;
        EXPECT_EQ(info.differenceConstraints(), std::set<Difference>(c.differences.begin(), c.differences.end()))
            << c.name;
    }
}

TEST(ExtrapolationInfoTest, TermVisitsQueriesAndMerges)
{
    const int32_t x = 2;
    const int32_t y = 3;
    ExtrapolationInfo oneToThree;
    // The range 1..3 is recorded value by value: 1, 2 and 3 become the raw bounds 3, 5 and 7. The
    // per-clock bounds keep the greatest of them, 3.
    std::make_shared<ClockExpr>(term({{x, x}}, {{y, y}}, 1, 3, false))->accept(oneToThree);
    EXPECT_EQ(oneToThree.differenceConstraints(),
              (std::set<Difference>{{2, 3, 3}, {2, 3, 5}, {2, 3, 7}}));
    EXPECT_EQ(oneToThree.lower(2), 3);
    EXPECT_EQ(oneToThree.upper(2), 3);

    ExtrapolationInfo zeroToOne;
    // With the range 0..1 the negated forms are recorded too: x - y <= 1 is raw 3, and its
    // negation y - x < -1 is raw -2 with the clocks swapped.
    std::make_shared<ClockExpr>(term({{x, x}}, {{y, y}}, 0, 1, false))->accept(zeroToOne);
    EXPECT_EQ(zeroToOne.differenceConstraints(),
              (std::set<Difference>{{2, 3, 1}, {2, 3, 3}, {3, 2, 0}, {3, 2, -2}}));

    // A bound ranging over a whole int records only its extremes.
    ExtrapolationInfo wide;
    // The lowest int is written as a subtraction because 2147483648 does not fit an int literal.
    std::make_shared<ClockExpr>(term({{x, x}}, {{y, y}}, -2147483647 - 1, 2147483647, false))->accept(wide);
    EXPECT_EQ(wide.differenceConstraints().size(), 4u);
    EXPECT_EQ(wide.upper(2), 2147483647);

    ExtrapolationInfo query;
    // Clock 2 has a bound before the supremum query over clocks 2 and 3 is visited. It keeps its
    // 4, while clock 3, which had none, becomes unbounded on both sides.
    query.updateUpper(2, 4);
    std::make_shared<ClockSupExpr>(constant(2), IntervalList{{2, 3}})->accept(query);
    EXPECT_EQ(query.upper(2), 4);
    EXPECT_EQ(query.upper(3), ExtrapolationInfo::unbounded);
    EXPECT_EQ(query.lower(3), ExtrapolationInfo::unbounded);

    ExtrapolationInfo target;
    ExtrapolationInfo other;
    other.updateUpper(2, 9);
    other.addDifference(2, 3, dbm::boundLessEq(1));
    // The excepted clock loses only its own bounds: upper(2) stays absent, yet the difference that
    // names clock 2 is still copied, and this addition is why the call reports a change.
    EXPECT_TRUE(target.mergeExcept(other, IntervalList{{2, 2}}));
    EXPECT_EQ(target.upper(2), ExtrapolationInfo::absent);
    EXPECT_EQ(target.differenceConstraints().size(), 1u);
    // Merging equal contents changes nothing, so merge answers false; a caller looping until
    // nothing changes can rely on that.
    ExtrapolationInfo same = other;
    EXPECT_FALSE(same.merge(other));
}

// In a cycle only the location where it closes, seen from the initial one, is marked: A -> B -> A
// marks A and not B. For a dynamic process no head is marked, even on a self-loop.
TEST(ProcessAnalysisTest, LoopHeadsOfSmallGraphs)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> edges;
        std::vector<bool> loopHeads;
        bool dynamic;
    };
    const Case cases[] = {
        {"no edges", {}, {false, false, false}, false},
        {"self-loop on the initial location", {{0, 0}}, {true, false, false}, false},
        {"chain", {{0, 1}, {1, 2}}, {false, false, false}, false},
        {"A -> B -> A", {{0, 1}, {1, 0}}, {true, false, false}, false},
        {"dynamic", {{0, 0}}, {false, false, false}, true},
    };
    for (const Case& c : cases) {
        Network net;
        auto p = net.process("P", {"A", "B", "C"});
        for (const auto& [from, to] : c.edges) {
            net.edge(p, from, to);
        }
        p->analyseLocations(*net.system, c.dynamic);
        EXPECT_EQ(p->edges.size(), c.edges.size()) << c.name;
        // After the pass all the edges are in edges and none is left pending.
        EXPECT_TRUE(p->pendingEdges.empty());
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(p->locations[k]->loopHead, c.loopHeads[k]) << c.name << " " << k;
        }
    }
}

// A search that recursed once per location would nest 30000 calls on this chain.
TEST(ProcessAnalysisTest, LongChainsNeedNoDeepCallStack)
{
    Network net(30000);
    std::vector<std::string> names(30000, "l");
    auto p = net.process("P", names);
    for (int k = 0; k + 1 < 30000; ++k) {
        net.edge(p, k, k + 1);
    }
    // Closes the chain into one cycle, so the first location must become the loop head, which can
    // only be found after the whole chain has been followed.
    net.edge(p, 29999, 0);
    p->analyseLocations(*net.system, false);
    EXPECT_TRUE(p->locations[0]->loopHead);
    EXPECT_FALSE(p->locations[1]->loopHead);
}

// A location is localOnly when its invariant reads nothing but the variables in localVariables,
// and an edge writesShared when its assignment touches a variable outside that set.
TEST(ProcessAnalysisTest, LocalityAndSharedWrites)
{
    Network net;
    auto global = net.system->makeStateVariable("g", 0, 9, 0, false);
    auto own = net.system->makeStateVariable("P.o", 0, 9, 0, false);
    auto p = net.process("P", {"readsGlobal", "readsOwn", "rated"});
    // Must be filled before analyseLocations, which decides locality from it; without this entry
    // the variable would count as shared.
    p->localVariables.insert(own->getId());
    p->locations[0]->setInvariant(global, {});
    p->locations[1]->setInvariant(own, {});
    // Both operands are constants, yet the location is expected not to be local: having a clock
    // rate is enough.
    p->locations[2]->addClockRate(constant(1), constant(0));
    auto writesGlobal = net.edge(p, 1, 0, assignment(global, 1));
    auto writesOwn = net.edge(p, 1, 2, assignment(own, 1));
    p->analyseLocations(*net.system, false);
    EXPECT_FALSE(p->locations[0]->localOnly);
    EXPECT_TRUE(p->locations[1]->localOnly);
    EXPECT_FALSE(p->locations[2]->localOnly);
    EXPECT_TRUE(writesGlobal->writesShared);
    EXPECT_FALSE(writesOwn->writesShared);
    EXPECT_EQ(p->outgoingEdges[1].size(), 2u);
    EXPECT_EQ(p->incomingEdges[0].size(), 1u);
}

TEST(ProcessAnalysisTest, RatesThatReadClocksAreRecordedWhateverNamesTheirClock)
{
    Network net;
    auto x = net.system->makeClock("x", 0, false, false);
    auto y = net.system->makeClock("y", 0, false, false);
    auto k = net.system->makeStateVariable("k", 0, 1, 0, false);
    auto p = net.process("P", {"byIndex", "byClock", "computed", "constantRate", "byDynamic"});
    auto dynamicClock = net.system->makeClock("D.z", 0, true, false);
    const auto xIndex = static_cast<int32_t>(std::dynamic_pointer_cast<ClockVariable>(x)->getIndex());
    // x' == y named by the constant index of x, by x itself, by a cell chosen by k.
    p->locations[0]->addClockRate(constant(xIndex), y);
    p->locations[1]->addClockRate(x, y);
    // The lambda returns the index of x, but the analysis sees only that the cell depends on k, so
    // it has to assume that any clock may be named.
    auto cell = std::make_shared<Fragment>([&](EvaluationContext&) { return xIndex; },
                                           IntervalList{{k->getId(), k->getId()}}, IntervalList{});
    p->locations[2]->addClockRate(cell, y);
    // A rate that reads an integer variable is no clock-dependent rate, so this location must end
    // with an empty set.
    p->locations[3]->addClockRate(x, k);
    p->locations[4]->addClockRate(dynamicClock, dynamicClock);
    p->analyseLocations(*net.system, false);
    for (const Location* location : {p->locations[0], p->locations[1]}) {
        EXPECT_EQ(location->clockDependentRates.count(), 1u) << location->name;
        EXPECT_TRUE(location->clockDependentRates.contains(x->getId())) << location->name;
    }
    // Any clock the computed index may name.
    for (const std::shared_ptr<Variable>& clock : {net.reference, net.time, x, y, dynamicClock}) {
        EXPECT_TRUE(p->locations[2]->clockDependentRates.contains(clock->getId())) << clock->getName();
    }
    EXPECT_TRUE(p->locations[3]->clockDependentRates.empty());
    EXPECT_EQ(p->locations[4]->clockDependentRates.count(), 1u);
    EXPECT_TRUE(p->locations[4]->clockDependentRates.contains(dynamicClock->getId()));
}

// The invariant x <= 10 at B matters at A only if x still has the same value on arrival. Without a
// reset A gets the bound 10 too; with x := 0 on the edge the bound stops there and A has none.
TEST(ProcessAnalysisTest, LocalBoundsFlowBackAlongEdgesThatKeepTheClock)
{
    for (bool reset : {false, true}) {
        Network net;
        auto x = net.system->makeClock("x", 0, false, false);
        auto p = net.process("P", {"A", "B"});
        p->locations[1]->setInvariant(std::make_shared<SimpleConstraintExpr>(2, 0, dbm::boundLessEq(10)), {});
        net.edge(p, 0, 1, reset ? std::shared_ptr<Expression>(assignment(x, 0)) : nullptr);
        p->analyseLocations(*net.system, false);
        ExtrapolationInfo global;
        p->computeLocalBounds(*net.system, global);
        EXPECT_EQ(p->locations[1]->localBounds.upper(2), 10);
        EXPECT_EQ(p->locations[0]->localBounds.upper(2), reset ? ExtrapolationInfo::absent : 10) << reset;
    }
}

}  // namespace
