/*
 * Checks how transitions are recorded as a tree and read back as traces. A store appends records
 * of a transition and a parent id, numbered from 0, and getTrace follows the parents back to give
 * the transitions in forward order. Traces can be joined by concat, and TraceStoreFilter writes
 * records while successors flow through a pipeline, using the state's storeHandle first as the
 * parent id and then as the new record's id. Transitions are compared by address throughout.
 */
#include "base/exceptions.h"
#include "pipeline/pipeline.h"
#include "engine/trace/trace.h"
#include "engine/trace/trace_store.h"
#include "engine/trace/trace_store_filter.h"
#include "state_fixture.h"
#include "system/edge_vector.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using testing_states::Clocks;

// Distinct transitions (each the empty one, at its own address); the store
// never reads through them.
Edge* const elementA[1]{};
Edge* const elementB[1]{};
Edge* const elementC[1]{};
Edge* const elementD[1]{};
Edge* const elementE[1]{};

// Rewinds first, so the same trace can be read repeatedly and from any position.
std::vector<const void*> read(Trace& trace)
{
    std::vector<const void*> out;
    for (trace.rewind(); !trace.atEnd(); trace.next()) {
        out.push_back(trace.current());
    }
    return out;
}

/// Root (0), A (1, parent 0), B (2, parent 1), C (3, parent 1).
MemoryTraceStore branchingStore()
{
    MemoryTraceStore store;
    // The root has no transition and the parent -1; it takes id 0 and adds no element to a trace.
    EXPECT_EQ(store.add(nullptr, -1), 0);
    EXPECT_EQ(store.add(elementA, 0), 1);
    EXPECT_EQ(store.add(elementB, 1), 2);
    EXPECT_EQ(store.add(elementC, 1), 3);
    return store;
}

TEST(MemoryTraceStore, TracesFollowTheParentsFromTheRoot)
{
    MemoryTraceStore store = branchingStore();
    const std::vector<const void*> ac{elementA, elementC};
    // From 3 the parents are 1 and then 0, which read forward gives A, C; B is on the other
    // branch.
    EXPECT_EQ(read(*store.getTrace(3)), ac);
    EXPECT_EQ(store.getTrace(3)->size(), 2u);
    const std::vector<const void*> b{elementB};
    // The start record's own transition is left out: from 1 to 2 gives B without A.
    EXPECT_EQ(read(*store.getTrace(1, 2)), b);
    EXPECT_EQ(read(*store.getTrace(0, 3)), ac);

    // A trace taken from the store stays valid after the store is gone.
    std::shared_ptr<Trace> kept;
    {
        MemoryTraceStore scratch = branchingStore();
        kept = scratch.getTrace(2);
    }
    const std::vector<const void*> ab{elementA, elementB};
    EXPECT_EQ(read(*kept), ab);
}

TEST(MemoryTraceStore, EmptyTracesAndRefusals)
{
    MemoryTraceStore store = branchingStore();

    // The root's own trace is an empty stored trace, -1 the null trace.
    std::shared_ptr<Trace> root = store.getTrace(0);
    EXPECT_NE(dynamic_cast<MTSTrace*>(root.get()), nullptr);
    EXPECT_EQ(root->size(), 0u);
    root->rewind();
    EXPECT_TRUE(root->atEnd());
    // At the end current() still returns a usable value, the shared empty transition, and not
    // null.
    EXPECT_EQ(root->current(), EdgeVector::empty());
    std::shared_ptr<Trace> none = store.getTrace(-1);
    EXPECT_NE(dynamic_cast<NullTrace*>(none.get()), nullptr);
    EXPECT_TRUE(none->atEnd());
    EXPECT_EQ(none->current(), EdgeVector::empty());

    struct Case
    {
        int32_t from, to;
    };
    // With two ids, equal ends, an unknown id on either side or a target of -1 all give the null
    // trace instead of an exception.
    for (const Case c : {Case{2, 2}, Case{0, 99}, Case{99, 1}, Case{3, -1}}) {
        std::shared_ptr<Trace> t = store.getTrace(c.from, c.to);
        EXPECT_NE(dynamic_cast<NullTrace*>(t.get()), nullptr) << c.from << " " << c.to;
    }

    // B is no ancestor of C.
    try {
        // Both ids exist, but the parents of 3 are 1 and 0, so the walk never meets 2 and the call
        // throws.
        store.getTrace(2, 3);
        FAIL();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Invalid arguments in call to MemoryTraceStore::createTrace");
    }
    // Ids that name no record are refused instead of read past the records.
    EXPECT_THROW(store.getTrace(4), Bug);
    // The ids in use are 0 to 3, so 4 is just past the end, and -2 lies below -1, the one negative
    // id with a meaning.
    EXPECT_THROW(store.getTrace(-2), Bug);

    store.removeLast();
    EXPECT_EQ(store.size(), 3u);
    // Removing C frees id 3, and the next record takes it again.
    EXPECT_EQ(store.add(elementD, 2), 3);
}

