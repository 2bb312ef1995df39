/*
 * Exercises the store of symbolic game states: insertion under zone inclusion and ranks, the links
 * between entries, look-ups, and the passes that recompute winning and losing regions. Each test
 * builds a Game, whose insert makes a state from a location, an integer value and a zone over x,
 * and answers with the entry reached. An entry counts as held by the forward queue from its
 * insertion on, although no list exists here, so a test calls doneForward itself where the entry
 * has to be free of that hold. Regions are compared as sets of clock values with sameSet, whatever
 * zones they are split into.
 */
#include "games/duel_state_set.h"

#include "base/exceptions.h"
#include "pipeline/telemetry.h"
#include "games/discrete_keys.h"
#include "games/duel_keys.h"
#include "games/waiting_lists.h"
#include "system/concrete_state.h"
#include "system/edge_vector.h"
#include "tests/games/game_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using duel::DuelEntry;
using namespace duel::flag;
using gametest::anyX;
using gametest::Game;
using gametest::minus;
using gametest::sameSet;
using gametest::unite;
using gametest::xWithin;

bool hasAll(const DuelEntry* e, uint32_t bits)
{
    return (e->flags & bits) == bits;
}

// Counts instead of searching, so that a duplicate link left behind by an absorption shows up as 2
// and does not pass for a correct one.
std::size_t linkCount(const std::vector<duel::DuelLink*>& links, const DuelEntry* parent, const DuelEntry* child)
{
    std::size_t n = 0;
    for (const duel::DuelLink* l : links) {
        n += l->parent == parent && l->child == child ? 1 : 0;
    }
    return n;
}

// ---- Insertion with inclusion and ranks ----

enum class Outcome { Covered, Absorbed, Separate };

struct RankCase
{
    const char* name;
    int32_t storedLo, storedHi, storedRank;
    int32_t newLo, newHi, newRank;
    Outcome outcome;
};

// Whichever entry survives must include the other's zone and have a rank that is not above the
// other's. For example, [2, 5] with rank 1 lies inside [0, 10] with rank 2, but its lower rank
// keeps it as an entry of its own. When zones and ranks are both equal, the stored entry wins and
// nothing is replaced.
TEST(DuelStateSet, InsertionFollowsTheZoneRelationAndTheRanks)
{
    const std::vector<RankCase> cases{
        {"included, rank not below: covered", 0, 10, 2, 2, 5, 2, Outcome::Covered},
        {"included, higher rank: covered", 0, 10, 2, 2, 5, 5, Outcome::Covered},
        {"included, lower rank: a separate entry", 0, 10, 2, 2, 5, 1, Outcome::Separate},
        {"equal, rank not below: covered", 0, 10, 2, 0, 10, 2, Outcome::Covered},
        {"equal, lower rank: absorbed", 0, 10, 2, 0, 10, 1, Outcome::Absorbed},
        {"includes, stored rank not below: absorbed", 2, 5, 2, 0, 10, 2, Outcome::Absorbed},
        {"includes, stored rank below: a separate entry", 2, 5, 1, 0, 10, 2, Outcome::Separate},
        {"different zones: a separate entry", 0, 3, 0, 2, 5, 0, Outcome::Separate},
    };
    gametest::RankFromMeta ranks;
    for (const RankCase& c : cases) {
        SCOPED_TRACE(c.name);
        Game g;
        const auto stored = g.insert(0, 7, xWithin(c.storedLo, c.storedHi), c.storedRank);
        ASSERT_TRUE(stored.result);
        ASSERT_TRUE(stored.added);
        const auto second = g.insert(0, 7, xWithin(c.newLo, c.newHi), c.newRank);
        switch (c.outcome) {
        case Outcome::Covered:
            EXPECT_FALSE(second.result);
            EXPECT_FALSE(second.added);
            // Nothing is stored, yet the caller still gets an entry: the one that covers its
            // state.
            EXPECT_EQ(second.entry, stored.entry);
            EXPECT_EQ(g.set->liveCount, 1u);
            break;
        case Outcome::Absorbed:
            EXPECT_TRUE(second.result);
            EXPECT_NE(second.entry, stored.entry);
            EXPECT_EQ(g.set->liveCount, 1u);
            EXPECT_TRUE(second.entry->has(URGENT));
            // The absorbed entry is still held by a (notional) list: retired.
            EXPECT_EQ(g.set->retiredCount, 1u);
            // The old entry may still be read here because its HELD mark keeps the memory; only
            // ALIVE has gone.
            EXPECT_FALSE(stored.entry->alive());
            EXPECT_EQ(second.entry->rank, c.newRank);
            break;
        case Outcome::Separate:
            EXPECT_TRUE(second.result);
            EXPECT_NE(second.entry, stored.entry);
            EXPECT_EQ(g.set->liveCount, 2u);
            EXPECT_FALSE(second.entry->has(URGENT));
            break;
        }
        // SCRATCH may not outlast the insertion, whichever of the outcomes it took.
        for (DuelEntry* e : g.entries()) {
            EXPECT_FALSE(e->has(SCRATCH));
        }
        if (c.outcome == Outcome::Absorbed) {
            // This ends the last hold and frees the entry, so stored.entry must not be used after
            // this line.
            g.set->doneForward(stored.entry);
            EXPECT_EQ(g.set->retiredCount, 0u);
        }
    }
}

