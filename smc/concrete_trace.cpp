/*
 * Turns the recorder calls of one run into stored steps and picks the witness among runs. A
 * transition is announced before it fires, so its step stays pending until the next recordState or
 * recordFinalState supplies the state reached; delays add up in between. Offered traces that are
 * not kept are destroyed.
 */
#include "smc/concrete_trace.h"

#include "system/edge_vector.h"

AbstractTraceRecorder::~AbstractTraceRecorder() = default;

ConcreteTrace::ConcreteTrace(const ConcreteState& start): pendingTransition{EdgeVector::empty()}, start{start} {}

ConcreteTrace::~ConcreteTrace() = default;

void ConcreteTrace::storePending(const ConcreteState& state)
{
    steps.push_back(Step{pendingDelay, pendingTransition, state});
    pendingDelay = 0.0;
    pendingTransition = EdgeVector::empty();
    pending = false;
}

void ConcreteTrace::recordState(const ConcreteState& state)
{
    if (pending) {
        storePending(state);
    }
}

void ConcreteTrace::recordDelay(double delay, const ConcreteState&, int64_t)
{
    // Delays of 1.5 and 0.5 before a transition end up as one step with delay 2.
    pendingDelay += delay;
}

void ConcreteTrace::recordTransition(Edge* const* edges, const ConcreteState&)
{
    pendingTransition = EdgeVectorTable::intern(edges);
    pending = true;
}

void ConcreteTrace::recordFinalState(const ConcreteState& state)
{
    // A trailing delay without a transition still becomes a step.
    if (pendingDelay > 0.0) {
        pending = true;
    }
    if (pending) {
        storePending(state);
    }
}

void TraceSelection::offer(std::unique_ptr<ConcreteTrace> trace, int64_t boundClock)
{
    if (mode != 1 && mode != 2) {
        return;
    }
    if (!kept) {
        kept = std::move(trace);
        return;
    }
    if (mode == 2) {
        const bool better = boundClock >= 0 ? endsEarlier(static_cast<uint32_t>(boundClock), *trace) : isShorter(*trace);
        if (better) {
            kept = std::move(trace);
        }
    }
}

bool TraceSelection::endsEarlier(uint32_t clock, const ConcreteTrace& trace) const
{
    const ConcreteState& fresh = trace.lastState();
    const ConcreteState& old = kept->lastState();
    // The two end states may have different clock counts; a clock missing in either never wins.
    if (clock >= fresh.getClockCount() || clock >= old.getClockCount()) {
        return false;
    }
    return fresh.clockValues()[clock] < old.clockValues()[clock];
}

bool TraceSelection::isShorter(const ConcreteTrace& trace) const
{
    return trace.size() < kept->size();
}
