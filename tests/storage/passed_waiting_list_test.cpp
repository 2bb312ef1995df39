#include "storage/passed_waiting_list.h"

#include "base/exceptions.h"
#include "base/process_exit.h"
#include "pipeline/property_keys.h"
#include "pipeline/telemetry.h"
#include "storage/css.h"
#include "tests/storage/support/network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace storage {
namespace {

using testing::Discrete;
using testing::Network;
using testing::Recorder;
using testing::sameZones;

/// The value of i: the priority and the cost of the test states.
const StateFunction valueOfI = [](SymbolicState* s) { return s->integers()[0]; };

/// A list configured as the model checker does: order first, then the store
/// and the system, then initialize.
template <class List>
struct WaitingFixture
{
    Network net;
    std::shared_ptr<CSS> store = net.store();
    Recorder out;
    List list;

    explicit WaitingFixture(int32_t order = 0)
    {
        list.setProperty(pipeline::keys::STATE_ORDER, &order);
        list.setProperty(pipeline::keys::COLOR_STATE_SET, store.get());
        list.setProperty(pipeline::keys::SYSTEM, net.system.get());
        if constexpr (std::is_same_v<List, CSSBitStateHashingPassedWaitingList>) {
            const uint32_t bits = 16;  // not the default 16 MiB table
            list.setProperty(pipeline::keys::PASSEDSIZE, &bits);
        }
        list.connect(&out);
        list.initialize();
    }
    ~WaitingFixture() { list.cleanup(); }

    bool put(const Discrete& d, const dbm::fed_t& zone, int32_t mark = 0, int32_t trace = -1)
    {
        Successor item{net.state(d, zone, mark, trace), nullptr, nullptr};
        return list.put(&item);
    }
    bool put(SymbolicState* s)
    {
        Successor item{s, nullptr, nullptr};
        return list.put(&item);
    }
    /// The next state handed out, read into a pooled state (null when none).
    SymbolicState* get(SymbolicStateReference** reference = nullptr)
    {
        SymbolicStateReference* ref = nullptr;
        if (!list.get(ref)) {
            return nullptr;
        }
        SymbolicState* s = net.system->allocateState();
        ref->read(s);
        if (reference != nullptr) {
            *reference = ref;
        }
        return s;
    }
    /// The values of i of every state handed out, each finished as passed.
    std::vector<int32_t> drain()
    {
        std::vector<int32_t> seen;
        SymbolicStateReference* ref = nullptr;
        while (SymbolicState* s = get(&ref)) {
            seen.push_back(s->integers()[0]);
            s->release();
            ref->finish(false);
        }
        return seen;
    }
};

// Each order's sequence through each list: states i = 5, 3, 5', 1 (the two
// 5s differ in j) are handed out breadth first, depth first, or smallest i
// first with the later of equal priorities first.
TEST(PassedWaitingListTest, EachOrdersSequenceThroughTheLists)
{
    struct Case
    {
        int32_t order;
        std::vector<int32_t> expected;
    };
    const std::vector<Case> cases = {
        {0, {5, 3, 6, 1}},
        {1, {1, 6, 3, 5}},
        {2, {1, 3, 6, 5}},
    };
    const std::vector<Discrete> parts = {{0, 0, 5, 0, 0}, {0, 0, 3, 0, 0}, {0, 0, 6, 1, 0}, {0, 0, 1, 0, 0}};
    // The priority of a state is i, except that 6 ranks as 5.
    const StateFunction priority = [](SymbolicState* s) { return std::min(s->integers()[0], 5); };
    const auto run = [&](auto& f) {
        f.list.setProperty(pipeline::keys::PRIORITYFUNCTION, &priority);
        for (const Discrete& d : parts) {
            EXPECT_TRUE(f.put(d, Network::xWithin(0, 1)));
        }
        return f.drain();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        {
            WaitingFixture<CSSPassedWaitingList> f(c.order);
            EXPECT_EQ(run(f), c.expected);
        }
        {
            WaitingFixture<CHPassedWaitingList> f(c.order);
            EXPECT_EQ(run(f), c.expected);
        }
        {
            WaitingFixture<CSSBitStateHashingPassedWaitingList> f(c.order);
            EXPECT_EQ(run(f), c.expected);
        }
    }
}

TEST(PassedWaitingListTest, AnOrderKindOutsideTheTableLeavesNoOrder)
{
    CSSPassedWaitingList list;
    const int32_t kind = 3;
    list.setProperty(pipeline::keys::STATE_ORDER, &kind);
    EXPECT_EQ(list.order(), nullptr);
}

TEST(CSSPassedWaitingListTest, EqualStatesAreRefusedAndLargerOnesReplacePassedOnes)
{
    WaitingFixture<CSSPassedWaitingList> f;
    const Discrete d{1, 1, 0, 0, 0};
    EXPECT_TRUE(f.put(d, Network::xWithin(0, 5), 1, 17));
    SymbolicState* equal = f.net.state(d, Network::xWithin(0, 5));
    EXPECT_FALSE(f.put(equal));
    EXPECT_TRUE(f.net.isPooled(equal));
    EXPECT_EQ(f.list.size(), 1u);

    SymbolicStateReference* ref = nullptr;
    SymbolicState* s = f.get(&ref);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mark, 1);
    EXPECT_EQ(s->storeHandle, 17);
    EXPECT_EQ(ref->read(s), 17);
    s->release();
    ref->finish(false);
    EXPECT_EQ(f.list.size(), 0u);
    EXPECT_EQ(f.list.storedSize(), 1u);
    EXPECT_EQ(f.store->count(f.list.passedColor()), 1u);

