/*
 * Tracks the smallest and largest value of an expression over a bounded run, skipping transitions
 * that touch nothing it reads. The constructor works out once what is read; begin resets the
 * per-run state, and the delay and transition hooks widen the two extremes while handing back the
 * bound's own answers. clampDelay has to run before the matching afterDelay, because it looks
 * inside the delay and sets pastLimit, which afterDelay and finish consult. Likewise, openWriteLog
 * has to come before the writes that afterTransition checks.
 */
#include "smc/expectation_observers.h"

#include "smc/concrete_trace.h"
#include "smc/write_logging_context.h"
#include "system/edge.h"
#include "system/process.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/read_write.h"
#include "system/system.h"
#include "system/variable.h"

#include <algorithm>
#include <cmath>

ReadRegions readRegions(const System& system, Expression& expression)
{
    ReadRegions result;
    ReadWriteVisitor visitor(system);
    IntervalList ids = visitor.collectClocksRead(expression);
    // Decided while ids holds clocks alone: after the unite below, a plain integer variable would
    // also make the expression count as timed.
    result.timed = !ids.empty() || visitor.instanceClocksRead;
    ids.unite(visitor.variablesRead);
    for (const base::IntRange& range : ids) {
        for (int64_t id = range.lo; id <= range.hi; ++id) {
            if (Variable* variable = system.getVariable(static_cast<int32_t>(id))) {
                variable->accept(static_cast<VariableVisitor&>(result.regions));
            }
        }
    }
    result.processes = base::IntRangeSet::united(visitor.locationIntervals(), result.regions.processes);
    return result;
}

template <class Bound>
BoundExtremes<Bound>::BoundExtremes(const System& system, std::shared_ptr<Expression> expression, Bound bound,
                                    std::shared_ptr<Expression> condition):
    bound{bound}, system{&system}, expression{std::move(expression)}, condition{std::move(condition)}
{
    // The parameter of the same name has been moved from by now, so the member is reached through
    // this.
    reads = readRegions(system, *this->expression);
    if (this->condition) {
        conditionTruth = DelayCondition(system, this->condition);
        reads.timed = reads.timed || conditionTruth.timed();
    } else {
        values = DelayValue(system, this->expression);
        reads.timed = reads.timed || values.timed();
    }
    dynamic = !system.dynamicTemplates.empty();
}

template <class Bound>
BoundExtremes<Bound>::~BoundExtremes() = default;

template <class Bound>
void BoundExtremes<Bound>::evaluate(ConcreteState& state)
{
    ConcreteEvalContext context(&state);
    // A condition's bounds may leave doubles in the register: only its truth counts.
    const double value = condition ? (expression->evaluate(context) != 0 ? 1.0 : 0.0)
                                   : evaluateValue(*expression, context);
    // False only for NaN, which therefore never enters the extremes; a run that yields nothing
    // else ends with minimum +infinity and maximum -infinity.
    if (value == value) {
        largest = std::max(value, largest);
        smallest = std::min(value, smallest);
    }
}

template <class Bound>
bool BoundExtremes<Bound>::begin(ConcreteState& state)
{
    smallest = std::numeric_limits<double>::infinity();
    largest = -std::numeric_limits<double>::infinity();
    endless = false;
    pastLimit = false;
    evaluate(state);
    return bound.start();
}

// Returns the bound's step unchanged and only observes. With a reach of 3 and a step of 3.000001,
// the delay is followed over [0, 3] and pastLimit keeps the end point out of the extremes.
template <class Bound>
std::pair<double, bool> BoundExtremes<Bound>::clampDelay(ConcreteState& state, const std::vector<double>& rates,
                                                         double d)
{
    if (recorder != nullptr) {
        recorder->recordState(state);
    }
    const std::pair<double, bool> step = bound.clampDelay(state, rates, d);
    if (!reads.timed) {
        return step;
    }
    const double reach = bound.reach(state, rates);
    const double horizon = std::min(step.first, reach);
    pastLimit = step.first > reach;
    if (condition) {
        // For a clock at 0 with rate 1, the condition x >= 2 and a horizon of 5 give the truth [2,
        // 5]: not empty, so 1 is reached, and not covering [0, 5], so 0 is reached too.
        const TimeSet truth = conditionTruth.along(state, rates.data(), horizon, samplingStep);
        if (!truth.empty()) {
            largest = std::max(largest, 1.0);
        }
        if (!truth.covers(0.0, horizon)) {
            smallest = std::min(smallest, 0.0);
        }
    } else if (values.sampled() || !std::isfinite(horizon) || pastLimit) {
        // A linear value takes its extremes at the delay's ends, which are
        // evaluated anyway, unless the delay has no end or ends past the limit.
        const auto [low, high] = values.extremes(state, rates.data(), horizon, samplingStep);
        smallest = std::min(smallest, low);
        largest = std::max(largest, high);
    }
    return step;
}

template <class Bound>
bool BoundExtremes<Bound>::afterDelay(ConcreteState& state, double delay, int64_t winner)
{
    if (recorder != nullptr) {
        recorder->recordDelay(delay, state, winner);
    }
    progress();
    const bool result = bound.afterDelay(state, delay, winner);
    // The clocks stand at infinity after an endless delay: clampDelay saw it.
    endless = endless || !std::isfinite(delay);
    if (reads.timed && !endless && !pastLimit) {
        evaluate(state);
    }
    return result;
}

// Each call replaces the previous log, so afterTransition sees only what was written since the
// latest one was opened; the member shares ownership to keep it readable then.
template <class Bound>
std::shared_ptr<EvaluationContext> BoundExtremes<Bound>::openWriteLog(ConcreteState& state)
{
    writeLog = std::make_shared<ConcreteDWLogCtx>(&state);
    return writeLog;
}

template <class Bound>
bool BoundExtremes<Bound>::afterTransition(ConcreteState& state, Edge* const* transition)
{
    progress();
    const bool result = bound.afterTransition();
    if (dynamic) {
        evaluate(state);
        return result;
    }
    if (!reads.processes.empty()) {
        // The transition is an array of edges ended by a null pointer. One moved process whose
        // location is tested is enough, and returning at once avoids a second evaluation for the
        // writes.
        for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
            const int32_t index = (*edge)->process->getIndex();
            if (reads.processes.overlaps(index, index)) {
                evaluate(state);
                return result;
            }
        }
    }
    if (writeLog && (writeLog->writtenInts.intersects(reads.regions.integers) ||
                     writeLog->writtenDoubles.intersects(reads.regions.doubles) ||
                     writeLog->writtenClocks.intersects(reads.regions.clocks) ||
                     writeLog->metaHooks.intersects(reads.regions.systemMetas))) {
        evaluate(state);
    }
    return result;
}

template <class Bound>
void BoundExtremes<Bound>::finish(ConcreteState& state)
{
    if (!endless && !pastLimit) {
        evaluate(state);
    }
    if (recorder != nullptr) {
        recorder->recordFinalState(state);
    }
    // Dropped after each run, so the caller has to set a recorder again for another run to be
    // recorded.
    recorder = nullptr;
}

// The member definitions live in this source file, so a further kind of bound needs its own
// instantiation here to link.
template class BoundExtremes<TimeBound>;
template class BoundExtremes<StepBound>;
