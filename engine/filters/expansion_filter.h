#ifndef ZORVEL_ENGINE_FILTERS_EXPANSION_FILTER_H
#define ZORVEL_ENGINE_FILTERS_EXPANSION_FILTER_H

// Re-examines a state stored by an earlier query of the same model. Space
// reduction ("verifier:SPACEOPT" above 0) dropped some successors from the
// store once they were explored; those are generated again from the stored
// state, kept in a passed/waiting list of the filter's own until they are
// explored, and passed on when new, followed by the stored state itself.
//
// Inner chain: transition -> end-marker watch -> [copy] -> regeneration test -> successor ->
// [trace store] -> [delay] -> own list -> downstream. The test lets through
// exactly the successors that the successor filter marks as not kept:
// committed ones that avoid loop heads at level 1, those that avoid loop
// heads at levels 2 and 3. "verifier:TELEMETRY" stays out (the private list
// is not part of the job's statistics); every other property reaches every
// inner component.

#include "engine/filters/filter_configuration.h"
#include "engine/filters/pass_through_filters.h"
#include "pipeline/compound_filter.h"
#include "pipeline/successor.h"

#include <cstdint>

namespace storage {
class PassedWaitingList;
}

class SymbolicState;
class System;

class ExpansionFilter : public pipeline::CompoundFilter<SymbolicState, Successor>
{
public:
    explicit ExpansionFilter(const FilterConfiguration& configuration);

    void setProperty(const char* key, const void* value) override;
    void initialize() override;
    bool put(SymbolicState* state) override;

    pipeline::Filter<SymbolicState, Successor>* transitionStage = nullptr;
    pipeline::Filter<Successor, Successor>* copyStage = nullptr;
    pipeline::Filter<Successor, Successor>* successorStage = nullptr;
    pipeline::Filter<Successor, Successor>* delayStage = nullptr;
    pipeline::Filter<Successor, Successor>* traceStoreStage = nullptr;
    storage::PassedWaitingList* passedWaiting = nullptr;
    System* system = nullptr;  ///< not owned
    bool hasTraceStore = false;
    uint8_t spaceOptimisation = 0;

private:
    /// Puts the state into the transition stage, which owns it once its end
    /// marker (the item without a transition) has passed; a failure before
    /// that gives it back to the pool.
    void expand(SymbolicState* state);
    bool regenerate(Successor* item);

    EndMarkerWatch endMarkerWatch;  ///< right after the transition stage
};

#endif
