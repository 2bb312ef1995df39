#include "storage/passed_list.h"

#include "pipeline/property_keys.h"
#include "storage/css.h"
#include "storage/state_keys.h"
#include "tests/storage/support/network.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace storage {
namespace {

using testing::Discrete;
using testing::Network;
using testing::Recorder;
using testing::sameZones;

/// A list given a store, with a recorder downstream.
template <class List>
struct PassedFixture
{
    Network net;
    std::shared_ptr<CSS> store = net.store();
    Recorder out;
    List list;

    PassedFixture()
    {
        list.setProperty(pipeline::keys::COLOR_STATE_SET, store.get());
        list.connect(&out);
        list.initialize();
    }

    bool put(SymbolicState* s)
    {
        Successor item{s, nullptr, nullptr};
        return list.put(&item);
    }
    void add(const Discrete& d, const dbm::fed_t& zone)
    {
        SymbolicState* s = net.state(d, zone);
        list.add(s);
        s->release();
    }
};

TEST(CSSPassedListTest, PutLetsThroughOnlyWhatNoRememberedStateCovers)
{
    PassedFixture<CSSPassedList> f;
    const Discrete d{1, 0, 2, 3, 0};
    SymbolicState* first = f.net.state(d, Network::xWithin(0, 5));
    EXPECT_TRUE(f.put(first));  // nothing remembered yet, and put remembers nothing
    EXPECT_EQ(f.store->size(), 0u);
    f.add(d, Network::xWithin(0, 5));
    EXPECT_EQ(f.store->count(f.list.color()), 1u);

    SymbolicState* again = f.net.state(d, Network::xWithin(1, 4));
    EXPECT_FALSE(f.put(again));
    EXPECT_TRUE(f.net.isPooled(again));

    // One zone equal to the remembered one and one new: only the new one passes.
    SymbolicState* mixed = f.net.state(d, Network::xWithinAny({{0, 5}, {7, 9}}));
    EXPECT_TRUE(f.put(mixed));
    ASSERT_EQ(f.out.states.back(), mixed);
    EXPECT_TRUE(sameZones(mixed->zone, Network::xWithin(7, 9)));

    // Another discrete part is not covered, even with the same zone; a
    // different meta value does not make another part.
    EXPECT_TRUE(f.put(f.net.state({1, 0, 2, 4, 0}, Network::xWithin(1, 2))));
    EXPECT_FALSE(f.put(f.net.state({1, 0, 2, 3, 8}, Network::xWithin(1, 2))));
    EXPECT_EQ(f.store->count(f.list.color()), 1u);  // put never removes or adds
}

TEST(CSSPassedListTest, AddOfALargerStateReplacesTheRememberedOne)
{
    PassedFixture<CSSPassedList> f;
    const Discrete d{2, 1, 0, 0, 0};
    f.add(d, Network::xWithin(2, 3));
    f.add(d, Network::xWithin(6, 8));
    f.add(d, Network::xWithin(1, 4));  // covers the first only
    EXPECT_EQ(f.store->count(f.list.color()), 2u);
    f.add(d, Network::xWithin(2, 3));  // covered: nothing stored
    EXPECT_EQ(f.store->count(f.list.color()), 2u);
    EXPECT_FALSE(f.put(f.net.state(d, Network::xWithinAny({{1, 4}, {6, 7}}))));
    EXPECT_TRUE(f.put(f.net.state(d, Network::xWithin(4, 6))));

    f.list.clear();
    EXPECT_EQ(f.store->size(), 0u);
    EXPECT_TRUE(f.put(f.net.state(d, Network::xWithin(2, 3))));
}

TEST(CSSPassedListTest, ANewStoreForgetsTheOldNodesAndTakesANewColor)
{
    PassedFixture<CSSPassedList> f;
    const uint32_t first = f.list.color();
    f.add({0, 0, 0, 0, 0}, Network::xWithin(0, 1));
    f.list.setProperty(pipeline::keys::COLOR_STATE_SET, f.store.get());
    EXPECT_NE(f.list.color(), first);
    EXPECT_EQ(f.store->size(), 0u);
    auto orphan = std::make_unique<CSS>(std::make_shared<base::DataAllocator>(),
                                        makeDiscreteStorage(*f.net.system, 1), true);
    EXPECT_THROW(f.list.setProperty(pipeline::keys::COLOR_STATE_SET, orphan.get()), std::bad_weak_ptr);
}

TEST(CHPassedListTest, OneHullPerDiscretePart)
{
    PassedFixture<CHPassedList> f;
    const Discrete d{0, 1, 5, 5, 0};
    f.add(d, Network::xWithin(0, 2));
    f.add(d, Network::xWithin(5, 6));
    ASSERT_EQ(f.store->count(f.list.color()), 1u);

    // x in [3, 4] lies in the hull [0, 6] though in neither zone.
    SymbolicState* inside = f.net.state(d, Network::xWithin(3, 4));
    EXPECT_FALSE(f.put(inside));
    EXPECT_TRUE(f.net.isPooled(inside));

    // Partly outside: passed on, widened to the hull with the stored one.
    SymbolicState* partly = f.net.state(d, Network::xWithin(5, 9));
    EXPECT_TRUE(f.put(partly));
    EXPECT_TRUE(sameZones(partly->zone, Network::xWithin(0, 9)));
    EXPECT_EQ(f.store->count(f.list.color()), 1u);  // put changes nothing stored

    // Several zones are remembered as their hull.
    const Discrete e{1, 1, 5, 5, 0};
    f.add(e, Network::xWithinAny({{0, 1}, {8, 9}}));
    EXPECT_EQ(f.store->count(f.list.color()), 2u);
    EXPECT_FALSE(f.put(f.net.state(e, Network::xWithin(4, 5))));
}

TEST(BitStatePassedListTest, TableSizeIsClampedAndMadeByInitialize)
{
    struct Case
    {
        uint32_t requested;
        uint32_t bits;
        std::size_t words;
    };
    for (const Case& c : std::vector<Case>{{3, 5, 1}, {0, 5, 1}, {5, 5, 1}, {10, 10, 32}, {40, 32, 1u << 27}}) {
        SCOPED_TRACE(c.requested);
        BitStatePassedList list;
        list.setProperty(pipeline::keys::PASSEDSIZE, &c.requested);
        EXPECT_EQ(list.bits(), c.bits);
        EXPECT_TRUE(list.table().empty());
        if (c.words <= 32) {
            list.initialize();
            EXPECT_EQ(list.table().size(), c.words);
        }
    }
    EXPECT_EQ(BitStatePassedList().bits(), 27u);
}

// With one word of bits, remembering enough states sets every bit, and from
// then on every state counts as explored: the under-approximation of a tiny
// table.
TEST(BitStatePassedListTest, TinyTableFillsUpAndCoversEverything)
{
    Network net;
    Recorder out;
    BitStatePassedList list;
    const uint32_t bits = 5;
    list.setProperty(pipeline::keys::PASSEDSIZE, &bits);
    list.connect(&out);
    list.initialize();
    const auto put = [&](SymbolicState* s) {
        Successor item{s, nullptr, nullptr};
        return list.put(&item);
    };

    SymbolicState* probe = net.state({2, 1, 99, 99, 0}, Network::xWithin(0, 1));
    EXPECT_TRUE(put(probe));  // nothing remembered

    int added = 0;
    for (int32_t v = 0; v < 1000 && list.table()[0] != 0xffffffffu; ++v, ++added) {
        SymbolicState* s = net.state({0, 0, v, 0, 0}, Network::xWithin(0, 1));
        list.add(s);
        s->release();
    }
    ASSERT_EQ(list.table()[0], 0xffffffffu);
    EXPECT_GE(added, 32);

    SymbolicState* refused = net.state({2, 1, 99, 99, 0}, Network::xWithinAny({{0, 1}, {3, 4}}));
    EXPECT_FALSE(put(refused));
    EXPECT_TRUE(net.isPooled(refused));

    list.clear();
    EXPECT_EQ(list.table()[0], 0u);
    EXPECT_TRUE(put(net.state({2, 1, 99, 99, 0}, Network::xWithin(0, 1))));
}

// Zones whose bits are set are taken out; the others pass.
TEST(BitStatePassedListTest, PutTakesOutTheZonesWhoseBitsAreSet)
{
    Network net;
    Recorder out;
    BitStatePassedList list;
    const uint32_t bits = 20;
    list.setProperty(pipeline::keys::PASSEDSIZE, &bits);
    list.connect(&out);
    list.initialize();
    const Discrete d{1, 1, 1, 1, 0};
    SymbolicState* remembered = net.state(d, Network::xWithin(2, 3));
    list.add(remembered);
    remembered->release();

    SymbolicState* s = net.state(d, Network::xWithinAny({{2, 3}, {5, 6}}));
    Successor item{s, nullptr, nullptr};
    EXPECT_TRUE(list.put(&item));
    EXPECT_TRUE(sameZones(s->zone, Network::xWithin(5, 6)));
}

}  // namespace
}  // namespace storage
