/*
 * Checks the stack of waiting successors: what is put last is handed out first, together with its
 * transition and guard. Transitions are null-terminated arrays of edge pointers, which the stack
 * replaces by interned copies, so callers may reuse their buffers. Guards are shared pointers, and
 * the tests follow their ownership through use counts. The states are made-up addresses that are
 * compared but never dereferenced.
 */
#include "storage/waiting_stack.h"

#include "base/exceptions.h"
#include "pipeline/property_keys.h"
#include "pipeline/telemetry.h"
#include "system/basic_expressions.h"
#include "system/edge.h"
#include "system/edge_vector.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace storage {
namespace {

class WaitingStackTest : public ::testing::Test
{
protected:
    // Must be declared before the buffers below, whose initialisers read it; members are
    // initialised in declaration order.
    std::vector<std::shared_ptr<Edge>> edges{std::make_shared<Edge>(), std::make_shared<Edge>()};
    // Transitions in buffers of the caller's, as the transition filter reuses one.
    std::vector<Edge*> one{edges[0].get(), nullptr};
    std::vector<Edge*> two{edges[0].get(), edges[1].get(), nullptr};
    // Holds only the terminator, which makes it a transition without edges.
    std::vector<Edge*> none{nullptr};
    WaitingStack stack;

    // Distinct n give distinct addresses, and n from 1 upwards avoids null.
    SymbolicState* state(uintptr_t n) { return reinterpret_cast<SymbolicState*>(n * 64); }
    bool put(uintptr_t n, std::vector<Edge*>& transition, std::shared_ptr<Expression> guard = nullptr)
    {
        // The guard moves into the item, which dies on return, so afterwards only the stack's own
        // reference adds to the use count.
        Successor item{state(n), transition.data(), std::move(guard)};
        return stack.put(&item);
    }
};

TEST_F(WaitingStackTest, LastInFirstOutWithInternedTransitionsAndGuards)
{
    auto guard = std::make_shared<Constant>(1);
    EXPECT_TRUE(put(1, one));
    EXPECT_TRUE(put(2, two, guard));
    EXPECT_TRUE(put(3, one));
    EXPECT_EQ(stack.size(), 3u);

    Successor out;
    std::vector<SymbolicState*> order;
    std::vector<Edge* const*> transitions;
    std::vector<bool> guarded;
    while (stack.get(out)) {
        order.push_back(out.state);
        transitions.push_back(out.transition);
        // Successors put without a guard come out with a null one, which compares unequal here.
        guarded.push_back(out.guard == guard);
    }
    EXPECT_EQ(order, (std::vector<SymbolicState*>{state(3), state(2), state(1)}));
    EXPECT_EQ(guarded, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(transitions[0], transitions[2]);  // one interned copy
    EXPECT_EQ(transitions[0], EdgeVectorTable::intern(one.data()));
    // The stack hands out the table's copy, not the caller's buffer.
    EXPECT_NE(transitions[0], one.data());
    EXPECT_TRUE(EdgeVector::equal(transitions[1], two.data()));

    // A fourth get finds nothing and leaves its out-parameter alone.
    out.state = state(9);
    EXPECT_FALSE(stack.get(out));
    EXPECT_EQ(out.state, state(9));
}

TEST_F(WaitingStackTest, TheEmptyTransitionStoresNothing)
{
    EXPECT_TRUE(put(1, none));
    // A null transition counts as empty too. In both cases put reports success although nothing is
    // stored.
    Successor item{state(2), nullptr, nullptr};
    EXPECT_TRUE(stack.put(&item));
    EXPECT_EQ(stack.size(), 0u);
}

TEST_F(WaitingStackTest, GetReleasesTheGuardTheOutParameterHeld)
{
    auto held = std::make_shared<Constant>(2);
    EXPECT_TRUE(put(1, one));
    // Copying held into the aggregate makes the second reference. The stored successor has no
    // guard, so get overwrites this one with null and the count drops back to 1.
    Successor out{nullptr, nullptr, held};
    EXPECT_EQ(held.use_count(), 2);
    ASSERT_TRUE(stack.get(out));
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(out.guard, nullptr);
}

TEST_F(WaitingStackTest, LoadStatisticAndClear)
{
    auto collector = std::make_shared<DefaultTelemetryCollector>();
    // Setting the collector is what registers the statistic; no separate call is needed.
    stack.setProperty(pipeline::keys::TELEMETRY, collector.get());
    ASSERT_EQ(collector->count(), 1u);
    const TelemetryStatistic& load = collector->entries().front();
    EXPECT_EQ(load.id, 2);
    EXPECT_EQ(load.group, "Waiting stack");
    EXPECT_EQ(load.name, "Load");
    EXPECT_EQ(load.unit, "states");
    EXPECT_EQ(load.flags, (std::array<uint8_t, 3>{0, 1, 1}));

    auto guard = std::make_shared<Constant>(1);
    for (uintptr_t n = 1; n <= 100; ++n) {
        put(n, two, guard);
    }
    EXPECT_EQ(stack.getValue(2), 100u);
    // One reference for each of the 100 stored successors, plus the local variable.
    EXPECT_EQ(guard.use_count(), 101);
    try {
        stack.getValue(1);
        FAIL();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Unknown telemetry ID");
    }
    // Clearing has to drop the guards as well as the entries, or the count below would stay above
    // 1.
    stack.clear();
    EXPECT_EQ(stack.getValue(2), 0u);
    EXPECT_EQ(guard.use_count(), 1);
    Successor out;
    EXPECT_FALSE(stack.get(out));
}

}  // namespace
}  // namespace storage
