#ifndef ZORVEL_TESTS_ENGINE_SEARCH_FIXTURE_H
#define ZORVEL_TESTS_ENGINE_SEARCH_FIXTURE_H

// Whole searches over a prepared System as the model checker runs them: a
// registry whose passed/waiting list is a breadth-first list over a fresh
// store, the reachability checker with a stop sink behind it, the liveness
// checker with a trace stop sink. The System must have its construct hooks
// run and its local bounds computed (see Net::finish and CompiledText).

#include "base/data_allocator.h"
#include "engine/filters/filter_configuration.h"
#include "engine/filters/job_progress_filter.h"
#include "engine/liveness/liveness_checker.h"
#include "engine/reachability/reachability_filter.h"
#include "engine/stop_sinks.h"
#include "pipeline/property_keys.h"
#include "quiet_job.h"
#include "storage/css.h"
#include "storage/passed_waiting_list.h"
#include "storage/system_codec.h"
#include "system/edge_vector.h"
#include "system/extrapolation_info.h"
#include "system/location.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace enginetest {

inline int32_t breadthFirst = 0;

/// A passed/waiting list that hands states out breadth first.
inline pipeline::Connectable* makeBreadthFirstList(const FilterConfiguration*)
{
    auto* list = new storage::CSSPassedWaitingList;
    list->setProperty(pipeline::keys::STATE_ORDER, &breadthFirst);
    return list;
}

inline pipeline::Connectable* makeJobProgress(const FilterConfiguration*)
{
    return new JobProgressFilter<SymbolicState>;
}

/// The registry's passed/waiting list made breadth first and its progress
/// filter reporting to the job.
inline void useBreadthFirstSearch(FilterConfiguration& registry)
{
    registry.setFactory("passed-waiting-list", &makeBreadthFirstList);
    registry.setFactory("progress-filter", &makeJobProgress);
}

/// An empty store over the system's discrete states.
inline std::shared_ptr<storage::CSS> freshStore(const System& system)
{
    return std::make_shared<storage::CSS>(std::make_shared<base::DataAllocator>(),
                                          storage::makeDiscreteStorage(system, 1), false);
}

struct ReachabilityOutcome
{
    bool reached = false;
    uint64_t stored = 0;
    std::vector<const Location*> at;  ///< the goal state's locations
};

/// E<> goal from the initial state, at space optimisation level 1 and from
/// empty query bounds.
inline ReachabilityOutcome searchReachable(const FilterConfiguration& registry, System& system, Expression& goal)
{
    auto store = freshStore(system);
    auto job = std::make_shared<QuietJob>();
    const ExtrapolationInfo none;
    const uint8_t level = 1;
    ReachabilityFilter checker{registry};
    StopSink sink{&checker, nullptr};
    checker.connect(&sink);
    checker.setProperty(pipeline::keys::SYSTEM, &system);
    checker.setProperty(pipeline::keys::JOB, job.get());
    checker.setProperty(pipeline::keys::COLOR_STATE_SET, store.get());
    checker.setProperty(pipeline::keys::EXPRESSION_INFO, &none);
    checker.setProperty(pipeline::keys::SPACEOPT, &level);
    checker.setProperty(pipeline::keys::EXPRESSION, &goal);
    checker.initialize();
    Successor initial{system.initialSymbolicState(), EdgeVector::empty(), nullptr};
    checker.put(&initial);
    ReachabilityOutcome outcome{checker.stopped(), checker.passedWaiting->storedSize(), {}};
    if (sink.state() != nullptr) {
        for (std::size_t slot = 0; slot < system.processes.size(); ++slot) {
            outcome.at.push_back(sink.state()->getLocation(slot));
        }
    }
    checker.cleanup();
    return outcome;
}

/// The liveness checker for E[] phi over the store, connected to `sink`
/// (which must outlive it) and initialized. `traceStore` stands for the
/// trace store where the registry's own is replaced (null: none).
inline std::unique_ptr<LivenessChecker> makeLivenessChecker(const FilterConfiguration& registry, System& system,
                                                           storage::CSS& store, const ExtrapolationInfo& bounds,
                                                           Expression& phi,
                                                           std::unique_ptr<TraceStopSink>& sink,
                                                           const void* traceStore = nullptr)
{
    auto checker = std::make_unique<LivenessChecker>(registry);
    checker->setProperty(pipeline::keys::COLOR_STATE_SET, &store);
    checker->setProperty(pipeline::keys::SYSTEM, &system);
    if (traceStore != nullptr) {
        checker->setProperty(pipeline::keys::TRACESTORE, traceStore);
    }
    checker->setProperty(pipeline::keys::EXPRESSION_INFO, &bounds);
    const bool silent = true;
    checker->setProperty(pipeline::keys::SILENT, &silent);
    sink = std::make_unique<TraceStopSink>(checker.get());
    checker->connect(sink.get());
    checker->setProperty(pipeline::keys::EXPRESSION, &phi);
    checker->initialize();
    return checker;
}

/// The initial state as the liveness search starts from it.
inline SymbolicState* livenessStart(System& system)
{
    SymbolicState* s = system.initialSymbolicState();
    s->storeHandle = 0;
    s->mark = 1;
    return s;
}

/// E[] phi from the initial state over a fresh store, from empty query bounds.
inline bool searchAlways(const FilterConfiguration& registry, System& system, Expression& phi)
{
    auto store = freshStore(system);
    const ExtrapolationInfo none;
    std::unique_ptr<TraceStopSink> sink;
    auto checker = makeLivenessChecker(registry, system, *store, none, phi, sink);
    Successor initial{livenessStart(system), EdgeVector::empty(), nullptr};
    checker->put(&initial);
    checker->cleanup();
    return sink->found();
}

}  // namespace enginetest

#endif
