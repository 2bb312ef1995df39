/*
 * Simulates the steps of a random run as a race between processes. nextDelay samples a delay for
 * the processes whose stored one is stale, picks a winner among the earliest and tells whether to
 * fire or just let time pass. Once that delay has passed in the state, chooseTransition draws one
 * of the winner's edges, completeTransition adds the receivers and fireTransition moves the
 * locations, runs the updates and checks invariants. The calls share the winner, the process slots
 * and the edge buffers, so they must come in that order. Locations with a plan are tested through
 * it, and the others evaluate their expressions. A strategy's choice, held in pendingChoice,
 * competes in the same race.
 */
#include "smc/trace_generator.h"

#include "engine/options/option_settings.h"
#include "engine/filters/strategy_interface.h"
#include "smc/delay_truth.h"
#include "smc/location_lookups.h"
#include "smc/plan_window.h"
#include "smc/simulation_errors.h"
#include "system/channels.h"
#include "system/concrete_state.h"
#include "system/edge.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/expression.h"
#include "system/location.h"
#include "system/process.h"
#include "system/system.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <typeinfo>

namespace {

// A window that starts here or later counts as out of reach. The tests are written as !(lo <
// largest), so that infinity and NaN are turned away as well.
constexpr double largest = std::numeric_limits<double>::max();

/// Two range lists share a value.
bool meets(const base::IntRangeSet& a, const base::IntRangeSet& b)
{
    const auto& x = a.ranges();
    const auto& y = b.ranges();
    std::size_t i = 0;
    std::size_t j = 0;
    // Both lists must be sorted and free of overlaps: the range that ends first is dropped, as the
    // later ranges of the other list start even higher. Ends are inclusive, so [1,3] and [3,5]
    // meet at 3.
    while (i < x.size() && j < y.size()) {
        if (x[i].hi < y[j].lo) {
            ++i;
        } else if (y[j].hi < x[i].lo) {
            ++j;
        } else {
            return true;
        }
    }
    return false;
}

/// Draws delays from the earliest point of the windows on until one falls in
/// them, clipping the windows to what lies after each miss: t when a draw
/// reaches t first, h when nothing is left before h.
template <class Draw>
double drawWithin(DelayIntervals& windows, double t, double h, Draw&& draw)
{
    for (;;) {
        // The windows must not be empty here; drawDelay tests that before it calls. With windows
        // [2,3] and [5,6] and h = 10, a draw of 4 from 2 misses, the clip leaves [5,6], and the
        // next draw starts from 5.
        const double x = draw(windows.front().lo);
        if (x >= t) {
            return t;
        }
        if (windows.size() == 1) {
            // The clip below on one window, without changing it when it ends here.
            const double lo = std::max(windows.front().lo, x);
            // A draw beyond the last window gives h, not the draw: with the window [2,3] and h =
            // 4, drawing 3.5 answers 4. When h is infinite the process then has no event of its
            // own.
            const double hi = std::min(windows.front().hi, h);
            if (!(lo <= hi)) {
                return h;
            }
            if (lo == x) {
                return x;
            }
        }
        windows.clip(x, h);
        if (windows.empty()) {
            return h;
        }
        // The clip starts the front window at x exactly when x lies inside one. A later start
        // means that x fell into a gap, and the draw is repeated from there.
        if (windows.front().lo == x) {
            return x;
        }
    }
}

/// drawWithin on the single window [lo, hi].
template <class Draw>
double drawWithinOne(double lo, double hi, double t, double h, Draw&& draw)
{
    // This must answer as drawWithin does for a list of one window and make the same number of
    // draws, since samplePlanned uses it as a shortcut for drawDelay.
    for (;;) {
        const double x = draw(lo);
        if (x >= t) {
            return t;
        }
        const double clippedLo = std::max(lo, x);
        const double clippedHi = std::min(hi, h);
        if (!(clippedLo <= clippedHi)) {
            return h;
        }
        if (clippedLo == x) {
            return x;
        }
        lo = clippedLo;
        hi = clippedHi;
    }
}

}  // namespace

// The table is one static object handed out by reference, so calls installed through it hold for
// every generator in the program, including those that already have a strategy.
StrategyCalls& strategyCalls()
{
    // Every strategy answers through its own interface unless a caller
    // installs other calls.
    static StrategyCalls calls{
        [](StrategyInterface& strategy, ConcreteState& state, double bound) {
            // The strategy answers with a const edge, while the race and the transition carry
            // plain Edge pointers, hence the cast. The delay comes first in the result, the
            // reverse of the pair's order.
            const auto [edge, delay] = strategy.chooseAction(state, bound);
            return PendingStrategyAction{delay, const_cast<Edge*>(edge)};
        },
        [](StrategyInterface& strategy, ConcreteState& state) { return strategy.proposeDelay(state); },
        [](StrategyInterface& strategy) { strategy.beginRun(); }};
    return calls;
}

// Both pointers are kept without ownership and must outlive the generator. The settings are read
// at once, so neither pointer may be null.
TraceGenerator::TraceGenerator(System* system, const StatisticalSettings* settings):
    system{system}, settings{settings}
{
    acceptedStep = nextStep = settings->discretization;
    const std::size_t n = system->processCount();
    // One location with clock rates is enough to make nextDelay compute rates at each sampled
    // step, so the scan stops at the first. Without them, and without dynamic processes, the rates
    // stay at the 1.0 set below.
    for (std::size_t slot = 0; slot < n && !hasRateExpressions; ++slot) {
        if (const Process* process = system->getProcess(slot)) {
            for (const Location* location : process->locations) {
                if (location != nullptr && !location->clockRates.empty()) {
                    hasRateExpressions = true;
                    break;
                }
            }
        }
    }
    processSlots.resize(n);
    rates.assign(system->clockCount(), 1.0);
}

TraceGenerator::~TraceGenerator() = default;

// A null argument removes the strategy. The calls are checked before the member changes, so a
// refused strategy leaves the previous one in place.
void TraceGenerator::setStrategy(std::shared_ptr<StrategyInterface> given)
{
    if (given && !strategyCalls().complete()) {
        throw Bug("Strategies cannot be simulated by this build.");
    }
    strategy = std::move(given);
}

bool TraceGenerator::isReceiving(const Edge& edge) const
{
    // The last range holds the largest channel value the edge can name, and receiving is written
    // as a negative value. References {-3} make a receiver; {-3, 2} do not, since the edge may
    // also send, nor does an empty list, which stands for no synchronisation.
    const auto& ranges = edge.channelReferences.ranges();
    return !ranges.empty() && ranges.back().hi < 0;
}

