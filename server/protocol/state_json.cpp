/*
 * Converts concrete and symbolic model states to JSON fields and back. The arrays hold bare values
 * matched by position, so writer and reader of a form must walk the same lists in the same order
 * and skip the same hidden names. The concrete reader checks counts, clocks and doubles before it
 * changes the state; the symbolic reader checks while it fills. The delay limit comes from the
 * collecting context at the end, which narrows a window of delays constraint by constraint.
 */
#include "server/protocol/state_json.h"

#include "base/exceptions.h"
#include "dbm/bound.h"
#include "server/protocol/json_reader.h"
#include "server/protocol/json_writer.h"
#include "server/protocol/protocol_errors.h"
#include "system/concrete_state.h"
#include "system/location.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"
#include "system/variable.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

bool hidden(const Variable& variable)
{
    const std::string& name = variable.getName();
    // front() on an empty string is undefined, so emptiness is tested first.
    return !name.empty() && name.front() == '#';
}

// Gives the array length the readers expect. It must use the same test as the loops that write and
// assign: for a, #b and c it is 2.
std::size_t visibleCount(const std::vector<Variable*>& variables)
{
    std::size_t count = 0;
    for (const Variable* variable : variables) {
        count += hidden(*variable) ? 0 : 1;
    }
    return count;
}

[[noreturn]] void inconsistent()
{
    throw protocol::ProtocolError("$State_inconsistent_with_current_system");
}

uint32_t locationIndex(const DiscreteState& state, std::size_t slot)
{
    const Location* location = state.getLocation(slot);
    // The number must equal the location's position in its process's list, because namedLocation
    // uses it as an index there.
    return location != nullptr ? static_cast<uint32_t>(location->number) : noLocationIndex;
}

// "locs" of either form.
void writeLocations(const DiscreteState& state, json_writer& writer)
{
    writer.separator();
    std::ostream& out = writer.stream();
    writeJsonKey(out, "locs");
    out << '[';
    for (std::size_t slot = 0; slot < state.locationCount(); ++slot) {
        if (slot != 0) {
            out << ',';
        }
        writer.writeValue(locationIndex(state, slot));
    }
    out << ']';
}

// The location the client names for a slot; a slot of a dynamic process may
// name none.
Location* namedLocation(const System& system, std::size_t slot, uint64_t index)
{
    const Process* process = system.getProcess(slot);
    if (process == nullptr) {
        inconsistent();
    }
    // The mark for no location counts only in slots past the static processes. In a static slot it
    // goes on to the range check like any other index.
    if (index == noLocationIndex && slot >= system.processes.size()) {
        return nullptr;
    }
    if (index >= process->locations.size() || process->locations[index] == nullptr) {
        inconsistent();
    }
    return process->locations[index];
}

template <class Number>
void writeArray(json_writer& writer, const char* key, const std::vector<Number>& values)
{
    writer.separator();
    std::ostream& out = writer.stream();
    writeJsonKey(out, key);
    out << '[';
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k != 0) {
            out << ',';
        }
        writer.writeValue(values[k]);
    }
    out << ']';
}

std::string shortNumber(double value)
{
    char text[32];
    // %g drops trailing zeros, so a message says -0.5 where std::to_string would say -0.500000.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A value the client sends for a clock or a double variable.
void checkFinite(const std::string& name, double value)
{
    // NaN needs its own test, because the later check for negative values is false for it.
    if (std::isnan(value)) {
        throw LogicError("The value of " + name + " is not a number.");
    }
    if (std::isinf(value)) {
        throw LogicError(std::string{"The value "} + (value > 0 ? "Infinity" : "-Infinity") + " of " + name +
                         " is not finite.");
    }
}

// Clock values from the client, in clock order. The reference clock is 0;
// a clock that only runs forward from its non-negative resets never holds a
// negative value. Clocks with rates (any, when the model has rates) and
// hybrid clocks may.
void checkClockValues(const System& system, const std::vector<double>& clocks)
{
    for (std::size_t k = 0; k < clocks.size(); ++k) {
        const double value = clocks[k];
        const ClockVariable* clock = clockInOrder(system, k);
        const std::string name = clock != nullptr ? clock->getName() : "clock " + std::to_string(k);
        checkFinite(name, value);
        // The delay window is computed as bound - v[i] for a bound against clock 0, which is right
        // only while that clock is 0.
        if (k == 0 && value != 0) {
            throw LogicError("The reference clock must be 0, not " + shortNumber(value) + ".");
        }
        const bool mayBeNegative = system.hasClockRates || (clock != nullptr && clock->isNegativeAllowed());
        if (value < 0 && !mayBeNegative) {
            throw LogicError("The clock " + name + " cannot have the negative value " + shortNumber(value) + ".");
        }
    }
}

}  // namespace

