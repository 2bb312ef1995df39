/*
 * Estimates the mean of the largest or smallest value an expression takes along a bounded run. put
 * requires system, job, expression and settings, then calls run for the bound type of the job. run
 * simulates the wanted number of runs, takes one extreme from the observer after each, and passes
 * the sample to AbstractJob::setSample, which stores it along with a Student interval. A stop ends
 * the loop early and keeps the finished runs.
 */
#include "smc/proba_e_checker.h"

#include "base/exceptions.h"
#include "engine/job.h"
#include "engine/options/option_settings.h"
#include "pipeline/property_keys.h"
#include "model/document/type.h"
#include "smc/concrete_trace.h"
#include "smc/expectation_observers.h"
#include "smc/frequency_data.h"
#include "smc/statistics.h"
#include "smc/trace_generator.h"
#include "system/evaluation_errors.h"
#include "system/expression.h"
#include "system/system.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

/// The property compiles such an expression as a condition (its truth, not a value).
bool isCondition(const QUILL::expression_t& e)
{
    const QUILL::type_t type = e.get_type();
    return type.is(QUILL::BOOL) || type.is(QUILL::GUARD) || type.is(QUILL::INVARIANT) ||
           type.is(QUILL::CONSTRAINT);
}

}  // namespace

// Keeps the sample in the job and overwrites its estimate with the interval of the mean. May be
// called again with a longer sample, or with the job's own samples, in which case the copy is
// skipped.
IntervalEstimate AbstractJob::setSample(const std::vector<double>& values, double alpha)
{
    if (&values != &samples) {
        samples = values;
    }
    const IntervalEstimate interval = studentInterval(samples, alpha);
    estimate = ProbabilityEstimate{interval.lower, interval.upper, interval.mean, interval.alpha};
    return interval;
}

pipeline::Filter<ConcreteState, bool>* ProbaEChecker::create(const FilterConfiguration&)
{
    return new ProbaEChecker;
}

ProbaEChecker::ProbaEChecker() = default;

ProbaEChecker::~ProbaEChecker() = default;

void ProbaEChecker::setProperty(const char* key, const void* value)
{
    namespace keys = pipeline::keys;
    if (setFrameProperty(key, value)) {
        if (key == keys::JOB) {
            // Copied when the job is set; a later change of the job's count has no effect on this
            // checker.
            runCount = job->runCount;
        } else if (key == keys::STOP && generator) {
            generator->stopFlag = true;
        }
    } else if (key == keys::EXPRESSION) {
        expression = static_cast<Expression*>(const_cast<void*>(value))->shared_from_this();
    } else if (key == keys::STRATEGY) {
        if (value != nullptr) {
            strategy = borrowedStrategy(value);
        }
    } else if (key == keys::SMCOPTIONS) {
        smcSettings = static_cast<const StatisticalSettings*>(value);
    } else if (key == keys::OPTIONTRACE) {
        const uint8_t kind = *static_cast<const uint8_t*>(value);
        // Kinds above 2 are treated as 2.
        traceMode = kind > 2 ? 2 : kind;
    }
    CompoundFilter::setProperty(key, value);
}

bool ProbaEChecker::put(ConcreteState* state)
{
    if (system == nullptr || !job || !expression || smcSettings == nullptr) {
        throw Bug("The expectation checker is not configured.");
    }
    // The lambda is instantiated per bound type, so run gets the bound as a concrete type.
    return withRunBound(*job, [&](auto bound) { return run(*state, bound); });
}

template <class Bound>
bool ProbaEChecker::run(ConcreteState& initial, Bound bound)
{
    const StatisticalSettings& smc = *smcSettings;
    TraceSelection selection{traceMode};
    std::vector<double> values;
    // No run count ("none") gives no runs rather than a count that never ends.
    const uint64_t wanted = runCount > 0 ? static_cast<uint64_t>(runCount) : 0;
    const bool maximum = job->maximise != 0;

    // Kept in the member so that a stop property can flag it while a run is under way.
    generator = std::make_unique<TraceGenerator>(system, smcSettings);
    generator->setStrategy(strategy);
    // The expression is passed a second time only if it is a condition; for a numeric one the last
    // argument is null.
    BoundExtremes<Bound> observer{*system, expression, bound,
                                  isCondition(job->property.expression[4]) ? expression : nullptr};
    observer.job = job.get();
    observer.silent = silent;
    followAlongDelays(observer, *generator, smc, observer.timed());

    // With 0 wanted runs the loop is not entered, and the result below is false.
    while (values.size() < wanted && !stopBeforeRun()) {
        std::unique_ptr<ConcreteTrace> trace;
        if (selection.wantsTrace()) {
            trace = std::make_unique<ConcreteTrace>(initial);
        }
        observer.recorder = trace.get();
        const bool complete = runKeepingFailedTrace(*job, trace, [&] { return runObserved(*generator, initial, observer); });
        // A run cut short by a stop, also during a delay, has no true extreme.
        if (!complete || generator->stopFlag) {
            stopRequested = true;
            break;
        }
        const double value = maximum ? observer.maximum() : observer.minimum();
        // A run along which the expression never had a finite value has no
        // extreme, nor has one along which it grows without end (time going
        // on for ever where nothing moves any more).
        if (!std::isfinite(value)) {
            throw CannotEvaluateExpression("The expression " + job->property.expression[4].str() +
                                               " has no finite value in a run",
                                           expression->getPosition());
        }
        values.push_back(value);
        // Everything below happens once, after the last wanted run. Traces of earlier runs are
        // dropped here at the end of their iteration, so only the last run's can be kept.
        if (values.size() < wanted) {
            continue;
        }
        // There is no bound clock to hand over, hence -1.
        if (trace) {
            selection.offer(std::move(trace), -1);
        }
        job->setSample(values, smc.alpha);
        const QUILL::expression_t& property = job->property.expression;
        const std::string title = (maximum ? "max: " : "min: ") + property[4].str();
        // The flag is true for a non-integral expression. Each run contributes a value, so the
        // sample size is also the number of runs.
        assignFrequencies(job->values, !property[4].get_type().is_integral(),
                          static_cast<uint64_t>(std::max<int32_t>(smc.histogramBarCount, 0)),
                          smc.histogramBarWidth, values, values.size(), title);
    }

    // Runs cut short keep what the finished runs gave; none give no estimate.
    if (!values.empty()) {
        // Also covers a loop left by a stop: with 100 runs wanted and a stop during the 41st, the
        // interval rests on 40 values.
        job->setSample(values, smc.alpha);
    }
    if (feedback != nullptr) {
        *feedback = "(" + std::to_string(values.size()) + " runs) ";
    }
    // Ownership moves from the selection through ownConcreteTrace to the job.
    if (std::unique_ptr<ConcreteTrace> kept = selection.take()) {
        ConcreteTracePointer last = ownConcreteTrace(kept.release());
        job->swapConcreteTrace(last);
    }
    // Says only that at least one run finished; the estimate itself is in the job.
    bool result = !values.empty();
    if (next != nullptr) {
        next->put(&result);
    }
    return result;
}
