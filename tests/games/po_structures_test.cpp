// The partial-observation items: action-list algebra with the all-except
// and stuck forms, the reference counts of the state storage, the set
// graph's lists, the passed/waiting list's known and pending sets, the
// relation of a group to a set, and the splitting of zones by observation.
#include "base/exceptions.h"
#include "engine/filters/filter_configuration.h"
#include "engine/job.h"
#include "pipeline/successor.h"
#include "games/po_solver.h"
#include "games/po_structures.h"
#include "tests/engine/quiet_job.h"
#include "tests/games/game_fixture.h"

#include <gtest/gtest.h>

namespace {

using duel::ActionList;
using duel::ActionSet;
using gametest::xWithin;

constexpr int32_t ALL = duel::PO_ALL_EXCEPT;

TEST(POActionLists, UnionAndDifferenceKeepTheirForms)
{
    struct Case
    {
        ActionList a;
        ActionList b;
        ActionList unite;
        ActionList minus;
    };
    const std::vector<Case> cases{
        {{1, 2}, {2, 3}, {1, 2, 3}, {1}},
        {{ALL, 1}, {1}, {ALL}, {ALL, 1}},
        {{ALL, 1, 2}, {ALL, 2, 3}, {ALL, 2}, {3}},        // (all-E) - (all-K) = K - E
        {{ALL}, {ALL, 4}, {ALL}, {4}},                    // all minus all-but-4 is {4}
        {{1, 2}, {ALL, 2}, {ALL}, {2}},                   // plain minus all-except keeps the excepted
        {{ALL, 5}, {1, 2}, {ALL, 5}, {ALL, 1, 2, 5}},
        {{}, {ALL}, {ALL}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(duel::actionUnion(c.a, c.b), c.unite);
        EXPECT_EQ(duel::actionDifference(c.a, c.b), c.minus);
    }
}

TEST(POActionLists, AllExceptEveryActionAndTheEmptyListMeanNoAction)
{
    EXPECT_TRUE(ActionSet::of({ALL, 0, 1, 2}).empty(3));
    EXPECT_TRUE(ActionSet::of({}).empty(3));
    EXPECT_FALSE(ActionSet::of({ALL, 0, 1}).empty(3));
    EXPECT_EQ(ActionSet::of({ALL, 1}).members(3), (std::vector<int32_t>{0, 2}));
    // A stuck report names its actions.
    EXPECT_EQ(ActionSet::of({duel::PO_STUCK, 2}).members(3), (std::vector<int32_t>{2}));
}

struct PO : gametest::Game
{
    std::shared_ptr<duel::PODuelStateStorage> storage = std::make_shared<duel::PODuelStateStorage>(*system);

    /// Stores a state (location, i, zone) through findOrInsert.
    duel::POStoredState* put(std::size_t location, int32_t value, const dbm::fed_t& zone, int32_t meta = 0,
                             uint32_t observation = 0)
    {
        SymbolicState* s = state(location, value, zone, meta);
        duel::POStoredState* e = storage->findOrInsert(*s, observation);
        s->release();
        return e;
    }
};

TEST(POStateStorage, ReferenceCountsAndMatching)
{
    PO g;
    duel::POStoredState* a = g.put(0, 1, xWithin(0, 2));
    duel::POStoredState* again = g.put(0, 1, xWithin(0, 2));
    EXPECT_EQ(a, again);
    EXPECT_EQ(a->references, 2);
    // Meta variables take no part in matching.
    EXPECT_EQ(g.put(0, 1, xWithin(0, 2), 7), a);
    EXPECT_EQ(a->references, 3);
    duel::POStoredState* other = g.put(0, 2, xWithin(0, 2));
    EXPECT_NE(other, a);
    EXPECT_EQ(g.storage->size(), 2u);

    struct Case
    {
        std::size_t location;
        int32_t value;
        dbm::fed_t zone;
        uint32_t relation;
    };
    const std::vector<Case> relations{
        {0, 1, xWithin(0, 2), dbm::RELATION_EQUAL},
        {0, 1, xWithin(1, 2), dbm::RELATION_SUBSET},
        {0, 1, xWithin(0, 5), dbm::RELATION_SUPERSET},
        {0, 1, xWithin(3, 5), dbm::RELATION_DIFFERENT},
        {1, 1, xWithin(0, 2), dbm::RELATION_DIFFERENT},  // other location
        {0, 9, xWithin(0, 2), dbm::RELATION_DIFFERENT},  // integers never stored
    };
    for (const Case& c : relations) {
        SymbolicState* s = g.state(c.location, c.value, c.zone);
        EXPECT_EQ(g.storage->relation(*s, a), c.relation);
        s->release();
    }
    g.storage->release(a);
    g.storage->release(a);
    EXPECT_EQ(g.storage->size(), 2u);
    g.storage->release(a);
    EXPECT_EQ(g.storage->size(), 1u);
    SymbolicState* probe = g.state(0, 1, xWithin(0, 2));
    EXPECT_EQ(g.storage->find(*probe), nullptr);
    probe->release();
    // `other` is freed with the storage.
}

TEST(POSetGraph, SetsByObservationEdgesAndSharedEntries)
{
    PO g;
    auto graph = std::make_shared<duel::PODuelSetGraph>(g.storage);
    SymbolicState* s = g.state(0, 0, xWithin(0, 0));
    duel::POSet* initial = graph->makeInitialSet(*s, 4);
    s->release();
    EXPECT_TRUE(graph->isInitial(initial));
    duel::POStoredState* e = initial->members.front().front();
    EXPECT_EQ(e->references, 1);

    duel::POStoredState* b = g.put(1, 0, xWithin(0, 1), 0, 4);
    duel::POStoredState* c = g.put(2, 0, xWithin(0, 1), 0, 4);
    duel::POSet* first = graph->makeSet({{b}, {c}});
    duel::POSet* second = graph->makeSet({{e}});
    EXPECT_EQ(e->references, 2);  // the entry is shared
    EXPECT_EQ(b->references, 2);
    // Groups come out in reverse order of the given lists.
    EXPECT_EQ(first->members.front().front(), c);

    std::list<duel::POSet*> found{nullptr};
    graph->setsWithObservation(9, found);
    EXPECT_EQ(found.size(), 1u);  // unknown observation: unchanged
    found.clear();
    graph->setsWithObservation(4, found);
    // Pushed to the front in chain order (latest first): the latest comes last.
    EXPECT_EQ(found, (std::list<duel::POSet*>{initial, first, second}));

    graph->addEdge(initial, first, 1);
    graph->addEdge(initial, second, 2);
    EXPECT_EQ(initial->outgoing.front()->target, second);
    EXPECT_EQ(first->incoming.front()->source, initial);
    graph->addDeadlocks(initial, {3, 5});
    EXPECT_EQ(initial->deadlocks, (ActionList{5, 3}));

    duel::PODuelSetGraph::markWaiting(first, 1);
    EXPECT_TRUE(duel::PODuelSetGraph::isWaiting(first, 1));
    EXPECT_FALSE(duel::PODuelSetGraph::isWaiting(first, 0));
    duel::PODuelSetGraph::unmarkWaiting(first, 1);
    EXPECT_EQ(first->flags, 0u);

    graph->freeSet(second);
    EXPECT_EQ(e->references, 1);
    EXPECT_EQ(initial->outgoing.size(), 1u);
    g.storage->release(b);
    g.storage->release(c);
    // The graph's destructor frees the remaining sets and their references.
    graph.reset();
    EXPECT_EQ(g.storage->size(), 0u);
}

TEST(POStatePWList, KnownAndPendingActions)
{
    PO g;
    duel::POStatePWList list(g.storage, 4);
    auto item = [&](const dbm::fed_t& zone, ActionList actions) {
        return duel::POSuccessor{g.state(0, 0, zone), 0, std::move(actions)};
    };

    auto s = item(xWithin(0, 4), {1, 2});
    duel::POPWNode* n = list.put(s);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(s.state, nullptr);  // released
    EXPECT_EQ(n->pending.list(), (ActionList{1, 2}));
    // Included zone, known actions: nothing new.
    auto inside = item(xWithin(1, 2), {2});
    EXPECT_EQ(list.put(inside), nullptr);
    EXPECT_EQ(list.size(), 1u);
    // Equal zone with a new action while the node still waits: merged, not returned.
    auto more = item(xWithin(0, 4), {3});
    EXPECT_EQ(list.put(more), nullptr);
    EXPECT_EQ(n->pending.list(), (ActionList{1, 2, 3}));
    list.unmarkQueued(n);
    list.clearPending(n);
    // All actions on the equal zone: only the unknown one becomes pending.
    auto everything = item(xWithin(0, 4), {ALL});
    EXPECT_EQ(list.put(everything), n);
    EXPECT_EQ(n->pending.list(), (ActionList{ALL, 1, 2, 3}));
    EXPECT_EQ(n->known.list(), (ActionList{ALL}));
    // A larger zone is a new node.
    auto larger = item(xWithin(0, 9), {1});
    duel::POPWNode* big = list.put(larger);
    ASSERT_NE(big, nullptr);
    EXPECT_NE(big, n);
    // A stuck report takes its actions out of every pending set.
    duel::POSuccessor report{nullptr, 0, {duel::PO_STUCK, 1, 0}};
    EXPECT_EQ(list.put(report), nullptr);
    EXPECT_EQ(big->pending.list(), ActionList{});
    EXPECT_EQ(n->pending.list(), (ActionList{ALL, 0, 1, 2, 3}));
    // An empty action list files nothing.
    auto none = item(xWithin(20, 30), {});
    EXPECT_EQ(list.put(none), nullptr);
    EXPECT_EQ(list.size(), 2u);
    // insertNew takes a reference; clear gives every node's back.
    duel::POStoredState* e = g.put(3, 0, xWithin(0, 1));
    duel::POPWNode* fresh = list.insertNew(e);
    EXPECT_EQ(e->references, 2);
    EXPECT_EQ(fresh->pending.list(), ActionList{ALL});
    list.clear();
    EXPECT_EQ(e->references, 1);
    g.storage->release(e);
    EXPECT_EQ(g.storage->size(), 0u);
}

TEST(POStatePWList, CoversNameEveryNodeThatHoldsASuccessor)
{
    PO g;
    duel::POStatePWList list(g.storage, 4);
    auto item = [&](const dbm::fed_t& zone, ActionList actions) {
        return duel::POSuccessor{g.state(0, 0, zone), 0, std::move(actions)};
    };
    std::vector<duel::POCover> covers;
    auto first = item(xWithin(0, 4), {1, 2});
    duel::POPWNode* n = list.put(first, &covers);
    ASSERT_EQ(covers.size(), 1u);
    EXPECT_EQ(covers[0].node, n);
    EXPECT_EQ(covers[0].actions.list(), (ActionList{1, 2}));
    // Inside n for action 2; action 3 is new on a zone of its own.
    covers.clear();
    auto inside = item(xWithin(1, 2), {2, 3});
    duel::POPWNode* m = list.put(inside, &covers);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(covers.size(), 2u);
    EXPECT_EQ(covers[0].node, n);
    EXPECT_EQ(covers[0].actions.list(), ActionList{2});
    EXPECT_EQ(covers[1].node, m);
    EXPECT_EQ(covers[1].actions.list(), ActionList{3});
    // Held already, by n (and for 2 by m as well): nothing new; the covers
    // hold every action.
    covers.clear();
    auto again = item(xWithin(1, 2), {1, 2});
    EXPECT_EQ(list.put(again, &covers), nullptr);
    duel::ActionSet held;
    for (const duel::POCover& cover : covers) {
        EXPECT_TRUE(cover.node == n || cover.node == m);
        held.unite(cover.actions);
    }
    EXPECT_EQ(held.list(), (ActionList{1, 2}));
    // A stuck report is held by nobody.
    covers.clear();
    duel::POSuccessor report{nullptr, 0, {duel::PO_STUCK, 1}};
    list.put(report, &covers);
    EXPECT_TRUE(covers.empty());
    list.clear();
    EXPECT_EQ(g.storage->size(), 0u);
}

TEST(POGroups, RelationOfAGroupToASet)
{
    PO g;
    auto graph = std::make_shared<duel::PODuelSetGraph>(g.storage);
    duel::POStoredState* a = g.put(0, 0, xWithin(0, 2));
    duel::POStoredState* b = g.put(1, 0, xWithin(0, 2));
    duel::POSet* set = graph->makeSet({{a}, {b}});
    duel::POStoredState* small = g.put(0, 0, xWithin(0, 1));
    duel::POStoredState* big = g.put(0, 0, xWithin(0, 5));
    duel::POStoredState* far = g.put(2, 0, xWithin(0, 2));
    struct Case
    {
        std::list<std::list<duel::POStoredState*>> group;
        uint32_t relation;
    };
    const std::vector<Case> cases{
        {{{a}, {b}}, dbm::RELATION_EQUAL},
        {{{small}, {b}}, dbm::RELATION_SUBSET},
        {{{small}}, dbm::RELATION_SUBSET},           // fewer parts
        {{{big}, {b}}, dbm::RELATION_SUPERSET},
        {{{big}, {b}, {far}}, dbm::RELATION_SUPERSET},
        {{{small}, {b}, {far}}, dbm::RELATION_DIFFERENT},
        {{{far}}, dbm::RELATION_DIFFERENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(duel::groupRelation(c.group, *set, 3), c.relation);
    }
    for (duel::POStoredState* e : {a, b, small, big, far}) {
        g.storage->release(e);
    }
}

TEST(POSplitting, ZonesCutByObservation)
{
    PO g;
    const std::vector<std::shared_ptr<Expression>> owned{enginetest::from(gametest::X, 2),
                                                         enginetest::from(gametest::X, 4)};
    const std::vector<Expression*> expressions{owned[0].get(), owned[1].get()};
    struct Case
    {
        dbm::fed_t zone;
        std::vector<uint32_t> observations;  // of the parts, in list order
    };
    const std::vector<Case> cases{
        {xWithin(0, 1), {0}},
        {xWithin(2, 3), {1}},          // holds everywhere: only the bit
        {xWithin(0, 3), {1, 0}},       // a strict subset splits the part
        {xWithin(0, 9), {3, 1, 0}},
        {xWithin(5, 9), {3}},
    };
    for (const Case& c : cases) {
        SymbolicState* s = g.state(0, 0, c.zone);
        const std::vector<duel::POPart> parts = duel::splitByObservation(*s, expressions);
        std::vector<uint32_t> seen;
        dbm::fed_t all(3);
        for (const duel::POPart& p : parts) {
            seen.push_back(p.observation);
            all |= p.zone;
        }
        EXPECT_EQ(seen, c.observations);
        EXPECT_TRUE(gametest::sameSet(all, c.zone));
        EXPECT_TRUE(gametest::sameSet(s->zone, c.zone));  // the state keeps its zone
        s->release();
    }
    // No expressions: one part, the whole zone, observation 0.
    SymbolicState* s = g.state(0, 0, xWithin(0, 9));
    EXPECT_EQ(duel::splitByObservation(*s, {}).size(), 1u);
    s->release();
}

TEST(POSplitting, DelayKeepsTheObservationThenEntersChanges)
{
    PO g;
    const std::vector<std::shared_ptr<Expression>> owned{enginetest::from(gametest::X, 2),
                                                         enginetest::from(gametest::X, 4)};
    const std::vector<Expression*> expressions{owned[0].get(), owned[1].get()};
    SymbolicState* s = g.state(0, 0, gametest::anyX());
    s->zone = xWithin(0, 1);
    s->zone.future();
    const std::vector<duel::POPart> parts = duel::splitDelay(*s, 0, expressions);
    // x >= 4 is entered only through x >= 2: no part of its own.
    ASSERT_EQ(parts.size(), 2u);
    dbm::fed_t below2 = gametest::anyX();
    below2.addConstraint(gametest::X, 0, dbm::boundLess(2));
    EXPECT_EQ(parts[0].observation, 0u);
    below2 &= s->zone;
    EXPECT_TRUE(gametest::sameSet(parts[0].zone, below2));
    EXPECT_EQ(parts[1].observation, 1u);
    dbm::fed_t at2 = xWithin(2, 2);
    at2 &= s->zone;
    EXPECT_TRUE(gametest::sameSet(parts[1].zone.lowerBoundary(), at2));
    // From inside x >= 2 the delay leaves bit 0 set and enters x >= 4.
    s->zone = xWithin(2, 3);
    s->zone.future();
    const std::vector<duel::POPart> later = duel::splitDelay(*s, 1, expressions);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].observation, 1u);
    EXPECT_EQ(later[1].observation, 3u);
    s->release();
}

}  // namespace