    // Strictly containing the passed state: the passed node goes, the new
    // state is stored and queued.
    EXPECT_TRUE(f.put(d, Network::xWithin(0, 9)));
    EXPECT_EQ(f.store->count(f.list.passedColor()), 0u);
    EXPECT_EQ(f.list.size(), 1u);
    EXPECT_EQ(f.list.storedSize(), 1u);
    SymbolicState* t = f.get(&ref);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(sameZones(t->zone, Network::xWithin(0, 9)));
    t->release();
    ref->finish(true);  // dropped: forgotten
    EXPECT_EQ(f.list.storedSize(), 0u);
    EXPECT_EQ(f.store->size(), 0u);
    EXPECT_EQ(f.get(), nullptr);
}

// Without a trace store the nodes go without the pair: they are smaller,
// read back the handle -1 and still keep their keep flag, also in the
// enumeration; with one (the default) the handle comes back.
TEST(CSSPassedWaitingListTest, WithoutATraceStoreNodesGoWithoutThePair)
{
    for (const bool traceStore : {false, true}) {
        SCOPED_TRACE(traceStore);
        WaitingFixture<CSSPassedWaitingList> f;
        int placeholder = 0;
        f.list.setProperty(pipeline::keys::TRACESTORE, traceStore ? &placeholder : nullptr);
        EXPECT_TRUE(f.put(Discrete{1, 1, 0, 0, 0}, Network::xWithin(0, 5), 1, 17));
        EXPECT_TRUE(f.put(Discrete{2, 0, 0, 0, 0}, Network::xWithin(0, 5), 0, 18));
        EXPECT_EQ(f.store->nodeBytes(), 2 * f.store->nodeSize(traceStore));
        std::vector<std::pair<int32_t, int32_t>> read;
        SymbolicStateReference* ref = nullptr;
        while (SymbolicState* t = f.get(&ref)) {
            read.emplace_back(t->mark, t->storeHandle);
            t->release();
            ref->finish(false);
        }
        std::sort(read.begin(), read.end());
        const std::vector<std::pair<int32_t, int32_t>> expected =
            traceStore ? std::vector<std::pair<int32_t, int32_t>>{{0, 18}, {1, 17}}
                       : std::vector<std::pair<int32_t, int32_t>>{{0, -1}, {1, -1}};
        EXPECT_EQ(read, expected);
        // Both are passed now: the enumeration reads the same back.
        std::unique_ptr<pipeline::Source<SymbolicStateReference*>> stored{f.list.enumerate()};
        std::vector<std::pair<int32_t, int32_t>> enumerated;
        while (stored->get(ref)) {
            SymbolicState* t = f.net.system->allocateState();
            ref->read(t);
            enumerated.emplace_back(t->mark, t->storeHandle);
            t->release();
        }
        std::sort(enumerated.begin(), enumerated.end());
        EXPECT_EQ(enumerated, expected);
    }
}

