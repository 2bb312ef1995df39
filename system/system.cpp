/*
 * Turns the filled model into running states and evaluates it around transitions. Both builders of
 * initial states write variables, clocks and locations, then run the system initialiser and check
 * invariants last, so the initialiser can still change what the invariants see. Slots number the
 * static processes first and the dynamic ones after them, and process lookup, printing and the
 * size check on pooled states rely on that numbering. Symbolic states are recycled through
 * freeStates, whose entries must fit the present counts. The constructed flag ties the destructor
 * hooks to an earlier successful run of the constructor hooks.
 */
#include "system/system.h"

#include "base/exceptions.h"
#include "system/basic_expressions.h"
#include "system/clock_expressions.h"
#include "system/concrete_state.h"
#include "system/edge.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/expression.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/variable.h"

#include <algorithm>
#include <cmath>
#include <ostream>

System::System() = default;

System::~System()
{
    try {
        runDestructHooks();
    } catch (...) {
        // A failing destructor hook must not escape the destructor.
    }
    // The pool holds raw pointers, so destroying the deque alone would leak the states.
    clearStatePool();
}

void System::accept(ModelVisitor& visitor)
{
    for (const auto& process : processes) {
        process->accept(visitor);
    }
    visitor.visitSystem(*this);
}

std::shared_ptr<Variable> System::addProcess(std::shared_ptr<Process> process, bool dynamic)
{
    // Taken before the push changes the sizes. With 3 static and 2 dynamic processes, a new
    // dynamic one gets index 5. Static processes have to be added before any dynamic one, because
    // their index ignores the dynamic list.
    const std::size_t index = dynamic ? processes.size() + dynamicProcesses.size() : processes.size();
    // Must come before the moves below, which leave the pointer empty.
    process->index = static_cast<int32_t>(index);
    if (dynamic) {
        dynamicProcesses.push_back(std::move(process));
    } else {
        processes.push_back(std::move(process));
    }
    return makeConstant(static_cast<int32_t>(index), dynamic);
}

void System::initActionNames(const std::map<std::string, int32_t>& names)
{
    // Inverts the map into a table indexed by action. For {a:0, b:1, c:7} the table has three
    // entries: "a", "b" and an empty one, as 7 is out of range. When two names share an index, the
    // later one in map order stays.
    actionNames.assign(names.size(), std::string{});
    for (const auto& [name, index] : names) {
        if (index >= 0 && static_cast<std::size_t>(index) < actionNames.size()) {
            actionNames[static_cast<std::size_t>(index)] = name;
        }
    }
}

std::string System::actionName(int32_t index) const
{
    if (index == -1) {
        return "delay";
    }
    // Not range checked: apart from -1, the index must lie inside the table that initActionNames
    // built.
    return actionNames[static_cast<std::size_t>(index)];
}

void System::addBeforeUpdate(std::shared_ptr<Expression> expression)
{
    // Nests to the left under a single root: adding a, b and c gives ((a, b), c), so applyUpdates
    // has one pointer to test and evaluate.
    beforeUpdate = beforeUpdate ? std::make_shared<CommaExpression>(beforeUpdate, std::move(expression))
                                : std::move(expression);
}

void System::addAfterUpdate(std::shared_ptr<Expression> expression)
{
    afterUpdate = afterUpdate ? std::make_shared<CommaExpression>(afterUpdate, std::move(expression))
                              : std::move(expression);
    // Pooled states were sized by the counts of their time.
    clearStatePool();
}

Process* System::findProcess(const std::string& name) const
{
    for (const auto& process : processes) {
        if (process->name == name) {
            return process.get();
        }
    }
    return nullptr;
}

Process* System::getProcess(std::size_t slot) const
{
    if (slot < processes.size()) {
        return processes[slot].get();
    }
    // The subtraction cannot wrap, since slot is at least processes.size() here. With 3 static and
    // 2 dynamic processes, slot 4 is dynamic entry 1 and slot 5 gives null.
    if (slot - processes.size() < dynamicProcesses.size()) {
        return dynamicProcesses[slot - processes.size()].get();
    }
    return nullptr;
}

// ---- Evaluation ----

void System::runSystemInitialiser(EvaluationContext& context)
{
    if (systemInitialiser) {
        systemInitialiser->evaluate(context);
    }
}

