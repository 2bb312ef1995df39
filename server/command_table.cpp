/*
 * Answers the protocol's commands by joining three parts: readers that consume a request's
 * arguments, the engine session that does the work, and JSON writers that form the reply. A
 * handler first reads its arguments, as plain text or as an object with a state in it, then calls
 * the session or the concrete simulation functions, and only then starts to write through the
 * shared reply helpers. Symbolic states are read into a pooled state taken from the session,
 * concrete ones into a state built for the current system, so those commands need a loaded model.
 * The session carries what passes from one command to the next: the model, the options and the
 * selected strategies. The table built at the end binds the handlers to one session by name.
 */
#include "server/command_table.h"

#include "base/resources.h"
#include "engine/filters/strategy_interface.h"
#include "model/document/document.h"
#include "server/engine_session.h"
#include "server/progress_listener.h"
#include "server/protocol/protocol_errors.h"
#include "server/protocol/state_json.h"
#include "server/protocol/trace_json.h"
#include "server/concrete_simulation.h"
#include "server/result_json.h"
#include "server/successor_json.h"
#include "server/symbolic_simulation.h"
#include "server/system_description.h"
#include "server/version_text.h"
#include "system/concrete_state.h"
#include "system/edge_vector.h"
#include "system/system.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <istream>
#include <limits>
#include <stdexcept>
#include <sstream>
#include <string>
#include <utility>

namespace {

// {"res":status,"info":…} with the info written by writeInfo, then the end
// of the reply.
template <class WriteInfo>
void reply(json_writer& writer, const char* status, WriteInfo&& writeInfo)
{
    // The writer's first flag tells whether the next field goes without a comma. It is set once
    // the brace is open, so "res" gets none, and separator() then puts one before "info". The text
    // abc with status ok becomes {"res":"ok","info":"abc"}.
    writer.stream() << '{';
    writer.first = true;
    writer.writeField("res", status);
    writer.separator();
    writeJsonKey(writer.stream(), "info");
    writeInfo();
    writer.stream() << '}';
    writer.endReply();
}

// An info object whose fields writeFields writes.
template <class WriteFields>
void replyObject(json_writer& writer, const char* status, WriteFields&& writeFields)
{
    // The flag is shared by all nesting levels, so it has to be set again inside the inner brace;
    // otherwise the first field of the info object would start with a comma. It is cleared at the
    // end because writeFields may have written nothing and left it set.
    reply(writer, status, [&] {
        writer.stream() << '{';
        writer.first = true;
        writeFields();
        writer.first = false;
        writer.stream() << '}';
    });
}

// Serves both the commands that answer with a text and those that only confirm; the text goes out
// as one JSON string, whatever it contains.
void replyText(json_writer& writer, const std::string& text)
{
    reply(writer, "ok", [&] { writer.writeValue(text); });
}

// The object commands need the JSON alternative of the reader; std::get throws when the variant
// holds another one, so such a request fails before any work is done.
json_reader& readerOf(message_reader& reader)
{
    return std::get<json_reader>(reader);
}

json_writer& writerOf(message_writer& writer)
{
    return std::get<json_writer>(writer);
}

// Compile errors arrive as entries of the document, not as exceptions, so the error list decides
// which reply is written. The document belongs to the session and is only borrowed here.
void newXMLSystem3(engine_session& session, message_reader& reader, message_writer& writer)
{
    const std::string xml = readStringArgs(reader);
    const QUILL::Document& document = session.loadModel(xml);
    json_writer& w = writerOf(writer);
    if (document.errors.empty()) {
        // Fetched before the reply is begun: if this call throws, nothing has been written yet and
        // the error can still be answered as a whole reply.
        System& system = session.system();
        replyObject(w, "ok", [&] { writeSystemDescription(document, system, w); });
    } else {
        replyObject(w, "error", [&] {
            writeErrorEntries("errors", document.errors, w);
            writeErrorEntries("warnings", document.warnings, w);
        });
    }
}

// "args":{fields}} with readFields reading the fields of the object.
template <class ReadFields>
void readObjectArgs(json_reader& reader, ReadFields&& readFields)
{
    // readObjectField consumes the braces of the args object, which leaves the brace that closes
    // the request itself. Taking it here leaves the input at the end of this request.
    reader.readObjectField("args", readFields);
    reader.expect('}');
}

// "key":{state fields}
template <class State, class WriteState>
void writeStateField(json_writer& writer, const char* key, const State& state, WriteState&& writeState)
{
    writer.separator();
    writeJsonKey(writer.stream(), key);
    writer.stream() << '{';
    writer.first = true;
    writeState(state, writer);
    // Cleared so that the field after this one gets its comma even if writeState wrote nothing. In
    // getSuccessors this is what separates "src" from the "trans" or "dest" that follows.
    writer.first = false;
    writer.stream() << '}';
}

// Commas go before every element but the first, so an empty list gives [], one text gives ["a"]
// and two give ["a","b"]. The writer's first flag plays no part in arrays.
void writeStringArray(json_writer& writer, const std::vector<std::string>& texts)
{
    writer.stream() << '[';
    for (std::size_t k = 0; k < texts.size(); ++k) {
        if (k != 0) {
            writer.stream() << ',';
        }
        writer.writeValue(texts[k]);
    }
    writer.stream() << ']';
}

// The state a request's state is read into: a copy of the initial state, or,
// when that is undefined, a blank state of the system, so that the request
// is still read to its end before the error is answered.
class StateToRead
{
public:
    // Only QUILL::error_t is held back for later; any other exception leaves the constructor at
    // once. In both cases that end normally the state is allocated, so get() can be dereferenced
    // while the request is being read.
    explicit StateToRead(engine_session& session)
    {
        try {
            state.reset(session.initialSymbolicState());
        } catch (const QUILL::error_t&) {
            undefined = std::current_exception();
            state.reset(session.system().allocateState());
        }
    }