// Each zone of a state is stored and queued on its own; zones covered by
// stored states are taken out before.
TEST(CSSPassedWaitingListTest, ZonesAreQueuedOneByOne)
{
    WaitingFixture<CSSPassedWaitingList> f;
    const Discrete d{2, 0, 4, 4, 4};
    EXPECT_TRUE(f.put(d, Network::xWithin(0, 2)));
    SymbolicState* s = f.net.state(d, Network::xWithinAny({{1, 2}, {4, 5}, {7, 8}}));
    EXPECT_TRUE(f.put(s));
    EXPECT_EQ(s->zone.size(), 2u);
    EXPECT_EQ(f.list.size(), 3u);
    std::vector<dbm::fed_t> zones;
    SymbolicStateReference* ref = nullptr;
    while (SymbolicState* t = f.get(&ref)) {
        EXPECT_EQ(t->zone.size(), 1u);
        EXPECT_EQ(t->metas()[0], 4);
        zones.push_back(t->zone);
        t->release();
        ref->finish(false);
    }
    ASSERT_EQ(zones.size(), 3u);
    EXPECT_TRUE(sameZones(zones[0], Network::xWithin(0, 2)));
}

/// Ranks states by their meta variable (which takes no part in matching)
/// while it lives.
struct RankByMeta
{
    RankByMeta()
    {
        SymbolicState::setRankHook([](const SymbolicState& s) { return s.metas()[0]; });
    }
    ~RankByMeta() { SymbolicState::setRankHook(nullptr); }
};

// Inclusion with ranks: a stored zone covers a new one only when its rank is
// not larger, and a new zone covers a stored one only when its rank is not
// larger; of equal zones and ranks the stored one stays.
TEST(CSSPassedWaitingListTest, InclusionWithRanks)
{
    const RankByMeta ranks;
    struct Case
    {
        int32_t lo, hi, rank;
        bool stored;
        bool oldStays;
    };
    const std::vector<Case> cases = {
        {0, 5, 3, true, false}, {0, 5, 5, false, true}, {0, 5, 7, false, true}, {1, 2, 7, false, true},
        {1, 2, 1, true, true},  {0, 9, 9, true, true},  {0, 9, 2, true, false}, {0, 9, 5, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "[" << c.lo << "," << c.hi << "] rank " << c.rank);
        WaitingFixture<CSSPassedWaitingList> f;
        EXPECT_TRUE(f.put({1, 1, 1, 1, 5}, Network::xWithin(0, 5)));
        EXPECT_EQ(f.put({1, 1, 1, 1, c.rank}, Network::xWithin(c.lo, c.hi)), c.stored);
        EXPECT_EQ(f.list.storedSize(), (c.stored ? 1u : 0u) + (c.oldStays ? 1u : 0u));
        EXPECT_EQ(f.list.order()->size(), c.stored ? 2u : 1u);
    }
}

// A node removed by a later state while still queued is skipped by get and
// given back to the pool then.
TEST(CSSPassedWaitingListTest, NodesRemovedWhileQueuedAreSkippedAndFreed)
{
    WaitingFixture<CSSPassedWaitingList> f;
    const Discrete d{0, 1, 2, 0, 0};
    EXPECT_TRUE(f.put(d, Network::xWithin(1, 2)));
    EXPECT_TRUE(f.put(d, Network::xWithin(0, 3)));  // covers the first
    EXPECT_EQ(f.list.size(), 1u);
    EXPECT_EQ(f.store->size(), 1u);
    const std::size_t freeBefore = f.store->nodePool().freeCount(f.store->nodeSize(true));
    EXPECT_EQ(f.drain().size(), 1u);
    EXPECT_EQ(f.store->nodePool().freeCount(f.store->nodeSize(true)), freeBefore + 1);
}

