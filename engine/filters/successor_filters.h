#ifndef ZORVEL_ENGINE_FILTERS_SUCCESSOR_FILTERS_H
#define ZORVEL_ENGINE_FILTERS_SUCCESSOR_FILTERS_H

// Successor computation: a Successor naming a source state (already the
// filter's own copy, made by the copy filter in front) and an enabled
// transition becomes the successor state: the clock guards of the edges
// narrow the zone, a strategy may veto a controllable transition, the
// processes move to their targets, the updates run and the keep flag
// (SymbolicState::mark) tells the passed list whether to keep the state
// after exploring it.
//
// A null item ends the successors of one source state: it is answered with
// true and not passed on (FilterSuccessorByTransition answers false). A
// dropped successor goes back to the pool; an evaluation error releases the
// state and passes on, an error from downstream leaves the state alone.
//
// Keep flag by space-reduction level ("verifier:SPACEOPT"): 0 keeps
// everything; 1 drops committed states that no participant entered at a loop
// head; 2 drops every state that no participant entered at a loop head; 3
// drops the same as 2. Every cycle of the state space enters a loop head of
// some process, so the search always ends; dropping every state at level 3
// would re-explore cyclic state spaces for ever.
//
// While the store the pipeline was given ("verifier:COLOR_STATE_SET") lives,
// each successor's first store slot is fetched into the cache as soon as
// its discrete part is known, so that the miss overlaps the zone's work
// downstream; nothing else of the search depends on it.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "storage/state_keys.h"

#include <cstdint>
#include <memory>

class EvaluationContext;
class StrategyInterface;
class SymbolicState;
class System;

class SuccessorFilter : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* item) override;

    /// Whether applyConstantStores would apply the transition's updates:
    /// they are all constant stores and every value fits its variable. Reads
    /// the edges' stores as applyConstantStores does; changes nothing else.
    static bool constantStoresFit(const SymbolicState& state, Edge* const* transition);
    /// Whether constantStoresFit holds, whatever the state, for every
    /// transition of this edge and at most one other such edge: constant
    /// stores without increments whose values fit. Reads the edge's stores.
    static bool constantStoresAlwaysFit(const System& system, Edge& edge);

    SymbolicState* recordSource = nullptr;   ///< not owned
    uint8_t spaceOptimisation = 1;
    StrategyInterface* strategy = nullptr;   ///< not owned

protected:
    /// Moves the state along the transition: the record of the source, the
    /// target locations, the updates and the keep flag. Shared with the
    /// broadcast successor filter; the caller releases the state on errors.
    void applyTransition(SymbolicState& state, Edge* const* transition, EvaluationContext& context);
    /// The updates of a transition whose updates are all constant stores
    /// that fit their variables, applied straight to the state; false, having
    /// done nothing, otherwise.
    static bool applyConstantStores(SymbolicState& state, Edge* const* transition);
    /// The keep flag of a state that has just taken the transition.
    int32_t keepFlag(const SymbolicState& state, Edge* const* transition) const;
    /// Fetches the store slot of the successor's key, while the store lives.
    void prefetchLookup(SymbolicState& state)
    {
        if (lookupStore != nullptr && !lookupStoreLife.expired()) {
            lookupKeys.prefetchLookup(*lookupStore, state);
        }
    }

private:
    const storage::CSS* lookupStore = nullptr;  ///< not owned; valid while lookupStoreLife is
    std::weak_ptr<const storage::CSS> lookupStoreLife;
    storage::StateKeys lookupKeys;
};

/// A successor filter that first applies the guard the item carries (set by
/// priority resolution and broadcast splitting).
class BlockingSuccessorFilter : public SuccessorFilter
{
public:
    bool put(Successor* item) override;
};

/// Passes on only the successors of one transition; built by trace replay.
class FilterSuccessorByTransition : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    FilterSuccessorByTransition();
    bool put(Successor* item) override;

    Edge* const* wantedTransition;  ///< interned; the empty transition at first
};

#endif
