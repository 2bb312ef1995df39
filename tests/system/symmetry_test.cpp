/*
 * Checks symmetry reduction: finding which variables, clocks and processes belong to the elements
 * of a scalar set, and permuting elements until equivalent states look the same.
 * ScalarsetCollector records members through nested scope and index calls and yields
 * ScalarsetInfo, which the later tests also fill by hand. ScalarsetSymmetry uses that information
 * and the system to rewrite a SymbolicState in place. SymmetryFilter does the same inside a
 * pipeline, splitting a union of zones into one successor for each zone before passing them to its
 * sink.
 */
#include "fixture.h"

#include "model/document/kind.h"
#include "system/evaluation_contexts.h"
#include "system/symbolic_state.h"
#include "system/edge_vector.h"
#include "system/symmetry.h"

#include <gtest/gtest.h>

using namespace systemtest;

namespace {

QUILL::type_t scalarset(const std::string& name, int32_t size)
{
    // The values run from 0 to size - 1, so size 3 gives 0..2. The label is what tells two sets of
    // equal size apart.
    return QUILL::type_t::create_range(QUILL::type_t::create_primitive(QUILL::SCALAR),
                                       QUILL::expression_t::create_constant(0),
                                       QUILL::expression_t::create_constant(size - 1))
        .create_label(name);
}

ScalarsetCollector collector()
{
    // The collector calls this to evaluate expressions such as range bounds. Reading the constant
    // directly is enough, because scalarset() builds its bounds from constants.
    return ScalarsetCollector([](const QUILL::expression_t& e) { return e.get_value(); });
}

TEST(ScalarsetCollectorTest, ArraysAndParametersOverAScalarSet)
{
    Network net;
    auto s = scalarset("S", 3);
    auto c = collector();
    EXPECT_TRUE(c.empty());
    // A const prefix does not make a different set, but another name does, even at the same size.
    EXPECT_TRUE(ScalarsetCollector::sameScalarset(s, scalarset("S", 3).create_prefix(QUILL::CONSTANT)));
    EXPECT_FALSE(ScalarsetCollector::sameScalarset(s, scalarset("T", 3)));
    std::vector<std::shared_ptr<Variable>> a;
    // Calls nest as scope, index, members, and each push needs its pop. What is added between
    // pushIndex and popIndex goes to that index's element.
    c.pushScope(s);
    for (int k = 0; k < 3; ++k) {
        c.pushIndex(k);
        a.push_back(net.system->makeStateVariable("a[" + std::to_string(k) + "]", 0, 9, 0, false));
        c.addVariable(QUILL::type_t::create_primitive(QUILL::INT), a.back().get());
        // Just recorded as a number: this network has only its two standard clocks, and the
        // collector does not look the index up.
        c.addClock(2 + k);
        c.popIndex();
    }
    c.popScope();
    // A scope over a type that is not a scalar set discards what it recorded.
    c.pushScope(QUILL::type_t::create_primitive(QUILL::INT));
    c.pushIndex(0);
    c.addProcess(7);
    c.popIndex();
    c.popScope();
    // Two scopes were opened, but only the one over the scalar set may leave an entry behind.
    ASSERT_EQ(c.getScalarsets().size(), 1u);
    const ScalarsetInfo& info = c.getScalarsets().front();
    EXPECT_EQ(info.size, 3u);
    for (int k = 0; k < 3; ++k) {
        const ScalarsetElement& e = info.elements[static_cast<std::size_t>(k)];
        EXPECT_EQ(e.value, k);
        EXPECT_EQ(e.variables, std::vector<Variable*>{a[static_cast<std::size_t>(k)].get()});
        EXPECT_EQ(e.clocks, std::vector<int32_t>{2 + k});
        EXPECT_TRUE(e.processes.empty());
    }
}

/// Two processes P(0), P(1) over a scalar set of size 2, an integer array
/// indexed by the set, a variable of the set's type and a clock per element.
class SymmetryTest : public ::testing::Test
{
protected:
    // The order of the members fixes the positions used below: x0 is clock 2, x1 is clock 3, and
    // holder, a[0] and a[1] are integers 0, 1 and 2. The processes take slots 0 and 1.
    Network net;
    std::shared_ptr<Variable> x0 = net.system->makeClock("x0", 0, false, false);
    std::shared_ptr<Variable> x1 = net.system->makeClock("x1", 0, false, false);
    std::shared_ptr<Variable> holder = net.system->makeStateVariable("holder", 0, 1, 0, false);
    std::shared_ptr<Variable> a0 = net.system->makeStateVariable("a[0]", 0, 9, 0, false);
    std::shared_ptr<Variable> a1 = net.system->makeStateVariable("a[1]", 0, 9, 0, false);
    std::shared_ptr<Process> p0 = net.process("P(0)", {"l0", "l1", "l2", "l3"});
    std::shared_ptr<Process> p1 = net.process("P(1)", {"l0", "l1", "l2", "l3"});

