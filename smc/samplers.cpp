/*
 * Records observed expressions as trajectories over the runs of a simulation. A run begins by
 * sampling the series in the start state. Around a delay, clampDelay samples the time-dependent
 * series and predicts their changes, and afterDelay draws those changes and the end of the delay.
 * A transition samples the series that read something it wrote or moved, or the whole set when the
 * system has dynamic templates. lastSamples carries the latest point of a series between these
 * calls, and endRun keeps or drops the run's trajectories and resets that state.
 */
#include "smc/samplers.h"

#include "base/numeric.h"
#include "smc/concrete_trace.h"
#include "smc/expectation_observers.h"
#include "smc/write_logging_context.h"
#include "system/edge.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/process.h"
#include "system/system.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace {

// NaN fails the isfinite tests, so a series not yet sampled is neither interpolated from nor given
// a closing point.
constexpr double noValue = std::numeric_limits<double>::quiet_NaN();

// Enters the series under each index it reads, growing the table as needed: series 1 reading [2,
// 4] resizes an empty table to 5 entries and joins entries 2 to 4. Negative indices are skipped.
void addReader(std::vector<base::IntRangeSet>& readers, const base::IntRangeSet& indices, int32_t series)
{
    for (const base::IntRange& range : indices.ranges()) {
        if (range.hi < 0) {
            continue;
        }
        if (readers.size() <= static_cast<std::size_t>(range.hi)) {
            readers.resize(static_cast<std::size_t>(range.hi) + 1);
        }
        // k is wider than the range's ends, so stepping past the largest int ends the loop instead
        // of overflowing.
        for (int64_t k = std::max(range.lo, 0); k <= range.hi; ++k) {
            readers[static_cast<std::size_t>(k)].insert(series, series);
        }
    }
}

/// The series reading any of the written indices.
void collectReaders(base::IntRangeSet& into, const std::vector<base::IntRangeSet>& readers,
                    const base::IntRangeSet& written)
{
    for (const base::IntRange& range : written.ranges()) {
        // Indices past the end of the table have no reader, so clipping there loses nothing.
        for (int64_t k = std::max(range.lo, 0); k <= range.hi && k < static_cast<int64_t>(readers.size()); ++k) {
            into.unite(readers[static_cast<std::size_t>(k)]);
        }
    }
}

std::vector<std::size_t> indicesOf(const base::IntRangeSet& set)
{
    std::vector<std::size_t> indices;
    for (const base::IntRange& range : set.ranges()) {
        for (int64_t k = range.lo; k <= range.hi; ++k) {
            indices.push_back(static_cast<std::size_t>(k));
        }
    }
    return indices;
}

}  // namespace

// Sets up the vectors that run parallel to the series and works out which events make a series
// worth sampling. The series of the shared result are reset here, so trajectories from an earlier
// use are dropped.
template <class Bound>
BoundSampler<Bound>::BoundSampler(const System& system, std::shared_ptr<SimulationJob> result, double timeStep,
                                  std::ostream* samplingLog, std::ostream* tailLog, double interval,
                                  std::shared_ptr<Expression> predicate, Bound bound):
    BoundPredicate<Bound>{system, bound, std::move(predicate)},
    system{&system},
    result{std::move(result)},
    timeStep{timeStep},
    samplingLog{samplingLog},
    tailLog{tailLog},
    interval{interval}
{
    std::vector<ObservedSeries>& series = this->result->series;
    const std::size_t count = series.size();
    // The reset marker: nothing sampled yet in this run.
    lastSamples.assign(count, PendingPoint{true, 0.0, noValue});
    changePoints.assign(count, false);
    lastValues.assign(count, noValue);
    continuous.assign(count, 0);
    dynamic = !system.dynamicTemplates.empty();
    for (std::size_t i = 0; i < count; ++i) {
        ObservedSeries& s = series[i];
        s.instance = -1;
        s.ended = false;
        // Trajectories are added as runs are kept, not sized to the run
        // count up front: a large count would cost memory before any run.
        s.trajectories.clear();
        const ReadRegions reads = readRegions(system, *s.expression);
        seriesReadClocks = seriesReadClocks || reads.timed;
        // An entry is added even for a series without a condition, so that truths shares the
        // series index. Series added later for instances get none, hence the size tests in
        // clampDelay.
        truths.emplace_back();
        if (s.condition && reads.timed) {
            truths.back() = DelayCondition(system, s.condition);
        }
        // With dynamic templates, reads are not tracked per series: each one counts as continuous
        // and is sampled around delays, and the reader tables below stay empty because
        // afterTransition samples the whole set.
        if (reads.timed || dynamic) {
            timed.push_back(static_cast<uint32_t>(i));
            continuous[i] = 1;
        }
        if (!dynamic) {
            const auto index = static_cast<int32_t>(i);
            addReader(clockReaders, reads.regions.clocks, index);
            addReader(doubleReaders, reads.regions.doubles, index);
            addReader(integerReaders, reads.regions.integers, index);
            addReader(processReaders, reads.processes, index);
            for (const base::IntRange& range : reads.regions.systemMetas.ranges()) {
                for (int64_t id = range.lo; id <= range.hi; ++id) {
                    metaReaders[static_cast<int32_t>(id)].insert(index, index);
                }
            }
        }
    }
}