// Stops at the first static process whose invariant evaluates to 0; failedSlot is written only in
// that case. In a symbolic context this is more than a test, because evaluating clock constraints
// narrows the zone.
bool System::checkInvariants(EvaluationContext& context, std::size_t* failedSlot)
{
    for (std::size_t slot = 0; slot < processes.size(); ++slot) {
        Location* location = context.getLocation(slot);
        if (location != nullptr && location->invariant && location->invariant->evaluate(context) == 0) {
            if (failedSlot != nullptr) {
                *failedSlot = slot;
            }
            return false;
        }
    }
    return true;
}

// Visits the slots in the same order as checkInvariants but takes shortcuts for common invariants.
// On false, the zone may already have been narrowed by earlier slots, so the state should not be
// used as if untouched.
bool System::applyInvariants(SymbolicState& state, EvaluationContext& context)
{
    Location* const* locations = state.locations();
    const std::size_t count = processes.size();
    for (std::size_t slot = 0; slot < count; ++slot) {
        const Location* location = locations[slot];
        const Expression* invariant = location != nullptr ? location->invariant.get() : nullptr;
        // The comparison is by pointer: an invariant that is the location's own trueInvariant
        // object needs no evaluation.
        if (invariant == nullptr || invariant == location->trueInvariant) {
            continue;
        }
        // A constant conjunction of clock constraints narrows the zone
        // directly, as its evaluation would.
        const ClockExpr* clocks = location->clockInvariant;
        // The shortcut needs the clock expression to be the whole invariant and its constraints to
        // be cached. If it were only a part, the rest would go unchecked; any other case falls
        // through to plain evaluation.
        if (clocks != nullptr && clocks == invariant && clocks->getMode() == ClockExpr::Mode::cached) {
            const std::vector<dbm::diff_constraint_t>& constraints = clocks->getCache();
            // The qualified name calls SymbolicState's own tighten without virtual dispatch. A
            // false result counts like an invariant that evaluates to 0.
            if (!state.SymbolicState::tighten(constraints.data(), constraints.size())) {
                return false;
            }
        } else if (location->invariant->evaluate(context) == 0) {
            return false;
        }
    }
    return true;
}

// The transition is an array of edge pointers ended by null, and updates run in array order
// between beforeUpdate and afterUpdate. Without modestUpdates they all work directly on the given
// context, so each sees the effects of those before it.
void System::applyUpdates(EvaluationContext& context, Edge* const* transition)
{
    if (!modestUpdates) {
        if (beforeUpdate) {
            beforeUpdate->evaluate(context);
        }
        for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
            if ((*edge)->update) {
                (*edge)->update->evaluate(context);
            }
        }
        if (afterUpdate) {
            afterUpdate->evaluate(context);
        }
        return;
    }
    // The private copy covers every integer slot of the state, dynamic ones
    // included; it grows (once) when the counts did.
    DiscreteState* state = context.getDiscrete();
    // Without a discrete state the copy has length 0.
    const std::size_t n = state != nullptr ? state->integerCount() : 0;
    if (modestScratch.size() < n) {
        modestScratch.resize(n, 0);
    }
    // Built after the resize, which may move the buffer and would leave an earlier data() pointer
    // dangling. The length n is passed along because the scratch vector never shrinks and may be
    // longer than this state needs.
    ModestContext modest(context, modestScratch.data(), n);
    if (beforeUpdate) {
        beforeUpdate->evaluate(modest);
    }
    for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
        if ((*edge)->update) {
            (*edge)->update->evaluate(modest);
        }
    }
    if (afterUpdate) {
        afterUpdate->evaluate(modest);
    }
    // Comes last, after afterUpdate. If an update throws, this call is not reached.
    modest.commit();
}

