#include "smc/run_observers.h"

#include "base/numeric.h"
#include "engine/job.h"
#include "smc/concrete_trace.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/read_write.h"
#include "system/variable.h"

#include <algorithm>
#include <type_traits>

std::pair<double, bool> TimeBound::clampDelay(const ConcreteState& state, double d) const
{
    const double now = state.clockValues()[clock];
    const double end = static_cast<double>(limit);
    if (d > end || now + d > end) {
        return {std::min(std::max(end - now, 2e-6), d), false};
    }
    return {d, true};
}

void RunObserver::progress() const
{
    if (job != nullptr && !silent) {
        job->progress();
    }
}

void RunObserver::recordTransition(const ConcreteState& state, Edge* const* transition) const
{
    if (recorder != nullptr) {
        recorder->recordTransition(transition, state);
    }
}

template <class Bound>
BoundPredicate<Bound>::BoundPredicate(const System& system, Bound bound, std::shared_ptr<Expression> predicate):
    bound{bound}, predicate{std::move(predicate)}
{
    if (this->predicate) {
        ReadWriteVisitor visitor(system);
        timed = visitor.analyse(*this->predicate);
    }
}

namespace {

double boundClockValue(const ConcreteState& state, const TimeBound& bound)
{
    return bound.clock < state.getClockCount() ? state.clockValues()[bound.clock] : 0.0;
}

double boundClockValue(const ConcreteState&, const StepBound& bound)
{
    return static_cast<double>(bound.steps);
}

}  // namespace

template <class Bound>
bool BoundPredicate<Bound>::begin()
{
    satisfied = false;
    metAt = std::numeric_limits<double>::quiet_NaN();
    return bound.start();
}

template <class Bound>
std::pair<double, bool> BoundPredicate<Bound>::clampDelay(ConcreteState& state, const std::vector<double>& rates,
                                                          double d)
{
    if (recorder != nullptr) {
        recorder->recordState(state);
    }
    const auto [l, go] = bound.clampDelay(state, d);
    if (timed) {
        DelayEvalContext context(&state, rates.data());
        predicate->evaluate(context);
        const double c = context.lowerDelay();
        stepStart = boundClockValue(state, bound);
        stepLower = context.isViolated() ? std::numeric_limits<double>::infinity() : c;
        if constexpr (std::is_same_v<Bound, TimeBound>) {
            if (bound.clock < rates.size()) {
                stepLower *= rates[bound.clock];
            }
        }
        const double t = base::nextAbove(c, 2e-6);
        if (c > 0.0 && l >= t && !context.isViolated()) {
            satisfied = true;
            metAt = stepStart + stepLower;
            return {t, false};
        }
    }
    return {l, go};
}

template <class Bound>
bool BoundPredicate<Bound>::afterDelay(ConcreteState& state, double delay, int64_t winner)
{
    if (recorder != nullptr) {
        recorder->recordDelay(delay, state, winner);
    }
    progress();
    const bool result = bound.afterDelay(state, delay, winner);
    if (timed) {
        ConcreteEvalContext context(&state);
        if (predicate->evaluate(context) != 0) {
            satisfied = true;
            const double now = boundClockValue(state, bound);
            metAt = stepStart + stepLower <= now ? stepStart + stepLower : now;
            return false;
        }
    }
    return result;
}

template <class Bound>
bool BoundPredicate<Bound>::afterTransition(ConcreteState& state, Edge* const*)
{
    progress();
    const bool result = bound.afterTransition();
    if (predicate) {
        ConcreteEvalContext context(&state);
        if (predicate->evaluate(context) != 0) {
            satisfied = true;
            metAt = boundClockValue(state, bound);
            return false;
        }
    }
    return result;
}

template <class Bound>
void BoundPredicate<Bound>::finish(const ConcreteState& state)
{
    if (recorder != nullptr) {
        recorder->recordFinalState(state);
    }
    recorder = nullptr;
}

template <class Bound>
BoundCostPredicate<Bound>::BoundCostPredicate(const System& system, Bound bound, std::shared_ptr<Expression> predicate,
                                              std::shared_ptr<Expression> cost):
    BoundPredicate<Bound>{system, bound, std::move(predicate)}, cost{std::move(cost)}
{}

template <class Bound>
bool BoundCostPredicate<Bound>::afterDelay(ConcreteState& state, double delay, int64_t winner)
{
    ConcreteEvalContext context(&state);
    context.clearDoubleResult();
    const int32_t value = cost->evaluate(context);
    if (context.hasDoubleResult()) {
        lastCost = context.getDoubleResult();
    } else if (dynamic_cast<const ClockVariable*>(cost.get()) != nullptr && value >= 0 &&
               static_cast<uint64_t>(value) < state.getClockCount()) {
        lastCost = state.clockValues()[value];
    } else {
        lastCost = value;
    }
    return BoundPredicate<Bound>::afterDelay(state, delay, winner);
}

std::pair<double, bool> UnboundedPredicate::clampDelay(ConcreteState& state, const std::vector<double>&, double d)
{
    if (recorder != nullptr) {
        recorder->recordState(state);
    }
    return {d, true};
}

bool UnboundedPredicate::afterDelay(ConcreteState& state, double delay, int64_t winner)
{
    if (recorder != nullptr) {
        recorder->recordDelay(delay, state, winner);
    }
    progress();
    return true;
}

bool UnboundedPredicate::afterTransition(ConcreteState& state, Edge* const*)
{
    progress();
    if (!predicate) {
        return true;
    }
    ConcreteEvalContext context(&state);
    satisfied = predicate->evaluate(context) != 0;
    return !satisfied;
}

void UnboundedPredicate::finish(const ConcreteState& state)
{
    if (recorder != nullptr) {
        recorder->recordFinalState(state);
    }
    recorder = nullptr;
}

template class BoundPredicate<TimeBound>;
template class BoundPredicate<StepBound>;
template class BoundCostPredicate<TimeBound>;
template class BoundCostPredicate<StepBound>;