TEST(DuelStateSet, ANewEntryIsQueuedForwardAndAlive)
{
    Game g;
    const auto r = g.insert(1, 3, xWithin(0, 4));
    EXPECT_EQ(r.entry->flags, HELD | ALIVE | FORWARD);
    // The regions start empty but already have the dimension of the zones, so that zones can be
    // united into them later.
    EXPECT_EQ(r.entry->win.getDimension(), 3u);
    EXPECT_TRUE(r.entry->win.isEmpty() && r.entry->lose.isEmpty() && r.entry->goal.isEmpty());
    // Another discrete state is another entry.
    const auto other = g.insert(1, 4, xWithin(0, 4));
    EXPECT_NE(other.entry, r.entry);
    EXPECT_EQ(g.set->liveCount, 2u);
    SymbolicState* s = g.system->allocateState();
    // Loading is the inverse of insertion: location, integer and zone are all rebuilt from what
    // the entry stores.
    g.set->load(r.entry, *s);
    EXPECT_EQ(s->getLocation(0), g.p->locations[1]);
    EXPECT_EQ(s->integers()[0], 3);
    EXPECT_TRUE(sameSet(s->zone, xWithin(0, 4)));
    EXPECT_EQ(s->storeHandle, -1);
    s->release();
}

TEST(DuelStateSet, AFreshMatchIsQueuedAgainOnceAndTakesTheStoredZone)
{
    Game g;
    const auto first = g.insert(0, 1, xWithin(0, 10));
    g.set->doneForward(first.entry);
    // The reset keeps the entry and its zone and replaces its queue marks by FRESH. HELD is absent
    // from the flags below because doneForward ran first.
    g.set->resetAll();
    EXPECT_EQ(first.entry->flags, ALIVE | FRESH);

    SymbolicState* s = g.state(0, 1, xWithin(2, 3));
    DuelEntry* entry = nullptr;
    bool added = false;
    // Since [2, 3] lies in the stored [0, 10], this insertion would normally be covered and answer
    // false. A fresh entry answers true once and widens the state to [0, 10], so that exploring it
    // accounts for the whole entry and not just for the part asked about.
    EXPECT_TRUE(g.set->insert(*s, entry, added));
    EXPECT_TRUE(added);
    EXPECT_EQ(entry, first.entry);
    EXPECT_EQ(entry->flags & (HELD | FORWARD | URGENT), HELD | FORWARD | URGENT);
    EXPECT_TRUE(sameSet(s->zone, xWithin(0, 10)));
    // Queued forward already: the next insertion answers false.
    EXPECT_FALSE(g.set->insert(*s, entry, added));
    EXPECT_FALSE(added);
    s->release();
}

