#ifndef ZORVEL_SMC_EXPECTATION_OBSERVERS_H
#define ZORVEL_SMC_EXPECTATION_OBSERVERS_H

// The observers of expectation runs: they keep the smallest and the largest
// value of an expression along a bounded run. The expression is evaluated at
// the start and the end of a run, after every delay when it reads a clock, and
// after exactly those transitions that moved a process whose location it tests
// or wrote something it reads (every transition in models with dynamic
// templates). A condition over clocks is also followed along each delay, so
// that it counts as 1 when it holds at some instant of it and as 0 when it
// fails at one; a value over clocks that is not linear along a delay is
// sampled within it (smc/delay_truth.h). No delay is cut: a run lasts until
// its bound, and a step-bounded run in which nothing can move any more goes
// on for ever, so its endless last delay counts. A last step that ends just
// past a time bound (TimeBound::clampDelay) counts up to the bound only. One observer serves every
// run of a query; job and recorder belong to the caller.

#include "base/range_set.h"
#include "smc/delay_truth.h"
#include "smc/memory_region_visitor.h"
#include "smc/run_loop.h"
#include "smc/run_observers.h"

#include <limits>
#include <memory>
#include <utility>
#include <vector>

class ConcreteDWLogCtx;
class EvaluationContext;

/// The state regions an expression reads, computed once per query.
struct ReadRegions
{
    bool timed = false;            ///< it reads a clock
    MemoryRegionVisitor regions;   ///< integers, doubles, clocks, metas it reads
    base::IntRangeSet processes;   ///< processes whose location it tests
};

ReadRegions readRegions(const System& system, Expression& expression);

template <class Bound>
class BoundExtremes : public RunObserver
{
public:
    /// `condition` is the expression compiled as a condition when it is one
    /// over clocks: its extremes within a delay come from its truth along it.
    BoundExtremes(const System& system, std::shared_ptr<Expression> expression, Bound bound,
                  std::shared_ptr<Expression> condition = nullptr);
    ~BoundExtremes();

    bool begin(ConcreteState& state);
    std::pair<double, bool> clampDelay(ConcreteState& state, const std::vector<double>& rates, double d);
    bool afterDelay(ConcreteState& state, double delay, int64_t winner);
    std::shared_ptr<EvaluationContext> openWriteLog(ConcreteState& state);
    bool afterTransition(ConcreteState& state, Edge* const* transition);
    void finish(ConcreteState& state);

    double minimum() const { return smallest; }
    double maximum() const { return largest; }
    /// The expression reads clocks, so it is followed along delays.
    bool timed() const { return reads.timed; }
    /// A delay without end is followed along the clocks the expression reads.
    bool watchesClocks() const { return reads.timed; }

    Bound bound;

private:
    void evaluate(ConcreteState& state);

    const System* system;
    double smallest = std::numeric_limits<double>::infinity();
    double largest = -std::numeric_limits<double>::infinity();
    std::shared_ptr<Expression> expression;
    std::shared_ptr<Expression> condition;
    DelayCondition conditionTruth;
    DelayValue values;
    std::shared_ptr<ConcreteDWLogCtx> writeLog;
    ReadRegions reads;
    bool dynamic = false;
    bool endless = false;  ///< the run ended with an endless delay, followed before it was taken
    /// The last delay ends past the bound's limit (by up to 2e-6): it was
    /// followed up to the limit before it was taken, and its end lies outside the run.
    bool pastLimit = false;
};

using TimeBoundExtremes = BoundExtremes<TimeBound>;
using StepBoundExtremes = BoundExtremes<StepBound>;

/// One run of the generator from the start state under an observer whose
/// begin and finish see the run's state: the generator's per-run preparation
/// and begin hooks, the observer's begin, the step loop when begin allows it,
/// the observer's finish and the end hooks. False when a stop cut the run off
/// after a transition.
template <class Observer>
bool runObserved(TraceGenerator& generator, const ConcreteState& start, Observer& observer)
{
    generator.prepareRun(start);
    ConcreteState& state = *generator.getCurrentState();
    const bool complete = observer.begin(state) ? generator.continueRun(state, observer) : true;
    observer.finish(state);
    generator.endRun();
    return complete;
}

extern template class BoundExtremes<TimeBound>;
extern template class BoundExtremes<StepBound>;

#endif
