/*
 * Checks how a broadcast with clock-guarded receivers is cut into pieces, according to who can
 * receive in which part of the zone. Chain sends a state through the transition filter and the
 * lazy copy into the filter under test, and a recorder notes the pieces with their zones and
 * guards. The filter holds such broadcasts until put(nullptr) flushes them, and lets other
 * transitions pass at once. Combinations of one sender affect each other's pieces, while different
 * senders stay independent. A strategy, if set, is asked about each piece.
 */
#include "engine/filters/broadcast_successor_filter.h"

#include "engine/filters/lazy_copy_filter.h"
#include "engine/filters/transition_filter.h"
#include "pipeline/property_keys.h"
#include "network_fixture.h"
#include "strategy_stub.h"
#include "system/evaluation_contexts.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace enginetest;

namespace {

/// lo < x <= hi, or lo <= x <= hi when closed.
dbm::fed_t xIn(const System& system, uint32_t x, int32_t lo, bool closed, int32_t hi)
{
    // The entry {0, x, b} bounds 0 - x, hence the negated lo: lo = 2 with closed false gives 0 - x
    // < -2, that is x > 2.
    return zoneOf(system, {{x, 0, dbm::boundLessEq(hi)}, {0, x, closed ? dbm::boundLessEq(-lo) : dbm::boundLess(-lo)}});
}

/// Transition filter -> lazy copy -> broadcast successors -> recorder, as in
/// the reachability chain of a model with guarded broadcast receivers.
struct Chain
{
    explicit Chain(Net& net)
    {
        for (pipeline::Connectable* c : std::initializer_list<pipeline::Connectable*>{&transitions, &copy, &successors}) {
            c->setProperty(pipeline::keys::SYSTEM, net.system.get());
            c->initialize();
        }
        transitions.connect(&copy);
        copy.connect(&successors);
        successors.connect(&sink);
    }

    void run(SymbolicState* state)
    {
        // Assigning replaces the recorder's contents but not its address, so the link made in the
        // constructor stays valid and each run starts empty.
        sink = Recorder{false};
        // No flush is sent by hand: the held pieces have reached the sink when this returns.
        transitions.put(state);
    }

    /// The emitted (transition, zone) pairs.
    std::vector<std::pair<std::vector<Edge*>, dbm::fed_t>> emitted() const
    {
        std::vector<std::pair<std::vector<Edge*>, dbm::fed_t>> out;
        std::size_t z = 0;
        for (const auto& t : sink.transitions) {
            // An entry without edges has no snapshot, so z moves on only for the others, which
            // keeps each zone beside its own transition.
            if (!t.empty()) {
                out.emplace_back(t, sink.snapshots[z++]);
            }
        }
        return out;
    }

    TransitionFilter transitions;
    LazyCopyFilter copy;
    SuccessorFilterBroadcast successors;
    Recorder sink{false};
};

}  // namespace

