#ifndef ZORVEL_SMC_RUN_OBSERVERS_H
#define ZORVEL_SMC_RUN_OBSERVERS_H

// The bounds of a simulation run and the observers that end a run at its
// bound or when a stop predicate holds. An observer is built once per query
// and reused for every run; its predicate and cost are shared with the job's
// compiled property, its job and recorder belong to the caller (the recorder
// is attached before a run and detached by finish). Each bound comes as a
// time-bounded and a step-bounded twin.

#include "smc/delay_truth.h"
#include "system/concrete_state.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

class AbstractJob;
class AbstractTraceRecorder;
class Expression;
class System;

/// Ends a run when the bound clock would pass the limit.
struct TimeBound
{
    uint32_t clock = 1;
    int32_t limit = 0;
    /// A run ends at the limit, within every delay.
    static constexpr bool endless = false;

    bool operator==(const TimeBound&) const = default;
    bool start() { return true; }
    /// The delay to take, with the bound clock moving at its rate: at least
    /// 2e-6 in the last step unless d is smaller.
    std::pair<double, bool> clampDelay(const ConcreteState& state, const std::vector<double>& rates, double d) const
    {
        const double now = state.clockValues()[clock];
        const double end = static_cast<double>(limit);
        const double rate = clock < rates.size() ? rates[clock] : 1.0;
        if (rate == 1.0) {
            if (d > end || now + d > end) {
                return {std::min(std::max(end - now, 2e-6), d), false};
            }
            return {d, true};
        }
        return clampAtRate(now, end, rate, d);
    }
    std::pair<double, bool> clampAtRate(double now, double end, double rate, double d) const;
    /// The delay after which the bound clock reaches the limit; +infinity when it never does.
    double reach(const ConcreteState& state, const std::vector<double>& rates) const;
    bool afterDelay(const ConcreteState&, double, int64_t) const { return true; }
    bool afterTransition() { return true; }
};

/// Ends a run after maxSteps transitions.
struct StepBound
{
    uint64_t maxSteps = 0;
    uint64_t steps = 0;
    /// A run whose last delay has no end goes on for ever.
    static constexpr bool endless = true;

    bool operator==(const StepBound&) const = default;
    bool start()
    {
        steps = 0;
        return maxSteps != 0;
    }
    std::pair<double, bool> clampDelay(const ConcreteState&, const std::vector<double>&, double d) const
    {
        return {d, d != std::numeric_limits<double>::infinity()};
    }
    double reach(const ConcreteState&, const std::vector<double>&) const
    {
        return std::numeric_limits<double>::infinity();
    }
    /// False when no process can move any more.
    bool afterDelay(const ConcreteState&, double, int64_t winner) const { return winner != -1; }
    bool afterTransition() { return ++steps < maxSteps; }
};

/// What every observer of a run shares.
struct RunObserver
{
    AbstractJob* job = nullptr;
    bool silent = false;
    AbstractTraceRecorder* recorder = nullptr;
    /// The largest distance between two instants at which a condition or a
    /// value that cannot be solved for delays is evaluated within a delay.
    double samplingStep = defaultSamplingStep;

    void progress() const;
    void recordTransition(const ConcreteState& state, Edge* const* transition) const;
};

/// A run bounded by Bound that ends at the first instant the predicate
/// holds, also within a delay: before each delay the predicate's truth along
/// it is found (smc/delay_truth.h) and the delay is cut just after the first
/// instant it holds.
template <class Bound>
class BoundPredicate : public RunObserver
{
public:
    BoundPredicate(const System& system, Bound bound, std::shared_ptr<Expression> predicate);

    bool begin();
    std::pair<double, bool> clampDelay(ConcreteState& state, const std::vector<double>& rates, double d)
    {
        // Without a recorder, a violation or a predicate on clocks, only the bound clamps.
        if (recorder == nullptr && !timed && !violation) {
            metDelay = std::numeric_limits<double>::quiet_NaN();
            return bound.clampDelay(state, rates, d);
        }
        return clampObserved(state, rates, d);
    }
    bool afterDelay(ConcreteState& state, double delay, int64_t winner)
    {
        if (recorder == nullptr && !timed && !violation && metDelay != metDelay) {
            progress();
            return bound.afterDelay(state, delay, winner);
        }
        return afterObservedDelay(state, delay, winner);
    }
    bool afterTransition(ConcreteState& state, Edge* const* transition)
    {
        if (!predicate) {
            progress();
            return bound.afterTransition();
        }
        if (knownFalse && !mayChange(transition)) {
            // The predicate failed before this transition and reads nothing it changed.
            progress();
            return bound.afterTransition();
        }
        return afterTransitionTested(state, transition);
    }
    void finish(const ConcreteState& state);
    /// The predicate or the violation reads clocks: a delay without end is
    /// followed along them (smc/run_loop.h).
    bool watchesClocks() const { return timed; }
    /// Makes the run an until: it ends unsatisfied at the first instant the
    /// violation (the negated left operand) holds, unless the predicate held
    /// by then; at the same instant, the predicate holding there wins.
    void setViolation(const System& system, std::shared_ptr<Expression> condition);

