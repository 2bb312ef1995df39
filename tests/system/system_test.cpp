/*
 * Exercises a System through small hand-built networks: hooks and updates run through evaluation
 * contexts, clock rates and invariants come from locations, and states, statistics and edges are
 * printed or looked up. A typical test declares variables, processes and edges on a Network first
 * and builds the state afterwards, so that the state has a slot for each declared variable.
 * Effects are then read back by slot number, from exception texts or from printed text. Integer
 * slots and process numbers follow the order of declaration, which is why moving a declaration
 * changes the expected values.
 */
#include "fixture.h"

#include "base/exceptions.h"
#include "system/concrete_state.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/extrapolation_info.h"
#include "system/symbolic_state.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace systemtest;

namespace {

/// Counts its evaluations.
class Counting : public TrivialExpression
{
public:
    explicit Counting(int& count): count{count} {}
    void accept(ExpressionVisitor&) override {}
    // Returns the count after the increment and never touches the context, so it can serve as a
    // hook that runs without a state.
    int32_t evaluate(EvaluationContext&) override { return ++count; }
    std::ostream& print(std::ostream& out) const override { return out << "count"; }

private:
    // Refers to the caller's integer, which must be alive at each evaluation. For a destruct hook
    // that includes the destruction of the network.
    int& count;
};

TEST(SystemTest, DestructHooksRunOnceAfterConstruction)
{
    // The counters live outside the block because the last destruct run happens while net is
    // destroyed and still writes to destructs.
    int constructs = 0;
    int destructs = 0;
    {
        Network net;
        net.system->constructHooks.push_back(std::make_shared<Counting>(constructs));
        net.system->destructHooks.push_back(std::make_shared<Counting>(destructs));
        net.system->runDestructHooks();
        EXPECT_EQ(destructs, 0);  // not constructed yet
        net.system->runConstructHooks();
        EXPECT_EQ(constructs, 1);
        // The first call uses up the construct run and the second finds nothing due, so destructs
        // stops at 1.
        net.system->runDestructHooks();
        net.system->runDestructHooks();
        EXPECT_EQ(destructs, 1);
        // A second construct run makes the destruct hooks due again, and this time no explicit
        // call follows.
        net.system->runConstructHooks();
    }
    EXPECT_EQ(destructs, 2);  // the destructor runs the due hooks
}

TEST(SystemTest, UpdatesRunInOrderInBothModes)
{
    for (bool modest : {false, true}) {
        Network net;
        System& s = *net.system;
        auto x = s.makeStateVariable("x", 0, 5, 0, false);
        auto y = s.makeStateVariable("y", 0, 5, 0, false);
        auto p = net.process("P", {"a"});
        auto q = net.process("Q", {"a"});
        Edge* first = net.edge(p, 0, 0, std::make_shared<Assign>(x, constant(1))).get();
        // Reads what the first edge wrote. In order, x becomes 1 and then y becomes 1; if both
        // updates saw the old state, y would stay 0.
        Edge* second = net.edge(q, 0, 0, std::make_shared<Assign>(y, x)).get();
        s.modestUpdates = modest;
        int after = 0;
        // The after update belongs to the transition, not to an edge: with two edges the counter
        // must still end at 1.
        s.addAfterUpdate(std::make_shared<Counting>(after));
        // The array carries no length, so the null entry marks its end and must be the last one.
        Edge* transition[] = {first, second, nullptr};
        DiscreteState state(s);
        EvaluationContext context(&state, nullptr);
        s.applyUpdates(context, transition);
        // The streamed flag shows in a failure message which of the two modes went wrong.
        EXPECT_EQ(state.integers()[0], 1) << modest;
        EXPECT_EQ(state.integers()[1], 1) << modest;
        EXPECT_EQ(after, 1);
    }
}

TEST(SystemTest, ModestUpdatesLeaveTheStateAloneOnError)
{
    for (bool modest : {false, true}) {
        Network net;
        System& s = *net.system;
        auto x = s.makeStateVariable("x", 0, 5, 0, false);
        auto p = net.process("P", {"a"});
        Edge* assign = net.edge(p, 0, 0, std::make_shared<Assign>(x, constant(3))).get();
        // Placed after the assignment in the transition, so that a write has already been made
        // when the error is raised.
        Edge* failing = net.edge(p, 0, 0, std::make_shared<Failing>()).get();
        s.modestUpdates = modest;
        Edge* transition[] = {assign, failing, nullptr};
        DiscreteState state(s);
        EvaluationContext context(&state, nullptr);
        EXPECT_THROW(s.applyUpdates(context, transition), CannotEvaluateExpression);
        // Direct mode has already written x := 3 when the second update throws, so 3 stays. Modest
        // mode works apart from the state until all updates succeed, so x is still 0.
        EXPECT_EQ(state.integers()[0], modest ? 0 : 3);
    }
}

TEST(SystemTest, ModestUpdatesCoverDynamicIntegerSlots)
{
    Network net;
    System& s = *net.system;
    s.makeStateVariable("x", 0, 5, 0, false);
    auto dynamicVariable = s.makeStateVariable("d", 0, 9, 0, true);
    auto p = net.process("P", {"a"});
    // Assigns the upper bound 9, which is in range for d but would be refused by x with its
    // maximum of 5.
    Edge* e = net.edge(p, 0, 0, std::make_shared<Assign>(dynamicVariable, constant(9))).get();
    s.modestUpdates = true;
    Edge* transition[] = {e, nullptr};
    DiscreteState state(s);
    // An assertion rather than an expectation, because slot 1 is read below and must exist.
    ASSERT_EQ(state.integerCount(), 2u);
    EvaluationContext context(&state, nullptr);
    s.applyUpdates(context, transition);
    EXPECT_EQ(state.integers()[1], 9);
    // The scratch has one entry for each integer slot, the dynamic one included. Sized for x
    // alone, it would have no place for d.
    EXPECT_EQ(s.modestScratch.size(), 2u);
}

TEST(SystemTest, TransitionWithoutUpdatesChangesNothing)
{
    Network net;
    auto p = net.process("P", {"a"});
    net.system->makeStateVariable("x", 0, 5, 4, false);
    Edge* e = net.edge(p, 0, 0).get();
    Edge* transition[] = {e, nullptr};
    DiscreteState state(*net.system);
    // Writes the value by hand, so the check does not depend on what a freshly built state holds.
    state.integers()[0] = 4;
    EvaluationContext context(&state, nullptr);
    net.system->applyUpdates(context, transition);
    EXPECT_EQ(state.integers()[0], 4);
}

TEST(SystemTest, AfterUpdatesComposeInOrderAndEmptyThePool)
{
    Network net;
    System& s = *net.system;
    auto x = s.makeStateVariable("x", 0, 100, 0, false);
    SymbolicState* pooled = s.allocateState();
    // Allocating and releasing at once leaves one state in the pool, so that the later check for
    // an empty pool means something.
    pooled->release();
    ASSERT_EQ(s.freeStates.size(), 1u);
    s.addAfterUpdate(std::make_shared<Assign>(x, constant(10)));
    EXPECT_TRUE(s.freeStates.empty());
    // Doubling shows the order: 0 becomes 10 and then 20. The other way round, 0 * 2 is 0 and the
    // result would be 10.
    s.addAfterUpdate(std::make_shared<Assign>(x, std::make_shared<Product>(x, constant(2))));
    // The second call joins the old and the new expression into one CommaExpression, which is
    // evaluated as a whole below.
    ASSERT_TRUE(std::dynamic_pointer_cast<CommaExpression>(s.afterUpdate));
    DiscreteState state(s);
    EvaluationContext context(&state, nullptr);
    s.afterUpdate->evaluate(context);
    EXPECT_EQ(state.integers()[0], 20);  // A (x := 10), then B (x := x * 2)
}

// Two processes that can each set a rate for the same clock. The members are initialised in
// declaration order, so net has to stay first because the others are made from it.
class RateTest : public ::testing::Test
{
protected:
    Network net;
    // Gets clock index 2, after the two clocks that Network brings along. SetUp names x by that
    // number, and the masks in the tests use bit 2.
    std::shared_ptr<Variable> x = net.system->makeClock("x", 0, false, false);
    std::shared_ptr<Process> p = net.process("P", {"stop", "run", "half", "none"});
    std::shared_ptr<Process> q = net.process("Q", {"stop", "run"});