    // The switches choose which members the elements own, so that a test can isolate one sorting
    // criterion. The variables are held as raw pointers and stay owned by the fixture. holder is
    // listed under data because its value names an element, so it has to be renumbered when
    // elements trade places.
    ScalarsetInfo info(bool withProcesses, bool withArray, bool withClocks)
    {
        ScalarsetInfo s;
        s.size = 2;
        s.data = {holder.get()};
        s.elements.resize(2);
        for (int k = 0; k < 2; ++k) {
            ScalarsetElement& e = s.elements[static_cast<std::size_t>(k)];
            e.value = k;
            if (withProcesses) {
                e.processes = {k};
            }
            if (withArray) {
                e.variables = {k == 0 ? a0.get() : a1.get()};
            }
            if (withClocks) {
                e.clocks = {2 + k};
            }
        }
        return s;
    }

    SymbolicState* state(int loc0, int loc1)
    {
        SymbolicState* s = net.system->allocateState();
        s->clearDiscrete();
        s->setLocation(0, p0->locations[static_cast<std::size_t>(loc0)]);
        s->setLocation(1, p1->locations[static_cast<std::size_t>(loc1)]);
        // All four clocks start at zero and advance together, so x0 and x1 are equal and give no
        // order unless a test replaces the zone.
        s->zone = dbm::fed_t(4);
        s->zone.setOrigin();
        s->zone.future();
        return s;
    }
};

TEST_F(SymmetryTest, ProcessesSortByLocationAndCarryTheirVariables)
{
    // Locations 3 and 1 are out of order, so the two elements trade places: the processes now sit
    // at 1 and 3, and the array goes from 5, 6 to 6, 5. holder named element 0, which has become
    // element 1, so its value changes to 1.
    ScalarsetSymmetry symmetry({info(true, true, false)}, net.system.get());
    SymbolicState* s = state(3, 1);
    s->integers()[0] = 0;  // holder: element 0
    s->integers()[1] = 5;  // a[0]
    s->integers()[2] = 6;  // a[1]
    symmetry.canonicalise(*s);
    EXPECT_EQ(s->getLocation(0), p0->locations[1]);
    EXPECT_EQ(s->getLocation(1), p1->locations[3]);
    EXPECT_EQ(s->integers()[1], 6);
    EXPECT_EQ(s->integers()[2], 5);
    EXPECT_EQ(s->integers()[0], 1);
    s->release();
}

TEST_F(SymmetryTest, ClocksDecideWhenLocationsAndVariablesAgree)
{
    // No variable of the set's type, so that the clocks decide.
    ScalarsetInfo set = info(true, true, true);
    set.data.clear();
    ScalarsetSymmetry symmetry({set}, net.system.get());
    struct Case
    {
        const char* name;
        std::vector<dbm::diff_constraint_t> zone;
        bool exchanged;
    };
    // Clock 2 is x0 and clock 3 is x1, so the entry (3, 2, < 0) says x1 - x0 < 0, or x0 > x1. Only
    // this case is out of ascending order and gets exchanged. Equal clocks and clocks without a
    // fixed order give no reason to swap.
    const Case cases[] = {
        {"x0 > x1", {{3, 2, dbm::boundLess(0)}}, true},
        {"x0 < x1", {{2, 3, dbm::boundLess(0)}}, false},
        {"x0 = x1", {{2, 3, dbm::LE_ZERO}, {3, 2, dbm::LE_ZERO}}, false},
        {"unordered", {}, false},
    };
    for (const Case& c : cases) {
        SymbolicState* s = state(2, 2);
        // The zone from state() has x0 = x1, and adding a strict order to it would leave it empty.
        s->zone.setUnconstrained();
        if (!c.zone.empty()) {
            s->zone.addConstraints(c.zone.data(), c.zone.size());
        }
        const dbm::fed_t before = s->zone;
        symmetry.canonicalise(*s);
        if (c.exchanged) {
            // After the exchange x0 < x1 must be possible and x1 < x0 must not. In the other cases
            // a comparison result of 3 means that the zone is still equal to what it was.
            EXPECT_TRUE(s->zone.admits(2, 3, dbm::boundLess(0)) && !s->zone.admits(3, 2, dbm::boundLess(0)))
                << c.name;
        } else {
            EXPECT_EQ(s->zone.compareByZones(before), 3) << c.name;
        }
        s->release();
    }
}

TEST_F(SymmetryTest, AScalarSetOfVariablesOnlyOrdersByTheFirstValue)
{
    ScalarsetSymmetry symmetry({info(false, false, false)}, net.system.get());
    SymbolicState* s = state(0, 0);
    // With no processes, arrays or clocks to compare, the element met first in holder becomes
    // element 0, so the value 1 turns into 0. The second call shows that a canonical state is left
    // unchanged.
    s->integers()[0] = 1;
    symmetry.canonicalise(*s);
    EXPECT_EQ(s->integers()[0], 0);
    symmetry.canonicalise(*s);
    EXPECT_EQ(s->integers()[0], 0);
    s->release();
}

TEST_F(SymmetryTest, CanonicalFormIsOneRepresentativePerClass)
{
    // Every permutation of four processes over four locations lands on the
    // same canonical state.
    Network big;
    // A separate network, since the fixture has just two processes. It has only the two standard
    // clocks, hence the zone of dimension 2 below.
    std::vector<std::shared_ptr<Process>> ps;
    for (int k = 0; k < 4; ++k) {
        ps.push_back(big.process("Q(" + std::to_string(k) + ")", {"a", "b", "c", "d"}));
    }
    ScalarsetInfo set;
    set.size = 4;
    set.elements.resize(4);
    for (int k = 0; k < 4; ++k) {
        set.elements[static_cast<std::size_t>(k)].value = k;
        set.elements[static_cast<std::size_t>(k)].processes = {k};
    }
    ScalarsetSymmetry symmetry({set}, big.system.get());
    std::vector<int> order{3, 0, 2, 1};
    // next_permutation stops after the last order in sequence, so starting from the sorted one is
    // what makes the loop visit all 4! = 24 orders.
    std::sort(order.begin(), order.end());
    do {
        SymbolicState* s = big.system->allocateState();
        s->zone = dbm::fed_t(2);
        s->zone.setOrigin();
        for (int k = 0; k < 4; ++k) {
            // Process k starts at location order[k]. Sorting by location must end with process k
            // at location k, whichever permutation came in.
            s->setLocation(static_cast<std::size_t>(k), ps[static_cast<std::size_t>(k)]->locations[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])]);
        }
        symmetry.canonicalise(*s);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(s->getLocation(static_cast<std::size_t>(k))->number, k);
        }
        // Returned in each round, so the pool can reuse one state instead of growing by 24.
        s->release();
    } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace

#include "pipeline/property_keys.h"
#include "system/symmetry_filter.h"

namespace {

/// Keeps what it receives.
struct Collect : pipeline::Sink<Successor>
{
    // Raw pointers to what the filter passed on. The sink does not release them, so the test has
    // to.
    std::vector<SymbolicState*> states;
    std::vector<Edge* const*> transitions;
    bool put(Successor* item) override
    {
        states.push_back(item->state);
        transitions.push_back(item->transition);
        return true;
    }
};

TEST_F(SymmetryTest, FilterPassesOneCanonicalSuccessorPerZone)
{
    auto c = collector();
    // No scope is needed for a variable whose own type is the scalar set; adding it is enough to
    // make the collector non-empty.
    c.addVariable(scalarset("S", 2), holder.get());
    ASSERT_FALSE(c.empty());
    SymmetryFilter filter;
    // The properties are set before initialize, and the sink is connected before the first put.
    // The filter receives the address of c, which is declared earlier and therefore outlives it.
    filter.setProperty(pipeline::keys::SCALARSET_INFO, &c);
    filter.setProperty(pipeline::keys::SYSTEM, net.system.get());
    filter.setProperty(pipeline::keys::JOB, nullptr);
    filter.initialize();
    Collect sink;
    filter.connect(&sink);

    SymbolicState* s = state(0, 0);
    s->integers()[0] = 1;  // holder: element 1 becomes element 0 once canonical
    s->zone.setUnconstrained();
    dbm::fed_t three(4);
    for (int32_t k : {1, 5, 9}) {
        dbm::fed_t zone(4);
        zone.setUnconstrained();
        // The two bounds x0 <= k and -x0 <= -k together pin x0 to k. The values 1, 5 and 9 make
        // three disjoint zones, so none absorbs another in the union.
        const dbm::diff_constraint_t c2[] = {{2, 0, dbm::boundLessEq(k)}, {0, 2, dbm::boundLessEq(-k)}};
        zone.addConstraints(c2, 2);
        three |= zone;
    }
    s->zone = three;
    // A transition without edges is enough here, as the checks concern the states only.
    Edge* const* transition = EdgeVector::empty();
    Successor item{s, transition, nullptr};
    EXPECT_TRUE(filter.put(&item));
    ASSERT_EQ(sink.states.size(), 3u);
    EXPECT_EQ(sink.states.back(), s);  // the incoming state, passed last, keeps the first zone
    for (SymbolicState* out : sink.states) {
        // Each successor must carry a single zone out of the three, along with the same canonical
        // discrete part.
        EXPECT_EQ(out->zone.size(), 1u);
        EXPECT_EQ(out->integers()[0], 0);
        EXPECT_EQ(out->getLocation(0), p0->locations[0]);
    }
    for (SymbolicState* out : sink.states) {
        // The incoming state is among those collected, so this loop releases it as well; a
        // separate release of s would be a second one.
        out->release();
    }
}

}  // namespace
