/*
 * Checks the order in which waiting lists hand out keys, and how the lists account for the entries
 * behind those keys. The tests number a game's entries, file forward (kind 1) and backward (kind
 * 0) keys for them, and compare the drained sequence with an expected one such as f0, b1. Others
 * check the flags a list changes and that retired entries are freed by a purge, a clear or the
 * list's destruction. A list works on entries owned by the game's state set, so the Game is
 * declared before its list and outlives it.
 */
#include "games/waiting_lists.h"

#include "base/exceptions.h"
#include "games/duel_keys.h"
#include "tests/games/game_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using duel::DuelEntry;
using duel::waitingkey_t;
using namespace duel::flag;
using gametest::Game;
using gametest::xWithin;

/// A list configured as the solving run configures it.
std::unique_ptr<duel::WaitingList> makeList(int order, Game& g, uint8_t search, uint8_t backwards, int32_t safety)
{
    std::unique_ptr<duel::WaitingList> list = duel::makeWaitingList(order);
    list->setProperty(duel::keys::DUELSTATESET, static_cast<duel::DuelStateSet*>(g.set.get()));
    // The options are passed as addresses of this function's own parameters, which end with the
    // call, so a list has to take the values inside setProperty.
    list->setProperty(duel::keys::DUELFORWARDSEARCH, &search);
    list->setProperty(duel::keys::DUELBACKWARDSEARCH, &backwards);
    list->setProperty(duel::keys::DUELDEFAULTSEARCH, &safety);
    return list;
}

/// Entries numbered 0..n-1 (distinct discrete states), no longer queued.
std::vector<DuelEntry*> entries(Game& g, int n)
{
    std::vector<DuelEntry*> all;
    for (int k = 0; k < n; ++k) {
        // Location and zone are the same for each k, so only i = k keeps the entries from matching
        // or absorbing one another. The range of i, 0 to 10000, therefore bounds n.
        DuelEntry* e = g.insert(0, k, xWithin(0, 1)).entry;
        g.set->doneForward(e);
        all.push_back(e);
    }
    return all;
}

// The payload repeats the kind so that drain can check that the data comes back with its own key.
void put(duel::WaitingList& list, DuelEntry* e, int32_t kind)
{
    waitingkey_t key{e, kind, {static_cast<uint64_t>(kind)}};
    list.put(&key);
}

/// The keys in the order get hands them out, as "f3" / "b1" (kind, entry index).
std::vector<std::string> drain(duel::WaitingList& list, const std::vector<DuelEntry*>& all)
{
    std::vector<std::string> order;
    waitingkey_t key;
    while (list.get(key)) {
        // An entry missing from the list of known ones gets the index all.size(), so with four
        // entries a stray forward key shows up as "f4" and fails the comparison.
        const auto index = std::find(all.begin(), all.end(), key.entry) - all.begin();
        order.push_back((key.kind == 1 ? "f" : "b") + std::to_string(index));
        EXPECT_EQ(key.data, std::vector<uint64_t>{static_cast<uint64_t>(key.kind)});
    }
    return order;
}

// One choice of options and the sequence it must give. For search (forward) and backwards, 1 means
// depth first and 0 breadth first; safety is 1 for a safety game and 0 for a reachability game.
struct OrderCase
{
    const char* name;
    int priorityOrder;
    uint8_t search;
    uint8_t backwards;
    int32_t safety;
    std::vector<std::string> expected;
};

