/*
 * Drives small pipeline filters one at a time, by hand, and checks what comes out at the other
 * end. A test builds a network, finishes it before taking any state from it, connects a filter to
 * a recording sink and then puts states or successors in. Results are read from three places: the
 * answer of put, what the sink recorded, and the network's pool, where a dropped state must turn
 * up again. State ownership moves along with the item, so a test releases by hand just those
 * states that come back to it or that it kept for comparison.
 */
#include "engine/filters/delay_filters.h"
#include "engine/filters/job_progress_filter.h"
#include "engine/filters/lazy_copy_filter.h"
#include "engine/filters/pass_through_filters.h"
#include "engine/filters/query_filter.h"
#include "engine/filters/transition_filter.h"

#include "base/exceptions.h"
#include "engine/job.h"
#include "pipeline/property_keys.h"
#include "model/parser/property_builder.h"
#include "network_fixture.h"
#include "strategy_stub.h"
#include "system/edge_vector.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace enginetest;

namespace {

/// transition filter -> lazy copy -> recorder
struct CopyChain
{
    // The transition filter gets its system before it is initialized, and the links are addresses
    // of this object's own members. A chain therefore has to stay where it was built while it is
    // in use.
    explicit CopyChain(Net& net)
    {
        transitions.setProperty(pipeline::keys::SYSTEM, net.system.get());
        transitions.initialize();
        transitions.connect(&copy);
        copy.connect(&sink);
    }
    TransitionFilter transitions;
    LazyCopyFilter copy;
    Recorder sink;
};

// Counts the progress reports that reach it. The other callbacks do nothing, so the count is the
// one visible effect.
class ProgressJob : public AbstractJob
{
public:
    ProgressJob(): AbstractJob{QUILL::PropertyRecord{}} {}
    void reset() override {}
    void progress() override { ++calls; }
    void fail(const std::string&) override {}
    int calls = 0;
};

// Answers false to whatever it gets, so a test can see that a filter hands the sink's answer back
// to its caller. It doesn't look at the pointer, which lets null items through it.
struct Refuser : pipeline::Sink<SymbolicState>
{
    bool put(SymbolicState*) override
    {
        ++seen;
        return false;
    }
    int seen = 0;
};

// Counts the calls that replace the plain delay and leaves the zone alone. A zone that comes out
// unchanged thus shows that the filter did not delay it on its own as well.
class CountingStrategy : public StrategyStub
{
public:
    using StrategyStub::StrategyStub;
    void restrictDelay(SymbolicState&) override { ++delays; }
    int delays = 0;
};

}  // namespace

// The copy filter holds a transition back until it sees what follows. If another transition comes,
// the held one goes on with a clone; if the end comes, it goes on with the source state itself.
// That is why n transitions cost n - 1 clones, and the three cases below run n = 3, 1 and 0.
TEST(LazyCopyFilterTest, OneCopyFewerThanTransitions)
{
    Net net;
    auto p = net.process("P", 4);
    Edge* e1 = net.edge(p, 0, 1);
    Edge* e2 = net.edge(p, 0, 2);
    Edge* e3 = net.edge(p, 0, 3);
    Edge* lone = net.edge(p, 1, 2);
    net.finish();

    // Three transitions: two clones, the last takes the source itself, then
    // one null item.
    {
        CopyChain chain{net};
        SymbolicState* s = net.initial();
        EXPECT_TRUE(chain.transitions.put(s));
        // The trailing empty list is the record of the null item that closes the sequence.
        const std::vector<std::vector<Edge*>> expected{{e1}, {e2}, {e3}, {}};
        EXPECT_EQ(chain.sink.transitions, expected);
        EXPECT_EQ(chain.sink.nulls, 1);
        const std::set<SymbolicState*> distinct{chain.sink.states[0], chain.sink.states[1], chain.sink.states[2]};
        EXPECT_EQ(distinct.size(), 3u);
        EXPECT_EQ(chain.sink.states[2], s);
        // Stops at 3 because the fourth expected entry is empty and has no first edge to read. The
        // releases in this loop include s, which is states[2], so s must not be released again
        // afterwards.
        for (std::size_t k = 0; k < 3; ++k) {
            // Held transitions are interned, so they outlive the buffer.
            Edge* buffer[2] = {expected[k][0], nullptr};
            EXPECT_EQ(chain.sink.rawTransitions[k], EdgeVectorTable::intern(buffer));
            EXPECT_TRUE(chain.sink.states[k]->sameDiscrete(*s));
            chain.sink.states[k]->release();
        }
    }
    // One transition: no clone at all.
    {
        CopyChain chain{net};
        SymbolicState* s = net.at({1});
        chain.transitions.put(s);
        EXPECT_EQ(chain.sink.transitions, (std::vector<std::vector<Edge*>>{{lone}, {}}));
        EXPECT_EQ(chain.sink.states[0], s);
        s->release();
    }
    // No transition: the source goes back to the pool and nothing, not even
    // a null item, goes on.
    {
        CopyChain chain{net};
        // Location 3 has no outgoing edge, so the transition filter finds nothing to fire from
        // here.
        SymbolicState* s = net.at({3});
        chain.transitions.put(s);
        EXPECT_TRUE(chain.sink.transitions.empty());
        // The pointer serves just as a key here. The state has gone back to the pool and must not
        // be read any more.
        EXPECT_EQ(net.pooled().count(s), 1u);
    }
    // A null item passes as it is.
    {
        LazyCopyFilter copy;
        Recorder sink;
        copy.connect(&sink);
        EXPECT_TRUE(copy.put(nullptr));
        EXPECT_EQ(sink.nulls, 1);
    }
}