// Nodes that later states cover while they wait do not pile up in the order:
// depth first, most of what is queued can be such nodes.
TEST(CSSPassedWaitingListTest, NodesRemovedWhileQueuedDoNotPileUpInTheOrder)
{
    const StateFunction priority = [](SymbolicState* s) { return s->integers()[0]; };
    for (const int32_t order : {0, 1, 2}) {
        SCOPED_TRACE(order);
        WaitingFixture<CSSPassedWaitingList> f(order);
        f.list.setProperty(pipeline::keys::PRIORITYFUNCTION, &priority);
        const Discrete kept{0, 1, 7, 0, 0};
        EXPECT_TRUE(f.put(kept, Network::xWithin(0, 1)));
        const Discrete d{0, 1, 2, 0, 0};
        std::size_t largestOrder = 0;
        for (int32_t k = 1; k <= 60000; ++k) {
            EXPECT_TRUE(f.put(d, Network::xWithin(0, k)));  // covers the one before
            largestOrder = std::max<std::size_t>(largestOrder, f.list.order()->size());
        }
        EXPECT_EQ(f.list.size(), 2u);
        EXPECT_LE(largestOrder, 8192u);
        // 60000 nodes of 40 bytes would take three chunks of the pool.
        EXPECT_EQ(f.store->nodePool().chunkCount(), 1u);
        // What waits comes out as before, once each.
        std::vector<int32_t> seen = f.drain();
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<int32_t>{2, 7}));
    }
}

// A successor that covers the state being explored removes its node; when
// that state is then finished as passed it must not come back (the store
// would count a node that is not in its table).
TEST(CSSPassedWaitingListTest, AStateCoveredWhileExploredIsNotKeptAsPassed)
{
    WaitingFixture<CSSPassedWaitingList> f;
    const Discrete d{1, 0, 0, 0, 0};
    EXPECT_TRUE(f.put(d, Network::xWithin(0, 5)));
    SymbolicStateReference* ref = nullptr;
    SymbolicState* s = f.get(&ref);
    ASSERT_NE(s, nullptr);
    s->release();
    EXPECT_TRUE(f.put(d, Network::xWithin(0, 10)));  // its own successor, larger
    ref->finish(false);
    EXPECT_EQ(f.store->count(f.list.passedColor()), 0u);
    EXPECT_EQ(f.store->count(f.list.waitingColor()), 1u);
    EXPECT_EQ(f.store->size(), 1u);
    EXPECT_EQ(f.drain().size(), 1u);
    EXPECT_EQ(f.store->count(f.list.passedColor()), 1u);
}

// Queue and stack orders never read the state given with a push, so no copy
// is made: an empty pool stays empty. The priority order gets a copy holding
// exactly the zone queued, given back at once.
TEST(CSSPassedWaitingListTest, OnlyThePriorityOrderGetsACopyOfTheState)
{
    for (int32_t order : {0, 1, 2}) {
        SCOPED_TRACE(order);
        std::vector<std::size_t> zonesSeen;
        const StateFunction recordZones = [&](SymbolicState* s) {
            zonesSeen.push_back(s->zone.size());
            return 0;
        };
        WaitingFixture<CSSPassedWaitingList> f(order);
        f.list.setProperty(pipeline::keys::PRIORITYFUNCTION, &recordZones);
        SymbolicState* s = f.net.state({0, 0, 0, 0, 0}, Network::xWithinAny({{0, 1}, {3, 4}}));
        ASSERT_TRUE(f.net.system->freeStates.empty());
        EXPECT_TRUE(f.put(s));
        if (order == 2) {
            EXPECT_EQ(zonesSeen, (std::vector<std::size_t>{1, 1}));
            EXPECT_EQ(f.net.system->freeStates.size(), 1u);
            EXPECT_FALSE(f.net.isPooled(s));
        } else {
            EXPECT_TRUE(zonesSeen.empty());
            EXPECT_TRUE(f.net.system->freeStates.empty());
        }
    }
}

TEST(CSSPassedWaitingListTest, PruningRefusesStatesNotCheaperThanTheBestCost)
{
    struct Case
    {
        int32_t bestCost;
        int32_t cost;
        bool stored;
    };
    const std::vector<Case> cases = {
        {5, 5, false}, {5, 4, true}, {5, 6, false}, {0x3fffffff, 1000, true}, {0x3ffffffe, 0x3ffffffe, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cost);
        WaitingFixture<CSSPassedWaitingList> f;
        f.list.setProperty(pipeline::keys::PRUNING, &valueOfI);
        f.list.setProperty(pipeline::keys::MINCOST, &c.bestCost);
        SymbolicState* s = f.net.state({0, 0, c.cost, 0, 0}, Network::xWithin(0, 1));
        EXPECT_EQ(f.put(s), c.stored);
        EXPECT_EQ(f.net.isPooled(s), !c.stored);
        EXPECT_EQ(f.list.size(), c.stored ? 1u : 0u);
    }
    // Without a pruning function nothing is pruned.
    WaitingFixture<CSSPassedWaitingList> f;
    const int32_t best = 1;
    f.list.setProperty(pipeline::keys::MINCOST, &best);
    EXPECT_TRUE(f.put({0, 0, 50, 0, 0}, Network::xWithin(0, 1)));
}