    Bound bound;
    std::shared_ptr<Expression> predicate;
    std::shared_ptr<Expression> violation;
    bool satisfied = false;
    /// The predicate or the violation can change while time passes.
    bool timed = false;
    /// Time bounds: the bound clock's value at the first instant the
    /// predicate held.
    double metAt = std::numeric_limits<double>::quiet_NaN();

private:
    std::pair<double, bool> clampObserved(ConcreteState& state, const std::vector<double>& rates, double d);
    bool afterObservedDelay(ConcreteState& state, double delay, int64_t winner);
    bool afterTransitionTested(ConcreteState& state, Edge* const* transition);
    /// Reads which processes and shared values the predicate tests, when its
    /// truth can change only by transitions that reach them.
    void findReaders(const System& system);
    /// Some edge of the transition moves a process whose location or local
    /// values the predicate reads, or writes shared values while it reads some.
    bool mayChange(Edge* const* transition) const;

    DelayCondition truth;
    DelayCondition violationTruth;

    /// The predicate was evaluated to false after the last transition and
    /// nothing it reads has changed since.
    bool knownFalse = false;
    /// The truth is kept between transitions that do not reach what it reads.
    bool keepsTruth = false;
    bool readsShared = false;
    /// Per process slot: 1 when the predicate reads its location or locals.
    std::vector<uint8_t> readers;
    /// A predicate that reads locations only: its truth per combination of
    /// the locations of the processes it reads (unknownTruth where not yet
    /// evaluated), and each such process with its stride in the table.
    static constexpr int8_t unknownTruth = -1;
    static constexpr std::size_t truthTableLimit = 4096;
    std::vector<int8_t> truthTable;
    std::vector<std::pair<std::size_t, std::size_t>> truthProcesses;

    /// The delay clampDelay cut at the predicate's first instant; NaN when none.
    double metDelay = std::numeric_limits<double>::quiet_NaN();
    /// The delay clampDelay cut at the violation's first instant; NaN when none.
    double violatedDelay = std::numeric_limits<double>::quiet_NaN();
    double metValue = std::numeric_limits<double>::quiet_NaN();
};

using TimeBoundPredicate = BoundPredicate<TimeBound>;
using StepBoundPredicate = BoundPredicate<StepBound>;

/// A bounded run that also samples a cost after every delay step.
template <class Bound>
class BoundCostPredicate : public BoundPredicate<Bound>
{
public:
    BoundCostPredicate(const System& system, Bound bound, std::shared_ptr<Expression> predicate,
                       std::shared_ptr<Expression> cost);
    bool afterDelay(ConcreteState& state, double delay, int64_t winner);

    std::shared_ptr<Expression> cost;
    double lastCost = std::numeric_limits<double>::quiet_NaN();
};

using TimeBoundCostPredicate = BoundCostPredicate<TimeBound>;
using StepBoundCostPredicate = BoundCostPredicate<StepBound>;

/// A run without bound that ends when the predicate holds after a transition.
class UnboundedPredicate : public RunObserver
{
public:
    explicit UnboundedPredicate(std::shared_ptr<Expression> predicate): predicate{std::move(predicate)} {}

    bool begin()
    {
        satisfied = false;
        return true;
    }
    std::pair<double, bool> clampDelay(ConcreteState& state, const std::vector<double>& rates, double d);
    bool afterDelay(ConcreteState& state, double delay, int64_t winner);
    bool afterTransition(ConcreteState& state, Edge* const* transition);
    void finish(const ConcreteState& state);

    std::shared_ptr<Expression> predicate;
    bool satisfied = false;
};

extern template class BoundPredicate<TimeBound>;
extern template class BoundPredicate<StepBound>;
extern template class BoundCostPredicate<TimeBound>;
extern template class BoundCostPredicate<StepBound>;

#endif
