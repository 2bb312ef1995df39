/*
 * Estimates or tests the probability that a bounded run reaches its goal, by simulating runs one
 * after another from a single initial state. The system, job, goal expression and settings have to
 * arrive through setProperty before put, which picks the bound type and hands over to the
 * templated run. There each finished run gives a yes/no outcome that feeds either a sequential
 * test or a confidence interval, until that decides or a stop arrives. The generator is a member
 * so that a stop property can reach it during a run. Counts, trace and histogram end up in the
 * job.
 */
#include "smc/proba_checker.h"

#include "base/exceptions.h"
#include "base/printers.h"
#include "engine/job.h"
#include "engine/options/option_settings.h"
#include "pipeline/property_keys.h"
#include "smc/concrete_trace.h"
#include "smc/frequency_data.h"
#include "smc/log_files.h"
#include "smc/run_loop.h"
#include "smc/run_observers.h"
#include "smc/statistics.h"
#include "smc/trace_generator.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/system.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <type_traits>

namespace {

// Shared by the whole process, not by one checker: once set, every checker here refuses a query
// that names a probability log.
bool quiet = false;

/// The bound clock's value, or the step count, at which a run met its goal.
template <class Observer>
double moment(const Observer& observer, const ConcreteState& final)
{
    // The self-comparison is false only for NaN, so a metAt that holds no moment falls back to the
    // bound clock's value in the final state.
    if constexpr (std::is_same_v<Observer, TimeBoundPredicate>) {
        return observer.metAt == observer.metAt ? observer.metAt : final.clockValues()[observer.bound.clock];
    } else {
        return static_cast<double>(observer.bound.steps);
    }
}

}  // namespace

void setQuietConsole(bool value)
{
    quiet = value;
}

bool quietConsole()
{
    return quiet;
}

pipeline::Filter<ConcreteState, bool>* ProbaChecker::create(const FilterConfiguration&)
{
    return new ProbaChecker;
}

ProbaChecker::ProbaChecker() = default;

ProbaChecker::~ProbaChecker() = default;

void ProbaChecker::initialize()
{
    if (system != nullptr) {
        system->resetStatistics();
    }
    CompoundFilter::initialize();
    addLoadEntry(*this, telemetryCollector, 3, "SMC", "runs", {1, 1, 0});
}

void ProbaChecker::cleanup()
{
    leaveCollector(*this);
    CompoundFilter::cleanup();
}

void ProbaChecker::setProperty(const char* key, const void* value)
{
    namespace keys = pipeline::keys;
    if (setFrameProperty(key, value)) {
        if (key == keys::JOB) {
            const int32_t kind = job->kind();
            boxForm = kind == QUILL::PROP_PROBA_MIN_BOX || kind == QUILL::PROP_PROBA_BOX;
        } else if (key == keys::STOP && generator) {
            // Only flags the running simulation; run sees the flag once the generator returns and
            // then discards that run.
            generator->stopFlag = true;
        }
    } else if (key == keys::EXPRESSION) {
        // Takes shared ownership, so the expression must already be held by a shared_ptr;
        // otherwise shared_from_this throws.
        expression = static_cast<Expression*>(const_cast<void*>(value))->shared_from_this();
    } else if (key == keys::STRATEGY) {
        if (value != nullptr) {
            strategy = borrowedStrategy(value);
        }
    } else if (key == keys::PROBABILITY_BOUND) {
        probabilityBound = *static_cast<const double*>(value);
        // A bound of zero or less selects estimation, a positive one the hypothesis test.
        estimate = probabilityBound <= 0.0;
    } else if (key == keys::SMCOPTIONS) {
        smcSettings = static_cast<const StatisticalSettings*>(value);
        // Serves the load figure of getValue only; the loop in run ends by its own criteria,
        // whatever this number is.
        plannedRuns = chernoffRuns(smcSettings->epsilon, smcSettings->alpha);
    } else if (key == keys::OPTIONTRACE) {
        const uint8_t kind = *static_cast<const uint8_t*>(value);
        traceMode = kind > 2 ? 2 : kind;
    }
    // Reached for handled keys too, so the base class sees each property.
    CompoundFilter::setProperty(key, value);
}

