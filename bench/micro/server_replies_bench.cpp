// The server's replies on Fischer's protocol with ten processes, uploaded as
// a client does: symbolic successor replies per second through the command
// table, and the bytes of one concrete trace step.
#include "server/command_table.h"
#include "server/engine_session.h"
#include "server/protocol/json_reader.h"
#include "server/protocol/json_writer.h"
#include "server/protocol/state_json.h"
#include "server/protocol/trace_json.h"
#include "server/symbolic_simulation.h"
#include "system/concrete_state.h"
#include "system/edge_vector.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The raw string is cut in two around the process count, which becomes N. The system line names P
// without arguments, so the range [1,N] of its parameter decides how many processes there are.
std::string fischerModel(int processes)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>const int N = )" +
           std::to_string(processes) + R"(; typedef int[1,N] id_t; int id; const int k = 2;</declaration>
  <template>
    <name>P</name>
    <parameter>const id_t pid</parameter>
    <declaration>clock x;</declaration>
    <location id="A"><name>A</name></location>
    <location id="req"><name>req</name><label kind="invariant">x &lt;= k</label></location>
    <location id="wait"><name>wait</name></location>
    <location id="cs"><name>cs</name></location>
    <init ref="A"/>
    <transition><source ref="A"/><target ref="req"/><label kind="guard">id == 0</label><label kind="assignment">x = 0</label></transition>
    <transition><source ref="req"/><target ref="wait"/><label kind="guard">x &lt;= k</label><label kind="assignment">x = 0, id = pid</label></transition>
    <transition><source ref="wait"/><target ref="req"/><label kind="guard">id == 0</label><label kind="assignment">x = 0</label></transition>
    <transition><source ref="wait"/><target ref="cs"/><label kind="guard">x &gt; k &amp;&amp; id == pid</label></transition>
    <transition><source ref="cs"/><target ref="A"/><label kind="assignment">id = 0</label></transition>
  </template>
  <system>system P;</system>
</nta>)";
}

struct LoadedFischer
{
    engine_session session;
    LoadedFischer()
    {
        session.loadModel(fischerModel(10));
    }
};

// Wraps whatever fields the callback writes in one pair of braces and returns the text. The result
// comes from takeText, so the string stream only serves to construct the writer.
template <class Write>
std::string fields(Write&& write)
{
    std::ostringstream unused;
    json_writer writer{unused};
    writer.stream() << '{';
    // The opening brace went straight to the stream, so the writer has to be told that the next
    // field is the first one and takes no comma before it.
    writer.first = true;
    write(writer);
    writer.stream() << '}';
    return writer.takeText();
}

void BM_ServerGetSuccessorsReplies(benchmark::State& run)
{
    LoadedFischer fischer;
    const command_map table = get_command_map(fischer.session, nullptr);
    // Looked up once before the loop, so the search in the table is not timed; the reference needs
    // the table to stay alive.
    const command_handler& successors = table.at("getSuccessors");
    PooledState initial{fischer.session.initialSymbolicState()};
    // The request is the rest of a message whose beginning counts as read already: a comma, the
    // args field and the brace that closes the outer object.
    const std::string request = ",\"args\":" + fields([&](json_writer& w) { writeSymbolicStateJson(*initial, w); }) + "}";
    std::ostringstream replies;
    std::size_t bytes = 0;
    for (auto _ : run) {
        std::istringstream in{request};
        message_reader reader{json_reader{in}};
        // Matches the leading comma of the request: the reader must act as if an earlier field of
        // the object had been read.
        std::get<json_reader>(reader).first = false;
        message_writer writer{json_writer{replies}};
        successors(reader, writer);
        // The position equals the length of this one reply only because the stream is emptied
        // after each iteration; otherwise earlier replies would be counted again.
        bytes += static_cast<std::size_t>(replies.tellp());
        replies.str(std::string{});
    }
    run.counters["replies/s"] = benchmark::Counter(static_cast<double>(run.iterations()), benchmark::Counter::kIsRate);
    run.counters["bytes/reply"] = static_cast<double>(bytes) / static_cast<double>(run.iterations());
}
BENCHMARK(BM_ServerGetSuccessorsReplies);

void BM_ServerConcreteTraceStep(benchmark::State& run)
{
    LoadedFischer fischer;
    const std::unique_ptr<ConcreteState> initial{fischer.session.initialConcreteState()};
    // The steps hold a plain pointer to the initial state, which therefore has to outlive them. A
    // hundred equal steps spread the part of the trace that is written once, so it adds only a
    // hundredth of its size to "bytes/step".
    const std::vector<concrete_step> steps(100, concrete_step{0.5, EdgeVector::empty(), initial.get()});
    std::size_t bytes = 0;
    for (auto _ : run) {
        bytes += fields([&](json_writer& w) { writeTraceJson(*initial, steps, w); }).size();
    }
    const double stepCount = static_cast<double>(run.iterations()) * static_cast<double>(steps.size());
    run.counters["steps/s"] = benchmark::Counter(stepCount, benchmark::Counter::kIsRate);
    run.counters["bytes/step"] = static_cast<double>(bytes) / stepCount;
}
BENCHMARK(BM_ServerConcreteTraceStep);

}  // namespace