    // Gives x a rate in each location except P's "none", which leaves the decision to Q.
    void SetUp() override
    {
        auto rate = [&](Location* l, std::shared_ptr<Expression> r) { l->addClockRate(constant(2), std::move(r)); };
        rate(p->locations[0], constant(0));
        rate(p->locations[1], constant(1));
        rate(p->locations[2], std::make_shared<DoubleConstant>(0.5));
        rate(q->locations[0], constant(0));
        rate(q->locations[1], constant(1));
    }

    bool stopped(int pLocation, int qLocation, uint32_t* buffer)
    {
        SymbolicState* state = net.system->allocateState();
        state->setLocation(0, p->locations[static_cast<std::size_t>(pLocation)]);
        state->setLocation(1, q->locations[static_cast<std::size_t>(qLocation)]);
        SymbolicEvalContext context(state);
        // stoppedClocks may throw, so the release sits in a destructor and the state returns to
        // the pool on both ways out.
        struct Release
        {
            SymbolicState* s;
            ~Release() { s->release(); }
        } release{state};
        return net.system->stoppedClocks(context, buffer);
    }
};

TEST_F(RateTest, StoppedClocksAndConflictsInEitherOrder)
{
    // Starts with nonzero words to show that both are overwritten once some location has a rate.
    uint32_t buffer[2] = {0xdead, 0xbeef};
    EXPECT_FALSE(stopped(3, 1, buffer));  // Q.run gives x rate 1 only
    EXPECT_EQ(buffer[0], 0u);
    // The second word collects the clocks with rate 1 and the first those with rate 0. For x,
    // index 2, the bit is 1 << 2, which is 4.
    EXPECT_EQ(buffer[1], 1u << 2);
    EXPECT_TRUE(stopped(0, 0, buffer));
    EXPECT_EQ(buffer[0], 1u << 2);
    try {
        // P.stop has set rate 0 when Q.run asks for 1. The message names the location that is
        // looked at second, so swapping the roles below changes the text to Q.stop.
        stopped(0, 1, buffer);
        // Reached only if no exception was thrown, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE();
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "[Q.run] Conflicting x'==1");
    }
    try {
        stopped(1, 0, buffer);
        ADD_FAILURE();
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "[Q.stop] Conflicting x'==0");
    }
    try {
        // P.half asks for 0.5, which fits neither mask, so a different error is expected even
        // though Q.run is a valid rate.
        stopped(2, 1, buffer);
        ADD_FAILURE();
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "Symbolic simulation, the clock rate must be 0 or 1.");
    }
}