uint32_t ProbaChecker::getValue(int32_t id)
{
    // The id must stay equal to the 3 registered in initialize.
    return id == 3 ? runsLeft(plannedRuns, runs) : 0;
}

bool ProbaChecker::put(ConcreteState* state)
{
    if (system == nullptr || !job || !expression || smcSettings == nullptr) {
        throw Bug("The probability checker is not configured.");
    }
    // The generic lambda is instantiated for each bound type, which lets run settle time or step
    // handling at compile time.
    return withRunBound(*job, [&](auto bound) { return run(*state, bound); });
}

template <class Bound>
bool ProbaChecker::run(ConcreteState& initial, Bound bound)
{
    using Observer = BoundPredicate<Bound>;
    constexpr bool timeBounded = std::is_same_v<Bound, TimeBound>;
    const StatisticalSettings& smc = *smcSettings;
    TraceSelection selection{traceMode};
    runs = 0;
    successes = 0;
    std::vector<double> values;
    std::string logText;

    std::ofstream log;
    if (!smc.probabilityLog.empty()) {
        if (quiet) {
            throw QueryError("The probability log (--probability-log) is not written by this program.");
        }
        openLogFile(log, smc.probabilityLog);
    }

    double acceptWeight = 0.0;
    double rejectWeight = 0.0;
    double acceptBelow = 0.0;
    double rejectAbove = 0.0;
    if (!estimate) {
        const double p0 = probabilityBound + smc.upperDelta;
        // Errors of the query: reported at it, the other queries still run.
        if (!(p0 > 0.0 && p0 < 1.0)) {
            throw QueryError(base::formatDouble("Invalid theta+delta = %g", p0));
        }
        const double p1 = probabilityBound - smc.lowerDelta;
        if (!(p1 > 0.0 && p1 < 1.0)) {
            throw QueryError(base::formatDouble("Invalid theta-delta = %g", p1));
        }
        // With p1 below p0 a success adds a negative weight and a failure a positive one. For θ =
        // 0.5 and both deltas 0.01, p0 = 0.51 and p1 = 0.49, so the weights are about -0.04 and
        // +0.04. With alpha = beta = 0.05 the thresholds are about -2.94 and +2.94, and 74 more
        // successes than failures accept.
        acceptWeight = std::log(p1 / p0);
        rejectWeight = std::log((1 - p1) / (1 - p0));
        acceptBelow = std::log(smc.beta / (1 - smc.alpha));
        rejectAbove = std::log((1 - smc.beta) / smc.alpha);
    }

    Observer observer{*system, bound, expression};
    if (QUILL::isUntilEstimate(job->property.expression)) {
        observer.setViolation(*system, job->getExpression(1));
    }
    observer.job = job.get();
    observer.silent = silent;
    generator = std::make_unique<TraceGenerator>(system, smcSettings);
    generator->setStrategy(strategy);
    followAlongDelays(observer, *generator, smc, observer.timed);

    int64_t boundClock = -1;
    if constexpr (timeBounded) {
        boundClock = bound.clock;
    }
    const int32_t requested = job->runCount;
    double sum = 0.0;
    bool result = false;
    bool stoppedRun = false;
    const bool dumpStates = std::getenv("ZORVEL_DUMP_STATE") != nullptr;
    while (!stopBeforeRun()) {
        std::unique_ptr<ConcreteTrace> trace;
        if (selection.wantsTrace()) {
            trace = std::make_unique<ConcreteTrace>(initial);
        }
        // The observer borrows the trace of this iteration only, so the pointer has to be set anew
        // before each run.
        observer.recorder = trace.get();
        bool met;
        double value;
        const ConcreteState* final;
        ConcreteEvalContext context(&initial);
        // A goal that already holds initially needs no simulation: the run counts as met at the
        // initial clock value, or at 0 steps.
        if (expression->evaluate(context) != 0) {
            met = true;
            final = &initial;
            observer.recorder = nullptr;
            if constexpr (timeBounded) {
                value = initial.clockValues()[bound.clock];
            } else {
                value = 0.0;
            }
        } else {
            const bool complete = runKeepingFailedTrace(*job, trace, [&] { return generator->run(initial, observer); });
            // A run cut short by a stop, also during a delay, is not counted.
            if (!complete || generator->stopFlag) {
                stopRequested = true;
                stoppedRun = true;
                break;
            }
            final = generator->getCurrentState();
            met = observer.satisfied;
            value = moment(observer, *final);
            if constexpr (timeBounded) {
                // A goal found in the last step, which may end up to 2e-6
                // past the limit, counts when it held by the limit.
                const double limit = static_cast<double>(bound.limit);
                // The tolerance grows with the limit: 1e-12 up to 1, 1e-10 at 100. Written as a
                // negated comparison, so a NaN value also counts as not met.
                if (met && !(value <= limit + 1e-12 * std::max(1.0, std::fabs(limit)))) {
                    met = false;
                }
            }
        }
        // Tested on met, not on the outcome, so for a box form the trace offered is one that
        // reaches the goal and thereby counts as a failure.
        if (met && trace) {
            selection.offer(std::move(trace), boundClock);
        }
        // For a box form the expression is what must not happen, so reaching it gives 0 and
        // missing it gives 1.
        const bool outcome = met != boxForm;
        const char digit = outcome ? '1' : '0';
        if (log.is_open()) {
            logText += digit;
            log << digit;
        }
        if (dumpStates) {
            std::cerr << digit << " ";
            final->DiscreteState::print(std::cerr);
        }
        successes += outcome ? 1 : 0;
        runs += 1;

        if (!estimate) {
            sum += outcome ? acceptWeight : rejectWeight;
            if (sum <= acceptBelow) {
                result = true;
                break;
            }
            if (sum >= rejectAbove) {
                result = false;
                break;
            }
            // The hypothesis test goes no further: it collects no values and fills no histogram.
            continue;
        }
        // Holds moments of met runs only, so it may be shorter than runs; for box forms these are
        // the failures.
        if (met) {
            values.push_back(value);
        }
        const bool counted = requested >= 1;
        // With a requested count the interval is first looked at when that count is reached: 100
        // requested means 99 passes through this continue.
        if (counted && runs < static_cast<uint64_t>(requested)) {
            continue;
        }
        // The interval need not be symmetric around the estimate, so the wider side is compared
        // with epsilon.
        const ProbabilityEstimate e = probabilityEstimate(runs, successes, smc.alpha);
        // With a run count the interval is reported whatever its width.
        if (counted || std::max(e.upper - e.estimate, e.estimate - e.lower) <= smc.epsilon) {
            std::string title;
            if (job->boundKind == 0) {
                title = "run length in steps";
            } else if (job->boundKind == 1) {
                title = "run duration in time";
            } else {
                title = job->property.expression[1].str();
            }
            // A negative bar count is raised to 0 first, as the cast to unsigned would turn it
            // into a huge number.
            assignFrequencies(job->values, timeBounded,
                              static_cast<uint64_t>(std::max<int32_t>(smc.histogramBarCount, 0)),
                              smc.histogramBarWidth, values, runs, title);
            result = true;
            break;
        }
    }

    // A run cut short leaves the job's counts and estimate untouched; a stop noticed between runs
    // still reports the finished ones.
    if (!stoppedRun) {
        job->runs = runs;
        job->acceptedRuns = successes;
        job->estimate = probabilityEstimate(runs, successes, smc.alpha);
    }
    if (feedback != nullptr) {
        *feedback = "(" + std::to_string(successes) + "/" + std::to_string(runs) + " runs) ";
    }
    if (closeLogFile(log, smc.probabilityLog)) {
        job->filesWritten.push_back(smc.probabilityLog);
        std::cout << "Simulations log: [" << logText << "]\n";
    }
    if (std::unique_ptr<ConcreteTrace> kept = selection.take()) {
        ConcreteTracePointer witness = ownConcreteTrace(kept.release());
        job->swapConcreteTrace(witness);
    }
    if (next != nullptr) {
        // The sink gets the address of a local variable, valid only during this call.
        next->put(&result);
    }
    return result;
}
