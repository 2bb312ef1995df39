/*
 * Computes which clock valuations of a symbolic state are deadlocked, by finding those from which
 * some transition can still be reached. An expression's evaluate hands the state to
 * DeadlockHelper::put, which first lets the transition filter run to its end into a buffer through
 * collect. Then either the shortcut offers the whole zone, or each buffered transition goes
 * through the copy and successor stages to stepBack, which offers one federation. The adapter at
 * the end folds what it gets into the expression's accumulator, and evaluate writes the result
 * back to the state's zone. Fields such as source, covered and probing describe the one put in
 * progress, so calls on a helper must not overlap. The System has to arrive through setProperty
 * before the first put, which start takes care of.
 */
#include "engine/filters/deadlock.h"

#include "base/exceptions.h"
#include "engine/filters/filter_configuration.h"
#include "engine/filters/lazy_copy_filter.h"
#include "engine/filters/successor_filters.h"
#include "engine/filters/transition_filter.h"
#include "pipeline/function_adapter.h"
#include "pipeline/property_keys.h"
#include "system/basic_expressions.h"
#include "system/channels.h"
#include "system/clock_expressions.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/location.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <typeinfo>

namespace {

// Its address stands for "nothing to check", as opposed to a null result, which means the
// expression is not plain. Callers keep the pointer, so the list needs static lifetime.
const std::vector<dbm::diff_constraint_t> noConstraints;

// The typeid test asks for exactly Constant, which is what makes the static_cast valid; a constant
// hidden in a larger expression is not recognised and counts as not plain.
bool constantTrue(const Expression& expression)
{
    return typeid(expression) == typeid(Constant) && static_cast<const Constant&>(expression).getValue() != 0;
}

/// The constraints an expression narrows a zone by when its evaluation
/// cannot fail: none for no expression or the constant true, the cached list
/// when it is its own cached clock constraints, else null.
const std::vector<dbm::diff_constraint_t>* plainConstraints(const Expression* expression, const ClockExpr* clocks)
{
    if (expression == nullptr) {
        return &noConstraints;
    }
    // The clock view must be the very same object as the expression. If it were only a part of it,
    // the cached list would leave out the remaining conditions.
    if (clocks != nullptr && clocks == expression && clocks->getMode() == ClockExpr::Mode::cached) {
        return &clocks->getCache();
    }
    return constantTrue(*expression) ? &noConstraints : nullptr;
}

/// Whether plainConstraints gives the constraints: 1 yes, 0 never, -1 not
/// until the expression's first evaluation has decided its mode.
int8_t plainness(const Expression* expression, const ClockExpr* clocks)
{
    if (plainConstraints(expression, clocks) != nullptr) {
        return 1;
    }
    return clocks != nullptr && clocks == expression && clocks->getMode() == ClockExpr::Mode::firstEvaluation ? -1 : 0;
}

// A missing location and the shared true invariant both give the empty list; null tells the caller
// that evaluating the invariant might fail or is not yet known to be plain.
const std::vector<dbm::diff_constraint_t>* plainInvariant(const Location* location)
{
    if (location == nullptr || location->invariant.get() == location->trueInvariant) {
        return &noConstraints;
    }
    return plainConstraints(location->invariant.get(), location->clockInvariant);
}

const std::vector<dbm::diff_constraint_t>* plainGuard(const Edge& edge)
{
    return plainConstraints(edge.clockGuard.get(), edge.clockConstraints);
}

/// A clock reset to a constant by the transition.
struct Reset
{
    // Index into the zone's matrix. probe stores only indices above 0 and below the dimension, so
    // a reset never names the reference clock.
    uint32_t clock;
    int32_t value;
};

/// Whether every valuation of the federation, with the clocks of `resets`
/// set to their values, meets x_i - x_j against the raw bound.
bool holdsAfter(const dbm::fed_t& federation, const dbm::diff_constraint_t& constraint, const Reset* resets,
                std::size_t resetCount)
{
    // An infinite bound excludes nothing, and it must not reach the arithmetic below, which would
    // turn it into an ordinary number.
    if (constraint.bound >= dbm::RAW_INF) {
        return true;
    }
    uint32_t i = constraint.i;
    uint32_t j = constraint.j;
    // x_i - x_j < c with x_i = a and x_j = b is 0 - 0 < c - a + b; a reset
    // clock stands for the reference clock plus its value.
    int64_t bound = constraint.bound;
    // Raw bounds carry the constant doubled, hence the factor 2, and 64 bits keep the sum from
    // overflowing. For x <= 5 with x reset to 3, the bound becomes that of 0 - 0 <= 2 and holds;
    // with x reset to 7 it becomes 0 - 0 <= -2 and fails. For x - y <= 2 with x = 5 and y = 1 both
    // steps apply, giving 0 - 0 <= -2, which fails because 4 exceeds 2.
    for (std::size_t k = 0; k < resetCount; ++k) {
        if (resets[k].clock == i) {
            bound -= 2 * static_cast<int64_t>(resets[k].value);
            i = 0;
        }
        if (resets[k].clock == j) {
            bound += 2 * static_cast<int64_t>(resets[k].value);
            j = 0;
        }
    }
    // Both sides are now the same clock, so the difference is 0 and the zones no longer matter.
    if (i == j) {
        return bound >= dbm::LE_ZERO;
    }
    // Every non-empty zone must be at least as tight as the bound; one looser zone decides against
    // it. A federation with no non-empty zone passes.
    for (const dbm::zone_t& zone : federation) {
        if (!zone.isEmpty() && zone.bound(i, j) > bound) {
            return false;
        }
    }
    return true;
}

/// The bit of a clock in a mask of clocks; every bit for those beyond 63.
uint64_t clockBit(uint32_t clock)
{
    // The reference clock gets no bit because resets never touch it. Clock 5 gives 32, while clock
    // 70 sets all bits, so a mask test may report an overlap that is not there but cannot miss
    // one. The cost is an extra invariant check in probe, not a wrong answer.
    return clock == 0 ? 0 : clock < 64 ? uint64_t{1} << clock : ~uint64_t{0};
}

bool fullDeadlockCheckRequested()
{
    return std::getenv("ZORVEL_FULL_DEADLOCK_CHECK") != nullptr;
}

}  // namespace

