/*
 * Checks which transitions of a state survive when others outrank them, and with which zone, guard
 * and state object they are passed on. Most tests send a state through the transition filter into
 * the priority filter and read the result from a recorder; the last ones drive the priority filter
 * directly. Transitions of one state are gathered until an item with an empty transition ends
 * them, and only then are they ranked. Two things select the behaviour: whether the priorities
 * form a total order and whether the state has clocks. The recorder keeps the states it is given,
 * so each test releases them, while a source state that is not passed on must be back in the pool.
 */
#include "engine/filters/priority_filter.h"

#include "engine/filters/transition_filter.h"
#include "pipeline/property_keys.h"
#include "network_fixture.h"
#include "system/edge_vector.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace enginetest;

namespace {

/// The transition filter in front of the priority filter, as in the
/// reachability chain, with a recorder behind.
struct Chain
{
    // The stages are linked by the addresses of members, so a chain has to stay where it was
    // built. Both filters get the system before they are initialized.
    explicit Chain(Net& net)
    {
        transitions.setProperty(pipeline::keys::SYSTEM, net.system.get());
        priorities.setProperty(pipeline::keys::SYSTEM, net.system.get());
        transitions.initialize();
        priorities.initialize();
        transitions.connect(&priorities);
        priorities.connect(&sink);
    }

    /// The survivors of one state (the null item that ends them left out).
    TransitionList of(SymbolicState* state)
    {
        // Assigning in place clears the earlier results and keeps the address that the priority
        // filter is connected to.
        sink = Recorder{};
        transitions.put(state);
        EXPECT_EQ(sink.nulls, 1);
        TransitionList out;
        // The closing null item is recorded as an empty transition. It is left out of the result
        // but stays in the sink, so the sink's lists are one entry longer than the survivors.
        for (const auto& t : sink.transitions) {
            if (!t.empty()) {
                out.push_back(t);
            }
        }
        return out;
    }

    TransitionFilter transitions;
    PriorityFilter priorities;
    Recorder sink;
};

/// A zone of dimension 1: no clock that a guard could constrain.
void withoutClocks(SymbolicState* s)
{
    s->zone = dbm::fed_t{1u};
    s->zone.setUnconstrained();
}

}  // namespace