// k shrinks by the length of each list it passes. With 3 zone and 2 hybrid clocks, k = 4 becomes 1
// and gives the second hybrid clock; k = 5 becomes 0 and gives the first dynamic clock, if there
// is one.
ClockVariable* clockInOrder(const System& system, std::size_t k)
{
    for (const std::vector<ClockVariable*>* list : {&system.zoneClocks, &system.hybridClocks, &system.dynamicClocks}) {
        if (k < list->size()) {
            return (*list)[k];
        }
        k -= list->size();
    }
    return nullptr;
}

void writeConcreteStateJson(const ConcreteState& state, json_writer& writer)
{
    System& system = *state.getSystem();
    // The getters take a mutable context; the copy keeps the state itself
    // untouched whatever a getter does.
    ConcreteState scratch{state};
    ConcreteEvalContext context{&scratch};

    writeLocations(state, writer);

    std::vector<int32_t> vars;
    for (Variable* variable : system.intVariables) {
        if (!hidden(*variable)) {
            vars.push_back(variable->getValue(context));
        }
    }
    writeArray(writer, "vars", vars);

    std::vector<double> fpvars;
    for (Variable* variable : system.doubleVariables) {
        if (!hidden(*variable)) {
            fpvars.push_back(variable->getDoubleValue(context));
        }
    }
    writeArray(writer, "fpvars", fpvars);

    // Values are stored by clock index but written in clock order. An index outside the state is
    // written as 0, which keeps the array at getClockCount() entries, the length the reader
    // demands.
    std::vector<double> clocks;
    const double* values = state.clockValues();
    for (std::size_t k = 0; k < state.getClockCount(); ++k) {
        const ClockVariable* clock = clockInOrder(system, k);
        const uint32_t index = clock != nullptr ? clock->getIndex() : static_cast<uint32_t>(k);
        clocks.push_back(index < state.getClockCount() ? values[index] : 0.0);
    }
    writeArray(writer, "clocks", clocks);

    protocol::InvCollectorCtx limits{&scratch};
    std::size_t failed = 0;
    // Besides the verdict, the check leaves the narrowed delay window in limits; without any upper
    // bound, max stays the largest double and strict stays true. On failure, failed is the slot
    // whose location supplies the invariant text.
    if (!system.checkInvariants(limits, &failed)) {
        const Location* location = scratch.getLocation(failed);
        throw std::logic_error(
            "The invariant of the concrete state being serialized was not satisfied. Failed invariant: " +
            (location != nullptr ? location->invariantSource.str() : std::string{}));
    }
    // A state that may not let time pass overrules the window: the only delay is 0, and it is
    // allowed, hence not strict.
    if (!scratch.canDelay()) {
        limits.upper = 0.0;
        limits.upperStrict = false;
    }
    writer.separator();
    std::ostream& out = writer.stream();
    writeJsonKey(out, "lim");
    out << '{';
    writer.first = true;
    writer.writeField("max", limits.upper);
    writer.separator();
    writeJsonKey(out, "strict");
    out << (limits.upperStrict ? "true" : "false");
    out << '}';
}

void writeSymbolicStateJson(const SymbolicState& state, json_writer& writer)
{
    System& system = *state.getSystem();
    writeLocations(state, writer);

    writer.separator();
    std::ostream& out = writer.stream();
    writeJsonKey(out, "dbm");
    out << '[';
    // Resetting first for each object keeps its inner commas apart from those of the array, which
    // the loop writes itself.
    const auto writeConstraint = [&](uint32_t i, uint32_t j, int32_t b) {
        out << '{';
        writer.first = true;
        writer.writeField("i", i);
        writer.writeField("j", j);
        writer.writeField("b", b);
        writer.first = false;
        out << '}';
    };
    if (state.getZone().isEmpty()) {
        // x0 - x0 < 0: no valuation satisfies it.
        writeConstraint(0, 0, 1);
    } else {
        bool firstConstraint = true;
        // Only the first zone of the federation is written; the branch above ensures there is one.
        for (ZoneConstraintIterator it{state.getZone().front(), true}; !it.atEnd(); ++it) {
            const ZoneConstraintIterator::Entry entry = *it;
            if (!firstConstraint) {
                out << ',';
            }
            firstConstraint = false;
            writeConstraint(entry.i, entry.j, entry.bound);
        }
    }
    out << ']';

    // The context needs a mutable state. No scratch copy is made here, so nothing but getters may
    // run through this reference.
    SymbolicState& readable = const_cast<SymbolicState&>(state);
    SymbolicEvalContext context{&readable};
    std::vector<int32_t> vars;
    for (Variable* variable : system.intVariables) {
        vars.push_back(variable->getValue(context));
    }
    writeArray(writer, "vars", vars);
}

