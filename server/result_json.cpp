/*
 * Turns a query result into the fields of a JSON reply, written in order to the writer's stream.
 * The variant's index picks the form, and each form ends with its trace. Commas depend on the
 * writer's shared `first` flag: values put on the stream by hand call separator() before their
 * key, and each nested object sets the flag after its opening brace and clears it before the
 * closing one.
 */
#include "server/result_json.h"

#include "base/exceptions.h"
#include "engine/trace/path.h"
#include "server/plot_records.h"
#include "server/protocol/json_writer.h"
#include "server/protocol/trace_json.h"
#include "smc/concrete_trace.h"

#include <ostream>
#include <vector>

namespace {

// A template because the two result structs share member names but no base class.
template <class Result>
void writeCommonFields(json_writer& writer, const Result& result)
{
    // The terminator makes the single letter a C string that writeField can take.
    const char letter[2] = {statusLetter(result.status), '\0'};
    writer.writeField("status", letter);
    writer.writeField("message", result.message);
    writer.writeField("result", result.result);
    if (result.strategyDeclaration) {
        writer.writeField("strategy_decl", *result.strategyDeclaration);
    }
}

void writeBoolean(json_writer& writer, const char* key, bool value)
{
    writer.separator();
    writeJsonKey(writer.stream(), key);
    writer.stream() << (value ? "true" : "false");
}

void writeNull(json_writer& writer, const char* key)
{
    writer.separator();
    writeJsonKey(writer.stream(), key);
    writer.stream() << "null";
}

}  // namespace

char statusLetter(int32_t status)
{
    static const char letters[] = "TFMNEI";
    // Checked before indexing: 0 gives 'T' and 5 gives 'I', while 6 would pick the string's
    // terminator.
    if (status < 0 || status > 5) {
        throw Bug("Internal error");
    }
    return letters[status];
}

void writeQueryResult(json_writer& writer, const symbolic_result& result)
{
    writeCommonFields(writer, result);
}

void writeQueryResult(json_writer& writer, const statistical_result& result)
{
    writeCommonFields(writer, result);
}

/// "trace": an object of the concrete trace fields, or null.
void writeConcreteTraceField(json_writer& writer, const ConcreteTrace* trace)
{
    if (trace == nullptr) {
        writeNull(writer, "trace");
        return;
    }
    std::vector<concrete_step> steps;
    for (std::size_t k = 0; k < trace->size(); ++k) {
        const ConcreteTrace::Step& step = trace->step(k);
        // Holds the state's address, so the trace must stay unchanged until writeTraceJson
        // returns.
        steps.push_back({step.delay, step.transition, &step.state});
    }
    writer.separator();
    std::ostream& out = writer.stream();
    writeJsonKey(out, "trace");
    out << '{';
    writer.first = true;
    writeTraceJson(trace->startState(), steps, writer);
    // The finished object is itself a field of the outer one, so whatever follows needs a comma.
    writer.first = false;
    out << '}';
}

void writeSymbolicResult(json_writer& writer, const symbolic_result& result)
{
    writeQueryResult(writer, result);
    writeBoolean(writer, "stat", false);
    writer.writeField("cyclelen", result.cycleLength);
    writeSymbolicTraceJson(writer, result.trace.get());
}

void writeStatisticalResult(json_writer& writer, const statistical_result& result)
{
    writeQueryResult(writer, result);
    writeBoolean(writer, "stat", true);
    writer.separator();
    writeJsonKey(writer.stream(), "plots");
    std::ostream& out = writer.stream();
    out << '[';
    for (std::size_t k = 0; k < result.plots.size(); ++k) {
        // Array commas are written here, apart from the flag: two plots give [{…},{…}].
        out << (k != 0 ? ",{" : "{");
        writer.first = true;
        writePlot(writer, result.plots[k]);
        writer.first = false;
        out << '}';
    }
    out << ']';
    writeConcreteTraceField(writer, result.trace.get());
}

void writeErrorResult(json_writer& writer, const error_result& result)
{
    writer.writeField("status", "E");
    writer.separator();
    writeJsonKey(writer.stream(), "error");
    writer.writeErrorRecord(result.error);
    // An error has no kind of its own, so "stat" follows the trace it carries: true only with a
    // concrete one.
    writeBoolean(writer, "stat", result.concreteTrace != nullptr);
    if (result.concreteTrace) {
        writeConcreteTraceField(writer, result.concreteTrace.get());
    } else {
        writeSymbolicTraceJson(writer, result.symbolicTrace.get());
    }
}

void writeResult(json_writer& writer, const query_result& result)
{
    // The cases follow the order of the alternatives in query_result; reordering those means
    // changing these.
    switch (result.index()) {
    case 0: writeSymbolicResult(writer, std::get<0>(result)); break;
    case 1: writeStatisticalResult(writer, std::get<1>(result)); break;
    default: writeErrorResult(writer, std::get<2>(result)); break;
    }
}
