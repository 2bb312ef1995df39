// The JSON forms of concrete traces, symbolic traces and concrete step
// requests, with the edges a client names.
#include "server/protocol/trace_json.h"

#include "engine/trace/path.h"
#include "model_fixture.h"
#include "server/protocol/state_json.h"
#include "system/edge.h"
#include "system/edge_vector.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace server_test;

namespace {

// P and Q synchronise on c; P's second edge has a select.
const char* const syncModel =
    "chan c; int[0,9] n;\n"
    "process P() { state a, b; init a;\n"
    "  trans a -> b { sync c!; }, b -> a { select i : int[0,2]; assign n = i; }; }\n"
    "process Q() { state s; init s; trans s -> s { sync c?; }; }\n"
    "system P, Q;\n";

// k counts compiled edges: the select makes three edges of P's second transition, while the one
// sending on c stays at 0. The pointer is valid as long as the model lives.
Edge* edgeOf(const CompiledModel& model, std::size_t slot, std::size_t k)
{
    return model.process(slot).edges.at(k).get();
}

}  // namespace

// Covers a trace without steps, the same trace taken as bare text from a writer, and a trace with
// two steps. State texts come from the state writer, so only the frame around them is fixed here.
TEST(TraceJson, ConcreteTraces)
{
    const CompiledModel model = compileModel(syncModel);
    auto initial = model.initialConcrete();
    const std::string initText = composed([&](json_writer& w) { writeConcreteStateJson(*initial, w); });

    EXPECT_EQ(composed([&](json_writer& w) { writeTraceJson(*initial, {}, w); }),
              R"({"zorveltraceversion":"c1","init":)" + initText + R"(,"transitions":[]})");

    // A trace file holds the object alone, without a newline; nothing goes
    // to the writer's output.
    std::ostringstream unused;
    // Opens the object by hand, so first must be set or the first key would follow a comma.
    json_writer file{unused};
    file.stream() << '{';
    file.first = true;
    writeTraceJson(*initial, {}, file);
    file.stream() << '}';
    EXPECT_EQ(file.takeText(), R"({"zorveltraceversion":"c1","init":)" + initText + R"(,"transitions":[]})");
    EXPECT_EQ(unused.str(), "");
    // Taking the text also empties the writer, so nothing is left that could reach the stream
    // later.
    EXPECT_FALSE(file.pending());

    // A separate state with P moved to b, so that the second step's text differs from the initial
    // one and a mix-up of the two would show.
    auto after = model.initialConcrete();
    after->setLocation(0, model.location(0, "b"));
    Edge* const sync[] = {edgeOf(model, 0, 0), edgeOf(model, 1, 0), nullptr};
    // Steps only point at their states, so both states must outlive the array. The first step
    // checks an infinite delay together with an empty edge list, the second a handshake whose
    // edges keep their order.
    const concrete_step steps[] = {
        {std::numeric_limits<double>::infinity(), EdgeVector::empty(), initial.get()},
        {0.5, EdgeVectorTable::intern(sync), after.get()},
    };
    const std::string text = composed([&](json_writer& w) { writeTraceJson(*initial, steps, w); });
    const std::string afterText = composed([&](json_writer& w) { writeConcreteStateJson(*after, w); });
    EXPECT_EQ(text, R"({"zorveltraceversion":"c1","init":)" + initText + R"(,"transitions":[)" +
                        R"({"delay":Infinity,"edges":[],"state":)" + initText + "}," +
                        R"({"delay":5.000000000000000000e-01,"edges":[)" +
                        R"({"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]},)" +
                        R"({"parts":[{"procnum":1,"eid":0,"sel_vals":[]}]}],"state":)" + afterText + "}]}");
}