TEST(ConcatTrace, ReadsBothSidesInOrder)
{
    // Two branches leave the root: A, B with ids 1 and 2, and C, D, E with ids 3 to 5.
    MemoryTraceStore store;
    store.add(nullptr, -1);
    store.add(elementA, 0);
    store.add(elementB, 1);
    store.add(elementC, 0);
    store.add(elementD, 3);
    store.add(elementE, 4);
    std::shared_ptr<Trace> two = store.getTrace(2);
    std::shared_ptr<Trace> three = store.getTrace(5);

    std::shared_ptr<Trace> both = Trace::concat(two, three);
    EXPECT_EQ(both->size(), 5u);
    both->rewind();
    std::vector<const void*> seen;
    // A fixed count with a check before each step catches a trace that ends early, for example at
    // the seam after B.
    for (int i = 0; i < 5; ++i) {
        ASSERT_FALSE(both->atEnd());
        seen.push_back(both->current());
        both->next();
    }
    EXPECT_TRUE(both->atEnd());
    const std::vector<const void*> all{elementA, elementB, elementC, elementD, elementE};
    EXPECT_EQ(seen, all);
    EXPECT_EQ(read(*both), all);  // again after rewind

    std::shared_ptr<Trace> empty = store.getTrace(0);
    // With one side empty, concat returns the other trace itself, not a wrapper; the comparison is
    // between pointers.
    EXPECT_EQ(Trace::concat(empty, three), three);
    EXPECT_EQ(Trace::concat(two, std::make_shared<NullTrace>()), two);

    // A concatenation built over an empty side skips it.
    ConcatTrace direct{empty, two};
    const std::vector<const void*> ab{elementA, elementB};
    EXPECT_EQ(read(direct), ab);
    ConcatTrace direct2{two, empty};
    EXPECT_EQ(read(direct2), ab);
}

/// Accepts or refuses; what it accepts it keeps the state of.
struct Downstream : pipeline::Sink<Successor>
{
    bool accept = true;
    std::vector<SymbolicState*> kept;

    bool put(Successor* item) override
    {
        if (!accept) {
            item->state->release();
            return false;
        }
        kept.push_back(item->state);
        return true;
    }
};

TEST(TraceStoreFilter, RecordsKeptSuccessorsAndForgetsRefusedOnes)
{
    Clocks clocks;
    MemoryTraceStore store;
    TraceStoreFilter filter;
    Downstream downstream;
    filter.connect(&downstream);

    // Without a store, items pass unchanged.
    SymbolicState* loose = clocks.state(Clocks::xWithin(0, 1));
    Successor plain{loose, elementA, nullptr};
    filter.setProperty(pipeline::keys::TRACESTORE, nullptr);
    // The store is offered under another key, which must not make the filter record anything.
    filter.setProperty(pipeline::keys::SYSTEM, &store);
    EXPECT_TRUE(filter.put(&plain));
    // -1 means that the state has no record.
    EXPECT_EQ(loose->storeHandle, -1);

    filter.setProperty(pipeline::keys::TRACESTORE, static_cast<TraceStore*>(&store));
    const int32_t root = store.add(nullptr, -1);
    SymbolicState* first = clocks.state(Clocks::xWithin(0, 1));
    // The incoming handle names the parent; after put it names the new record, here 1 under root
    // 0.
    first->storeHandle = root;
    Successor a{first, elementA, nullptr};
    EXPECT_TRUE(filter.put(&a));
    EXPECT_EQ(first->storeHandle, 1);

    SymbolicState* second = clocks.state(Clocks::xWithin(0, 2));
    second->storeHandle = first->storeHandle;
    Successor b{second, elementB, nullptr};
    downstream.accept = false;
    // The record has to exist before the item goes downstream, so a refusal means taking it back:
    // the store returns from three records to two.
    EXPECT_FALSE(filter.put(&b));
    EXPECT_EQ(store.size(), 2u);  // the refused successor's record is gone

    SymbolicState* third = clocks.state(Clocks::xWithin(0, 3));
    third->storeHandle = first->storeHandle;
    Successor c{third, elementC, nullptr};
    downstream.accept = true;
    EXPECT_TRUE(filter.put(&c));
    // Id 2 is free again after the refusal, so the next kept successor gets it and no gap remains.
    EXPECT_EQ(third->storeHandle, 2);
    const std::vector<const void*> ac{elementA, elementC};
    EXPECT_EQ(read(*store.getTrace(third->storeHandle)), ac);

    // kept holds loose, first and third; second was already released when it was refused.
    for (SymbolicState* s : downstream.kept) {
        s->release();
    }
}

}  // namespace