template <class Bound>
BoundSampler<Bound>::~BoundSampler() = default;

// Gives the time axis of the trajectories: the bound clock held at the limit, or the number of
// steps taken.
template <class Bound>
double BoundSampler<Bound>::now(const ConcreteState& state) const
{
    if constexpr (std::is_same_v<Bound, TimeBound>) {
        // The last delay of a run may step just past the bound to end it;
        // the trajectories end at the bound.
        const double t = this->bound.clock < state.getClockCount() ? state.clockValues()[this->bound.clock] : 0.0;
        return std::min(t, static_cast<double>(this->bound.limit));
    } else {
        return static_cast<double>(this->bound.steps);
    }
}

// Interpolates back to the limit when the last delay overshot it, to match the time that now
// returns. With a last point (9, 4), limit 10, clock 11 and v = 8, the result is 4 + 4 * 1 / 2 =
// 6. Integer values are returned unchanged, since they move in steps.
template <class Bound>
double BoundSampler<Bound>::valueAtNow(std::size_t i, ConcreteState& state, bool& integer)
{
    const double v = value(i, state, integer);
    if constexpr (std::is_same_v<Bound, TimeBound>) {
        if (integer || this->bound.clock >= state.getClockCount()) {
            return v;
        }
        const double end = static_cast<double>(this->bound.limit);
        const double t = state.clockValues()[this->bound.clock];
        const PendingPoint& last = lastSamples[i];
        // The first two tests together make t - last.time positive, so the division below is not
        // by zero.
        if (t > end && last.time <= end && std::isfinite(last.value) && std::isfinite(v)) {
            // Sampled at the bound already: that is its value there.
            return last.time == end ? last.value : last.value + (v - last.value) * (end - last.time) / (t - last.time);
        }
    }
    return v;
}

// Creates missing trajectories up to this run: a series born in run 3 gets empty ones for runs 0
// to 2, which keeps the run indices aligned. The reference does not survive growth of the series
// list or of this vector.
template <class Bound>
Trajectory& BoundSampler<Bound>::trajectory(std::size_t i)
{
    std::vector<Trajectory>& trajectories = result->series[i].trajectories;
    if (trajectories.size() <= runIndex) {
        trajectories.resize(runIndex + 1);
    }
    return trajectories[runIndex];
}

// An iterator series with instance -1 is the pattern from which instance series are made and has
// no values itself. Pass instancesKnown as true only right after findInstances has refreshed
// instances; a series whose slot has gone is then ended and stays so.
template <class Bound>
bool BoundSampler<Bound>::sampled(std::size_t i, bool instancesKnown)
{
    ObservedSeries& s = result->series[i];
    if (!dynamic || !s.expression->isIterator()) {
        return true;
    }
    if (s.instance == -1 || s.ended) {
        return false;
    }
    if (instancesKnown && !instances.overlaps(s.instance, s.instance)) {
        s.ended = true;
        return false;
    }
    return true;
}

