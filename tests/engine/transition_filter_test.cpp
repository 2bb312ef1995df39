#include "engine/filters/transition_filter.h"

#include "base/exceptions.h"
#include "compiled_fixture.h"
#include "pipeline/property_keys.h"
#include "network_fixture.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/variable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace enginetest;

namespace {

struct Transitions
{
    explicit Transitions(Net& net)
    {
        filter.setProperty(pipeline::keys::SYSTEM, net.system.get());
        filter.initialize();
        filter.connect(&sink);
    }

    TransitionList of(SymbolicState* state)
    {
        sink = Recorder{};
        filter.put(state);
        return sink.transitions;
    }

    TransitionFilter filter;
    Recorder sink;
};

}  // namespace

// Internal edges in process order, then channel by channel: binary pairs,
// then the broadcast combinations with the lower-indexed receiver changing
// first, and the end marker last.
TEST(TransitionFilterTest, EmissionOrderOnAThreeProcessBroadcastModel)
{
    Net net;
    const int32_t a = net.channel("a");
    const int32_t b = net.channel("b", true);
    auto p0 = net.process("P0", 2);
    auto p1 = net.process("P1", 2);
    auto p2 = net.process("P2", 2);
    Edge* i0 = net.edge(p0, 0, 1);
    Edge* s0 = net.edge(p0, 0, 1, EdgeSpec{}.sync(b));
    Edge* r1a = net.edge(p1, 0, 1, EdgeSpec{}.sync(-b));
    Edge* i1 = net.edge(p1, 0, 1);
    Edge* s1 = net.edge(p1, 0, 1, EdgeSpec{}.sync(a));
    Edge* r1b = net.edge(p1, 0, 1, EdgeSpec{}.sync(-b));
    Edge* r2a = net.edge(p2, 0, 1, EdgeSpec{}.sync(-b));
    Edge* r2 = net.edge(p2, 0, 1, EdgeSpec{}.sync(-a));
    Edge* r2b = net.edge(p2, 0, 1, EdgeSpec{}.sync(-b));
    net.finish();
    Transitions t{net};
    SymbolicState* s = net.initial();
    EXPECT_EQ(t.of(s), (TransitionList{{i0},
                                        {i1},
                                        {s1, r2},
                                        {s0, r1a, r2a},
                                        {s0, r1b, r2a},
                                        {s0, r1a, r2b},
                                        {s0, r1b, r2b},
                                        {}}));
    // Every item carried the input state, which the filter kept off the pool.
    for (SymbolicState* carried : t.sink.states) {
        EXPECT_EQ(carried, s);
    }
    EXPECT_EQ(net.pooled().count(s), 0u);
    EXPECT_EQ(t.filter.maxInputs, 2u);
    s->release();
}

TEST(TransitionFilterTest, EdgeCasesOfTheDiscreteEnumeration)
{
    Net net;
    const int32_t a = net.channel("a");
    const int32_t b = net.channel("b", true);
    const int32_t c = net.channel("c");
    auto n = net.integer("n", 0, 5, 0);
    auto p0 = net.process("P0", 3);
    auto p1 = net.process("P1", 3);
    // P0 at l0: a guarded-out internal edge, a send on a whose only receiver
    // is P0's own, a broadcast with no enabled receiver.
    net.edge(p0, 0, 1, EdgeSpec{}.guard(std::make_shared<Equals>(n, 3)));
    Edge* sendA = net.edge(p0, 0, 1, EdgeSpec{}.sync(a));
    net.edge(p0, 0, 2, EdgeSpec{}.sync(-a));
    Edge* sendB = net.edge(p0, 0, 2, EdgeSpec{}.sync(b));
    // P1 at l0: receives on c, on which nobody sends, and on b behind a
    // false guard.
    net.edge(p1, 0, 1, EdgeSpec{}.sync(-c));
    net.edge(p1, 0, 1, EdgeSpec{}.guard(std::make_shared<Equals>(n, 4)).sync(-b));
    // At l1 nothing is enabled for anyone.
    net.finish();
    Transitions t{net};

    SymbolicState* s = net.initial();
    EXPECT_EQ(t.of(s), (TransitionList{{sendB}, {}}));
    (void)sendA;
    s->setLocation(0, p0->locations[1]);
    s->setLocation(1, p1->locations[1]);
    EXPECT_EQ(t.of(s), (TransitionList{{}})) << "no edge enabled: only the end marker";
    s->release();
}

