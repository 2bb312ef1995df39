// Edge windows combined into transitions of the network: internal edges,
// handshakes, broadcasts split by the receivers enabled, committed
// locations, urgent channels; the delays a uniform draw can answer; the
// concrete successor description.
#include "server/successor_windows.h"

#include "model_fixture.h"
#include "server/protocol/state_json.h"
#include "system/evaluation_contexts.h"
#include "server/successor_json.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/evaluation_errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace server_test;

namespace {

const double inf = std::numeric_limits<double>::infinity();

// The ranges in a window are closed, so a cell that ends just before x is written with this
// neighbour as its end: if another receiver joins at 3, the cell before it is [2, below(3)].
double below(double x)
{
    return std::nextafter(x, -inf);
}

// Counterpart of below for a cell that opens just after x: when a receiver's window ends at 4, the
// next cell starts at above(4), so the two cells share no delay.
double above(double x)
{
    return std::nextafter(x, inf);
}

// S sends on h, b, u and arr[k]; A and B receive; C receives h from a
// committed location; I moves alone.
const char* const network =
    "chan h; broadcast chan b; urgent chan u; chan arr[2]; int[0,1] k = 0; int[0,1] j = 1;\n"
    "process S() { state s; init s; trans s -> s { sync h!; }, s -> s { sync b!; }, s -> s { sync u!; },"
    " s -> s { sync arr[k]!; }; }\n"
    "process A() { state a; init a; trans a -> a { sync h?; }, a -> a { sync b?; }, a -> a { sync u?; },"
    " a -> a { sync arr[j]?; }; }\n"
    "process B() { state x; init x; trans x -> x { sync b?; }, x -> x { sync b?; }; }\n"
    "process C() { state n, c; commit c; init n; trans c -> c { sync h?; }; }\n"
    "process I() { state i; init i; trans i -> i { }; }\n"
    "system S, A, B, C, I;\n";

// The order must match the system line of the network, because these values are used as process
// indices; I, for example, is 4 and appears as procnum 4 in the JSON.
enum Slot { S, A, B, C, I };

// Each test builds its own fixture, so moving a location or setting a variable in one test cannot
// leak into another. The model is declared before the state because the state's initialiser calls
// it.
struct Fixture
{
    CompiledModel model = compileModel(network);
    std::unique_ptr<ConcreteState> state = model.initialConcrete();

    // k is the position in the process's transition list, so for S it is 0 for h, 1 for b, 2 for u
    // and 3 for arr[k]. The pointer is borrowed from the model, and at() throws when k is out of
    // range.
    Edge* edge(Slot slot, std::size_t k) const { return model.process(slot).edges.at(k).get(); }
    // The committed flag is passed by hand and not derived from the state, so a test about
    // committed locations must set both consistently.
    edge_windows windows(Slot slot, std::size_t k, std::vector<base::RealRange> ranges, bool committed = false) const
    {
        return {edge(slot, k), base::RealRangeSet{std::move(ranges)}, committed};
    }
    // Adds the terminating null and interns the list. Interning gives equal lists the same
    // pointer, which is why the expectations can compare transitions by address. Edges are given
    // with the sender first, then the receivers.
    Edge* const* transition(std::vector<Edge*> edges) const
    {
        edges.push_back(nullptr);
        return EdgeVectorTable::intern(edges.data());
    }
    std::vector<TransitionWindows> combine(const std::vector<edge_windows>& edges)
    {
        return combineEdgeWindows(*model.system, edges, *state);
    }
};

// Compares in order and exactly: the position of a transition in the list matters, and window ends
// must match to the last bit, without a tolerance.
void expectTransitions(const std::vector<TransitionWindows>& got,
                       const std::vector<std::pair<Edge* const*, std::vector<base::RealRange>>>& want)
{
    // Stops before the loop could index past the end of want. It returns from this helper only, so
    // the calling test carries on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].transition, want[k].first) << "transition " << k;
        EXPECT_EQ(got[k].windows.ranges(), want[k].second) << "transition " << k;
    }
}

}  // namespace

