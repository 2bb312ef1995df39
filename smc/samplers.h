#ifndef ZORVEL_SMC_SAMPLERS_H
#define ZORVEL_SMC_SAMPLERS_H

// The observers of simulate runs: they record the trajectory of every
// observed expression of the job's SimulationJob as (time, value) points,
// sampling an expression exactly when its value can change: at the start and
// the end of a run, after transitions that wrote what it reads (or moved a
// process whose location it tests), after every delay when it reads a clock,
// and at the change points of clock-driven values, where the delay is cut.
// Time is the bound clock (time bounds) or the number of transitions taken
// (step bounds). The acceptance predicate of a filtered simulation ends a run
// when it holds after a transition. Series of dynamic process instances are
// added as the instances appear. Optionally a sampling log (values at fixed
// intervals) and a tail log (the last sample of every series per run) are
// written to streams the caller opened. One sampler serves a whole query:
// per run begin, the loop, finish and endRun.

#include "base/range_set.h"
#include "smc/run_observers.h"
#include "smc/simulation_result.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <unordered_map>
#include <utility>
#include <vector>

class ConcreteDWLogCtx;
class EvaluationContext;

template <class Bound>
class BoundSampler : public BoundPredicate<Bound>
{
public:
    /// Null streams are not written; `interval` 0 writes no sampling log.
    /// The predicate may be empty.
    BoundSampler(const System& system, std::shared_ptr<SimulationJob> result, double timeStep,
                 std::ostream* samplingLog, std::ostream* tailLog, double interval,
                 std::shared_ptr<Expression> predicate, Bound bound);
    ~BoundSampler();

    bool begin(ConcreteState& state);
    std::pair<double, bool> clampDelay(ConcreteState& state, const std::vector<double>& rates, double d);
    bool afterDelay(ConcreteState& state, double delay, int64_t winner);
    std::shared_ptr<EvaluationContext> openWriteLog(ConcreteState& state);
    bool afterTransition(ConcreteState& state, Edge* const* transition);
    void finish(ConcreteState& state);
    /// Ends a run: its trajectories stay when accepted and are emptied for
    /// the next run otherwise.
    void endRun(bool accepted);
    /// Some series or the predicate reads a clock: its values along delays are recorded.
    bool readsClocks() const { return seriesReadClocks || BoundPredicate<Bound>::timed; }
    bool watchesClocks() const { return readsClocks(); }

private:
    double now(const ConcreteState& state) const;
    /// Whether series i is sampled at all; with `instancesKnown` a series
    /// whose instance stopped running is marked ended.
    bool sampled(std::size_t i, bool instancesKnown);
    /// The value of series i (bound to its instance); sets `integer` when the
    /// evaluation gave no double result.
    double value(std::size_t i, ConcreteState& state, bool& integer);
    /// The value of series i at now(state). The last delay of a run may step
    /// just past the time bound to end it; there a value that changes with
    /// time is the one where the delay crosses the bound, on the line from
    /// the series' previous sample.
    double valueAtNow(std::size_t i, ConcreteState& state, bool& integer);
    Trajectory& trajectory(std::size_t i);
    void addSeries(std::size_t i);
    void findInstances(const std::vector<std::size_t>& set, ConcreteState& state, double t);
    void sampleSet(const std::vector<std::size_t>& set, ConcreteState& state, double t);
    void sampleAfterDelay(ConcreteState& state);
    void writeSamplingLog(double t);
    /// Series i steps from its last value to `value` at t.
    void addStep(std::size_t i, double t, double value);
    /// The changes of the condition series found by clampDelay, up to the delay taken.
    void addTruthChanges(double delay);

    const System* system;
    std::shared_ptr<ConcreteDWLogCtx> writeLog;
    std::shared_ptr<SimulationJob> result;
    double timeStep;
    std::vector<PendingPoint> lastSamples;
    std::vector<uint32_t> timed;
    std::vector<uint8_t> continuous;
    bool seriesReadClocks = false;
    bool dynamic = false;
    std::vector<base::IntRangeSet> clockReaders;
    std::vector<base::IntRangeSet> integerReaders;
    std::vector<base::IntRangeSet> doubleReaders;
    std::vector<base::IntRangeSet> processReaders;
    std::unordered_map<int32_t, base::IntRangeSet> metaReaders;
    uint64_t runIndex = 0;
    base::IntRangeSet instances;
    std::ostream* samplingLog;
    std::ostream* tailLog;
    bool first = true;
    bool headerWritten = false;
    double nextTime = 0.0;
    std::vector<double> lastValues;
    double lastTime = 0.0;
    double interval;
    bool firstSample = true;
    bool endless = false;  ///< the run ended with an endless delay
    std::vector<bool> changePoints;
    std::vector<double> zeroRates;
    /// Per series: its condition analysed for delays when it shows a truth
    /// that time changes (else none).
    std::vector<DelayCondition> truths;
    struct TruthChange
    {
        std::size_t series;
        double offset;  ///< into the delay
        double value;   ///< from there on
    };
    /// The changes within the coming delay, by offset; start: the delay's start time.
    std::vector<TruthChange> truthChanges;
    double truthStart = 0.0;
    double truthRate = 1.0;
};

using TimeBoundSampler = BoundSampler<TimeBound>;
using StepBoundSampler = BoundSampler<StepBound>;

extern template class BoundSampler<TimeBound>;
extern template class BoundSampler<StepBound>;

#endif