TEST(LazyCopyFilterTest, TheHeldGuardTravelsWithItsTransitionAndAnErrorDropsWhatIsHeld)
{
    Net net;
    auto p = net.process("P", 3);
    Edge* e1 = net.edge(p, 0, 1);
    Edge* e2 = net.edge(p, 0, 2);
    net.finish();
    LazyCopyFilter copy;
    Recorder sink{false};
    copy.connect(&sink);
    SymbolicState* s = net.initial();
    auto guard = constant(1);
    Edge* first[2] = {e1, nullptr};
    Edge* second[2] = {e2, nullptr};
    // An edge list whose first entry is already null is the end marker: it fires nothing and tells
    // the copy filter that no further transition of this state follows.
    Edge* end[1] = {nullptr};
    Successor a{s, first, guard};
    Successor b{s, second, nullptr};
    Successor marker{s, end, nullptr};
    // The first put only stores e1 with its guard. The second sends e1 on with a clone and stores
    // e2, and the marker sends e2 on with s and then a null item. That makes three records, with
    // the guard on the first and none on the second.
    copy.put(&a);
    copy.put(&b);
    copy.put(&marker);
    ASSERT_EQ(sink.guards.size(), 3u);
    EXPECT_EQ(sink.guards[0], guard);
    EXPECT_EQ(sink.guards[1], nullptr);

    // Owns the state it is handed, so it releases it before throwing; otherwise the clone would be
    // lost to the pool.
    struct Thrower : pipeline::Sink<Successor>
    {
        bool put(Successor* item) override
        {
            if (item != nullptr) {
                item->state->release();
            }
            throw std::runtime_error("downstream");
        }
    } thrower;
    copy.connect(&thrower);
    SymbolicState* t = net.initial();
    Successor c{t, first, nullptr};
    Successor d{t, second, nullptr};
    // Nothing goes downstream yet, as c is merely held. The next put pushes c out and so is the
    // one that throws.
    copy.put(&c);
    EXPECT_THROW(copy.put(&d), std::runtime_error);
    // After the error nothing may stay held, or a later put would send on a transition of a state
    // the caller has since released.
    EXPECT_FALSE(copy.pending());
    // The thrower released the clone made for c, so t itself was not passed on and still belongs
    // to the test.
    t->release();
}