// The environment is read once, when statics are initialised. The variable counts as set even with
// an empty value, and changing it later has no effect.
bool DeadlockHelper::shortcuts = !fullDeadlockCheckRequested();

// ---- DeadlockHelper ----

DeadlockHelper::DeadlockHelper(const FilterConfiguration& configuration)
{
    try {
        transitionStage = createComponent<pipeline::Filter<SymbolicState, Successor>>(configuration, "transition-filter");
        if (transitionStage != nullptr) {
            add(transitionStage);
        }
        successorStage = createComponent<pipeline::Filter<Successor, Successor>>(configuration, "successor-filter");
        if (successorStage != nullptr) {
            add(successorStage);
        }
        copyStage = createComponent<pipeline::Filter<Successor, Successor>>(configuration, "copy-filter");
        if (copyStage != nullptr) {
            add(copyStage);
        }
        // The transition stage ends in the collector and is not wired to the copy stage. put
        // bridges the two, which lets it see all transitions, reorder them or skip the rest of the
        // pipeline altogether. The second chain runs from copy through successor, if there is one,
        // to the stepper.
        auto* collector = add(pipeline::makeAdapter<Successor>([this](Successor* item) { return collect(item); }));
        auto* stepper = add(pipeline::makeAdapter<Successor>([this](Successor* item) { return stepBack(item); }));
        if (transitionStage != nullptr) {
            transitionStage->connect(collector);
        }
        if (copyStage != nullptr) {
            copyStage->connect(successorStage != nullptr ? static_cast<pipeline::Sink<Successor>*>(successorStage)
                                                         : stepper);
        }
        if (successorStage != nullptr) {
            successorStage->connect(stepper);
        }
        // Exact types are required, not derived ones, because the shortcut predicts what precisely
        // these two filters would do. shortcutApplies also relies on this when it casts
        // successorStage.
        plainStages = transitionStage != nullptr && copyStage != nullptr && successorStage != nullptr &&
                      typeid(*copyStage) == typeid(LazyCopyFilter) && typeid(*successorStage) == typeid(SuccessorFilter);
    } catch (...) {
        pipeline::deleteAll(components);
        throw;
    }
}