bool TraceGenerator::namesUrgentChannel(int32_t sync) const
{
    if (sync == 0) {
        return false;
    }
    // The value is widened before its sign is flipped, because the smallest int32_t has no
    // positive counterpart. Channels count from 1, and a number beyond the last one is answered
    // with false.
    const int64_t c = sync < 0 ? -int64_t{sync} : int64_t{sync};
    return static_cast<std::size_t>(c) <= system->channelCount() && system->channel(static_cast<int32_t>(c)).urgent;
}

int32_t TraceGenerator::syncValue(const Edge& edge, EvaluationContext& context) const
{
    // The channel expression is evaluated in the given state, so the answer can differ between
    // calls: positive sends, negative receives, and 0 means no synchronisation.
    return edge.channel ? edge.channel->evaluate(context) : 0;
}

double TraceGenerator::weightOf(const Edge& edge, EvaluationContext& context) const
{
    if (!edge.weight) {
        return 1.0;
    }
    // The context is shared between evaluations. A double left over from an earlier expression
    // would otherwise be taken for this weight when the weight is an integer expression.
    context.clearDoubleResult();
    const int32_t value = edge.weight->evaluate(context);
    const double w = context.hasDoubleResult() ? context.getDoubleResult() : static_cast<double>(value);
    // A negative weight is refused like weights that sum to 0, not ignored.
    if (w < 0.0) {
        char text[64];
        std::snprintf(text, sizeof text, "%f", w);
        const std::string from = edge.source != nullptr ? qualifiedName(*system, *edge.source) : std::string{};
        const std::string to = edge.target != nullptr ? qualifiedName(*system, *edge.target) : std::string{};
        // The error points at the weight itself if its position is known, and otherwise at the
        // source location.
        QUILL::position_t at = edge.weightSource.get_position();
        if (at.isUnknown() && edge.source != nullptr) {
            at = edge.source->position;
        }
        throw NegativeBranchWeight(at, std::string{"Weight "} + text + " on " + from + "->" + to);
    }
    // NaN passes the test for negative weights and becomes 0 here, so that it cannot spoil the
    // sums the callers build.
    return w > 0.0 ? w : 0.0;
}

// ---- the race ----