TEST(DelayFilterTest, TimePassesOnlyWhereTheLocationsAllowAndInvariantsCut)
{
    Net net;
    const uint32_t x = net.clock("x");
    const int32_t u = net.channel("u", false, true);
    auto p = net.process("P", 3, " c ");
    auto q = net.process("Q", 2);
    for (std::size_t l = 0; l < 3; ++l) {
        // All three locations of P share x <= 5, so the cases differ just in whether time may
        // pass.
        net.invariant(p, l, upTo(x, 5));
    }
    // The two edges carry opposite signs of the same urgent channel. They can fire together from
    // P.l2 and Q.l0, which forbids delay; with Q in l1 the partner is gone and time may pass
    // again.
    net.edge(p, 2, 0, EdgeSpec{}.sync(u));
    net.edge(q, 0, 1, EdgeSpec{}.sync(-u));
    net.finish();

    struct Case
    {
        const char* name;
        std::vector<std::size_t> locations;
        int32_t lo, hi;          // x in [lo, hi] before
        bool passes;
        int32_t lo2, hi2;        // after
    };
    // With x <= 5 throughout, a delay from x = 1 gives [1, 5], while a forbidden delay leaves [1,
    // 1]. The committed case starts at [3, 9] and is merely cut to [3, 5]. Starting at [6, 8]
    // nothing is left, since delay can't lower a clock.
    const std::vector<Case> cases{
        {"plain location: delay, then the invariant", {0, 1}, 0, 0, true, 0, 5},
        {"committed: no delay, the invariant still cuts", {1, 1}, 3, 9, true, 3, 5},
        {"urgent synchronisation enabled: no delay", {2, 0}, 1, 1, true, 1, 1},
        {"urgent channel without partner: delay", {2, 1}, 1, 1, true, 1, 5},
        {"invariant leaves nothing", {0, 1}, 6, 8, false, 0, 0},
    };
    for (const Case& c : cases) {
        DelayFilter filter;
        Recorder sink{false};
        filter.connect(&sink);
        SymbolicState* s = net.at(c.locations);
        s->zone = clockWithin(*net.system, x, c.lo, c.hi);
        Successor item{s, EdgeVector::empty(), nullptr};
        EXPECT_EQ(filter.put(&item), c.passes) << c.name;
        if (c.passes) {
            ASSERT_EQ(sink.snapshots.size(), 1u) << c.name;
            EXPECT_TRUE(clockSpans(sink.snapshots[0], x, c.lo2, c.hi2)) << c.name;
        } else {
            EXPECT_TRUE(sink.snapshots.empty());
            // A refused state is the filter's to give back, so it must be in the pool without any
            // release by the test.
            EXPECT_EQ(net.pooled().count(s), 1u) << c.name;
        }
    }
}

namespace {

/// A compiled clock invariant: the conjunction of x_i - x_j < or <= bound.
struct Term
{
    // These are clock indexes, with 0 for the reference clock that stands at zero. A lower bound
    // is written with the reference first: 0 - x <= -1 says x >= 1.
    uint32_t i, j;
    std::shared_ptr<Expression> bound;
    bool strict;
};

// Wraps the plain indexes as constant expressions but takes the bound as it is, so a bound may
// also be a variable whose value is read from the state.
std::shared_ptr<Expression> clockConjunction(const std::vector<Term>& terms)
{
    std::vector<ClockTerm> compiled;
    for (const Term& t : terms) {
        ClockTerm c;
        c.i = constant(static_cast<int32_t>(t.i));
        c.j = constant(static_cast<int32_t>(t.j));
        c.bound = t.bound;
        c.strict = t.strict ? 1 : 0;
        compiled.push_back(std::move(c));
    }
    return std::make_shared<ClockExpr>(std::move(compiled));
}

}  // namespace