// stepBack uses the system without a null test, so this property must be set before a state is put
// that has transitions.
void DeadlockHelper::setProperty(const char* key, const void* value)
{
    pipeline::CompoundFilter<SymbolicState, dbm::fed_t>::setProperty(key, value);
    if (key == pipeline::keys::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    }
}

// Returns true in every case; the enumeration is cut short through stopRequested instead. The
// item's edge array is copied because the buffer has to outlast this call.
bool DeadlockHelper::collect(Successor* item)
{
    if (item == nullptr || item->transition[0] == nullptr) {
        return true;
    }
    // Kept in a buffer of their own and interned only if the full
    // computation needs them.
    Edge* const* transition = item->transition;
    bool free = true;
    for (Edge* const* edge = transition; *edge != nullptr && free; ++edge) {
        free = !(*edge)->clockGuard || (*edge)->clockGuard->isTrivial();
    }
    // An offset is stored rather than a pointer, since collectedEdges may reallocate while later
    // transitions are appended.
    collected.push_back(Collected{static_cast<uint32_t>(collectedEdges.size()), free});
    for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
        collectedEdges.push_back(*edge);
    }
    collectedEdges.push_back(nullptr);
    if (probing) {
        const Probe outcome = probe(transition);
        // One unsafe transition ends probing for the whole state, and put then ignores even a
        // cover found earlier. Otherwise the shortcut would hide an error that the full
        // computation raises.
        if (outcome == Probe::unsafe) {
            probing = false;
        } else if (outcome == Probe::covers) {
            coverFound = true;
            if (stopAtCover) {
                // The cast holds because stopAtCover is set only after coverEndsTransitions has
                // checked that the stage is exactly a TransitionFilter.
                static_cast<TransitionFilter*>(transitionStage)->stopRequested = true;
            }
        }
    }
    return true;
}

bool DeadlockHelper::shortcutApplies(const SymbolicState& state)
{
    if (!shortcuts || !coverShortcut || !plainStages || system == nullptr || system->hasClockRates ||
        state.zone.isEmpty()) {
        return false;
    }
    const auto* successors = static_cast<const SuccessorFilter*>(successorStage);
    // A strategy or a source recorder makes the successor stage do more than the shortcut accounts
    // for, so such states take the full computation.
    if (successors->strategy != nullptr || successors->recordSource != nullptr) {
        return false;
    }
    const uint32_t dim = state.zone.getDimension();
    const std::size_t slots = std::min(system->processes.size(), state.locationCount());
    invariantClocks.assign(slots, 0);
    for (std::size_t slot = 0; slot < slots; ++slot) {
        const std::vector<dbm::diff_constraint_t>* invariant = plainInvariant(state.getLocation(slot));
        if (invariant == nullptr) {
            return false;
        }
        for (const dbm::diff_constraint_t& constraint : *invariant) {
            // The source invariant has to hold on the whole zone already. probe builds on this in
            // two places: it skips invariants that no reset touches, and it treats an unbounded
            // zone as free to wait.
            if (constraint.i >= dim || constraint.j >= dim || !holdsAfter(state.zone, constraint, nullptr, 0)) {
                return false;
            }
            invariantClocks[slot] |= clockBit(constraint.i) | clockBit(constraint.j);
        }
    }
    // Without urgent channels nothing but urgent or committed locations
    // stops time; with them the question is asked once a cover is found.
    waits = system->urgentCount == 0 && !state.hasUrgentOrCommitted();
    // Forgets the answer for the previous state; zoneUnbounded works it out again only if a guard
    // asks for it.
    unbounded = -1;
    return true;
}