// Priority order 1 mixes both kinds in one sequence, 2 serves forward keys before backward ones, 3
// the reverse, and 4 takes turns starting with forward. With order 2, breadth-first forward gives
// f0, f2 and depth-first backward then gives b3, b1. Order 0 goes by the safety option: its two
// cases pass search options that contradict the expected result, to show that they are ignored.
TEST(GameWaitingLists, ServeKeysInTheOrderTheOptionsChoose)
{
    // Put order: f0 b1 f2 b3 (no urgent marks).
    const std::vector<OrderCase> cases{
        {"single, both depth first", 1, 1, 1, 0, {"b3", "f2", "b1", "f0"}},
        {"single, both breadth first", 1, 0, 0, 0, {"f0", "b1", "f2", "b3"}},
        {"automatic single, safety game: breadth first whatever the options", 0, 1, 1, 1, {"f0", "b1", "f2", "b3"}},
        {"automatic single, reachability game: backward depth first", 0, 1, 0, 0, {"b3", "b1", "f0", "f2"}},
        {"double, forward first", 2, 0, 1, 0, {"f0", "f2", "b3", "b1"}},
        {"double, backward first", 3, 0, 0, 0, {"b1", "b3", "f0", "f2"}},
        {"alternate", 4, 0, 0, 0, {"f0", "b1", "f2", "b3"}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new game for each case, because handing out keys can change entry flags that would
        // carry over to the next one.
        Game g;
        const auto all = entries(g, 4);
        auto list = makeList(c.priorityOrder, g, c.search, c.backwards, c.safety);
        put(*list, all[0], 1);
        put(*list, all[1], 0);
        put(*list, all[2], 1);
        put(*list, all[3], 0);
        EXPECT_EQ(list->size(), 4u);
        EXPECT_EQ(drain(*list, all), c.expected);
        EXPECT_EQ(list->size(), 0u);
    }
}

// The urgent b1 is put before the urgent f3, yet f3 comes out first, so kind outranks put order
// among urgent keys. The plain keys f0 and b2 follow in the usual order.
TEST(GameWaitingLists, UrgentKeysComeFirstForwardBeforeBackward)
{
    Game g;
    const auto all = entries(g, 4);
    auto list = makeList(2, g, 0, 0, 0);
    all[1]->flags |= URGENT;
    all[3]->flags |= URGENT;
    put(*list, all[0], 1);
    put(*list, all[1], 0);
    put(*list, all[2], 0);
    put(*list, all[3], 1);
    EXPECT_EQ(drain(*list, all), (std::vector<std::string>{"f3", "b1", "f0", "b2"}));
}

// Depth first alone would serve the last key put, f2, and leave b0 to the end; the urgent mark
// brings b0 to the front. After it come f2 and then b1.
TEST(GameWaitingLists, ABackwardKeyTakenDepthFirstDefersItsEntry)
{
    Game g;
    const auto all = entries(g, 3);
    auto list = makeList(1, g, 1, 1, 0);
    all[0]->flags |= URGENT;
    put(*list, all[0], 0);
    put(*list, all[1], 0);
    put(*list, all[2], 1);
    const uint32_t forwardFlags = all[2]->flags;
    waitingkey_t key;
    ASSERT_TRUE(list->get(key));  // the urgent backward key
    EXPECT_EQ(key.entry, all[0]);
    // The mask checks two effects of one get: URGENT is cleared and DEFERRED is set.
    EXPECT_EQ(all[0]->flags & (URGENT | DEFERRED), DEFERRED);
    ASSERT_TRUE(list->get(key));
    EXPECT_EQ(key.entry, all[2]);
    EXPECT_EQ(all[2]->flags, forwardFlags);
    ASSERT_TRUE(list->get(key));
    EXPECT_TRUE(all[1]->has(DEFERRED));

    // Breadth-first backward keys do not defer.
    auto fifo = makeList(1, g, 0, 0, 0);
    put(*fifo, all[1], 0);
    // Removes the mark left by the depth-first list, after the put and before the get, so the
    // final check sees only what this get does.
    all[1]->flags &= ~DEFERRED;
    ASSERT_TRUE(fifo->get(key));
    EXPECT_FALSE(all[1]->has(DEFERRED));
}

TEST(GameWaitingLists, ThePurgeRunsWhenRetiredEntriesOutnumberAQuarterOfTheKeys)
{
    Game g;
    const auto all = entries(g, 3);
    auto list = makeList(1, g, 0, 0, 0);
    // No retired entry: keys of any entry stay.
    put(*list, all[0], 1);
    EXPECT_EQ(list->size(), 1u);

    // Retire one entry that is queued forward (absorbed while held).
    DuelEntry* held = g.insert(1, 0, xWithin(0, 1)).entry;
    put(*list, held, 1);
    // The wider zone in the same discrete state absorbs the held entry. Its key is still in the
    // list, so the entry is retired rather than freed.
    g.insert(1, 0, xWithin(0, 5));
    ASSERT_FALSE(held->alive());
    ASSERT_EQ(g.set->retiredCount, 1u);
    // 3 keys: 3 / 4 = 0 < 1, so this put purges the dead key and frees it.
    put(*list, all[1], 1);
    EXPECT_EQ(list->size(), 2u);
    EXPECT_EQ(g.set->retiredCount, 0u);
    EXPECT_EQ(g.set->retiredEntries(), 0u);
    const std::vector<std::string> left = drain(*list, all);
    EXPECT_EQ(left, (std::vector<std::string>{"f0", "f1"}));
}

// One entry is held by two keys, a forward and a backward one, so retiredCount is 1 and not 2. It
// drops to 0 only if the list returns both keys, whether through clear or through the destructor.
TEST(GameWaitingLists, ClearingOrDestroyingAListGivesEveryKeyBack)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cleared");
        Game g;
        auto list = makeList(3, g, 0, 0, 0);
        DuelEntry* held = g.insert(1, 0, xWithin(0, 1)).entry;
        // insert has queued the entry forward already; this adds the backward mark to match the
        // second key put below.
        ASSERT_TRUE(g.set->markBackwardQueued(held, true));
        put(*list, held, 1);
        put(*list, held, 0);
        g.insert(1, 0, xWithin(0, 5));  // retires the held entry
        ASSERT_EQ(g.set->retiredCount, 1u);
        if (destroy) {
            list.reset();
        } else {
            list->clear();
            EXPECT_EQ(list->size(), 0u);
        }
        EXPECT_EQ(g.set->retiredCount, 0u);
        EXPECT_EQ(g.set->retiredEntries(), 0u);
    }
}