// Before the absorption the links are parent to a, parent to b, b to child and a to a. Afterwards
// the new entry n stands for both a and b, which leaves parent to n, n to child and n to n: two
// incoming and two outgoing links, with the self-loop counted on either side.
TEST(DuelStateSet, AbsorbingTwoEntriesCarriesTheirLinksAndTheUnionOfTheirFederations)
{
    Game g;
    const auto parent = g.insert(0, 0, anyX());
    const auto a = g.insert(1, 0, xWithin(0, 2));
    const auto b = g.insert(1, 0, xWithin(4, 6));
    const auto child = g.insert(2, 0, anyX());
    Edge* const* t = EdgeVector::empty();
    g.set->addLink(parent.entry, a.entry, t);
    g.set->addLink(parent.entry, b.entry, t);  // becomes a duplicate after both are absorbed
    g.set->addLink(b.entry, child.entry, t);
    g.set->addLink(a.entry, a.entry, t);       // a self-loop
    a.entry->win = xWithin(0, 1);
    b.entry->win = xWithin(5, 6);
    b.entry->lose = xWithin(4, 4);
    b.entry->flags |= LOSING;
    ASSERT_EQ(g.set->liveCount, 4u);
    g.set->doneForward(a.entry);  // a is no longer held: freed at absorption

    const auto big = g.insert(1, 0, xWithin(0, 10));
    ASSERT_TRUE(big.result);
    // Four entries were live; the new one is added and the two absorbed ones are taken off, which
    // makes three.
    EXPECT_EQ(g.set->liveCount, 3u);
    EXPECT_EQ(g.set->retiredCount, 1u);  // b is still held
    DuelEntry* n = big.entry;
    EXPECT_EQ(linkCount(n->incoming, parent.entry, n), 1u);
    EXPECT_EQ(linkCount(parent.entry->outgoing, parent.entry, n), 1u);
    // Both of the parent's links now lead to n by the same transition, so one of them has to go;
    // otherwise n would be visited twice from there.
    EXPECT_EQ(parent.entry->outgoing.size(), 1u);
    EXPECT_EQ(linkCount(n->outgoing, n, child.entry), 1u);
    EXPECT_EQ(linkCount(child.entry->incoming, n, child.entry), 1u);
    EXPECT_EQ(linkCount(n->incoming, n, n), 1u);
    EXPECT_EQ(n->incoming.size(), 2u);
    EXPECT_EQ(n->outgoing.size(), 2u);
    EXPECT_TRUE(sameSet(n->win, unite(xWithin(0, 1), xWithin(5, 6))));
    EXPECT_TRUE(sameSet(n->lose, xWithin(4, 4)));
    EXPECT_TRUE(hasAll(n, LOSING | URGENT | ABSORBED_INCOMING | ABSORBED_OUTGOING));
    // The regions have left the retired entry. Only b can be checked: a had no hold any more, was
    // freed during the insertion, and its pointer dangles.
    EXPECT_TRUE(b.entry->win.isEmpty());
    g.set->doneForward(b.entry);
    EXPECT_EQ(g.set->retiredCount, 0u);
    EXPECT_EQ(g.set->retiredEntries(), 0u);
}

TEST(DuelStateSet, AbsorbingTheInitialEntryMakesTheNewEntryInitial)
{
    Game g;
    const auto first = g.insert(0, 0, xWithin(0, 2));
    g.set->initialEntry = first.entry;
    const auto big = g.insert(0, 0, xWithin(0, 5));
    // Without this handover initialEntry would keep pointing to the absorbed entry, which the
    // doneForward below frees.
    EXPECT_EQ(g.set->initialEntry, big.entry);
    g.set->doneForward(first.entry);
}

TEST(DuelStateSet, RetiredEntriesAreFreedOnlyWhenTheirLastQueueIsDone)
{
    Game g;
    const auto small = g.insert(0, 0, xWithin(0, 2));
    // The entry now waits in two queues but carries a single HELD mark, so finishing one queue
    // must look at the mark of the other before it frees anything.
    ASSERT_TRUE(g.set->markBackwardQueued(small.entry, false));
    g.insert(0, 0, xWithin(0, 5));
    EXPECT_EQ(g.set->retiredCount, 1u);
    g.set->doneForward(small.entry);  // still queued backward
    EXPECT_EQ(g.set->retiredCount, 1u);
    // Reading the entry is still allowed since the backward queue holds it; just FORWARD has been
    // taken off.
    EXPECT_EQ(small.entry->flags & (HELD | FORWARD | BACKWARD), HELD | BACKWARD);
    g.set->doneBackward(small.entry);
    EXPECT_EQ(g.set->retiredCount, 0u);
}