// After a finite best cost, gets 1 to 1000 run no prune pass and get 1001
// runs it once: it removes every stored node whose cost is not below the best
// cost. The countdown then rests at -1 however many gets follow, so it never
// wraps around.
TEST(CSSPassedWaitingListTest, ThePrunePassRunsOnceOnThe1001stGet)
{
    WaitingFixture<CSSPassedWaitingList> f;
    int calls = 0;
    const StateFunction cost = [&](SymbolicState* s) {
        ++calls;
        return s->integers()[0];
    };
    f.list.setProperty(pipeline::keys::PRUNING, &cost);
    for (int32_t c : {3, 9, 7}) {
        EXPECT_TRUE(f.put({0, 0, c, 0, 0}, Network::xWithin(0, 1)));
    }
    EXPECT_EQ(f.drain().size(), 3u);
    EXPECT_EQ(calls, 0);  // no best cost yet: put computes no cost
    EXPECT_EQ(f.list.pruneCountdown(), -1);

    const int32_t best = 7;
    f.list.setProperty(pipeline::keys::MINCOST, &best);
    EXPECT_EQ(f.list.pruneCountdown(), 1000);
    SymbolicStateReference* ref = nullptr;
    for (int get = 1; get <= 1000; ++get) {
        EXPECT_FALSE(f.list.get(ref));
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(f.list.pruneCountdown(), 0);
    EXPECT_EQ(f.list.storedSize(), 3u);
    EXPECT_FALSE(f.list.get(ref));  // get 1001
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(f.list.storedSize(), 1u);
    EXPECT_EQ(f.list.pruneCountdown(), -1);
    for (int get = 0; get < 5000; ++get) {
        f.list.get(ref);
    }
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(f.list.pruneCountdown(), -1);

    // The stored state that survived is the one of cost 3.
    SymbolicState* probe = f.net.state({0, 0, 3, 0, 0}, Network::xWithin(0, 1));
    EXPECT_FALSE(f.put(probe));
    f.list.clear();
    EXPECT_EQ(f.list.bestCost(), 0x3fffffff);
    EXPECT_EQ(f.list.pruneCountdown(), -1);
}

TEST(CSSPassedWaitingListTest, SizeAndLoadStatistics)
{
    WaitingFixture<CSSPassedWaitingList> f;
    auto collector = std::make_shared<DefaultTelemetryCollector>();
    f.list.setProperty(pipeline::keys::TELEMETRY, collector.get());
    ASSERT_EQ(collector->count(), 2u);
    const TelemetryStatistic* size = collector->find("Size");
    const TelemetryStatistic* load = collector->find("Load");
    ASSERT_NE(size, nullptr);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(size->id, 1);
    EXPECT_EQ(load->id, 2);
    for (const TelemetryStatistic* s : {size, load}) {
        EXPECT_EQ(s->group, "Passed/Waiting set");
        EXPECT_EQ(s->unit, "states");
        EXPECT_EQ(s->flags, (std::array<uint8_t, 3>{0, 1, 1}));
    }

    for (int32_t v : {1, 2, 3}) {
        EXPECT_TRUE(f.put({0, 0, v, 0, 0}, Network::xWithin(0, 1)));
    }
    SymbolicStateReference* ref = nullptr;
    ASSERT_TRUE(f.list.get(ref));
    ref->finish(false);
    EXPECT_EQ(f.list.getValue(1), 3u);
    EXPECT_EQ(f.list.getValue(2), 2u);
    EXPECT_EQ(f.list.size(), 2u);
    EXPECT_EQ(f.list.storedSize(), 3u);
    try {
        f.list.getValue(3);
        FAIL();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Unknown statistics ID");
    }
}

TEST(CSSPassedWaitingListTest, EnumerationVisitsPassedAndWaitingStates)
{
    WaitingFixture<CSSPassedWaitingList> f;
    for (int32_t v : {1, 2, 3}) {
        EXPECT_TRUE(f.put({0, 0, v, 0, v}, Network::xWithin(0, v), v % 2, 10 + v));
    }
    SymbolicStateReference* ref = nullptr;
    ASSERT_TRUE(f.list.get(ref));
    ref->finish(false);  // passed, metas dropped

    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> all(f.list.enumerate());
    std::vector<int32_t> values;
    SymbolicState* s = f.net.system->allocateState();
    while (all->get(ref)) {
        s->clearDiscrete();
        const int32_t trace = ref->read(s);
        const int32_t v = s->integers()[0];
        values.push_back(v);
        EXPECT_EQ(trace, 10 + v);
        EXPECT_EQ(s->mark, v % 2);
        EXPECT_TRUE(sameZones(s->zone, Network::xWithin(0, v)));
        ref->finish(true);  // does nothing
    }
    s->release();
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(f.list.storedSize(), 3u);
}

TEST(CSSPassedWaitingListTest, ClearForgetsEverythingAndNodesGoBackToThePool)
{
    WaitingFixture<CSSPassedWaitingList> f(1);
    for (int32_t v = 0; v < 50; ++v) {
        EXPECT_TRUE(f.put({0, 0, v, 0, 0}, Network::xWithin(0, 1)));
    }
    SymbolicStateReference* ref = nullptr;
    for (int k = 0; k < 20; ++k) {
        ASSERT_TRUE(f.list.get(ref));
        ref->finish(false);
    }
    // Ten queued nodes removed by larger states: referenced, out of the table.
    for (int32_t v = 0; v < 10; ++v) {
        EXPECT_TRUE(f.put({0, 0, v, 0, 0}, Network::xWithin(0, 2)));
    }
    const std::size_t chunks = f.store->nodePool().chunkCount();
    f.list.clear();
    EXPECT_EQ(f.store->size(), 0u);
    EXPECT_EQ(f.list.size(), 0u);
    EXPECT_EQ(f.list.order()->size(), 0u);
    EXPECT_EQ(f.store->nodePool().freeCount(f.store->nodeSize(true)), 60u);
    EXPECT_EQ(f.store->nodePool().chunkCount(), chunks);
    EXPECT_FALSE(f.list.get(ref));
}

// Giving the list the store again forgets its nodes and takes fresh colours;
// the lists of one store see only their own nodes.
TEST(CSSPassedWaitingListTest, ListsSharingAStoreSeeOnlyTheirOwnNodes)
{
    WaitingFixture<CSSPassedWaitingList> f;
    CSSPassedWaitingList other;
    const int32_t queue = 0;
    other.setProperty(pipeline::keys::STATE_ORDER, &queue);
    other.setProperty(pipeline::keys::COLOR_STATE_SET, f.store.get());
    Recorder otherOut;
    other.connect(&otherOut);
    const Discrete d{0, 0, 0, 0, 0};
    EXPECT_TRUE(f.put(d, Network::xWithin(0, 5)));
    Successor item{f.net.state(d, Network::xWithin(0, 5)), nullptr, nullptr};
    EXPECT_TRUE(other.put(&item));
    EXPECT_EQ(f.store->size(), 2u);

    const uint32_t waiting = f.list.waitingColor();
    f.list.setProperty(pipeline::keys::COLOR_STATE_SET, f.store.get());
    EXPECT_NE(f.list.waitingColor(), waiting);
    EXPECT_EQ(f.store->size(), 1u);
    EXPECT_EQ(other.size(), 1u);
}

TEST(CHPassedWaitingListTest, OneHullPerDiscretePartQueuedAgainWhenWidened)
{
    WaitingFixture<CHPassedWaitingList> f;
    const Discrete d{1, 1, 1, 1, 0};
    EXPECT_TRUE(f.put(d, Network::xWithinAny({{0, 1}, {4, 5}})));
    EXPECT_EQ(f.store->size(), 1u);
    ASSERT_EQ(f.out.states.size(), 1u);
    EXPECT_TRUE(sameZones(f.out.states[0]->zone, Network::xWithin(0, 5)));

    SymbolicState* inside = f.net.state(d, Network::xWithin(2, 3));
    EXPECT_FALSE(f.put(inside));
    EXPECT_TRUE(f.net.isPooled(inside));

    SymbolicStateReference* ref = nullptr;
    SymbolicState* s = f.get(&ref);
    ASSERT_NE(s, nullptr);
    s->release();
    ref->finish(false);
    EXPECT_EQ(f.store->count(f.list.passedColor()), 1u);

    // Partly outside: the stored hull is replaced by the widened one, queued again.
    EXPECT_TRUE(f.put(d, Network::xWithin(3, 8)));
    EXPECT_EQ(f.store->size(), 1u);
    EXPECT_EQ(f.store->count(f.list.waitingColor()), 1u);
    SymbolicState* t = f.get(&ref);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(sameZones(t->zone, Network::xWithin(0, 8)));
    t->release();
    ref->finish(false);
    EXPECT_EQ(f.get(), nullptr);
}

TEST(CHPassedWaitingListTest, ForgetAndReopen)
{
    WaitingFixture<CHPassedWaitingList> f;
    const Discrete d{2, 0, 0, 0, 0};
    EXPECT_TRUE(f.put(d, Network::xWithin(0, 9)));
    EXPECT_EQ(f.drain().size(), 1u);

    // Reopen replaces the hull by the state's zones under the old colour;
    // only the last node gets the pair and is queued.
    SymbolicState* exact = f.net.state(d, Network::xWithinAny({{0, 1}, {8, 9}}), 0, 33);
    f.list.reopen(exact);
    EXPECT_EQ(f.store->count(f.list.passedColor()), 2u);
    EXPECT_EQ(f.list.order()->size(), 1u);

    SymbolicState* absent = f.net.state({0, 1, 0, 0, 0}, Network::xWithin(0, 1));
    f.list.reopen(absent);  // nothing stored for it: nothing happens
    f.list.forget(absent);
    EXPECT_EQ(f.list.storedSize(), 2u);

    f.list.forget(exact);
    EXPECT_EQ(f.list.storedSize(), 1u);
    f.list.forget(exact);
    EXPECT_EQ(f.list.storedSize(), 0u);
    f.list.forget(exact);
    EXPECT_EQ(f.get(), nullptr);  // the queued node was forgotten
    exact->release();
    absent->release();
}

// The bit-state list passes a state on even when its bit is set, but never
// hands it out; the node of such a state leaves the store when it is skipped.
TEST(CSSBitStateHashingPassedWaitingListTest, ExploredStatesLiveOnlyAsBits)
{
    WaitingFixture<CSSBitStateHashingPassedWaitingList> f;
    const Discrete d{0, 1, 7, 7, 3};
    EXPECT_TRUE(f.put(d, Network::xWithin(0, 2), 1));
    EXPECT_EQ(f.list.size(), 1u);
    SymbolicStateReference* ref = nullptr;
    SymbolicState* s = f.get(&ref);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mark, 1);
    EXPECT_EQ(s->metas()[0], 3);
    EXPECT_EQ(ref->read(s), 1);
    s->release();
    ref->finish(false);
    EXPECT_EQ(f.store->size(), 0u);
    EXPECT_EQ(f.list.size(), 0u);

    EXPECT_TRUE(f.put(d, Network::xWithin(0, 2)));  // passed on though explored
    EXPECT_EQ(f.out.states.size(), 2u);
    EXPECT_EQ(f.list.size(), 1u);
    EXPECT_EQ(f.get(), nullptr);
    EXPECT_EQ(f.store->size(), 0u);
    EXPECT_EQ(f.list.size(), 0u);

    // Dropped states set no bit.
    EXPECT_TRUE(f.put(d, Network::xWithin(3, 4)));
    ASSERT_TRUE(f.list.get(ref));
    ref->finish(true);
    EXPECT_TRUE(f.put(d, Network::xWithin(3, 4)));
    EXPECT_TRUE(f.list.get(ref));
    ref->finish(false);

    EXPECT_EQ(f.list.enumerate(), nullptr);
    EXPECT_EQ(f.list.storedSize(), 0u);
}