// Buckets that one state fills are empty again for the next: a receiver
// or a sender of an earlier state never pairs with one of a later state.
TEST(TransitionFilterTest, StatesDoNotShareChannelBuckets)
{
    Net net;
    const int32_t a = net.channel("a");
    const int32_t b = net.channel("b");
    auto p0 = net.process("P0", 2);
    auto p1 = net.process("P1", 2);
    // At l0 P0 sends on b, P1 receives on a; at l1 P0 sends on a, P1 receives on b.
    Edge* sendB = net.edge(p0, 0, 1, EdgeSpec{}.sync(b));
    Edge* sendA = net.edge(p0, 1, 0, EdgeSpec{}.sync(a));
    Edge* receiveA = net.edge(p1, 0, 1, EdgeSpec{}.sync(-a));
    Edge* receiveB = net.edge(p1, 1, 0, EdgeSpec{}.sync(-b));
    net.finish();
    Transitions t{net};
    SymbolicState* s = net.initial();
    const auto at = [&](int first, int second) {
        s->setLocation(0, p0->locations[first]);
        s->setLocation(1, p1->locations[second]);
        return t.of(s);
    };
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(at(0, 0), (TransitionList{{}}));
        EXPECT_EQ(at(1, 1), (TransitionList{{}}));
        EXPECT_EQ(at(1, 0), (TransitionList{{sendA, receiveA}, {}}));
        EXPECT_EQ(at(0, 1), (TransitionList{{sendB, receiveB}, {}}));
    }
    s->release();
}

// In a committed state only internal edges of committed processes, binary
// pairs with a committed side and broadcasts with a committed participant
// are taken.
TEST(TransitionFilterTest, CommittedRule)
{
    Net net;
    const int32_t a = net.channel("a");
    const int32_t b = net.channel("b", true);
    auto p0 = net.process("P0", 2, " c");
    auto p1 = net.process("P1", 2, " c");
    auto p2 = net.process("P2", 2, " c");
    Edge* i0 = net.edge(p0, 0, 0);
    Edge* i0c = net.edge(p0, 1, 1);
    Edge* s0 = net.edge(p0, 0, 0, EdgeSpec{}.sync(a));
    Edge* s0c = net.edge(p0, 1, 1, EdgeSpec{}.sync(a));
    Edge* r1 = net.edge(p1, 0, 0, EdgeSpec{}.sync(-a));
    Edge* r1c = net.edge(p1, 1, 1, EdgeSpec{}.sync(-a));
    Edge* b2 = net.edge(p2, 0, 0, EdgeSpec{}.sync(b));
    Edge* b2c = net.edge(p2, 1, 1, EdgeSpec{}.sync(b));
    Edge* rb1 = net.edge(p1, 0, 0, EdgeSpec{}.sync(-b));
    Edge* rb1c = net.edge(p1, 1, 1, EdgeSpec{}.sync(-b));
    net.finish();
    Transitions t{net};

    struct Case
    {
        std::vector<std::size_t> locations;
        TransitionList expected;
    };
    const std::vector<Case> cases{
        // Nobody committed: everything.
        {{0, 0, 0}, {{i0}, {s0, r1}, {b2, rb1}, {}}},
        // Only P2 committed: P0's internal edge and the pair P0-P1 are out,
        // P2's broadcast (committed sender) stays.
        {{0, 0, 1}, {{b2c, rb1}, {}}},
        // Only P1 committed: the pair (committed receiver) and the broadcast
        // (committed receiver) stay; P0's internal edge does not.
        {{0, 1, 0}, {{s0, r1c}, {b2, rb1c}, {}}},
        // Only P0 committed: its internal edge and its pair; P2's broadcast
        // has no committed participant.
        {{1, 0, 0}, {{i0c}, {s0c, r1}, {}}},
    };
    for (const Case& c : cases) {
        SymbolicState* s = net.at(c.locations);
        EXPECT_EQ(t.of(s), c.expected) << c.locations[0] << c.locations[1] << c.locations[2];
        s->release();
    }
}

