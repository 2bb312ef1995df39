#include "storage/sweep_line_list.h"

#include "base/exceptions.h"
#include "pipeline/property_keys.h"
#include "pipeline/telemetry.h"
#include "storage/progress_expression.h"
#include "system/basic_expressions.h"
#include "system/evaluation_context.h"
#include "tests/storage/support/network.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <vector>

namespace storage {
namespace {

using testing::Discrete;
using testing::Network;
using testing::Recorder;
using testing::sameZones;

constexpr int32_t lowest = -1073741823;

std::shared_ptr<Expression> constant(int32_t v)
{
    return std::make_shared<Constant>(v);
}

/// A sweep-line list over the test network with the given progress
/// measures (of i, j or m), configured as the filter configuration does.
template <class List>
struct SweepFixture
{
    Network net;
    std::shared_ptr<CSS> store = net.store();
    Recorder out;
    List list;

    using Measures = std::vector<ProgressMeasure>;

    explicit SweepFixture(const std::function<Measures(Network&)>& measures, int32_t order = 0,
                     const StateFunction* priority = nullptr)
    {
        for (const ProgressMeasure& pm : measures(net)) {
            net.system->progressMeasures.push_back(pm);
        }
        list.setProperty(pipeline::keys::STATE_ORDER, &order);
        list.setProperty(pipeline::keys::COLOR_STATE_SET, store.get());
        list.setProperty(pipeline::keys::SYSTEM, net.system.get());
        if (priority != nullptr) {
            list.setProperty(pipeline::keys::PRIORITYFUNCTION, priority);
        }
        list.connect(&out);
        list.initialize();
    }
    ~SweepFixture() { list.cleanup(); }