bool DeadlockHelper::coverEndsTransitions(const SymbolicState& state)
{
    if (transitionStage == nullptr || typeid(*transitionStage) != typeid(TransitionFilter)) {
        return false;
    }
    const auto& transitions = static_cast<const TransitionFilter&>(*transitionStage);
    const uint64_t version = transitions.guardCodeVersionNow();
    // The verdicts per location are kept across states and dropped when the guard code version or
    // the number of locations changes, as they depend on both.
    if (version != safeVersion || safeLocations.size() != system->locations.total()) {
        safeLocations.assign(system->locations.total(), -1);
        safeVersion = version;
        // A broadcast joins any number of edges, whose stores together may
        // not fit where each edge's do.
        broadcasts = false;
        for (int32_t c = 1; c <= static_cast<int32_t>(system->channelCount()); ++c) {
            broadcasts = broadcasts || system->channel(c).broadcast;
        }
    }
    if (broadcasts) {
        return false;
    }
    const std::size_t slots = std::min(system->processes.size(), state.locationCount());
    for (std::size_t slot = 0; slot < slots; ++slot) {
        const Location* location = state.getLocation(slot);
        if (location == nullptr) {
            continue;
        }
        if (location->id >= safeLocations.size()) {
            return false;
        }
        int8_t& safe = safeLocations[location->id];
        // A verdict of -1 is worked out again on each visit, because a clock constraint may have
        // had its first evaluation since. Until then the state just enumerates all its
        // transitions.
        if (safe < 0) {
            safe = locationSafety(*location, *system->processes[slot], transitions);
        }
        if (safe <= 0) {
            return false;
        }
    }
    return true;
}

int8_t DeadlockHelper::locationSafety(const Location& location, const Process& process,
                                      const TransitionFilter& transitions) const
{
    // The tests probe makes before it looks at the zone; clock constraints
    // are plain once their first evaluation says so.
    if (!transitions.locationCannotFail(location)) {
        return 0;
    }
    const auto number = static_cast<std::size_t>(location.number);
    // No entry for the location means no outgoing edges, hence nothing that could fail. A negative
    // number turns into a huge index and ends here as well.
    if (number >= process.outgoingEdges.size()) {
        return 1;
    }
    int8_t safety = 1;
    for (const std::shared_ptr<Edge>& edge : process.outgoingEdges[number]) {
        const Location* target = edge->target;
        const int8_t guard = plainness(edge->clockGuard.get(), edge->clockConstraints);
        const int8_t invariant = target == nullptr || target->invariant.get() == target->trueInvariant
                                     ? int8_t{1}
                                     : plainness(target->invariant.get(), target->clockInvariant);
        if (guard == 0 || invariant == 0 || edge->process == nullptr || edge->process->index < 0 ||
            !SuccessorFilter::constantStoresAlwaysFit(*system, *edge)) {
            return 0;
        }
        // A 0 has already returned, so the minimum is taken over 1 and -1 only: a single undecided
        // edge makes the whole location undecided.
        safety = std::min({safety, guard, invariant});
    }
    return safety;
}

bool DeadlockHelper::zoneUnbounded()
{
    // Worked out at most once per state. An empty zone has no valuation that could be bounded and
    // is passed over; one finite upper bound in any other zone settles the answer as 0.
    if (unbounded < 0) {
        unbounded = 1;
        for (const dbm::zone_t& zone : source->zone) {
            const uint32_t dim = zone.getDimension();
            for (uint32_t i = 1; i < dim && unbounded == 1 && !zone.isEmpty(); ++i) {
                if (zone.bound(i, 0) < dbm::RAW_INF) {
                    unbounded = 0;
                }
            }
        }
    }
    return unbounded == 1;
}