TEST(TransitionFilterTest, TheTransitionBufferIsOverwrittenByTheNextEmission)
{
    Net net;
    auto p0 = net.process("P0", 2);
    Edge* first = net.edge(p0, 0, 1);
    Edge* second = net.edge(p0, 0, 0);
    net.finish();
    Transitions t{net};
    SymbolicState* s = net.initial();
    t.of(s);
    ASSERT_EQ(t.sink.rawTransitions.size(), 3u);
    // One buffer for all three items: it now holds the end marker.
    EXPECT_EQ(t.sink.rawTransitions[0], t.sink.rawTransitions[2]);
    EXPECT_EQ(t.sink.rawTransitions[0][0], nullptr);
    EXPECT_EQ(t.sink.transitions[0], (std::vector<Edge*>{first}));
    EXPECT_EQ(t.sink.transitions[1], (std::vector<Edge*>{second}));
    s->release();
}

// 33 processes with two receiving edges each: 2^33 combinations for one
// sender do not fit 32 bits.
TEST(TransitionFilterTest, BroadcastCombinationsBeyondThirtyTwoBitsRaise)
{
    Net net;
    const int32_t b = net.channel("wide", true);
    auto sender = net.process("S", 2);
    Edge* internal = net.edge(sender, 0, 1);
    net.edge(sender, 0, 1, EdgeSpec{}.sync(b));
    for (int k = 0; k < 33; ++k) {
        auto p = net.process("R" + std::to_string(k), 2);
        net.edge(p, 0, 1, EdgeSpec{}.sync(-b));
        net.edge(p, 0, 1, EdgeSpec{}.sync(-b));
    }
    net.finish();
    Transitions t{net};
    SymbolicState* s = net.initial();
    t.sink = Recorder{};
    try {
        t.filter.put(s);
        FAIL() << "no exception";
    } catch (const SuccessorException& e) {
        EXPECT_STREQ(e.what(), "$Combinatorial_explosion_caused_overflow");
        EXPECT_STREQ(e.elementName(), "wide");
        EXPECT_NE(std::string{e.stateText()}.find("S.l0"), std::string::npos);
    }
    // What came before stays; no end marker follows.
    EXPECT_EQ(t.sink.transitions, (TransitionList{{internal}}));
    s->release();
}

TEST(TransitionFilterTest, ChannelValuesOutsideTheEdgesReferencesAreRefused)
{
    Net net;
    const int32_t a = net.channel("a");
    auto p0 = net.process("P0", 2);
    Edge* e = net.edge(p0, 0, 1);
    e->channel = std::make_shared<Function>([a](EvaluationContext&) { return a; });
    net.finish();
    Transitions t{net};
    SymbolicState* s = net.initial();
    EXPECT_THROW(t.filter.put(s), Bug);
    s->release();
}

namespace {

// P's edges from s, in order: guards of comparisons and their negations, of
// array elements and record fields picked by an index variable or by a sum
// of variables and constants modulo a constant, of a test that keeps an
// index in range for the one after it, and two forms the filter leaves to
// the code (an element against an element, a product in the index). j
// reaches 3, past the arrays' end, and (i + j - 1) % 3 is -1 where i and j
// are 0.
const char* const indexedGuards = "typedef struct { int[0,2] p; int[0,2] q; } pair_t;\n"
                                  "int[0,2] i = 0;\n"
                                  "int[0,3] j = 0;\n"
                                  "int[-2,2] v = 0;\n"
                                  "int[0,2] a[3] = {0, 0, 0};\n"
                                  "pair_t r[3];\n"
                                  "process P() {\n"
                                  "  state s, t;\n"
                                  "  init s;\n"
                                  "  trans s -> t { guard v > 0; },\n"
                                  "        s -> t { guard v >= -1 && v != 1; },\n"
                                  "        s -> t { guard !(v < 0) && !(v == 2); },\n"
                                  "        s -> t { guard a[i] == 2; },\n"
                                  "        s -> t { guard v < 2 && a[i] > 0; },\n"
                                  "        s -> t { guard a[i] != 1 && v <= 0; },\n"
                                  "        s -> t { guard r[i].q >= 1 && r[i].p < 2; },\n"
                                  "        s -> t { guard j < 3 && a[j] == 0; },\n"
                                  "        s -> t { guard a[i] == a[0]; },\n"
                                  "        s -> t { guard a[(i + 1) % 3] == 0; },\n"
                                  "        s -> t { guard a[(v + 4) % 2] == 1; },\n"
                                  "        s -> t { guard a[(i * 2) % 3] == 1; },\n"
                                  "        s -> t { guard v != 2 && a[(i + j - 1) % 3] != 2; },\n"
                                  "        s -> t { guard a[j] == 1; };\n"
                                  "}\n"
                                  "system P;\n";

}  // namespace