TEST(GameWaitingLists, DropBackwardKeepsOnlyForwardKeysOfStoredEntries)
{
    Game g;
    const auto all = entries(g, 3);
    auto list = makeList(1, g, 0, 0, 0);
    for (DuelEntry* e : all) {
        g.set->markBackwardQueued(e, false);
    }
    // The urgent mark makes sure that dropBackward also reaches urgent backward keys, not just the
    // plain ones.
    all[2]->flags |= URGENT;
    put(*list, all[0], 1);
    put(*list, all[1], 0);
    put(*list, all[2], 0);
    list->dropBackward();
    EXPECT_EQ(list->size(), 1u);
    EXPECT_FALSE(all[1]->has(BACKWARD));
    EXPECT_FALSE(all[2]->has(BACKWARD));
    EXPECT_EQ(drain(*list, all), std::vector<std::string>{"f0"});
}

// Setting the telemetry property is what registers the "Load" statistic, so the collector can find
// it before a key has been put.
TEST(GameWaitingLists, StatisticsAndFactories)
{
    Game g;
    auto list = makeList(0, g, 0, 0, 0);
    auto collector = std::make_shared<DefaultTelemetryCollector>();
    list->setProperty(pipeline::keys::TELEMETRY, collector.get());
    const TelemetryStatistic* load = collector->find("Load");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->group, "Waiting set");
    EXPECT_EQ(load->unit, "states");
    EXPECT_EQ(load->id, 2);
    const auto all = entries(g, 2);
    put(*list, all[0], 1);
    put(*list, all[1], 0);
    // The argument 2 is the statistic's id, while the result 2 counts the keys, one of each kind.
    // Another id raises Bug.
    EXPECT_EQ(load->provider->getValue(2), 2u);
    EXPECT_THROW(load->provider->getValue(1), Bug);
    list->clear();

    for (int order = 0; order <= 4; ++order) {
        EXPECT_TRUE(duel::makeWaitingList(order));
        EXPECT_TRUE(duel::makeSetWaitingList(order));
    }
    // Orders 0 to 4 exist; a number outside that range gives a null pointer instead of an
    // exception.
    EXPECT_FALSE(duel::makeWaitingList(5));
    EXPECT_FALSE(duel::makeSetWaitingList(-1));
}

// These lists get no state set, and the expected sequences match those of the entry lists for the
// same options.
TEST(GameWaitingLists, SetListsFollowTheSameOrders)
{
    const std::vector<OrderCase> cases{
        {"single, both depth first", 1, 1, 1, 0, {"b3", "f2", "b1", "f0"}},
        {"automatic single, safety game", 0, 1, 1, 1, {"f0", "b1", "f2", "b3"}},
        {"double, forward first", 2, 0, 1, 0, {"f0", "f2", "b3", "b1"}},
        {"double, backward first", 3, 0, 0, 0, {"b1", "b3", "f0", "f2"}},
        {"alternate", 4, 0, 0, 0, {"f0", "b1", "f2", "b3"}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set lists read no entry: plain addresses stand for the sets.
        std::vector<int> sets(4);
        std::vector<DuelEntry*> all;
        for (int& s : sets) {
            // The cast only gives drain the pointer type it searches for. The addresses are
            // compared and must not be dereferenced as entries.
            all.push_back(reinterpret_cast<DuelEntry*>(&s));
        }
        auto list = duel::makeSetWaitingList(c.priorityOrder);
        uint8_t search = c.search;
        uint8_t backwards = c.backwards;
        int32_t safety = c.safety;
        list->setProperty(duel::keys::DUELFORWARDSEARCH, &search);
        list->setProperty(duel::keys::DUELBACKWARDSEARCH, &backwards);
        list->setProperty(duel::keys::DUELDEFAULTSEARCH, &safety);
        for (int k = 0; k < 4; ++k) {
            // Even k gives a forward key and odd k a backward one, which repeats the put order f0
            // b1 f2 b3.
            waitingkey_t key{&sets[k], k % 2 == 0 ? 1 : 0, {static_cast<uint64_t>(k % 2 == 0 ? 1 : 0)}};
            list->put(&key);
        }
        EXPECT_EQ(drain(*list, all), c.expected);
    }
}

}  // namespace