    SymbolicState& get() { return *state; }
    // Gives up ownership: the caller must see to the state from here on, and get() must not be
    // used afterwards.
    SymbolicState* release() { return state.release(); }

    /// Throws the initial state's error, if it had one.
    void ensureDefined()
    {
        // To be called after the request is read and before the state is used. Without it, work
        // would go on with the blank state that only served to take in the input.
        if (undefined) {
            std::rethrow_exception(undefined);
        }
    }

private:
    PooledState state;
    std::exception_ptr undefined;
};

void getInitialStateSymbolic(engine_session& session, message_reader& reader, message_writer& writer)
{
    // The argument is not used, but it has to be consumed, or its text would still be in the input
    // when the next request is read.
    readStringArgs(reader);
    PooledState state{session.initialSymbolicState()};
    json_writer& w = writerOf(writer);
    replyObject(w, "ok", [&] { writeSymbolicStateJson(*state, w); });
}

void getSuccessors(engine_session& session, message_reader& reader, message_writer& writer)
{
    json_reader& r = readerOf(reader);
    StateToRead state{session};
    readObjectArgs(r, [&] { readSymbolicStateJson(state.get(), r); });
    state.ensureDefined();
    // The symbolic successors are computed under the zone strategy, while the concrete commands
    // below use session.strategy; the two selections are separate.
    const successor_list entries = session.successors(state.get(), session.zoneStrategy);
    json_writer& w = writerOf(writer);
    replyObject(w, "ok", [&] {
        w.separator();
        writeJsonKey(w.stream(), "succ");
        w.stream() << '[';
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const successor_entry& entry = entries[k];
            if (k != 0) {
                w.stream() << ',';
            }
            w.stream() << '{';
            w.first = true;
            writeStateField(w, "src", *entry.source, writeSymbolicStateJson);
            // A transition that is null or whose first edge is null has no edges to show, so
            // "trans" is left out. "dest" is likewise left out when the entry has no target, and
            // clients have to expect entries with "src" alone.
            if (entry.transition != nullptr && entry.transition[0] != nullptr) {
                w.writeField("trans", entry.transition);
            }
            if (entry.target) {
                writeStateField(w, "dest", *entry.target, writeSymbolicStateJson);
            }
            w.first = false;
            w.stream() << '}';
        }
        w.stream() << ']';
    });
}

