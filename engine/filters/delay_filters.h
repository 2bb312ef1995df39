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
//
// Without a strategy and clock rates, DelayFilter reads per location, once
// for its System, whether it is urgent or committed and whether its
// invariant is a constant conjunction of upper bounds of clocks; where every
// invariant of a state is, time passes within those bounds in one pass over
// the zone (or, where time may not pass, the bounds cut the zone directly),
// and only the processes whose location has an invariant add to the work.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"

#include <cstdint>
#include <vector>

class StrategyInterface;
class System;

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
    void initialize() override { configured = nullptr; }
    bool put(Successor* item) override;

    StrategyInterface* strategy = nullptr;  ///< not owned

private:
    /// Reads what each location of the state's System says: urgent or
    /// committed, and its invariant.
    void configure(const System& system);

    /// Per location id: flags (urgent or committed; an invariant other than
    /// a constant conjunction of upper bounds of clocks) and the bounds of
    /// its invariant, bounds[first, first + count), none for count 0.
    struct LocationEntry
    {
        static constexpr uint8_t urgent = 1;
        static constexpr uint8_t other = 2;
        uint32_t first = 0;
        uint16_t count = 0;
        uint8_t flags = other;
    };
    std::vector<LocationEntry> locationEntries;
    std::vector<uint32_t> boundClocks;
    std::vector<int32_t> boundValues;
    const System* configured = nullptr;
};

class ExpandFilter : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    bool put(Successor* item) override;
};

#endif
