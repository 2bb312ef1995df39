// The per-query choice of pipeline components: ModelChecker::configureFilters
// and the passed-list factories it registers.

#include "base/exceptions.h"
#include "compiler/system_compiler.h"
#include "engine/checker/list_factories.h"
#include "engine/checker/model_checker.h"
#include "engine/checker/published_values.h"
#include "engine/filters/broadcast_successor_filter.h"
#include "engine/filters/csp_transition_filter.h"
#include "engine/filters/extrapolation_filters.h"
#include "engine/filters/job_progress_filter.h"
#include "engine/filters/priority_filter.h"
#include "engine/filters/sorting_filters.h"
#include "engine/filters/special_liveness_transition_filter.h"
#include "engine/filters/successor_filters.h"
#include "engine/job.h"
#include "engine/options/option_parsing.h"
#include "model/document/expression.h"
#include "storage/passed_list.h"
#include "storage/passed_waiting_list.h"
#include "storage/sweep_line_list.h"
#include "system/symbolic_state.h"
#include "system/symmetry_filter.h"
#include "system/system.h"

namespace {

// Fills the registry that maps component names to factories, working from the options, the
// features of the compiled model, the current job and the extrapolation kind that
// ModelChecker::prepare picked. Registration hands over factory functions and aliases; prepare
// creates the pipeline from them afterwards. Later steps build on earlier ones, so their order
// matters. The two storage factories take their settings from the published options and system,
// which is why prepare publishes both before it creates the pipeline.
pipeline::Connectable* makeProgressFilter(const FilterConfiguration*)
{
    return new JobProgressFilter<SymbolicState>;
}

// Serves components that need nothing but their default constructor. The result is a bare pointer
// from new, so whoever calls the factory takes ownership.
template <class T>
pipeline::Connectable* make(const FilterConfiguration*)
{
    return new T;
}

/// Lower/upper extrapolation for a search whose deadlock finds are checked
/// again: zones stay within their invariants, where a deadlock test reads them.
pipeline::Connectable* makeInvariantLowerUpperFilter(const FilterConfiguration*)
{
    auto* filter = new LULocalExtrapolationFilter;
    filter->narrowsToInvariants = true;
    return filter;
}

}  // namespace

// Needs a compiled system, since the model's flags are read without a null check; compiler and job
// may be absent. The kinds are 1 for no extrapolation, 2 for difference, 3 for local and 4 for
// lower/upper; any other value ends in a Bug.
void ModelChecker::configureFilters(uint8_t kind)
{
    // 1. Defaults only: a query never sees the choices of the previous one.
    filters = FilterConfiguration{};

    // 2. Progress reports.
    filters.setFactory("progress-filter", &makeProgressFilter);

    // 3. Sorting of successors for the random orders.
    if (options.searchOrder == 2) {
        filters.setFactory("sorting-filter", &make<RandomSortingFilter>);
    } else if (options.searchOrder == 4) {
        filters.setFactory("sorting-filter", &make<CostSortingFilter>);
    }

    // 4. Symmetry reduction, only without a trace: the canonical
    // representatives would not replay.
    if (compiler && compiler->hasScalarsets() && !symmetryDisabledByEnvironment() && options.traceKind == 0) {
        filters.setFactory("symmetry-filter", &make<SymmetryFilter>);
    }

    // 5.-7. Model features with their own components.
    if (system->hasPriorities) {
        // A factory that the defaults already supply is kept; the alias below then points to
        // whichever one is in place.
        if (filters.getFactory("priority-filter") == nullptr) {
            filters.setFactory("priority-filter", &make<PriorityFilter>);
        }
        filters.alias("copy-filter", "priority-filter");
    }
    if (system->broadcastClockGuard) {
        filters.setFactory("successor-filter", &make<SuccessorFilterBroadcast>);
    }
    if (system->syncMode == 2) {
        filters.setFactory("transition-filter", &make<CSPTransitionFilter>);
        filters.setFactory("transition-filter-liveness", &make<CSPTransitionFilter>);
    }

    // 8. Liveness searches keep blocked states apart on such models.
    if (job && (job->kind() == QUILL::PROP_EG || job->kind() == QUILL::PROP_AF || job->kind() == QUILL::PROP_LEADS_TO)) {
        if (system->hasPriorities) {
            filters.setFactory("transition-filter-liveness",
                               system->broadcastClockGuard ? &SpecialLivenessTransitionFilter::makeWithPrioritiesAndBroadcast
                                                           : &SpecialLivenessTransitionFilter::makeWithPriorities);
            filters.setFactory("successor-filter-liveness", &make<BlockingSuccessorFilter>);
        } else if (system->broadcastClockGuard) {
            filters.setFactory("transition-filter-liveness", &SpecialLivenessTransitionFilter::makeWithBroadcast);
            filters.setFactory("successor-filter-liveness", &make<BlockingSuccessorFilter>);
        }
    }

    // 9. Extrapolation.
    switch (kind) {
    // Removing the entry, rather than leaving it alone, matters because the defaults restored in
    // step 1 may hold an extrapolation.
    case 1:
        filters.remove("extrapolation-filter");
        break;
    case 2:
        filters.alias("extrapolation-filter", "difference-extrapolation-filter");
        break;
    case 3:
        // Under criterion 1, kind 3 is refined once more: a property with subjections stays local,
        // otherwise lower/upper is taken where permitted, and difference extrapolation is the
        // fallback.
        if (options.optimality == 1) {
            if (job && !job->property.subjections.empty()) {
                filters.alias("extrapolation-filter", "local-extrapolation-filter");
            } else if (luExtrapolationAllowed(*system, job.get(), luAllowed, hasDifferenceConstraints)) {
                filters.alias("extrapolation-filter", "lu-local-extrapolation-filter");
            } else {
                filters.alias("extrapolation-filter", "difference-extrapolation-filter");
            }
        } else {
            filters.alias("extrapolation-filter", "local-extrapolation-filter");
        }
        break;
    case 4:
        // A deadlock query reaches kind 4 by the automatic choice only when findsRechecked is set,
        // as prepare passes that flag to luExtrapolationAllowed. Such a search needs the variant
        // that narrows zones to the invariants.
        if (findsRechecked) {
            filters.setFactory("extrapolation-filter", &makeInvariantLowerUpperFilter);
        } else {
            filters.alias("extrapolation-filter", "lu-local-extrapolation-filter");
        }
        break;
    default:
        throw Bug("Unreachable");
    }

    // 10. The games use the same choice.
    filters.alias("duel-extrapolation-filter", "extrapolation-filter");

    // 11. The state stores.
    filters.setFactory("passed-waiting-list", &makePassedWaitingList);
    // Both factories read the options when they are called, not here, so registering them before
    // prepare publishes the options is fine.
    filters.setFactory("passed-list", &makePassedList);
}

