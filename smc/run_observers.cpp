/*
 * Decides how long a run may delay and when it ends, under a time bound, a step bound or none.
 * Before a delay, the clamp method shortens it to the bound or to the first instant at which the
 * predicate or the violation holds, and remembers that cut. The matching call after the delay
 * compares the delay really taken with the cut, so the two calls must come in pairs. After a
 * transition the predicate is evaluated again unless nothing it reads was touched. A false result
 * ends the run, and satisfied tells whether the predicate was the reason.
 */
#include "smc/run_observers.h"

#include "base/numeric.h"
#include "engine/job.h"
#include "smc/concrete_trace.h"
#include "system/evaluation_contexts.h"
#include "system/edge.h"
#include "system/location.h"
#include "system/process.h"
#include "system/read_write.h"
#include "system/system.h"
#include "system/expression.h"
#include "system/variable.h"

#include <algorithm>
#include <cmath>

// Handles rates other than 1, which clampDelay sorts out beforehand. With now 8, end 10 and rate 2
// the limit is 1 time unit away, so d = 5 becomes {1, false} while d = 0.5 stays {0.5, true}.
std::pair<double, bool> TimeBound::clampAtRate(double now, double end, double rate, double d) const
{
    if (now > end) {
        return {std::min(2e-6, d), false};
    }
    // A bound clock that stands still or runs backwards never reaches the limit.
    if (!(rate > 0.0)) {
        return {d, true};
    }
    const double reach = (end - now) / rate;
    if (d > reach) {
        return {std::min(std::max(reach, 2e-6), d), false};
    }
    return {d, true};
}

double TimeBound::reach(const ConcreteState& state, const std::vector<double>& rates) const
{
    const double now = state.clockValues()[clock];
    const double end = static_cast<double>(limit);
    const double rate = clock < rates.size() ? rates[clock] : 1.0;
    if (!(now < end)) {
        return 0.0;
    }
    return rate > 0.0 ? (end - now) / rate : std::numeric_limits<double>::infinity();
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
    // The parameter of the same name has been moved from, so the member must be read here.
    if (this->predicate) {
        truth = DelayCondition(system, this->predicate);
        timed = truth.timed();
        findReaders(system);
    }
}

// Fills readers, readsShared and, for pure location predicates, the truth table. keepsTruth is set
// once readers is complete, so an early return leaves it false and mayChange is not consulted,
// even if readers is half filled.
template <class Bound>
void BoundPredicate<Bound>::findReaders(const System& system)
{
    // Hooks around the updates may write anything, and instances of dynamic
    // templates come and go: there the predicate is evaluated after each transition.
    if (timed || system.beforeUpdate || system.afterUpdate || system.modestUpdates ||
        !system.dynamicTemplates.empty()) {
        return;
    }
    ReadWriteVisitor visitor(system);
    if (!visitor.collectClocksRead(*predicate).empty() || visitor.instanceClocksRead) {
        return;
    }
    const IntervalList& located = visitor.locationIntervals();
    IntervalList locals;
    readers.assign(system.processes.size(), 0);
    for (std::size_t p = 0; p < system.processes.size(); ++p) {
        const Process* process = system.processes[p].get();
        if (process == nullptr) {
            return;
        }
        IntervalList own = process->localVariables;
        own.unite(process->doubleVariables);
        const bool readsOwn = !visitor.variablesRead.intersect(own).empty();
        readers[p] = located.contains(static_cast<int32_t>(p)) || readsOwn ? 1 : 0;
        locals.unite(own);
    }
    // A variable that belongs to no process counts as shared; an edge that writes shared values
    // then forces a new evaluation.
    readsShared = !visitor.variablesRead.within(locals);
    keepsTruth = true;
    if (!visitor.variablesRead.empty()) {
        return;
    }
    // It reads locations only: its truth is kept per combination of the
    // locations of the processes it reads, while the table stays small.
    std::size_t size = 1;
    // Builds a mixed-radix index. Processes with 10 and 20 locations get strides 1 and 10 and a
    // table of 200 entries, so locations 3 and 4 map to entry 3 + 4 * 10 = 43.
    for (std::size_t p = 0; p < system.processes.size(); ++p) {
        if (located.contains(static_cast<int32_t>(p))) {
            const std::size_t count = system.processes[p]->locations.size();
            // Dividing the limit avoids overflow in the product. At size 200, a further process
            // with 30 locations fails because 200 > 4096 / 30 = 136; the table is then given up,
            // but readers and keepsTruth stay in use.
            if (count == 0 || size > truthTableLimit / count) {
                truthProcesses.clear();
                return;
            }
            truthProcesses.emplace_back(p, size);
            size *= count;
        }
    }
    truthTable.assign(size, unknownTruth);
}