TEST(SystemTest, LocationWithoutRatesLeavesTheBufferAlone)
{
    Network net;
    net.system->makeClock("x", 0, false, false);
    auto p = net.process("P", {"a"});
    SymbolicState state(*net.system);
    state.setLocation(0, p->locations[0]);
    SymbolicEvalContext context(&state);
    // Arbitrary marks that must survive. A caller cannot take the buffer for an empty mask when no
    // location has a rate, as it is not cleared then.
    uint32_t buffer[2] = {7, 9};
    EXPECT_FALSE(net.system->stoppedClocks(context, buffer));
    EXPECT_EQ(buffer[0], 7u);
    EXPECT_EQ(buffer[1], 9u);
}

TEST(SystemTest, PrintsLocationsValuesAndStatistics)
{
    Network net;
    System& s = *net.system;
    auto p = net.process("P", {"a", "b"});
    auto q = net.process("Q", {"c"});
    s.makeStateVariable("x", 0, 5, 0, false);
    // Declared between x and y to show that a meta variable takes no integer slot: y still gets
    // slot 1. It must not appear in the printed state either.
    s.makeMetaVariable("#depth", 0, 10, 0);
    s.makeStateVariable("y", 0, 5, 0, false);
    auto dynamicProcess = std::make_shared<Process>(1);
    // The third process has no location set in the state, and the printed text has no entry for
    // it.
    s.addProcess(dynamicProcess, true);
    DiscreteState state(s);
    state.setLocation(0, p->locations[1]);
    state.setLocation(1, q->locations[0]);
    state.integers()[1] = 2;
    std::ostringstream out;
    s.printState(state, out);
    EXPECT_EQ(out.str(), "( P.b Q.c ) x=0 y=2");
    // One byte per process, by process number. The zero hides P, so only Q.c is left.
    const uint8_t mask[] = {0, 1, 1};
    std::ostringstream masked;
    s.printLocations(state, masked, mask);
    EXPECT_EQ(masked.str(), "( Q.c )");

    auto empty = std::make_shared<System>();
    // With nothing declared, the brackets and the three statistics headings are still printed.
    DiscreteState none(*empty);
    std::ostringstream nothing;
    empty->printLocations(none, nothing);
    EXPECT_EQ(nothing.str(), "( )");
    std::ostringstream stats;
    empty->printStatistics(stats);
    EXPECT_EQ(stats.str(), "\nEntered locations:\n\nTime spent in locations:\n\nVisited edges: \n");

    // The number -1 has a name before initActionNames has been called.
    EXPECT_EQ(s.actionName(-1), "delay");
    s.initActionNames({{"a", 0}, {"b", 1}});
    EXPECT_EQ(s.actionName(1), "b");
}

