/*
 * Checks how atl::AtlNodeStorage finds, reuses, replaces and retires nodes, and in which order the
 * waiting lists hand nodes back. The storage tests look nodes up by formula, integer value and a
 * zone on x, then compare the returned pointers, node states and counters. Two constructor
 * switches decide how zones are told apart. The record of a retired node can be used again, so a
 * pointer kept from an earlier lookup may later describe another node.
 */
#include "games/atl_node_storage.h"

#include "base/exceptions.h"
#include "pipeline/property_keys.h"
#include "games/atl_waiting_lists.h"
#include "model/document/kind.h"
#include "tests/games/game_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using gametest::xWithin;

// A path formula (positive, not a predicate) and a negation above it.
const QUILL::expression_t pathFormula =
    QUILL::expression_t::create_nary(QUILL::ATL_NEXT, {QUILL::expression_t::create_constant(7)});
// Must stay below pathFormula: globals of one file are initialized in order of definition, and
// this one is built from the other.
const QUILL::expression_t negation = QUILL::expression_t::create_unary(QUILL::NOT, pathFormula);

struct Storage : gametest::Game
{
    // Declared before storage so that it is destroyed after it, since the storage is given a
    // pointer to this list.
    atl::AtlDFSWaitingList updates;
    std::unique_ptr<atl::AtlNodeStorage> storage;

    Storage(bool exactWithoutDelay, bool merge)
    {
        storage = std::make_unique<atl::AtlNodeStorage>(&updates, exactWithoutDelay, merge);
        storage->setProperty(pipeline::keys::SYSTEM, system.get());
        storage->initialize();
    }

    // Looks up the node for lo <= x <= hi. The level passed is 1 for negation and 0 for every
    // other formula, so a test that brings in a deeper formula must extend this choice.
    atl::AtlNode* find(int32_t lo, int32_t hi, const QUILL::expression_t& f = pathFormula, int32_t value = 0)
    {
        return storage->findOrCreate(state(0, value, xWithin(lo, hi)), f, f == negation ? 1 : 0);
    }

    // The order matters: the table test below compares the whole vector and also reads index 2
    // (replaced) and index 5 (size) by position.
    std::vector<uint32_t> counters() const
    {
        return {storage->reusedEqual, storage->reusedIncluding, storage->replaced, storage->created,
                storage->restarts, static_cast<uint32_t>(storage->size())};
    }
};

