#include "storage/css.h"

#include "base/exceptions.h"
#include "tests/storage/support/zones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <vector>

namespace storage {
namespace {

using testing::zoneOf;

/// A discrete state of two processes, one integer and one meta variable.
struct Discrete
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

    CSS::Key key(Discrete& d, int32_t rank = 0) { return store->makeKey(d.view(), rank); }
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
    Discrete d{{1, 3}, {7}, {-2}};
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

    Discrete out{{0, 0}, {0}, {0}};
    dbm::fed_t fed(3);
    store->decode(node, out.view(), fed);
    EXPECT_EQ(out.locations, d.locations);
    EXPECT_EQ(out.integers, d.integers);
    EXPECT_EQ(out.metas, d.metas);
    ASSERT_EQ(fed.size(), 1u);
    EXPECT_TRUE(fed.front() == z);

    store->releaseMetas(node);
    EXPECT_EQ(node->metas, 0u);
    out.metas[0] = 99;
    store->decode(node, out.view(), fed);
    EXPECT_EQ(out.metas[0], 99);  // a zero handle leaves the part alone
}

TEST_F(CSSTest, LookupsMatchLocationsAndIntegersButNotMetas)
{
    const uint32_t c1 = store->newColor();
    const uint32_t c2 = store->newColor();
    Discrete a{{1, 2}, {3}, {10}};
    Discrete sameButMeta{{1, 2}, {3}, {11}};
    Discrete other{{1, 2}, {4}, {10}};
    store->insert(key(a), zoneOf(2, {{1, 0, 1}}), c1, false);
    store->insert(key(a), zoneOf(2, {{1, 0, 2}}), c2, false);
    store->insert(key(other), zoneOf(2, {{1, 0, 3}}), c1, false);

    const auto countFound = [&](Discrete& d, const ColorSet& colors) {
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
    Discrete absent{{0, 0}, {3}, {0}};
    EXPECT_EQ(countFound(absent, {}), 0);
}

TEST_F(CSSTest, RelateAndEliminateWithRanks)
{
    const uint32_t c = store->newColor();
    Discrete d{{0, 1}, {0}, {0}};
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
    Discrete d{{2, 2}, {1}, {0}};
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
    Discrete fresh{{0, 0}, {0}, {0}};
    dbm::fed_t any(zoneOf(2, {}));
    EXPECT_FALSE(store->checkInclusion(key(fresh), any, {}, {}));
    EXPECT_EQ(any.size(), 1u);
}

TEST_F(CSSTest, RemovingAReferencedNodeKeepsItForItsHolder)
{
    const uint32_t c = store->newColor();
    Discrete d{{1, 1}, {1}, {1}};
    CSS::Node* node = store->insert(key(d), zoneOf(2, {{1, 0, 1}}), c, true);
    node->colorWord |= 0x40000000;  // an outside flag
    store->setColor(node, 0);
    EXPECT_EQ(store->count(c), 0u);
    EXPECT_EQ(store->size(), 0u);
    EXPECT_EQ(node->color(), 0u);
    EXPECT_TRUE(node->referenced());
    EXPECT_NE(node->colorWord & 0x40000000, 0u);
    store->freeNode(node);
    // The pool files the node under its own size: the next node with the pair reuses it.
    EXPECT_EQ(store->nodePool().freeCount(sizeof(CSS::PairNode)), 1u);
    EXPECT_EQ(store->nodePool().freeCount(sizeof(CSS::Node)), 0u);
    CSS::Node* again = store->insert(key(d), zoneOf(2, {{1, 0, 1}}), c, true);
    EXPECT_EQ(again, node);
}

TEST_F(CSSTest, NodesGoBackUnderTheSizeTheyWereTakenWith)
{
    const uint32_t c = store->newColor();
    for (int round = 0; round < 3; ++round) {
        std::vector<CSS::Node*> nodes;
        for (int32_t k = 0; k < 1000; ++k) {
            Discrete d{{1, 1}, {k}, {0}};
            CSS::Node* node = store->insert(key(d), zoneOf(2, {{1, 0, k % 50}}), c, k % 2 == 0);
            node->clearReferenced();
            nodes.push_back(node);
        }
        store->recolor({c}, 0);
        EXPECT_EQ(store->nodePool().freeCount(sizeof(CSS::PairNode)), 500u);
        EXPECT_EQ(store->nodePool().freeCount(sizeof(CSS::Node)), 500u);
    }
    // Three rounds of 1000 nodes fit the memory of one.
    EXPECT_EQ(store->nodePool().chunkCount(), 1u);
    EXPECT_EQ(store->nodeBytes(), 0u);
}

TEST_F(CSSTest, RecolorAndEnumerate)
{
    const uint32_t a = store->newColor();
    const uint32_t b = store->newColor();
    const uint32_t other = store->newColor();
    for (int32_t k = 0; k < 30; ++k) {
        Discrete d{{static_cast<uint32_t>(k % 4), 0}, {k / 4}, {0}};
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
    Discrete d{{3, 0}, {2}, {0}};
    const dbm::zone_t unit = dbm::zone_storage::unitZone();
    CSS::Node* node = store->insert(key(d, 1), unit, c, false);
    EXPECT_EQ(node->zone, 0u);
    dbm::fed_t fed(unit);
    EXPECT_TRUE(store->checkInclusion(key(d, 1), fed, {}, {c}));
    dbm::fed_t lower(unit);
    EXPECT_FALSE(store->checkInclusion(key(d, 0), lower, {c}, {c}));  // a smaller rank covers it
    EXPECT_EQ(store->count(c), 0u);
}

// A part's lookup must give its nodes exactly in chain order (the order that
// enumeration shows) through insertions, removals, recolouring and the
// growth of the table, which reverses every chain.
TEST_F(CSSTest, LookupsFollowTheChainOrderThroughGrowthAndRemovals)
{
    const uint32_t c1 = store->newColor();
    const uint32_t c2 = store->newColor();
    const uint32_t c3 = store->newColor();
    std::mt19937 random(7);
    std::vector<Discrete> parts;
    for (uint32_t l = 0; l < 16; ++l) {
        for (int32_t v = 0; v < 12; ++v) {
            parts.push_back(Discrete{{l / 4, l % 4}, {v}, {0}});
        }
    }
    const auto check = [&](const ColorSet& colors) {
        std::vector<std::vector<const CSS::Node*>> expected(parts.size());
        CSS::Iterator all;
        for (CSS::Node* n = store->enumFirst(colors, all); n != nullptr; n = store->enumNext(all)) {
            Discrete out{{0, 0}, {0}, {0}};
            dbm::fed_t fed(2);
            store->decode(n, out.view(), fed);
            expected[out.locations[0] * 48 + out.locations[1] * 12 + out.integers[0]].push_back(n);
        }
        for (std::size_t p = 0; p < parts.size(); ++p) {
            std::vector<const CSS::Node*> found;
            CSS::Iterator it;
            for (CSS::Node* n = store->findFirst(key(parts[p]), colors, it); n != nullptr; n = store->findNext(it)) {
                found.push_back(n);
            }
            ASSERT_EQ(found, expected[p]) << "part " << p;
        }
    };
    std::vector<CSS::Node*> nodes;
    int32_t bound = 1;
    for (int round = 0; round < 6; ++round) {
        for (int k = 0; k < 4000; ++k) {
            Discrete& d = parts[random() % parts.size()];
            const uint32_t color = 1 + random() % 3;
            const CSS::Key partKey = key(d);
            // Often after a lookup of the same key, which may take out the node it found.
            if (random() % 2 == 0) {
                const std::array<ColorSet, 3> sets{ColorSet{}, ColorSet{c1}, ColorSet{c2, c3}};
                CSS::Iterator it;
                CSS::Node* found = store->findFirst(partKey, sets[random() % 3], it);
                if (found != nullptr && random() % 3 == 0) {
                    std::replace(nodes.begin(), nodes.end(), found, static_cast<CSS::Node*>(nullptr));
                    store->setColor(found, 0);
                }
            }
            CSS::Node* node = store->insert(partKey, zoneOf(2, {{1, 0, bound++}}), color, false);
            node->clearReferenced();
            nodes.push_back(node);
        }
        // Take out a random tenth, then move one colour onto another.
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            if (nodes[k] != nullptr && random() % 10 == 0) {
                store->setColor(nodes[k], 0);
                nodes[k] = nullptr;
            }
        }
        check({});
        check({c1, c3});
        if (round == 3) {
            store->recolor({c2}, c1);
            store->recolor({c3}, 0);
            for (CSS::Node*& node : nodes) {
                node = nullptr;  // freed or recoloured; not touched again
            }
            check({});
            check({c1});
        }
    }
    EXPECT_GT(store->table().bucketCount(), 4096u);
}

// Insertions after lookups reference the part's vectors once per node: the
// vectors outlive the nodes exactly, also when the lookup removed the part's
// only node.
TEST_F(CSSTest, InsertionsAfterLookupsKeepTheDiscreteReferencesExact)
{
    const uint32_t c = store->newColor();
    Discrete a{{1, 2}, {3}, {7}};
    Discrete b{{0, 3}, {5}, {3}};  // b's meta vector is a's integer vector
    Discrete other{{3, 3}, {6}, {0}};
    const auto decoded = [&](const CSS::Node* node) {
        Discrete out{{0, 0}, {0}, {0}};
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
    for (Discrete* d : {&a, &b, &other}) {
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
