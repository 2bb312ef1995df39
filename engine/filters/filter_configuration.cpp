/*
 * Fills the registry with its default entries and looks entries up by name. The constructor binds
 * each name to an instantiation of one of two templates, which differ in whether the new component
 * receives the registry. Component creation goes through getFactory, so a missing name and a null
 * factory end in the same null result. Resources have a map of their own, so one name can stand in
 * both without a clash.
 */
#include "engine/filters/filter_configuration.h"

#include "engine/filters/delay_filters.h"
#include "engine/filters/expansion_filter.h"
#include "engine/filters/extrapolation_filters.h"
#include "engine/filters/lazy_copy_filter.h"
#include "engine/filters/pass_through_filters.h"
#include "engine/filters/query_filter.h"
#include "engine/filters/successor_filters.h"
#include "engine/filters/transition_filter.h"
#include "engine/reachability/reachability_filter.h"
#include "engine/trace/trace_store_filter.h"

namespace {

template <class T>
pipeline::Connectable* make(const FilterConfiguration*)
{
    // The registry argument goes unused; the parameter is there because ComponentFactory demands
    // this signature.
    return new T;
}

/// Compound components ask the registry for their own parts.
template <class T>
pipeline::Connectable* makeOver(const FilterConfiguration* configuration)
{
    // The component receives the registry that create was called on, so entries replaced since the
    // constructor ran are the ones it finds.
    return new T(*configuration);
}

}  // namespace

FilterConfiguration::FilterConfiguration()
{
    setFactory("extrapolation-filter", &make<ExtrapolationFilter>);
    // Names that share a class are still separate entries: replacing one with setFactory leaves
    // the others as they are.
    setFactory("duel-extrapolation-filter", &make<ExtrapolationFilter>);
    setFactory("difference-extrapolation-filter", &make<ExtrapolationFilter>);
    setFactory("local-extrapolation-filter", &make<LocalExtrapolationFilter>);
    setFactory("lu-local-extrapolation-filter", &make<LULocalExtrapolationFilter>);
    setFactory("delay-filter", &make<DelayFilter>);
    setFactory("expand-filter", &make<ExpandFilter>);
    setFactory("successor-filter", &make<SuccessorFilter>);
    setFactory("successor-filter-liveness", &make<SuccessorFilter>);
    setFactory("transition-filter", &make<TransitionFilter>);
    setFactory("transition-filter-liveness", &make<TransitionFilter>);
    setFactory("tracestore-filter", &make<TraceStoreFilter>);
    setFactory("copy-filter", &make<LazyCopyFilter>);
    setFactory("query-filter", &make<QueryFilter>);
    setFactory("expansion-filter", &makeOver<ExpansionFilter>);
    setFactory("canonize-filter", &make<CanonizeZoneFilter>);
    setFactory("reachability-filter", &makeOver<ReachabilityFilter>);
}

pipeline::Connectable* FilterConfiguration::create(const char* name) const
{
    ComponentFactory factory = getFactory(name);
    return factory != nullptr ? factory(this) : nullptr;
}

FilterConfiguration::ComponentFactory FilterConfiguration::getFactory(const char* name) const
{
    // Unlike the operator[] in alias, find adds no entry for an unknown name, so the lookup can be
    // const.
    auto it = components.find(name);
    return it != components.end() ? it->second : nullptr;
}

std::shared_ptr<void> FilterConfiguration::createResource(const char* name) const
{
    auto it = resources.find(name);
    if (it == resources.end() || it->second == nullptr) {
        return {};
    }
    return it->second(this);
}
