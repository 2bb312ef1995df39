#ifndef ZORVEL_SERVER_SYMBOLIC_SIMULATION_H
#define ZORVEL_SERVER_SYMBOLIC_SIMULATION_H

// The symbolic simulator's successors: for a symbolic state, one entry per
// way of leaving it, each the part of the source from which a transition is
// taken, the transition and the target (none when no part of the target
// satisfies its invariants). A deadlocked state adds an entry with the state
// itself, the empty transition and no target.
//
// The successors are collected by a pipeline made from the model's filter
// registry: transition filter, copy filter, SourceFilter, successor filter,
// delay filter, PrintTransitionSink. The successor filter writes the part of
// the source zone a transition is taken from into the SourceFilter's
// record-source state; SourceFilter splits federations into single zones and
// records the transitions whose targets were dropped; the sink records the
// rest. Entries own their states (back to the pool, target first).

#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "system/symbolic_state.h"

#include <memory>
#include <vector>

struct successor_entry
{
    PooledState source;
    Edge* const* transition{nullptr};  ///< interned; not owned
    PooledState target;                ///< empty when the transition leads nowhere
};

using successor_list = std::vector<successor_entry>;

class SourceFilter : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    /// Takes a record-source state from the system's pool.
    SourceFilter(successor_list& entries, System& system);
    ~SourceFilter() override;

    bool put(Successor* item) override;

    SymbolicState& recordSource() { return *source; }

private:
    successor_list* entries;
    PooledState source;
};

class PrintTransitionSink : public pipeline::Sink<Successor>
{
public:
    PrintTransitionSink(successor_list& entries, SourceFilter& sources);
    ~PrintTransitionSink() override;

    bool put(Successor* item) override;

private:
    successor_list* entries;
    SourceFilter* sources;
};

#endif
