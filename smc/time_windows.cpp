// The server's concrete simulation on TraceGenerator: edge windows swept up
// to a horizon, their restriction to a strategy, and the user's successor
// step.

#include "smc/time_windows.h"

#include "engine/filters/strategy_interface.h"
#include "engine/options/option_settings.h"
#include "smc/location_lookups.h"
#include "smc/simulation_errors.h"
#include "smc/trace_generator.h"
#include "system/concrete_state.h"
#include "system/edge.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/expression.h"
#include "system/location.h"
#include "system/process.h"
#include "system/system.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

/// Rounds of the integration sweep and questions to a strategy, at most: a
/// huge horizon or a strategy answering validFor 0 ends with what was found.
constexpr int sweepRoundLimit = 100000;
constexpr int strategyRoundLimit = 100000;
/// The least step between two questions to a strategy.
constexpr double strategyStep = 2e-6;

/// The guard's own position, or the guard label's where the compiled part
/// carries none.
QUILL::position_t guardPosition(const Edge& edge, const Expression& guard)
{
    const QUILL::position_t own = guard.getPosition();
    return own.isUnknown() && !edge.guardSource.empty() ? edge.guardSource.get_position() : own;
}

// Walks two interval lists that must each be in increasing order. Ends are closed, so lists
// touching in one point give that point. [0,4], [6,9] with [3,7] gives [3,4] and [6,7].
DelayIntervals intersect(const DelayIntervals& a, const DelayIntervals& b)
{
    DelayIntervals out;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const double lo = std::max(a[i].lo, b[j].lo);
        const double hi = std::min(a[i].hi, b[j].hi);
        if (lo <= hi) {
            out.insert(lo, hi);
        }
        // The interval that ends first cannot meet anything further in the other list, so that one
        // is left behind.
        if (b[j].hi < a[i].hi) {
            ++j;
        } else {
            ++i;
        }
    }
    return out;
}

}  // namespace

