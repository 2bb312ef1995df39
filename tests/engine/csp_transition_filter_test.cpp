#include "engine/filters/csp_transition_filter.h"

#include "engine/filters/filter_configuration.h"
#include "engine/filters/special_liveness_transition_filter.h"
#include "pipeline/property_keys.h"
#include "network_fixture.h"
#include "system/evaluation_contexts.h"

#include <gtest/gtest.h>

#include <vector>

using namespace enginetest;

namespace {

TransitionList transitionsOf(CSPTransitionFilter& filter, SymbolicState* state)
{
    Recorder sink;
    filter.connect(&sink);
    filter.put(state);
    EXPECT_FALSE(sink.transitions.empty());
    EXPECT_TRUE(sink.transitions.back().empty()) << "the end marker comes last";
    TransitionList out(sink.transitions.begin(), sink.transitions.end() - 1);
    state->release();  // the transition filter leaves its input to the caller
    return out;
}

}  // namespace

TEST(CSPTransitionFilterTest, EveryProcessOfTheAlphabetTakesPart)
{
    Net net;
    const int32_t a = net.channel("a");
    const int32_t b = net.channel("b");
    const int32_t solo = net.channel("solo");
    auto p = net.process("P", 2);
    auto q = net.process("Q", 2);
    auto r = net.process("R", 2);
    for (auto& process : {p, q, r}) {
        process->addCspChannel(*net.system, static_cast<uint32_t>(a));
    }
    q->addCspChannel(*net.system, static_cast<uint32_t>(b));
    r->addCspChannel(*net.system, static_cast<uint32_t>(b));
    p->addCspChannel(*net.system, static_cast<uint32_t>(solo));
    // a: P has 1 edge, Q 2, R 2 (from l0); R has none from l1.
    Edge* pa = net.edge(p, 0, 1, EdgeSpec{}.sync(a));
    Edge* qa1 = net.edge(q, 0, 1, EdgeSpec{}.sync(a));
    Edge* qa2 = net.edge(q, 0, 0, EdgeSpec{}.sync(a));
    Edge* ra1 = net.edge(r, 0, 1, EdgeSpec{}.sync(a));
    Edge* ra2 = net.edge(r, 0, 0, EdgeSpec{}.sync(a));
    // b: shared by Q and R, only Q has an edge from l1.
    Edge* qb = net.edge(q, 1, 0, EdgeSpec{}.sync(b));
    // solo: only in P's alphabet, so an internal edge.
    Edge* ps = net.edge(p, 0, 0, EdgeSpec{}.sync(solo));
    net.finish();

    CSPTransitionFilter filter;
    filter.setProperty(pipeline::keys::SYSTEM, net.system.get());
    filter.initialize();
    EXPECT_EQ(filter.sharedCspChannels[0], (1u << a) | (1u << b));

    // All at l0: 1 x 2 x 2 combinations of a, Q varying before R.
    EXPECT_EQ(transitionsOf(filter, net.at({0, 0, 0})),
              (TransitionList{{ps}, {pa, qa1, ra1}, {pa, qa2, ra1}, {pa, qa1, ra2}, {pa, qa2, ra2}}));
    // R at l1 has no edge on a: a is blocked although P and Q could take it.
    // Q at l1 offers b, but R (in b's alphabet) has no edge on it.
    EXPECT_EQ(transitionsOf(filter, net.at({0, 0, 1})), (TransitionList{{ps}}));
    EXPECT_EQ(transitionsOf(filter, net.at({1, 1, 1})), TransitionList{});
    (void)qb;
}

TEST(CSPTransitionFilterTest, ACommittedStateNeedsACommittedParticipant)
{
    Net net;
    const int32_t a = net.channel("a");
    auto p = net.process("P", 2, "c ");
    auto q = net.process("Q", 2);
    auto r = net.process("R", 2, " c");
    p->addCspChannel(*net.system, static_cast<uint32_t>(a));
    q->addCspChannel(*net.system, static_cast<uint32_t>(a));
    Edge* pa = net.edge(p, 0, 1, EdgeSpec{}.sync(a));
    Edge* qa = net.edge(q, 0, 1, EdgeSpec{}.sync(a));
    Edge* qi = net.edge(q, 0, 1);
    Edge* ri = net.edge(r, 1, 0);
    net.finish();
    CSPTransitionFilter filter;
    filter.setProperty(pipeline::keys::SYSTEM, net.system.get());
    filter.initialize();
    // P is committed: the synchronisation with P goes, Q's internal edge does not.
    EXPECT_EQ(transitionsOf(filter, net.at({0, 0, 0})), (TransitionList{{pa, qa}}));
    // R committed at l1 instead: only R's own edge.
    EXPECT_EQ(transitionsOf(filter, net.at({1, 0, 1})), (TransitionList{{ri}}));
    (void)qi;
}

