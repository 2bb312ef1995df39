#ifndef ZORVEL_SMC_CHECKER_FRAME_H
#define ZORVEL_SMC_CHECKER_FRAME_H

// The part the statistical checkers share: the pipeline properties every one
// of them takes and the "Load" entry they register with the telemetry.

#include "base/exceptions.h"
#include "engine/job.h"
#include "pipeline/telemetry.h"
#include "smc/run_observers.h"
#include "system/evaluation_context.h"
#include "system/expression.h"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class AbstractJob;
class StrategyInterface;
class System;
class TraceGenerator;
struct StatisticalSettings;

struct CheckerFrame
{
    /// Takes SYSTEM, SILENT, JOB, FEEDBACK, TELEMETRY (not while the console
    /// is quiet) and STOP; false for every other key.
    bool setFrameProperty(const char* key, const void* value);

    /// Once per run: a run may end where it starts, without a step that
    /// reports, so the stop request is tested here as well. True when the
    /// checker was asked to stop.
    bool stopBeforeRun()
    {
        if (job && !silent) {
            job->poll();
        }
        return stopRequested;
    }

    System* system = nullptr;
    bool silent = true;
    bool stopRequested = false;
    std::shared_ptr<AbstractJob> job;
    std::string* feedback = nullptr;
    TelemetryCollector* telemetryCollector = nullptr;
};

/// A STRATEGY value: held by the model checker's strategy table for the whole
/// query, so shared without ownership. Null for null.
std::shared_ptr<StrategyInterface> borrowedStrategy(const void* value);

/// Links the provider to the collector and registers its "Load" entry; nothing
/// without a collector.
void addLoadEntry(AbstractTelemetryProvider& provider, TelemetryCollector* collector, int32_t id,
                  const char* group, const char* unit, std::array<uint8_t, 3> flags);

/// Calls run with the job's run bound: steps (bound kind 0), the global time
/// (1) or the clock that the job's last expression names (2).
template <class Run>
bool withRunBound(AbstractJob& job, Run&& run)
{
    if (job.boundKind == 0) {
        if (job.boundValue < 0) {
            throw std::logic_error("Step bounds cannot have negative numbers");
        }
        return run(StepBound{static_cast<uint64_t>(job.boundValue), 0});
    }
    uint32_t clock = 1;
    if (job.boundKind == 2) {
        clock = static_cast<uint32_t>(job.lastExpression()->evaluate(emptyEvaluationContext));
    }
    return run(TimeBound{clock, job.boundValue});
}

/// Returns run(); when the run reaches an invalid state, the trace recorded
/// so far, if any, goes to the job before the error goes on.
template <class Trace, class Run>
bool runKeepingFailedTrace(AbstractJob& job, std::unique_ptr<Trace>& trace, Run&& run)
{
    try {
        return run();
    } catch (const InvalidStateReachedError&) {
        if (trace) {
            ConcreteTracePointer failed = ownConcreteTrace(trace.release());
            job.swapConcreteTrace(failed);
        }
        throw;
    }
}

/// What an observer watches along delays is sampled at the `--discretization`
/// step; when it reads clocks (timed), the generator integrates in steps no longer.
void followAlongDelays(RunObserver& observer, TraceGenerator& generator, const StatisticalSettings& settings,
                       bool timed);

/// The runs still planned after done of them, 0 once none are; the "Load"
/// value, never wrapping.
uint32_t runsLeft(uint64_t planned, uint64_t done);

/// Removes the provider's entries from the collector it is linked to, if any.
void leaveCollector(AbstractTelemetryProvider& provider);

#endif
