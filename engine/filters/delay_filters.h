#ifndef ZORVEL_ENGINE_FILTERS_DELAY_FILTERS_H
#define ZORVEL_ENGINE_FILTERS_DELAY_FILTERS_H

// Turn the zone of a successor into the valuations its state may occupy as
// far as time and invariants go. DelayFilter lets time pass (the future of
// the zone, stopped clocks held still; or the strategy's own delay) unless a
// current location is urgent or committed or an urgent synchronisation is
// enabled, then narrows the zone to the invariants. ExpandFilter replaces the
// zone by every non-negative valuation before the invariants. Both take the
// successor's state over: they pass it on or release it; an empty zone after
// the invariants is no error, the answer is false. An evaluation error
// releases the state before it passes on.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"

class StrategyInterface;

/// The invariants of the state's locations narrow its zone; false, the state
/// released, when nothing is left (an evaluation that fails releases it too).
bool keepsWithinInvariants(SymbolicState* state);
/// keepsWithinInvariants, then the state passed on.
bool passWithinInvariants(Successor* item, pipeline::Sink<Successor>* next);

class DelayFilter : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    /// "verifier:STRATEGY": a strategy that cannot restrict zones is kept and
    /// refused with UnstableZoneStrategyUnsupported.
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* item) override;

    StrategyInterface* strategy = nullptr;  ///< not owned
};

class ExpandFilter : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    bool put(Successor* item) override;
};

#endif