TEST(DuelStateSet, QueueMarksRefuseDeadAndQueuedEntries)
{
    Game g;
    const auto e = g.insert(0, 0, xWithin(0, 2));
    // Null is refused like an entry that is queued already, so callers need no check of their own.
    EXPECT_FALSE(g.set->markForwardQueued(nullptr));
    EXPECT_FALSE(g.set->markForwardQueued(e.entry));  // queued at insertion
    g.set->doneForward(e.entry);
    EXPECT_TRUE(g.set->markForwardQueued(e.entry));
    EXPECT_TRUE(g.set->markBackwardQueued(e.entry, false));
    EXPECT_FALSE(e.entry->has(URGENT));
    // The answer is false because the entry is in the queue already, but the urgency is recorded
    // all the same. A refusal therefore does not mean that nothing has changed.
    EXPECT_FALSE(g.set->markBackwardQueued(e.entry, true));
    EXPECT_TRUE(e.entry->has(URGENT));
    EXPECT_FALSE(g.set->markBackwardQueued(nullptr, true));
}

TEST(DuelStateSet, DestroyingTheSetReleasesEveryStoredPart)
{
    Game g;
    g.insert(0, 1, xWithin(0, 2));
    g.insert(1, 2, xWithin(0, 2));
    const auto retired = g.insert(2, 3, xWithin(0, 2));
    g.insert(2, 3, xWithin(0, 5));  // retires the one before
    EXPECT_FALSE(retired.entry->alive());
    EXPECT_EQ(g.set->retiredEntries(), 1u);
    EXPECT_GT(g.liveDiscrete(), 0u);
    // Three live entries and one retired entry go down with the set while their queue marks are
    // still on, so destruction must not wait for a doneForward. The count is asked of the Game
    // because the set no longer exists.
    g.set.reset();
    EXPECT_EQ(g.liveDiscrete(), 0u);
}

TEST(DuelStateSet, AStateOfSeveralZonesIsRefused)
{
    Game g;
    SymbolicState* s = g.state(0, 0, unite(xWithin(0, 1), xWithin(3, 4)));
    DuelEntry* e = nullptr;
    bool added = false;
    // An entry stores one zone, and the gap between 1 and 3 keeps this union from being one. The
    // set throws instead of storing a hull that would add points no run reaches. The state stays
    // the caller's to release even after the exception.
    EXPECT_THROW(g.set->insert(*s, e, added), Bug);
    s->release();
}

TEST(DuelStateSet, AnUnconfiguredSetRefusesInsertion)
{
    Game g;
    auto bare = std::make_shared<duel::DuelStorageStateSet>(false);
    SymbolicState* s = g.state(0, 0, xWithin(0, 1));
    DuelEntry* e = nullptr;
    bool added = false;
    EXPECT_THROW(bare->insert(*s, e, added), Bug);
    // This set was given no initial entry, and the question is refused instead of being answered
    // with false, which would read as a game still open.
    EXPECT_THROW(bare->initialDecided(), Bug);
    s->release();
}

TEST(DuelStateSet, CompactStorageAnswersTheSame)
{
    Game g(true);
    const auto a = g.insert(0, 0, xWithin(0, 5));
    EXPECT_FALSE(g.insert(0, 0, xWithin(1, 4)).result);
    // The bounds must come back complete from the compact form, since inclusion tests and the
    // later region passes work on this zone.
    EXPECT_TRUE(sameSet(g.set->zoneOf(a.entry), xWithin(0, 5)));
}

// ---- Look-ups ----

TEST(DuelStateSet, FindCoveringNeedsTheSameDiscreteStateAndAnIncludingZone)
{
    Game g;
    const auto e = g.insert(0, 5, xWithin(0, 5));
    struct Case
    {
        std::size_t location;
        int32_t value;
        dbm::fed_t zone;
        bool found;
    };
    const std::vector<Case> cases{
        {0, 5, xWithin(1, 2), true},  {0, 5, xWithin(0, 5), true}, {0, 5, xWithin(4, 6), false},
        {0, 6, xWithin(1, 2), false}, {1, 5, xWithin(1, 2), false},
    };
    for (const Case& c : cases) {
        SymbolicState* s = g.state(c.location, c.value, c.zone);
        // With [0, 5] stored at location 0 and value 5, an equal zone still counts as covered,
        // while [4, 6] sticks out past 5. The last two cases fail by value and by location alone,
        // as [1, 2] itself would fit.
        EXPECT_EQ(g.set->findCovering(*s), c.found ? e.entry : nullptr);
        s->release();
    }
}