template <class Bound>
double BoundSampler<Bound>::value(std::size_t i, ConcreteState& state, bool& integer)
{
    ObservedSeries& s = result->series[i];
    // Series made from one iterator share its expression, so it must be set to this series'
    // instance before each evaluation.
    if (dynamic && s.expression->isIterator()) {
        s.expression->setVal(s.instance);
    }
    // The context takes one rate per clock, so the buffer has to grow with the state's clock
    // count.
    if (zeroRates.size() < state.getClockCount()) {
        zeroRates.assign(state.getClockCount(), 0.0);
    }
    DynamicEvalContext context(&state, zeroRates.data());
    context.clearDoubleResult();
    const int32_t r = s.expression->evaluate(context);
    integer = !context.hasDoubleResult();
    return integer ? static_cast<double>(r) : context.getDoubleResult();
}

// Keeps the per-series vectors as long as the series list, with the start values the constructor
// uses. It must run before the new series is sampled.
template <class Bound>
void BoundSampler<Bound>::addSeries(std::size_t i)
{
    lastSamples.resize(i + 1, PendingPoint{true, 0.0, noValue});
    changePoints.resize(i + 1, false);
    lastValues.resize(i + 1, noValue);
    continuous.resize(i + 1, 0);
}

// Looks for running instances of the iterated templates and gives each newcomer a series of its
// own with a first point at t. The scan starts behind the static processes, whose slots come
// first.
template <class Bound>
void BoundSampler<Bound>::findInstances(const std::vector<std::size_t>& set, ConcreteState& state, double t)
{
    if (!dynamic) {
        return;
    }
    base::IntRangeSet running;
    const std::size_t firstDynamic = system->processes.size();
    for (const std::size_t i : set) {
        if (result->series[i].instance != -1 || !result->series[i].expression->isIterator()) {
            continue;
        }
        const int32_t iterated = result->series[i].expression->getIteratedTemplate();
        for (std::size_t slot = firstDynamic; slot < state.locationCount(); ++slot) {
            const Process* process = system->getProcess(slot);
            if (state.getLocation(slot) == nullptr || process == nullptr ||
                process->dynamicTemplateIndex != iterated) {
                continue;
            }
            const auto instance = static_cast<int32_t>(slot);
            running.insert(instance, instance);
            if (instances.overlaps(instance, instance)) {
                continue;
            }
            // A new instance: a series of its own, sampled from now on.
            ObservedSeries created{result->series[i].expression->toString(), result->series[i].expression, {}};
            created.instance = instance;
            // Appending may move the list's elements, so the loop works with indices and holds no
            // reference across this line.
            result->series.push_back(std::move(created));
            const std::size_t k = result->series.size() - 1;
            addSeries(k);
            bool integer = false;
            const double v = value(k, state, integer);
            Trajectory& s = trajectory(k);
            if (s.empty() || s.back().time != t || s.back().value != v) {
                s.push_back({t, v});
            }
            lastSamples[k] = {true, t, v};
            timed.push_back(static_cast<uint32_t>(k));
            continuous[k] = 1;
        }
    }
    // Replaced after the loop, because two iterator series over the same template must both see a
    // new slot as new. Slots no longer running drop out, which lets sampled end their series.
    instances = running;
}

template <class Bound>
void BoundSampler<Bound>::sampleSet(const std::vector<std::size_t>& set, ConcreteState& state, double t)
{
    // Comes first because sampled needs fresh instances, and because new series would invalidate
    // the references taken below.
    findInstances(set, state, t);
    for (const std::size_t i : set) {
        if (!sampled(i, dynamic)) {
            continue;
        }
        bool integer = false;
        const double v = valueAtNow(i, state, integer);
        const ObservedSeries& series = result->series[i];
        Trajectory& s = trajectory(i);
        PendingPoint& last = lastSamples[i];
        bool stored;
        // A first sample has no old level to end, so it takes the single-point path too. Otherwise
        // a level of 3 that becomes 7 at t = 5 is passed on as (5, 3) and then (5, 7).
        if (continuous[i] != 0 || s.empty() || !std::isfinite(last.value)) {
            stored = addPoint(s, t, v, timeStep, last, series);
        } else {
            // A step value: the old level ends at t, the new one starts there.
            last.stored = addPoint(s, t, last.value, timeStep, last, series);
            stored = addPoint(s, t, v, 0.0, last, series);
        }
        last = {stored, t, v};
    }
    writeSamplingLog(t);
}