    bool put(const Discrete& d, const dbm::fed_t& zone, int32_t mark = 0, int32_t trace = -1)
    {
        Successor item{net.state(d, zone, mark, trace), nullptr, nullptr};
        return list.put(&item);
    }
    /// The next state handed out, read into a pooled state the caller
    /// releases; null when none.
    SymbolicState* get(SymbolicStateReference*& ref)
    {
        if (!list.get(ref)) {
            return nullptr;
        }
        SymbolicState* s = net.system->allocateState();
        ref->read(s);
        return s;
    }
    /// Explores everything queued: the (i, j) of each state, finished as passed.
    std::vector<std::pair<int32_t, int32_t>> drain()
    {
        std::vector<std::pair<int32_t, int32_t>> seen;
        SymbolicStateReference* ref = nullptr;
        while (SymbolicState* s = get(ref)) {
            seen.emplace_back(s->integers()[0], s->integers()[1]);
            s->release();
            ref->finish(false);
        }
        return seen;
    }
    /// The layer of a progress vector, or null.
    const ProgressLayer* layer(const std::vector<int32_t>& progress) const
    {
        for (const ProgressLayer& l : list.layers()) {
            if (l.progress == progress) {
                return &l;
            }
        }
        return nullptr;
    }
    std::vector<std::vector<int32_t>> progressOfLayers() const
    {
        std::vector<std::vector<int32_t>> all;
        for (const ProgressLayer& l : list.layers()) {
            all.push_back(l.progress);
        }
        return all;
    }
};

SweepFixture<CSSSweepLinePassedWaitingList>::Measures measureI(Network& net)
{
    return {{nullptr, net.i}};
}

SweepFixture<CSSSweepLinePassedWaitingList>::Measures measuresIJ(Network& net)
{
    return {{nullptr, net.i}, {nullptr, net.j}};
}

TEST(ProgressExpressionTest, GuardFalseGivesTheLowestValue)
{
    struct Case
    {
        int32_t guard;
        int32_t expected;
    };
    for (const Case& c : std::vector<Case>{{0, lowest}, {1, 7}, {-3, 7}}) {
        ProgressExpression e(constant(c.guard), constant(7));
        EXPECT_EQ(e.evaluate(emptyEvaluationContext), c.expected);
    }
    auto e = std::make_shared<ProgressExpression>(constant(1), constant(7));
    std::ostringstream text;
    e->print(text);
    EXPECT_EQ(text.str(), "Progress(1, 7)");
    EXPECT_TRUE(e->isTrivial());
    EXPECT_TRUE(e->isConvex());
    EXPECT_FALSE(e->hasClocks());
    EXPECT_TRUE(e->getPosition().isUnknown());
}

TEST(CSSSweepLineListTest, MeasuresComeFromTheSystemGuardedOnesWrapped)
{
    SweepFixture<CSSSweepLinePassedWaitingList> f(
        [](Network& net) -> SweepFixture<CSSSweepLinePassedWaitingList>::Measures {
            return {{nullptr, net.i}, {net.j, net.i}};
        });
    ASSERT_EQ(f.list.measures().size(), 2u);
    EXPECT_EQ(f.list.measures()[0], f.net.i);
    EXPECT_NE(dynamic_cast<ProgressExpression*>(f.list.measures()[1].get()), nullptr);
    EXPECT_EQ(f.list.layerCount(), 1u);
    EXPECT_EQ(f.list.layers().front().progress, (std::vector<int32_t>{lowest, lowest}));
    EXPECT_EQ(f.list.enumerate(), nullptr);
    EXPECT_EQ(f.list.storedSize(), 0u);
}

// Progress that only grows: each layer behind the sweep goes as soon as its
// order runs empty, so at most two layers besides the first live at a time,
// and at the end only the first is left and nothing is stored.
TEST(CSSSweepLineListTest, LayersBehindTheSweepAreDeleted)
{
    SweepFixture<CSSSweepLinePassedWaitingList> f(measureI);
    auto collector = std::make_shared<DefaultTelemetryCollector>();
    f.list.setProperty(pipeline::keys::TELEMETRY, collector.get());
    EXPECT_TRUE(f.put({0, 0, 0, 0, 0}, Network::xWithin(0, 1)));
    std::size_t mostLayers = 0;
    uint32_t mostStored = 0;
    SymbolicStateReference* ref = nullptr;
    int explored = 0;
    while (SymbolicState* s = f.get(ref)) {
        ++explored;
        const int32_t v = s->integers()[0];
        s->release();
        if (v < 9) {
            // The second state of a layer has the same successors as the first.
            f.put({0, 0, v + 1, 0, 0}, Network::xWithin(0, 1));
            f.put({1, 0, v + 1, 0, 0}, Network::xWithin(0, 1));
        }
        ref->finish(false);
        mostLayers = std::max(mostLayers, f.list.layerCount());
        mostStored = std::max(mostStored, f.list.getValue(1));
    }
    EXPECT_EQ(explored, 19);
    EXPECT_LE(mostLayers, 3u);
    EXPECT_LE(mostStored, 4u);
    EXPECT_EQ(f.list.layerCount(), 1u);
    EXPECT_EQ(f.list.getValue(1), 0u);
    EXPECT_EQ(f.store->size(), 0u);
    EXPECT_EQ(f.list.size(), 0u);
    EXPECT_EQ(collector->find("Size")->id, 1);
    EXPECT_EQ(collector->find("Load")->id, 2);
    EXPECT_THROW(f.list.getValue(3), Bug);
}

// A transition that lowers the progress puts its target into an earlier
// layer with the persistent colour: it survives the sweep, is found after the
// restart from the first layer and covers equal states for good.
TEST(CSSSweepLineListTest, StatesBehindTheSweepPersist)
{
    SweepFixture<CSSSweepLinePassedWaitingList> f(measureI);
    EXPECT_TRUE(f.put({0, 0, 5, 0, 0}, Network::xWithin(0, 3)));
    SymbolicStateReference* ref = nullptr;
    SymbolicState* s = f.get(ref);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->integers()[0], 5);
    s->release();
    EXPECT_TRUE(f.put({0, 0, 2, 0, 0}, Network::xWithin(0, 3)));
    ref->finish(false);
    EXPECT_EQ(f.progressOfLayers(), (std::vector<std::vector<int32_t>>{{lowest}, {2}, {5}}));
    const ProgressLayer* back = f.layer({2});
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(f.store->count(back->persistent), 1u);

