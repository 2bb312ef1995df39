#ifndef ZORVEL_ENGINE_STOP_SINKS_H
#define ZORVEL_ENGINE_STOP_SINKS_H

// The sinks at the end of every checking component: they record what the
// search found and, for the symbolic searches, tell the component to stop
// (the property "verifier:STOP" set on the component they were built with,
// which reaches every part of its pipeline). The state a stop sink holds is
// the witness whose trace-store id the runner reports; the sink owns it and
// gives it back to its system's pool when it lets it go or is destroyed.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "engine/trace_handles.h"

#include <cstdint>

/// Keeps the last state it was given and stops the search at once.
class StopSink : public pipeline::Sink<Successor>
{
public:
    /// `cost` may be null; with it, each held state's cost is recorded.
    StopSink(pipeline::Connectable* target, CostFunction cost);
    StopSink(const StopSink&) = delete;
    StopSink& operator=(const StopSink&) = delete;
    ~StopSink() override;

    /// Null: drops the held state (a goal found spurious) and answers false.
    /// Otherwise holds the item's state in place of any earlier one, records
    /// its cost, sends STOP ("Stopped by StopSink") and then REACHEDSTATE
    /// with the state, and answers true.
    bool put(Successor* item) override;

    /// The held state, still owned by the sink; null when none.
    SymbolicState* state() const { return held; }
    int32_t cost() const { return bestCost; }

protected:
    /// Gives the held state back to its pool.
    void drop();

    SymbolicState* held{nullptr};
    int32_t bestCost{0};
    pipeline::Connectable* target;  ///< not owned
    CostFunction costOf;
};

/// Keeps the cheapest state seen and never stops the search, which prunes
/// against the best cost through "verifier:MINCOST" (the address of the cost,
/// sent at construction and at each improvement).
class MinCostSink : public StopSink
{
public:
    static constexpr int32_t noCost = 0x3fffffff;

    /// `cost` must be set.
    MinCostSink(pipeline::Connectable* target, CostFunction cost);

    /// A state cheaper than every earlier one replaces the held state (of
    /// equal costs the first stays); any other is given back. Null (a goal
    /// found spurious by the trace check): the held state goes, the best
    /// cost returns to noCost and the answer is false. Otherwise true.
    bool put(Successor* item) override;
};

/// Records the first counterexample of a liveness or leads-to search and
/// stops it.
class TraceStopSink : public pipeline::Sink<trace_t>
{
public:
    explicit TraceStopSink(pipeline::Connectable* target): target{target} {}

    /// Keeps the trace, sends STOP ("Stopped by TraceStopSink"), answers true.
    bool put(trace_t* item) override;

    const trace_t& trace() const { return received; }
    bool found() const { return foundTrace; }

private:
    pipeline::Connectable* target;  ///< not owned
    trace_t received;
    bool foundTrace{false};
};

/// Keeps the last verdict of a statistical checker.
class SimpleStop : public pipeline::Sink<bool>
{
public:
    /// Keeps the value and answers it.
    bool put(bool* item) override
    {
        value = *item;
        return value;
    }

    bool result() const { return value; }

private:
    bool value{false};
};

#endif