TEST(SuccessorFilterBroadcastTest, AGuardedReceiverSplitsTheZone)
{
    GuardedBroadcast b;
    Net& net = b.net;
    const uint32_t x = b.x;
    Edge* send = b.send;
    Edge* receive = b.receive;
    net.finish();
    const System& system = *net.system;

    struct Row
    {
        const char* what;
        int32_t lo, hi;
        std::vector<std::pair<std::vector<Edge*>, dbm::fed_t>> expected;
    };
    // The receiver needs x > 2, so [0, 5] gives [0, 2] for the sender alone and (2, 5] with the
    // receiver. A piece with an empty zone is not emitted: [3, 5] has no part with x <= 2, and [0,
    // 2] none with x > 2.
    const std::vector<Row> rows = {
        {"split at 2",
         0,
         5,
         {{{send}, xIn(system, x, 0, true, 2)}, {{send, receive}, xIn(system, x, 2, false, 5)}}},
        {"the receiver's guard holds everywhere: no split", 3, 5, {{{send, receive}, xIn(system, x, 3, true, 5)}}},
        {"the receiver's guard never holds: left out", 0, 2, {{{send}, xIn(system, x, 0, true, 2)}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Chain chain{net};
        SymbolicState* s = net.initial();
        s->zone = clockWithin(system, x, row.lo, row.hi);
        chain.run(s);
        const auto out = chain.emitted();
        ASSERT_EQ(out.size(), row.expected.size());
        for (std::size_t k = 0; k < out.size(); ++k) {
            EXPECT_EQ(out[k].first, row.expected[k].first) << k;
            EXPECT_TRUE(sameSet(out[k].second, row.expected[k].second)) << k;
        }
    }

    // The piece without the receiver carries the receiver's negated guard.
    Chain chain{net};
    SymbolicState* s = net.initial();
    s->zone = clockWithin(system, x, 0, 5);
    chain.run(s);
    ASSERT_EQ(chain.sink.guards.size(), 2u);
    ASSERT_NE(chain.sink.guards[0], nullptr);
    EXPECT_EQ(chain.sink.guards[1], nullptr);
    // Evaluating the guard cuts the zone of the state in the context, so it needs a fresh state
    // with the whole [0, 5]. The [0, 2] left afterwards shows that the guard is x <= 2.
    SymbolicState* probe = net.initial();
    probe->zone = clockWithin(system, x, 0, 5);
    SymbolicEvalContext context(probe);
    EXPECT_EQ(chain.sink.guards[0]->evaluate(context), 1);
    EXPECT_TRUE(sameSet(probe->zone, xIn(system, x, 0, true, 2)));
    // No filter took this state over, so the test gives it back itself.
    probe->release();
}

// Q has two receiving edges on c: one combination per edge. Where r2 is
// enabled, Q must take part, so the piece of r1's combination without Q
// loses that zone; identical pieces are emitted once.
TEST(SuccessorFilterBroadcastTest, CombinationsOfOneSenderCleanEachOther)
{
    GuardedBroadcast b;
    Net& net = b.net;
    const uint32_t x = b.x;
    Edge* send = b.send;
    Edge* r1 = b.receive;
    // r1 needs x > 2 and r2 needs x > 4, so on (4, 5] Q can take either edge and both combinations
    // keep that part.
    Edge* r2 = net.edge(b.q, 0, 1, EdgeSpec{}.sync(-b.c).clockGuard(above(x, 4)));
    net.finish();
    const System& system = *net.system;
    Chain chain{net};
    SymbolicState* s = net.initial();
    s->zone = clockWithin(system, x, 0, 5);
    chain.run(s);
    const auto out = chain.emitted();
    // r1's combination gives (2, 5] with Q and [0, 2] without. r2's gives (4, 5] with Q and [0, 4]
    // without, which loses (2, 4] because r1 is enabled there. The [0, 2] left over equals the
    // earlier piece, so three of four remain.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].first, (std::vector<Edge*>{send, r1}));
    EXPECT_TRUE(sameSet(out[0].second, xIn(system, x, 2, false, 5)));
    EXPECT_EQ(out[1].first, (std::vector<Edge*>{send}));
    EXPECT_TRUE(sameSet(out[1].second, xIn(system, x, 0, true, 2)));
    EXPECT_EQ(out[2].first, (std::vector<Edge*>{send, r2}));
    EXPECT_TRUE(sameSet(out[2].second, xIn(system, x, 4, false, 5)));
}

// Two senders on one channel are two broadcasts: where the guarded receiver
// is disabled each sender still fires alone.
TEST(SuccessorFilterBroadcastTest, PiecesOfAnotherSenderTakeNothingAway)
{
    Net net;
    const uint32_t x = net.clock("x");
    const int32_t c = net.channel("c", true);
    auto p = net.process("P", 2);
    auto q = net.process("Q", 2);
    auto r = net.process("R", 2);
    Edge* s1 = net.edge(p, 0, 1, EdgeSpec{}.sync(c));
    Edge* s2 = net.edge(q, 0, 1, EdgeSpec{}.sync(c));
    Edge* receive = net.edge(r, 0, 1, EdgeSpec{}.sync(-c).clockGuard(above(x, 2)));
    net.finish();
    const System& system = *net.system;
    Chain chain{net};
    SymbolicState* s = net.initial();
    s->zone = clockWithin(system, x, 0, 5);
    chain.run(s);
    const auto out = chain.emitted();
    // Both lone pieces have the zone [0, 2], but their sending edges differ, so they are not
    // merged.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].first, (std::vector<Edge*>{s1}));
    EXPECT_TRUE(sameSet(out[0].second, xIn(system, x, 0, true, 2)));
    EXPECT_EQ(out[1].first, (std::vector<Edge*>{s1, receive}));
    EXPECT_EQ(out[2].first, (std::vector<Edge*>{s2}));
    EXPECT_TRUE(sameSet(out[2].second, xIn(system, x, 0, true, 2)));
    EXPECT_EQ(out[3].first, (std::vector<Edge*>{s2, receive}));
}

TEST(SuccessorFilterBroadcastTest, OtherTransitionsPassBeforeTheFlush)
{
    GuardedBroadcast b;
    Net& net = b.net;
    const int32_t d = net.channel("d", true);
    Edge* alone = net.edge(b.q, 0, 1, EdgeSpec{}.sync(d));  // a broadcast nobody receives
    Edge* internal = net.edge(b.p, 0, 1);
    net.finish();
    Chain chain{net};
    SymbolicState* s = net.initial();
    s->zone = clockWithin(*net.system, b.x, 0, 5);
    chain.run(s);
    std::vector<std::vector<Edge*>> order;
    for (const auto& [t, zone] : chain.emitted()) {
        order.push_back(t);
    }
    // internal and alone have no guarded receiver to split on and go straight through. The pieces
    // of b.send come last, although that edge was added before the other two.
    EXPECT_EQ(order, (TransitionList{{internal}, {alone}, {b.send}, {b.send, b.receive}}));

    // A flush with nothing held emits nothing and answers false.
    Recorder nothing;
    // run() has already flushed, so this put(nullptr) meets an empty filter, and the new sink
    // would show any piece emitted a second time.
    chain.successors.connect(&nothing);
    EXPECT_FALSE(chain.successors.put(nullptr));
    EXPECT_TRUE(nothing.states.empty());
}

TEST(SuccessorFilterBroadcastTest, AFailingGuardLeavesNothingHeld)
{
    Net net;
    const uint32_t x = net.clock("x");
    const int32_t c = net.channel("c", true);
    auto p = net.process("P", 2);
    auto q = net.process("Q", 2);
    // Throws when the guard is evaluated, which already happens in the put() of the item and not
    // first at the flush.
    auto fails = std::make_shared<Function>([](EvaluationContext&) -> int32_t { throw std::runtime_error("guard"); });
    Edge* send = net.edge(p, 0, 1, EdgeSpec{}.sync(c));
    Edge* receive = net.edge(q, 0, 1, EdgeSpec{}.sync(-c).clockGuard(fails));
    net.finish();
    SuccessorFilterBroadcast filter;
    filter.setProperty(pipeline::keys::SYSTEM, net.system.get());
    Recorder sink;
    filter.connect(&sink);
    SymbolicState* s = net.initial();
    s->zone = clockWithin(*net.system, x, 0, 5);
    Successor item{s, interned({send, receive}), nullptr};
    EXPECT_THROW(filter.put(&item), std::runtime_error);
    EXPECT_TRUE(net.pooled().count(s));
    // A group left behind would be worked on at the next flush, although its state is already back
    // in the pool.
    EXPECT_TRUE(filter.groups.empty());
    EXPECT_TRUE(filter.groupStates.empty());
    EXPECT_FALSE(filter.put(nullptr));
    EXPECT_TRUE(sink.states.empty());
}

namespace {

/// Refuses one transition, allows the rest.
class Refusing : public StrategyStub
{
public:
    explicit Refusing(std::vector<Edge*> refused): refused{std::move(refused)} {}
    // The transition is an array of edges ended by a null pointer. It is noted before the answer
    // is given, so asked also holds the refused one; returning false refuses it.
    bool restrictAction(SymbolicState&, Edge* const* transition) override
    {
        std::vector<Edge*> edges;
        for (Edge* const* e = transition; *e != nullptr; ++e) {
            edges.push_back(*e);
        }
        asked.push_back(edges);
        return edges != refused;
    }

    std::vector<Edge*> refused;
    TransitionList asked;
};

}  // namespace

// Each piece is a transition of its own, and a strategy decides on it.
TEST(SuccessorFilterBroadcastTest, AStrategyDecidesOnEachPiece)
{
    GuardedBroadcast b{true};
    b.net.finish();
    Refusing strategy{{b.send, b.receive}};
    Chain chain{b.net};
    // Chain has already initialised the filter, but the strategy still takes effect because it is
    // set before the first state is put.
    chain.successors.setProperty(pipeline::keys::STRATEGY, &strategy);
    SymbolicState* s = b.net.initial();
    s->zone = clockWithin(*b.net.system, b.x, 0, 5);
    chain.run(s);
    const auto out = chain.emitted();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, (std::vector<Edge*>{b.send}));
    // One incoming broadcast leads to two questions, since the split comes before the strategy is
    // asked. Refusing {send, receive} leaves the piece of {send} in place.
    EXPECT_EQ(strategy.asked, (TransitionList{{b.send}, {b.send, b.receive}}));
}