std::pair<double, bool> TraceGenerator::nextDelay(ConcreteState& state)
{
    // The result pairs a delay with a flag: true means that time passes and nothing fires, false
    // that the process in winner moves after the delay. A true step can be a mere part of a longer
    // wait, after which the caller asks again.
    const std::size_t n = system->processCount();
    candidates.resize(n);
    processSlots.resize(n);
    if (views.size() != n) {
        views.assign(n, SlotView{});
    }
    // With no committed location counted in the system no slot can be in one, which saves looking
    // up every slot; flags left from before are cleared once.
    if (system->locations.committedCount() == 0) {
        if (slotsMayBeCommitted) {
            for (ProcessSlot& slot : processSlots) {
                slot.committed = false;
            }
            slotsMayBeCommitted = false;
        }
    } else {
        slotsMayBeCommitted = true;
        for (std::size_t i = 0; i < n; ++i) {
            const Location* location = i < state.locationCount() ? state.getLocation(i) : nullptr;
            processSlots[i].committed = location != nullptr && viewOf(i, location).committed;
        }
    }
    integrating = false;
    rates.resize(state.getClockCount(), 1.0);

    bool forced = false;
    delayBound = infinity;
    // A strategy edge chosen for right now forbids any delay, so the race is limited to events at
    // 0.
    if (strategy && pendingChoice.edge != nullptr && pendingChoice.delay == 0.0) {
        forced = true;
        delayBound = 0.0;
    }
    // Without a committed location or a strategy, the race's candidates are
    // those chooseProcess would find, collected while the slots are sampled.
    bool raced = false;
    std::size_t dueCount = 0;
    // stages[0] holds the rates at this instant.
    bool ratesOfNow = false;
    hybridWaiting = false;
    // Time stands still in a committed state, so nothing is sampled, and chooseProcess looks for
    // enabled edges instead.
    if (!state.hasCommitted()) {
        if (endlessSettled) {
            // The rest of a delay without end, at the rates it settled at.
            computeRates(state, rates);
            // The settled clocks get rate 0, and rateClocks is emptied so that edgeWindow finds no
            // guard clock among them and solves the guards as linear ones.
            for (const std::size_t c : settledClocks) {
                rates[c] = 0.0;
            }
            unitRates = false;
            rateClocks.clear();
        } else if (integrating || hasRateExpressions || !system->dynamicProcesses.empty()) {
            computeRates(state, rates);
            if (locationsNeedIntegration(state)) {
                integrating = true;
            }
            if (integrating && !forced) {
                // The rates of this instant are kept before adaptiveStep works on them, because
                // endlessDelaySettles is asked about them further down.
                stages[0] = rates;
                ratesOfNow = true;
                // The second value is the step to try next time. It stays in the member, so the
                // step length adapts across calls rather than starting again from the
                // discretization.
                std::tie(acceptedStep, nextStep) = adaptiveStep(state, nextStep, nextStep);
            }
        }
        const std::size_t statics = system->processes.size();
        // One window context for the planned samples of this step.
        PlanWindow windowContext(&state, rates.data());
        const bool planned = plansApply();
        // Stored delays were worked out with earlier slopes. While the slopes change, each slot
        // has to be sampled again.
        if (integrating) {
            for (ProcessSlot& slot : processSlots) {
                slot.delayValid = false;
            }
        }
        const std::size_t located = std::min(n, state.locationCount());
        Location* const* locations = state.locations();
        ProcessSlot* const slots = processSlots.data();
        SlotView* const slotViews = views.data();
        const int32_t* integers = state.integers();
        // The range from first to due lists the processes that can fire at the smallest delay so
        // far. With delays 3, 2, 2, all able to fire, it goes {0}, {1}, {1, 2}. A smaller delay of
        // a process that cannot fire empties the list, since its bound comes before the others'
        // events.
        double earliest = infinity;
        int64_t* const first = candidates.data();
        int64_t* due = first;
        for (std::size_t i = 0; i < located; ++i) {
            ProcessSlot& slot = slots[i];
            const Location* location = locations[i];
            if (location == nullptr) {
                forced = forced || (slot.delayValid && slot.delay == 0.0);
                continue;
            }
            if (slot.delayValid) {
                // A forced move found earlier in this step stays forced.
                forced = forced || slot.delay == 0.0;
            } else {
                const LocationPlan* plan = planned ? viewIn(slotViews[i], location).plan : nullptr;
                if (plan == nullptr) {
                    forced = sampleProcessDelay(state, i, forced);
                } else if (const std::size_t from = plan->wakeable ? plan->firstAwake(integers) : 0;
                           from != plan->race.size() || !plan->wakeable) {
                    forced = samplePlanned(state, i, forced, *plan, windowContext, from);
                } else {
                    // What samplePlanned finds when no integer guard holds.
                    slot.canFire = false;
                    // Infinity agrees with samplePlanned only for a location without a time bound
                    // of its own: with one, samplePlanned would also lower delayBound and answer
                    // that bound. A wakeable plan has to meet this.
                    slot.delay = infinity;
                }
                // Slots past the static processes are sampled again at every step, so their delays
                // are not marked as reusable.
                slot.delayValid = i < statics;
            }
            const double g = slot.delay;
            if (g < earliest) {
                earliest = g;
                due = first;
                if (slot.canFire) {
                    *due++ = static_cast<int64_t>(i);
                }
            } else if (g == earliest && slot.canFire) {
                *due++ = static_cast<int64_t>(i);
            }
        }
        for (std::size_t i = located; i < n; ++i) {
            forced = forced || (slots[i].delayValid && slots[i].delay == 0.0);
        }
        // With a strategy the list alone does not decide, because the strategy's own edge must
        // still be weighed against it in chooseProcess.
        raced = !strategy;
        dueCount = static_cast<std::size_t>(due - first);
    }
    if (raced && !forced) {
        strategyActed = false;
        // One candidate wins without a draw, as uniformUnsigned(0, 0) answers.
        winner = dueCount > 1   ? candidates[random.uniformUnsigned(0, static_cast<uint32_t>(dueCount - 1))]
                 : dueCount > 0 ? candidates[0]
                                : nobodyCanMove(state);
    } else {
        // A forced race also comes here: chooseProcess then starts its minimum at 0, so a process
        // with a later delay cannot become a candidate.
        winner = chooseProcess(state, forced);
    }
    strategyRecheck = false;
    std::pair<double, bool> step;
    // The nested call takes the settled branch, where ratesOfNow stays false. This condition then
    // fails, and the recursion goes one level deep at most.
    if (winner < 0 && integrating && ratesOfNow && endlessBound && !strategy &&
        (delayBound < infinity ? delayBound > 0.0 : endlessWatched || hybridWaiting) &&
        endlessDelaySettles(state, stages[0])) {
        // Nothing can move now and the clocks the rates read stand still: the
        // rest of the delay, to an invariant's bound or without end, is
        // linear, and the race is run again on it.
        endlessSettled = true;
        return nextDelay(state);
    }
    if (winner < 0) {
        // While integrating, the wait is cut to the accepted step, since the slopes hold no
        // further. With delayBound 5 and a step of 0.1, the answer is 0.1 and the rest is left to
        // later calls.
        step = {integrating ? std::min(delayBound, acceptedStep) : delayBound, true};
        // A strategy is asked again where the invariants stop time.
        strategyRecheck = strategy && step.first == delayBound && delayBound > 0.0 && delayBound < infinity;
    } else {
        const double d = processSlots[static_cast<std::size_t>(winner)].delay;
        // The winner's event lies beyond the integration step. Time advances by that step without
        // firing, and the race is run again from there with new rates.
        if (integrating && d > acceptedStep) {
            step = {acceptedStep, true};
        } else {
            if (integrating && d > 0.0 && d < acceptedStep) {
                // The event comes before the end of the integration step: advance
                // with the slopes of a step of exactly that length.
                refitStep(state, d);
            }
            step = {d, false};
        }
    }
    strategyWoken = false;
    // Being strictly earlier is required: when the wait ends at the very moment of a drawn event,
    // the event keeps the step.
    if (strategy && pendingChoice.edge == nullptr && strategyWake < step.first) {
        // The end of the wait the strategy proposed races the events drawn.
        if (integrating && strategyWake < acceptedStep) {
            refitStep(state, strategyWake);
        }
        step = {strategyWake, true};
        strategyRecheck = true;
        strategyWoken = true;
    } else if (strategy && pendingChoice.edge == nullptr && step.first > 0.0 && strategyWake == infinity) {
        // A strategy that waits is asked again when one of its edges opens.
        const double opening = controllableOpening(state);
        if (opening < step.first) {
            if (integrating && opening < acceptedStep) {
                refitStep(state, opening);
            }
            step = {opening, true};
            strategyRecheck = true;
        }
    }
    return step;
}

// Finds the smallest positive delay at which a controllable edge that does not just receive
// becomes enabled, or infinity if there is none. nextDelay cuts the wait there, so that the
// strategy can reconsider.
double TraceGenerator::controllableOpening(ConcreteState& state)
{
    double opening = infinity;
    if (state.hasCommitted()) {
        return opening;
    }
    const std::size_t n = std::min(system->processCount(), state.locationCount());
    for (std::size_t i = 0; i < n; ++i) {
        const Location* location = state.getLocation(i);
        if (location == nullptr) {
            continue;
        }
        for (const std::shared_ptr<Edge>& edge : outgoingEdgesOf(*location, *system)) {
            if (!edge->controllable || isReceiving(*edge)) {
                continue;
            }
            // The integer guard also tests the guard's clock comparisons.
            const TimeSet open = conjunctiveTruth(*edge->integerGuard, state, rates.data(), infinity) &
                                 delayTruth(*edge->clockGuard, state, rates.data(), infinity);
            bool attained = false;
            const double first = open.lowest(&attained);
            // An edge that is open already is left out: counting it would give an opening of 0 and
            // stop time. With x = 1 at rate 1, the guard x >= 3 opens at 2, while x > 3 opens just
            // past 2 by the strict margin.
            if (open.contains(0.0) || first == infinity) {
                continue;
            }
            // A strict guard holds only past its bound.
            opening = std::min(opening, attained ? first : first + DelayEvalContext::strictMargin);
        }
    }
    return opening;
}

