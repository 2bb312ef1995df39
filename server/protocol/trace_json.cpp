/*
 * Writes concrete and symbolic runs as JSON and reads the concrete step a client asks for. The
 * state fields themselves come from the state functions; the code here adds the braces, the edges
 * and the order of steps. Both writers share one json_writer, whose first flag must be set anew
 * around every nested object for the commas to fall right.
 */
#include "server/protocol/trace_json.h"

#include "engine/trace/path.h"
#include "server/protocol/json_reader.h"
#include "server/protocol/json_writer.h"
#include "server/protocol/state_json.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <memory>
#include <ostream>
#include <vector>

namespace {

// "key":{state fields}
void writeConcreteStateField(json_writer& writer, const char* key, const ConcreteState& state)
{
    writer.separator();
    writeJsonKey(writer.stream(), key);
    writer.stream() << '{';
    // The first nested field must have no comma before it; clearing the flag afterwards gives the
    // next outer field its comma.
    writer.first = true;
    writeConcreteStateJson(state, writer);
    writer.first = false;
    writer.stream() << '}';
}

}  // namespace

void writeTraceJson(const ConcreteState& initial, std::span<const concrete_step> steps, json_writer& writer)
{
    writer.writeField("zorveltraceversion", "c1");
    writeConcreteStateField(writer, "init", initial);
    writer.separator();
    std::ostream& out = writer.stream();
    writeJsonKey(out, "transitions");
    out << '[';
    bool firstStep = true;
    for (const concrete_step& step : steps) {
        if (!firstStep) {
            out << ',';
        }
        firstStep = false;
        out << '{';
        writer.first = true;
        writer.writeField("delay", step.delay);
        // A null transition is written as the empty one. The state has no such fallback, so every
        // step must point to one.
        writer.writeField("edges", step.transition != nullptr ? step.transition : EdgeVector::empty());
        writeConcreteStateField(writer, "state", *step.state);
        writer.first = false;
        out << '}';
    }
    out << ']';
}

void writeSymbolicTraceJson(json_writer& writer, Path* last)
{
    writer.separator();
    std::ostream& out = writer.stream();
    writeJsonKey(out, "trace");
    if (last == nullptr) {
        out << "null";
        return;
    }
    out << '[';
    // The walk stops at `last` even when a longer path linked it onward.
    for (Path* node = Path::linkFromRoot(last); node != nullptr; node = node->next) {
        out << '{';
        writer.first = true;
        writer.writeField("trans", node->transition != nullptr ? node->transition : EdgeVector::empty());
        writer.separator();
        writeJsonKey(out, "state");
        if (node->state != nullptr) {
            out << '{';
            writer.first = true;
            writeSymbolicStateJson(*node->state, writer);
            writer.first = false;
            out << '}';
        } else {
            out << "null";
        }
        writer.first = false;
        out << '}';
        // Leaving before the comma is written keeps the array free of a trailing one; this relies
        // on last being on the walked path.
        if (node == last) {
            break;
        }
        out << ',';
    }
    out << ']';
}

// Each client description is resolved to one edge, and the order of edges is kept, as the result
// is an ordered array.
Edge* const* findTransition(const System& system, std::span<const edge_parts> edges)
{
    std::vector<Edge*> found;
    found.reserve(edges.size() + 1);
    for (const edge_parts& parts : edges) {
        std::vector<EdgeReference> description;
        description.reserve(parts.size());
        for (const edge_reference& part : parts) {
            description.push_back(EdgeReference{part.procnum, static_cast<int32_t>(part.eid), part.sel_vals});
        }
        // findEdge refuses descriptions that name no edge of the process.
        found.push_back(System::findEdge(description, system).get());
    }
    // intern() receives a bare pointer without a length, so the null entry must mark the end.
    found.push_back(nullptr);
    return EdgeVectorTable::intern(found.data());
}

void readConcreteStepJson(ConcreteStepRequest& request, json_reader& reader)
{
    // The request is itself a ConcreteState, so the state is filled in place, and a failure in a
    // later field leaves it already changed.
    reader.readObjectField("state", [&] { readConcreteStateJson(request, reader); });
    reader.readField("delay", request.delay);
    reader.readFieldName("edges");
    std::vector<edge_parts> edges;
    reader.readTransitions(edges);
    request.transition = findTransition(*request.getSystem(), edges);
    reader.readField("interval", request.interval);
}
