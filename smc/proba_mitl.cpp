/*
 * Estimates by repeated simulation how likely a run is to satisfy a formula. The properties must
 * be set first; put then drives one simulator and one monitor through run after run and counts
 * completed and satisfying runs. The interval is recomputed from these two counters before each
 * further run, and the loop ends when it is narrow enough or a stop arrives. Both ways out pass
 * through finish, which copies the counters to the job. The planned run count feeds the load
 * display and does not end the loop.
 */
#include "smc/proba_mitl.h"

#include "base/exceptions.h"
#include "engine/job.h"
#include "engine/options/option_settings.h"
#include "pipeline/property_keys.h"
#include "smc/concrete_trace.h"
#include "smc/delay_truth.h"
#include "smc/frequency_data.h"
#include "smc/mitl_monitor.h"
#include "smc/proba_checker.h"
#include "smc/run_loop.h"
#include "smc/statistics.h"
#include "smc/trace_generator.h"
#include "system/system.h"

#include <cmath>
#include <limits>

namespace {

/// Whether an atom, also inside a quantifier, reads clocks.
bool readsClocks(const MitlExpr& formula, const System& system)
{
    // One timed atom anywhere below is enough. Node kinds not tested here count as reading no
    // clocks.
    if (const auto* atom = dynamic_cast<const MitlAtom*>(&formula)) {
        return DelayCondition(system, atom->condition).timed();
    }
    if (const auto* binary = dynamic_cast<const MitlBinary*>(&formula)) {
        return readsClocks(*binary->left, system) || readsClocks(*binary->right, system);
    }
    if (const auto* next = dynamic_cast<const MitlNext*>(&formula)) {
        return readsClocks(*next->child, system);
    }
    if (const auto* quantifier = dynamic_cast<const MitlQuantifier*>(&formula)) {
        return readsClocks(*quantifier->body, system);
    }
    return false;
}

}  // namespace

uint64_t hoeffdingRuns(double epsilon, double alpha)
{
    // With epsilon 0.05 and alpha 0.05: ln(40) = 3.689, divided by 0.005 gives 737.8, so 738 runs.
    const double runs = std::ceil(std::log(2.0 / alpha) / (2.0 * epsilon * epsilon));
    // The negated comparison also catches NaN. Converting a double outside the integer's range is
    // undefined, so the test has to come before the cast; epsilon 0 gives infinity and ends here.
    if (!(runs >= 0.0) || runs >= static_cast<double>(std::numeric_limits<uint64_t>::max())) {
        return std::numeric_limits<uint64_t>::max();
    }
    return static_cast<uint64_t>(runs);
}

pipeline::Filter<ConcreteState, bool>* ProbaMitl::create(const FilterConfiguration&)
{
    return new ProbaMitl;
}

ProbaMitl::ProbaMitl() = default;

ProbaMitl::~ProbaMitl() = default;

void ProbaMitl::cleanup()
{
    leaveCollector(*this);
    CompoundFilter::cleanup();
}

void ProbaMitl::setProperty(const char* key, const void* value)
{
    namespace keys = pipeline::keys;
    if (setFrameProperty(key, value)) {
        // The simulator has a flag of its own, so a stop has to be passed on to reach a run in
        // progress. Before the first put there is no simulator yet.
        if (key == keys::STOP && generator) {
            generator->stopFlag = true;
        }
    } else if (key == keys::EXPRESSION) {
        // Any other kind of expression leaves formula null, which put reports as a Bug. The
        // expression must already be held by a shared_ptr, since a share of it is taken here.
        formula = std::dynamic_pointer_cast<MitlExpr>(
            static_cast<Expression*>(const_cast<void*>(value))->shared_from_this());
    } else if (key == keys::STRATEGY) {
        if (value != nullptr) {
            strategy = borrowedStrategy(value);
        }
    } else if (key == keys::SMCOPTIONS) {
        smcSettings = static_cast<const StatisticalSettings*>(value);
        // Computed once, when the options arrive; put reads epsilon and alpha again from the
        // borrowed settings, which must outlive the query.
        plannedRuns = hoeffdingRuns(smcSettings->epsilon, smcSettings->alpha);
    } else if (key == keys::OPTIONTRACE) {
        traceMode = *static_cast<const uint8_t*>(value);
    }
    CompoundFilter::setProperty(key, value);
}

