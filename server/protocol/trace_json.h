#ifndef ZORVEL_SERVER_PROTOCOL_TRACE_JSON_H
#define ZORVEL_SERVER_PROTOCOL_TRACE_JSON_H

// The JSON forms of runs: concrete traces, symbolic traces, and the concrete
// step a client asks for. Like the state forms (state_json.h), writers write
// fields only and readers start after the opening brace.
//
// Concrete trace: "zorveltraceversion":"c1", "init" (the first state) and
// "transitions": one {"delay","edges","state"} object per recorded step (the
// time passed before it, the transition taken, [] when only time passed,
// and the state reached). The verifier's concrete trace files hold the same
// text between braces.
//
// Symbolic trace: the field "trace", null or one {"trans","state"} object
// per node from the first (its transition is the empty one) to the last; a
// node without a state has "state":null.
//
// Concrete step request: "state", "delay", "edges" (one edge object per
// process taking part; each found among the named process's edges whatever
// the order of its parts, else std::logic_error "Invalid edge received"),
// "interval".

#include "server/protocol/edge_reference.h"
#include "system/concrete_state.h"

#include <span>

class Edge;
class Path;
class System;
class json_reader;
class json_writer;

/// One recorded step of a concrete run, as the trace writer reads it: the
/// time that passed before it, the transition taken (a null-terminated
/// array; the empty transition when only time passed) and the state reached.
struct concrete_step
{
    double delay{0.0};
    Edge* const* transition{nullptr};
    const ConcreteState* state{nullptr};
};

/// The three concrete trace fields.
void writeTraceJson(const ConcreteState& initial, std::span<const concrete_step> steps, json_writer& writer);

/// The field "trace" for the symbolic trace that ends in `last` (null: no
/// trace). Links the nodes from the first one forward.
void writeSymbolicTraceJson(json_writer& writer, Path* last);

/// What `concreteGetSuccessor` receives: a state, the delay to let pass, the
/// interned transition to take after it and the interval of the reply.
struct ConcreteStepRequest : ConcreteState
{
    explicit ConcreteStepRequest(const ConcreteState& state): ConcreteState{state} {}

    double delay{0.0};
    Edge* const* transition{nullptr};
    double interval{0.0};
};

/// Reads the four fields of a step request; the transition is interned.
void readConcreteStepJson(ConcreteStepRequest& request, json_reader& reader);

/// The interned transition of the edges a client names, in the given order.
Edge* const* findTransition(const System& system, std::span<const edge_parts> edges);

#endif