void getStrategies(engine_session& session, message_reader& reader, message_writer& writer)
{
    readStringArgs(reader);
    const std::vector<std::string> names = session.strategyNames();
    json_writer& w = writerOf(writer);
    reply(w, "ok", [&] { writeStringArray(w, names); });
}

void getZoneStableStrategies(engine_session& session, message_reader& reader, message_writer& writer)
{
    readStringArgs(reader);
    // One fixed entry leads the list, so the reply is never an empty array. The names after it
    // keep the session's order, and a name whose strategy cannot be found is skipped rather than
    // reported.
    std::vector<std::string> names{""};
    for (const std::string& name : session.strategyNames()) {
        if (const auto strategy = session.findStrategy(name); strategy && strategy->isZoneStable()) {
            names.push_back(name);
        }
    }
    json_writer& w = writerOf(writer);
    reply(w, "ok", [&] { writeStringArray(w, names); });
}

void getStrategyJson(engine_session& session, message_reader& reader, message_writer& writer)
{
    const std::string name = readStringArgs(reader);
    const std::shared_ptr<StrategyInterface> strategy = session.findStrategy(name);
    json_writer& w = writerOf(writer);
    // An unknown name is an ordinary answer with a status of its own, not an exception for the
    // request loop.
    if (!strategy) {
        reply(w, "err", [&] { w.writeValue("No such strategy"); });
        return;
    }
    // Printed into a buffer first, so that a failure while printing leaves no half-written reply.
    // The client receives the printed text as a JSON string, not as a nested object.
    std::ostringstream printed;
    strategy->print(printed);
    replyText(w, printed.str());
}

void concreteGetInitial(engine_session& session, message_reader& reader, message_writer& writer)
{
    readStringArgs(reader);
    const std::unique_ptr<ConcreteState> state{session.initialConcreteState()};
    json_writer& w = writerOf(writer);
    // A missing initial state is no error: the info is then the bare literal null, which is why it
    // is written straight to the stream instead of as a quoted value.
    if (!state) {
        reply(w, "ok", [&] { w.stream() << "null"; });
        return;
    }
    replyObject(w, "ok", [&] { writeConcreteStateJson(*state, w); });
}

void modelCheckState(engine_session& session, message_reader& reader, message_writer& writer)
{
    // The whole request is read before anything runs; the state goes back
    // to its pool when reading fails.
    json_reader& r = readerOf(reader);
    StateToRead state{session};
    std::string query;
    readObjectArgs(r, [&] {
        r.readObjectField("state", [&] { readSymbolicStateJson(state.get(), r); });
        r.readField("query", query);
    });
    state.ensureDefined();
    // release() ends the guard's ownership, so the state goes to the check and not back to the
    // pool at the end of this function. The rethrow above has to come first, as it keeps a blank
    // state from being checked.
    const query_result result = session.modelCheck(query, state.release());
    json_writer& w = writerOf(writer);
    replyObject(w, "ok", [&] { writeResult(w, result); });
}

// The concrete simulation commands: the system first, then the whole request
// (read into a state of that system), then the checks of the values.
void checkHorizon(double horizon)
{
    // The test is negated on purpose: every comparison with NaN is false, so NaN fails it just as
    // an infinity does. Written as horizon > max, it would let NaN through.
    if (!(std::fabs(horizon) <= std::numeric_limits<double>::max())) {
        throw std::logic_error("Invalid horizon: Cannot be infinite or NaN");
    }
    // Time never runs backwards.
    if (horizon < 0) {
        throw std::logic_error("Invalid horizon: Cannot be negative");
    }
}

void checkDelay(double delay)
{
    if (!(std::fabs(delay) <= std::numeric_limits<double>::max())) {
        throw std::logic_error("Invalid delay: Cannot be infinite or NaN");
    }
    // Zero passes, so a transition may be fired without letting time go by. Negative zero passes
    // as well, since it does not compare less than zero.
    if (delay < 0) {
        throw std::logic_error("Invalid delay: Cannot be negative");
    }
}