// Walks the edges up to the null terminator. A process index outside readers yields true, because
// a needless evaluation is harmless and a skipped one is not.
template <class Bound>
bool BoundPredicate<Bound>::mayChange(Edge* const* transition) const
{
    for (Edge* const* e = transition; *e != nullptr; ++e) {
        const int32_t p = (*e)->process->getIndex();
        if (p < 0 || static_cast<std::size_t>(p) >= readers.size() || readers[static_cast<std::size_t>(p)] != 0 ||
            (readsShared && (*e)->writesShared)) {
            return true;
        }
    }
    return false;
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

double boundClockRate(const std::vector<double>& rates, const TimeBound& bound)
{
    return bound.clock < rates.size() ? rates[bound.clock] : 1.0;
}

// A step count stands still while time passes, so metValue comes out as the current count.
double boundClockRate(const std::vector<double>&, const StepBound&)
{
    return 0.0;
}

}  // namespace

// Can turn timed on but not off. Even a violation that does not depend on time sends clampDelay
// and afterDelay down the observed path, since both also test violation itself.
template <class Bound>
void BoundPredicate<Bound>::setViolation(const System& system, std::shared_ptr<Expression> condition)
{
    violation = std::move(condition);
    violationTruth = DelayCondition(system, violation);
    timed = timed || violationTruth.timed();
}

// Clears what the last run left behind. knownFalse must go because it describes that run's state.
// The result is false for a step bound of zero.
template <class Bound>
bool BoundPredicate<Bound>::begin()
{
    satisfied = false;
    knownFalse = false;
    metAt = std::numeric_limits<double>::quiet_NaN();
    metDelay = std::numeric_limits<double>::quiet_NaN();
    violatedDelay = std::numeric_limits<double>::quiet_NaN();
    return bound.start();
}

// Finds the earliest of the bound, the predicate and the violation. At most one of metDelay and
// violatedDelay is set, and the returned flag is false when either cuts the delay.
template <class Bound>
std::pair<double, bool> BoundPredicate<Bound>::clampObserved(ConcreteState& state, const std::vector<double>& rates,
                                                             double d)
{
    if (recorder != nullptr) {
        recorder->recordState(state);
    }
    metDelay = std::numeric_limits<double>::quiet_NaN();
    violatedDelay = std::numeric_limits<double>::quiet_NaN();
    const auto [l, go] = bound.clampDelay(state, rates, d);
    if (timed || violation) {
        bool attained = false;
        const double lowest = truth.firstInstant(state, rates.data(), l, samplingStep, &attained);
        double broken = TimeSet::infinity;
        bool brokenAttained = false;
        if (violation) {
            // Up to the predicate's first instant when it holds there: what follows
            // does not count. Past an open start, the violation may begin with it.
            const double horizon = lowest != TimeSet::infinity && attained ? std::max(lowest, 0.0) : l;
            broken = violationTruth.firstInstant(state, rates.data(), horizon, samplingStep, &brokenAttained);
        }
        // At the violation's first instant the predicate wins only where it holds
        // at that instant itself: an open start of it lies after the violation.
        // Changes found by samples are located only to their precision (never
        // before the change itself): when both are, changes within it are one
        // instant, at which the predicate holds.
        const bool sampled = violation && truth.sampled() && violationTruth.sampled();
        if (sampled && lowest != TimeSet::infinity && broken != TimeSet::infinity &&
            std::fabs(lowest - broken) <= sampledPrecisionAt(lowest)) {
            // Making both instants equal and attained lets the next test choose the predicate.
            broken = lowest;
            attained = true;
        }
        if (lowest != TimeSet::infinity && (lowest < broken || (lowest == broken && attained))) {
            const double first = std::max(lowest, 0.0);
            // Just past the first instant, so that a strict bound holds too.
            metDelay = first == 0.0 && attained ? 0.0 : std::min(base::nextAbove(first, 2e-6), l);
            // Uses the instant itself, not the slightly longer delay: a clock at 4 with rate 2 and
            // first = 1.5 gives 7.
            metValue = boundClockValue(state, bound) + first * boundClockRate(rates, bound);
            return {metDelay, false};
        }
        if (broken != TimeSet::infinity) {
            // No transition comes before the violation within [0, l], so the run
            // is lost at its first instant, attained or not.
            violatedDelay = std::max(broken, 0.0);
            return {violatedDelay, false};
        }
    }
    return {l, go};
}