// Collects the delays after which edges leaving the current locations can be taken. The sweep
// works on a copy of the state: a round finds windows relative to its own start, stores them as
// delays from the given state, and then advances the copy. Without integration a single round
// covers the whole bound.
EdgeWindows TraceGenerator::edgeTimeWindows(const ConcreteState& state, double horizon)
{
    acceptedStep = nextStep = settings->discretization;
    ConcreteState w{state};
    storeFirstStage(w);
    integrating = needsIntegration(w);
    const double bound = invariantDelayBound(w);

    EdgeWindows entries;
    IntervalList senders;
    const double t0 = w.clockValues()[1];
    const std::size_t statics = std::min(system->processes.size(), w.locationCount());
    for (std::size_t i = 0; i < statics; ++i) {
        const Location* location = w.getLocation(i);
        if (location == nullptr) {
            continue;
        }
        // The channels of the current locations are gathered in full before the sweep, since a
        // receiving edge may depend on a process that comes later in the list.
        senders.unite(location->syncChannels);
        for (const std::shared_ptr<Edge>& edge : outgoingEdgesOf(*location, *system)) {
            entries.push_back(EdgeWindow{edge.get(), location->committed, {}});
        }
    }

    // The horizon limits the integrating sweep; otherwise the invariant bound alone does.
    double budget = integrating ? std::min(horizon, bound) : bound;
    for (int round = 0; round < sweepRoundLimit; ++round) {
        const double now = w.clockValues()[1];
        storeFirstStage(w);
        std::tie(acceptedStep, nextStep) = adaptiveStep(w, nextStep, nextStep);
        // Reaches 1e-9 past the step, so windows of neighbouring rounds overlap instead of leaving
        // a gap through rounding.
        double t = integrating ? std::min(acceptedStep + 1e-9, budget) : budget;
        for (std::size_t i = 0; i < statics; ++i) {
            const Location* location = w.getLocation(i);
            if (location == nullptr || !location->invariant) {
                continue;
            }
            DelayEvalContext context(&w, rates.data());
            if (location->invariant->evaluate(context) == 0) {
                return {};
            }
            // No edge can be taken after the earliest invariant runs out, so the smallest upper
            // delay limits this round's windows.
            t = std::min(t, context.upperDelay());
        }
        for (EdgeWindow& entry : entries) {
            const Edge& edge = *entry.edge;
            const auto& references = edge.channelReferences.ranges();
            // A negative reference is looked up among the senders by its positive value, -3 as 3.
            // The negation is done in 64 bits because that of the smallest 32-bit number does not
            // fit in 32.
            if (!references.empty() && references.front().lo < 0 &&
                !senders.contains(static_cast<int32_t>(-int64_t{references.front().lo}))) {
                continue;  // nobody can send on its channel
            }
            DelayEvalContext context(&w, rates.data());
            const auto [lo, hi] = edgeWindow(edge, context, t);
            // Negated so that a NaN end is skipped along with an empty window.
            if (!(lo <= hi)) {
                continue;
            }
            // On a copy, clocks the update assigns keep their new value
            // whenever the edge is taken, so they stand still in the window
            // of the target's invariant.
            ConcreteState after{w};
            // A copy, so that rates changed while evaluating this edge do not reach the edges
            // after it.
            std::vector<double> afterRates = rates;
            RateResetContext arrival(&after, afterRates.data());
            // The update goes before the target's invariant, which has to be judged on the values
            // the edge leaves behind.
            if (edge.update) {
                edge.update->evaluate(arrival);
            }
            const bool holds = !edge.target->invariant || edge.target->invariant->evaluate(arrival) != 0;
            // A target invariant that fails at once still counts when its evaluation left a lower
            // delay: the edge may be taken later.
            if (holds || arrival.lowerDelay() != 0.0) {
                const auto [arrivalLo, arrivalHi] = arrival.window();
                // Turns round-relative delays into delays from the given state. With 3 units
                // already swept, an edge window [0.5,2], an arrival window from 0 to 5 and t = 1,
                // the stored window is [3.5,4].
                const double l = std::max(arrivalLo, lo) + (now - t0);
                const double u = std::min({t, arrivalHi, hi}) + (now - t0);
                if (l <= u) {
                    entry.windows.insert(l, u);
                }
            }
        }
        if (!integrating) {
            break;
        }
        try {
            advanceLinear(w, acceptedStep);
        } catch (const ViolatedInvariantError&) {
            // The sweep cannot pass this step, but the windows found up to here are kept.
            break;
        }
        checkClockValues(w);
        budget -= acceptedStep;
        if (!(budget > 0.0)) {
            break;
        }
    }
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const EdgeWindow& entry) { return entry.windows.empty(); }),
                  entries.end());
    return entries;
}

// Asks the strategy at growing delays s which part of the transition's window it permits. The last
// answer may run past the limit; restrictToStrategy trims it by intersecting with the action's own
// windows.
DelayIntervals TraceGenerator::strategyWindows(const ConcreteState& state, const StrategyAction& entry, double limit)
{
    DelayIntervals result;
    if (!strategy) {
        return result;
    }
    double s = 0.0;
    for (int round = 0; s <= limit && round < strategyRoundLimit; ++round) {
        // Starts again from the given state and delays by the full s, so errors do not build up
        // from one question to the next.
        ConcreteState w{state};
        if (s != 0.0) {
            if (locationsNeedIntegration(w)) {
                computeRates(w, rates);
                integrate(w, s);
            } else {
                linearDelay(w, s);
            }
        }
        const TransitionWindow answer = strategy->transitionWindow(w, entry.transition);
        if (!answer.valid) {
            break;
        }
        // The answer is relative to the delayed state, so s is added. At s = 2 an answer from 0.5
        // to 1 gives [2.5,3], and a stay of 1.5 puts the next question at 3.500002.
        if (s + answer.earliest <= s + answer.latest) {
            result.insert(s + answer.earliest, s + answer.latest);
        }
        // Never a step below strategyStep, whatever the strategy answers.
        s += (answer.stay > 0.0 ? answer.stay : 0.0) + strategyStep;
    }
    return result;
}