TEST(DuelStateSet, FindConcretePrefersDecidedEntriesWithMoves)
{
    Game g;
    gametest::RankFromMeta ranks;
    // Three overlapping entries of one discrete state (ranks keep them apart).
    const auto plain = g.insert(0, 0, xWithin(0, 10), 0);
    // This zone and the next lie inside the earlier ones and would be covered at equal rank; the
    // falling ranks 0, -1, -2 make each a separate entry.
    const auto moving = g.insert(0, 0, xWithin(2, 8), -1);
    const auto decided = g.insert(0, 0, xWithin(3, 7), -2);
    const auto target = g.insert(1, 0, anyX());
    ASSERT_EQ(g.set->liveCount, 4u);
    g.set->addLink(moving.entry, target.entry, EdgeVector::empty());
    decided.entry->win = xWithin(3, 4);

    ConcreteState c(*g.system);
    c.setLocation(0, g.p->locations[0]);
    struct Case
    {
        double x;
        DuelEntry* expected;
    };
    // At 2.5 both plain and moving contain the point, and the one with an outgoing link is taken.
    // At 3.5 the point lies in the winning region [3, 4] of decided, which outweighs the link. At
    // 6.0 decided still contains the point but has neither a region there nor a link, so moving is
    // taken again.
    const std::vector<Case> cases{
        {1.0, plain.entry}, {2.5, moving.entry}, {3.5, decided.entry}, {6.0, moving.entry}, {11.0, nullptr}};
    for (const Case& k : cases) {
        c.clockValues()[gametest::X] = k.x;
        EXPECT_EQ(g.set->findConcrete(c), k.expected) << "x = " << k.x;
    }
    // Now x = 3 is won in both moving and decided, and the outgoing link settles the tie.
    moving.entry->win = xWithin(3, 3);
    c.clockValues()[gametest::X] = 3.0;
    EXPECT_EQ(g.set->findConcrete(c), moving.entry);
    // No entry has this integer value, so even a clock value inside every zone finds nothing.
    c.integers()[0] = 9;
    EXPECT_EQ(g.set->findConcrete(c), nullptr);
}

// ---- Moves for strategies ----

