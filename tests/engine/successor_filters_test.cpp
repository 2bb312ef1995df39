/*
 * Pushes hand-built successors through the successor filters and checks what reaches a recording
 * sink. Each test builds a small network, calls finish() on it before asking for states, connects
 * a filter to the sink and then calls put. SuccessorFilter moves the state in place along the
 * edges of the transition, so the tests inspect the same pointer they passed in. A refused
 * successor, or one whose update throws, has its state returned to the pool, and the test must not
 * release it again. Where the sink is built with false, the tests leave the passed state alone
 * after put.
 */
#include "engine/filters/successor_filters.h"

#include "base/data_allocator.h"
#include "base/exceptions.h"
#include "pipeline/property_keys.h"
#include "storage/css.h"
#include "storage/system_codec.h"
#include "network_fixture.h"
#include "strategy_stub.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace enginetest;

namespace {

class FakeStrategy : public StrategyStub
{
public:
    // With stable false, SuccessorFilter::setProperty throws for this strategy; with allows false,
    // restrictAction refuses whatever it is asked about.
    explicit FakeStrategy(bool stable = true, bool allows = true): StrategyStub{stable}, allows{allows} {}
    bool restrictAction(SymbolicState&, Edge* const* transition) override
    {
        asked.push_back(transition);
        return allows;
    }

    bool allows;
    // Addresses of the transitions asked about, in call order. Comparing them with interned(...)
    // works because equal edge lists are interned at one address.
    std::vector<Edge* const*> asked;
};

}  // namespace

TEST(SuccessorFilterTest, GuardsTargetsUpdatesAndTheEndMarker)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto n = net.integer("n", 0, 9, 0);
    auto p = net.process("P", 2);
    // One edge with both a guard and updates, so the test can tell their order: the guard must see
    // the old x, and the reset to 0 comes after it.
    Edge* e = net.edge(p, 0, 1,
                       EdgeSpec{}.clockGuard(from(x, 3)).update(std::make_shared<Assignments>(
                                                      std::vector<std::pair<std::shared_ptr<Variable>, int32_t>>{
                                                          {n, 4}, {net.clockVariable(x), 0}})));
    net.finish();
    SuccessorFilter filter;
    Recorder sink;
    filter.connect(&sink);

    // x in [0, 5]: the guard x >= 3 keeps [3, 5], then x := 0.
    SymbolicState* s = net.initial();
    // The zone is set by hand so that the guard cuts off a part of it but not all.
    s->zone = clockWithin(*net.system, x, 0, 5);
    Successor item{s, interned({e}), nullptr};
    EXPECT_TRUE(filter.put(&item));
    ASSERT_EQ(sink.states.size(), 1u);
    EXPECT_EQ(sink.states[0], s);
    EXPECT_EQ(s->getLocation(0), p->locations[1]);
    EXPECT_EQ(s->integers()[0], 4);
    EXPECT_TRUE(s->zone.admits(x, 0, dbm::LE_ZERO)) << "x was reset";
    // Together with the check above this pins x to exactly 0: x <= 0 is possible, while 0 - x < 0,
    // that is x > 0, is not.
    EXPECT_FALSE(s->zone.admits(0, x, dbm::boundLess(0)));

    // The null item ends a state: true, and nobody sees it.
    EXPECT_TRUE(filter.put(nullptr));
    EXPECT_EQ(sink.states.size(), 1u);
    // The sink recorded the pointer but the state is still the test's to release.
    s->release();

    // A guard that contradicts the zone: no successor, the state is pooled.
    SymbolicState* t = net.initial();
    // x in [0, 2] and the guard x >= 3 have no common value, so the zone becomes empty.
    t->zone = clockWithin(*net.system, x, 0, 2);
    Successor refused{t, interned({e}), nullptr};
    EXPECT_FALSE(filter.put(&refused));
    EXPECT_EQ(sink.states.size(), 1u);
    EXPECT_EQ(net.pooled().count(t), 1u);
}

