/*
 * Wraps the construction of each replacement component in a plain function with the signature the
 * registry stores, so that it can be installed with setFactory over a default entry. No function
 * reads its configuration argument, so the components are built without access to the registry.
 */
#include "engine/filters/model_feature_factories.h"

#include "engine/filters/broadcast_successor_filter.h"
#include "engine/filters/csp_transition_filter.h"
#include "engine/filters/priority_filter.h"
#include "engine/filters/sorting_filters.h"
#include "engine/filters/successor_filters.h"

pipeline::Connectable* makePriorityFilter(const FilterConfiguration*)
{
    return new PriorityFilter;
}

pipeline::Connectable* makeSuccessorFilterBroadcast(const FilterConfiguration*)
{
    return new SuccessorFilterBroadcast;
}

pipeline::Connectable* makeCSPTransitionFilter(const FilterConfiguration*)
{
    return new CSPTransitionFilter;
}

pipeline::Connectable* makeRandomSortingFilter(const FilterConfiguration*)
{
    return new RandomSortingFilter;
}

pipeline::Connectable* makeCostSortingFilter(const FilterConfiguration*)
{
    return new CostSortingFilter;
}

pipeline::Connectable* makeBlockingSuccessorFilter(const FilterConfiguration*)
{
    return new BlockingSuccessorFilter;
}