void readConcreteStateJson(ConcreteState& state, json_reader& reader)
{
    System& system = *state.getSystem();
    // With 32 bits, -1 would wrap to 4294967295 and pass as the mark for no location; with 64 bits
    // it stays distinct.
    std::vector<uint64_t> locs;
    std::vector<int32_t> vars;
    std::vector<double> fpvars;
    std::vector<double> clocks;
    reader.readField("locs", locs);
    reader.readField("vars", vars);
    reader.readField("fpvars", fpvars);
    reader.readField("clocks", clocks);

    // The counts of what the writer writes. A state that does not fit is
    // refused; the session goes on with the next request.
    if (locs.size() != state.locationCount()) {
        throw LogicError("Wrong number of process locations");
    }
    if (vars.size() != visibleCount(system.intVariables)) {
        throw LogicError("Wrong number of state variable values");
    }
    if (fpvars.size() != visibleCount(system.doubleVariables)) {
        throw LogicError("Wrong number of fp variable values");
    }
    if (clocks.size() != state.getClockCount()) {
        throw LogicError("Wrong number of clock values");
    }
    // Clock and double values are judged before the first write to the state. Location indexes and
    // integer ranges are judged while assigning, so a failure there leaves the state partly
    // filled.
    checkClockValues(system, clocks);
    {
        std::size_t k = 0;
        for (const Variable* variable : system.doubleVariables) {
            if (!hidden(*variable)) {
                checkFinite(variable->getName(), fpvars[k++]);
            }
        }
    }

    for (std::size_t slot = 0; slot < locs.size(); ++slot) {
        state.setLocation(slot, namedLocation(system, slot, locs[slot]));
    }
    ConcreteEvalContext context{&state};
    std::size_t next = 0;
    for (Variable* variable : system.intVariables) {
        if (!hidden(*variable)) {
            const int32_t value = vars[next++];
            if (!variable->setValue(context, value)) {
                throw LogicError("The value " + std::to_string(value) + " of " + variable->getName() +
                                 " is out of range. Variable range = " + std::to_string(variable->getMin()) + ".." +
                                 std::to_string(variable->getMax()) + ".");
            }
        }
    }
    next = 0;
    for (Variable* variable : system.doubleVariables) {
        if (!hidden(*variable)) {
            variable->setDoubleValue(context, fpvars[next++]);
        }
    }
    // Reverses the writer's mapping, from position in clock order to clock index; positions
    // without a stored clock are dropped.
    for (std::size_t k = 0; k < clocks.size(); ++k) {
        const ClockVariable* clock = clockInOrder(system, k);
        const uint32_t index = clock != nullptr ? clock->getIndex() : static_cast<uint32_t>(k);
        if (index < state.getClockCount()) {
            state.setClockDouble(index, clocks[k]);
        }
    }

    // Every write computes the limit anew; the received one only has to be
    // well formed.
    double max = 0.0;
    bool strict = false;
    reader.readDelayLimit("lim", max, strict);
}