namespace {

using Job = enginetest::QuietJob;

/// A transition filter that finds no transitions.
class NoTransitions : public pipeline::AbstractFilter<SymbolicState, Successor>
{
public:
    bool put(SymbolicState* state) override
    {
        state->release();
        return true;
    }
};

pipeline::Connectable* makeNoTransitions(const FilterConfiguration*)
{
    return new NoTransitions();
}

struct Solver : PO
{
    FilterConfiguration filters;
    std::shared_ptr<Job> job = std::make_shared<Job>();

    explicit Solver(std::size_t observed)
    {
        filters.setFactory("transition-filter", &makeNoTransitions);
        for (std::size_t k = 0; k < observed; ++k) {
            job->addExpression({}, enginetest::from(gametest::X, 2));
        }
        job->addExpression({}, enginetest::constant(0));  // losing
        job->addExpression({}, enginetest::constant(0));  // winning
    }
};

TEST(POGameRun, AnInitialZoneOverTwoObservationsIsAnError)
{
    Solver r(1);
    duel::POGameRun run(r.filters, *r.system, *r.job, false);
    run.setProperty(pipeline::keys::SYSTEM, r.system.get());
    run.setProperty(pipeline::keys::JOB, r.job.get());
    run.initialize();
    SymbolicState* s = r.state(0, 0, xWithin(0, 3));
    EXPECT_THROW(run.solve(*s), QueryError);
    EXPECT_EQ(run.graph().setCount(), 0u);  // nothing was made
    s->release();
}

TEST(POGameRun, VerdictsWithoutMoves)
{
    // No transitions at all: the reachability game is lost, the safety game won.
    for (const bool dual : {false, true}) {
        Solver r(1);
        duel::POGameRun run(r.filters, *r.system, *r.job, dual);
        run.setProperty(pipeline::keys::SYSTEM, r.system.get());
    run.setProperty(pipeline::keys::JOB, r.job.get());
    run.initialize();
        SymbolicState* s = r.state(0, 0, xWithin(0, 1));
        EXPECT_EQ(run.solve(*s), dual);
        s->release();
        run.cleanup();
    }
}

TEST(POGameRun, MoreObservationsThanTheBitSetHoldsIsAnError)
{
    Solver fits(duel::PO_MAX_OBSERVED - 2);
    EXPECT_NO_THROW(duel::POGameRun(fits.filters, *fits.system, *fits.job, false));
    Solver over(duel::PO_MAX_OBSERVED - 1);
    EXPECT_THROW(duel::POGameRun(over.filters, *over.system, *over.job, false), QueryError);
}

}  // namespace