TEST(SuccessorWindows, InternalEdgesAndHandshakes)
{
    Fixture f;
    // Internal edges come first; a handshake takes the common delays.
    expectTransitions(f.combine({f.windows(S, 0, {{0, 10}}), f.windows(A, 0, {{5, 20}}), f.windows(I, 0, {{1, inf}})}),
                      {{f.transition({f.edge(I, 0)}), {{1, inf}}}, {f.transition({f.edge(S, 0), f.edge(A, 0)}), {{5, 10}}}});
    // Without a receiver, or with one that never meets the sender, the sender offers nothing.
    expectTransitions(f.combine({f.windows(S, 0, {{0, 10}})}), {});
    // The windows [0,4] and [5,20] have no common delay, so the pair is dropped rather than
    // returned with empty windows.
    expectTransitions(f.combine({f.windows(S, 0, {{0, 4}}), f.windows(A, 0, {{5, 20}})}), {});
    // No edges: nothing, and no urgent bound.
    std::vector<TransitionWindows> none;
    EXPECT_EQ(applyUrgentChannels(*f.model.system, none, *f.state), inf);
}

TEST(SuccessorWindows, ReceiversAreMatchedByTheCurrentChannelValue)
{
    Fixture f;
    // arr[k]! with k = 0 against arr[j]? with j = 1: the static ranges of
    // arr[j] hold both channels, but now they differ.
    EXPECT_TRUE(f.combine({f.windows(S, 3, {{0, 10}}), f.windows(A, 3, {{0, 10}})}).empty());
    // The context points at the fixture's own state, so the assignment below changes what the next
    // combine reads.
    ConcreteEvalContext context{f.state.get()};
    // With j = 0 both sides name arr[0], and the same two edges that gave nothing before now form
    // a handshake.
    f.model.system->findVariable("j")->setValue(context, 0);
    expectTransitions(f.combine({f.windows(S, 3, {{0, 10}}), f.windows(A, 3, {{0, 10}})}),
                      {{f.transition({f.edge(S, 3), f.edge(A, 3)}), {{0, 10}}}});
}

// The receivers' window ends cut the sender's time into cells, and each cell carries every
// receiver enabled in it. The sender needs no receiver, so it keeps the remaining time alone, as
// one transition with several ranges, listed last.
TEST(SuccessorWindows, BroadcastsSplitTimeByTheReceiversEnabled)
{
    Fixture f;
    // A listens on [2,4] and B on [3,8]: from 2 only A joins, on [3,4] both do, after 4 only B
    // does up to 8, and S is alone before 2 and after 8.
    expectTransitions(f.combine({f.windows(S, 1, {{0, 10}}), f.windows(A, 1, {{2, 4}}), f.windows(B, 0, {{3, 8}})}),
                      {
                          {f.transition({f.edge(S, 1), f.edge(A, 1)}), {{2, below(3)}}},
                          {f.transition({f.edge(S, 1), f.edge(A, 1), f.edge(B, 0)}), {{3, 4}}},
                          {f.transition({f.edge(S, 1), f.edge(B, 0)}), {{above(4), 8}}},
                          {f.transition({f.edge(S, 1)}), {{0, below(2)}, {above(8), 10}}},
                      });
    // Two receivers of one process: disjoint windows end in different cells.
    expectTransitions(f.combine({f.windows(S, 1, {{0, 10}}), f.windows(B, 0, {{0, 1}}), f.windows(B, 1, {{2, 3}})}),
                      {
                          {f.transition({f.edge(S, 1), f.edge(B, 0)}), {{0, 1}}},
                          {f.transition({f.edge(S, 1), f.edge(B, 1)}), {{2, 3}}},
                          {f.transition({f.edge(S, 1)}), {{above(1), below(2)}, {above(3), 10}}},
                      });
    // Overlapping ones are not deterministic inputs.
    try {
        // Both edges of B are enabled on [3,5], so the process would have two ways to answer one
        // broadcast.
        f.combine({f.windows(S, 1, {{0, 10}}), f.windows(B, 0, {{0, 5}}), f.windows(B, 1, {{3, 6}})});
        // Reached only when combine returns normally; without it a missing exception would let the
        // test pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const NonDeterministicInputs& e) {
        EXPECT_STREQ(e.what(), "$Non_deterministic_input_is_not_supported_by_SMC");
        EXPECT_EQ(e.getDetail(), "b?");
    }
}