uint32_t ProbaMitl::getValue(int32_t id)
{
    return id == 3 ? runsLeft(plannedRuns, runsDone) : 0;
}

void ProbaMitl::finish()
{
    const StatisticalSettings& smc = *smcSettings;
    job->runs = runsDone;
    job->acceptedRuns = acceptedRuns;
    job->estimate = probabilityEstimate(runsDone, acceptedRuns, smc.alpha);
    // A negative bar count is raised to 0 first, because -1 cast to unsigned would ask for a huge
    // histogram.
    assignFrequencies(job->values, true, static_cast<uint64_t>(std::max<int32_t>(smc.histogramBarCount, 0)),
                      smc.histogramBarWidth, satisfactionTimes, runsDone, "run duration in time");
}

bool ProbaMitl::put(ConcreteState* state)
{
    if (system == nullptr || !job || smcSettings == nullptr) {
        throw Bug("The MITL checker is not configured.");
    }
    if (!formula) {
        throw Bug("Not an MITL formula");
    }
    const StatisticalSettings& smc = *smcSettings;
    addLoadEntry(*this, telemetryCollector, 3, "SMC", "runs", {1, 1, 0});
    const uint32_t timeClock = system->timeClockIndex;
    satisfactionTimes.clear();
    generator = std::make_unique<TraceGenerator>(system, smcSettings);
    generator->setStrategy(strategy);
    MitlMonitor monitor{system->shared_from_this(), formula, false};
    monitor.job = job.get();
    monitor.silent = silent;
    followAlongDelays(monitor, *generator, smc, readsClocks(*formula, *system));
    runsDone = 0;
    acceptedRuns = 0;
    // Mode 1 keeps the first satisfying run, 2 the one that ended earliest in global time.
    TraceSelection selection{traceMode == 1 || traceMode == 2 ? traceMode : uint8_t{0}};

    bool result = false;
    for (;;) {
        const ProbabilityEstimate ci = probabilityEstimate(runsDone, acceptedRuns, smc.alpha);
        if (stopBeforeRun()) {
            break;
        }
        // The wider side decides: an estimate of 0.30 in [0.26, 0.36] has sides of 0.04 and 0.06,
        // so epsilon 0.05 asks for another run.
        if (smc.epsilon >= std::max(ci.upper - ci.estimate, ci.estimate - ci.lower)) {
            result = true;
            break;
        }
        std::unique_ptr<ConcreteTrace> trace;
        if (selection.wantsTrace()) {
            trace = std::make_unique<ConcreteTrace>(*state);
        }
        // Set anew each round, as the previous round's trace is gone by now; null when no trace is
        // wanted.
        monitor.recorder = trace.get();
        const bool complete = runKeepingFailedTrace(*job, trace, [&] { return generator->run(*state, monitor); });
        // A run cut short by a stop, also during a delay, is not counted.
        if (!complete || generator->stopFlag) {
            stopRequested = true;
            break;
        }
        if (monitor.verdict) {
            const double t = generator->getCurrentState()->clockValues()[timeClock];
            // An infinite end time is stored as the largest finite double, so the histogram gets
            // no infinity from it.
            satisfactionTimes.push_back(t > std::numeric_limits<double>::max() ? std::numeric_limits<double>::max()
                                                                                : t);
            acceptedRuns += 1;
            if (trace) {
                selection.offer(std::move(trace), timeClock);
            }
        }
        runsDone += 1;
    }
    finish();
    if (feedback != nullptr) {
        *feedback = "(" + std::to_string(acceptedRuns) + "/" + std::to_string(runsDone) + " runs) ";
    }
    if (std::unique_ptr<ConcreteTrace> kept = selection.take()) {
        // The job takes the kept trace by swap; witness then holds the job's former one and drops
        // it at the end of the block.
        ConcreteTracePointer witness = ownConcreteTrace(kept.release());
        job->swapConcreteTrace(witness);
    }
    if (next != nullptr) {
        next->put(&result);
    }
    return result;
}