// Compares the filter with a reference worked out step by step on a second state: delay unless the
// locations forbid it, then apply the system's invariants. Both must agree on whether anything is
// left and on the exact zone.
TEST(DelayFilterTest, EveryKindOfInvariantCutsTheDelayedZoneAsItsEvaluationDoes)
{
    Net net;
    const uint32_t x = net.clock("x");
    const uint32_t y = net.clock("y");
    auto n = net.integer("n", 0, 10, 4);
    // One character per location: the seventh marks location 6 as committed, and location 7 lies
    // beyond the string and stays plain.
    auto p = net.process("P", 8, "      c");
    auto q = net.process("Q", 3);
    net.invariant(p, 0, clockConjunction({{x, 0, constant(5), false}}));
    net.invariant(p, 1, clockConjunction({{x, 0, constant(4), true}, {y, 0, constant(7), false}}));
    net.invariant(p, 2, clockConjunction({{x, y, constant(2), false}}));
    net.invariant(p, 3, clockConjunction({{0, x, constant(-1), false}, {x, 0, constant(6), false}}));
    // The bound is the variable n, which starts at 4, so this invariant means x <= 4 here and
    // can't be treated as a fixed number.
    net.invariant(p, 4, clockConjunction({{x, 0, n, false}}));
    net.invariant(p, 5, upTo(y, 3));
    net.invariant(p, 6, clockConjunction({{x, 0, constant(5), false}}));
    // p's location 7 and q's location 1 keep the invariant true.
    net.invariant(q, 0, clockConjunction({{y, 0, constant(9), false}}));
    // Two bounds on the same clock difference: x <= 3 and x < 8. The tighter one has to win,
    // whatever their order.
    net.invariant(q, 2, clockConjunction({{x, 0, constant(3), false}, {x, 0, constant(8), true}}));
    net.finish();

    const System& system = *net.system;
    // lo <= x <= hi and lo2 <= y <= hi2.
    const auto box = [&](int32_t lo, int32_t hi, int32_t lo2, int32_t hi2) {
        // Lower bounds go in negated, as 0 - x <= -lo. For example, lo = 2 becomes 0 - x <= -2,
        // which is x >= 2.
        return zoneOf(system, {{x, 0, dbm::boundLessEq(hi)},
                               {0, x, dbm::boundLessEq(-lo)},
                               {y, 0, dbm::boundLessEq(hi2)},
                               {0, y, dbm::boundLessEq(-lo2)}});
    };
    std::vector<dbm::fed_t> zones{
        box(0, 0, 0, 0),
        box(2, 3, 0, 10),
        box(4, 4, 1, 1),
        clockWithin(system, x, 6, 9),
        zoneOf(system, {{x, y, dbm::boundLessEq(-3)}, {y, x, dbm::boundLessEq(3)}, {y, 0, dbm::boundLessEq(1)}}),
    };
    // A union of two separate boxes, so invariants may cut its parts differently. Under x <= 5 the
    // part at x = 7 vanishes while the one from x in [0, 1] survives.
    dbm::fed_t two = box(0, 1, 5, 6);
    two |= box(7, 7, 0, 0);
    zones.push_back(two);

    // The same filter sees every state: what it reads of the locations is
    // read once.
    DelayFilter filter;
    Recorder sink{false};
    filter.connect(&sink);
    int passed = 0;
    int dropped = 0;
    for (std::size_t a = 0; a < p->locations.size(); ++a) {
        for (std::size_t b = 0; b < q->locations.size(); ++b) {
            for (std::size_t z = 0; z < zones.size(); ++z) {
                const std::string name = "P.l" + std::to_string(a) + " Q.l" + std::to_string(b) + " zone " +
                                         std::to_string(z);
                SymbolicState* expected = net.at({a, b});
                expected->zone = zones[z];
                if (!expected->hasUrgentOrCommitted()) {
                    expected->delay();
                }
                // The reference delays first and cuts second. Cutting first would let the delay
                // carry the zone past the invariant again.
                SymbolicEvalContext context(expected);
                const bool holds = net.system->applyInvariants(*expected, context);

                SymbolicState* s = net.at({a, b});
                s->zone = zones[z];
                // Filter and sink are shared by all rounds, so the old snapshots must go for the
                // size check and index 0 to refer to this round.
                sink.snapshots.clear();
                Successor item{s, EdgeVector::empty(), nullptr};
                ASSERT_EQ(filter.put(&item), holds) << name;
                if (holds) {
                    ASSERT_EQ(sink.snapshots.size(), 1u) << name;
                    EXPECT_TRUE(sameSet(sink.snapshots[0], expected->zone)) << name;
                    ++passed;
                } else {
                    EXPECT_TRUE(sink.snapshots.empty()) << name;
                    EXPECT_EQ(net.pooled().count(s), 1u) << name;
                    ++dropped;
                }
                // This state did not go through the filter, so no one else gives it back.
                expected->release();
            }
        }
    }
    // Guards against an empty proof: both the passing and the dropping branch must have run at
    // least once.
    EXPECT_GT(passed, 0);
    EXPECT_GT(dropped, 0);

    // By hand: x <= 5 from x = y = 0 delays to x = y in [0, 5]; x < 4 and
    // y <= 7 from x = 4 leave nothing; committed P.l6 with Q.l2 keeps x = 2..3
    // and the invariants cut nothing more.
    const auto run = [&](std::size_t a, std::size_t b, const dbm::fed_t& zone) {
        SymbolicState* s = net.at({a, b});
        s->zone = zone;
        sink.snapshots.clear();
        Successor item{s, EdgeVector::empty(), nullptr};
        return filter.put(&item);
    };
    ASSERT_TRUE(run(0, 1, zones[0]));
    EXPECT_TRUE(clockSpans(sink.snapshots[0], x, 0, 5));
    EXPECT_TRUE(clockSpans(sink.snapshots[0], y, 0, 5));
    EXPECT_FALSE(run(1, 1, zones[2]));
    ASSERT_TRUE(run(6, 2, zones[1]));
    EXPECT_TRUE(clockSpans(sink.snapshots[0], x, 2, 3));
}

