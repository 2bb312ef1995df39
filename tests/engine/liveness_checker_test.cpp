#include "engine/liveness/liveness_checker.h"

#include "engine/liveness/dfs_stack.h"
#include "liveness_fixture.h"
#include "storage/waiting_stack.h"
#include "system/variable.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <vector>

using namespace enginetest;

namespace {

std::shared_ptr<Expression> negation(const std::shared_ptr<Expression>& e)
{
    return e->negate();
}

/// Runs a function on a thread with a small stack: a search that recursed
/// with its depth would overflow it.
void onSmallStack(const std::function<void()>& work, std::size_t bytes)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, bytes);
    pthread_t thread;
    auto* task = new std::function<void()>(work);
    const int made = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            auto* f = static_cast<std::function<void()>*>(argument);
            (*f)();
            delete f;
            return nullptr;
        },
        task);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(made, 0);
    pthread_join(thread, nullptr);
}

}  // namespace

// P: l0 (x <= 2) -> l1 (x <= 2) -> l0, each edge x >= 1 and x := 0.
TEST(LivenessCheckerTest, ALoopThatRepeatsIsAWitness)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto p = net.process("P", 3);
    net.invariant(p, 0, upTo(x, 2));
    net.invariant(p, 1, upTo(x, 2));
    net.edge(p, 0, 1, EdgeSpec{}.clockGuard(from(x, 1)).update(resetting({net.clockVariable(x)})));
    net.edge(p, 1, 0, EdgeSpec{}.clockGuard(from(x, 1)).update(resetting({net.clockVariable(x)})));
    net.finish();
    LivenessHarness harness{net};

    struct Row
    {
        const char* what;
        std::shared_ptr<Expression> phi;
        bool holds;
    };
    const std::vector<Row> rows = {
        {"E[] true: the loop", constant(1), true},
        {"E[] (l0 or l1): the same loop", std::make_shared<OrExpr>(at(p, 0), at(p, 1)), true},
        {"E[] l0: l0 must be left", at(p, 0), false},
        {"A<> l1 is E[] not l1 failing", negation(at(p, 1)), false},
        {"E[] x <= 1: the edges need x >= 1 and then time must pass", upTo(x, 1), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const LivenessOutcome outcome = harness.check(row.phi);
        EXPECT_EQ(outcome.found, row.holds);
    }
    EXPECT_TRUE(harness.check(constant(1)).loop());
}

// A time-divergent state: P moves to l1, which has no invariant and only a
// late self-loop, so time can pass there for ever.
TEST(LivenessCheckerTest, UnboundedTimeIsAWitness)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto p = net.process("P", 2);
    net.invariant(p, 0, upTo(x, 1));
    net.edge(p, 0, 1);
    net.edge(p, 1, 1, EdgeSpec{}.clockGuard(from(x, 100)));
    net.finish();
    LivenessHarness harness{net};
    const LivenessOutcome outcome = harness.check(constant(1));
    ASSERT_TRUE(outcome.found);
    EXPECT_FALSE(outcome.loop());
    EXPECT_NE(outcome.witness.first, 0) << "l1, not the initial state";
    // x <= 50 keeps the run out of the unbounded part, and then nothing is left.
    EXPECT_FALSE(harness.check(upTo(x, 50)).found);
}

// P: l0 (x <= 5) -> l1 with x >= 7: time stops at 5 and nothing can be taken.
TEST(LivenessCheckerTest, ADeadlockIsAWitness)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto p = net.process("P", 2);
    net.invariant(p, 0, upTo(x, 5));
    net.edge(p, 0, 1, EdgeSpec{}.clockGuard(from(x, 7)));
    net.finish();
    LivenessHarness harness{net};
    const LivenessOutcome outcome = harness.check(constant(1));
    ASSERT_TRUE(outcome.found);
    EXPECT_EQ(outcome.witness.first, 0);
    EXPECT_EQ(outcome.witness.second, 0);
    // Restricted to x <= 3, waiting leaves the zone: not stuck within it.
    EXPECT_FALSE(harness.check(upTo(x, 3)).found);
}

// P: l0 (x <= 3) with a self-loop y >= 1, y := 0 and an exit x >= 3 to l1.
// Each pass of the loop costs a time unit and x is never reset, so the loop
// cannot be taken for ever: the backward refinement empties it.
TEST(LivenessCheckerTest, ALoopThatRunsOutOfTimeIsNoWitness)
{
    Net net;
    const uint32_t x = net.clock("x");
    const uint32_t y = net.clock("y");
    auto p = net.process("P", 2);
    net.invariant(p, 0, upTo(x, 3));
    net.edge(p, 0, 0, EdgeSpec{}.clockGuard(from(y, 1)).update(resetting({net.clockVariable(y)})));
    net.edge(p, 0, 1, EdgeSpec{}.clockGuard(from(x, 3)));
    net.finish();
    LivenessHarness harness{net};
    EXPECT_FALSE(harness.check(at(p, 0)).found);
    // E[] true goes on to l1, where time diverges.
    EXPECT_TRUE(harness.check(constant(1)).found);
}

