/*
 * Builds a small pipeline inside one filter: the constructor creates the stages the two flags ask
 * for, initialize links them in order, and put feeds a state in at the head. Stages that were not
 * created stay null, and the linking step skips them. The compound's own successor must be
 * connected before initialize runs, because the last stage is linked to it there.
 */
#include "engine/filters/special_liveness_transition_filter.h"

#include "base/exceptions.h"
#include "engine/filters/broadcast_successor_filter.h"
#include "engine/filters/filter_configuration.h"
#include "engine/filters/lazy_copy_filter.h"
#include "engine/filters/pass_through_filters.h"
#include "engine/filters/priority_filter.h"

SpecialLivenessTransitionFilter::SpecialLivenessTransitionFilter(const FilterConfiguration& configuration,
                                                                 bool priorities, bool broadcast)
{
    try {
        copySource = add(new CopySource);
        transitionStage = createComponent<pipeline::Filter<SymbolicState, Successor>>(configuration, "transition-filter");
        // Tested before add, so the component list never receives a null pointer.
        if (transitionStage == nullptr) {
            throw Bug("The registry has no transition filter");
        }
        add(transitionStage);
        if (broadcast) {
            if (!priorities) {
                copyStage = add(new LazyCopyFilter);
            }
            broadcastStage = add(new SuccessorFilterBroadcast);
        }
        if (priorities) {
            priorityStage = add(new PriorityFilter);
        }
        restoreSource = add(new RestoreSource(copySource));
    } catch (...) {
        // Deletes the stages added so far when a later one cannot be created, then lets the
        // exception go on.
        pipeline::deleteAll(components);
        throw;
    }
}

void SpecialLivenessTransitionFilter::initialize()
{
    copySource->connect(transitionStage);
    // The tail is the last stage linked so far. With both flags set the chain is copySource,
    // transitionStage, priorityStage, broadcastStage, restoreSource; with broadcast alone,
    // copyStage takes the place of priorityStage.
    pipeline::Generator<Successor>* tail = transitionStage;
    if (priorityStage != nullptr) {
        tail->connect(priorityStage);
        tail = priorityStage;
    }
    if (copyStage != nullptr) {
        tail->connect(copyStage);
        tail = copyStage;
    }
    if (broadcastStage != nullptr) {
        tail->connect(broadcastStage);
        tail = broadcastStage;
    }
    tail->connect(restoreSource);
    restoreSource->connect(next);
    // The base class runs last, when the links between the stages already exist.
    pipeline::CompoundFilter<SymbolicState, Successor>::initialize();
}

bool SpecialLivenessTransitionFilter::put(SymbolicState* state)
{
    return copySource->put(state);
}

pipeline::Connectable* SpecialLivenessTransitionFilter::makeWithPrioritiesAndBroadcast(
    const FilterConfiguration* configuration)
{
    return new SpecialLivenessTransitionFilter(*configuration, true, true);
}

pipeline::Connectable* SpecialLivenessTransitionFilter::makeWithPriorities(const FilterConfiguration* configuration)
{
    return new SpecialLivenessTransitionFilter(*configuration, true, false);
}

pipeline::Connectable* SpecialLivenessTransitionFilter::makeWithBroadcast(const FilterConfiguration* configuration)
{
    return new SpecialLivenessTransitionFilter(*configuration, false, true);
}