void readSymbolicStateJson(SymbolicState& state, json_reader& reader)
{
    System& system = *state.getSystem();
    // Constraints only narrow the zone, so it must start at its widest or old limits would remain.
    state.getZone().setUnconstrained();

    // Unsigned, as written; a negative entry wraps far outside every process.
    std::vector<uint64_t> locs;
    reader.readField("locs", locs);
    if (locs.size() > state.locationCount()) {
        inconsistent();
    }
    for (std::size_t slot = 0; slot < locs.size(); ++slot) {
        state.setLocation(slot, namedLocation(system, slot, locs[slot]));
    }

    std::vector<dbm::diff_constraint_t> constraints;
    reader.readField("dbm", constraints);
    dbm::fed_t& zone = state.getZone();
    for (const dbm::diff_constraint_t& constraint : constraints) {
        if (constraint.i >= zone.getDimension() || constraint.j >= zone.getDimension()) {
            inconsistent();
        }
        // The zone library takes only bounds whose path sums fit 32 bits.
        const dbm::raw_bound_t bound = constraint.bound ^ 1;
        // The client's form sets the low bit for strict bounds, the library's for non-strict ones,
        // hence the flip: <= 5 arrives as 10 and becomes 11, < 5 arrives as 11 and becomes 10. An
        // infinite bound restricts nothing.
        if (bound == dbm::RAW_INF) {
            continue;
        }
        if (!dbm::boundInRange(bound)) {
            inconsistent();
        }
        zone.addConstraint(constraint.i, constraint.j, bound);
    }

    // The integer variables, then as many non-hidden meta variables as the
    // array still holds values for.
    std::vector<int32_t> vars;
    reader.readField("vars", vars);
    const std::size_t metas = visibleCount(system.metaVariables);
    // With 3 integer variables and 2 visible meta variables, 3 to 5 values are accepted; the
    // symbolic writer itself sends 3.
    if (vars.size() < system.intVariables.size() || vars.size() > system.intVariables.size() + metas) {
        inconsistent();
    }
    // A value outside its variable's range is not stored; the state asked
    // about would silently be another one.
    SymbolicEvalContext context{&state};
    std::size_t next = 0;
    for (Variable* variable : system.intVariables) {
        if (!variable->setValue(context, vars[next++])) {
            inconsistent();
        }
    }
    for (Variable* variable : system.metaVariables) {
        if (next == vars.size()) {
            break;
        }
        // The short circuit keeps a hidden variable from reaching next++, which would shift every
        // later value to the wrong variable.
        if (!hidden(*variable) && !variable->setValue(context, vars[next++])) {
            inconsistent();
        }
    }
}

namespace protocol {

InvCollectorCtx::InvCollectorCtx(ConcreteState* state):
    ConcreteEvalContext{state}, upper{std::numeric_limits<double>::max()}
{
}

InvCollectorCtx::~InvCollectorCtx() = default;

// The low bit of a raw bound is set for <=, and the constant sits above it: 11 is <= 5, 10 is < 5.
// The window is tested after all are recorded, since constraints that hold singly may share no
// delay.
bool InvCollectorCtx::tighten(const dbm::diff_constraint_t* constraints, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k) {
        const dbm::diff_constraint_t& c = constraints[k];
        if (c.bound == dbm::RAW_INF) {
            continue;
        }
        const bool strict = (c.bound & 1) == 0;
        if (!constrain(c.i, c.j, static_cast<double>(c.bound >> 1), strict)) {
            return false;
        }
    }
    return windowOpen();
}

bool InvCollectorCtx::tightenDouble(uint32_t i, uint32_t j, double bound, bool strict, QUILL::position_t)
{
    if (!constrain(i, j, bound, strict)) {
        return false;
    }
    return windowOpen();
}

// Records one constraint x_i - x_j (<, <=) bound; false when it is violated
// already (which only a constraint with i != 0 can be).
bool InvCollectorCtx::constrain(uint32_t i, uint32_t j, double bound, bool strict)
{
    const double* v = state->clockValues();
    // All clocks advance alike, so the difference of two clocks survives a delay and can be judged
    // now. Against clock 0 the difference grows, so the room left also limits the delay: x <= 10
    // at x = 7.5 gives 2.5.
    if (i != 0) {
        const double d = v[i] - v[j];
        if (d > bound || (d >= bound && strict)) {
            return false;
        }
        if (j == 0) {
            const double r = bound - v[i];
            if (r < upper) {
                upper = r;
                upperStrict = strict;
            } else if (r == upper) {
                // When two bounds end at the same delay, one strict bound is enough to exclude it.
                upperStrict = upperStrict || strict;
            }
        }
        return true;
    }
    // With i = 0 the bound is a lower one: x0 - x <= -3 means x >= 3, and at x = 1 the delay must
    // be at least 2. Being short of it is no violation yet, as waiting can cure it.
    const double r = -bound - v[j];
    if (r > lower) {
        lower = r;
        lowerStrict = strict;
    } else if (r == lower) {
        lowerStrict = lowerStrict || strict;
    }
    return true;
}

bool InvCollectorCtx::windowOpen() const
{
    // Ends that meet leave a single delay, valid only if neither excludes it. At x = 3, x >= 5
    // with x <= 5 leaves 2; with x < 5 it leaves nothing.
    return lower < upper || (lower == upper && !lowerStrict && !upperStrict);
}

}  // namespace protocol