// Case 1 (no total order, no clocks): a transition survives when nothing
// outranks it; the last survivor takes the source state itself.
TEST(PriorityFilterTest, PartialOrderWithoutClocks)
{
    Net net;
    const int32_t c = net.channel("c");
    auto p = net.process("P", 2);
    auto q = net.process("Q", 2);
    auto r = net.process("R", 2);
    p->priority = 1;
    q->priority = 2;
    r->priority = 3;
    net.edge(p, 0, 1);
    Edge* b = net.edge(q, 0, 1);
    Edge* send = net.edge(p, 0, 1, EdgeSpec{}.sync(c));
    Edge* receive = net.edge(q, 0, 1, EdgeSpec{}.sync(-c));
    Edge* d = net.edge(r, 0, 1);
    net.system->resetPriorityMatrix();
    net.finish();

    struct Row
    {
        const char* what;
        std::vector<std::size_t> locations;
        bool channelOverInternal;
        TransitionList expected;
    };
    // Locations are given in the order P, Q, R, and a process at location 1 has no edge to take.
    // In the first row the pair's level is the larger of its processes' levels, max(1, 2) = 2,
    // which ties with Q's own edge, so both survive and P's edge alone is dropped.
    const std::vector<Row> rows = {
        // Only P and Q can move: Q's level 2 beats P's 1; the pair P!Q? has level 2 too.
        {"levels 1 and 2", {0, 0, 1}, false, {{b}, {send, receive}}},
        // R's level 3 beats everything by process priority...
        {"level 3 wins", {0, 0, 0}, false, {{d}}},
        // ...unless channel c outranks transitions without synchronisation.
        {"channel decides first", {0, 0, 0}, true, {{send, receive}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one network, so the relation is written for each row, also when it is
        // false. Index 0 stands for transitions without a channel.
        net.system->setPriority(static_cast<uint32_t>(c), 0, row.channelOverInternal);
        Chain chain{net};
        SymbolicState* s = net.at(row.locations);
        withoutClocks(s);
        EXPECT_EQ(chain.of(s), row.expected);
        for (const auto& guard : chain.sink.guards) {
            EXPECT_EQ(guard, nullptr);
        }
        // With two survivors, index 1 holds s and index 0 a different state; the null item follows
        // at index 2. With one survivor no second state is needed.
        EXPECT_EQ(chain.sink.states[row.expected.size() - 1], s) << "the last survivor takes the source state";
        for (std::size_t k = 0; k + 1 < row.expected.size(); ++k) {
            EXPECT_NE(chain.sink.states[k], s);
        }
        for (SymbolicState* given : chain.sink.states) {
            if (given != nullptr) {
                given->release();
            }
        }
    }
}

// Case 2 (no total order, clocks): a rival of higher priority blocks only
// where its clock guard holds, so the lower transition carries the negated
// guard and is dropped where nothing of its zone is left.
TEST(PriorityFilterTest, PartialOrderWithClocksGuardsTheLowerTransition)
{
    Net net;
    const uint32_t x = net.clock("x");
    const int32_t c = net.channel("c", true);
    auto p = net.process("P", 2);
    auto q = net.process("Q", 2);
    auto r = net.process("R", 2);
    p->priority = 1;
    q->priority = 2;
    r->priority = 2;
    Edge* low = net.edge(p, 0, 1);
    Edge* high = net.edge(q, 0, 1, EdgeSpec{}.clockGuard(from(x, 3)));
    // A broadcast rival: its receiver's guard x <= 1 does not block.
    Edge* sender = net.edge(r, 0, 1, EdgeSpec{}.sync(c).clockGuard(from(x, 4)));
    // If x <= 1 counted as well, it could never hold together with x >= 4, the rival would block
    // nowhere and the low transition would keep all of [0, 5] instead of [0, 4).
    Edge* receiver = net.edge(p, 0, 1, EdgeSpec{}.sync(-c).clockGuard(upTo(x, 1)));
    net.system->resetPriorityMatrix();
    net.finish();

    struct Row
    {
        const char* what;
        std::vector<std::size_t> locations;
        int32_t lo, hi;
        TransitionList expected;
        int32_t lowBelow;  ///< x stays below this for the low transition
    };
    // Negating x >= 3 leaves x < 3. From [0, 5] that keeps [0, 3) for the low transition, from [3,
    // 5] it keeps nothing, so the transition is dropped and its lowBelow is not read.
    const std::vector<Row> rows = {
        {"x in [0,5]: low below 3", {0, 0, 1}, 0, 5, {{low}, {high}}, 3},
        {"x in [3,5]: low blocked everywhere", {0, 0, 1}, 3, 5, {{high}}, 0},
        {"broadcast rival blocks through its sender only", {0, 1, 0}, 0, 5, {{low}, {sender, receiver}}, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Chain chain{net};
        SymbolicState* s = net.at(row.locations);
        s->zone = clockWithin(*net.system, x, row.lo, row.hi);
        EXPECT_EQ(chain.of(s), row.expected);
        // Unlike the case without clocks, no survivor takes the source state, so it must be back
        // in the pool by now.
        EXPECT_TRUE(net.pooled().count(s)) << "the source state goes back";
        for (std::size_t k = 0; k < chain.sink.states.size(); ++k) {
            SymbolicState* given = chain.sink.states[k];
            // This has to come before the look at the first edge below: the entry of the null item
            // has an empty transition without an element 0.
            if (given == nullptr) {
                continue;
            }
            if (chain.sink.transitions[k][0] == low) {
                ASSERT_NE(chain.sink.guards[k], nullptr);
                EXPECT_TRUE(sameSet(given->zone, clockFromBelow(*net.system, x, row.lo, row.lowBelow)));
            } else {
                EXPECT_EQ(chain.sink.guards[k], nullptr) << "nothing outranks the rival";
                // The rival's zone still spans the whole source zone, as its own guard (x >= 3 or
                // x >= 4) has not been applied to it here.
                EXPECT_TRUE(clockSpans(given->zone, x, row.lo, row.hi));
            }
            given->release();
        }
    }
}

// Cases 3 and 4 (total order): transitions ranked and passed class by class.
TEST(PriorityFilterTest, TotalOrderPassesClassByClass)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto p = net.process("P", 2);
    auto q = net.process("Q", 2);
    auto r = net.process("R", 2);
    p->priority = 1;
    q->priority = 2;
    r->priority = 2;
    Edge* low = net.edge(p, 0, 1);
    Edge* high1 = net.edge(q, 0, 1, EdgeSpec{}.clockGuard(from(x, 3)));
    Edge* high2 = net.edge(r, 0, 1, EdgeSpec{}.clockGuard(from(x, 4)));
    net.system->resetPriorityMatrix();
    // The flag makes the filter pass transitions class by class. Q and R share priority 2 and form
    // the upper class, P with priority 1 the lower.
    net.system->prioritiesTotal = true;
    net.finish();

    {
        SCOPED_TRACE("case 3: without clocks only the top class goes on, each with a clone");
        Chain chain{net};
        SymbolicState* s = net.initial();
        withoutClocks(s);
        // Without clocks an upper transition blocks the lower class outright, so low is missing.
        // The source state goes back to the pool even though there are survivors, where the
        // partial order hands it to the last one.
        EXPECT_EQ(chain.of(s), (TransitionList{{high1}, {high2}}));
        EXPECT_TRUE(net.pooled().count(s));
        for (SymbolicState* given : chain.sink.states) {
            if (given != nullptr) {
                EXPECT_NE(given, s);
                given->release();
            }
        }
    }
    {
        SCOPED_TRACE("case 4: with clocks the lower class gets what the upper leaves");
        Chain chain{net};
        SymbolicState* s = net.initial();
        s->zone = clockWithin(*net.system, x, 0, 5);
        // The classes come out from the highest down, so low is last here, while the partial order
        // test gets it first.
        EXPECT_EQ(chain.of(s), (TransitionList{{high1}, {high2}, {low}}));
        EXPECT_TRUE(net.pooled().count(s));
        EXPECT_EQ(chain.sink.guards[0], nullptr);
        EXPECT_EQ(chain.sink.guards[1], nullptr);
        ASSERT_NE(chain.sink.guards[2], nullptr);
        EXPECT_TRUE(clockSpans(chain.sink.states[0]->zone, x, 0, 5));
        // The upper guards x >= 3 and x >= 4 together cover x >= 3, which leaves [0, 3) of the
        // zone [0, 5].
        EXPECT_TRUE(sameSet(chain.sink.states[2]->zone, clockFromBelow(*net.system, x, 0, 3)))
            << "x >= 3 enables the upper class";
        for (SymbolicState* given : chain.sink.states) {
            if (given != nullptr) {
                given->release();
            }
        }
    }
    {
        SCOPED_TRACE("case 4: a zone inside the upper guards leaves nothing below");
        Chain chain{net};
        SymbolicState* s = net.initial();
        s->zone = clockWithin(*net.system, x, 3, 5);
        // All of [3, 5] satisfies x >= 3, so the lower class has an empty remainder and is not
        // passed on.
        EXPECT_EQ(chain.of(s), (TransitionList{{high1}, {high2}}));
        for (SymbolicState* given : chain.sink.states) {
            if (given != nullptr) {
                given->release();
            }
        }
    }
}

TEST(PriorityFilterTest, AStateWithoutTransitionsYieldsTheNullItemOnly)
{
    Net net;
    auto p = net.process("P", 2);
    // The only edge leaves location 1, so the initial state has nothing to take. The closing item
    // must still arrive, and the state must go back to the pool, with either kind of order.
    net.edge(p, 1, 0);
    net.system->resetPriorityMatrix();
    net.finish();
    for (bool total : {false, true}) {
        net.system->prioritiesTotal = total;
        Chain chain{net};
        SymbolicState* s = net.initial();
        EXPECT_TRUE(chain.of(s).empty());
        EXPECT_EQ(chain.sink.nulls, 1);
        EXPECT_TRUE(net.pooled().count(s));
    }
}

TEST(PriorityFilterTest, HigherComparesChannelsThenProcesses)
{
    Net net;
    const int32_t c = net.channel("c");
    auto p = net.process("P", 2);
    auto q = net.process("Q", 2);
    p->priority = 5;
    Edge* a = net.edge(p, 0, 1);
    Edge* s = net.edge(q, 0, 1, EdgeSpec{}.sync(c));
    Edge* r = net.edge(p, 0, 1, EdgeSpec{}.sync(-c));
    net.system->resetPriorityMatrix();
    net.finish();
    PriorityFilter filter;
    filter.setProperty(pipeline::keys::SYSTEM, net.system.get());
    SymbolicState* state = net.initial();
    Edge* internal[] = {a, nullptr};
    Edge* pair[] = {s, r, nullptr};
    // The call asks whether the first transition outranks the second; a tie is false both ways, so
    // a transition never outranks itself.
    EXPECT_FALSE(filter.higher(*state, internal, internal));
    // The pair's priority is the largest of its processes: P's 5 = a's.
    EXPECT_FALSE(filter.higher(*state, internal, pair));
    EXPECT_FALSE(filter.higher(*state, pair, internal));
    // Transitions without a channel now outrank those on c. The channel relation decides before
    // the process levels, which are still equal at 5.
    net.system->setPriority(0, static_cast<uint32_t>(c), true);
    EXPECT_TRUE(filter.higher(*state, internal, pair));
    EXPECT_FALSE(filter.higher(*state, pair, internal));
    // The comparison leaves the state with the caller.
    state->release();
}

// A failed resolution must not hand its transitions to the next state.
TEST(PriorityFilterTest, AFailedResolutionForgetsItsTransitions)
{
    Net net;
    auto p = net.process("P", 2);
    auto fails = std::make_shared<Function>([](EvaluationContext&) -> int32_t { throw std::runtime_error("channel"); });
    Edge* bad = net.edge(p, 0, 1);
    // Ranking needs the edge's channel, so evaluating it throws in the middle of the resolution.
    bad->channel = fails;
    Edge* good = net.edge(p, 1, 0);
    net.system->resetPriorityMatrix();
    net.finish();
    PriorityFilter filter;
    filter.setProperty(pipeline::keys::SYSTEM, net.system.get());
    Recorder sink;
    filter.connect(&sink);
    SymbolicState* s = net.initial();
    Edge* first[] = {bad, nullptr};
    Successor item{s, first, nullptr};
    // This call only collects the transition. The empty one below starts the ranking, so the
    // exception has to come from there.
    filter.put(&item);
    Successor end{s, EdgeVector::empty(), nullptr};
    EXPECT_THROW(filter.put(&end), std::runtime_error);
    EXPECT_TRUE(filter.collected.empty());
    // The source state must return to the pool on the way out of the exception too, or each
    // failure would lose a state.
    EXPECT_TRUE(net.pooled().count(s));

    SymbolicState* t = net.at({1});
    Edge* second[] = {good, nullptr};
    Successor other{t, second, nullptr};
    filter.put(&other);
    Successor close{t, EdgeVector::empty(), nullptr};
    filter.put(&close);
    // Only the second state's transition and its closing item were recorded: the failed round
    // passed nothing on, and bad did not turn up in the next one.
    EXPECT_EQ(sink.transitions, (TransitionList{{good}, {}}));
    sink.states[0]->release();
}