DeadlockHelper::Probe DeadlockHelper::probe(Edge* const* transition)
{
    const SymbolicState& state = *source;
    const uint32_t dim = state.zone.getDimension();
    // The successor computation evaluates the clock guards, the updates, the
    // invariants of the target and, stepping back, those of the source.
    for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
        if (plainGuard(**edge) == nullptr || plainInvariant((*edge)->target) == nullptr ||
            (*edge)->process == nullptr || (*edge)->process->index < 0) {
            return Probe::unsafe;
        }
    }
    if (!SuccessorFilter::constantStoresFit(state, transition)) {
        return Probe::unsafe;
    }
    // Once a cover is known, later transitions are probed only up to here: they can still turn out
    // unsafe, but need not cover anything themselves.
    if (coverFound) {
        return Probe::safe;
    }
    // Every valuation of the zone meets the guards, or waits until it does:
    // lower bounds on a zone without upper bounds.
    for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
        for (const dbm::diff_constraint_t& constraint : *plainGuard(**edge)) {
            if (constraint.i >= dim || constraint.j >= dim) {
                return Probe::unsafe;
            }
            // A constraint with i == 0 is a lower bound. For x >= 5, stored as 0 - x <= -5, a zone
            // x >= 2 does not meet it everywhere, but every valuation gets there by waiting if no
            // clock has an upper bound. With x <= 8 in the zone the test fails and the transition
            // is merely safe. Invariants cannot stop the wait, since shortcutApplies found them to
            // hold on the whole unbounded zone.
            if (!holdsAfter(state.zone, constraint, nullptr, 0) &&
                !(constraint.i == 0 && constraint.j != 0 && waits && zoneUnbounded())) {
                return Probe::safe;
            }
        }
    }
    // Room for 32 different reset clocks without allocating. A transition that resets more is
    // reported as safe, which gives up the cover but not the correct answer.
    constexpr std::size_t maximumResets = 32;
    Reset resets[maximumResets];
    std::size_t resetCount = 0;
    for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
        if (!(*edge)->update) {
            continue;
        }
        for (const Edge::ConstantStore& store : (*edge)->constantStores) {
            // Stores to variables, to the reference clock or beyond the zone's dimension do not
            // move a clock of the zone, so they play no part in the invariant checks.
            if (!store.clock || store.slot == 0 || store.slot >= dim) {
                continue;
            }
            if (store.value < 0) {
                return Probe::safe;
            }
            // Stores are replayed in edge order and a later one to the same clock replaces the
            // earlier. If the first edge sets x to 1 and the second sets it to 3, the invariants
            // are checked with x = 3 alone.
            std::size_t k = 0;
            while (k < resetCount && resets[k].clock != store.slot) {
                ++k;
            }
            if (k == resetCount) {
                if (resetCount == maximumResets) {
                    return Probe::safe;
                }
                ++resetCount;
            }
            resets[k] = Reset{store.slot, store.value};
        }
    }
    // The target invariants hold on every valuation after the resets: those
    // of the participants' targets, and of the others where they mention a
    // reset clock (the zone meets the others, being within the source's).
    const std::size_t slots = std::min(system->processes.size(), state.locationCount());
    // Judges one location's invariant after the resets; any result but covers is passed straight
    // on as the outcome of probe.
    auto check = [&](const Location* location) {
        const std::vector<dbm::diff_constraint_t>* invariant = plainInvariant(location);
        if (invariant == nullptr) {
            return Probe::unsafe;
        }
        for (const dbm::diff_constraint_t& constraint : *invariant) {
            if (constraint.i >= dim || constraint.j >= dim) {
                return Probe::unsafe;
            }
            if (!holdsAfter(state.zone, constraint, resets, resetCount)) {
                return Probe::safe;
            }
        }
        return Probe::covers;
    };
    for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
        if (static_cast<std::size_t>((*edge)->process->index) < slots) {
            const Probe outcome = check((*edge)->target);
            if (outcome != Probe::covers) {
                return outcome;
            }
        }
    }
    if (resetCount == 0) {
        return Probe::covers;
    }
    uint64_t resetClocks = 0;
    for (std::size_t k = 0; k < resetCount; ++k) {
        resetClocks |= clockBit(resets[k].clock);
    }
    for (std::size_t slot = 0; slot < slots; ++slot) {
        // With clocks 2 and 5 reset the mask is 4 + 32 = 36. An invariant over clock 3 has mask 8,
        // shares no bit, and still holds as it did on the source zone.
        if ((invariantClocks[slot] & resetClocks) == 0) {
            continue;
        }
        bool moved = false;
        for (Edge* const* edge = transition; *edge != nullptr && !moved; ++edge) {
            moved = static_cast<std::size_t>((*edge)->process->index) == slot;
        }
        // A process that takes part has left this location, and its target invariant was checked
        // above; testing the old invariant here could reject a valid cover.
        if (!moved) {
            const Probe outcome = check(state.getLocation(slot));
            if (outcome != Probe::covers) {
                return outcome;
            }
        }
    }
    return Probe::covers;
}

