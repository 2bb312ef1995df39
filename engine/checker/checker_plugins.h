#ifndef ZORVEL_ENGINE_CHECKER_CHECKER_PLUGINS_H
#define ZORVEL_ENGINE_CHECKER_CHECKER_PLUGINS_H

// The checking components the model checker dispatches to but that come
// from other parts of the engine or from the libraries above it (the
// liveness and leads-to checkers, the statistical checkers and simulators).
// Each is reached through a factory that its library registers here once,
// before any query runs; a kind whose factory is missing answers QueryError
// "... not supported by this build." when it is run.
//
// Every factory returns a new component owned by the caller, made over the
// checker's filter registry.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "engine/trace_handles.h"

#include <cstdint>
#include <vector>

class ConcreteState;
class FilterConfiguration;

struct CheckerPlugins
{
    /// E[] and A<> (LivenessChecker).
    using LivenessFactory = pipeline::Filter<Successor, trace_t>* (*)(const FilterConfiguration& registry);
    /// Leads-to over the query's reachability pipeline (LeadsToChecker).
    using LeadsToFactory = pipeline::Filter<Successor, trace_t>* (*)(pipeline::Filter<Successor, Successor>* search,
                                                                     const FilterConfiguration& registry);
    /// A statistical checker: its output is a generator of bool, its input the start state.
    using StatisticalFactory = pipeline::Filter<ConcreteState, bool>* (*)(const FilterConfiguration& registry);

    LivenessFactory liveness{nullptr};
    LeadsToFactory leadsTo{nullptr};
    StatisticalFactory probability{nullptr};  ///< ProbaChecker
    StatisticalFactory comparison{nullptr};   ///< ProbaCompareChecker
    StatisticalFactory expectation{nullptr};  ///< ProbaEChecker
    StatisticalFactory simulation{nullptr};   ///< ProbaSimulator
    StatisticalFactory mitl{nullptr};         ///< ProbaMitl
    StatisticalFactory randomized{nullptr};   ///< RandSimulator

    /// Two-sided p-value of `successes` in `trials` against a success probability.
    double (*binomialTestPValue)(uint64_t trials, uint64_t successes, double probability){nullptr};
    /// p-value of Student's t-test of the samples' mean against a value.
    double (*studentTTest)(const std::vector<double>& samples, double value){nullptr};
};

/// The process-wide table (all empty at start-up).
CheckerPlugins& checkerPlugins();

#endif