TEST(CSSBitStateHashingPassedWaitingListTest, WaitingStatesCoverEqualOnesAndClearEmptiesTheTable)
{
    WaitingFixture<CSSBitStateHashingPassedWaitingList> f;
    const Discrete d{1, 0, 0, 0, 0};
    EXPECT_TRUE(f.put(d, Network::xWithin(0, 4)));
    SymbolicState* covered = f.net.state(d, Network::xWithin(1, 2));
    EXPECT_FALSE(f.put(covered));
    EXPECT_TRUE(f.net.isPooled(covered));
    EXPECT_EQ(f.drain().size(), 1u);
    EXPECT_NE(std::count_if(f.list.table().begin(), f.list.table().end(), [](uint32_t w) { return w != 0; }), 0);
    f.list.clear();
    EXPECT_EQ(std::count_if(f.list.table().begin(), f.list.table().end(), [](uint32_t w) { return w != 0; }), 0);

    auto collector = std::make_shared<DefaultTelemetryCollector>();
    f.list.setProperty(pipeline::keys::TELEMETRY, collector.get());
    ASSERT_EQ(collector->count(), 1u);
    EXPECT_EQ(collector->entries().front().name, "Load");
    EXPECT_EQ(collector->entries().front().id, 1);
    EXPECT_TRUE(f.put(d, Network::xWithin(0, 4)));
    EXPECT_EQ(f.list.getValue(1), 1u);
    EXPECT_THROW(f.list.getValue(2), Bug);
}