// Stores the delay and canFire in the slot, lowers delayBound to what the location allows, and
// returns the forced flag, raised to true when an urgent edge decides. The flag passed in is
// handed on otherwise.
bool TraceGenerator::sampleProcessDelay(ConcreteState& state, std::size_t i, bool forced)
{
    const Location& location = *state.getLocation(i);
    if (const LocationPlan* plan = planOf(location)) {
        PlanWindow context(&state, rates.data());
        return samplePlanned(state, i, forced, *plan, context, 0);
    }
    ProcessSlot& slot = processSlots[i];
    DelayEvalContext context(&state, rates.data());
    double f = 0.0;
    double h = 0.0;
    bool unbounded = false;
    if (location.committed || location.urgent) {
        // Time may not pass in such a location, so f and h keep their 0, and a window must start
        // at 0 to be of use.
        delayBound = 0.0;
    } else {
        checkInvariant(location, context);
        f = context.upperDelay();
        unbounded = context.isUnbounded() && !context.isViolated();
        // A violated invariant leaves no time at all, which h expresses as 0, while f keeps the
        // bound the context reports.
        h = context.isViolated() ? 0.0 : context.upperDelay();
        delayBound = std::min(delayBound, h);
    }

    slot.canFire = false;
    double t = infinity;
    windows.clear();
    int32_t previous = 0;
    for (const std::shared_ptr<Edge>& edge : outgoingEdgesOf(location, *system)) {
        const Edge& e = *edge;
        // Controllable edges belong to the strategy. They enter the race through pendingChoice and
        // must not be drawn here as well.
        if (strategy && e.controllable) {
            continue;
        }
        // Edges of one branch point share a nonzero number and have the same guard window, so the
        // first stands for them. This relies on the edges of a group being neighbours in the list.
        if (e.branch != 0 && e.branch == previous) {
            continue;
        }
        previous = e.branch;
        if (isReceiving(e)) {
            continue;
        }
        const auto [lo, hi] = edgeWindow(e, context, h);
        if (lo > hi) {
            // A window whose start exceeds its end is edgeWindow's way of saying that the edge
            // cannot be taken.
            continue;
        }
        windows.insert(lo, hi);
        if (namesUrgentChannel(syncValue(e, context))) {
            // An urgent edge that is enabled now ends the sampling: the process moves at 0,
            // whatever its remaining edges allow.
            if (lo == 0.0) {
                slot.delay = 0.0;
                return true;
            }
            t = std::min(h, lo);
        }
    }

    return drawDelay(slot, location, context, f, h, unbounded, t, forced, nullptr);
}

// The steps, and the random numbers drawn, must stay in line with sampleProcessDelay and
// drawDelay; a change in one belongs in the other. The index from may be at most the size of
// plan.race, and 0 tests all of its edges.
bool TraceGenerator::samplePlanned(ConcreteState& state, std::size_t i, bool forced, const LocationPlan& plan,
                                   PlanWindow& context, std::size_t from)
{
    // sampleProcessDelay with the plan's tests in place of the expressions;
    // the context, over the state and the rates, is as new once reset.
    ProcessSlot& slot = processSlots[i];
    const int32_t* integers = state.integers();
    // The edges before `from` add no window: their integer guards fail.
    const uint32_t* race = plan.race.data() + from;
    const uint32_t* const raceEnd = plan.race.data() + plan.race.size();
    context.reset();
    context.clearDoubleResult();
    double f = 0.0;
    double h = 0.0;
    bool unbounded = false;
    if (plan.committed || plan.urgent) {
        delayBound = 0.0;
    } else {
        // The invariant must hold now and also yields the latest moment at which it still does:
        // with x = 1 at rate 1, x <= 5 gives an upper delay of 4.
        if (plan.invariant != nullptr && !context.tightenPlanned(plan.invariant, plan.invariantSize)) {
            throw ViolatedInvariantError(state.getLocation(i)->invariant->getPosition(), "", -1);
        }
        f = context.upperDelay();
        unbounded = context.isUnbounded() && !context.isViolated();
        h = context.isViolated() ? 0.0 : context.upperDelay();
        delayBound = std::min(delayBound, h);
    }

    slot.canFire = false;
    double t = infinity;
    // The windows while there is at most one, kept here rather than in
    // `windows`, which takes them from the second on.
    std::size_t count = 0;
    double firstLo = 0.0;
    double firstHi = 0.0;
    for (; race != raceEnd; ++race) {
        const EdgePlan& e = plan.edges[*race];
        // The bounds of the invariant or of the previous edge are dropped before each guard. They
        // were copied to f and h above, so nothing is lost.
        context.reset();
        if (!e.integerGuardIgnoringClocks(integers)) {
            continue;
        }
        const bool holds = e.clockGuard == nullptr || context.tightenPlanned(e.clockGuard, e.clockGuardSize);
        double lo = 0.0;
        double hi = 0.0;
        // Enabled now: the window starts at 0, and for an urgent edge it shrinks to the single
        // point 0, which returns a forced move below. The next case is a guard that fails now but
        // opens after some delay; what is left cannot open by waiting.
        if (holds && context.lowerDelay() <= 0.0) {
            slot.canFire = true;
            if (e.urgent) {
                slot.delay = 0.0;
            } else {
                std::tie(lo, hi) = context.window();
            }
        } else if (context.lowerDelay() > 0.0 && !context.isViolated()) {
            slot.canFire = true;
            std::tie(lo, hi) = context.window();
        } else {
            continue;
        }
        if (lo > hi) {
            continue;
        }
        if (count == 0) {
            firstLo = lo;
            firstHi = hi;
            count = 1;
        } else {
            // The second window moves the first into the list, which is cleared at this point and
            // not earlier, so a slot with one window leaves the list untouched.
            if (count == 1) {
                windows.clear();
                windows.insert(firstLo, firstHi);
                count = 2;
            }
            windows.insert(lo, hi);
        }
        if (e.urgent) {
            if (lo == 0.0) {
                slot.delay = 0.0;
                return true;
            }
            t = std::min(h, lo);
        }
    }
    // Without a window the slot offers the invariant's bound as its delay, or infinity. If canFire
    // is false, it can thereby stop time in the race but not win it.
    if (count == 0) {
        slot.delay = f;  // as drawDelay would, without the call
        return forced;
    }
    if (count > 1) {
        return drawDelay(slot, *state.getLocation(i), context, f, h, unbounded, t, forced, &plan);
    }
    // drawDelay on the one window [firstLo, firstHi].
    if (!(firstLo < largest) || firstLo > delayBound) {
        slot.delay = f;
        return forced;
    }
    const double g = firstLo;
    // Under an invariant the delay is uniform from the window's start to h. With h = 4 and a
    // window from 2, it falls in [2, 4]; the upper limit is moved up by one step so that 4 itself
    // can be drawn. A window that starts at h needs no draw.
    if (!unbounded) {
        if (g == h) {
            slot.delay = g;
            return forced;
        }
        slot.delay = drawWithinOne(firstLo, firstHi, t, h, [&](double lo) {
            return random.uniformReal(lo, nextUpFinite(h));
        });
        return forced;
    }
    if (t <= g) {
        slot.delay = t;
        return true;
    }
    // Without an upper bound the delay is exponential, counted from the window's start: start 2
    // and a sample of 1.3 give 3.3. A rate that is not positive draws nothing and leaves t, which
    // is infinity if no urgent edge set it.
    const double rate = plan.rateKnown ? plan.rate : exponentialRateOf(*state.getLocation(i), *system, context);
    if (!(rate > 0.0)) {
        slot.delay = t;
        return forced;
    }
    slot.delay = drawWithinOne(firstLo, firstHi, t, h, [&](double lo) { return lo + random.exponential(rate); });
    return forced;
}