// Without a strategy the actions stay as they are. Otherwise their windows are cut down to what
// the strategy permits, and actions left without a window are removed.
void TraceGenerator::restrictToStrategy(const ConcreteState& state, std::vector<StrategyAction>& actions,
                                        double horizon)
{
    if (!strategy) {
        return;
    }
    for (StrategyAction& action : actions) {
        // An empty list has no last window; the index below would wrap around.
        if (action.windows.empty()) {
            continue;
        }
        // Asking the strategy beyond the end of the action's last window could add nothing to the
        // intersection.
        const double a = action.windows[action.windows.size() - 1].hi;
        const DelayIntervals allowed = strategyWindows(state, action, std::min(horizon, a));
        action.windows = intersect(action.windows, allowed);
    }
    actions.erase(std::remove_if(actions.begin(), actions.end(),
                                 [](const StrategyAction& action) { return action.windows.empty(); }),
                  actions.end());
}

// Changes the state in place: first the delay, then the edges. An exception from the invariant
// check or from firing leaves the state already delayed, so a caller that needs the old one must
// keep a copy.
void TraceGenerator::delayAndFire(ConcreteState& state, double d, Edge* const* given)
{
    acceptedStep = nextStep = settings->discretization;
    delay(state, d);
    if (d != 0.0) {
        // A linear delay checks nothing on its way: the invariants must still
        // hold where it ends.
        ConcreteEvalContext context(&state);
        std::size_t failed = 0;
        if (!system->checkInvariants(context, &failed)) {
            throw ViolatedInvariantError(state.getLocation(failed)->invariant->getPosition(), "", -1);
        }
    }
    fireGiven(state, given);
}

// Takes a list of edges that ends with a null pointer; a null or empty list means a pure delay and
// changes nothing.
void TraceGenerator::fireGiven(ConcreteState& state, Edge* const* given)
{
    if (given == nullptr || *given == nullptr) {
        return;
    }
    // Comes before any location moves, since the check compares sources and guards with the state
    // the edges leave.
    checkTransition(state, given);
    // The locations move before the updates run, so the invariants checked afterwards are those of
    // the targets, on the updated values.
    for (Edge* const* edge = given; *edge != nullptr; ++edge) {
        state.setLocation(static_cast<std::size_t>((*edge)->process->getIndex()), (*edge)->target);
    }
    ConcreteEvalContext context(&state);
    system->applyUpdates(context, given);
    std::size_t failed = 0;
    if (!system->checkInvariants(context, &failed)) {
        const Location* location = state.getLocation(failed);
        throw CannotEvaluateExpression("Invariant not satisfied", location->invariant->getPosition(), "", -1);
    }
}

// Throws at the first edge that does not fit. A wrong source location is a logic_error, as the
// caller chose an edge that does not leave this state; a failed guard is a
// CannotEvaluateExpression with the guard's position.
void TraceGenerator::checkTransition(ConcreteState& state, Edge* const* given)
{
    ConcreteEvalContext context(&state);
    for (Edge* const* e = given; e != nullptr && *e != nullptr; ++e) {
        const Edge& edge = **e;
        const auto slot = static_cast<std::size_t>(edge.process->getIndex());
        // A process index beyond the state's locations gives null here and so fails the comparison
        // with the edge's source.
        const Location* current = slot < state.locationCount() ? state.getLocation(slot) : nullptr;
        if (current != edge.source) {
            throw std::logic_error("Tried to move from location not in state for process " + edge.process->name +
                                   ". Current location: " + (current != nullptr ? current->name : std::string{}) +
                                   ", Edge origin location: " + edge.source->name);
        }
        if (!edge.evalClockGuard(context)) {
            throw CannotEvaluateExpression("Clock guard not satisfied", guardPosition(edge, *edge.clockGuard), "", -1);
        }
        if (!edge.evalIntegerGuard(context)) {
            throw CannotEvaluateExpression("Integer guard not satisfied", guardPosition(edge, *edge.integerGuard), "", -1);
        }
    }
}