TEST(SuccessorFilterTest, AStoreGivenToTheFilterChangesNothingAndMayGoFirst)
{
    // The filter looks at the store it was given only while the store
    // lives: successors come out the same with it, after it is gone, and
    // with a store no shared pointer holds.
    Net net;
    auto n = net.integer("n", 0, 9, 0);
    auto p = net.process("P", 2);
    Edge* e = net.edge(p, 0, 1,
                       EdgeSpec{}.update(std::make_shared<Assignments>(
                           std::vector<std::pair<std::shared_ptr<Variable>, int32_t>>{{n, 7}})));
    net.finish();
    SuccessorFilter filter;
    Recorder sink;
    filter.connect(&sink);
    auto store = std::make_shared<storage::CSS>(std::make_shared<base::DataAllocator>(),
                                                storage::makeDiscreteStorage(*net.system, 1), false);
    filter.setProperty(pipeline::keys::COLOR_STATE_SET, store.get());
    // Round 0 runs with a live shared store, round 1 after that store is destroyed, and round 2
    // with a store on the stack.
    for (int round = 0; round < 3; ++round) {
        if (round == 1) {
            // The filter was handed a raw pointer, so this drops the last owner while the filter
            // still has the property set.
            store.reset();
        }
        storage::CSS unshared(std::make_shared<base::DataAllocator>(), storage::makeDiscreteStorage(*net.system, 1),
                              false);
        if (round == 2) {
            // This happens in the last round because unshared dies at the end of it; no put
            // follows that could meet its address.
            filter.setProperty(pipeline::keys::COLOR_STATE_SET, &unshared);
        }
        SymbolicState* s = net.initial();
        Successor item{s, interned({e}), nullptr};
        EXPECT_TRUE(filter.put(&item)) << round;
        // The sink lives through all rounds, so its count grows by one each time.
        ASSERT_EQ(sink.states.size(), static_cast<std::size_t>(round + 1));
        EXPECT_EQ(s->getLocation(0), p->locations[1]);
        EXPECT_EQ(s->integers()[0], 7);
        s->release();
    }
}

TEST(SuccessorFilterTest, AnUpdateErrorReleasesTheState)
{
    Net net;
    auto p = net.process("P", 2);
    Edge* e = net.edge(p, 0, 1, EdgeSpec{}.update(std::make_shared<Function>([](EvaluationContext&) -> int32_t {
                                     throw std::runtime_error("update failed");
                                 })));
    net.finish();
    SuccessorFilter filter;
    Recorder sink;
    filter.connect(&sink);
    SymbolicState* s = net.initial();
    Successor item{s, interned({e}), nullptr};
    // The exception from the update passes through put unchanged; the filter has to give the state
    // back first, since the caller gets no result to act on.
    EXPECT_THROW(filter.put(&item), std::runtime_error);
    EXPECT_EQ(net.pooled().count(s), 1u);
    EXPECT_TRUE(sink.states.empty());
}