// Checks the remembered cuts, where comparing a value with itself filters out NaN, and otherwise
// passes on the bound's answer. A violation returns false with satisfied still false, which is how
// a lost run differs from a won one.
template <class Bound>
bool BoundPredicate<Bound>::afterObservedDelay(ConcreteState& state, double delay, int64_t winner)
{
    if (recorder != nullptr) {
        recorder->recordDelay(delay, state, winner);
    }
    progress();
    const bool result = bound.afterDelay(state, delay, winner);
    // Another observer may have cut the delay before the predicate's instant.
    if (metDelay == metDelay && delay >= metDelay) {
        satisfied = true;
        metAt = metValue;
        return false;
    }
    if (violatedDelay == violatedDelay && delay >= violatedDelay) {
        return false;
    }
    // Catches a predicate that holds at the end of the delay although no cut was reached; metAt is
    // then the bound's value at that end.
    if (timed) {
        ConcreteEvalContext context(&state);
        if (predicate->evaluate(context) != 0) {
            satisfied = true;
            metAt = boundClockValue(state, bound);
            return false;
        }
    }
    return result;
}

// The bound advances before the predicate is tested, so metAt counts this transition in a
// step-bounded run, and a predicate that comes true on the last permitted step still counts.
template <class Bound>
bool BoundPredicate<Bound>::afterTransitionTested(ConcreteState& state, Edge* const*)
{
    progress();
    const bool result = bound.afterTransition();
    if (predicate) {
        std::size_t entry = 0;
        bool tabled = !truthTable.empty();
        for (std::size_t i = 0; tabled && i < truthProcesses.size(); ++i) {
            const auto [process, stride] = truthProcesses[i];
            const Location* location = process < state.locationCount() ? state.getLocation(process) : nullptr;
            // The next stride divided by this one is the process's number of locations: with
            // strides 1 and 10 and 200 entries, 10 / 1 = 10 and 200 / 10 = 20. A missing location
            // or a number out of range bypasses the table for this evaluation.
            const std::size_t next = i + 1 < truthProcesses.size() ? truthProcesses[i + 1].second : truthTable.size();
            tabled = location != nullptr && location->number >= 0 &&
                     static_cast<std::size_t>(location->number) < next / stride;
            entry += tabled ? static_cast<std::size_t>(location->number) * stride : 0;
        }
        bool holds;
        if (tabled && truthTable[entry] != unknownTruth) {
            holds = truthTable[entry] != 0;
        } else {
            ConcreteEvalContext context(&state);
            holds = predicate->evaluate(context) != 0;
            if (tabled) {
                truthTable[entry] = holds ? 1 : 0;
            }
        }
        if (holds) {
            satisfied = true;
            metAt = boundClockValue(state, bound);
            return false;
        }
        // Reached when the predicate failed; later transitions may then skip the evaluation while
        // mayChange returns false.
        knownFalse = keepsTruth;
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

// The cost is read before the base class decides, so lastCost is also set for the delay that ends
// the run.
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
        // For a bare clock the integer result serves as an index into the clock values.
        lastCost = state.clockValues()[value];
    } else {
        lastCost = value;
    }
    return BoundPredicate<Bound>::afterDelay(state, delay, winner);
}

// Passes the delay through unchanged. The predicate is tested after transitions alone, so one that
// holds only during a delay does not end the run.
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

// The header declares these instantiations extern and the members are defined here, so a further
// bound type needs a line in both places.
template class BoundPredicate<TimeBound>;
template class BoundPredicate<StepBound>;
template class BoundCostPredicate<TimeBound>;
template class BoundCostPredicate<StepBound>;