// Turns the windows collected by the caller in the member windows into one delay, clipping that
// list on the way, so it has to be filled anew for each slot. The return value is true if the
// urgent moment t comes no later than the first window.
bool TraceGenerator::drawDelay(ProcessSlot& slot, const Location& location, DelayEvalContext& context, double f,
                               double h, bool unbounded, double t, bool forced, const LocationPlan* plan)
{
    // The test for an empty list comes first because the other two read the front window.
    if (windows.empty() || !(windows.front().lo < largest) || windows.front().lo > delayBound) {
        slot.delay = f;
        return forced;
    }
    const double g = windows.front().lo;
    if (!unbounded) {
        if (g == h) {
            slot.delay = g;
            return forced;
        }
        slot.delay = drawWithin(windows, t, h, [&](double from) {
            return random.uniformReal(from, nextUpFinite(h));
        });
        return forced;
    }
    if (t <= g) {
        slot.delay = t;
        return true;
    }
    // The plan's rate is used if it is known; otherwise the location's rate is evaluated in the
    // current state.
    const double rate = plan != nullptr && plan->rateKnown ? plan->rate : exponentialRateOf(location, *system, context);
    if (!(rate > 0.0)) {
        slot.delay = t;
        return forced;
    }
    slot.delay = drawWithin(windows, t, h, [&](double from) { return from + random.exponential(rate); });
    return forced;
}

std::pair<double, double> TraceGenerator::edgeWindow(const Edge& edge, EvaluationContext& context, double bound)
{
    constexpr std::pair<double, double> none{1.0, 0.0};
    // The cast is unchecked, so callers must pass a DelayEvalContext even though the parameter's
    // type admits any context.
    auto& window = static_cast<DelayEvalContext&>(context);
    window.reset();
    if (!edge.evalIntegerGuard(window)) {
        return none;
    }
    ProcessSlot& slot = processSlots[static_cast<std::size_t>(edge.process->getIndex())];
    // The guard's bounds can be computed directly only if it is solvable and none of its clocks is
    // among rateClocks. Any other guard can merely be tested at this instant.
    if (edge.clockGuard->isSolvable() && !meets(edge.guardClocks, rateClocks)) {
        if (edge.evalClockGuard(window) && window.lowerDelay() <= 0.0) {
            slot.canFire = true;
            if (namesUrgentChannel(syncValue(edge, window))) {
                slot.delay = 0.0;
                return {0.0, 0.0};
            }
            return window.window();
        }
        if (window.lowerDelay() > 0.0 && !window.isViolated()) {
            slot.canFire = true;
            return window.window();
        }
        return none;
    }
    // A general hybrid guard: only an urgent synchronisation can take it in time.
    integrating = true;
    if (!edge.evalClockGuard(window)) {
        // The guard fails now but may come to hold as its clocks move. The flag makes nextDelay
        // ask whether those clocks settle.
        hybridWaiting = true;
        return none;
    }
    slot.canFire = true;
    // With time left to pass, nothing says when such an edge would be taken, so this is an error.
    // At bound 0 no delay has to be chosen and the edge is accepted.
    if (bound > 0.0 && !namesUrgentChannel(syncValue(edge, window))) {
        slot.delay = bound;
        throw CannotEvaluateExpression("A general hybrid guard is enabled without urgent synchronisation",
                                       edge.clockGuard->getPosition(), "", -1);
    }
    if (window.lowerDelay() == 0.0) {
        slot.delay = 0.0;
        return {0.0, 0.0};
    }
    return {window.lowerDelay(), window.upperDelay()};
}