bool DeadlockHelper::put(SymbolicState* state)
{
    collected.clear();
    collectedEdges.clear();
    source = state;
    coverFound = false;
    probing = shortcutApplies(*state);
    // Needs the result of the line before: only where the shortcut applies may the enumeration
    // stop early, because otherwise the full computation would lack transitions.
    stopAtCover = probing && coverEndsTransitions(*state);
    if (transitionStage != nullptr) {
        try {
            transitionStage->put(state);
        } catch (...) {
            probing = false;
            stopAtCover = false;
            throw;
        }
    }
    stopAtCover = false;
    covered = false;
    if (probing && coverFound) {
        probing = false;
        // The full computation asks this for the covering transition's step
        // back at the latest, and fails there if it fails.
        if (!waits && system->urgentCount != 0 && !state->hasUrgentOrCommitted()) {
            state->hasEnabledUrgentSync();
        }
        ++shortcutAnswers;
        // Offering the source zone stands for the covering transition's federation. A sink that
        // subtracts it has nothing left and refuses, which is recorded in covered just as stepBack
        // would do.
        if (!next->put(&state->zone)) {
            covered = true;
        }
        return !covered;
    }
    probing = false;
    // Without an enabled transition nothing is offered: DeadlockExpr keeps the entire zone as
    // deadlocked, and NotDeadlockExpr ends up with an empty one.
    if (collected.empty() || copyStage == nullptr) {
        return true;
    }
    clockFree.clear();
    clocked.clear();
    // Interning waits until collection is over, so the addresses taken into collectedEdges no
    // longer move.
    for (const Collected& entry : collected) {
        (entry.free ? clockFree : clocked).push_back(EdgeVectorTable::intern(&collectedEdges[entry.offset]));
    }
    auto offer = [&](Edge* const* transition) {
        Successor item{state, transition, nullptr};
        copyStage->put(&item);
    };
    for (auto it = clockFree.rbegin(); it != clockFree.rend() && !covered; ++it) {
        offer(*it);
    }
    for (auto it = clocked.begin(); it != clocked.end() && !covered; ++it) {
        offer(*it);
    }
    // The end marker, on a clone: the lazy copy hands its held transition on
    // with it and the source state stays the caller's.
    Successor end{state->clone(), EdgeVector::empty(), nullptr};
    copyStage->put(&end);
    return !covered;
}

// Takes over the successor state and releases it on every path, including the one that throws.
bool DeadlockHelper::stepBack(Successor* item)
{
    if (item == nullptr) {
        return true;
    }
    SymbolicState* successor = item->state;
    try {
        SymbolicEvalContext context(successor);
        // A successor that violates the invariants is no real transition and must not contribute a
        // federation.
        if (!system->checkInvariants(context)) {
            successor->release();
            return true;
        }
        dbm::fed_t zone = successor->zone;
        source->stepBack(item->transition, zone, item->guard.get());
        // Time may have passed in the source before the transition only if nothing there is
        // urgent. In an urgent state just the valuations that can take the transition at once
        // count.
        if (!source->hasUrgentOrCommitted() && !source->hasEnabledUrgentSync()) {
            bool pastStopped = false;
            if (system->hasClockRates) {
                stopped.assign(2 * system->stoppedClockWords(), 0);
                SymbolicEvalContext sourceContext(source);
                // Clocks that stand still in the source must keep their values when going back in
                // time, so past() alone would admit valuations that cannot reach the transition.
                pastStopped = system->stoppedClocks(sourceContext, stopped.data());
            }
            if (pastStopped) {
                zone.pastStopped(stopped.data());
            } else {
                zone.past();
            }
        }
        // The refusal is handed to put through covered, whose loops then stop offering; the return
        // value stays true.
        if (!next->put(&zone)) {
            covered = true;
        }
    } catch (...) {
        successor->release();
        throw;
    }
    successor->release();
    return true;
}

// ---- The expressions ----

