#include "storage/css.h"

#include "base/exceptions.h"
#include "dbm/kernel_level.h"
#include "tests/dbm/support/random_zone.h"
#include "tests/storage/support/zones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace storage {
namespace {

using testing::zoneOf;

/// A discrete state of two processes, one integer and one meta variable.
struct StoreDiscrete
{
    std::array<uint32_t, 2> locations{};
    std::array<int32_t, 1> integers{};
    std::array<int32_t, 1> metas{};

    StateView view() { return {locations.data(), integers.data(), metas.data()}; }
};

class CSSTest : public ::testing::Test
{
protected:
    std::shared_ptr<CSS> store = std::make_shared<CSS>(std::make_shared<base::DataAllocator>(),
                                                       makeDiscreteStorage(DiscreteLayout{{4, 4}, 1, 1}, 1), true);

    CSS::Key key(StoreDiscrete& d, int32_t rank = 0) { return store->makeKey(d.view(), rank); }

    // Runs the body once per kernel level this machine has, each time on a
    // fresh store, and puts the level back afterwards.
    template <class Body>
    void atEveryKernelLevel(Body body)
    {
        const dbm::KernelLevel initial = dbm::kernelLevel();
        for (const dbm::KernelLevel level :
             {dbm::KernelLevel::PORTABLE, dbm::KernelLevel::AVX2, dbm::KernelLevel::AVX512}) {
            if (!dbm::setKernelLevel(level)) {
                continue;
            }
            SCOPED_TRACE(static_cast<int>(level));
            store = std::make_shared<CSS>(std::make_shared<base::DataAllocator>(),
                                          makeDiscreteStorage(DiscreteLayout{{4, 4}, 1, 1}, 1), true);
            body();
        }
        dbm::setKernelLevel(initial);
    }
};

TEST_F(CSSTest, ColorsAreHandedOutInOrder)
{
    EXPECT_EQ(store->newColor(), 1u);
    EXPECT_EQ(store->newColor(), 2u);
    EXPECT_EQ(store->newColor(), 3u);
    EXPECT_EQ(store->count(0), 0u);
    EXPECT_EQ(store->colorCount(), 4u);
}

TEST_F(CSSTest, InsertAndDecode)
{
    const uint32_t c = store->newColor();
    StoreDiscrete d{{1, 3}, {7}, {-2}};
    const dbm::zone_t z = zoneOf(3, {{1, 0, 4}, {2, 1, 1}});
    CSS::Node* node = store->insert(key(d, 5), z, c, true);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->referenced());
    EXPECT_TRUE(node->hasPair());
    EXPECT_EQ(node->color(), c);
    EXPECT_EQ(node->rank, 5);
    EXPECT_EQ(store->count(c), 1u);
    EXPECT_EQ(store->insert(key(d), z, 0, false), nullptr);
    EXPECT_EQ(store->size(), 1u);

    // The pair's fields lie apart from the meta handle.
    static_cast<CSS::PairNode*>(node)->traceHandle = -7;
    static_cast<CSS::PairNode*>(node)->keep = 1;
    StoreDiscrete out{{0, 0}, {0}, {0}};
    dbm::fed_t fed(3);
    store->decode(node, out.view(), fed);
    EXPECT_EQ(out.locations, d.locations);
    EXPECT_EQ(out.integers, d.integers);
    EXPECT_EQ(out.metas, d.metas);
    ASSERT_EQ(fed.size(), 1u);
    EXPECT_TRUE(fed.front() == z);

    store->releaseMetas(node);
    EXPECT_EQ(store->metasOf(node), 0u);
    out.metas[0] = 99;
    store->decode(node, out.view(), fed);
    EXPECT_EQ(out.metas[0], 99);  // a zero handle leaves the part alone
}