TEST(AtlNodeStorage, ReuseAndReplaceUnderTheSwitches)
{
    enum Outcome { Same, Including, New };
    struct Case
    {
        const char* name;
        bool exactWithoutDelay;
        bool merge;
        int32_t lo, hi;  // the second zone; the first is 2 <= x <= 4
        Outcome outcome;
        std::vector<uint32_t> counters;  // eq, incl, replaced, created, restarts, size
    };
    // Each row looks up a second zone after 2..4. With delay and merging, 3..4 lies inside 2..4,
    // so the stored node is returned and only the inclusion counter rises. 0..10 contains 2..4, so
    // a second node is created and the first replaced, which leaves size 1. Without merging, only
    // an equal zone is reused, even when exactWithoutDelay is set.
    const Case cases[] = {
        {"no delay: any zone", true, true, 0, 10, Same, {1, 0, 0, 1, 0, 1}},
        {"no delay: a disjoint zone", true, true, 7, 8, Same, {1, 0, 0, 1, 0, 1}},
        {"delay: equal", false, true, 2, 4, Same, {1, 0, 0, 1, 0, 1}},
        {"delay: smaller", false, true, 3, 4, Including, {0, 1, 0, 1, 0, 1}},
        {"delay: larger replaces", false, true, 0, 10, New, {0, 0, 1, 2, 0, 1}},
        {"delay: disjoint", false, true, 7, 8, New, {0, 0, 0, 2, 0, 2}},
        {"no merge: equal", false, false, 2, 4, Same, {1, 0, 0, 1, 0, 1}},
        {"no merge: smaller", false, false, 3, 4, New, {0, 0, 0, 2, 0, 2}},
        {"no merge: larger", false, false, 0, 10, New, {0, 0, 0, 2, 0, 2}},
        {"no merge, no delay: larger", true, false, 0, 10, New, {0, 0, 0, 2, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Storage s(c.exactWithoutDelay, c.merge);
        atl::AtlNode* first = s.find(2, 4);
        atl::AtlNode* parent = s.find(0, 1, negation);
        // Linked in both directions by hand, so that a replacement has a dependency and a parent
        // entry to move.
        parent->dependencies.push_back({first, nullptr});
        first->parents.push_back(parent);
        // Clears what the two lookups above counted but keeps their nodes, so the counters below
        // show the effect of the second zone.
        s.storage->initialize();
        s.storage->created = 1;  // count the first node only

        atl::AtlNode* second = s.find(c.lo, c.hi);
        EXPECT_EQ(second == first, c.outcome != New);
        std::vector<uint32_t> expected = c.counters;
        expected[5] += 1;  // the parent
        EXPECT_EQ(s.counters(), expected);
        if (c.outcome == New && c.counters[2] == 1) {
            // The replaced node's parents moved over; it is retired.
            EXPECT_EQ(first->status, atl::status::RETIRED);
            EXPECT_EQ(parent->dependencies[0].node, second);
            EXPECT_EQ(second->parents, std::vector<atl::AtlNode*>{parent});
        } else if (c.outcome == New) {
            EXPECT_EQ(parent->dependencies[0].node, first);
            EXPECT_EQ(first->status, atl::status::NEW);
        }
    }
}

TEST(AtlNodeStorage, OtherDiscretePartsOrFormulasAreOtherNodes)
{
    // These switches ignore the zone, so only the integer value or the formula can separate nodes.
    // The three nodes counted at the end are the original, the one with value 5 and the negation;
    // the copied formula adds none.
    Storage s(true, true);
    atl::AtlNode* a = s.find(0, 1);
    EXPECT_NE(s.find(0, 1, pathFormula, 5), a);
    EXPECT_NE(s.find(0, 1, negation), a);
    // A structurally equal formula made anew is the same formula.
    const QUILL::expression_t copy =
        QUILL::expression_t::create_nary(QUILL::ATL_NEXT, {QUILL::expression_t::create_constant(7)});
    EXPECT_EQ(s.find(0, 1, copy), a);
    EXPECT_EQ(s.storage->size(), 3u);
}

TEST(AtlNodeStorage, AnIncludingNodeMetBeforeOrAfterIncludedOnesWins)
{
    // Stored side by side (made directly, as no lookup would keep both):
    // 0..1, included by the new 0..5, and 0..9, which includes it.
    for (const bool smallFirst : {true, false}) {
        SCOPED_TRACE(smallFirst);
        Storage s(false, true);
        // Its zone is disjoint from the others, so it takes no part in the comparison; it only
        // supplies the location and integer ids that createNode() needs.
        atl::AtlNode* probe = s.find(20, 30);
        auto make = [&](int32_t lo, int32_t hi) {
            return s.storage->createNode(s.state(0, 0, xWithin(lo, hi)), pathFormula, 0, probe->locationId,
                                         probe->integerId);
        };
        atl::AtlNode* small = smallFirst ? make(0, 1) : nullptr;
        atl::AtlNode* large = make(0, 9);
        if (!smallFirst) {
            small = make(0, 1);
        }
        // 0..5 contains 0..1 but lies within 0..9, so the stored 0..9 must be returned and 0..1
        // left alone. A lookup that retired included nodes as it met them would fail in one of the
        // two storage orders.
        EXPECT_EQ(s.find(0, 5), large);
        EXPECT_EQ(s.storage->reusedIncluding, 1u);
        EXPECT_EQ(s.storage->replaced, 0u);
        EXPECT_EQ(small->status, atl::status::NEW);
    }
}

TEST(AtlNodeStorage, ReplacingTheNodeBeingExpandedIsDeferred)
{
    Storage s(false, true);
    atl::AtlNode* source = s.find(2, 4);
    // Equal source and replacement mean that nothing is waiting, as the last flush shows. While
    // source is the pending source, finding a larger zone creates the new node but leaves source
    // live; the flush then retires it and moves the root.
    s.storage->pendingSource = source;
    s.storage->pendingReplacement = source;
    s.storage->root = source;
    atl::AtlNode* larger = s.find(0, 10);
    EXPECT_NE(larger, source);
    EXPECT_EQ(source->status, atl::status::NEW);  // still live
    EXPECT_EQ(s.storage->replaced, 0u);
    EXPECT_EQ(s.storage->flushPendingReplacement(), larger);
    EXPECT_EQ(s.storage->restarts, 1u);
    EXPECT_EQ(s.storage->replaced, 1u);
    EXPECT_EQ(source->status, atl::status::RETIRED);
    EXPECT_EQ(s.storage->root, larger);
    EXPECT_EQ(s.storage->size(), 1u);
    // Without a replacement the flush changes nothing.
    s.storage->pendingSource = larger;
    s.storage->pendingReplacement = larger;
    EXPECT_EQ(s.storage->flushPendingReplacement(), larger);
    EXPECT_EQ(s.storage->restarts, 1u);
}

TEST(AtlNodeStorage, RetiredRecordsAreReusedAndDroppedFromOldLevelLists)
{
    Storage s(false, true);
    atl::AtlNode* negated = s.find(2, 4, negation);
    ASSERT_EQ(s.storage->levelLists.size(), 2u);
    EXPECT_EQ(s.storage->levelLists[1], std::vector<atl::AtlNode*>{negated});
    atl::AtlNode* larger = s.find(0, 10, negation);  // replaces the first
    EXPECT_EQ(negated->status, atl::status::RETIRED);
    // The retired record is the next one made.
    atl::AtlNode* reused = s.find(20, 30, pathFormula);
    EXPECT_EQ(reused, negated);
    // The record now has level 0 although it was listed under level 1, so the old entry must not
    // be queued with that level.
    EXPECT_EQ(reused->level, 0u);

    // The root is a negation of level 1. Starting from level 0, the first finishLevel() moves on
    // to level 1 and returns true, and the second has no level left.
    s.storage->root = larger;
    s.storage->currentLevel = 0;
    EXPECT_TRUE(s.storage->finishLevel());
    // The reused record left the level-1 list; the live negation is queued.
    EXPECT_EQ(s.storage->levelLists[1], std::vector<atl::AtlNode*>{larger});
    EXPECT_EQ(larger->status, atl::status::QUEUED);
    atl::AtlNode* queued = nullptr;
    ASSERT_TRUE(s.updates.get(queued));
    EXPECT_EQ(queued, larger);
    EXPECT_FALSE(s.updates.get(queued));
    // Past the root's level the run ends.
    EXPECT_FALSE(s.storage->finishLevel());
}

TEST(AtlNodeStorage, StatisticsAndTheirErrors)
{
    Storage s(true, true);
    s.find(0, 1);
    // Zones are ignored here, so 0..2 finds the node of 0..1: one equal reuse, one node created,
    // size 1.
    s.find(0, 2);
    EXPECT_EQ(s.storage->getValue(0), 1u);
    EXPECT_EQ(s.storage->getValue(3), 1u);
    EXPECT_EQ(s.storage->getValue(5), 1u);
    // These ids lie just outside the range read above, one at each end.
    for (int32_t id : {-1, 6}) {
        try {
            s.storage->getValue(id);
            FAIL() << id;
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), "Unknown statistics");
        }
    }
    s.storage->initialize();
    EXPECT_EQ(s.storage->getValue(0), 0u);
    EXPECT_EQ(s.storage->getValue(5), 1u);  // nodes survive
}