// Goes through the rates of the current locations of the static processes. The buffer is cleared
// only when the first zone clock rate turns up, so after a false result it may still hold old
// data; after true, both halves are valid.
bool System::stoppedClocks(EvaluationContext& context, uint32_t* buffer)
{
    const std::size_t words = stoppedClockWords();
    uint32_t* stopped = buffer;
    uint32_t* rated = buffer + words;
    bool result = false;
    bool cleared = false;
    for (std::size_t slot = 0; slot < processes.size(); ++slot) {
        Location* location = context.getLocation(slot);
        if (location == nullptr) {
            continue;
        }
        for (const auto& [clockExpression, rateExpression] : location->clockRates) {
            const int32_t c = clockExpression->evaluate(context);
            // The sign is tested first, because a negative index would turn into a huge unsigned
            // one.
            if (c < 0 || static_cast<std::size_t>(c) >= zoneClocks.size()) {
                continue;  // hybrid clocks (and anything not in the zone) keep their rates
            }
            // Drops a double left over from an earlier evaluation; otherwise an integer rate would
            // be mistaken for that old value.
            context.clearDoubleResult();
            const int32_t integer = rateExpression->evaluate(context);
            const double rate = context.hasDoubleResult() ? context.getDoubleResult() : integer;
            if (!cleared) {
                std::fill(buffer, buffer + 2 * words, 0u);
                cleared = true;
            }
            if (!(rate == 0.0 || rate == 1.0)) {
                throw CannotEvaluateExpression("Symbolic simulation, the clock rate must be 0 or 1.",
                                               rateExpression->getPosition(), "");
            }
            // Clock 37 lands in word 1 under bit 5. The rated half is needed because a clear
            // stopped bit alone cannot tell a clock rated 1 from one with no rate yet.
            const uint32_t word = static_cast<uint32_t>(c) / 32;
            const uint32_t bit = uint32_t{1} << (static_cast<uint32_t>(c) % 32);
            const bool isStopped = (stopped[word] & bit) != 0;
            const bool isRated = (rated[word] & bit) != 0;
            // One clock given both rates by two locations is a conflict in
            // either order.
            if (isRated && isStopped && rate == 1.0) {
                // Reached when a clock was first given 0 and now 1; the next test covers 1
                // followed by 0. Repeating the same rate is accepted.
                throw RuntimeException("[%s.%s] Conflicting %s'==1", processes[slot]->name.c_str(),
                                       location->name.c_str(), zoneClocks[static_cast<std::size_t>(c)]->getName().c_str());
            }
            if (isRated && !isStopped && rate == 0.0) {
                throw RuntimeException("[%s.%s] Conflicting %s'==0", processes[slot]->name.c_str(),
                                       location->name.c_str(), zoneClocks[static_cast<std::size_t>(c)]->getName().c_str());
            }
            rated[word] |= bit;
            if (rate == 0.0) {
                stopped[word] |= bit;
                result = true;
            }
        }
    }
    return result;
}

void System::checkNoStopwatches() const
{
    if (usedStopwatches) {
        throw LogicError("DUEL does not support stop-watches");
    }
}

void System::clearStatePool()
{
    for (SymbolicState* state : freeStates) {
        delete state;
    }
    freeStates.clear();
}

SymbolicState* System::allocateState()
{
    // Discards states that no longer fit until one does. If the top two were made before metaCount
    // grew, both are deleted and the third is tried. Nothing here resets a reused state, so the
    // caller must initialise it.
    while (!freeStates.empty()) {
        SymbolicState* state = freeStates.back();
        freeStates.pop_back();
        // A state released before a count grew (a trace option adds metas
        // after the first compilation) is too small for the system now.
        if (state != nullptr && state->locationCount() == processes.size() + dynamicProcesses.size() &&
            state->integerCount() == intCount + dynamicIntCount && state->metaCount() == metaCount &&
            state->doubleCount() == doubleCount + dynamicDoubleCount) {
            return state;
        }
        delete state;
    }
    return new SymbolicState(*this);
}

namespace {

/// Back to the pool unless released.
struct PooledGuard
{
    SymbolicState* state;
    ~PooledGuard()
    {
        if (state != nullptr) {
            state->release();
        }
    }
};

}  // namespace