TEST(LivenessCheckerTest, StacksAreEmptyAfterEachSearchAndThePassedListPersists)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto n = net.integer("n", 0, 10, 0);
    auto p = net.process("P", 2);
    net.invariant(p, 0, upTo(x, 1));
    auto belowTen =
        std::make_shared<Function>([n](EvaluationContext& context) -> int32_t { return n->getValue(context) < 10; });
    net.edge(p, 0, 0, EdgeSpec{}.guard(belowTen).update(increment(n)));
    net.edge(p, 0, 1);
    net.finish();
    LivenessHarness harness{net};
    TraceStopSink* sink = nullptr;
    // The counter runs out at 10 and time is bounded in l0: no run stays there.
    auto checker = harness.make(at(p, 0), sink);
    Successor first{harness.start(), EdgeVector::empty(), nullptr};
    checker->put(&first);
    EXPECT_FALSE(sink->found());
    EXPECT_TRUE(checker->stack->empty());
    EXPECT_EQ(checker->waiting->size(), 0u);
    const std::size_t stored = harness.store->size();
    EXPECT_GT(stored, 0u);
    // The same start again: covered by the passed list at once.
    Successor again{harness.start(), EdgeVector::empty(), nullptr};
    checker->put(&again);
    EXPECT_EQ(harness.store->size(), stored);
    EXPECT_FALSE(sink->found());
    checker->cleanup();
}

TEST(LivenessCheckerTest, AStopLeavesNothingOnEitherStack)
{
    Net net;
    auto p = net.process("P", 2);
    net.edge(p, 0, 1);
    net.edge(p, 1, 0);
    net.finish();
    LivenessHarness harness{net};
    TraceStopSink* sink = nullptr;
    auto checker = harness.make(constant(1), sink);
    Successor first{harness.start(), EdgeVector::empty(), nullptr};
    checker->put(&first);
    EXPECT_TRUE(sink->found());
    EXPECT_TRUE(checker->stack->empty());
    EXPECT_EQ(checker->waiting->size(), 0u);
    checker->cleanup();
}

// A counter runs up to N and back to 0, each state of the loop one level
// deeper on the search stack; the closing successor's loop test walks the
// whole stack. On a 1 MiB stack any recursion in proportion to the depth
// would overflow.
TEST(LivenessCheckerTest, ADeepLoopNeedsNoDeepCallStack)
{
    constexpr int32_t depth = 20000;
    Net net;
    const uint32_t x = net.clock("x");
    auto n = net.integer("n", 0, depth, 0);
    auto p = net.process("P", 1);
    net.invariant(p, 0, upTo(x, 1));
    auto below = std::make_shared<Function>(
        [n](EvaluationContext& context) -> int32_t { return n->getValue(context) < depth ? 1 : 0; });
    net.edge(p, 0, 0, EdgeSpec{}.guard(below).update(increment(n)));
    // Back to n = 0 only at x = 1, so the loop's first state (any x) is not
    // inside the closing one and the loop test goes round the whole loop.
    net.edge(p, 0, 0,
             EdgeSpec{}.guard(std::make_shared<Equals>(n, depth)).clockGuard(from(x, 1)).update(
                 std::make_shared<Assignments>(std::vector<std::pair<std::shared_ptr<Variable>, int32_t>>{{n, 0}})));
    net.finish();
    LivenessOutcome outcome;
    onSmallStack(
        [&] {
            LivenessHarness harness{net};
            outcome = harness.check(constant(1));
        },
        std::size_t{1} << 20);
    EXPECT_TRUE(outcome.loop());
    EXPECT_EQ(outcome.witness.first, 0) << "the loop begins at the initial state";
}