TEST(DelayFilterTest, StrategiesDelayInsteadAndUnstableOnesAreRefused)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto p = net.process("P", 1);
    net.finish();
    DelayFilter filter;
    Recorder sink{false};
    filter.connect(&sink);
    CountingStrategy strategy;
    filter.setProperty(pipeline::keys::STRATEGY, &strategy);
    SymbolicState* s = net.initial();
    s->zone = clockWithin(*net.system, x, 0, 0);
    Successor item{s, EdgeVector::empty(), nullptr};
    filter.put(&item);
    EXPECT_EQ(strategy.delays, 1);
    // P has no invariant, so a plain delay would have left x without an upper bound. The zone
    // still being x = 0 shows that the strategy's call took the place of the delay.
    EXPECT_TRUE(sameSet(sink.snapshots[0], clockWithin(*net.system, x, 0, 0)));

    CountingStrategy unstable{false};
    // The refusal comes after the pointer is stored, as the next check shows. A caller that
    // catches the exception still has the refused strategy set and must replace or clear it.
    EXPECT_THROW(filter.setProperty(pipeline::keys::STRATEGY, &unstable), UnstableZoneStrategyUnsupported);
    EXPECT_EQ(filter.strategy, &unstable);
    // Null takes the strategy away. It also keeps the filter from holding the address of a local
    // that is destroyed before it.
    filter.setProperty(pipeline::keys::STRATEGY, nullptr);
    EXPECT_EQ(filter.strategy, nullptr);
    (void)p;
}

TEST(ExpandFilterTest, AnyZoneBecomesUnconstrainedBeforeTheInvariants)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto p = net.process("P", 1);
    net.invariant(p, 0, upTo(x, 5));
    net.finish();
    ExpandFilter filter;
    Recorder sink{false};
    filter.connect(&sink);
    SymbolicState* s = net.initial();
    // Starts from an empty zone on purpose: the result must come from the invariant alone, giving
    // x in [0, 5] whatever zone came in.
    s->zone.clear();
    Successor item{s, EdgeVector::empty(), nullptr};
    EXPECT_TRUE(filter.put(&item));
    EXPECT_TRUE(sameSet(sink.snapshots[0], clockWithin(*net.system, x, 0, 5)));
}

TEST(QueryFilterTest, PassesTheStatesThatSatisfyTheQuery)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto n = net.integer("n", 0, 3, 2);
    net.process("P", 1);
    net.finish();
    QueryFilter filter;
    Recorder sink{false};
    filter.connect(&sink);
    // Needs n == 2, which is the starting value, and x >= 4. From x in [0, 9] this leaves [4, 9];
    // from [0, 3] it leaves nothing, so the second state is refused and returned to the pool.
    auto query = both(std::make_shared<Equals>(n, 2), from(x, 4));
    filter.setProperty(pipeline::keys::EXPRESSION, query.get());

    SymbolicState* s = net.initial();
    s->zone = clockWithin(*net.system, x, 0, 9);
    Successor item{s, EdgeVector::empty(), nullptr};
    EXPECT_TRUE(filter.put(&item));
    EXPECT_TRUE(sameSet(sink.snapshots[0], clockWithin(*net.system, x, 4, 9))) << "the zone is narrowed";

    SymbolicState* t = net.initial();
    t->zone = clockWithin(*net.system, x, 0, 3);
    Successor refused{t, EdgeVector::empty(), nullptr};
    EXPECT_FALSE(filter.put(&refused));
    EXPECT_EQ(net.pooled().count(t), 1u);

    // The expression must be owned by a shared pointer.
    Constant loose{1};
    // The property is a raw pointer from which the filter gains shared ownership. An object on the
    // stack has no owner to share with, hence std::bad_weak_ptr.
    EXPECT_THROW(filter.setProperty(pipeline::keys::EXPRESSION, &loose), std::bad_weak_ptr);
}