// Over every valuation of i, j, v and a (r varying with them), the filter
// enables the edges whose guard code holds, in edge order; where the code
// fails on an index out of range the filter fails too, and a guard whose
// earlier test fails never reads the index.
TEST(TransitionFilterTest, GuardsReadFromTheStateDecideAsTheirCode)
{
    const CompiledText model{indexedGuards};
    System& system = *model.system;
    TransitionFilter filter;
    filter.setProperty(pipeline::keys::SYSTEM, &system);
    filter.initialize();
    Recorder sink;
    filter.connect(&sink);

    const Location* s = model.location("P", "s");
    const auto& outgoing = system.processes[0]->outgoingEdges[static_cast<std::size_t>(s->number)];
    ASSERT_EQ(outgoing.size(), 14u);
    const std::vector<bool> direct = {true, true, true, true, true,  true, true,
                                      true, false, true, true, false, true, true};
    for (std::size_t k = 0; k < outgoing.size(); ++k) {
        EXPECT_EQ(filter.readsGuardDirectly(outgoing[k].get()), direct[k]) << "edge " << k;
    }

    const auto slot = [&](const std::string& name) {
        const auto variable = system.findVariable(name);
        EXPECT_NE(dynamic_cast<StateVariable*>(variable.get()), nullptr) << name;
        return static_cast<std::size_t>(static_cast<StateVariable&>(*variable).getNr());
    };
    SymbolicState* state = system.initialSymbolicState();
    int32_t* integers = state->integers();
    for (int32_t i = 0; i <= 2; ++i) {
        for (int32_t j = 0; j <= 3; ++j) {
            for (int32_t v = -2; v <= 2; ++v) {
                for (int32_t a = 0; a < 27; ++a) {
                    integers[slot("i")] = i;
                    integers[slot("j")] = j;
                    integers[slot("v")] = v;
                    for (int32_t k = 0, digits = a; k < 3; ++k, digits /= 3) {
                        const std::string element = "[" + std::to_string(k) + "]";
                        integers[slot("a" + element)] = digits % 3;
                        integers[slot("r" + element + ".p")] = (digits + k) % 3;
                        integers[slot("r" + element + ".q")] = (digits * 2 + v + 3) % 3;
                    }
                    SCOPED_TRACE("i " + std::to_string(i) + " j " + std::to_string(j) + " v " + std::to_string(v) +
                                 " a " + std::to_string(a));
                    TransitionList expected;
                    bool fails = false;
                    SymbolicEvalContext context(state);
                    for (const auto& edge : outgoing) {
                        try {
                            if (edge->evalIntegerGuard(context)) {
                                expected.push_back({edge.get()});
                            }
                        } catch (const CannotEvaluateExpression&) {
                            fails = true;
                        }
                    }
                    expected.push_back({});
                    ASSERT_EQ(fails, j == 3 || (i == 0 && j == 0 && v != 2));
                    sink = Recorder{};
                    if (fails) {
                        EXPECT_THROW(filter.put(state), CannotEvaluateExpression);
                    } else {
                        filter.put(state);
                        EXPECT_EQ(sink.transitions, expected);
                    }
                }
            }
        }
    }
    state->release();
}