// Returns the index of the process that moves next, or -1 when time just passes. Ties are broken
// at random, and the strategy's edge counts as one more contender. On return, strategyActed tells
// chooseTransition whether that edge won.
int64_t TraceGenerator::chooseProcess(ConcreteState& state, bool forced)
{
    strategyActed = false;
    double b = forced ? 0.0 : infinity;
    std::size_t d = 0;
    const bool committedState = state.hasCommitted();
    const std::size_t n = std::min(processSlots.size(), state.locationCount());
    // A slot adds itself at most once, so one entry per slot is enough for the writes below.
    candidates.resize(std::max(candidates.size(), processSlots.size()));
    for (std::size_t i = 0; i < n; ++i) {
        const Location* location = state.getLocation(i);
        if (location == nullptr) {
            continue;
        }
        ProcessSlot& slot = processSlots[i];
        const LocationPlan* plan = slot.committed ? planOf(*location) : nullptr;
        if (plan != nullptr) {
            for (const EdgePlan& p : plan->edges) {
                const auto& references = p.edge->channelReferences.ranges();
                // An edge that names no positive channel value cannot start a transition, so it
                // does not make its process a candidate. An edge without references can.
                if (!references.empty() && references.back().hi <= 0) {
                    continue;
                }
                if (p.integerGuardHolds(state) && p.clockGuardHolds(state)) {
                    slot.delay = 0.0;
                    candidates[d++] = static_cast<int64_t>(i);
                    // One enabled edge makes the process a candidate; a second would list it twice
                    // and raise its chance. Which edge is taken is drawn later.
                    break;
                }
            }
        } else if (slot.committed) {
            ConcreteEvalContext context(&state);
            for (const std::shared_ptr<Edge>& edge : outgoingEdgesOf(*location, *system)) {
                if (strategy && edge->controllable) {
                    continue;
                }
                const auto& references = edge->channelReferences.ranges();
                if (!references.empty() && references.back().hi <= 0) {
                    continue;
                }
                if (edge->evalIntegerGuard(context) && edge->evalClockGuard(context)) {
                    slot.delay = 0.0;
                    candidates[d++] = static_cast<int64_t>(i);
                    break;
                }
            }
        } else if (!committedState) {
            // In a committed state the other processes have to wait, so their delays are not
            // compared at all.
            const double g = slot.delay;
            if (g < b) {
                b = g;
                d = 0;
                if (slot.canFire) {
                    candidates[d++] = static_cast<int64_t>(i);
                }
            } else if (g == b && slot.canFire) {
                candidates[d++] = static_cast<int64_t>(i);
            }
        }
    }
    auto randomCandidate = [&] {
        // Needs d > 0, since d - 1 would wrap around for an empty list; the callers below test
        // that first.
        return candidates[random.uniformUnsigned(0, static_cast<uint32_t>(d - 1))];
    };
    const Edge* r = strategy ? pendingChoice.edge : nullptr;
    if (r == nullptr) {
        return d > 0 ? randomCandidate() : nobodyCanMove(state);
    }
    const double e = pendingChoice.delay;
    // In a committed state the strategy's edge can go next only if it leaves a committed location
    // itself.
    const bool strategyMayAct = !committedState || r->source->committed;
    if (b < e) {
        if (d > 0) {
            return randomCandidate();
        }
        return strategyMayAct ? takeStrategyEdge(e) : nobodyCanMove(state);
    }
    if (!strategyMayAct) {
        return d > 0 ? randomCandidate() : nobodyCanMove(state);
    }
    if (b > e || d == 0) {
        return takeStrategyEdge(forced || r->source->committed ? 0.0 : e);
    }
    // A tie: the strategy wins with probability 1 / (d + 1).
    const uint32_t k = random.uniformUnsigned(0, static_cast<uint32_t>(d));
    // With d = 2 the draw is 0, 1 or 2, and 2 gives the move to the strategy. Otherwise a second
    // draw picks a process, so all three contenders end up with probability 1/3.
    if (k == d) {
        return takeStrategyEdge(e);
    }
    return randomCandidate();
}

int64_t TraceGenerator::takeStrategyEdge(double delay)
{
    strategyActed = true;
    const auto p = static_cast<std::size_t>(pendingChoice.edge->process->getIndex());
    // nextDelay reads the winner's delay from its slot, so the strategy's delay replaces the one
    // sampled there.
    processSlots[p].delay = delay;
    return static_cast<int64_t>(p);
}

int64_t TraceGenerator::nobodyCanMove(ConcreteState& state)
{
    const std::size_t n = std::min(processSlots.size(), state.locationCount());
    for (std::size_t i = 0; i < n; ++i) {
        if (state.getLocation(i) != nullptr) {
            // Delays kept from earlier steps did not lower delayBound in this one, so the slots
            // are folded in before the test. The result -1 lets time pass up to that bound; a
            // bound of 0 with nobody able to move is a time lock.
            delayBound = std::min(delayBound, processSlots[i].delay);
        }
    }
    if (delayBound != 0.0) {
        return -1;
    }
    throw timeLockError(*system, state, -1);
}

// Tests the guards in the state as it is, so the delay answered by nextDelay must have passed
// already. A win of the strategy skips the draw and answers its edge.
Edge* TraceGenerator::chooseTransition(ConcreteState& state)
{
    chosenEdge = nullptr;
    chosenEdgePlan = nullptr;
    if (strategyActed) {
        return pendingChoice.edge;
    }
    // Three buffers describe the groups: edges and their plans run in parallel, and groupStarts
    // marks where each group begins. An edge A, a branch B1, B2 and an edge C give {A, B1, B2, C}
    // with starts {0, 1, 3}.
    groupEdges.clear();
    groupPlans.clear();
    groupStarts.clear();
    // Made only where expressions are evaluated: off a plan, or for weights.
    std::optional<ConcreteEvalContext> evaluation;
    const auto context = [&]() -> ConcreteEvalContext& {
        if (!evaluation) {
            evaluation.emplace(&state);
        }
        return *evaluation;
    };
    const Location* location = nullptr;
    if (winner >= 0 && static_cast<std::size_t>(winner) < state.locationCount()) {
        location = state.getLocation(static_cast<std::size_t>(winner));
    }
    const LocationPlan* plan = location != nullptr ? planOf(*location) : nullptr;
    // An edge of a branch point stands for its whole group: the group's first
    // edge decides by its clock guard, the others follow it.
    int32_t previous = 0;
    const auto consider = [&](Edge* e, const EdgePlan* planned, auto&& clockGuardHolds) {
        if (e->branch != 0 && e->branch == previous) {
            // The branch number is remembered even if the first edge's clock guard failed, so
            // later members are not taken for a new group. They join only when the last stored
            // group is theirs.
            if (!groupStarts.empty() && groupEdges.back()->branch == e->branch) {
                groupEdges.push_back(e);
                groupPlans.push_back(planned);
            }
            return;
        }
        if (e->branch != 0) {
            previous = e->branch;
        }
        if (clockGuardHolds()) {
            groupStarts.push_back(groupEdges.size());
            groupEdges.push_back(e);
            groupPlans.push_back(planned);
        }
    };
    // The chosen edge, with its plan for completeTransition.
    const auto choose = [&](std::size_t k) {
        chosenEdge = groupEdges[k];
        chosenEdgePlan = groupPlans[k];
        return groupEdges[k];
    };
    if (plan != nullptr) {
        for (const EdgePlan& p : plan->edges) {
            // Receiving edges have a negative sync and are left to completeTransition, as they
            // cannot start a transition.
            if (p.integerGuardHolds(state) && p.sync >= 0) {
                consider(p.edge, &p, [&] { return p.clockGuardHolds(state); });
            }
        }
    } else if (location != nullptr) {
        for (const std::shared_ptr<Edge>& edge : outgoingEdgesOf(*location, *system)) {
            Edge* e = edge.get();
            if (strategy && e->controllable) {
                continue;
            }
            if (e->evalIntegerGuard(context()) && syncValue(*e, context()) >= 0) {
                consider(e, nullptr, [&] { return e->evalClockGuard(context()); });
            }
        }
    }
    if (groupStarts.empty()) {
        // An edge the strategy chose for this very moment can still be taken when the process
        // offers none of its own.
        if (pendingChoice.edge != nullptr && pendingChoice.delay == 0.0) {
            return pendingChoice.edge;
        }
        throw timeLockError(*system, state, winner);
    }
    for (;;) {
        const std::size_t groups = groupStarts.size();
        // Groups are equally likely whatever their size; weights matter within a group only. For A
        // beside a branch with weights 1 and 3, the chances are 1/2, 1/8 and 3/8.
        const std::size_t g = groups > 1 ? random.uniformUnsigned(0, static_cast<uint32_t>(groups - 1)) : 0;
        const std::size_t begin = groupStarts[g];
        const std::size_t end = g + 1 < groups ? groupStarts[g + 1] : groupEdges.size();
        if (end - begin == 1) {
            return choose(begin);
        }
        weights.clear();
        double sum = 0.0;
        for (std::size_t k = begin; k < end; ++k) {
            weights.push_back(weightOf(*groupEdges[k], context()));
            sum += weights.back();
        }
        if (!(sum > 0.0)) {
            const Location* source = state.getLocation(static_cast<std::size_t>(groupEdges[begin]->process->getIndex()));
            throw NonPositiveSumOfWeights(source != nullptr ? source->position : QUILL::position_t{});
        }
        // The limit lies one step above the sum so that the sum itself can be drawn. With weights
        // 0, 2 and 3, a draw of 1.5 takes the second edge; skipping zero weights keeps a draw of 0
        // from taking the first.
        const double u = random.uniformReal(0.0, nextUp(sum));
        double total = 0.0;
        for (std::size_t k = begin; k < end; ++k) {
            if (weights[k - begin] > 0.0) {
                total += weights[k - begin];
                if (u <= total) {
                    return choose(k);
                }
            }
        }
        // Rounding left the draw above the total: this group is given up.
        groupEdges.erase(groupEdges.begin() + static_cast<std::ptrdiff_t>(begin),
                         groupEdges.begin() + static_cast<std::ptrdiff_t>(end));
        groupPlans.erase(groupPlans.begin() + static_cast<std::ptrdiff_t>(begin),
                         groupPlans.begin() + static_cast<std::ptrdiff_t>(end));
        groupStarts.erase(groupStarts.begin() + static_cast<std::ptrdiff_t>(g));
        for (std::size_t k = g; k < groupStarts.size(); ++k) {
            // The later groups moved forward by the length of the erased one, so their starts must
            // follow.
            groupStarts[k] -= end - begin;
        }
        if (groupStarts.empty()) {
            throw timeLockError(*system, state, winner);
        }
    }
}

