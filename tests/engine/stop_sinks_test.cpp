/*
 * Checks the sinks that end a search or keep its best goal, and the serializer that splits a
 * successor's federation into single zones. Target stands in for the notified component and logs
 * the properties a sink sets, while Collector stands at the serializer's output and scripts the
 * answers. Ownership is followed through the fixture's pool: a state a sink lets go must turn up
 * in pooled, and a state it holds must not. The fixture is declared before the sink in those
 * tests, so the sink is destroyed first and can still return its state.
 */
#include "pipeline/pipeline.h"
#include "engine/serializer.h"
#include "engine/stop_sinks.h"
#include "state_fixture.h"
#include "system/basic_expressions.h"
#include "system/edge_vector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_states::Clocks;

/// The component a sink notifies: records the keys and what they carried.
struct Target : pipeline::Connectable
{
    std::vector<std::string> log;
    const void* reached = nullptr;
    const int32_t* minCost = nullptr;

    // The value is untyped, so the key decides the cast: text for STOP, the address of an int32_t
    // for MINCOST. The reached state is only compared by address and needs no cast. Other keys are
    // ignored.
    void setProperty(const char* key, const void* value) override
    {
        if (key == pipeline::keys::STOP) {
            log.push_back(std::string{"STOP "} + static_cast<const char*>(value));
        } else if (key == pipeline::keys::REACHEDSTATE) {
            log.push_back("REACHEDSTATE");
            reached = value;
        } else if (key == pipeline::keys::MINCOST) {
            // The pointer is kept as well as the logged number, so a test can read the sink's
            // current cost later. It is valid only as long as the sink lives.
            minCost = static_cast<const int32_t*>(value);
            log.push_back("MINCOST " + std::to_string(*minCost));
        }
    }
};

// Using the mark as cost lets a test choose a state's cost when it builds it: clocks.state(zone,
// 7) costs 7.
int32_t costIsMark(SymbolicState* state)
{
    return state->mark;
}

TEST(StopSink, HoldsTheLastStateAndStopsEachTime)
{
    Clocks clocks;
    Target target;
    SymbolicState* first = clocks.state(Clocks::xWithin(0, 1), 7);
    SymbolicState* second = clocks.state(Clocks::xWithin(0, 2), 9);
    {
        // The inner scope ends the sink's life before the last pool check, which shows that its
        // destructor releases the state still held.
        StopSink sink{&target, costIsMark};
        Successor a{first, nullptr, nullptr};
        EXPECT_TRUE(sink.put(&a));
        EXPECT_EQ(sink.state(), first);
        EXPECT_EQ(sink.cost(), 7);
        EXPECT_EQ(target.reached, first);

        Successor b{second, nullptr, nullptr};
        EXPECT_TRUE(sink.put(&b));
        EXPECT_EQ(sink.state(), second);
        EXPECT_EQ(sink.cost(), 9);
        EXPECT_EQ(clocks.pooled(), std::set<SymbolicState*>{first});  // the first went back
        EXPECT_EQ(target.log, (std::vector<std::string>{"STOP Stopped by StopSink", "REACHEDSTATE",
                                                        "STOP Stopped by StopSink", "REACHEDSTATE"}));
    }
    EXPECT_EQ(clocks.pooled(), (std::set<SymbolicState*>{first, second}));  // and the held one with the sink
}

TEST(StopSink, WithoutCostHookAndWithTheNullItemOfTheTraceCheck)
{
    Clocks clocks;
    Target target;
    StopSink sink{&target, nullptr};
    SymbolicState* goal = clocks.state(Clocks::xWithin(0, 1), 5);
    Successor item{goal, nullptr, nullptr};
    EXPECT_TRUE(sink.put(&item));
    // The goal's mark is 5, but with no hook to ask the cost stays 0.
    EXPECT_EQ(sink.cost(), 0);

    EXPECT_FALSE(sink.put(nullptr));  // the goal was spurious
    EXPECT_EQ(sink.state(), nullptr);
    EXPECT_EQ(clocks.pooled(), std::set<SymbolicState*>{goal});
    // Both entries, STOP and REACHEDSTATE, come from the first put.
    EXPECT_EQ(target.log.size(), 2u);  // no stop for the null item
}