TEST(AtlWaitingLists, OrdersAndTheRandomShuffle)
{
    // Sized once and never grown, because the lists and the checks hold addresses of its elements.
    std::vector<atl::AtlNode> nodes(6);
    auto fill = [&](atl::AtlWaitingList& list) {
        for (atl::AtlNode& n : nodes) {
            atl::AtlNode* p = &n;
            list.put(&p);
        }
    };
    auto drain = [](atl::AtlWaitingList& list) {
        std::vector<atl::AtlNode*> out;
        for (atl::AtlNode* n = nullptr; list.get(n);) {
            out.push_back(n);
        }
        return out;
    };
    struct Kind
    {
        const char* value;
        bool fifo;
    };
    for (const Kind k : {Kind{nullptr, false}, Kind{"RDFS", false}, Kind{"DFS", false}, Kind{"BFS", true},
                         Kind{"other", true}}) {
        SCOPED_TRACE(k.value != nullptr ? k.value : "unset");
        std::unique_ptr<atl::AtlWaitingList> list = atl::makeWaitingList(k.value);
        fill(*list);
        EXPECT_EQ(list->size(), 6u);
        const std::vector<atl::AtlNode*> out = drain(*list);
        ASSERT_EQ(out.size(), 6u);
        // Without a shuffle, the unset, RDFS and DFS lists return the last node put in, while BFS
        // and an unknown name return the first.
        EXPECT_EQ(out.front(), k.fifo ? &nodes[0] : &nodes[5]);
    }
    // The shuffle permutes only the entries added since the last get, for every seed.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::srand(seed);
        atl::AtlRDFSWaitingList list;
        atl::AtlNode* first = &nodes[0];
        list.put(&first);
        atl::AtlNode* taken = nullptr;
        // Two entries go in and one comes out, so one older entry stays below the five added next.
        // The shuffle must not touch it, and it must therefore come out last.
        list.put(&first);
        list.get(taken);  // recent := 0, one entry left
        for (std::size_t i = 1; i < nodes.size(); ++i) {
            atl::AtlNode* p = &nodes[i];
            list.put(&p);
        }
        list.shuffleRecent();
        std::vector<atl::AtlNode*> out = drain(list);
        ASSERT_EQ(out.size(), 6u);
        EXPECT_EQ(out.back(), &nodes[0]) << seed;
        out.pop_back();
        // Addresses rise with the index inside one vector, so sorting restores nodes 1 to 5
        // whatever the shuffle did, and a lost or doubled entry shows up.
        std::sort(out.begin(), out.end());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i], &nodes[i + 1]);
        }
    }
    // Some seed gives another order than insertion order.
    bool moved = false;
    for (unsigned seed = 1; seed <= 20 && !moved; ++seed) {
        std::srand(seed);
        atl::AtlRDFSWaitingList list;
        fill(list);
        list.shuffleRecent();
        // Unshuffled, nodes[5] would come out first, so another front node proves a move. One such
        // seed is enough and ends the loop.
        moved = drain(list).front() != &nodes[5];
    }
    EXPECT_TRUE(moved);
}

}  // namespace