// Samples the series at the end of a delay. For an integer or a predicted change the last point is
// first moved to t, so the old value lasts until now and the change is a step instead of a slope.
template <class Bound>
void BoundSampler<Bound>::sampleAfterDelay(ConcreteState& state)
{
    const double t = now(state);
    for (std::size_t i = 0; i < result->series.size(); ++i) {
        if (!sampled(i, false)) {
            continue;
        }
        bool integer = false;
        const double v = valueAtNow(i, state, integer);
        PendingPoint& last = lastSamples[i];
        if (changePoints[i] || integer) {
            last.stored = changePoints[i] ? false : last.stored;
            last.time = t;
        }
        const bool stored = addPoint(trajectory(i), t, v, timeStep, last, result->series[i]);
        last = {stored, t, v};
    }
    writeSamplingLog(t);
}

// Resamples the irregular samples onto a grid of the given interval by linear interpolation. With
// interval 1 and samples of 2 at time 0.5 and 6 at time 2.5, it writes 3 at time 1 and 5 at time
// 2, and nextTime is left at 3.
template <class Bound>
void BoundSampler<Bound>::writeSamplingLog(double t)
{
    if (interval == 0.0 || samplingLog == nullptr) {
        return;
    }
    std::ostream& out = *samplingLog;
    // A sample at time 0 restarts the grid, and repeated samples there merely replace the base
    // values.
    if (first || t == 0.0) {
        lastTime = t;
        lastValues.resize(lastSamples.size(), noValue);
        for (std::size_t i = 0; i < lastSamples.size(); ++i) {
            lastValues[i] = lastSamples[i].value;
        }
        first = false;
        nextTime = interval;
        return;
    }
    lastValues.resize(lastSamples.size(), noValue);
    if (!headerWritten) {
        out << lastTime;
        for (const double v : lastValues) {
            out << ' ' << v;
        }
        out << '\n';
        headerWritten = true;
    }
    while (t >= nextTime) {
        out << nextTime;
        for (std::size_t i = 0; i < lastSamples.size(); ++i) {
            const double current = lastSamples[i].value;
            // Two samples at the same time would divide by zero; a share of 1 takes the current
            // value.
            const double share = t > lastTime ? (nextTime - lastTime) / (t - lastTime) : 1.0;
            out << ' ' << lastValues[i] + (current - lastValues[i]) * share;
        }
        out << '\n';
        nextTime += interval;
    }
    lastTime = t;
    for (std::size_t i = 0; i < lastSamples.size(); ++i) {
        lastValues[i] = lastSamples[i].value;
    }
}