    EXPECT_EQ(f.drain(), (std::vector<std::pair<int32_t, int32_t>>{{2, 0}}));
    EXPECT_EQ(f.progressOfLayers(), (std::vector<std::vector<int32_t>>{{lowest}, {2}}));
    EXPECT_EQ(f.list.getValue(1), 1u);
    EXPECT_FALSE(f.put({0, 0, 2, 0, 0}, Network::xWithin(1, 2)));  // covered by the persistent state
    EXPECT_EQ(f.drain().size(), 0u);
    EXPECT_EQ(f.list.getValue(1), 1u);
}

// A measure whose guard is false contributes the lowest value: the state
// joins the first layer, whose transient states are forgotten when its order
// runs empty, though the layer itself stays.
TEST(CSSSweepLineListTest, GuardFalseJoinsTheFirstLayerWhichStays)
{
    SweepFixture<CSSSweepLinePassedWaitingList> f(
        [](Network& net) -> SweepFixture<CSSSweepLinePassedWaitingList>::Measures { return {{net.j, net.i}}; });
    EXPECT_TRUE(f.put({0, 0, 7, 0, 0}, Network::xWithin(0, 3)));
    EXPECT_EQ(f.list.layerCount(), 1u);
    EXPECT_EQ(f.list.size(), 1u);
    EXPECT_EQ(f.drain().size(), 1u);
    EXPECT_EQ(f.list.layerCount(), 1u);
    EXPECT_EQ(f.store->size(), 0u);
    EXPECT_TRUE(f.put({0, 0, 7, 0, 0}, Network::xWithin(0, 3)));  // forgotten, so new again
    EXPECT_TRUE(f.put({0, 0, 7, 1, 0}, Network::xWithin(0, 3)));  // guard true: a layer of its own
    EXPECT_EQ(f.progressOfLayers(), (std::vector<std::vector<int32_t>>{{lowest}, {7}}));
}

// Progress higher in one measure and lower in another counts as going back.
TEST(CSSSweepLineListTest, IncomparableProgressIsPersistent)
{
    SweepFixture<CSSSweepLinePassedWaitingList> f(measuresIJ);
    EXPECT_TRUE(f.put({0, 0, 5, 5, 0}, Network::xWithin(0, 1)));
    SymbolicStateReference* ref = nullptr;
    SymbolicState* s = f.get(ref);
    ASSERT_NE(s, nullptr);
    s->release();
    EXPECT_TRUE(f.put({0, 0, 6, 4, 0}, Network::xWithin(0, 1)));
    EXPECT_TRUE(f.put({0, 0, 6, 6, 0}, Network::xWithin(0, 1)));
    ref->finish(false);
    EXPECT_EQ(f.progressOfLayers(),
              (std::vector<std::vector<int32_t>>{{lowest, lowest}, {6, 4}, {5, 5}, {6, 6}}));
    EXPECT_EQ(f.store->count(f.layer({6, 4})->persistent), 1u);
    EXPECT_EQ(f.store->count(f.layer({6, 6})->transient), 1u);
    EXPECT_EQ(f.drain().size(), 2u);
    EXPECT_EQ(f.list.getValue(1), 1u);
}

// Lookups stay within the state's own layer: a successor covered by a stored
// state of its layer is dropped, one covered only by a state of another
// layer is stored again. (The measure reads the meta variable, which is not
// part of the discrete part that the store matches.)
TEST(CSSSweepLineListTest, InclusionOnlyWithinTheLayer)
{
    SweepFixture<CSSSweepLinePassedWaitingList> f(
        [](Network& net) -> SweepFixture<CSSSweepLinePassedWaitingList>::Measures { return {{nullptr, net.m}}; });
    EXPECT_TRUE(f.put({1, 1, 0, 0, 3}, Network::xWithin(0, 5)));
    SymbolicState* covered = f.net.state({1, 1, 0, 0, 3}, Network::xWithin(1, 2));
    Successor item{covered, nullptr, nullptr};
    EXPECT_FALSE(f.list.put(&item));
    EXPECT_TRUE(f.net.isPooled(covered));
    EXPECT_TRUE(f.put({1, 1, 0, 0, 4}, Network::xWithin(1, 2)));
    EXPECT_EQ(f.store->size(), 2u);
    // A larger state of the same layer replaces the stored one.
    EXPECT_TRUE(f.put({1, 1, 0, 0, 4}, Network::xWithin(0, 3)));
    EXPECT_EQ(f.store->count(f.layer({4})->transient), 1u);
    EXPECT_EQ(f.list.size(), 3u);
    EXPECT_EQ(f.drain().size(), 2u);  // the replaced one is skipped
}

TEST(CSSSweepLineListTest, ReadAndFinish)
{
    SweepFixture<CSSSweepLinePassedWaitingList> f(measureI);
    EXPECT_TRUE(f.put({2, 1, 1, 4, 9}, Network::xWithinAny({{0, 1}, {3, 4}}), 1, 21));
    EXPECT_EQ(f.list.size(), 2u);
    SymbolicStateReference* ref = nullptr;
    SymbolicState* s = f.get(ref);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ref->read(s), 21);
    EXPECT_EQ(s->mark, 1);
    EXPECT_EQ(s->storeHandle, 21);
    EXPECT_EQ(f.net.discreteOf(*s).m, 9);
    EXPECT_EQ(s->zone.size(), 1u);
    s->release();
    ref->finish(true);  // dropped at once
    EXPECT_EQ(f.list.getValue(1), 1u);
    EXPECT_EQ(f.list.getValue(2), 1u);
}

TEST(CSSSweepLineListTest, PruningAgainstTheCostBound)
{
    const StateFunction cost = [](SymbolicState* s) { return s->integers()[1]; };
    for (auto [value, stored] : std::vector<std::pair<int32_t, bool>>{{12, false}, {11, true}, {13, false}}) {
        SCOPED_TRACE(value);
        SweepFixture<CSSSweepLinePassedWaitingList> f(measureI);
        const int32_t bound = 12;
        f.list.setProperty(pipeline::keys::PRUNING, &cost);
        f.list.setProperty(pipeline::keys::MINCOST, &bound);
        SymbolicState* s = f.net.state({0, 0, 1, value, 0}, Network::xWithin(0, 1));
        Successor item{s, nullptr, nullptr};
        EXPECT_EQ(f.list.put(&item), stored);
        EXPECT_EQ(f.net.isPooled(s), !stored);
    }
}