// P: l0 -> l1 (committed) -> l2 -> l0, so l0 is P's loop head. Q: m0
// (committed, loop head) <-> m1.
TEST(SuccessorFilterTest, KeepFlagsByLevel)
{
    Net net;
    // The string marks locations by position: the c at index 1 makes l1 committed, and for Q the c
    // at index 0 makes m0 committed.
    auto p = net.process("P", 3, " c ");
    auto q = net.process("Q", 2, "c ");
    Edge* intoCommitted = net.edge(p, 0, 1);
    Edge* intoPlain = net.edge(p, 1, 2);
    Edge* intoLoopHead = net.edge(p, 2, 0);
    Edge* qAway = net.edge(q, 0, 1);
    Edge* intoCommittedLoopHead = net.edge(q, 1, 0);
    net.finish();
    // The expected flags below depend on which locations count as loop heads, so a wrong marking
    // stops the test here.
    ASSERT_TRUE(p->locations[0]->loopHead);
    ASSERT_TRUE(q->locations[0]->loopHead);
    ASSERT_FALSE(p->locations[1]->loopHead);

    // source gives one location index per process, P first; expected is indexed by the level.
    struct Case
    {
        const char* name;
        std::vector<std::size_t> source;
        Edge* edge;
        int32_t expected[4];  // levels 0, 1, 2, 3
    };
    // At level 0 the flag is 1 in every row. Level 1 clears it when the target is committed,
    // unless a loop head was entered; levels 2 and 3 keep it just for an entered loop head. In the
    // row starting at {0, 0}, Q rests at its loop head m0 while P moves, and the result is still
    // 1, 0, 0, 0: resting there does not count as entering.
    const std::vector<Case> cases{
        {"committed target, no loop head", {0, 1}, intoCommitted, {1, 0, 0, 0}},
        {"plain target, no loop head", {1, 1}, intoPlain, {1, 1, 0, 0}},
        {"loop head entered", {2, 1}, intoLoopHead, {1, 1, 1, 1}},
        {"committed loop head entered", {2, 1}, intoCommittedLoopHead, {1, 1, 1, 1}},
        {"committed elsewhere, no loop head", {0, 0}, intoCommitted, {1, 0, 0, 0}},
        {"leaving the committed loop head", {2, 0}, qAway, {1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        for (uint8_t level = 0; level < 4; ++level) {
            SuccessorFilter filter;
            // The property is passed by address; level outlives the filter, which is rebuilt for
            // each level.
            filter.setProperty(pipeline::keys::SPACEOPT, &level);
            Recorder sink{false};
            filter.connect(&sink);
            SymbolicState* s = net.at(c.source);
            // 7 is neither 0 nor 1, so a mark the filter failed to write would show up in the
            // comparison.
            s->mark = 7;
            Successor item{s, interned({c.edge}), nullptr};
            filter.put(&item);
            ASSERT_EQ(sink.marks.size(), 1u);
            // int{level} makes the message show a number, as a uint8_t would be streamed as a
            // character.
            EXPECT_EQ(sink.marks[0], c.expected[level]) << c.name << " at level " << int{level};
        }
    }
}

TEST(SuccessorFilterTest, TheStrategySeesOnlyControllableTransitions)
{
    Net net;
    const int32_t a = net.channel("a");
    auto p = net.process("P", 2);
    auto q = net.process("Q", 2);
    Edge* controllable = net.edge(p, 0, 1, EdgeSpec{}.controllable(true));
    Edge* uncontrollable = net.edge(p, 0, 1);
    // A mixed pair: the sender is controllable and the receiver is not, so the transition as a
    // whole does not count as controllable.
    Edge* send = net.edge(p, 0, 1, EdgeSpec{}.sync(a).controllable(true));
    Edge* receive = net.edge(q, 0, 1, EdgeSpec{}.sync(-a));
    net.finish();

    // This strategy refuses everything, so a successor that still reaches the sink was never put
    // to it.
    FakeStrategy strategy{true, false};
    SuccessorFilter filter;
    filter.setProperty(pipeline::keys::STRATEGY, &strategy);
    Recorder sink{false};
    filter.connect(&sink);

    for (Edge* const* t : {interned({uncontrollable}), interned({send, receive}), interned({controllable})}) {
        SymbolicState* s = net.initial();
        Successor item{s, t, nullptr};
        filter.put(&item);
    }
    // Only the all-controllable transition was asked, and refused.
    EXPECT_EQ(strategy.asked, (std::vector<Edge* const*>{interned({controllable})}));
    // Three successors went in and one was refused, which leaves the uncontrollable edge and the
    // mixed pair.
    EXPECT_EQ(sink.marks.size(), 2u);

    // A strategy that cannot restrict zones is kept and refused.
    FakeStrategy unstable{false};
    EXPECT_THROW(filter.setProperty(pipeline::keys::STRATEGY, &unstable), UnstableZoneStrategyUnsupported);
    // The pointer is stored before the exception is thrown, so a caller that catches it still
    // finds the strategy set.
    EXPECT_EQ(filter.strategy, &unstable);
    filter.setProperty(pipeline::keys::STRATEGY, nullptr);
    EXPECT_EQ(filter.strategy, nullptr);
}

TEST(SuccessorFilterTest, TheRecordedSourceSharesTheZoneBeforeTheMove)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto p = net.process("P", 2);
    Edge* e = net.edge(p, 0, 1, EdgeSpec{}.clockGuard(upTo(x, 4)));
    net.finish();
    // The test allocates the record and releases it at the end; the filter just fills it in.
    SymbolicState* record = net.system->allocateState();
    SuccessorFilter filter;
    filter.setProperty(pipeline::keys::RECORD_SOURCE, record);
    Recorder sink{false};
    filter.connect(&sink);
    SymbolicState* s = net.initial();
    s->zone = clockWithin(*net.system, x, 0, 9);
    Successor item{s, interned({e}), nullptr};
    filter.put(&item);
    EXPECT_EQ(record->getLocation(0), p->locations[0]);
    // The guard x <= 4 has already cut [0, 9] down to [0, 4], while the location is still l0: the
    // record is taken after the guard and before the move.
    EXPECT_TRUE(sameSet(record->zone, clockWithin(*net.system, x, 0, 4)));
    record->release();
}

TEST(BlockingSuccessorFilterTest, TheCarriedGuardComesFirst)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto p = net.process("P", 2);
    Edge* e = net.edge(p, 0, 1);
    net.finish();
    BlockingSuccessorFilter filter;
    Recorder sink{false};
    filter.connect(&sink);

    SymbolicState* s = net.initial();
    s->zone = clockWithin(*net.system, x, 0, 2);
    // The third field carries a guard of its own. The edge has none, so x >= 3 against [0, 2] is
    // the sole reason for the refusal.
    Successor blocked{s, interned({e}), from(x, 3)};
    EXPECT_FALSE(filter.put(&blocked));
    EXPECT_EQ(net.pooled().count(s), 1u);
    EXPECT_TRUE(sink.snapshots.empty());

    SymbolicState* t = net.initial();
    t->zone = clockWithin(*net.system, x, 0, 5);
    Successor narrowed{t, interned({e}), from(x, 3)};
    EXPECT_TRUE(filter.put(&narrowed));
    ASSERT_EQ(sink.snapshots.size(), 1u);
    // [0, 5] narrowed by x >= 3 gives [3, 5]; the edge resets nothing, so the bounds arrive
    // unchanged.
    EXPECT_TRUE(sameSet(sink.snapshots[0], clockWithin(*net.system, x, 3, 5)));

    SymbolicState* u = net.initial();
    // Without a carried guard the filter goes straight on to the ordinary successor step.
    Successor plain{u, interned({e}), nullptr};
    EXPECT_TRUE(filter.put(&plain));
    EXPECT_EQ(sink.snapshots.size(), 2u);
    EXPECT_TRUE(filter.put(nullptr));
}

TEST(FilterSuccessorByTransitionTest, OnlyTheWantedTransitionPasses)
{
    Net net;
    auto p = net.process("P", 2);
    Edge* wanted = net.edge(p, 0, 1);
    Edge* other = net.edge(p, 0, 0);
    net.finish();
    FilterSuccessorByTransition filter;
    Recorder sink{false};
    filter.connect(&sink);
    filter.wantedTransition = interned({wanted});
    // Unlike the two filters above, this one answers the null end item with false.
    EXPECT_FALSE(filter.put(nullptr));

    SymbolicState* s = net.initial();
    Successor unwanted{s, interned({other}), nullptr};
    EXPECT_FALSE(filter.put(&unwanted));
    EXPECT_EQ(net.pooled().count(s), 1u);

    // Element by element: an uninterned copy of the wanted transition passes.
    Edge* copy[2] = {wanted, nullptr};
    SymbolicState* t = net.initial();
    Successor item{t, copy, nullptr};
    // copy sits at its own address, so comparing pointers would refuse it; the null entry ends the
    // list for the element-wise comparison.
    EXPECT_TRUE(filter.put(&item));
    EXPECT_EQ(sink.snapshots.size(), 1u);
}
