#ifndef ZORVEL_ENGINE_FILTERS_SPECIAL_LIVENESS_TRANSITION_FILTER_H
#define ZORVEL_ENGINE_FILTERS_SPECIAL_LIVENESS_TRANSITION_FILTER_H

// The liveness search's transition filter for models with priorities or with
// clock guards on broadcast receivers. It reports, for one source state S,
// only the transitions that survive priority resolution and broadcast
// splitting, each with the guard that confines it to its part of the zone,
// and hands S itself on with every one of them: the liveness checker keeps
// them as pending successors of S and computes the successor later with a
// blocking successor filter, which applies the guard first.
//
// Inside: CopySource (remembers S, passes a clone) -> the registry's
// "transition-filter" -> PriorityFilter (with priorities) -> LazyCopyFilter
// and SuccessorFilterBroadcast (with guarded broadcast receivers; the lazy
// copy only without priorities, since the priority filter copies already) ->
// RestoreSource (puts S back into each item, releasing the clone's state).
// No end marker leaves the compound. Properties and cleanup reach every
// inner component.

#include "pipeline/compound_filter.h"
#include "pipeline/successor.h"

class CopySource;
class FilterConfiguration;
class LazyCopyFilter;
class PriorityFilter;
class RestoreSource;
class SuccessorFilterBroadcast;
class SymbolicState;

class SpecialLivenessTransitionFilter : public pipeline::CompoundFilter<SymbolicState, Successor>
{
public:
    SpecialLivenessTransitionFilter(const FilterConfiguration& configuration, bool priorities, bool broadcast);

    void initialize() override;
    bool put(SymbolicState* state) override;

    /// Registry factories of the three variants.
    static pipeline::Connectable* makeWithPrioritiesAndBroadcast(const FilterConfiguration* configuration);
    static pipeline::Connectable* makeWithPriorities(const FilterConfiguration* configuration);
    static pipeline::Connectable* makeWithBroadcast(const FilterConfiguration* configuration);

    CopySource* copySource = nullptr;
    pipeline::Filter<SymbolicState, Successor>* transitionStage = nullptr;
    PriorityFilter* priorityStage = nullptr;
    LazyCopyFilter* copyStage = nullptr;
    SuccessorFilterBroadcast* broadcastStage = nullptr;
    RestoreSource* restoreSource = nullptr;
};

#endif