TEST(MinCostSink, KeepsTheFirstStateOfEachNewLowestCostAndNeverStops)
{
    Clocks clocks;
    Target target;
    MinCostSink sink{&target, costIsMark};
    // The constructor already announces the cost, before a state has arrived.
    ASSERT_NE(target.minCost, nullptr);
    EXPECT_EQ(*target.minCost, MinCostSink::noCost);

    struct Step
    {
        int32_t cost;
        bool kept;
    };
    std::vector<SymbolicState*> states;
    SymbolicState* expected = nullptr;
    // A state is kept only if its cost is strictly lower than the current one: 10 beats noCost, 12
    // and the second 10 do not beat 10, 4 does, and the second 4 only ties. The true answer from
    // put therefore does not mean that the state was kept.
    for (Step step : {Step{10, true}, Step{12, false}, Step{10, false}, Step{4, true}, Step{4, false}}) {
        SymbolicState* s = clocks.state(Clocks::xWithin(0, 1), step.cost);
        Successor item{s, nullptr, nullptr};
        EXPECT_TRUE(sink.put(&item));
        if (step.kept) {
            expected = s;
        }
        EXPECT_EQ(sink.state(), expected) << step.cost;
        states.push_back(s);
    }
    EXPECT_EQ(sink.cost(), 4);
    EXPECT_EQ(*target.minCost, 4);  // the address stays the sink's cost
    // One entry comes from construction and one from each improvement; refused states log nothing,
    // and there is no STOP or REACHEDSTATE among them.
    EXPECT_EQ(target.log, (std::vector<std::string>{"MINCOST 1073741823", "MINCOST 10", "MINCOST 4"}));
    // Everything but the held state is back in the pool.
    std::set<SymbolicState*> others(states.begin(), states.end());
    others.erase(expected);
    EXPECT_EQ(clocks.pooled(), others);
}

TEST(MinCostSink, TheNullItemDropsTheGoalAndItsCost)
{
    Clocks clocks;
    Target target;
    MinCostSink sink{&target, costIsMark};
    SymbolicState* goal = clocks.state(Clocks::xWithin(0, 1), 3);
    Successor item{goal, nullptr, nullptr};
    sink.put(&item);

    EXPECT_FALSE(sink.put(nullptr));
    EXPECT_EQ(sink.state(), nullptr);
    EXPECT_EQ(sink.cost(), MinCostSink::noCost);
    // Read through the address received earlier, so the observer sees the reset too.
    EXPECT_EQ(*target.minCost, MinCostSink::noCost);
    EXPECT_EQ(clocks.pooled(), std::set<SymbolicState*>{goal});

    // A later goal of any cost is kept again.
    SymbolicState* later = clocks.state(Clocks::xWithin(0, 1), 8);
    Successor next{later, nullptr, nullptr};
    sink.put(&next);
    EXPECT_EQ(sink.state(), later);
}

TEST(TraceStopSink, RecordsTheTraceAndStops)
{
    Target target;
    TraceStopSink sink{&target};
    EXPECT_FALSE(sink.found());
    // The pair -1, -1 stands for no trace until the first put.
    EXPECT_EQ(sink.trace().first, -1);
    EXPECT_EQ(sink.trace().second, -1);

    trace_t witness{4, 9};
    EXPECT_TRUE(sink.put(&witness));
    EXPECT_TRUE(sink.found());
    EXPECT_EQ(sink.trace().first, 4);
    EXPECT_EQ(sink.trace().second, 9);
    EXPECT_EQ(target.log, std::vector<std::string>{"STOP Stopped by TraceStopSink"});
}

TEST(SimpleStop, KeepsAndAnswersTheLastValue)
{
    SimpleStop sink;
    EXPECT_FALSE(sink.result());
    // The false in the middle shows that an earlier true does not stick: each put replaces the
    // result and also returns it.
    for (bool value : {true, false, true}) {
        EXPECT_EQ(sink.put(&value), value);
        EXPECT_EQ(sink.result(), value);
    }
}

/// Collects what the serializer passes on, answering from a list.
struct Collector : pipeline::Sink<Successor>
{
    std::vector<Successor> received;
    std::vector<dbm::fed_t> zones;
    std::vector<bool> answers;

    bool put(Successor* item) override
    {
        received.push_back(*item);
        // The item copied above holds only a pointer to the state, so the zone is copied
        // separately to keep what it was at this moment.
        zones.push_back(item->state->zone);
        const std::size_t k = received.size() - 1;
        // Puts beyond the end of the list are answered true, so an empty list accepts everything.
        return k < answers.size() ? answers[k] : true;
    }
};

TEST(Serializer, OneZonePassesThroughUnchanged)
{
    Clocks clocks;
    Collector sink;
    sink.answers = {false};
    Serializer serializer;
    serializer.connect(&sink);
    SymbolicState* state = clocks.state(Clocks::xWithin(1, 2));
    const dbm::fed_t before = state->zone;
    Successor item{state, nullptr, nullptr};
    EXPECT_FALSE(serializer.put(&item));  // the downstream answer
    ASSERT_EQ(sink.received.size(), 1u);
    EXPECT_EQ(sink.received[0].state, state);
    EXPECT_TRUE(state->zone.sameRep(before));
    // The state reached the sink still allocated, and Collector does not release it, so the test
    // has to.
    state->release();
}