// Builds the null-terminated list: the chosen edge first, then the receivers in process order. The
// pointer leads into the member transition and holds until the next call.
Edge* const* TraceGenerator::completeTransition(ConcreteState& state, Edge* chosen)
{
    transition.clear();
    transitionPlans.clear();
    transition.push_back(chosen);
    // The stored plan belongs to the edge chooseTransition drew. An edge from the strategy is
    // looked up through its source location instead.
    const EdgePlan* chosenPlan = chosen == chosenEdge ? chosenEdgePlan : nullptr;
    if (chosenPlan == nullptr && chosen->source != nullptr) {
        if (const LocationPlan* sourcePlan = plans.of(*chosen->source)) {
            chosenPlan = sourcePlan->planOf(*chosen);
        }
    }
    transitionPlans.push_back(chosenPlan);
    // Made only where an expression is evaluated: off a plan.
    std::optional<ConcreteEvalContext> evaluation;
    const auto context = [&]() -> ConcreteEvalContext& {
        if (!evaluation) {
            evaluation.emplace(&state);
        }
        return *evaluation;
    };
    const int32_t c = chosenPlan != nullptr ? chosenPlan->sync : syncValue(*chosen, context());
    // A positive value sends, and every other process with an enabled edge on -c takes part.
    // Without receivers the sender goes alone.
    if (c > 0) {
        const auto sender = static_cast<std::size_t>(chosen->process->getIndex());
        const std::size_t n = std::min(system->processCount(), state.locationCount());
        for (std::size_t j = 0; j < n; ++j) {
            const Location* location = state.getLocation(j);
            if (j == sender || location == nullptr) {
                continue;
            }
            const LocationPlan* plan = plans.of(*location);
            // The receives mask has one bit per channel, so channel 5 is tested at bit 5. Shifting
            // by 64 or more is undefined, so larger numbers use the location's own set.
            const bool names = plan != nullptr && c < 64 ? ((plan->receives >> c) & 1) != 0
                                                         : location->syncChannels.contains(-c);
            if (!names) {
                continue;
            }
            if (plan != nullptr) {
                for (const EdgePlan& p : plan->edges) {
                    if (p.sync != -c || !p.integerGuardHolds(state) || !p.clockGuardHolds(state)) {
                        continue;
                    }
                    // Processes are visited in order and the sender is skipped, so a second
                    // enabled receiver of the same process finds its predecessor at the back of
                    // the list. Two such edges are an error, not a random choice.
                    if (transition.back()->process == p.edge->process) {
                        throw NonDeterministicInputs(p.edge->syncSource.get_position(), p.edge->getSyncText());
                    }
                    transition.push_back(p.edge);
                    transitionPlans.push_back(&p);
                }
                continue;
            }
            for (const std::shared_ptr<Edge>& edge : outgoingEdgesOf(*location, *system)) {
                Edge* f = edge.get();
                if (syncValue(*f, context()) != -c || !f->evalIntegerGuard(context()) ||
                    !f->evalClockGuard(context())) {
                    continue;
                }
                if (transition.back()->process == f->process) {
                    throw NonDeterministicInputs(f->syncSource.get_position(), f->getSyncText());
                }
                transition.push_back(f);
                // A null entry keeps the plans in step with the edges; applyPlannedUpdates uses
                // one index for both.
                transitionPlans.push_back(nullptr);
            }
        }
    }
    transition.push_back(nullptr);
    return transition.data();
}

