#ifndef ZORVEL_PIPELINE_SUCCESSOR_H
#define ZORVEL_PIPELINE_SUCCESSOR_H

// The item of the symbolic pipelines: a symbolic state with the transition
// that leads to it and the guard that confines that transition to part of
// the zone. The state's ownership travels with the item: a component that
// passes an item on hands the state on, one that drops or refuses it gives
// the state back to its system's pool. Transitions are interned, except in
// the output of the transition filters, which reuse one buffer. A null item
// ends the successors of one source state (see the copy and successor
// filters).

#include <cstdint>
#include <memory>

class Expression;
class SymbolicState;
class Edge;

struct Successor
{
    SymbolicState* state{nullptr};
    /// A null-terminated array of edges (see system/edge_vector.h).
    Edge* const* transition{nullptr};
    /// Set by priority resolution and broadcast splitting; empty: none.
    std::shared_ptr<Expression> guard;
};

/// A cost of a symbolic state (the query's cost hooks, the pruning function).
using CostFunction = int32_t (*)(SymbolicState* state);

#endif