void concreteGetSuccessor(engine_session& session, message_reader& reader, message_writer& writer)
{
    System& system = session.system();
    json_reader& r = readerOf(reader);
    ConcreteStepRequest request{ConcreteState{system}};
    // A delay of -1 does not get past checkDelay, so a request has to supply its own. The interval
    // starts at 10, which is valid, and stands unless the request replaces it.
    request.delay = -1.0;
    request.interval = 10.0;
    readObjectArgs(r, [&] { readConcreteStepJson(request, r); });
    checkDelay(request.delay);
    checkHorizon(request.interval);
    const std::shared_ptr<StrategyInterface> strategy = session.strategy;
    // The windows refer to the state inside request by pointer, so request has to live until the
    // reply is written.
    const SuccessorWindows successors = concreteSuccessor(system, strategy, session.options().statistical, request);
    json_writer& w = writerOf(writer);
    replyObject(w, "ok", [&] { writeConcreteSuccessorsJson(successors, w); });
}

void concreteGetRandom(engine_session& session, message_reader& reader, message_writer& writer)
{
    System& system = session.system();
    json_reader& r = readerOf(reader);
    ConcreteState state{system};
    int32_t semantics = 0;
    double horizon = 10.0;
    readObjectArgs(r, [&] {
        r.readObjectField("state", [&] { readConcreteStateJson(state, r); });
        r.readField("semantics", semantics);
        r.readField("horizon", horizon);
    });
    // randomStep takes 0 as a uniform choice among the available transitions and 1 as a stochastic
    // run; other values are turned away here, before any simulation.
    if (semantics != 0 && semantics != 1) {
        throw std::logic_error("Unknown random semantics selected");
    }
    checkHorizon(horizon);
    const std::shared_ptr<StrategyInterface> strategy = session.strategy;
    const RandomStep step = randomStep(system, strategy, session.options().statistical, state, semantics, horizon);
    json_writer& w = writerOf(writer);
    replyObject(w, "ok", [&] {
        w.writeField("edges", step.transition);
        w.writeField("delay", step.delay);
    });
}

void concreteGetHorizon(engine_session& session, message_reader& reader, message_writer& writer)
{
    System& system = session.system();
    json_reader& r = readerOf(reader);
    ConcreteState state{system};
    // Starts at a value checkHorizon rejects, unlike the 10 in concreteGetRandom, so a plot is
    // only made for a horizon the request has set.
    double horizon = -1.0;
    readObjectArgs(r, [&] {
        r.readObjectField("state", [&] { readConcreteStateJson(state, r); });
        r.readField("horizon", horizon);
    });
    checkHorizon(horizon);
    const std::shared_ptr<StrategyInterface> strategy = session.strategy;
    const std::vector<HorizonSeries> plot =
        horizonPlot(system, strategy, session.options().statistical, state, horizon);
    json_writer& w = writerOf(writer);
    // The info is an array here, so reply is used and the braces of its elements are written by
    // hand. The first flag is set again after each opening brace, as every curve and every point
    // starts a new object.
    reply(w, "ok", [&] {
        std::ostream& out = w.stream();
        out << '[';
        for (std::size_t k = 0; k < plot.size(); ++k) {
            out << (k != 0 ? ",{" : "{");
            w.first = true;
            w.writeField("title", plot[k].title);
            w.writeField("type", "pl");
            w.writeField("color", "red");
            w.separator();
            writeJsonKey(out, "points");
            out << '[';
            for (std::size_t p = 0; p < plot[k].points.size(); ++p) {
                out << (p != 0 ? ",{" : "{");
                w.first = true;
                w.writeField("x", plot[k].points[p].time);
                w.writeField("y", plot[k].points[p].value);
                out << '}';
            }
            out << "]}";
        }
        out << ']';
        w.first = false;
    });
}

void getSystemInfo(engine_session& session, progress_listener* listener, message_reader& reader,
                   message_writer& writer)
{
    readStringArgs(reader);
    base::MemoryInfo memory;
    base::readMemoryInfo(memory);
    if (memory.totalVirtual != 0) {
        session.listener = listener;
        session.updateOptions([&](OptionSettings& options) { options.silenceProgress = listener == nullptr; });
    }
    json_writer& w = writerOf(writer);
    replyObject(w, "ok", [&] {
        w.writeField("virt", memory.totalVirtual);
        w.writeField("phys", memory.totalPhysical);
        w.writeField("swap", memory.totalPageFile);
    });
}

