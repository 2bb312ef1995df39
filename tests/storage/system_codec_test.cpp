/*
 * Checks the translation between the states of a System and the plain numbers a store keeps.
 * SystemCodec turns location pointers into location numbers and back, while StateKeys builds the
 * key under which a state is inserted into a CSS and later decodes the stored node into another
 * state. The small Network fixture supplies the expected figures. Its states come from the
 * System's pool, so the tests release them when done.
 */
#include "storage/system_codec.h"

#include "storage/css.h"
#include "storage/state_keys.h"
#include "tests/storage/support/network.h"

#include <gtest/gtest.h>

#include <vector>

namespace storage {
namespace {

using testing::Discrete;
using testing::Network;

TEST(SystemCodecTest, LayoutOfTheSystem)
{
    Network net;
    const SystemCodec codec(*net.system);
    // The figures follow from Network: P has three locations and Q two, i and j are the integers,
    // and m is the one meta variable.
    EXPECT_EQ(codec.layout().locationCounts, (std::vector<uint32_t>{3, 2}));
    EXPECT_EQ(codec.layout().integerCount, 2u);
    EXPECT_EQ(codec.layout().metaCount, 1u);
}

TEST(SystemCodecTest, LocationsToNumbersAndBack)
{
    Network net;
    const SystemCodec codec(*net.system);
    SymbolicState* state = net.system->allocateState();
    SymbolicState* back = net.system->allocateState();
    for (uint32_t p = 0; p < 3; ++p) {
        for (uint32_t q = 0; q < 2; ++q) {
            state->setLocation(0, net.location(0, p));
            state->setLocation(1, net.location(1, q));
            // 99 is no location number of either process, so an entry that toNumbers failed to
            // write would show up.
            uint32_t numbers[2] = {99, 99};
            codec.toNumbers(*state, numbers);
            EXPECT_EQ(numbers[0], p);
            EXPECT_EQ(numbers[1], q);
            // Wipes the locations of the previous round, so that the comparison cannot succeed on
            // leftovers.
            back->clearDiscrete();
            codec.toLocations(numbers, *back);
            EXPECT_EQ(back->getLocation(0), net.location(0, p));
            EXPECT_EQ(back->getLocation(1), net.location(1, q));
        }
    }
    state->release();
    back->release();
}

// A state goes through the store of either discrete storage kind and comes
// back with its locations, values, metas and zone.
TEST(SystemCodecTest, StatesThroughTheStoreComeBackWhole)
{
    Network net;
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        // Kind 1 is paired with a compact store and kind 0 with one that is not, so each pass
        // changes both settings.
        auto store = net.store(kind == 1, kind);
        const uint32_t color = store->newColor();
        StateKeys keys;
        // Covers the highest location numbers, both ends of the integer range (-1000 and 1000) and
        // a negative meta value. The three parts differ, so each needs a node of its own.
        const std::vector<Discrete> parts = {{0, 0, 0, 0, 0}, {2, 1, -7, 1000, 5}, {1, 0, 3, -1000, -1}};
        for (const Discrete& d : parts) {
            SymbolicState* state = net.state(d, Network::xWithin(1, 4));
            const CSS::Key key = keys.key(*store, *state);
            // A node takes a single zone. xWithin builds just one, so front() is the state's whole
            // federation.
            CSS::Node* node = store->insert(key, state->zone.front(), color, false);
            node->clearReferenced();

            SymbolicState* out = net.system->allocateState();
            // Pooled states are reused, so the discrete part is cleared first and decode has to
            // fill in every value compared below.
            out->clearDiscrete();
            keys.decode(*store, node, *out);
            const Discrete got = net.discreteOf(*out);
            EXPECT_EQ(got.p, d.p);
            EXPECT_EQ(got.q, d.q);
            EXPECT_EQ(got.i, d.i);
            EXPECT_EQ(got.j, d.j);
            EXPECT_EQ(got.m, d.m);
            EXPECT_TRUE(testing::sameZones(out->zone, state->zone));
            state->release();
            out->release();
        }
        // Decoding only reads: all three nodes are still stored after their states were released.
        EXPECT_EQ(store->size(), parts.size());
    }
}

TEST(SystemCodecTest, DiscreteStorageOfTheSystemUsesItsLayout)
{
    Network net;
    EXPECT_EQ(makeDiscreteStorage(*net.system, 0)->layout().locationCounts, (std::vector<uint32_t>{3, 2}));
    EXPECT_EQ(makeDiscreteStorage(*net.system, 1)->layout().integerCount, 2u);
}

// Bit-state seeds depend on locations and integers, not on metas, and the
// seed from a key equals the seed from the state.
TEST(SystemCodecTest, BitStateSeeds)
{
    Network net;
    auto store = net.store();
    StateKeys keys;
    // Each of the other states differs from this one in a single field: the meta variable, j, or
    // the location of P.
    SymbolicState* a = net.state({1, 1, 2, 3, 0}, Network::xWithin(0, 1));
    SymbolicState* sameButMeta = net.state({1, 1, 2, 3, 9}, Network::xWithin(0, 1));
    SymbolicState* otherInteger = net.state({1, 1, 2, 4, 0}, Network::xWithin(0, 1));
    SymbolicState* otherLocation = net.state({2, 1, 2, 3, 0}, Network::xWithin(0, 1));
    const uint32_t seed = keys.bitStateSeed(*a);
    EXPECT_EQ(keys.bitStateSeed(*sameButMeta), seed);
    // Different inputs may in general hash alike. The inequalities hold for these particular
    // values, so changing them could produce a collision.
    EXPECT_NE(keys.bitStateSeed(*otherInteger), seed);
    EXPECT_NE(keys.bitStateSeed(*otherLocation), seed);
    EXPECT_EQ(StateKeys::bitStateSeed(keys.key(*store, *a), 2), seed);
    EXPECT_NE(StateKeys::zoneHash(a->zone.front(), seed), StateKeys::zoneHash(a->zone.front(), seed + 1));
    for (SymbolicState* s : {a, sameButMeta, otherInteger, otherLocation}) {
        s->release();
    }
}

}  // namespace
}  // namespace storage