// The base call comes first because it resets the step count that now reads. The start state is
// sampled even when the bound allows no step.
template <class Bound>
bool BoundSampler<Bound>::begin(ConcreteState& state)
{
    const bool start = BoundPredicate<Bound>::begin();
    endless = false;
    std::vector<std::size_t> all(result->series.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    sampleSet(all, state, now(state));
    sampleAfterDelay(state);
    this->satisfied = false;
    return start;
}

// Samples the timed series before the delay, cuts the delay at the nearest predicted change and
// then collects the truth changes within it. Without timed series the base class alone decides.
template <class Bound>
std::pair<double, bool> BoundSampler<Bound>::clampDelay(ConcreteState& state, const std::vector<double>& rates,
                                                        double d)
{
    if (timed.empty()) {
        return BoundPredicate<Bound>::clampDelay(state, rates, d);
    }
    const double t = now(state);
    for (const uint32_t i : timed) {
        if (!sampled(i, false)) {
            continue;
        }
        bool integer = false;
        const double v = value(i, state, integer);
        PendingPoint& last = lastSamples[i];
        // An integer keeps its level up to t, so its last point is moved here before the new one
        // is added.
        if (integer) {
            last.time = t;
        }
        if (firstSample) {
            last.stored = true;
        }
        const bool stored = addPoint(trajectory(i), t, v, timeStep, last, result->series[i]);
        last = {stored, t, v};
    }
    writeSamplingLog(t);
    firstSample = false;

    auto [g, go] = BoundPredicate<Bound>::clampDelay(state, rates, d);
    // Series with a timed condition are passed over: under a time bound their changes are drawn
    // from truthChanges, without shortening the delay.
    for (const uint32_t i : timed) {
        if (!sampled(i, false) || (i < truths.size() && truths[i].timed())) {
            continue;
        }
        ObservedSeries& s = result->series[i];
        if (dynamic && s.expression->isIterator()) {
            s.expression->setVal(s.instance);
        }
        DynamicEvalContext context(&state, rates.data());
        context.resetWindow();
        s.expression->evaluate(context);
        context.record();
        if (!context.hasDelay()) {
            continue;
        }
        const double e = base::nextAbove(context.delay(), 2e-6);
        // Keeps the smallest cut and the series that share it. Starting from g = 5, two series
        // with a cut at 3 are both marked, and a later one at 2 clears those marks. go becomes
        // true because the shorter delay stops for sampling, ahead of the end that the bound or
        // the predicate had set.
        if (g >= e) {
            if (g > e) {
                changePoints.assign(changePoints.size(), false);
                go = true;
            }
            changePoints[i] = true;
            g = e;
        }
    }
    truthChanges.clear();
    // Under a step bound the time axis stands still within a delay, so no changes are placed
    // there.
    if constexpr (std::is_same_v<Bound, TimeBound>) {
        // Only the part of the delay within the bound is drawn.
        const double horizon = std::min(g, this->bound.reach(state, rates));
        truthStart = t;
        truthRate = this->bound.clock < rates.size() ? rates[this->bound.clock] : 1.0;
        for (const uint32_t i : timed) {
            if (i >= truths.size() || !truths[i].timed() || !sampled(i, false) || !(horizon > 0.0)) {
                continue;
            }
            const TimeSet truth = truths[i].along(state, rates.data(), horizon, this->samplingStep);
            for (const TimeSpan& span : truth.spans()) {
                // A span closed at 0 needs no rise, because the sample taken above shows it
                // already. With horizon 10, a span from 2 to 4 gives a 1 at 2 and a 0 at 4, while
                // one that lasts up to the horizon gets no fall.
                if (span.lo > 0.0 || span.loOpen) {
                    truthChanges.push_back({i, span.lo, 1.0});
                }
                if (span.lo == span.hi) {
                    truthChanges.push_back({i, span.lo, 0.0});
                } else if (span.hi < horizon) {
                    truthChanges.push_back({i, span.hi, 0.0});
                }
            }
        }
    }
    return {g, go};
}

// Ends the old level at t and starts the new value there. last.time moves in between, so that the
// second point follows directly on the first.
template <class Bound>
void BoundSampler<Bound>::addStep(std::size_t i, double t, double value)
{
    Trajectory& s = trajectory(i);
    PendingPoint& last = lastSamples[i];
    last.stored = addPoint(s, t, last.value, timeStep, last, result->series[i]);
    last.time = t;
    const bool stored = addPoint(s, t, value, 0.0, last, result->series[i]);
    last = {stored, t, value};
}

// The delay taken may be shorter than the one predicted, so changes at or after its end are left
// to later samples. Offsets are turned into bound clock values: start 4, offset 1.5 and rate 2
// give 7.
template <class Bound>
void BoundSampler<Bound>::addTruthChanges(double delay)
{
    for (const TruthChange& change : truthChanges) {
        if (change.offset < delay && sampled(change.series, false)) {
            addStep(change.series, truthStart + change.offset * truthRate, change.value);
        }
    }
    truthChanges.clear();
}

// The truth changes go in before the end sample, or the trajectory would step back in time. Once
// endless is set it lasts until the next begin, so finish adds no points either.
template <class Bound>
bool BoundSampler<Bound>::afterDelay(ConcreteState& state, double delay, int64_t winner)
{
    const bool r = BoundPredicate<Bound>::afterDelay(state, delay, winner);
    // A run where nothing can move any more ends before its endless delay.
    endless = endless || !std::isfinite(delay);
    if (!timed.empty() && !endless) {
        addTruthChanges(delay);
        sampleAfterDelay(state);
    }
    truthChanges.clear();
    return r;
}

// Starts a new log per call, so afterTransition sees the writes made through the context opened
// last.
template <class Bound>
std::shared_ptr<EvaluationContext> BoundSampler<Bound>::openWriteLog(ConcreteState& state)
{
    writeLog = std::make_shared<ConcreteDWLogCtx>(&state);
    return writeLog;
}

// The base call comes first so that now already counts this transition in a step-bounded run.
// Sampling goes ahead even when the result is false, which keeps the final change.
template <class Bound>
bool BoundSampler<Bound>::afterTransition(ConcreteState& state, Edge* const* transition)
{
    const bool r = BoundPredicate<Bound>::afterTransition(state, transition);
    std::vector<std::size_t> set;
    if (dynamic) {
        set.resize(result->series.size());
        for (std::size_t i = 0; i < set.size(); ++i) {
            set[i] = i;
        }
    } else {
        base::IntRangeSet readers;
        if (writeLog) {
            collectReaders(readers, integerReaders, writeLog->writtenInts);
            collectReaders(readers, doubleReaders, writeLog->writtenDoubles);
            collectReaders(readers, clockReaders, writeLog->writtenClocks);
            for (const base::IntRange& range : writeLog->metaHooks.ranges()) {
                for (int64_t id = range.lo; id <= range.hi; ++id) {
                    const auto found = metaReaders.find(static_cast<int32_t>(id));
                    if (found != metaReaders.end()) {
                        readers.unite(found->second);
                    }
                }
            }
        }
        // Readers of locations are found from the processes the edges belong to, not from the
        // write log.
        for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
            const int32_t process = (*edge)->process->getIndex();
            if (process >= 0 && static_cast<std::size_t>(process) < processReaders.size()) {
                readers.unite(processReaders[static_cast<std::size_t>(process)]);
            }
        }
        set = indicesOf(readers);
    }
    sampleSet(set, state, now(state));
    return r;
}