DeadlockExpressionBase::DeadlockExpressionBase(const FilterConfiguration& configuration, System& system,
                                               uint32_t dimension):
    Expression{false, false, true},
    configuration{&configuration},
    system{&system},
    deadlockHelper{nullptr},
    accumulator{dimension}
{
    deadlockHelper = pipeline::addComponent(components, new DeadlockHelper(configuration));
}

DeadlockExpressionBase::~DeadlockExpressionBase()
{
    pipeline::deleteAll(components);
}

// Called from the constructors of the derived classes, whose adapters write to the accumulator.
// The helper is connected before the components receive the system and are initialised. If this
// throws, the base is already constructed, so its destructor deletes the components.
void DeadlockExpressionBase::start(pipeline::Sink<dbm::fed_t>* adapter)
{
    pipeline::addComponent(components, adapter);
    deadlockHelper->connect(adapter);
    pipeline::broadcastProperty(components, pipeline::keys::SYSTEM, system);
    pipeline::initializeAll(components);
}

SymbolicState* DeadlockExpressionBase::stateOf(EvaluationContext& context) const
{
    SymbolicState* state = context.getSymbolicState();
    if (state == nullptr) {
        throw QueryError("Deadlock check is supported only on symbolic states.");
    }
    return state;
}

// Dimension 1 is only a placeholder, as evaluate assigns the state's zone to the accumulator
// before each use.
DeadlockExpr::DeadlockExpr(const FilterConfiguration& configuration, System& system):
    DeadlockExpressionBase{configuration, system, 1}
{
    deadlockHelper->coverShortcut = true;
    start(pipeline::makeAdapter<dbm::fed_t>([this](dbm::fed_t* zone) {
        // Returning false once nothing is left is what makes coverShortcut legitimate here. With a
        // zone of 0 <= x <= 10 and federations x <= 4 and x >= 3, the second empties the
        // accumulator and the remaining transitions are not offered.
        accumulator -= *zone;
        return !accumulator.isEmpty();
    }));
}

void DeadlockExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitDeadlockExpr(*this);
}

std::shared_ptr<Expression> DeadlockExpr::negate()
{
    return std::make_shared<NotDeadlockExpr>(*configuration, *system);
}

int32_t DeadlockExpr::evaluate(EvaluationContext& context)
{
    SymbolicState* state = stateOf(context);
    // Works on a copy, so the state's zone stays whole while the helper reads it and is left
    // unchanged if the helper throws.
    accumulator = state->zone;
    try {
        deadlockHelper->put(state);
    } catch (...) {
        accumulator.clear();
        throw;
    }
    state->zone.swap(accumulator);
    accumulator.clear();
    return state->zone.isEmpty() ? 0 : 1;
}

std::ostream& DeadlockExpr::print(std::ostream& out) const
{
    return out << "deadlock";
}

// The accumulator collects a union from empty, so unlike in DeadlockExpr it needs the system's
// clock dimension from the start. coverShortcut stays off, since this sink accepts everything and
// never signals coverage.
NotDeadlockExpr::NotDeadlockExpr(const FilterConfiguration& configuration, System& system):
    DeadlockExpressionBase{configuration, system,
                           static_cast<uint32_t>(std::max<std::size_t>(system.zoneClockCount(), 1))}
{
    start(pipeline::makeAdapter<dbm::fed_t>([this](dbm::fed_t* zone) {
        accumulator |= *zone;
        return true;
    }));
}

void NotDeadlockExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitNotDeadlockExpr(*this);
}

std::shared_ptr<Expression> NotDeadlockExpr::negate()
{
    return std::make_shared<DeadlockExpr>(*configuration, *system);
}

int32_t NotDeadlockExpr::evaluate(EvaluationContext& context)
{
    SymbolicState* state = stateOf(context);
    try {
        deadlockHelper->put(state);
    } catch (...) {
        accumulator.clear();
        throw;
    }
    // Stepping back in time can leave the state's zone. For a zone 2 <= x <= 8 and a guard x >= 5,
    // the federation is all of x <= 8, and the intersection cuts it back to 2 <= x <= 8.
    state->zone &= accumulator;
    accumulator.clear();
    return state->zone.isEmpty() ? 0 : 1;
}

std::ostream& NotDeadlockExpr::print(std::ostream& out) const
{
    return out << "not deadlock";
}