// The liveness variant reports each surviving transition with the source
// state itself and the guard of its part of the zone; nothing else leaves.
TEST(SpecialLivenessTransitionFilterTest, PrioritiesComeOutWithTheSourceStateAndTheirGuard)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto p = net.process("P", 2);
    auto q = net.process("Q", 2);
    q->priority = 1;
    Edge* low = net.edge(p, 0, 1);
    Edge* high = net.edge(q, 0, 1, EdgeSpec{}.clockGuard(from(x, 3)));
    net.system->resetPriorityMatrix();
    net.finish();
    FilterConfiguration registry;
    std::unique_ptr<pipeline::Connectable> made{SpecialLivenessTransitionFilter::makeWithPriorities(&registry)};
    auto& filter = dynamic_cast<SpecialLivenessTransitionFilter&>(*made);
    Recorder sink;
    filter.setProperty(pipeline::keys::SYSTEM, net.system.get());
    filter.connect(&sink);
    filter.initialize();
    SymbolicState* s = net.initial();
    s->zone = clockWithin(*net.system, x, 0, 5);
    filter.put(s);
    EXPECT_EQ(sink.transitions, (TransitionList{{low}, {high}}));
    EXPECT_EQ(sink.nulls, 0);
    ASSERT_EQ(sink.states.size(), 2u);
    EXPECT_EQ(sink.states[0], s);
    EXPECT_EQ(sink.states[1], s);
    EXPECT_TRUE(clockSpans(s->zone, x, 0, 5)) << "the source state is untouched";
    EXPECT_FALSE(net.pooled().count(s));
    ASSERT_NE(sink.guards[0], nullptr);
    EXPECT_EQ(sink.guards[1], nullptr);
    SymbolicState* probe = s->clone();
    SymbolicEvalContext context(probe);
    EXPECT_EQ(sink.guards[0]->evaluate(context), 1);
    EXPECT_TRUE(sameSet(probe->zone, zoneOf(*net.system, {{x, 0, dbm::boundLess(3)}})));
    probe->release();
    s->release();
}

TEST(SpecialLivenessTransitionFilterTest, BroadcastPiecesComeOutWithTheSourceState)
{
    GuardedBroadcast b;
    Net& net = b.net;
    const uint32_t x = b.x;
    Edge* send = b.send;
    Edge* receive = b.receive;
    Edge* other = net.edge(b.q, 0, 0);
    net.finish();
    FilterConfiguration registry;
    for (auto factory : {&SpecialLivenessTransitionFilter::makeWithBroadcast,
                         &SpecialLivenessTransitionFilter::makeWithPrioritiesAndBroadcast}) {
        net.system->resetPriorityMatrix();
        std::unique_ptr<pipeline::Connectable> made{factory(&registry)};
        auto& filter = dynamic_cast<SpecialLivenessTransitionFilter&>(*made);
        Recorder sink;
        filter.setProperty(pipeline::keys::SYSTEM, net.system.get());
        filter.connect(&sink);
        filter.initialize();
        SymbolicState* s = net.initial();
        s->zone = clockWithin(*net.system, x, 0, 5);
        filter.put(s);
        EXPECT_EQ(sink.transitions, (TransitionList{{other}, {send}, {send, receive}}));
        EXPECT_EQ(sink.nulls, 0);
        for (SymbolicState* given : sink.states) {
            EXPECT_EQ(given, s);
        }
        EXPECT_EQ(sink.guards[0], nullptr);
        EXPECT_NE(sink.guards[1], nullptr) << "the piece without the receiver";
        EXPECT_FALSE(net.pooled().count(s));
        s->release();
    }
}