TEST(JobProgressFilterTest, EveryItemIsReportedOnceAndOnlyTheLastJobIsKept)
{
    JobProgressFilter<SymbolicState> filter;
    Refuser refuser;
    filter.connect(&refuser);
    auto first = std::make_shared<ProgressJob>();
    auto second = std::make_shared<ProgressJob>();
    filter.setProperty(pipeline::keys::JOB, first.get());
    EXPECT_FALSE(filter.put(nullptr));
    EXPECT_FALSE(filter.put(nullptr));
    EXPECT_EQ(first->calls, 2);
    EXPECT_EQ(refuser.seen, 2);
    filter.setProperty(pipeline::keys::JOB, second.get());
    // Setting the second job gave up the filter's share in the first, leaving the test's pointer
    // alone. The second now counts two owners, the test and the filter.
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(second.use_count(), 2);
    filter.put(nullptr);
    EXPECT_EQ(second->calls, 1);
    EXPECT_EQ(first->calls, 2);

    ProgressJob unowned;
    EXPECT_THROW(filter.setProperty(pipeline::keys::JOB, &unowned), std::bad_weak_ptr);
}

TEST(PassThroughFiltersTest, CanonizeStateOfAndTheSourceCopies)
{
    Net net;
    net.process("P", 1);
    net.finish();
    SymbolicState* s = net.initial();

    CanonizeZoneFilter canonize;
    Recorder sink;
    canonize.connect(&sink);
    Successor item{s, EdgeVector::empty(), constant(1)};
    EXPECT_TRUE(canonize.put(&item));
    EXPECT_EQ(sink.states[0], s);

    struct States : pipeline::Sink<SymbolicState>
    {
        bool put(SymbolicState* state) override
        {
            seen.push_back(state);
            return true;
        }
        std::vector<SymbolicState*> seen;
    } states;
    SuccessorToSymbolicStateFilter toState;
    toState.connect(&states);
    // The same item is used again, since canonizing left it and its state in place. This filter
    // strips the successor down to the bare state.
    EXPECT_TRUE(toState.put(&item));
    EXPECT_EQ(states.seen, (std::vector<SymbolicState*>{s}));

    // CopySource passes a clone; RestoreSource swaps the remembered state
    // back in and releases the clone.
    CopySource copy;
    RestoreSource restore{&copy};
    Recorder restored;
    restore.connect(&restored);
    // Plays the part of the pipeline between the two filters. It calls restore from inside copy's
    // put, while the source is still remembered, and notes the clone for the checks below.
    struct Forward : pipeline::Sink<SymbolicState>
    {
        bool put(SymbolicState* state) override
        {
            clone = state;
            Successor item{state, EdgeVector::empty(), nullptr};
            return restore->put(&item);
        }
        RestoreSource* restore;
        SymbolicState* clone = nullptr;
    } forward;
    // Must be set before copy.put, because Forward has no initial value for this pointer and
    // follows it at once.
    forward.restore = &restore;
    copy.connect(&forward);
    EXPECT_TRUE(copy.put(s));
    EXPECT_NE(forward.clone, s);
    EXPECT_EQ(restored.states, (std::vector<SymbolicState*>{s}));
    // The clone's life ends at the restore step, so whatever lies between the two filters must not
    // keep it.
    EXPECT_EQ(net.pooled().count(forward.clone), 1u);
    EXPECT_TRUE(restore.put(nullptr));
    EXPECT_EQ(restored.states.size(), 1u);
    // The same state went through all the filters above and came back each time, so it is released
    // once, here at the end.
    s->release();
}