// Each node links to its predecessor, yet the trace is written from the root to the node passed
// in.
TEST(TraceJson, SymbolicTraces)
{
    const CompiledModel model = compileModel(syncModel);
    // No path at all gives a null trace, unlike a path with a single node, which gives a list of
    // one entry.
    EXPECT_EQ(composed([&](json_writer& w) { writeSymbolicTraceJson(w, nullptr); }), R"({"trace":null})");

    SymbolicState* first = model.system->initialSymbolicState();
    const std::string firstText = composed([&](json_writer& w) { writeSymbolicStateJson(*first, w); });
    Edge* const sync[] = {edgeOf(model, 0, 0), edgeOf(model, 1, 0), nullptr};
    auto root = std::make_shared<Path>(nullptr, EdgeVector::empty(), first);
    // This node has no state and must still appear, with its edges and a null state.
    auto middle = std::make_shared<Path>(root, EdgeVectorTable::intern(sync), nullptr);
    // A second initial state, so its text is expected to equal that of the first.
    SymbolicState* last = model.system->initialSymbolicState();
    auto end = std::make_shared<Path>(middle, EdgeVector::empty(), last);
    EXPECT_EQ(composed([&](json_writer& w) { writeSymbolicTraceJson(w, end.get()); }),
              R"({"trace":[{"trans":[],"state":)" + firstText + "}," +
                  R"({"trans":[{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]},)" +
                  R"({"parts":[{"procnum":1,"eid":0,"sel_vals":[]}]}],"state":null},)" +
                  R"({"trans":[],"state":)" + firstText + "}]}");
    // A prefix of a path already linked further stops at its own last node.
    EXPECT_EQ(composed([&](json_writer& w) { writeSymbolicTraceJson(w, root.get()); }),
              R"({"trace":[{"trans":[],"state":)" + firstText + "}]}");
}

// Edges arrive as process number, edge number and select values, and must resolve to the model's
// own edges. The comparisons are by address, which works because edge lists are interned.
TEST(TraceJson, StepRequestsNameEdgesByTheirParts)
{
    const CompiledModel model = compileModel(syncModel);
    auto initial = model.initialConcrete();
    const std::string state = composed([&](json_writer& w) { writeConcreteStateJson(*initial, w); });
    // Wraps the given edges in a complete request, reads it back and returns the transition found.
    // Delay and interval are checked on every successful read; for invalid edges the exception
    // leaves before that.
    const auto request = [&](const std::string& edges) {
        ConcreteStepRequest step{*initial};
        parsed(R"({"state":)" + state + R"(,"delay":1.5,"edges":)" + edges + R"(,"interval":2})",
               [&](json_reader& r) { readConcreteStepJson(step, r); });
        EXPECT_EQ(step.delay, 1.5);
        EXPECT_EQ(step.interval, 2);
        return step.transition;
    };
    Edge* const sync[] = {edgeOf(model, 0, 0), edgeOf(model, 1, 0), nullptr};
    EXPECT_EQ(request(R"([{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]},{"parts":[{"procnum":1,"eid":0,"sel_vals":[]}]}])"),
              EdgeVectorTable::intern(sync));
    EXPECT_EQ(request("[]"), EdgeVector::empty());
    // The select value picks one of the three edges made from P's second edge.
    Edge* const* chosen = request(R"([{"parts":[{"procnum":0,"eid":1,"sel_vals":[2]}]}])");
    // One edge gives a size of 2 because the terminating null is counted. The check guards the
    // access to the first edge below.
    ASSERT_EQ(EdgeVector::size(chosen), 2u);
    EXPECT_EQ(chosen[0]->bindings.front().selectValues, std::vector<int32_t>{2});

    // In order: no parts, a select value outside 0 to 2, a missing select value, an edge number
    // too high, a process number one past the last of the two, and a negative one.
    const char* const invalid[] = {
        R"([{"parts":[]}])",
        R"([{"parts":[{"procnum":0,"eid":1,"sel_vals":[3]}]}])",
        R"([{"parts":[{"procnum":0,"eid":1,"sel_vals":[]}]}])",
        R"([{"parts":[{"procnum":0,"eid":7,"sel_vals":[]}]}])",
        R"([{"parts":[{"procnum":2,"eid":0,"sel_vals":[]}]}])",
        R"([{"parts":[{"procnum":-1,"eid":0,"sel_vals":[]}]}])",
    };
    for (const char* edges : invalid) {
        // Every case must fail with the same message. Recording a failure does not throw, so the
        // loop goes on and reports each edge list that was accepted.
        try {
            request(edges);
            ADD_FAILURE() << "accepted " << edges;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Invalid edge received") << edges;
        }
    }
}
