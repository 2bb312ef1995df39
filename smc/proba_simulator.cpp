/*
 * Runs simulations one after the other and lets a sampler record what it observes into the job's
 * simulation record. Setting the job also picks up that record and its filter, so this must come
 * before put, which selects the kind of run bound and calls run with it. The counters in the
 * record are the loop's own state, which lets getValue report progress while the loop is at work.
 * Each run is closed by endRun, inside the loop or, for the run that ended it, after the loop.
 * Verdict, log names and, for filtered queries, the estimate follow at the end.
 */
#include "smc/proba_simulator.h"

#include "base/exceptions.h"
#include "engine/job.h"
#include "engine/options/option_settings.h"
#include "pipeline/property_keys.h"
#include "smc/concrete_trace.h"
#include "smc/expectation_observers.h"
#include "smc/log_files.h"
#include "smc/proba_checker.h"
#include "smc/samplers.h"
#include "smc/statistics.h"
#include "smc/trace_generator.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Kept as a double because it is compared with a quotient that can be fractional or infinite.
constexpr double maxSamplesPerRun = 100000;

}  // namespace

pipeline::Filter<ConcreteState, bool>* ProbaSimulator::create(const FilterConfiguration&)
{
    return new ProbaSimulator;
}

ProbaSimulator::ProbaSimulator() = default;

ProbaSimulator::~ProbaSimulator() = default;

void ProbaSimulator::initialize()
{
    CompoundFilter::initialize();
    addLoadEntry(*this, telemetryCollector, 3, "SMC", "runs", {1, 1, 0});
}

void ProbaSimulator::cleanup()
{
    leaveCollector(*this);
    CompoundFilter::cleanup();
}

void ProbaSimulator::setProperty(const char* key, const void* value)
{
    namespace keys = pipeline::keys;
    if (setFrameProperty(key, value)) {
        if (key == keys::JOB) {
            // The record and its filter are read once, here. Without a filter the predicate is
            // cleared, so none is left over from an earlier job.
            simulation = job->simulation;
            filtered = simulation && simulation->filtered;
            filterPredicate = filtered ? simulation->filter : nullptr;
        } else if (key == keys::STOP && generator) {
            generator->stopFlag = true;
        }
    } else if (key == keys::STRATEGY) {
        if (value != nullptr) {
            strategy = borrowedStrategy(value);
        }
    } else if (key == keys::SMCOPTIONS) {
        smcSettings = static_cast<const StatisticalSettings*>(value);
    } else if (key == keys::OPTIONTRACE) {
        optionTrace = *static_cast<const uint8_t*>(value);
    }
    CompoundFilter::setProperty(key, value);
}

uint32_t ProbaSimulator::getValue(int32_t id)
{
    return id == 3 && simulation ? runsLeft(simulation->runCount, simulation->tried) : 0;
}

bool ProbaSimulator::put(ConcreteState* state)
{
    if (system == nullptr || !job || !simulation || smcSettings == nullptr) {
        throw Bug("The simulator is not configured.");
    }
    // The generic lambda is compiled once for each kind of bound, which gives run its template
    // argument.
    return withRunBound(*job, [&](auto bound) { return run(*state, bound); });
}