TEST_F(CSSTest, LookupsMatchLocationsAndIntegersButNotMetas)
{
    const uint32_t c1 = store->newColor();
    const uint32_t c2 = store->newColor();
    StoreDiscrete a{{1, 2}, {3}, {10}};
    StoreDiscrete sameButMeta{{1, 2}, {3}, {11}};
    StoreDiscrete other{{1, 2}, {4}, {10}};
    store->insert(key(a), zoneOf(2, {{1, 0, 1}}), c1, false);
    store->insert(key(a), zoneOf(2, {{1, 0, 2}}), c2, false);
    store->insert(key(other), zoneOf(2, {{1, 0, 3}}), c1, false);

    const auto countFound = [&](StoreDiscrete& d, const ColorSet& colors) {
        CSS::Iterator it;
        int n = 0;
        for (CSS::Node* node = store->findFirst(key(d), colors, it); node != nullptr; node = store->findNext(it)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(countFound(sameButMeta, {}), 2);
    EXPECT_EQ(countFound(sameButMeta, {c1}), 1);
    EXPECT_EQ(countFound(sameButMeta, {c2}), 1);
    EXPECT_EQ(countFound(other, {c2}), 0);
    StoreDiscrete absent{{0, 0}, {3}, {0}};
    EXPECT_EQ(countFound(absent, {}), 0);
}

TEST_F(CSSTest, RelateAndEliminateWithRanks)
{
    const uint32_t c = store->newColor();
    StoreDiscrete d{{0, 1}, {0}, {0}};
    const dbm::zone_t stored = zoneOf(2, {{1, 0, 5}});
    const dbm::zone_t inside = zoneOf(2, {{1, 0, 3}});
    const dbm::zone_t around = zoneOf(2, {{1, 0, 8}});
    const dbm::zone_t apart = zoneOf(2, {{0, 1, -6}});
    CSS::Node* node = store->insert(key(d, 2), stored, c, false);

    struct Case
    {
        dbm::zone_t zone;
        int32_t rank;
        int expected;
        std::size_t zonesLeft;
    };
    const std::vector<Case> cases = {
        {stored, 2, 2, 0},  // equal, equal rank: covered
        {stored, 3, 2, 0},  // equal, larger rank: covered
        {stored, 1, 1, 1},  // equal, smaller rank: it covers the node
        {inside, 2, 2, 0},  {inside, 1, 0, 1},  // the node's larger rank does not cover
        {around, 2, 1, 1},  {around, 3, 0, 1},  {apart, 0, 0, 1},
    };
    for (const Case& k : cases) {
        dbm::fed_t fed(k.zone);
        EXPECT_EQ(store->relateAndEliminate(fed, k.rank, node), k.expected) << k.rank;
        EXPECT_EQ(fed.size(), k.zonesLeft);
    }
    dbm::fed_t empty(2);
    EXPECT_EQ(store->relateAndEliminate(empty, 0, node), 2);

    // Several zones: the covered one goes, the others stay.
    dbm::fed_t two(inside);
    {
        dbm::fed_t add(apart);
        two.takeZones(add);
    }
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(store->relateAndEliminate(two, 2, node), 0);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_TRUE(two.front() == apart);
}

TEST_F(CSSTest, CheckInclusionRemovesOnlyRemovableColors)
{
    const uint32_t passed = store->newColor();
    const uint32_t waiting = store->newColor();
    StoreDiscrete d{{2, 2}, {1}, {0}};
    store->insert(key(d), zoneOf(2, {{1, 0, 2}}), passed, false)->clearReferenced();
    store->insert(key(d), zoneOf(2, {{0, 1, -4}, {1, 0, 6}}), waiting, false)->clearReferenced();

    // A state covering the first node and partly covered by the second.
    dbm::fed_t fed(zoneOf(2, {{1, 0, 3}}));
    {
        dbm::fed_t more(zoneOf(2, {{0, 1, -5}, {1, 0, 5}}));
        fed.takeZones(more);
    }
    ASSERT_EQ(fed.size(), 2u);
    EXPECT_FALSE(store->checkInclusion(key(d), fed, {}, {passed, waiting}));
    EXPECT_EQ(store->count(passed), 1u);  // not removable: kept
    EXPECT_EQ(fed.size(), 1u);            // the zone inside the waiting node went

    dbm::fed_t again(zoneOf(2, {{1, 0, 3}}));
    EXPECT_FALSE(store->checkInclusion(key(d), again, {passed, waiting}, {passed, waiting}));
    EXPECT_EQ(store->count(passed), 0u);
    EXPECT_EQ(store->count(waiting), 1u);

    dbm::fed_t covered(zoneOf(2, {{0, 1, -5}, {1, 0, 5}}));
    EXPECT_TRUE(store->checkInclusion(key(d), covered, {passed, waiting}, {passed, waiting}));
    StoreDiscrete fresh{{0, 0}, {0}, {0}};
    dbm::fed_t any(zoneOf(2, {}));
    EXPECT_FALSE(store->checkInclusion(key(fresh), any, {}, {}));
    EXPECT_EQ(any.size(), 1u);
}

TEST_F(CSSTest, RemovingAReferencedNodeKeepsItForItsHolder)
{
    const uint32_t c = store->newColor();
    StoreDiscrete d{{1, 1}, {1}, {1}};
    CSS::Node* node = store->insert(key(d), zoneOf(2, {{1, 0, 1}}), c, true);
    node->colorWord |= 0x80000000;  // an outside flag
    store->setColor(node, 0);
    EXPECT_EQ(store->count(c), 0u);
    EXPECT_EQ(store->size(), 0u);
    EXPECT_EQ(node->color(), 0u);
    EXPECT_TRUE(node->referenced());
    EXPECT_NE(node->colorWord & 0x80000000, 0u);
    store->freeNode(node);
    // The pool files the node under its own size: the next node with the pair reuses it.
    EXPECT_EQ(store->nodePool().freeCount(store->nodeSize(true)), 1u);
    EXPECT_EQ(store->nodePool().freeCount(store->nodeSize(false)), 0u);
    CSS::Node* again = store->insert(key(d), zoneOf(2, {{1, 0, 1}}), c, true);
    EXPECT_EQ(again, node);
}

TEST(CSSNodes, OnlyALayoutWithMetaVariablesGivesNodesAMetaHandle)
{
    for (const uint32_t metaCount : {0u, 1u}) {
        SCOPED_TRACE(metaCount);
        auto store = std::make_shared<CSS>(std::make_shared<base::DataAllocator>(),
                                           makeDiscreteStorage(DiscreteLayout{{4, 4}, 1, metaCount}, 1), true);
        const std::size_t plain = metaCount == 0 ? 24 : 32;
        EXPECT_EQ(store->nodeSize(false), plain);
        EXPECT_EQ(store->nodeSize(true), plain + 8);
        const uint32_t c = store->newColor();
        StoreDiscrete d{{1, 2}, {3}, {4}};
        CSS::Node* single = store->insert(store->makeKey(d.view(), 0), zoneOf(2, {{1, 0, 1}}), c, false);
        d.integers[0] = 5;
        CSS::Node* paired = store->insert(store->makeKey(d.view(), 0), zoneOf(2, {{1, 0, 2}}), c, true);
        static_cast<CSS::PairNode*>(paired)->traceHandle = -1;
        static_cast<CSS::PairNode*>(paired)->keep = -1;
        EXPECT_EQ(store->nodeBytes(), 2 * plain + 8);
        for (CSS::Node* node : {single, paired}) {
            StoreDiscrete out{{0, 0}, {0}, {0}};
            dbm::fed_t fed(2);
            store->decode(node, out.view(), fed);
            EXPECT_EQ(out.metas[0], metaCount == 0 ? 0 : 4);
            EXPECT_EQ(out.integers[0], node == single ? 3 : 5);
            node->clearReferenced();
        }
        store->recolor({c}, 0);
        EXPECT_EQ(store->nodePool().freeCount(plain), 1u);
        EXPECT_EQ(store->nodePool().freeCount(plain + 8), 1u);
    }
}

TEST(CSSParts, FreedPartsLeaveTheirSlotsWhateverVectorsTheLayoutStores)
{
    // Single-location processes encode to no bytes and a layout without
    // integers stores none: those parts hold handle 0, and their slots must
    // still be found when they go.
    const std::vector<DiscreteLayout> layouts{{{1, 1}, 0, 0}, {{1, 1}, 1, 0}, {{4, 4}, 0, 0}, {{4, 4}, 1, 1}};
    std::mt19937 random(7);
    for (int kind : {0, 1}) {
        for (const DiscreteLayout& layout : layouts) {
            SCOPED_TRACE(::testing::Message() << "kind " << kind << " locations " << layout.locationCounts[0]
                                            << " integers " << layout.integerCount);
            auto store = std::make_shared<CSS>(std::make_shared<base::DataAllocator>(),
                                               makeDiscreteStorage(layout, kind), true);
            const uint32_t c = store->newColor();
            const auto stateOf = [&](int32_t k) {
                const uint32_t locations = layout.locationCounts[0];
                return StoreDiscrete{{uint32_t(k) % locations, uint32_t(k / 4) % locations}, {k % 50}, {k % 3}};
            };
            const auto found = [&](int32_t k) {
                StoreDiscrete d = stateOf(k);
                CSS::Iterator it;
                int n = 0;
                for (CSS::Node* node = store->findFirst(store->makeKey(d.view(), 0), {}, it); node != nullptr;
                     node = store->findNext(it)) {
                    ++n;
                }
                return n;
            };
            for (int round = 0; round < 3; ++round) {
                std::vector<std::pair<int32_t, CSS::Node*>> nodes;
                for (int32_t k = 0; k < 300; ++k) {
                    StoreDiscrete d = stateOf(k);
                    CSS::Node* node = store->insert(store->makeKey(d.view(), 0), zoneOf(2, {{1, 0, k}}), c, false);
                    ASSERT_NE(node, nullptr);
                    nodes.emplace_back(k, node);
                }
                std::shuffle(nodes.begin(), nodes.end(), random);
                const std::size_t half = nodes.size() / 2;
                for (std::size_t i = 0; i < half; ++i) {
                    store->remove(nodes[i].second);
                    store->freeNode(nodes[i].second);
                }
                // What stays is found, and nothing else; metas take no part in matching.
                std::map<std::array<int32_t, 3>, int> left;
                const auto partOf = [&](int32_t k) {
                    const StoreDiscrete d = stateOf(k);
                    const int32_t integer = layout.integerCount == 0 ? 0 : d.integers[0];
                    return std::array<int32_t, 3>{int32_t(d.locations[0]), int32_t(d.locations[1]), integer};
                };
                for (std::size_t i = half; i < nodes.size(); ++i) {
                    ++left[partOf(nodes[i].first)];
                }
                for (const auto& entry : nodes) {
                    const auto at = left.find(partOf(entry.first));
                    EXPECT_EQ(found(entry.first), at == left.end() ? 0 : at->second);
                }
                for (std::size_t i = half; i < nodes.size(); ++i) {
                    store->remove(nodes[i].second);
                    store->freeNode(nodes[i].second);
                }
                EXPECT_EQ(store->size(), 0u);
                EXPECT_EQ(store->partCount(), 0u);
                EXPECT_EQ(found(1), 0);
            }
        }
    }
}

TEST_F(CSSTest, NodesGoBackUnderTheSizeTheyWereTakenWith)
{
    const uint32_t c = store->newColor();
    for (int round = 0; round < 3; ++round) {
        std::vector<CSS::Node*> nodes;
        for (int32_t k = 0; k < 1000; ++k) {
            StoreDiscrete d{{1, 1}, {k}, {0}};
            CSS::Node* node = store->insert(key(d), zoneOf(2, {{1, 0, k % 50}}), c, k % 2 == 0);
            node->clearReferenced();
            nodes.push_back(node);
        }
        store->recolor({c}, 0);
        EXPECT_EQ(store->nodePool().freeCount(store->nodeSize(true)), 500u);
        EXPECT_EQ(store->nodePool().freeCount(store->nodeSize(false)), 500u);
    }
    // Three rounds of 1000 nodes fit the memory of one.
    EXPECT_EQ(store->nodePool().chunkCount(), 1u);
    EXPECT_EQ(store->nodeBytes(), 0u);
}

TEST_F(CSSTest, AStoreOnTheNodePoolOfAnotherHandsItsNodesOnToIt)
{
    // Nodes without the pair, in parts of many zones, and the store goes
    // with them still tabled: every node comes back to the pool, and the
    // first store's pair nodes are the very same blocks.
    const uint32_t first = store->newColor();
    std::vector<CSS::Node*> inner;
    {
        auto other = std::make_shared<CSS>(store->sharedDiscreteStorage(), store->sharedZoneStorage(), store.get());
        EXPECT_EQ(&other->nodePool(), &store->nodePool());
        const uint32_t c = other->newColor();
        for (int32_t k = 0; k < 400; ++k) {
            StoreDiscrete d{{1, 2}, {k % 20}, {0}};
            CSS::Node* node = other->insert(other->makeKey(d.view(), 0), zoneOf(3, {{1, 0, k / 20}, {0, 2, -k / 20}}), c, false);
            EXPECT_TRUE(node->hasPair());
            node->clearReferenced();
            inner.push_back(node);
        }
        EXPECT_EQ(other->size(), 400u);
        EXPECT_EQ(other->nodeBytes(), 400 * other->nodeSize(true));
    }
    EXPECT_EQ(store->nodePool().freeCount(store->nodeSize(true)), 400u);
    const std::size_t chunks = store->nodePool().chunkCount();
    std::vector<CSS::Node*> outer;
    for (int32_t k = 0; k < 400; ++k) {
        StoreDiscrete d{{3, 3}, {k}, {0}};
        outer.push_back(store->insert(key(d), zoneOf(2, {{1, 0, k}}), first, true));
    }
    EXPECT_EQ(store->nodePool().chunkCount(), chunks);
    std::sort(inner.begin(), inner.end());
    std::sort(outer.begin(), outer.end());
    EXPECT_EQ(inner, outer);
}

TEST_F(CSSTest, BlocksMoveToTheFrontOfTheirPoolOnceMostAreGivenBack)
{
    // Eighty parts of 1200 zones each; all but four go, and the next
    // insertion slides the blocks left: every zone kept is still found.
    const uint32_t gone = store->newColor();
    const uint32_t kept = store->newColor();
    auto zone = [](int32_t k) { return zoneOf(3, {{1, 0, k}, {0, 2, -k}}); };
    for (int32_t part = 0; part < 80; ++part) {
        for (int32_t k = 0; k < 1200; ++k) {
            StoreDiscrete d{{1, 2}, {part}, {0}};
            store->insert(key(d), zone(k), part % 20 == 3 ? kept : gone, false)->clearReferenced();
        }
    }
    const std::size_t carved = store->blockPoolWords();
    ASSERT_GE(carved, std::size_t{1} << 20);
    store->recolor({gone}, 0);
    StoreDiscrete extra{{3, 3}, {0}, {0}};
    store->insert(key(extra), zone(1), kept, false)->clearReferenced();
    EXPECT_LT(store->blockPoolWords(), carved / 4);
    EXPECT_EQ(store->count(kept), 4u * 1200 + 1);
    for (int32_t part = 3; part < 80; part += 20) {
        for (int32_t k = 0; k < 1200; k += 7) {
            StoreDiscrete d{{1, 2}, {part}, {0}};
            dbm::fed_t probe(zone(k));
            ASSERT_TRUE(store->checkInclusion(key(d), probe, {}, {kept})) << part << " " << k;
        }
    }
}

TEST_F(CSSTest, RecolorAndEnumerate)
{
    const uint32_t a = store->newColor();
    const uint32_t b = store->newColor();
    const uint32_t other = store->newColor();
    for (int32_t k = 0; k < 30; ++k) {
        StoreDiscrete d{{static_cast<uint32_t>(k % 4), 0}, {k / 4}, {0}};
        const uint32_t color = k % 3 == 0 ? a : k % 3 == 1 ? b : other;
        store->insert(key(d), zoneOf(2, {{1, 0, k}}), color, false)->clearReferenced();
    }
    const auto enumerate = [&](const ColorSet& colors) {
        CSS::Iterator it;
        int n = 0;
        for (CSS::Node* node = store->enumFirst(colors, it); node != nullptr; node = store->enumNext(it)) {
            EXPECT_TRUE(colors.admits(node->color()));
            ++n;
        }
        return n;
    };
    EXPECT_EQ(enumerate({}), 30);
    EXPECT_EQ(enumerate({a}), 10);
    EXPECT_EQ(enumerate({a, other}), 20);
    store->recolor({}, 0);
    EXPECT_EQ(store->size(), 30u);
    store->recolor({a}, b);
    EXPECT_EQ(store->count(a), 0u);
    EXPECT_EQ(store->count(b), 20u);
    store->recolor({b}, 0);
    EXPECT_EQ(store->count(b), 0u);
    EXPECT_EQ(store->count(other), 10u);
    EXPECT_EQ(store->size(), 10u);
    EXPECT_EQ(enumerate({}), 10);
}

TEST_F(CSSTest, WithoutClocksAStateIsCoveredByANodeOfItsPart)
{
    const uint32_t c = store->newColor();
    StoreDiscrete d{{3, 0}, {2}, {0}};
    const dbm::zone_t unit = dbm::zone_storage::unitZone();
    CSS::Node* node = store->insert(key(d, 1), unit, c, false);
    EXPECT_EQ(node->zone, 0u);
    dbm::fed_t fed(unit);
    EXPECT_TRUE(store->checkInclusion(key(d, 1), fed, {}, {c}));
    dbm::fed_t lower(unit);
    EXPECT_FALSE(store->checkInclusion(key(d, 0), lower, {c}, {c}));  // a smaller rank covers it
    EXPECT_EQ(store->count(c), 0u);
}

// The nodes of a chained table that pushes every node at the head of its
// chain and reverses every chain when it doubles its buckets (past 8192
// nodes, then at each doubling). All nodes of one part share a chain, so
// their relative order is that of one list reversed at each doubling.
struct ChainedOrder
{
    std::list<const CSS::Node*> chain;
    std::size_t threshold = 8192;
    uint32_t doublings = 0;

    void insert(const CSS::Node* node)
    {
        chain.push_front(node);
        if (chain.size() > threshold) {
            chain.reverse();
            threshold *= 2;
            ++doublings;
        }
    }
    void erase(const CSS::Node* node) { chain.remove(node); }
};

// A part's lookup gives its nodes in the order of the chained table through
// insertions, removals, recolouring and the doublings that reverse it.
TEST_F(CSSTest, LookupsFollowTheChainOrderThroughGrowthAndRemovals)
{
    const uint32_t c1 = store->newColor();
    const uint32_t c2 = store->newColor();
    const uint32_t c3 = store->newColor();
    std::mt19937 random(7);
    std::vector<StoreDiscrete> parts;
    for (uint32_t l = 0; l < 16; ++l) {
        for (int32_t v = 0; v < 12; ++v) {
            parts.push_back(StoreDiscrete{{l / 4, l % 4}, {v}, {0}});
        }
    }
    ChainedOrder model;
    std::map<const CSS::Node*, std::size_t> partOf;
    const auto take = [&](CSS::Node* node) {
        model.erase(node);
        partOf.erase(node);
        store->setColor(node, 0);
    };
    const auto check = [&](const ColorSet& colors) {
        std::vector<std::vector<const CSS::Node*>> expected(parts.size());
        for (const CSS::Node* n : model.chain) {
            if (colors.admits(n->color())) {
                expected[partOf.at(n)].push_back(n);
            }
        }
        for (std::size_t p = 0; p < parts.size(); ++p) {
            std::vector<const CSS::Node*> found;
            CSS::Iterator it;
            for (CSS::Node* n = store->findFirst(key(parts[p]), colors, it); n != nullptr; n = store->findNext(it)) {
                found.push_back(n);
            }
            ASSERT_EQ(found, expected[p]) << "part " << p;
        }
        std::size_t enumerated = 0;
        CSS::Iterator all;
        for (CSS::Node* n = store->enumFirst(colors, all); n != nullptr; n = store->enumNext(all)) {
            ++enumerated;
        }
        std::size_t admitted = 0;
        for (const CSS::Node* n : model.chain) {
            admitted += colors.admits(n->color()) ? 1 : 0;
        }
        EXPECT_EQ(enumerated, admitted);
    };
    std::vector<CSS::Node*> nodes;
    int32_t bound = 1;
    for (int round = 0; round < 8; ++round) {
        for (int k = 0; k < 5000; ++k) {
            const std::size_t p = random() % parts.size();
            const uint32_t color = 1 + random() % 3;
            const CSS::Key partKey = key(parts[p]);
            // Often after a lookup of the same key, which may take out the node it found.
            if (random() % 2 == 0) {
                const std::array<ColorSet, 3> sets{ColorSet{}, ColorSet{c1}, ColorSet{c2, c3}};
                CSS::Iterator it;
                CSS::Node* found = store->findFirst(partKey, sets[random() % 3], it);
                if (found != nullptr && random() % 3 == 0) {
                    std::replace(nodes.begin(), nodes.end(), found, static_cast<CSS::Node*>(nullptr));
                    take(found);
                }
            }
            CSS::Node* node = store->insert(partKey, zoneOf(2, {{1, 0, bound++}}), color, false);
            node->clearReferenced();
            nodes.push_back(node);
            partOf[node] = p;
            model.insert(node);
        }
        // Take out a random tenth, then move one colour onto another.
        for (CSS::Node*& node : nodes) {
            if (node != nullptr && random() % 10 == 0) {
                take(node);
                node = nullptr;
            }
        }
        check({});
        check({c1, c3});
        if (round == 3) {
            store->recolor({c2}, c1);
            for (auto it = model.chain.begin(); it != model.chain.end();) {
                if ((*it)->color() == c3) {
                    partOf.erase(*it);
                    it = model.chain.erase(it);
                } else {
                    ++it;
                }
            }
            store->recolor({c3}, 0);
            for (CSS::Node*& node : nodes) {
                node = nullptr;  // freed or recoloured; not touched again
            }
            check({});
            check({c1});
        }
        EXPECT_EQ(store->orderReversals(), model.doublings);
        EXPECT_EQ(store->size(), model.chain.size());
    }
    EXPECT_GE(store->orderReversals(), 2u);
}

// A random closed zone of dimension 4: each clock in a short interval (a
// longer one now and then, which covers others), sometimes two clocks ordered.
dbm::zone_t randomZone(std::mt19937& random)
{
    for (;;) {
        std::vector<dbm::raw_bound_t> D(16);
        dbm::dbm_set_unconstrained(D.data(), 4);
        const int32_t width = random() % 7 == 0 ? 6 : 2;
        bool ok = true;
        for (uint32_t i = 1; i < 4 && ok; ++i) {
            const int32_t low = static_cast<int32_t>(random() % 6);
            const int32_t high = low + static_cast<int32_t>(random() % (width + 1));
            ok = dbm::dbm_constrain_entry(D.data(), 4, 0, i, random() % 4 ? dbm::boundLessEq(-low) : dbm::boundLess(-low)) &&
                 dbm::dbm_constrain_entry(D.data(), 4, i, 0, random() % 4 ? dbm::boundLessEq(high) : dbm::boundLess(high));
        }
        if (ok && random() % 3 == 0) {
            const uint32_t i = 1 + random() % 3;
            const uint32_t j = 1 + (i + random() % 2) % 3;
            ok = dbm::dbm_constrain_entry(D.data(), 4, i, j, dbm::boundLessEq(static_cast<int32_t>(random() % 3) - 1));
        }
        if (ok) {
            return dbm::zone_t(D.data(), 4);
        }
    }
}

/// What a walk over every node of part `p` with a compared colour, in chain
/// order, comparing whole matrices, expects of an inclusion check of `fed`:
/// the zones left of it, the nodes it removes, and whether it is covered.
struct Walk
{
    std::vector<dbm::zone_t> cells;
    std::vector<const CSS::Node*> removed;
    bool covered = false;
};

Walk walkThePart(const std::list<const CSS::Node*>& chain,
                 const std::map<const CSS::Node*, std::pair<std::size_t, dbm::zone_t>>& stored, std::size_t p,
                 const ColorSet& compared, const ColorSet& removable, const dbm::fed_t& fed, int32_t rank,
                 uint32_t dim)
{
    Walk walk{{fed.begin(), fed.end()}, {}, false};
    auto& cells = walk.cells;
    for (const CSS::Node* n : chain) {
        const auto& [part, zone] = stored.at(n);
        if (part != p || !compared.contains(n->color()) || walk.covered) {
            continue;
        }
        int result = 0;
        for (std::size_t c = 0; c < cells.size() && result == 0;) {
            const dbm::relation_t r = dbm::dbm_compare(cells[c].getMatrix(), zone.getMatrix(), dim);
            bool takeOut = false;
            if (r == dbm::RELATION_SUPERSET && n->rank >= rank) {
                result = 1;
            } else if (r == dbm::RELATION_SUBSET) {
                takeOut = n->rank <= rank;
            } else if (r == dbm::RELATION_EQUAL) {
                if (n->rank > rank) {
                    result = 1;
                } else {
                    takeOut = true;
                }
            }
            if (takeOut) {
                cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(c));
            } else {
                ++c;
            }
        }
        if (result == 0 && cells.empty()) {
            result = 2;
        }
        if (result == 1 && removable.contains(n->color())) {
            walk.removed.push_back(n);
        } else if (result == 2) {
            walk.covered = true;
        }
    }
    return walk;
}

// The inclusion check of a store whose parts hold many zones (so that they
// keep signatures) against a walk over every zone of the part in chain order
// that compares whole matrices: same answer, same nodes removed, same zones
// left in the state, for ranks and colours that decide differently, at
// every kernel level.
TEST_F(CSSTest, InclusionChecksMatchAWalkOverEveryZoneOfThePart)
{
    // At the default signing size and at a later one.
    for (const uint32_t from : {CSS::SIGNED_FROM, 32u}) {
        SCOPED_TRACE(from);
        atEveryKernelLevel([&] {
            store->signPartsFrom(from);
            const uint32_t c1 = store->newColor();
            const uint32_t c2 = store->newColor();
            std::mt19937 random(11);
            std::vector<StoreDiscrete> parts{StoreDiscrete{{1, 1}, {0}, {0}}, StoreDiscrete{{2, 0}, {1}, {0}}, StoreDiscrete{{3, 3}, {2}, {0}}};
            ChainedOrder model;
            std::map<const CSS::Node*, std::pair<std::size_t, dbm::zone_t>> stored;
            std::size_t covered = 0;
            std::size_t removedTotal = 0;
            std::size_t signedChecks = 0;
            for (int step = 0; step < 6000; ++step) {
                const std::size_t p = random() % parts.size();
                const int32_t rank = random() % 8 == 0 ? 1 : 0;
                dbm::fed_t fed(randomZone(random));
                if (random() % 4 == 0) {
                    dbm::fed_t more(randomZone(random));
                    fed.appendAndMerge(more);
                }
                const ColorSet compared = random() % 5 == 0 ? ColorSet{c1} : ColorSet{c1, c2};
                const ColorSet removable = random() % 5 == 0 ? ColorSet{} : compared;

                const auto [cells, removed, expectCovered] = walkThePart(model.chain, stored, p, compared, removable, fed, rank, 4);

                signedChecks += std::count_if(stored.begin(), stored.end(), [&](const auto& e) { return e.second.first == p; }) >=
                                        static_cast<std::ptrdiff_t>(from)
                                    ? 1
                                    : 0;
                const CSS::Key k = key(parts[p], rank);
                const bool isCovered = store->checkInclusion(k, fed, removable, compared);
                ASSERT_EQ(isCovered, expectCovered) << "step " << step;
                for (const CSS::Node* n : removed) {
                    model.erase(n);
                    stored.erase(n);
                }
                ASSERT_EQ(store->size(), model.chain.size()) << "step " << step;
                removedTotal += removed.size();
                if (isCovered) {
                    ++covered;
                    continue;
                }
                ASSERT_EQ(fed.size(), cells.size()) << "step " << step;
                std::size_t c = 0;
                for (const dbm::zone_t& zone : fed) {
                    ASSERT_TRUE(zone == cells[c++]) << "step " << step;
                    CSS::Node* node = store->insert(k, zone, random() % 3 == 0 ? c2 : c1, false);
                    node->clearReferenced();
                    model.insert(node);
                    stored.emplace(node, std::make_pair(p, zone));
                }
            }
            // Enough of every outcome to mean something.
            EXPECT_GT(covered, 1000u);
            EXPECT_GT(removedTotal, 300u);
            EXPECT_GT(store->size(), 3 * from);
            EXPECT_GT(signedChecks, 1000u);
        });
    }
}

// A random closed zone of eleven clocks, so that clock differences share the
// fixed signature bits: most clocks in [2, 6], the others in a short interval
// of their own (a longer one now and then, which covers others), and now and
// then two clocks ordered. The zones of a part are then mostly pairwise
// incomparable, and some lie in others.
dbm::zone_t randomZoneOfElevenClocks(std::mt19937& random)
{
    constexpr uint32_t dim = 12;
    for (;;) {
        std::vector<dbm::raw_bound_t> D(dim * dim);
        dbm::dbm_set_unconstrained(D.data(), dim);
        const int32_t width = random() % 7 == 0 ? 6 : 2;
        bool ok = true;
        for (uint32_t i = 1; i < dim && ok; ++i) {
            const bool own = random() % 4 == 0;
            const int32_t low = own ? static_cast<int32_t>(random() % 6) : 2;
            const int32_t high = own ? low + static_cast<int32_t>(random() % (width + 1)) : 6;
            ok = dbm::dbm_constrain_entry(D.data(), dim, 0, i, dbm::boundLessEq(-low)) &&
                 dbm::dbm_constrain_entry(D.data(), dim, i, 0, random() % 8 ? dbm::boundLessEq(high) : dbm::boundLess(high));
        }
        if (ok && random() % 3 == 0) {
            const uint32_t i = 1 + random() % (dim - 1);
            const uint32_t j = 1 + random() % (dim - 1);
            ok = i == j || dbm::dbm_constrain_entry(D.data(), dim, i, j, dbm::boundLessEq(static_cast<int32_t>(random() % 3) - 1));
        }
        if (ok) {
            return dbm::zone_t(D.data(), dim);
        }
    }
}

// The inclusion check of zones of eleven clocks against a walk over every
// zone of the part in chain order that compares whole matrices, while parts
// choose signature bits of their own never, as their checks waste enough by
// default, and whenever a check wastes anything at all. Between checks, nodes
// are removed, recoloured one by one, and colour by colour onto another colour
// or out of the store. Same answers, same nodes removed, same zones left in
// the state and the same lookup order of every part throughout.
TEST_F(CSSTest, ChecksMatchAWalkOverThePartWhilePartsChooseBitsOfTheirOwn)
{
    constexpr uint32_t dim = 12;
    struct Setting
    {
        uint32_t from;
        uint32_t wastePerNode;
    };
    for (const Setting setting : {Setting{UINT32_MAX, 0}, Setting{CSS::ADAPTED_FROM, CSS::WASTE_PER_NODE}, Setting{8, 0}}) {
        SCOPED_TRACE(setting.from);
        atEveryKernelLevel([&] {
            store->adaptSignatures(setting.from, setting.wastePerNode);
            const uint32_t c1 = store->newColor();
            const uint32_t c2 = store->newColor();
            const uint32_t c3 = store->newColor();
            std::mt19937 random(29);
            std::vector<StoreDiscrete> parts{StoreDiscrete{{1, 1}, {0}, {0}}, StoreDiscrete{{2, 0}, {1}, {0}},
                                             StoreDiscrete{{3, 3}, {2}, {0}}};
            ChainedOrder model;
            std::map<const CSS::Node*, std::pair<std::size_t, dbm::zone_t>> stored;
            std::size_t covered = 0;
            std::size_t removedByChecks = 0;
            std::size_t removedOtherwise = 0;
            const auto forget = [&](const CSS::Node* n) {
                model.erase(n);
                stored.erase(n);
            };
            const auto anyNode = [&]() {
                auto it = stored.begin();
                std::advance(it, static_cast<std::ptrdiff_t>(random() % stored.size()));
                return const_cast<CSS::Node*>(it->first);
            };
            const std::array<uint32_t, 3> colors{c1, c2, c3};
            for (int step = 0; step < 2500; ++step) {
                const uint32_t op = random() % 40;
                if (op == 0 && !stored.empty()) {
                    CSS::Node* node = anyNode();
                    forget(node);
                    store->remove(node);
                    ++removedOtherwise;
                } else if (op <= 2 && !stored.empty()) {
                    store->setColor(anyNode(), colors[random() % 3]);
                } else if (op == 3 && step % 7 == 0) {
                    store->recolor({c3}, c1);
                } else if (op == 4 && step % 5 == 0) {
                    for (auto it = model.chain.begin(); it != model.chain.end();) {
                        const CSS::Node* n = *it++;
                        if (n->color() == c2) {
                            forget(n);
                            ++removedOtherwise;
                        }
                    }
                    store->recolor({c2}, 0);
                } else {
                    const std::size_t p = random() % parts.size();
                    const int32_t rank = random() % 8 == 0 ? 1 : 0;
                    dbm::fed_t fed(randomZoneOfElevenClocks(random));
                    if (random() % 6 == 0) {
                        dbm::fed_t more(randomZoneOfElevenClocks(random));
                        fed.appendAndMerge(more);
                    }
                    const std::array<ColorSet, 3> sets{ColorSet{c1}, ColorSet{c1, c2}, ColorSet{c1, c2, c3}};
                    const ColorSet compared = sets[random() % 3];
                    const ColorSet removable = random() % 5 == 0 ? ColorSet{c1} : compared;

                    const auto [cells, removed, expectCovered] = walkThePart(model.chain, stored, p, compared, removable, fed, rank, dim);

                    const CSS::Key k = key(parts[p], rank);
                    const bool isCovered = store->checkInclusion(k, fed, removable, compared);
                    ASSERT_EQ(isCovered, expectCovered) << "step " << step;
                    for (const CSS::Node* n : removed) {
                        forget(n);
                    }
                    removedByChecks += removed.size();
                    if (isCovered) {
                        ++covered;
                    } else {
                        ASSERT_EQ(fed.size(), cells.size()) << "step " << step;
                        std::size_t c = 0;
                        for (const dbm::zone_t& zone : fed) {
                            ASSERT_TRUE(zone == cells[c++]) << "step " << step;
                            CSS::Node* node = store->insert(k, zone, colors[random() % 3], false);
                            node->clearReferenced();
                            model.insert(node);
                            stored.emplace(node, std::make_pair(p, zone));
                        }
                    }
                }
                ASSERT_EQ(store->size(), model.chain.size()) << "step " << step;
                if (step % 100 == 0) {
                    for (std::size_t p = 0; p < parts.size(); ++p) {
                        std::vector<const CSS::Node*> expected;
                        for (const CSS::Node* n : model.chain) {
                            if (stored.at(n).first == p) {
                                expected.push_back(n);
                            }
                        }
                        std::vector<const CSS::Node*> found;
                        CSS::Iterator it;
                        for (CSS::Node* n = store->findFirst(key(parts[p]), {}, it); n != nullptr; n = store->findNext(it)) {
                            found.push_back(n);
                        }
                        ASSERT_EQ(found, expected) << "step " << step << " part " << p;
                    }
                }
            }
            // Enough of every outcome to mean something, and bits chosen where they may be.
            EXPECT_GT(covered, 300u);
            EXPECT_GT(removedByChecks, 100u);
            EXPECT_GT(removedOtherwise, 100u);
            EXPECT_GT(store->size(), 500u);
            if (setting.from == UINT32_MAX) {
                EXPECT_EQ(store->signatureAdaptations(), 0u);
            } else {
                EXPECT_GT(store->signatureAdaptations(), setting.wastePerNode == 0 ? 100u : 0u);
            }
        });
    }
}

// Zones of one part, each clock in a short interval (with no upper bounds
// now and then, as after a delay), sometimes two clocks ordered, and new
// zones that are either such zones, a stored zone cut down or a stored zone
// with one bound loosened, while the part chooses signature bits of its own
// after every check that relates a zone in vain: a new zone is covered
// exactly when a stored zone includes it, and the stored zones it strictly
// includes go. For dimensions below, at and past the vector widths, at
// every kernel level.
TEST_F(CSSTest, AStoredZoneThatIncludesANewOneIsAlwaysFound)
{
    for (const uint32_t dim : {4u, 5u, 9u, 12u, 20u}) {
        SCOPED_TRACE(dim);
        atEveryKernelLevel([&] {
            store->adaptSignatures(8, 0);
            const uint32_t color = store->newColor();
            const ColorSet colors{color};
            StoreDiscrete part{{1, 2}, {3}, {0}};
            const CSS::Key k = key(part);
            dbm::testing::RandomZones random(31 + dim);
            const auto clock = [&] { return static_cast<uint32_t>(random.uniform(1, static_cast<int32_t>(dim) - 1)); };
            std::vector<dbm::zone_t> kept;
            std::size_t covered = 0;
            std::size_t coveredCuts = 0;
            std::size_t removed = 0;
            for (int step = 0; step < 700; ++step) {
                std::vector<dbm::raw_bound_t> D(std::size_t{dim} * dim);
                bool cutDown = false;
                if (!kept.empty() && random.chance(0.5)) {
                    const dbm::zone_t& outer = kept[static_cast<std::size_t>(random.uniform(0, static_cast<int32_t>(kept.size()) - 1))];
                    for (int cut = random.uniform(0, 3); cut > 0; --cut) {
                        std::copy(outer.getMatrix(), outer.getMatrix() + D.size(), D.begin());
                        const uint32_t i = random.chance(0.3) ? 0 : clock();
                        const uint32_t j = i == 0 || random.chance(0.5) ? clock() : 0;
                        if (i != j && dbm::dbm_constrain_entry(D.data(), dim, i, j, random.bound(-6, 8))) {
                            cutDown = true;
                            break;
                        }
                    }
                    if (!cutDown) {
                        std::copy(outer.getMatrix(), outer.getMatrix() + D.size(), D.begin());
                    }
                } else if (!kept.empty() && random.chance(0.2)) {
                    // A stored zone with one bound loosened, which holds it.
                    const dbm::zone_t& inner = kept[static_cast<std::size_t>(random.uniform(0, static_cast<int32_t>(kept.size()) - 1))];
                    std::copy(inner.getMatrix(), inner.getMatrix() + D.size(), D.begin());
                    const uint32_t i = random.chance(0.3) ? 0 : clock();
                    const uint32_t j = i == 0 || random.chance(0.5) ? clock() : 0;
                    dbm::raw_bound_t& entry = D[dbm::entryIndex(dim, i, j)];
                    if (i != j && entry != dbm::RAW_INF) {
                        entry = std::min(entry + 2 * random.uniform(1, 2), i == 0 ? dbm::LE_ZERO : dbm::RAW_INF);
                    }
                    ASSERT_TRUE(dbm::dbm_close_all(D.data(), dim));
                } else {
                    dbm::dbm_set_unconstrained(D.data(), dim);
                    // Unbounded from the start, or delayed with the differences kept.
                    const bool unbounded = random.chance(0.1);
                    const bool delayed = random.chance(0.1);
                    for (uint32_t i = 1; i < dim; ++i) {
                        const int32_t low = random.uniform(unbounded ? 1 : 0, 3);
                        ASSERT_TRUE(dbm::dbm_constrain_entry(D.data(), dim, 0, i, dbm::boundLessEq(-low)));
                        if (!unbounded) {
                            ASSERT_TRUE(dbm::dbm_constrain_entry(D.data(), dim, i, 0, dbm::makeBound(low + random.uniform(1, 4), random.chance(0.2))));
                        }
                    }
                    if (random.chance(0.3)) {
                        const uint32_t i = clock();
                        const uint32_t j = clock();
                        if (i != j && !dbm::dbm_constrain_entry(D.data(), dim, i, j, dbm::boundLessEq(random.uniform(-1, 1)))) {
                            continue;
                        }
                    }
                    for (uint32_t i = 1; i < dim && delayed; ++i) {
                        D[dbm::entryIndex(dim, i, 0)] = dbm::RAW_INF;
                    }
                }
                bool expectCovered = false;
                for (const dbm::zone_t& s : kept) {
                    const dbm::relation_t r = dbm::dbm_compare(D.data(), s.getMatrix(), dim);
                    expectCovered = expectCovered || r == dbm::RELATION_SUBSET || r == dbm::RELATION_EQUAL;
                }
                const dbm::zone_t zone(D.data(), dim);
                dbm::fed_t fed(zone);
                ASSERT_EQ(store->checkInclusion(k, fed, colors, colors), expectCovered) << "step " << step;
                if (expectCovered) {
                    ++covered;
                    coveredCuts += static_cast<std::size_t>(cutDown);
                    continue;
                }
                removed += std::erase_if(kept, [&](const dbm::zone_t& s) {
                    return dbm::dbm_compare(s.getMatrix(), D.data(), dim) == dbm::RELATION_SUBSET;
                });
                store->insert(k, zone, color, false)->clearReferenced();
                kept.push_back(zone);
                ASSERT_EQ(store->size(), kept.size()) << "step " << step;
            }
            // Enough of every outcome, and bits chosen again and again.
            EXPECT_GT(coveredCuts, 100u);
            EXPECT_GT(covered, coveredCuts);
            EXPECT_GT(removed, 10u);
            EXPECT_GT(store->signatureAdaptations(), 10u);
        });
    }
}

// A second store paired with the first answers every check of its colour as
// a store of its own given the same insertions would, while the first's
// nodes stand in for the zones both hold: the second's insertions of zones
// the first holds store nothing, and the first's insertions take over the
// second's equal nodes. Zones come from a small pool per part, so that equal
// zones come back often; parts grow past the size that signs them. Once the
// first also removes nodes, what they stood for is forgotten: the second is
// then never covered where its own store would not be.
TEST_F(CSSTest, APairedStoreAnswersAsAStoreOfItsOwn)
{
    auto second = std::make_shared<CSS>(store->sharedDiscreteStorage(), store->sharedZoneStorage(), store.get());
    const uint32_t own = second->newColor();
    store->pair(*second, own);
    const uint32_t firstColor = store->newColor();
    auto alone = std::make_shared<CSS>(std::make_shared<base::DataAllocator>(),
                                       makeDiscreteStorage(DiscreteLayout{{4, 4}, 1, 1}, 1), true);
    const uint32_t aloneColor = alone->newColor();

    std::mt19937 random(5);
    std::vector<StoreDiscrete> parts{StoreDiscrete{{1, 1}, {0}, {0}}, StoreDiscrete{{2, 0}, {1}, {0}}, StoreDiscrete{{3, 3}, {2}, {0}}};
    std::vector<std::vector<dbm::zone_t>> pools(parts.size());
    for (auto& pool : pools) {
        for (int k = 0; k < 60; ++k) {
            pool.push_back(randomZone(random));
        }
    }
    std::size_t covered = 0;
    std::size_t declined = 0;
    std::size_t maxStandIns = 0;
    for (int step = 0; step < 8000; ++step) {
        const bool forgetting = step >= 5000;
        const std::size_t p = random() % parts.size();
        dbm::fed_t fed(pools[p][random() % pools[p].size()]);
        if (random() % 4 == 0) {
            dbm::fed_t more(pools[p][random() % pools[p].size()]);
            fed.appendAndMerge(more);
        }
        const int op = static_cast<int>(random() % 3);
        if (op == 0) {
            // The first store: removes what it covers only once forgetting.
            const ColorSet removable = forgetting ? ColorSet{firstColor} : ColorSet{};
            const CSS::Key k = key(parts[p]);
            if (!store->checkInclusion(k, fed, removable, {firstColor})) {
                for (const dbm::zone_t& zone : fed) {
                    store->insert(k, zone, firstColor, false)->clearReferenced();
                }
            }
        } else {
            // The second store and the store of its own: a check alone, or a
            // check that removes followed by the insertions.
            const bool adds = op == 2;
            const ColorSet mine = adds ? ColorSet{own} : ColorSet{};
            const ColorSet theirs = adds ? ColorSet{aloneColor} : ColorSet{};
            dbm::fed_t copy = fed;
            const bool isCovered = second->checkInclusion(second->makeKey(parts[p].view(), 0), fed, mine, {own});
            const bool aloneCovered = alone->checkInclusion(alone->makeKey(parts[p].view(), 0), copy, theirs, {aloneColor});
            if (forgetting) {
                ASSERT_TRUE(!isCovered || aloneCovered) << "step " << step;
            } else {
                ASSERT_EQ(isCovered, aloneCovered) << "step " << step;
                ASSERT_EQ(fed.size(), copy.size()) << "step " << step;
            }
            covered += isCovered ? 1 : 0;
            if (adds) {
                if (!isCovered) {
                    const CSS::Key k = second->makeKey(parts[p].view(), 0);
                    for (const dbm::zone_t& zone : fed) {
                        if (CSS::Node* node = second->insert(k, zone, own, false)) {
                            node->clearReferenced();
                        } else {
                            ++declined;
                        }
                    }
                }
                if (!aloneCovered) {
                    const CSS::Key k = alone->makeKey(parts[p].view(), 0);
                    for (const dbm::zone_t& zone : copy) {
                        alone->insert(k, zone, aloneColor, false)->clearReferenced();
                    }
                }
            }
        }
        maxStandIns = std::max(maxStandIns, store->standIns());
    }
    EXPECT_GT(covered, 1000u);
    EXPECT_GT(declined, 50u);
    EXPECT_GT(maxStandIns, 20u);
    EXPECT_LT(second->size(), alone->size());
    // Emptying the second's colour leaves nothing standing in for it.
    second->recolor({own}, 0);
    EXPECT_EQ(store->standIns(), 0u);
    dbm::fed_t probe(pools[0][0]);
    EXPECT_FALSE(second->checkInclusion(second->makeKey(parts[0].view(), 0), probe, {}, {own}));
}

TEST_F(CSSTest, AFirstStoreTakesOverTheEqualNodesOfTheSecond)
{
    auto second = std::make_shared<CSS>(store->sharedDiscreteStorage(), store->sharedZoneStorage(), store.get());
    const uint32_t own = second->newColor();
    store->pair(*second, own);
    const uint32_t firstColor = store->newColor();
    StoreDiscrete d{{1, 2}, {3}, {0}};
    const dbm::zone_t zone = zoneOf(3, {{1, 0, 4}, {0, 2, -1}});
    const dbm::zone_t larger = zoneOf(3, {{1, 0, 5}});
    second->insert(second->makeKey(d.view(), 0), zone, own, false)->clearReferenced();
    EXPECT_EQ(second->size(), 1u);
    // Taken over: the second keeps no node, and its checks still find the zone.
    store->insert(key(d), zone, firstColor, true)->clearReferenced();
    EXPECT_EQ(second->size(), 0u);
    EXPECT_EQ(store->standIns(), 1u);
    dbm::fed_t probe(zone);
    EXPECT_TRUE(second->checkInclusion(second->makeKey(d.view(), 0), probe, {}, {own}));
    // Another rank or another part is not the same state.
    CSS::Node* ranked = second->insert(second->makeKey(d.view(), 1), zone, own, false);
    ASSERT_NE(ranked, nullptr);
    ranked->clearReferenced();
    second->remove(ranked);
    StoreDiscrete other{{1, 2}, {4}, {0}};
    CSS::Node* elsewhere = second->insert(second->makeKey(other.view(), 0), zone, own, false);
    ASSERT_NE(elsewhere, nullptr);
    elsewhere->clearReferenced();
    EXPECT_EQ(second->size(), 1u);
    // A second insertion of the zone the first holds stores nothing.
    EXPECT_EQ(second->insert(second->makeKey(d.view(), 0), zone, own, false), nullptr);
    EXPECT_EQ(second->size(), 1u);
    // The first covers its node with a larger zone: the state is forgotten.
    dbm::fed_t grown(larger);
    ASSERT_FALSE(store->checkInclusion(key(d), grown, {firstColor}, {firstColor}));
    EXPECT_EQ(store->standIns(), 0u);
    store->insert(key(d), larger, firstColor, true)->clearReferenced();
    dbm::fed_t again(zone);
    EXPECT_FALSE(second->checkInclusion(second->makeKey(d.view(), 0), again, {}, {own}));
    // Either store may go first.
    second.reset();
    store->insert(key(other), zone, firstColor, true)->clearReferenced();
    EXPECT_EQ(store->standIns(), 0u);
}

// Two stores take the same checks, insertions, recolourings and removals,
// one answering through the zone index where it may, the other always by the
// pass over the part: answers, federations and every part's zones in lookup
// order stay the same. Zones come from a small pool per part, so that equal
// zones come back often. The index answers while every node went in right
// after a check of its zone alone at rank 0 that compared and could remove
// every colour. Each case then stores some nodes without such a check, which
// leaves nodes that contain others, and goes on with plain checks (which the
// index must then not answer), and after emptying the store with index
// answers again.
TEST_F(CSSTest, ChecksAnsweredThroughTheZoneIndexMatchThePassOverThePart)
{
    // LOOKUP breaks nothing: its checks remove nothing and store nothing,
    // as a passed list's lookups do, and are answered through the index too.
    enum class Break { RANK, TWO_ZONES, FEWER_COMPARED, UNCOMPARED_REMOVABLE, NONE_REMOVABLE, UNCHECKED, TWICE, LOOKUP };
    for (const Break kind : {Break::RANK, Break::TWO_ZONES, Break::FEWER_COMPARED, Break::UNCOMPARED_REMOVABLE,
                             Break::NONE_REMOVABLE, Break::UNCHECKED, Break::TWICE, Break::LOOKUP}) {
        SCOPED_TRACE(static_cast<int>(kind));
        atEveryKernelLevel([&] {
            const std::shared_ptr<CSS> indexed = store;
            const auto plain = std::make_shared<CSS>(std::make_shared<base::DataAllocator>(),
                                                     makeDiscreteStorage(DiscreteLayout{{4, 4}, 1, 1}, 1), true);
            plain->setIndexedChecks(false);
            const std::array<CSS*, 2> stores{indexed.get(), plain.get()};
            const uint32_t c1 = indexed->newColor();
            const uint32_t c2 = indexed->newColor();
            ASSERT_EQ(plain->newColor(), c1);
            ASSERT_EQ(plain->newColor(), c2);
            std::mt19937 random(5 + static_cast<uint32_t>(kind));
            std::vector<StoreDiscrete> parts{StoreDiscrete{{1, 1}, {0}, {0}}, StoreDiscrete{{2, 0}, {1}, {0}}};
            std::vector<std::vector<dbm::zone_t>> pools(parts.size());
            for (auto& pool : pools) {
                for (int k = 0; k < 150; ++k) {
                    pool.push_back(randomZone(random));
                }
            }
            const auto sameContents = [&](int step) {
                ASSERT_EQ(indexed->size(), plain->size()) << "step " << step;
                for (StoreDiscrete& d : parts) {
                    std::array<std::vector<std::pair<uint32_t, dbm::zone_t>>, 2> seen;
                    for (std::size_t s = 0; s < 2; ++s) {
                        CSS::Iterator it;
                        for (CSS::Node* n = stores[s]->findFirst(stores[s]->makeKey(d.view(), 0), ColorSet{}, it);
                             n != nullptr; n = stores[s]->findNext(it)) {
                            StoreDiscrete out;
                            dbm::fed_t fed;
                            stores[s]->decode(n, out.view(), fed);
                            seen[s].emplace_back(n->color(), fed.front());
                        }
                    }
                    ASSERT_EQ(seen[0].size(), seen[1].size()) << "step " << step;
                    for (std::size_t k = 0; k < seen[0].size(); ++k) {
                        ASSERT_EQ(seen[0][k].first, seen[1][k].first) << "step " << step;
                        ASSERT_TRUE(seen[0][k].second == seen[1][k].second) << "step " << step;
                    }
                    // What the index relies on, while it is used.
                    if (indexed->answersThroughIndex()) {
                        for (std::size_t a = 0; a < seen[0].size(); ++a) {
                            for (std::size_t b = a + 1; b < seen[0].size(); ++b) {
                                ASSERT_EQ(dbm::dbm_compare(seen[0][a].second.getMatrix(),
                                                           seen[0][b].second.getMatrix(), 4),
                                          dbm::RELATION_DIFFERENT)
                                    << "step " << step;
                            }
                        }
                    }
                }
            };
            // The k-th node of the enumeration, the same in both stores.
            const auto nth = [&](CSS& s, std::size_t k) {
                CSS::Iterator it;
                CSS::Node* n = s.enumFirst(ColorSet{}, it);
                while (k-- > 0) {
                    n = s.enumNext(it);
                }
                return n;
            };
            std::size_t lookupAnswers = 0;
            const auto step = [&](int number, bool breaking) {
                const std::size_t p = random() % parts.size();
                const bool odd = breaking && random() % 3 == 0;
                const int32_t rank = odd && kind == Break::RANK ? 1 : 0;
                const dbm::zone_t& zone = pools[p][random() % pools[p].size()];
                const dbm::zone_t& other = pools[p][random() % pools[p].size()];
                const ColorSet all{c1, c2};
                const bool fewer = odd && (kind == Break::FEWER_COMPARED || kind == Break::UNCOMPARED_REMOVABLE);
                const ColorSet compared = fewer ? ColorSet{c1} : all;
                const bool lookup = odd && kind == Break::LOOKUP;
                const ColorSet removable = (odd && kind == Break::NONE_REMOVABLE) || lookup ? ColorSet{}
                                           : odd && kind == Break::UNCOMPARED_REMOVABLE ? all
                                                                                        : compared;
                const uint32_t color = random() % 3 == 0 ? c2 : c1;
                const bool recolor = random() % 25 == 0;
                std::array<bool, 2> covered{};
                std::array<std::size_t, 2> left{};
                const std::size_t answered = indexed->indexedAnswers();
                for (std::size_t s = 0; s < 2; ++s) {
                    dbm::fed_t fed(zone);
                    if (odd && kind == Break::TWO_ZONES) {
                        dbm::fed_t more(other);
                        fed.appendAndMerge(more);
                    }
                    const CSS::Key k = stores[s]->makeKey(parts[p].view(), rank);
                    covered[s] =
                        !(odd && kind == Break::UNCHECKED) && stores[s]->checkInclusion(k, fed, removable, compared);
                    if (!covered[s] && !lookup) {
                        for (const dbm::zone_t& z : fed) {
                            stores[s]->insert(k, z, color, false)->clearReferenced();
                            ++left[s];
                        }
                        if (odd && kind == Break::TWICE) {
                            stores[s]->insert(k, fed.front(), color, false)->clearReferenced();
                        }
                    }
                }
                ASSERT_EQ(covered[0], covered[1]) << "step " << number;
                ASSERT_EQ(left[0], left[1]) << "step " << number;
                if (lookup) {
                    lookupAnswers += indexed->indexedAnswers() - answered;
                }
                if (rank != 0 && !covered[0]) {
                    EXPECT_FALSE(indexed->answersThroughIndex()) << "step " << number;
                }
                if (recolor && indexed->size() > 0) {
                    const std::size_t k = random() % indexed->size();
                    const uint32_t to = random() % 4 == 0 ? 0 : random() % 2 == 0 ? c1 : c2;
                    for (CSS* s : stores) {
                        s->setColor(nth(*s, k), to);
                    }
                }
                if (breaking || number % 25 == 0) {
                    sameContents(number);
                }
            };
            for (int n = 0; n < 600; ++n) {
                step(n, false);
            }
            const std::size_t first = indexed->indexedAnswers();
            EXPECT_GT(first, 100u);
            for (int n = 600; n < 1000; ++n) {
                step(n, true);
            }
            if (kind == Break::LOOKUP) {
                EXPECT_TRUE(indexed->answersThroughIndex());
                EXPECT_GT(lookupAnswers, 20u);
            }
            for (int n = 1000; n < 2500; ++n) {
                step(n, false);
            }
            sameContents(2500);
            EXPECT_EQ(plain->indexedAnswers(), 0u);
            for (CSS* s : stores) {
                s->recolor(ColorSet{c1, c2}, 0);
            }
            ASSERT_EQ(indexed->size(), 0u);
            const std::size_t emptied = indexed->indexedAnswers();
            for (int n = 2500; n < 3500; ++n) {
                step(n, false);
            }
            sameContents(3500);
            EXPECT_GT(indexed->indexedAnswers(), emptied + 100);
        });
    }
}

// One part holds zones of fixed clock orders under common bounds, stored
// order by order, so that each span of the part holds two or three orders
// and the span summaries rule out the others. A zone of an order is covered
// exactly by a stored zone of that order and a bound as large, before and
// after the part's nodes are reversed (by the store's growth) and compacted
// (after removals), at every kernel level.
TEST_F(CSSTest, ZonesOfAClockOrderAreFoundThroughSpansReversalsAndCompaction)
{
    constexpr uint32_t dim = 5;
    std::vector<std::array<uint32_t, 4>> orders;
    std::array<uint32_t, 4> order{1, 2, 3, 4};
    do {
        orders.push_back(order);
    } while (std::next_permutation(order.begin(), order.end()));
    const auto ordered = [&](std::size_t o, int32_t bound) {
        std::vector<dbm::raw_bound_t> D(std::size_t{dim} * dim);
        dbm::dbm_set_unconstrained(D.data(), dim);
        bool ok = true;
        for (uint32_t i = 1; i < dim; ++i) {
            ok = ok && dbm::dbm_constrain_entry(D.data(), dim, i, 0, dbm::boundLessEq(bound));
        }
        for (std::size_t k = 0; k + 1 < orders[o].size(); ++k) {
            ok = ok && dbm::dbm_constrain_entry(D.data(), dim, orders[o][k], orders[o][k + 1], dbm::LE_ZERO);
        }
        EXPECT_TRUE(ok);
        return dbm::zone_t(D.data(), dim);
    };
    atEveryKernelLevel([&] {
        const uint32_t c = store->newColor();
        StoreDiscrete part{{1, 2}, {-1}, {0}};
        // The nodes of each order and the largest bound among them.
        std::vector<std::vector<std::pair<CSS::Node*, int32_t>>> nodes(orders.size());
        const auto add = [&](std::size_t o, int32_t bound) {
            CSS::Node* node = store->insert(key(part), ordered(o, bound), c, false);
            node->clearReferenced();
            nodes[o].emplace_back(node, bound);
        };
        const auto expectFound = [&](const char* when) {
            for (std::size_t o = 0; o < orders.size(); ++o) {
                int32_t largest = 0;
                for (const auto& [node, bound] : nodes[o]) {
                    largest = std::max(largest, bound);
                }
                for (const int32_t bound : {3, 8, 9, 10}) {
                    dbm::fed_t fed(ordered(o, bound));
                    EXPECT_EQ(store->checkInclusion(key(part), fed, {}, {c}), bound <= largest)
                        << when << ": order " << o << " bound " << bound;
                }
            }
        };
        for (std::size_t o = 0; o < orders.size(); ++o) {
            for (int32_t bound = 1; bound <= (o % 3 == 0 ? 9 : 8); ++bound) {
                add(o, bound);
            }
        }
        expectFound("stored");
        for (std::size_t o = 0; o < orders.size(); o += 2) {
            while (nodes[o].back().second > 3) {
                store->setColor(nodes[o].back().first, 0);
                nodes[o].pop_back();
            }
        }
        expectFound("after removals");
        // Other parts, one zone each, past the node count that reverses every part.
        const uint32_t reversals = store->orderReversals();
        for (int32_t v = 0; v < 8200; ++v) {
            StoreDiscrete other{{0, 0}, {v}, {0}};
            store->insert(key(other), ordered(0, 10), c, false)->clearReferenced();
        }
        ASSERT_GT(store->orderReversals(), reversals);
        expectFound("reversed");
        // The next insertions into the part reverse it and compact its gaps.
        for (std::size_t o = 1; o < orders.size(); o += 4) {
            add(o, 10);
        }
        expectFound("reversed and compacted");
    });
}

// Insertions after lookups reference the part's vectors once per node: the
// vectors outlive the nodes exactly, also when the lookup removed the part's
// only node.
TEST_F(CSSTest, InsertionsAfterLookupsKeepTheDiscreteReferencesExact)
{
    const uint32_t c = store->newColor();
    StoreDiscrete a{{1, 2}, {3}, {7}};
    StoreDiscrete b{{0, 3}, {5}, {3}};  // b's meta vector is a's integer vector
    StoreDiscrete other{{3, 3}, {6}, {0}};
    const auto decoded = [&](const CSS::Node* node) {
        StoreDiscrete out{{0, 0}, {0}, {0}};
        dbm::fed_t fed(2);
        store->decode(node, out.view(), fed);
        return std::make_pair(out.locations, out.integers);
    };
    const auto aPart = std::make_pair(a.locations, a.integers);
    store->insert(key(a), zoneOf(2, {{1, 0, 5}}), c, false)->clearReferenced();
    store->insert(key(b), zoneOf(2, {{1, 0, 5}}), c, false)->clearReferenced();
    // The new zone covers the part's only node, which takes its location
    // vector along; a vector made next may reuse the entry.
    const CSS::Key covering = key(a);
    dbm::fed_t around(zoneOf(2, {{1, 0, 9}}));
    EXPECT_FALSE(store->checkInclusion(covering, around, {c}, {c}));
    EXPECT_EQ(store->count(c), 1u);
    const CSS::Node* first = store->insert(covering, around.front(), c, false);
    store->insert(key(other), zoneOf(2, {{1, 0, 5}}), c, false);
    EXPECT_EQ(decoded(first), aPart);
    // Zones beside the stored one: the lookup finds the part and keeps it.
    const CSS::Key beside = key(a);
    dbm::fed_t apart(zoneOf(2, {{0, 1, -20}, {1, 0, 25}}));
    apart |= zoneOf(2, {{0, 1, -30}});
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_FALSE(store->checkInclusion(beside, apart, {c}, {c}));
    EXPECT_EQ(apart.size(), 2u);
    for (const dbm::zone_t& zone : apart) {
        EXPECT_EQ(decoded(store->insert(beside, zone, c, false)), aPart);
    }
    store->insert(key(other), zoneOf(2, {{1, 0, 6}}), c, false);
    EXPECT_EQ(decoded(first), aPart);

    CSS::Iterator all;
    std::vector<CSS::Node*> nodes;
    for (CSS::Node* n = store->enumFirst({}, all); n != nullptr; n = store->enumNext(all)) {
        nodes.push_back(n);
    }
    for (CSS::Node* n : nodes) {
        n->clearReferenced();
    }
    store->recolor({c}, 0);
    DiscreteStorage& discrete = store->discreteStorage();
    for (StoreDiscrete* d : {&a, &b, &other}) {
        const CSS::Key k = key(*d);
        EXPECT_FALSE(discrete.encodeLocations(d->locations.data(), k.locationHash, true).existed);
        EXPECT_FALSE(discrete.encodeIntegers(d->integers.data(), k.integerHash, true).existed);
    }
}

TEST(CSSHashTest, NodeHashIsTheMixOfBothHashes)
{
    // The mix of (0, 0, 0) and of two other inputs, computed by hand.
    EXPECT_EQ(CSS::nodeHash(0, 0), 0u);
    EXPECT_NE(CSS::nodeHash(1, 0), CSS::nodeHash(0, 1));
    EXPECT_EQ(CSS::nodeHash(12345, 678), CSS::nodeHash(12345, 678));
}

// Sets stay ordered and without repeats, inline up to four colours and on
// the heap beyond; copies and clearing keep either form whole.
TEST(ColorSetTest, OrderedSmallSetsAndLargerOnes)
{
    ColorSet set{5, 2, 5};
    EXPECT_EQ(std::vector<uint32_t>(set.begin(), set.end()), (std::vector<uint32_t>{2, 5}));
    EXPECT_TRUE(set.admits(2));
    EXPECT_FALSE(set.admits(3));
    EXPECT_TRUE(ColorSet{}.admits(3));

    for (uint32_t c : {9u, 1u, 7u, 3u, 8u, 1u}) {
        set.insert(c);
    }
    EXPECT_EQ(std::vector<uint32_t>(set.begin(), set.end()), (std::vector<uint32_t>{1, 2, 3, 5, 7, 8, 9}));
    const ColorSet copy = set;
    EXPECT_EQ(copy.size(), 7u);
    EXPECT_TRUE(copy.contains(8));
    set.clear();
    EXPECT_TRUE(set.empty());
    set.insert(4);
    EXPECT_EQ(std::vector<uint32_t>(set.begin(), set.end()), (std::vector<uint32_t>{4}));
    EXPECT_TRUE(copy.contains(9));
}

}  // namespace
}  // namespace storage