// A tiny table: with n = 5 the 32 bits fill up after a few explored states,
// and from then on every state is passed on but never explored.
TEST(CSSBitStateHashingPassedWaitingListTest, TinyTable)
{
    WaitingFixture<CSSBitStateHashingPassedWaitingList> f;
    const uint32_t bits = 3;
    f.list.setProperty(pipeline::keys::PASSEDSIZE, &bits);
    EXPECT_EQ(f.list.bits(), 5u);
    EXPECT_TRUE(f.list.table().empty());
    f.list.initialize();
    // The table is made with the first state: a list never fed takes none.
    EXPECT_TRUE(f.list.table().empty());
    EXPECT_TRUE(f.put({0, 0, -1, 0, 0}, Network::xWithin(0, 1)));
    ASSERT_EQ(f.list.table().size(), 1u);

    int explored = static_cast<int>(f.drain().size());
    for (int32_t v = 0; v < 1000 && f.list.table()[0] != 0xffffffffu; ++v) {
        EXPECT_TRUE(f.put({0, 0, v, 0, 0}, Network::xWithin(0, 1)));
        explored += static_cast<int>(f.drain().size());
    }
    ASSERT_EQ(f.list.table()[0], 0xffffffffu);
    EXPECT_GE(explored, 32);
    EXPECT_EQ(f.store->size(), 0u);
    EXPECT_TRUE(f.put({2, 1, 5000, 0, 0}, Network::xWithin(0, 1)));
    EXPECT_EQ(f.drain().size(), 0u);
    EXPECT_EQ(f.store->size(), 0u);
}