// While some process is in a committed location, a transition must involve an edge marked
// committed. A could also receive h over the same delays, but its pairing with S is left out.
TEST(SuccessorWindows, CommittedLocationsLeaveOnlyTheirTransitions)
{
    Fixture f;
    // C starts in n, so it has to be moved to c for the state to agree with the committed flag
    // passed with its edge below.
    f.state->setLocation(C, f.model.location(C, "c"));
    // The sender is not committed: only the committed receiver pairs with it,
    // and the internal edge of I waits.
    expectTransitions(f.combine({f.windows(S, 0, {{0, 10}}), f.windows(A, 0, {{0, 10}}),
                                 f.windows(C, 0, {{0, 10}}, true), f.windows(I, 0, {{0, 10}})}),
                      {{f.transition({f.edge(S, 0), f.edge(C, 0)}), {{0, 10}}}});
}

TEST(SuccessorWindows, UrgentChannelsCutEveryWindow)
{
    Fixture f;
    // Not const, since applyUrgentChannels trims the windows and removes transitions in place; the
    // bound it returns is checked first, then the changed list.
    std::vector<TransitionWindows> transitions =
        f.combine({f.windows(S, 2, {{3, 10}}), f.windows(A, 2, {{0, 10}}), f.windows(I, 0, {{0, 20}}),
                   f.windows(S, 0, {{4, 5}}), f.windows(A, 0, {{0, 10}})});
    EXPECT_EQ(applyUrgentChannels(*f.model.system, transitions, *f.state), 3);
    expectTransitions(transitions, {{f.transition({f.edge(I, 0)}), {{0, 3}}},
                                    {f.transition({f.edge(S, 2), f.edge(A, 2)}), {{3, 3}}}});
}

// A fraction is measured along the windows with the gap left out. For 0.75 the distance is 1.5 of
// the total 2: the first window uses up 1, and the remaining 0.5 leads to 5.5 in the second.
TEST(SuccessorWindows, UniformDelaysFallInsideTheWindowsOnly)
{
    const base::RealRangeSet windows{std::vector<base::RealRange>{{1, 2}, {5, 6}}};
    EXPECT_EQ(windowMeasure(windows), 2);
    struct Case
    {
        double fraction, delay;
    };
    // At exactly 0.5 the distance equals the first window's length, and the answer is its end 2,
    // not the next start 5. The slightly larger fraction crosses over to just above 5.
    for (const Case c : {Case{0, 1}, Case{0.25, 1.5}, Case{0.5, 2}, Case{0.5000001, 5.0000002}, Case{0.75, 5.5},
                         Case{1, 6}}) {
        EXPECT_DOUBLE_EQ(delayAtFraction(windows, c.fraction), c.delay) << c.fraction;
    }
    // A point window is the only delay it offers.
    EXPECT_EQ(delayAtFraction(base::RealRangeSet{3, 3}, 0.7), 3);
}

