#ifndef ZORVEL_ENGINE_FILTERS_WITNESS_DETECTORS_H
#define ZORVEL_ENGINE_FILTERS_WITNESS_DETECTORS_H

// Two ways in which a run of the liveness search for E[] phi ends without a
// cycle and still counts as maximal:
// - UnboundednessDetector: time can pass forever in the state (some zone has
//   no upper bound on any clock, and nothing forbids delay);
// - DeadlockDetector: the state has valuations from which neither a
//   transition nor a delay out of its zone is possible.
// Each reports by emitting a trace_t whose two halves are the state's trace
// handle, and answers true, so the rest of the search still sees the state.
// The state stays the caller's; the deadlock test works on two clones, given
// back to the pool at the end (also on exceptions).
//
// A strategy ("verifier:STRATEGY") restricts waiting: the unboundedness
// detector first narrows the state's zone to where the strategy allows
// waiting (the narrowing stays for the sinks that follow), and delays in the
// deadlock test are the strategy's. A strategy that cannot restrict zones is
// refused with UnstableZoneStrategyUnsupported.

#include "dbm/fed.h"
#include "pipeline/compound_filter.h"
#include "pipeline/successor.h"
#include "engine/trace_handles.h"

class DeadlockHelper;
class FilterConfiguration;
class StrategyInterface;
class System;

class UnboundednessDetector : public pipeline::AbstractFilter<Successor, trace_t>
{
public:
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* item) override;

    System* system = nullptr;               ///< not owned
    StrategyInterface* strategy = nullptr;  ///< not owned
};

class DeadlockDetector : public pipeline::CompoundFilter<Successor, trace_t>
{
public:
    /// The deadlock helper comes from the registry's transition, copy and
    /// successor filters.
    explicit DeadlockDetector(const FilterConfiguration& configuration);

    void setProperty(const char* key, const void* value) override;
    bool put(Successor* item) override;

    /// Whether the state has deadlocked valuations; they are left in
    /// `accumulator`.
    bool deadlocked(SymbolicState& state);

    DeadlockHelper* helper = nullptr;
    pipeline::Sink<dbm::fed_t>* adapter = nullptr;
    dbm::fed_t accumulator;
    StrategyInterface* strategy = nullptr;  ///< not owned
};

#endif