// The orders of the first layer and of the layers made later all rank by the
// priority function the list was given.
TEST(CSSSweepLineListTest, LayerOrdersRankByThePriorityFunction)
{
    const StateFunction byJ = [](SymbolicState* s) { return s->integers()[1]; };
    for (int32_t guard : {0, 1}) {
        SCOPED_TRACE(guard);
        SweepFixture<CSSSweepLinePassedWaitingList> f(
            [guard](Network& net) -> SweepFixture<CSSSweepLinePassedWaitingList>::Measures {
                return {{constant(guard), net.i}};
            },
            2, &byJ);
        for (int32_t j : {5, 3, 4}) {
            EXPECT_TRUE(f.put({0, 0, 1, j, 0}, Network::xWithin(0, 1)));
        }
        EXPECT_EQ(f.list.layerCount(), guard == 0 ? 1u : 2u);
        EXPECT_EQ(f.drain(), (std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {1, 4}, {1, 5}}));
    }
}

// Many layers of many states, each layer forgotten in turn: the nodes of
// finished layers are reused, so the store's pool never takes a second
// chunk (50000 nodes of 64 bytes would need four).
TEST(CSSSweepLineListTest, NodesOfFinishedLayersAreReused)
{
    SweepFixture<CSSSweepLinePassedWaitingList> f(measureI);
    constexpr int32_t width = 1000;
    constexpr int32_t depth = 50;
    for (int32_t j = 0; j < width; ++j) {
        EXPECT_TRUE(f.put({0, 0, 0, j, 0}, Network::xWithin(0, 1)));
    }
    SymbolicStateReference* ref = nullptr;
    int explored = 0;
    while (SymbolicState* s = f.get(ref)) {
        ++explored;
        const int32_t i = s->integers()[0];
        const int32_t j = s->integers()[1];
        s->release();
        if (j == 0 && i + 1 < depth) {
            for (int32_t k = 0; k < width; ++k) {
                f.put({0, 0, i + 1, k, 0}, Network::xWithin(0, 1));
            }
        }
        ref->finish(false);
        for (SymbolicState* passed : f.out.states) {
            passed->release();
        }
        f.out.states.clear();
    }
    EXPECT_EQ(explored, width * depth);
    EXPECT_EQ(f.store->nodePool().chunkCount(), 1u);
    EXPECT_EQ(f.store->size(), 0u);
}

TEST(CSSSweepLineListTest, ANewStoreDisposesOfTheOldLayers)
{
    SweepFixture<CSSSweepLinePassedWaitingList> f(measureI);
    EXPECT_TRUE(f.put({0, 0, 1, 0, 0}, Network::xWithin(0, 1)));
    auto other = f.net.store();
    f.list.setProperty(pipeline::keys::COLOR_STATE_SET, other.get());
    EXPECT_EQ(f.store->size(), 0u);
    EXPECT_EQ(f.list.layerCount(), 0u);
    f.list.initialize();
    EXPECT_TRUE(f.put({0, 0, 1, 0, 0}, Network::xWithin(0, 1)));
    EXPECT_EQ(other->size(), 1u);
}

TEST(CHSweepLineListTest, ZonesOfOneDiscreteStateInOneLayerMerge)
{
    SweepFixture<CHSweepLinePassedWaitingList> f(measureI);
    EXPECT_TRUE(f.put({0, 0, 1, 0, 0}, Network::xWithin(0, 1)));
    EXPECT_TRUE(f.put({0, 0, 1, 0, 0}, Network::xWithin(4, 5)));
    EXPECT_EQ(f.store->size(), 1u);
    EXPECT_FALSE(f.put({0, 0, 1, 0, 0}, Network::xWithin(2, 3)));  // inside the hull
    EXPECT_TRUE(f.put({0, 0, 1, 0, 0}, Network::xWithinAny({{6, 7}, {9, 10}})));
    EXPECT_EQ(f.store->size(), 1u);
    SymbolicStateReference* ref = nullptr;
    std::vector<dbm::fed_t> zones;
    while (SymbolicState* s = f.get(ref)) {
        zones.push_back(s->zone);
        s->release();
        ref->finish(false);
    }
    ASSERT_EQ(zones.size(), 1u);  // the replaced hulls were skipped
    EXPECT_TRUE(sameZones(zones[0], Network::xWithin(0, 10)));
}

}  // namespace
}  // namespace storage