TEST(CSSBitStateHashingPassedWaitingListTest, PruningAgainstTheBestCost)
{
    WaitingFixture<CSSBitStateHashingPassedWaitingList> f;
    f.list.setProperty(pipeline::keys::PRUNING, &valueOfI);
    const int32_t best = 5;
    f.list.setProperty(pipeline::keys::MINCOST, &best);
    EXPECT_FALSE(f.put({0, 0, 5, 0, 0}, Network::xWithin(0, 1)));
    EXPECT_TRUE(f.put({0, 0, 4, 0, 0}, Network::xWithin(0, 1)));
}

/// Destroys a fed list and tells whether its store outlived it.
template <class List>
bool storeOutlivesList()
{
    std::weak_ptr<CSS> store;
    {
        WaitingFixture<List> f;
        f.put({0, 0, 1, 0, 0}, Network::xWithin(0, 1));
        store = f.store;
        f.store.reset();
    }
    return !store.expired();
}

/// Exits with 0 when lists let their stores go with them until teardown is
/// skipped, and keep them from then on exactly when it is.
[[noreturn]] void exitWithStoresKeptOnceTeardownIsSkipped()
{
    bool right = !storeOutlivesList<CSSPassedWaitingList>() &&
                 !storeOutlivesList<CSSBitStateHashingPassedWaitingList>();
    base::skipTeardown();
    right = right && storeOutlivesList<CSSPassedWaitingList>() == base::teardownSkipped() &&
            storeOutlivesList<CSSBitStateHashingPassedWaitingList>() == base::teardownSkipped();
    std::exit(right ? 0 : 1);
}

TEST(PassedWaitingListExitTest, StoresAreKeptToTheEndOnceTeardownIsSkipped)
{
    // Skipping teardown lasts to the end of the process: a child of its own.
    EXPECT_EXIT(exitWithStoresKeptOnceTeardownIsSkipped(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace storage