void modelCheck(engine_session& session, message_reader& reader, message_writer& writer)
{
    const std::string query = readStringArgs(reader);
    const query_result result = session.modelCheck(query);
    json_writer& w = writerOf(writer);
    replyObject(w, "ok", [&] { writeResult(w, result); });
}

void setOptions(engine_session& session, message_reader& reader, message_writer& writer)
{
    const std::string args = readStringArgs(reader);
    // Only the text before the first line break is used: "abc\ndef" passes on "abc". Without a
    // line break find returns npos, and substr then takes the whole text.
    session.reset_options(args.substr(0, args.find('\n')));
    replyText(writerOf(writer), "");
}

void getOptionsInfo(engine_session& session, message_reader& reader, message_writer& writer)
{
    readStringArgs(reader);
    std::ostringstream description;
    session.writeOptionsInfo(description);
    replyText(writerOf(writer), description.str());
}

}  // namespace

command_map get_command_map(engine_session& session, progress_listener* listener)
{
    // The handlers hold the session by reference and the listener as a plain pointer, so both must
    // outlive the returned table. An array is used because its elements can be moved from, which
    // those of an initializer list cannot.
    std::pair<const char*, command_handler> commands[] = {
        {"modelCheck", [&session](message_reader& r, message_writer& w) { modelCheck(session, r, w); }},
        {"modelCheckState", [&session](message_reader& r, message_writer& w) { modelCheckState(session, r, w); }},
        {"getSystemInfo",
         [&session, listener](message_reader& r, message_writer& w) { getSystemInfo(session, listener, r, w); }},
        {"getVersion",
         [](message_reader& r, message_writer& w) {
             // Read although unused, to bring the input to the end of the request before the
             // reply.
             readStringArgs(r);
             replyText(writerOf(w), serverVersionText());
         }},
        {"getOptionsInfo", [&session](message_reader& r, message_writer& w) { getOptionsInfo(session, r, w); }},
        {"setOptions", [&session](message_reader& r, message_writer& w) { setOptions(session, r, w); }},
        {"newXMLSystem3", [&session](message_reader& r, message_writer& w) { newXMLSystem3(session, r, w); }},
        {"getInitialStateSymbolic", [&session](message_reader& r, message_writer& w) { getInitialStateSymbolic(session, r, w); }},
        {"getSuccessors", [&session](message_reader& r, message_writer& w) { getSuccessors(session, r, w); }},
        {"getStrategies", [&session](message_reader& r, message_writer& w) { getStrategies(session, r, w); }},
        {"getZoneStableStrategies", [&session](message_reader& r, message_writer& w) { getZoneStableStrategies(session, r, w); }},
        {"getStrategyJson", [&session](message_reader& r, message_writer& w) { getStrategyJson(session, r, w); }},
        {"setStrategy",
         [&session](message_reader& r, message_writer& w) {
             // The selection comes before the reply, so an exception from it leaves no
             // confirmation behind.
             session.selectStrategy(readStringArgs(r));
             replyText(writerOf(w), "");
         }},
        {"setZoneStrategy",
         [&session](message_reader& r, message_writer& w) {
             session.selectZoneStrategy(readStringArgs(r));
             replyText(writerOf(w), "");
         }},
        {"concreteGetInitial", [&session](message_reader& r, message_writer& w) { concreteGetInitial(session, r, w); }},
        {"concreteGetSuccessor", [&session](message_reader& r, message_writer& w) { concreteGetSuccessor(session, r, w); }},
        {"concreteGetRandom", [&session](message_reader& r, message_writer& w) { concreteGetRandom(session, r, w); }},
        {"concreteGetHorizon", [&session](message_reader& r, message_writer& w) { concreteGetHorizon(session, r, w); }},
        // The exit handlers release the session; nothing more is read or written.
        {"close", [](message_reader&, message_writer&) { std::exit(0); }},
        {"quit", [](message_reader&, message_writer&) { std::exit(0); }},
    };
    command_map table;
    for (auto& [name, handler] : commands) {
        table.emplace(name, std::move(handler));
    }
    return table;
}