// Each test can only rule lower/upper extrapolation out, except the first: without a job the
// answer is true before the model or the flags are looked at. For a sup query without deadlock on
// a model with none of the three features, luAllowed true and forcedOff false, the last line
// decides and gives true, so prepare picks kind 4.
bool ModelChecker::luExtrapolationAllowed(const System& system, const AbstractJob* job, bool luAllowed,
                                          bool forcedOff, bool deadlockRechecked)
{
    if (job == nullptr) {
        return true;
    }
    // Lower/upper extrapolation enlarges zones, so a deadlock seen in one may not be real; it is
    // acceptable only if the caller checks its finds again.
    if (job->property.expression.contains_deadlock() && !deadlockRechecked) {
        return false;
    }
    if (system.hasPriorities || system.broadcastClockGuard || system.clockCopies) {
        return false;
    }
    if (!luAllowed || forcedOff) {
        return false;
    }
    const int32_t kind = job->kind();
    // A job kind not covered here gets false, so a new kind falls back to kind 3 in the automatic
    // choice until it is added.
    return kind < 5 || kind == QUILL::PROP_SUP || kind == QUILL::PROP_INF || kind == QUILL::PROP_BOUNDS;
}

pipeline::Connectable* makePassedList(const FilterConfiguration*)
{
    switch (currentOptions().stateRepresentation) {
    case 0:
    case 1:
        return new storage::CSSPassedList;
    case 2:
        return new storage::BitStatePassedList;
    case 3:
        return new storage::CHPassedList;
    default:
        throw Bug("Representation not supported");
    }
}

pipeline::Connectable* makePassedWaitingList(const FilterConfiguration*)
{
    const OptionSettings& settings = currentOptions();
    if (settings.searchOrder > 5) {
        throw Bug("Order not supported");
    }
    // The list's own order codes differ from the option's: 0 stays 0, options 3 and 5 become 2,
    // and 1, 2 and 4 become 1. Option 4 thus still uses a stack; its cost order comes from the
    // sorting filter registered in configureFilters.
    int32_t order = 1;
    switch (settings.searchOrder) {
    case 0:
        order = 0;
        break;
    case 3:
    case 5:
        order = 2;
        break;
    default:
        order = 1;
        break;
    }
    const System* system = currentSystem();
    // Without a published system there are no progress measures to sweep by, so the plain lists
    // are used; the null test must precede the access.
    const bool plain = sweeplineDisabledByEnvironment() || system == nullptr || system->progressMeasures.empty();
    storage::PassedWaitingList* list = nullptr;
    switch (settings.stateRepresentation) {
    case 0:
    case 1:
        // The cast gives both branches of the conditional a common pointer type, as the two list
        // classes are different types.
        list = plain ? static_cast<storage::PassedWaitingList*>(new storage::CSSPassedWaitingList)
                     : new storage::CSSSweepLinePassedWaitingList;
        break;
    case 2:
        list = new storage::CSSBitStateHashingPassedWaitingList;
        break;
    case 3:
        list = plain ? static_cast<storage::PassedWaitingList*>(new storage::CHPassedWaitingList)
                     : new storage::CHSweepLinePassedWaitingList;
        break;
    default:
        throw Bug("Representation not supported");
    }
    // The list has no other owner yet, so a failing setProperty must delete it before the
    // exception goes on.
    try {
        list->setProperty(pipeline::keys::STATE_ORDER, &order);
    } catch (...) {
        delete list;
        throw;
    }
    return list;
}