TEST(Serializer, SplitsAFederationIntoOneSuccessorPerZone)
{
    Clocks clocks;
    // The gaps between the intervals, such as 1 to 3, keep the parts from merging into one zone.
    dbm::fed_t three = Clocks::xWithin(0, 1);
    three |= Clocks::xWithin(3, 4);
    three |= Clocks::xWithin(6, 7);
    ASSERT_EQ(three.size(), 3u);
    std::vector<dbm::fed_t> expected;
    for (const dbm::zone_t& z : three) {
        // Each zone becomes a federation of its own, in iteration order. The parts are compared by
        // index below, so the serializer has to send them in this order.
        expected.emplace_back(z);
    }

    struct Case
    {
        std::vector<bool> answers;
        bool result;
    };
    // The result is true only if every part was accepted. In the second and third cases the last
    // answer is true, so returning just that one would give the wrong result.
    for (const Case& c : {Case{{}, true}, Case{{true, false, true}, false}, Case{{false, true, true}, false}}) {
        Collector sink;
        sink.answers = c.answers;
        Serializer serializer;
        serializer.connect(&sink);
        SymbolicState* state = clocks.state(three, 5);
        auto guard = std::make_shared<Constant>(1);
        Edge* const* transition = EdgeVector::empty();
        Successor item{state, transition, guard};
        EXPECT_EQ(serializer.put(&item), c.result);

        ASSERT_EQ(sink.received.size(), 3u);  // a refusal does not stop the others
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(sink.zones[k].size(), 1u);
            EXPECT_EQ(sink.zones[k].compareExact(expected[k]), dbm::relation_t(3)) << k;
            EXPECT_EQ(sink.received[k].transition, transition);
            // Transition and guard are compared as pointers: the parts share the item's own
            // objects rather than copies.
            EXPECT_EQ(sink.received[k].guard, guard);
            EXPECT_EQ(sink.received[k].state->mark, 5);
        }
        // The last part reuses the item's own state, the others are clones.
        EXPECT_EQ(sink.received[2].state, state);
        EXPECT_NE(sink.received[0].state, state);
        EXPECT_NE(sink.received[1].state, sink.received[0].state);
        for (const Successor& part : sink.received) {
            // The two clones and the original state each need their own release.
            part.state->release();
        }
    }
}

TEST(Serializer, FreesTheClocksNotKeptAndMarksTheGameNode)
{
    Clocks clocks;
    // Two zones that differ only in y: once y is free they are one.
    dbm::fed_t zones = Clocks::zone({{testing_states::clockX, 0, dbm::boundLessEq(1)},
                                     {testing_states::clockY, 0, dbm::boundLessEq(1)}});
    // The bound 0 - y <= -5 means y >= 5, so the zones are x <= 1 with y <= 1 and x <= 1 with y >=
    // 5. With y unconstrained both become x <= 1, and a single successor is left.
    zones |= Clocks::zone({{testing_states::clockX, 0, dbm::boundLessEq(1)},
                           {0, testing_states::clockY, dbm::boundLessEq(-5)}});
    ASSERT_EQ(zones.size(), 2u);

    // Bit i stands for clock i, so bits 1 and 2 are set (the value 6) and y, clock 3, is freed.
    const uint32_t kept = (1u << 1) | (1u << testing_states::clockX);  // the time clock and x
    uint32_t nodeFlags = 0x1;
    // The serializer gets the address of this pointer, not of the flags, so changing node later
    // redirects it without setting it up again.
    uint32_t* node = &nodeFlags;
    Collector sink;
    Serializer serializer;
    serializer.connect(&sink);
    serializer.keptClocks = &kept;
    serializer.currentNodeFlags = &node;

    SymbolicState* state = clocks.state(zones);
    Successor item{state, nullptr, nullptr};
    EXPECT_TRUE(serializer.put(&item));
    ASSERT_EQ(sink.received.size(), 1u);
    EXPECT_EQ(sink.zones[0].compareExact(Clocks::xWithin(0, 1)), dbm::relation_t(3));
    // The bit set beforehand must survive, so the flag has to be added to the old value and not
    // written over it.
    EXPECT_EQ(nodeFlags, 0x1u | Serializer::abstractedFlag);

    // No node in the slot: nothing to mark, and the state still passes.
    node = nullptr;
    EXPECT_TRUE(serializer.put(&item));
    EXPECT_EQ(sink.received.size(), 2u);
    state->release();
}

}  // namespace