template <class Bound>
bool ProbaSimulator::run(ConcreteState& initial, Bound bound)
{
    const StatisticalSettings& smc = *smcSettings;
    SimulationJob& result = *simulation;
    double limit;
    // The branch that does not fit is discarded at compile time, so each kind of bound needs just
    // its own member.
    if constexpr (std::is_same_v<Bound, TimeBound>) {
        limit = static_cast<double>(bound.limit);
    } else {
        limit = static_cast<double>(bound.maxSteps);
    }
    // A limit of 100 with a resolution of 400 gives steps of 0.25; a resolution of 0 or less gives
    // 0 and avoids the division.
    const double timeStep = smc.resolution > 0 ? limit / smc.resolution : 0.0;

    std::ofstream samplingLog;
    std::ofstream tailLog;
    // The size check applies to time bounds alone. A limit of 100 with a sampling time of 0.0005
    // would make 200000 samples and is refused, while 0.01 makes 10000 and passes. Its negated
    // comparison refuses a NaN quotient too.
    if (smc.samplingTime != 0.0) {
        // One line per sampling time of every run; the log must stay of a
        // size a reader can use.
        if (std::is_same_v<Bound, TimeBound> && !(limit / smc.samplingTime <= maxSamplesPerRun)) {
            std::ostringstream text;
            text << "The sampling time " << smc.samplingTime << " makes more than " << maxSamplesPerRun
                 << " samples of a run";
            throw std::length_error(text.str());
        }
        openLogFile(samplingLog, "sampling.log");
    }
    // The presence of the variable counts, not its value: even "0" turns the log on.
    if (std::getenv("ZORVEL_DUMP_STATE") != nullptr) {
        openLogFile(tailLog, "simulation_tail.log");
    }

    generator = std::make_unique<TraceGenerator>(system, smcSettings);
    generator->setStrategy(strategy);
    // A log that is not open is passed as null. The sampler borrows both streams, which therefore
    // must stay alive until its last endRun.
    BoundSampler<Bound> sampler{*system,
                                simulation,
                                timeStep,
                                samplingLog.is_open() ? &samplingLog : nullptr,
                                tailLog.is_open() ? &tailLog : nullptr,
                                smc.samplingTime,
                                filtered ? filterPredicate : nullptr,
                                bound};
    sampler.job = job.get();
    sampler.silent = silent;
    followAlongDelays(sampler, *generator, smc, sampler.readsClocks());

    // Cleared before the loop, since they control it and the record may hold counts of an earlier
    // put.
    result.tried = 0;
    result.accepted = 0;
    const uint64_t wanted = result.runCount;
    const uint64_t accepting = result.acceptingRunCount;
    // Whether the latest run still waits for its endRun.
    bool open = false;
    while (result.tried < wanted && !stopBeforeRun()) {
        std::unique_ptr<ConcreteTrace> trace;
        if (optionTrace != 0) {
            trace = std::make_unique<ConcreteTrace>(initial);
        }
        sampler.recorder = trace.get();
        bool accepted;
        ConcreteEvalContext context(&initial);
        // When the initial state already meets the predicate, the run is accepted without being
        // simulated, and its trace is dropped unrecorded at the end of the round.
        if (filtered && filterPredicate->evaluate(context) != 0) {
            sampler.recorder = nullptr;
            accepted = true;
        } else {
            const bool complete = runKeepingFailedTrace(*job, trace, [&] { return runObserved(*generator, initial, sampler); });
            // Set before the stop test, so that a run cut short is still closed after the loop.
            open = true;
            if (!complete || generator->stopFlag) {
                // Cut short by a stop: kept below up to the stop, not counted.
                stopRequested = true;
                break;
            }
            accepted = filtered ? sampler.satisfied : true;
        }
        open = true;
        result.tried += 1;
        result.accepted += accepted ? 1 : 0;
        // Leaving here skips endRun in the loop and keeps open true. With N = 10 and M = 3, a
        // third acceptance on try 7 ends the loop with 7 tried and 3 accepted; M = 0 turns the
        // second test off.
        if (result.tried == wanted || (accepting != 0 && result.accepted == accepting)) {
            break;
        }
        sampler.endRun(accepted);
        open = false;
    }
    // The run that ended the loop stays, also a rejected last try; a loop
    // that stopped after an ended run adds nothing.
    if (open) {
        sampler.endRun(true);
    }
    // A run cut short was not counted, so a stop during the first run gives false although its
    // samples were kept.
    bool verdict = result.accepted > 0;
    if (next != nullptr) {
        next->put(&verdict);
    }
    // The name is added to the job after the file has been closed, and just when closing reports
    // true.
    if (closeLogFile(samplingLog, "sampling.log")) {
        job->filesWritten.emplace_back("sampling.log");
    }
    if (closeLogFile(tailLog, "simulation_tail.log")) {
        job->filesWritten.emplace_back("simulation_tail.log");
    }
    if (filtered) {
        job->runs = result.tried;
        job->acceptedRuns = result.accepted;
        job->estimate = probabilityEstimate(result.tried, result.accepted, smc.alpha);
        if (feedback != nullptr) {
            *feedback = "Tried " + std::to_string(result.tried) + " runs in total and found " +
                        std::to_string(result.accepted) + " accepting runs.";
        }
    }
    return verdict;
}