SymbolicState* System::initialSymbolicState()
{
    SymbolicState* state = allocateState();
    // Armed at once, because the evaluations below and the invariant check can throw, and the
    // state would then be lost to the pool.
    PooledGuard guard{state};
    // The state may come from the pool, so the fields left by its last use are reset before
    // anything is evaluated.
    state->clearDiscrete();
    state->mark = 0;
    state->counter = 0;
    state->auxiliary.clear();
    state->storeHandle = -1;
    for (std::size_t slot = 0; slot < processes.size(); ++slot) {
        state->setLocation(slot, processes[slot]->initialLocation);
    }
    // Built anew, as allocateState does not compare zone dimensions. The dimension is at least 1
    // even when there are no zone clocks.
    state->zone = dbm::fed_t(static_cast<uint32_t>(std::max<std::size_t>(zoneClocks.size(), 1)));
    state->zone.setOrigin();

    SymbolicEvalContext context(state);
    for (Variable* variable : stateVariables) {
        // Kind 7 marks the variables that printValues reads as doubles, so the integer setter
        // passes them over.
        if (variable->getKind() != 7) {
            variable->setValue(context, variable->getInitial());
        }
    }
    for (ClockVariable* clock : zoneClocks) {
        // Zone clocks start from an integer here, whereas hybrid clocks below keep their fraction.
        clock->setValue(context, truncateToInt32(clock->getFPInitial()));
    }
    for (ClockVariable* clock : hybridClocks) {
        clock->setDoubleValue(context, clock->getFPInitial());
    }
    runSystemInitialiser(context);
    std::size_t failed = 0;
    if (!checkInvariants(context, &failed)) {
        const Location* location = state->getLocation(failed);
        // The location and its invariant are not null here, because checkInvariants fails only on
        // slots that have both. The error quotes the model's source text if there is one, and
        // otherwise the printed expression.
        throw InitialStateUndefinedException("Invalid invariant for this state", location->invariantSource.empty()
                                                 ? location->invariant->getPosition()
                                                 : location->invariantSource.get_position(),
                                             location->invariantSource.empty() ? location->invariant->toString()
                                                                               : location->invariantSource.str());
    }
    // Disarms the guard, so the state passes to the caller instead of returning to the pool.
    guard.state = nullptr;
    return state;
}

ConcreteState* System::initialConcreteState()
{
    // Does not use the pool. The unique_ptr deletes the state if an evaluation or the invariant
    // check throws.
    auto state = std::make_unique<ConcreteState>(*this);
    ConcreteEvalContext context(state.get());
    for (Variable* variable : stateVariables) {
        variable->setValue(context, variable->getInitial());
    }
    for (Variable* variable : doubleVariables) {
        variable->setDoubleValue(context, variable->getFPInitial());
    }
    for (ClockVariable* clock : zoneClocks) {
        // Unlike in the symbolic state, zone clocks keep fractional initial values.
        clock->setDoubleValue(context, clock->getFPInitial());
    }
    for (ClockVariable* clock : hybridClocks) {
        clock->setDoubleValue(context, clock->getFPInitial());
    }
    // Must precede the invariant check, which finds the invariants through the current locations.
    for (std::size_t slot = 0; slot < processes.size(); ++slot) {
        state->setLocation(slot, processes[slot]->initialLocation);
    }
    runSystemInitialiser(context);
    std::size_t failed = 0;
    if (!checkInvariants(context, &failed)) {
        const Location* location = state->getLocation(failed);
        throw InitialStateUndefinedException("Invalid invariant for this state", location->invariantSource.empty()
                                                 ? location->invariant->getPosition()
                                                 : location->invariantSource.get_position(),
                                             location->invariantSource.empty() ? location->invariant->toString()
                                                                               : location->invariantSource.str());
    }
    state->resize();
    state->clearDynamicSlots();
    // The caller owns the state from here on.
    return state.release();
}

// ---- Life cycle ----

void System::runHooks(const std::vector<std::shared_ptr<Expression>>& hooks, EvaluationContext& context)
{
    // Runs in list order; a hook that throws keeps the later ones from running.
    for (const auto& hook : hooks) {
        hook->evaluate(context);
    }
}

void System::runConstructHooks()
{
    for (const auto& process : processes) {
        process->analyseLocations(*this, false);
    }
    runHooks(constructHooks, emptyEvaluationContext);
    // Set last, so that if the analysis or a hook throws on the first run, the destructor hooks
    // stay off.
    constructed = true;
}

void System::runDestructHooks()
{
    const bool due = constructed;
    // Cleared before the hooks run, so a hook that throws is not run again when ~System calls this
    // method.
    constructed = false;
    if (due) {
        runHooks(destructHooks, emptyEvaluationContext);
    }
}

void System::runBeginHooks(EvaluationContext& context)
{
    runHooks(beginHooks, context);
}

void System::runEndHooks(EvaluationContext& context)
{
    runHooks(endHooks, context);
}