TEST(DFSStackTest, InclusionOverlapAndDisjointZones)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto p = net.process("P", 1);
    Edge* loop = net.edge(p, 0, 0);
    net.finish();
    DFSStack stack;
    stack.setProperty(pipeline::keys::SYSTEM, net.system.get());
    TraceRecorder out;
    stack.connect(&out);
    Edge* const* transition = interned({loop});

    SymbolicState* bottom = net.initial();
    bottom->storeHandle = 1;
    bottom->zone = clockWithin(*net.system, x, 0, 2);
    Successor first{bottom, EdgeVector::empty(), nullptr};
    stack.put(&first);
    EXPECT_EQ(stack.size(), 1u);

    // Same discrete part, disjoint zone: pushed.
    SymbolicState* disjoint = net.initial();
    disjoint->storeHandle = 2;
    disjoint->zone = clockWithin(*net.system, x, 4, 6);
    Successor second{disjoint, transition, nullptr};
    stack.put(&second);
    EXPECT_EQ(stack.size(), 2u);
    EXPECT_TRUE(out.seen.empty());

    // Back to the bottom with a zone that includes it: a loop by inclusion.
    SymbolicState* closing = net.initial();
    closing->storeHandle = 3;
    closing->zone = clockWithin(*net.system, x, 0, 3);
    Successor third{closing, transition, nullptr};
    stack.put(&third);
    EXPECT_EQ(stack.size(), 2u) << "a loop closer is not pushed";
    ASSERT_EQ(out.seen.size(), 1u);
    EXPECT_EQ(out.seen[0].first, 1);
    EXPECT_EQ(out.seen[0].second, 3);
    EXPECT_TRUE(stack.isLoopCloser(closing));

    EXPECT_EQ(stack.pop(), disjoint);
    disjoint->release();
    stack.releaseAll();
    EXPECT_TRUE(stack.empty());
    EXPECT_TRUE(net.pooled().count(bottom));
    EXPECT_TRUE(net.pooled().count(closing));
}

namespace {

/// Widens a successor in the location given whose zone lies in x <= 4 to
/// x <= 4, unless a node on the stack is widened so.
struct WidenToFour : DFSStack::Widening
{
    WidenToFour(Net& net, uint32_t x, const Location* location): net{net}, x{x}, location{location} {}
    SymbolicState* widen(const SymbolicState& successor, uint32_t hash, const DFSStack& stack,
                         const void*& cover) override
    {
        const dbm::fed_t wide = clockWithin(*net.system, x, 0, 4);
        if (successor.locations()[0] != location || !successor.zone.coveredBy(wide) || stack.holdsCover(hash, this)) {
            return nullptr;
        }
        SymbolicState* wider = successor.clone();
        wider->zone = wide;
        wider->storeHandle = 100;
        cover = this;
        return wider;
    }
    Net& net;
    uint32_t x;
    const Location* location;
};

}  // namespace

// A widened node's zone is not what the path above it reaches: no loop
// closes at a node below it, and one closes at it and above it as usual.
TEST(DFSStackTest, LoopsCloseOnlyAtOrAboveTheTopmostWidenedNode)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto p = net.process("P", 2);
    Edge* there = net.edge(p, 0, 1);
    Edge* back = net.edge(p, 1, 0);
    Edge* stay = net.edge(p, 0, 0);
    net.finish();
    DFSStack stack;
    stack.setProperty(pipeline::keys::SYSTEM, net.system.get());
    TraceRecorder out;
    stack.connect(&out);
    auto state = [&](std::size_t location, int32_t lo, int32_t hi, int32_t handle) {
        SymbolicState* s = net.at({location});
        s->zone = clockWithin(*net.system, x, lo, hi);
        s->storeHandle = handle;
        return s;
    };

    Successor bottom{state(0, 0, 2, 1), EdgeVector::empty(), nullptr};
    stack.put(&bottom);
    WidenToFour widening{net, x, p->locations[1]};
    stack.widening = &widening;
    Successor up{state(1, 0, 2, 2), interned({there}), nullptr};
    stack.put(&up);
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack.widened, 1u);
    EXPECT_TRUE(clockSpans(stack.top()->state->zone, x, 0, 4)) << "pushed widened";
    EXPECT_EQ(stack.top()->state->storeHandle, 100);

    // Equal to the bottom node, which lies below the widened one: pushed.
    Successor down{state(0, 0, 2, 3), interned({back}), nullptr};
    stack.put(&down);
    EXPECT_EQ(stack.size(), 3u);
    EXPECT_TRUE(out.seen.empty());
    EXPECT_EQ(stack.widened, 1u);

    // Back to the node above the widened one: a loop there.
    Successor above{state(0, 0, 2, 6), interned({stay}), nullptr};
    stack.put(&above);
    EXPECT_EQ(stack.size(), 3u);
    ASSERT_EQ(out.seen.size(), 1u);
    EXPECT_EQ(out.seen[0].first, 3);
    EXPECT_EQ(out.seen[0].second, 6);

    // Back to the widened node's discrete part with its zone: a loop at it.
    Successor closing{state(1, 0, 4, 4), interned({there}), nullptr};
    stack.put(&closing);
    ASSERT_EQ(out.seen.size(), 2u);
    EXPECT_EQ(out.seen[1].first, 100);
    EXPECT_EQ(out.seen[1].second, 4);

    // Once the widened node is gone, the bottom node closes loops again.
    stack.widening = nullptr;
    stack.pop()->release();
    stack.pop()->release();
    Successor again{state(0, 0, 2, 5), interned({back}), nullptr};
    stack.put(&again);
    ASSERT_EQ(out.seen.size(), 3u);
    EXPECT_EQ(out.seen[2].first, 1);
    EXPECT_EQ(out.seen[2].second, 5);
    stack.releaseAll();
}