TEST(SystemTest, InitialStatesAndTheirInvariants)
{
    Network net;
    System& s = *net.system;
    auto x = s.makeClock("x", 3, false, false);
    auto v = s.makeStateVariable("v", 0, 9, 4, false);
    auto p = net.process("P", {"a"});
    SymbolicState* initial = s.initialSymbolicState();
    EXPECT_EQ(initial->getLocation(0), p->locations[0]);
    EXPECT_EQ(initial->integers()[0], 4);
    // Admitting x <= 3 but not x < 3 means that the zone reaches 3 and has no point below it.
    EXPECT_TRUE(initial->zone.admits(2, 0, dbm::boundLessEq(3)));
    EXPECT_FALSE(initial->zone.admits(2, 0, dbm::boundLess(3)));
    // A symbolic state goes back to the pool by release, while the concrete one below is owned and
    // deleted by the unique_ptr.
    initial->release();
    std::unique_ptr<ConcreteState> concrete(s.initialConcreteState());
    EXPECT_EQ(concrete->clockValues()[2], 3.0);
    EXPECT_EQ(concrete->integers()[0], 4);

    // x <= -1 fails in both initial states.
    ClockTerm term{constant(2), constant(0), constant(-1), 0, {}, {}, -1, -1, {}};
    p->locations[0]->setInvariant(std::make_shared<ClockExpr>(term), {});
    // Counted after the first state was released, so a failing call that kept its state would
    // leave the pool one smaller.
    const std::size_t pooled = s.freeStates.size();
    try {
        s.initialSymbolicState();
        ADD_FAILURE();
    } catch (const InitialStateUndefinedException& e) {
        EXPECT_STREQ(e.what(), "Invalid invariant for this state");
    }
    EXPECT_EQ(s.freeStates.size(), pooled);  // the state went back to the pool
    EXPECT_THROW(s.initialConcreteState(), InitialStateUndefinedException);
}

TEST(SystemTest, FindEdgeRefusesDescriptionsThatNameNoEdge)
{
    Network net;
    auto p = net.process("P", {"a", "b"});
    auto plain = net.edge(p, 0, 1);
    auto branched = net.edge(p, 1, 0);
    branched->bindings.clear();
    // Adding at the front makes the list run 3, then 4. Each binding pairs a number with the
    // values bound to it.
    branched->bindings.push_front(EdgeBinding{4, {2}});
    branched->bindings.push_front(EdgeBinding{3, {1, 5}});
    p->analyseLocations(*net.system, false);

    // An edge without selected values is named by its process, its number and an empty value list.
    EXPECT_EQ(System::findEdge({{0, 0, {}}}, *net.system), plain);
    EXPECT_EQ(System::findEdge({{0, 4, {2}}, {0, 3, {1, 5}}}, *net.system), branched);
    // The same two references in the other order must name the same edge.
    EXPECT_EQ(System::findEdge({{0, 3, {1, 5}}, {0, 4, {2}}}, *net.system), branched);
    // In turn: no reference at all, a process past the end, a negative process, a value 6 where 5
    // is bound, and a number that no edge has.
    const std::vector<std::vector<EdgeReference>> bad = {
        {}, {{5, 0, {}}}, {{-1, 0, {}}}, {{0, 3, {1, 6}}, {0, 4, {2}}}, {{0, 9, {}}}};
    for (const auto& description : bad) {
        try {
            System::findEdge(description, *net.system);
            ADD_FAILURE();
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Invalid edge received");
        }
    }
}

}  // namespace

namespace {

TEST(SystemTest, ABareSystemHasAnInitialState)
{
    auto system = std::make_shared<System>();
    SymbolicState* state = system->initialSymbolicState();
    // A system without any process must still give a zone with a solution, and its locations print
    // as empty brackets.
    EXPECT_FALSE(state->zone.isEmpty());
    std::ostringstream out;
    state->print(out);
    EXPECT_EQ(out.str(), "( )");
    state->release();
}

TEST(SystemTest, ModelVisitorsCollectTheClockBoundsOfTheNetwork)
{
    Network net;
    net.system->makeClock("x", 0, false, false);
    auto p = net.process("P", {"a", "b"});
    p->locations[1]->setInvariant(std::make_shared<SimpleConstraintExpr>(2, 0, dbm::boundLessEq(7)), {});
    auto e = net.edge(p, 0, 1);
    // The bound 0 - x <= -3 means x >= 3 and supplies the lower bound 3, while the invariant x <=
    // 7 supplies the upper bound 7.
    e->clockGuard = std::make_shared<SimpleConstraintExpr>(0, 2, dbm::boundLessEq(-3));
    p->analyseLocations(*net.system, false);
    ExtrapolationInfo info;
    net.system->accept(info);
    EXPECT_EQ(info.upper(2), 7);
    EXPECT_EQ(info.lower(2), 3);
    std::ostringstream stats;
    // The counters are set by hand, since no exploration runs here. P.b keeps 0 and is listed all
    // the same.
    e->visitCount = 4;
    p->locations[0]->entryCount = 2;
    net.system->printStatistics(stats);
    // The edge text shows 1 as its guard although clockGuard was set, so that field does not feed
    // the printed text.
    EXPECT_EQ(stats.str(),
              "\nEntered locations:\nP.a => 2\nP.b => 0\n\nTime spent in locations:\nP.a => 0\nP.b => 0\n"
              "\nVisited edges: \nP.a->P.b { 1, tau, 1 } => 4\n");
}

}  // namespace