void System::clearDynamic()
{
    dynamicClocks.clear();
    dynamicStateVariables.clear();
    dynamicDoubleVariables.clear();
    dynamicIntVariables.clear();
    // Dynamic ids leave the id sets with the variables.
    const auto firstDynamic = static_cast<int32_t>(variables.size());
    for (IntervalList* ids : {&stateVariableIds, &clockIds, &locationVariableIds}) {
        IntervalList kept;
        for (const base::IntRange& r : *ids) {
            if (r.lo < firstDynamic) {
                // Ranges include both ends. With 10 static variables, 8..12 shrinks to 8..9 and
                // 10..14 is dropped.
                kept.insert(r.lo, std::min(r.hi, firstDynamic - 1));
            }
        }
        *ids = kept;
    }
    // Must run before dynamicVariables is cleared, since the test dereferences pointers to
    // variables which that list may be keeping alive.
    std::erase_if(observedSystemMetaVariables, [](Variable* v) { return v->isDynamic(); });
    dynamicVariables.clear();
    dynamicProcesses.clear();
    // With the counts at 0, pooled states that have dynamic slots fail the size check in
    // allocateState and are deleted there.
    dynamicIntCount = 0;
    dynamicDoubleCount = 0;
}

// ---- Printing and statistics ----

void System::printLocations(const DiscreteState& state, std::ostream& out, const uint8_t* mask) const
{
    out << "( ";
    for (std::size_t slot = 0; slot < state.locationCount(); ++slot) {
        const Location* location = state.getLocation(slot);
        // A mask needs one entry per location slot of the state; 0 hides that slot. The result
        // looks like "( P.idle Q.busy )".
        if (location == nullptr || (mask != nullptr && mask[slot] == 0)) {
            continue;
        }
        const Process* process = getProcess(slot);
        out << (process != nullptr ? process->name : std::string{}) << "." << location->name << " ";
    }
    out << ")";
}

void System::printValues(const DiscreteState& state, std::ostream& out) const
{
    // The context takes a mutable state, hence the cast; this method only reads values through it.
    EvaluationContext context(const_cast<DiscreteState*>(&state), nullptr);
    bool first = true;
    for (Variable* variable : stateVariables) {
        const std::string& name = variable->getName();
        // Names starting with '#', such as "#depth", belong to the engine and are left out. The
        // separator is written after this test, so skipped variables leave no double blanks.
        if (!name.empty() && name[0] == '#') {
            continue;
        }
        if (!first) {
            out << " ";
        }
        first = false;
        out << name << "=";
        if (variable->getKind() == 7) {
            out << variable->getDoubleValue(context);
        } else {
            out << variable->getValue(context);
        }
    }
}

void System::printState(const DiscreteState& state, std::ostream& out, const uint8_t* mask) const
{
    printLocations(state, out, mask);
    out << " ";
    printValues(state, out);
}

void System::printVariables(std::ostream& out) const
{
    for (const auto& variable : variables) {
        variable->print(out);
        out << "\n";
    }
}

void System::resetStatistics()
{
    // Covers the whole location table, while the edge counters below are reset for static
    // processes only.
    for (uint64_t id = 0; id < locations.size(); ++id) {
        Location* location = locations.get(static_cast<uint32_t>(id));
        location->entryCount = 0;
        location->timeSpent = 0.0;
    }
    for (const auto& process : processes) {
        for (const auto& edge : process->edges) {
            edge->visitCount = 0;
        }
    }
}

void System::printStatistics(std::ostream& out) const
{
    // Goes through getProcess, so locations of dynamic processes get their names as well; an index
    // without a process prints an empty name.
    auto processName = [&](const Location& location) {
        const Process* process = getProcess(location.processIndex);
        return process != nullptr ? process->name : std::string{};
    };
    out << "\nEntered locations:\n";
    for (uint64_t id = 0; id < locations.size(); ++id) {
        const Location& location = *locations.get(static_cast<uint32_t>(id));
        out << processName(location) << "." << location.name << " => " << location.entryCount << "\n";
    }
    out << "\nTime spent in locations:\n";
    for (uint64_t id = 0; id < locations.size(); ++id) {
        const Location& location = *locations.get(static_cast<uint32_t>(id));
        out << processName(location) << "." << location.name << " => " << location.timeSpent << "\n";
    }
    out << "\nVisited edges: \n";
    for (const auto& process : processes) {
        for (const auto& edge : process->edges) {
            edge->print(out, 0);
            out << " => " << edge->visitCount << "\n";
        }
    }
}

// ---- SystemClockAccessor ----

SystemClockAccessor::SystemClockAccessor(const System& system, const DiscreteState*): system{system} {}

SystemClockAccessor::~SystemClockAccessor() = default;

const std::string& SystemClockAccessor::getClockName(uint32_t index) const
{
    const ClockVariable* clock = system.getClock(index);
    // Returns a reference, so the fallback has to be a member and not a temporary. It stays valid
    // only as long as the accessor does.
    return clock != nullptr ? clock->getName() : unknown;
}