TEST(DuelStateSet, ActionsListControllableMovesAndWaiting)
{
    Game g;
    Edge* guarded = g.edge(g.p, 0, 1, enginetest::EdgeSpec{}.clockGuard(enginetest::from(g.x, 3)).controllable(true));
    Edge* opponent = g.edge(g.p, 0, 2);
    // A transition is an array of edges ended by null. The moves below are matched by the address
    // of these arrays, not by their contents.
    Edge* const controllable[] = {guarded, nullptr};
    Edge* const uncontrollable[] = {opponent, nullptr};
    const auto source = g.insert(0, 0, xWithin(0, 10));
    const auto good = g.insert(1, 0, xWithin(0, 10));
    const auto bad = g.insert(2, 0, xWithin(0, 10));
    g.set->addLink(source.entry, good.entry, controllable);
    g.set->addLink(source.entry, bad.entry, uncontrollable);
    good.entry->lose = xWithin(6, 10);
    bad.entry->win = xWithin(0, 1);

    struct Case
    {
        const char* name;
        bool opponent;
        bool allLinks;
        bool subtract;
        std::vector<std::pair<Edge* const*, dbm::fed_t>> moves;
    };
    // The guard x >= 3 without the target's losing region [6, 10] leaves [3, 6). The point 6 is
    // already losing, hence the strict bound.
    const dbm::fed_t below6 = [] {
        dbm::fed_t f = xWithin(3, 6);
        f.addConstraint(gametest::X, 0, dbm::boundLess(6));
        return f;
    }();
    // Waiting gets what the move leaves over: [0, 3) and [6, 10], a federation of two zones.
    dbm::fed_t restBelow = xWithin(0, 10);
    restBelow -= below6;
    // The opponent avoids the target's winning region [0, 1], so its move is good in (1, 10] only.
    dbm::fed_t aboveOne = xWithin(0, 10);
    aboveOne -= xWithin(0, 1);
    const std::vector<Case> cases{
        {"controller, subtracting", false, false, true, {{controllable, below6}, {nullptr, restBelow}}},
        {"controller, overlapping", false, false, false, {{controllable, below6}, {nullptr, xWithin(0, 10)}}},
        {"opponent", true, false, true, {{uncontrollable, aboveOne}, {nullptr, xWithin(0, 1)}}},
        // The later link comes first, and covers the whole zone.
        {"all links for the controller", false, true, true, {{uncontrollable, xWithin(0, 10)}}},
        {"all links for the opponent: none", true, true, true, {{nullptr, xWithin(0, 10)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto list = g.set->actions(source.entry, c.opponent, c.allLinks, c.subtract);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->locKey, source.entry->locKey);
        EXPECT_EQ(list->hash, source.entry->hash);
        ASSERT_EQ(list->moves.size(), c.moves.size());
        for (std::size_t k = 0; k < c.moves.size(); ++k) {
            EXPECT_EQ(list->moves[k].first, c.moves[k].first) << k;
            EXPECT_TRUE(sameSet(list->moves[k].second, c.moves[k].second))
                << k << ": " << list->moves[k].second.getDimension();
        }
    }
    // Entirely winning, asked for the opponent: nothing.
    source.entry->win = xWithin(0, 10);
    // With all of [0, 10] won, the opponent has no point left, not even to wait in. The answer is
    // null and not an empty list, so a caller has to test the pointer before reading the moves.
    EXPECT_FALSE(g.set->actions(source.entry, true, false, true));
}

// ---- Merging ----

TEST(DuelStateSet, MergeDiscreteUnitesEveryDiscreteStateOfAChain)
{
    Game g;
    // Two discrete states whose entries share one bucket chain.
    duel::DiscreteKeys keys(*g.system);
    SymbolicState* probe = g.state(0, 0, anyX());
    // Remembers for each bucket the first value that fell into it; the search stops at the first
    // value that meets an occupied bucket.
    std::map<std::size_t, int32_t> firstOfBucket;
    int32_t first = -1;
    int32_t second = -1;
    for (int32_t v = 0; v <= 10000 && second < 0; ++v) {
        probe->integers()[0] = v;
        const std::size_t bucket = g.set->table.bucketOf(keys.hashes(*probe).entry);
        const auto [it, inserted] = firstOfBucket.emplace(bucket, v);
        if (!inserted) {
            first = it->second;
            second = v;
        }
    }
    probe->release();
    // Without two values in one bucket the test would no longer show that the merge tells discrete
    // states apart within a chain.
    ASSERT_GE(second, 0);

    // The second state's entries first, so the first state's lie before them in the chain.
    const auto b1 = g.insert(0, second, xWithin(0, 5));
    const auto b2 = g.insert(0, second, xWithin(3, 8));
    const auto a1 = g.insert(0, first, xWithin(0, 5));
    const auto a2 = g.insert(0, first, xWithin(3, 8));
    a1.entry->win = xWithin(0, 4);
    b1.entry->lose = xWithin(4, 5);
    b2.entry->goal = xWithin(7, 8);
    // Each entry receives the union of the regions of its discrete state, cut to its own zone. The
    // winning [0, 4] of a1 thus reaches a2, whose zone is [3, 8], as [3, 4].
    g.set->mergeDiscrete(true);
    EXPECT_TRUE(sameSet(a2.entry->win, xWithin(3, 4)));
    EXPECT_TRUE(sameSet(a1.entry->win, xWithin(0, 4)));
    EXPECT_TRUE(sameSet(b2.entry->lose, xWithin(4, 5)));
    EXPECT_TRUE(sameSet(b1.entry->lose, xWithin(4, 5)));
    // The goal region [7, 8] lies outside the zone [0, 5] of b1, so nothing of it arrives there.
    EXPECT_TRUE(b1.entry->goal.isEmpty());
    EXPECT_TRUE(sameSet(b2.entry->goal, xWithin(7, 8)));
    // The losing region belongs to the other discrete state and must not cross over, although both
    // share the chain.
    EXPECT_TRUE(a1.entry->lose.isEmpty());
    for (DuelEntry* e : g.entries()) {
        EXPECT_FALSE(e->has(SCRATCH));
    }
}

// ---- Time-optimal restriction ----

TEST(DuelStateSet, RestrictToBoundBelowEveryZoneKeepsOnlyTheInitialEntry)
{
    Game g;
    const auto initial = g.insert(0, 0, xWithin(5, 10));
    const auto next = g.insert(1, 0, xWithin(6, 10));
    g.set->addLink(initial.entry, next.entry, EdgeVector::empty());
    g.set->initialEntry = initial.entry;
    g.set->doneForward(initial.entry);
    g.set->doneForward(next.entry);
    auto win = enginetest::from(g.x, 8);
    auto lose = enginetest::upTo(g.x, 0);
    // Neither [5, 10] nor [6, 10] has a point with x <= 2. The initial entry stays nevertheless,
    // so that initialEntry remains usable; the other goes, together with the link to it, which
    // would otherwise dangle in the outgoing list.
    const auto list = g.set->restrictToBound(g.x, 2, nullptr, win.get(), lose.get());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 0u);
    EXPECT_EQ(g.set->liveCount, 1u);
    EXPECT_TRUE(initial.entry->alive());
    EXPECT_TRUE(initial.entry->outgoing.empty());
}

TEST(DuelStateSet, RestrictToBoundRecomputesThePredicateRegions)
{
    Game g;
    const auto initial = g.insert(0, 0, anyX());
    const auto goal = g.insert(1, 0, xWithin(0, 10));
    g.set->addLink(initial.entry, goal.entry, EdgeVector::empty());
    g.set->initialEntry = initial.entry;
    for (const auto& e : {initial, goal}) {
        g.set->doneForward(e.entry);
    }
    goal.entry->flags |= WINNING;
    goal.entry->win = xWithin(6, 10);
    auto win = enginetest::from(g.x, 6);
    auto lose = enginetest::upTo(g.x, 2);
    // The zone [0, 10] is cut to [0, 4]. There x >= 6 holds nowhere and x <= 2 holds in [0, 2], so
    // the entry turns from winning to losing, and the regions must be computed anew, not merely
    // cut.
    const auto list = g.set->restrictToBound(g.x, 4, nullptr, win.get(), lose.get());
    EXPECT_TRUE(sameSet(g.set->zoneOf(goal.entry), xWithin(0, 4)));
    // No winning point is left in x <= 4: nothing of the old region survives.
    EXPECT_TRUE(goal.entry->win.isEmpty());
    EXPECT_FALSE(goal.entry->has(WINNING));
    EXPECT_TRUE(goal.entry->has(LOSING));
    EXPECT_TRUE(sameSet(goal.entry->lose, xWithin(0, 2)));
    // The entry itself (urgent) and its parent are queued backward.
    EXPECT_EQ(list->size(), 2u);
    EXPECT_TRUE(hasAll(goal.entry, BACKWARD | URGENT));
    EXPECT_TRUE(initial.entry->has(BACKWARD));
    // Emptying the list must also give back the holds on its entries. One that stayed HELD without
    // being in a queue would never be freed after an absorption.
    list->clear();
    EXPECT_FALSE(initial.entry->has(HELD));
}

// ---- Re-runs ----

TEST(DuelStateSet, ReseedRecomputesThePredicateRegionsAndQueuesWhatMustPropagate)
{
    Game g;
    const auto parent = g.insert(0, 0, anyX());
    const auto winning = g.insert(1, 0, xWithin(0, 10));
    const auto losing = g.insert(2, 0, xWithin(0, 4));
    g.set->addLink(parent.entry, winning.entry, EdgeVector::empty());
    g.set->addLink(parent.entry, losing.entry, EdgeVector::empty());
    for (const auto& e : {parent, winning, losing}) {
        g.set->doneForward(e.entry);
    }
    // The losing region and the DECIDED mark stand for results of an earlier run, which the reseed
    // has to discard.
    winning.entry->flags |= WINNING | DECIDED;
    winning.entry->lose = xWithin(0, 1);
    losing.entry->flags |= LOSING;
    auto win = enginetest::from(g.x, 6);
    auto lose = enginetest::upTo(g.x, 4);
    auto list = duel::makeWaitingList(1);
    list->setProperty(duel::keys::DUELSTATESET, static_cast<duel::DuelStateSet*>(g.set.get()));
    // In [0, 10] the predicate x >= 6 wins only [6, 10], so the first entry is open again. In [0,
    // 4] the predicate x <= 4 holds everywhere, so the second is decided at once.
    g.set->reseed(*list, true, win.get(), false, lose.get());
    EXPECT_TRUE(sameSet(winning.entry->win, xWithin(6, 10)));
    EXPECT_TRUE(winning.entry->lose.isEmpty());
    EXPECT_FALSE(winning.entry->has(DECIDED));
    EXPECT_TRUE(sameSet(losing.entry->lose, xWithin(0, 4)));
    EXPECT_TRUE(losing.entry->has(DECIDED));
    EXPECT_FALSE(losing.entry->has(BACKWARD));
    // The winning entry and its parent, urgently.
    EXPECT_EQ(list->size(), 2u);
    EXPECT_TRUE(hasAll(winning.entry, BACKWARD | URGENT));
    EXPECT_TRUE(hasAll(parent.entry, BACKWARD | URGENT));
    list->clear();
}

// ---- Boundaries, reset, statistics ----

TEST(DuelStateSet, InvariantBoundaryIsWhereTheSourceInvariantIsAtItsLimit)
{
    Game g;
    g.invariant(g.p, 0, enginetest::upTo(g.x, 5));
    Edge* e = g.edge(g.p, 0, 1);
    Edge* const t[] = {e, nullptr};
    SymbolicState* s = g.state(0, 0, xWithin(0, 5));
    // The invariant x <= 5 is at its limit in the single point 5. The region [0, 4] in the next
    // check never gets there, so its boundary is empty.
    EXPECT_TRUE(sameSet(g.set->invariantBoundary(*s, xWithin(0, 5), t), xWithin(5, 5)));
    EXPECT_TRUE(g.set->invariantBoundary(*s, xWithin(0, 4), t).isEmpty());
    EXPECT_TRUE(g.set->invariantBoundary(*s, dbm::fed_t(3), t).isEmpty());
    g.invariant(g.p, 0, enginetest::below(g.x, 5));
    // Under x < 5 there is no last point, so the last unit before the limit is taken instead: (4,
    // 5]. The point 5 stays in because the result is cut from the region passed in and not from
    // the invariant.
    EXPECT_TRUE(sameSet(g.set->invariantBoundary(*s, xWithin(0, 5), t), minus(xWithin(4, 5), xWithin(4, 4))));
    s->release();
}

TEST(DuelStateSet, InitialDecidedLooksAtTheOrigin)
{
    Game g;
    const auto e = g.insert(0, 0, xWithin(0, 10));
    g.set->initialEntry = e.entry;
    EXPECT_FALSE(g.set->initialDecided());
    // The origin x = 0 lies outside [1, 10], so a large winning region alone does not settle the
    // game.
    e.entry->win = xWithin(1, 10);
    EXPECT_FALSE(g.set->initialDecided());
    e.entry->lose = xWithin(0, 1);
    EXPECT_TRUE(g.set->initialDecided());
    e.entry->lose.clear();
    // The mark is enough by itself: the losing region is gone and the winning one still misses the
    // origin.
    e.entry->flags |= DECIDED;
    EXPECT_TRUE(g.set->initialDecided());
}

TEST(DuelStateSet, StatisticsReportTheLiveCount)
{
    Game g;
    auto collector = std::make_shared<DefaultTelemetryCollector>();
    g.set->setProperty(pipeline::keys::TELEMETRY, collector.get());
    const TelemetryStatistic* size = collector->find("Size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->group, "State set");
    EXPECT_EQ(size->unit, "states");
    g.insert(0, 0, xWithin(0, 1));
    g.insert(0, 1, xWithin(0, 1));
    // The statistic was looked up before either insertion, so 2 shows that the provider reads the
    // live count when asked and not when it is registered.
    EXPECT_EQ(size->provider->getValue(1), 2u);
    EXPECT_EQ(g.set->getValue(2), 0u);
    try {
        g.set->getValue(3);
        FAIL();
    } catch (const Bug& bug) {
        EXPECT_STREQ(bug.what(), "Unknown statistics ID");
    }
}

}  // namespace