// The index selects the transition and u places the delay within that transition's windows, so the
// other transition has no influence on the delay.
TEST(SuccessorWindows, UniformRandomChoice)
{
    Fixture f;
    const std::vector<TransitionWindows> transitions{
        {f.transition({f.edge(I, 0)}), base::RealRangeSet{std::vector<base::RealRange>{{1, 2}, {5, 6}}}},
        {f.transition({f.edge(S, 0), f.edge(A, 0)}), base::RealRangeSet{std::vector<base::RealRange>{{0, 1}, {20, inf}}}},
    };
    struct Case
    {
        uint32_t index;
        double u, delay;
    };
    // For the unbounded case u = 0 gives a distance of 10: [0,1] takes 1 of it and the other 9
    // lead to 29. With u = 0.5 the distance is 20, and 19 past 20 is 39.
    const Case cases[] = {
        // Over [1,2] and [5,6]: half of the measure ends at 2, never 3.5.
        {0, 0.0, 1}, {0, 0.25, 1.5}, {0, 0.5, 2}, {0, 0.75, 5.5},
        // Unbounded: 10 / (1 - u) along the windows from 0, past the gap.
        {1, 0.0, 29}, {1, 0.5, 39},
    };
    for (const Case& c : cases) {
        const auto [transition, delay] = uniformChoice(transitions, c.index, c.u);
        EXPECT_EQ(transition, transitions[c.index].transition);
        EXPECT_DOUBLE_EQ(delay, c.delay) << c.index << " " << c.u;
    }
    // Sweeps u in steps of a hundredth to show that no draw lands in the gap between 2 and 5.
    for (double u = 0; u < 1; u += 0.01) {
        const double delay = uniformChoice(transitions, 0, u).second;
        EXPECT_TRUE((delay >= 1 && delay <= 2) || (delay >= 5 && delay <= 6)) << u << " gives " << delay;
    }
}

TEST(SuccessorWindows, WindowOperations)
{
    const base::RealRangeSet a{std::vector<base::RealRange>{{0, 2}, {4, 6}, {8, inf}}};
    EXPECT_EQ(intersectWindows(a, base::RealRangeSet{1, 5}).ranges(), (std::vector<base::RealRange>{{1, 2}, {4, 5}}));
    // Ranges are closed, so two that merely touch still share one delay, which is kept as a point
    // range.
    EXPECT_EQ(intersectWindows(a, base::RealRangeSet{2, 4}).ranges(), (std::vector<base::RealRange>{{2, 2}, {4, 4}}));
    EXPECT_EQ(clipWindows(a, 1, 9).ranges(), (std::vector<base::RealRange>{{1, 2}, {4, 6}, {8, 9}}));
    // Reversed bounds give an empty set instead of an error; on the next line the bounds are in
    // order but lie wholly in the gap between 2 and 4.
    EXPECT_TRUE(clipWindows(a, 3, 2).empty());
    EXPECT_TRUE(clipWindows(a, 2.5, 3.5).empty());
}

// Fixes the order of the keys, the exponent form of doubles with 18 decimals, and the bare word
// Infinity, which strict JSON parsers reject.
TEST(SuccessorWindows, DescriptionForm)
{
    Fixture f;
    SuccessorWindows successors;
    // Only borrowed: the fixture keeps ownership and, being declared first, outlives the
    // description.
    successors.state = f.state.get();
    successors.transitions.push_back({f.transition({f.edge(I, 0)}), base::RealRangeSet{std::vector<base::RealRange>{{0, 1}, {2, inf}}}});
    successors.gantt = {{1, -3}};
    successors.maxDelay = inf;
    // The state's text comes from its own writer, so this test checks where the state is embedded
    // but not how it looks.
    const std::string state = composed([&](json_writer& w) { writeConcreteStateJson(*f.state, w); });
    EXPECT_EQ(composed([&](json_writer& w) { writeConcreteSuccessorsJson(successors, w); }),
              R"({"state":)" + state + R"(,"transitions":[{"edges":[{"parts":[{"procnum":4,"eid":0,"sel_vals":[]}]}],)"
                  R"("ranges":[{"start":0.000000000000000000e+00,"finish":1.000000000000000000e+00},)"
                  R"({"start":2.000000000000000000e+00,"finish":Infinity}]}],"maxDelay":Infinity,)"
                  R"("gantt":[{"id":1,"value":-3}]})");
    // The same object emptied: the lists must still be written as [] and not be left out, and a
    // finite maxDelay takes the number form.
    successors.transitions.clear();
    successors.gantt.clear();
    successors.maxDelay = 0;
    EXPECT_EQ(composed([&](json_writer& w) { writeConcreteSuccessorsJson(successors, w); }),
              R"({"state":)" + state + R"(,"transitions":[],"maxDelay":0.000000000000000000e+00,"gantt":[]})");
}