// All locations move first, then the updates run in edge order, and the invariants are checked
// last, in the finished state. An invariant that fails throws after the state has changed, so the
// state is not rolled back.
void TraceGenerator::fireTransition(ConcreteState& state, EvaluationContext& context, Edge* const* edges)
{
    const std::size_t n = system->processCount();
    if (processSlots.size() < n) {
        processSlots.resize(n);
    }
    if (views.size() < n) {
        views.resize(n);
    }
    bool touched = false;
    for (Edge* const* e = edges; *e != nullptr; ++e) {
        const auto p = static_cast<std::size_t>((*e)->process->getIndex());
        // The process has left the location its delay was drawn for, so the delay must be sampled
        // again.
        processSlots[p].delayValid = false;
        state.setLocation(p, (*e)->target);
        processSlots[p].committed = (*e)->target->committed;
        touched = touched || (*e)->writesShared;
        // The views of the other slots still show their locations.
        viewIn(views[p], (*e)->target);
    }
    applyPlannedUpdates(state, context, edges);
    // The context for the invariants without a plan, made when one is met.
    std::optional<ConcreteEvalContext> check;
    const unsigned shared = touched ? 1u : 0u;
    const std::size_t count = std::min(n, state.locationCount());
    Location* const* locations = state.locations();
    ProcessSlot* const slots = processSlots.data();
    SlotView* const slotViews = views.data();
    for (std::size_t i = 0; i < count; ++i) {
        const Location* location = locations[i];
        ProcessSlot& slot = slots[i];
        if (location == nullptr) {
            if (touched) {
                slot.delayValid = false;
            }
            continue;
        }
        const SlotView& view = viewIn(slotViews[i], location);
        // One branch, seldom taken, on flags that vary from slot to slot.
        const unsigned valid = slot.delayValid ? 1u : 0u;
        // A slot whose delay is still valid is skipped unless its view asks for a check every
        // time. The valid flag is flipped by the xor, so checkedWhenStale counts just for slots
        // without a valid delay.
        if ((view.checkedAlways | (view.checkedWhenStale & (valid ^ 1u))) != 0) {
            if (view.plan != nullptr) {
                const LocationPlan& plan = *view.plan;
                // The quick test settles the common case. If it fails, the full check decides and
                // throws if the invariant is really violated.
                if (!holdPlainly(state.clockValues(), plan.invariant, plan.invariantSize)) {
                    checkPlannedInvariant(*location, view.plan, state, context);
                }
            } else {
                if (!check) {
                    check.emplace(&state);
                }
                checkInvariant(*location, *check);
            }
        }
        // A delay is kept unless some edge of this transition writes shared data and the location
        // reads it. With both bits set the mask is 0 and the slot goes stale; a slot that was
        // stale already stays so.
        slot.delayValid = (valid & ~(shared & view.readsShared)) != 0;
    }
}

// Runs the updates edge by edge, so that a receiver sees what the sender stored. Known stores are
// written directly, and the rest goes through the update expression.
void TraceGenerator::applyPlannedUpdates(ConcreteState& state, EvaluationContext& context, Edge* const* edges)
{
    // Stores go straight to the state only where the update would run in a
    // plain context over it, without hooks around the updates.
    if (system->modestUpdates || system->beforeUpdate || system->afterUpdate ||
        typeid(context) != typeid(ConcreteEvalContext) || context.getConcreteState() != &state) {
        system->applyUpdates(context, edges);
        return;
    }
    // The plans completeTransition found, when these are its edges.
    const EdgePlan* const* known =
        edges == transition.data() && transitionPlans.size() + 1 == transition.size() ? transitionPlans.data() : nullptr;
    // The edge list ends with null while the plans have no such entry, hence the sizes differing
    // by one above.
    for (Edge* const* e = edges; *e != nullptr; ++e) {
        const Edge& edge = **e;
        if (!edge.update) {
            continue;
        }
        const EdgePlan* p = nullptr;
        if (known != nullptr) {
            p = known[e - edges];
        } else if (const LocationPlan* plan = edge.source != nullptr ? plans.of(*edge.source) : nullptr) {
            p = plan->planOf(edge);
        }
        // When apply refuses, the whole update is evaluated from its start, so apply must not
        // leave part of its stores behind.
        if (p == nullptr || !p->storesKnown || !p->stores.apply(state.integers(), state.clockValues())) {
            // The code runs it, or meets the value a variable refuses.
            edge.update->evaluate(context);
        }
    }
}

void TraceGenerator::checkPlannedInvariant(const Location& location, const LocationPlan* plan, ConcreteState& state,
                                           EvaluationContext& context)
{
    // Without a plan the invariant expression is evaluated. With one, a missing invariant holds
    // trivially, and location.invariant is read solely when the plan has one.
    if (plan == nullptr) {
        checkInvariant(location, context);
    } else if (plan->invariant != nullptr && !state.tighten(plan->invariant, plan->invariantSize)) {
        throw ViolatedInvariantError(location.invariant->getPosition(), "", -1);
    }
}

// Asks the strategy for its next edge and delay. Without a strategy, or when it names no edge, the
// default action comes back and the delay it gave is dropped.
PendingStrategyAction TraceGenerator::strategyChoice(ConcreteState& state, double bound)
{
    PendingStrategyAction result;
    if (!strategy) {
        return result;
    }
    const PendingStrategyAction asked = strategyCalls().chooseAction(*strategy, state, bound);
    if (asked.edge == nullptr) {
        return result;
    }
    result = asked;
    const Edge& chosen = *asked.edge;
    // An edge outside a branch point is taken as it is. Within one, the strategy decides on the
    // group and the weights decide which edge is taken, at the strategy's delay.
    if (chosen.branch == 0) {
        return result;
    }
    const Location* location = state.getLocation(static_cast<std::size_t>(chosen.process->getIndex()));
    if (location == nullptr) {
        return result;
    }
    ConcreteEvalContext context(&state);
    // These buffers are shared with chooseTransition, which clears them for itself, so neither may
    // count on their contents after the other has run.
    groupEdges.clear();
    weights.clear();
    double sum = 0.0;
    for (const std::shared_ptr<Edge>& edge : outgoingEdgesOf(*location, *system)) {
        // The whole outgoing list is searched, so the members of the group need not be neighbours
        // here.
        if (edge->controllable && edge->branch == chosen.branch) {
            const double w = weightOf(*edge, context);
            if (w > 0.0) {
                groupEdges.push_back(edge.get());
                weights.push_back(w);
                sum += w;
            }
        }
    }
    if (!(sum > 0.0)) {
        throw NonPositiveSumOfWeights(location->position);
    }
    const double u = random.uniformBelow(sum);
    double total = 0.0;
    for (std::size_t k = 0; k < groupEdges.size(); ++k) {
        total += weights[k];
        // With weights 1 and 3, a draw of 1.5 passes the total 1 and stops at 4, the second edge.
        // If rounding lets the draw pass the last total, the edge named by the strategy stays.
        if (u <= total) {
            result.edge = groupEdges[k];
            break;
        }
    }
    return result;
}
