#ifndef ZORVEL_ENGINE_FILTERS_MODEL_FEATURE_FACTORIES_H
#define ZORVEL_ENGINE_FILTERS_MODEL_FEATURE_FACTORIES_H

// Registry factories of the components that replace the default ones when a
// model or a query needs them: the priority filter (as "copy-filter" or
// "priority-filter"), the broadcast successor filter for guarded receivers
// ("successor-filter"), the CSP transition filter (both transition names),
// the sorting filters of the random search orders ("sorting-filter") and the
// blocking successor filter of the liveness searches
// ("successor-filter-liveness"). The special liveness transition filters
// have their own factories (special_liveness_transition_filter.h). Each
// returns a new component owned by the caller.

#include "engine/filters/filter_configuration.h"

pipeline::Connectable* makePriorityFilter(const FilterConfiguration* configuration);
pipeline::Connectable* makeSuccessorFilterBroadcast(const FilterConfiguration* configuration);
pipeline::Connectable* makeCSPTransitionFilter(const FilterConfiguration* configuration);
pipeline::Connectable* makeRandomSortingFilter(const FilterConfiguration* configuration);
pipeline::Connectable* makeCostSortingFilter(const FilterConfiguration* configuration);
pipeline::Connectable* makeBlockingSuccessorFilter(const FilterConfiguration* configuration);

#endif