// Takes a closing sample of the series in the end state. After an endless delay there is no finite
// end to draw, so the points taken before it stand.
template <class Bound>
void BoundSampler<Bound>::finish(ConcreteState& state)
{
    BoundPredicate<Bound>::finish(state);
    if (endless) {
        return;
    }
    std::vector<std::size_t> all(result->series.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    sampleSet(all, state, now(state));
    sampleAfterDelay(state);
}

// Closes the run. An accepted run gets its pending last point, unless that is already the final
// one stored, and runIndex moves on. The reset at the end also covers series added during the run,
// since lastSamples has grown with them.
template <class Bound>
void BoundSampler<Bound>::endRun(bool accepted)
{
    // Written before accepted is tested and before the reset, so rejected runs appear in the tail
    // log too.
    if (tailLog != nullptr) {
        for (const PendingPoint& last : lastSamples) {
            *tailLog << ' ' << last.time << ' ' << last.value;
        }
        *tailLog << '\n';
    }
    if (accepted) {
        for (std::size_t i = 0; i < result->series.size(); ++i) {
            const PendingPoint& last = lastSamples[i];
            Trajectory& s = trajectory(i);
            // The reset marker of a run that sampled nothing is no point.
            if (std::isfinite(last.value) &&
                (s.empty() || s.back().time != last.time || s.back().value != last.value)) {
                s.push_back({last.time, last.value});
            }
        }
        ++runIndex;
    } else {
        // A rejected run leaves nothing; the next run starts at its index.
        for (ObservedSeries& series : result->series) {
            if (series.trajectories.size() > runIndex) {
                series.trajectories.resize(runIndex);
            }
        }
    }
    lastSamples.assign(lastSamples.size(), PendingPoint{true, 0.0, noValue});
    firstSample = true;
}

// The template members are defined in this source file, so a further bound type needs its own
// instantiation here.
template class BoundSampler<TimeBound>;
template class BoundSampler<StepBound>;
