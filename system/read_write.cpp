/*
 * Collects the variables, clocks and locations that expressions touch, as lists of registry ids.
 * The entry points visitEdge, analyse and collectClocksRead clear the lists, set stopEarly and
 * send the visitor through the expressions, whose callbacks then add to the lists. A caller that
 * passes the visitor to accept directly must call clear itself, or results pile up. Registry ids
 * and clock indices are different numberings: indices go through recordClockIndex before they
 * enter a list.
 */
#include "system/read_write.h"

#include "system/clock_expressions.h"
#include "system/edge.h"
#include "system/basic_expressions.h"
#include "system/expression.h"
#include "system/fragment_expression.h"
#include "system/location.h"
#include "system/system.h"
#include "system/variable.h"

namespace {

/// A fragment that reads clocks of dynamic instances (they have no ids).
bool readsInstanceClocks(const Expression* e)
{
    // A null expression gives a null cast and so false, which lets callers pass operands
    // unchecked.
    const auto* fragment = dynamic_cast<const FragmentExpression*>(e);
    return fragment != nullptr && fragment->hasClocks();
}

}  // namespace

ReadWriteVisitor::ReadWriteVisitor(const System& system): system{system} {}

ReadWriteVisitor::~ReadWriteVisitor() = default;

void ReadWriteVisitor::clear()
{
    variablesRead.clear();
    clocksRead.clear();
    variablesWritten.clear();
    clocksWritten.clear();
    readProcesses.clear();
    readLocations.clear();
    // The process list is derived from readLocations, so it has to be rebuilt after a clear.
    readProcessesValid = false;
    instanceClocksRead = false;
}

// The results stay in the public lists until the next clear. Guards and channel may be absent.
void ReadWriteVisitor::visitEdge(const Edge& edge, bool withUpdate)
{
    clear();
    stopEarly = false;
    for (Expression* e : {edge.clockGuard.get(), edge.integerGuard.get(), edge.channel.get()}) {
        if (e != nullptr) {
            e->accept(*this);
        }
    }
    if (withUpdate && edge.update) {
        edge.update->accept(*this);
    }
}

bool ReadWriteVisitor::analyse(Expression& expression)
{
    clear();
    // Allows visits to end once a clock is known, so the lists may be incomplete afterwards. The
    // flag stays set until visitEdge or collectClocksRead resets it.
    stopEarly = true;
    expression.accept(*this);
    return !clocksRead.empty() || instanceClocksRead;
}

// Returns a copy, which survives the next clear. Clocks of dynamic instances have no id, so an
// empty result does not rule them out; instanceClocksRead tells.
IntervalList ReadWriteVisitor::collectClocksRead(Expression& expression)
{
    clear();
    stopEarly = false;
    expression.accept(*this);
    return clocksRead;
}

// Built at the first call and then reused until clear, so ask for it only when the traversal is
// finished: locations recorded later would not show up.
const IntervalList& ReadWriteVisitor::locationIntervals()
{
    if (!readProcessesValid) {
        readLocations.forEach([&](int32_t id) {
            readProcesses.insert(static_cast<int32_t>(system.locations.get(static_cast<uint32_t>(id))->processIndex));
        });
        readProcessesValid = true;
    }
    return readProcesses;
}

// Ids that are not location variables are ignored, so callers can hand over a mixed read list.
void ReadWriteVisitor::addReadLocations(const IntervalList& ids)
{
    ids.intersect(system.locationVariableIds).forEach([&](int32_t id) {
        if (auto* variable = dynamic_cast<LocationVariable*>(system.getVariable(id))) {
            readLocations.insert(static_cast<int32_t>(variable->getLocation()->id));
        }
    });
}

// Splits one mixed id list by the System's registries. With reads {4, 9}, 4 a state variable and 9
// a clock, 4 goes to variablesRead and 9 to clocksRead. Ids in none of the sets are dropped.
void ReadWriteVisitor::visitFragment(const IntervalList& reads, const IntervalList& writes)
{
    variablesRead.unite(reads.intersect(system.stateVariableIds));
    variablesWritten.unite(writes.intersect(system.stateVariableIds));
    clocksRead.unite(reads.intersect(system.clockIds));
    clocksWritten.unite(writes.intersect(system.clockIds));
    addReadLocations(reads);
}

// The three tests are independent, and a variable that is in none of the registries leaves no
// trace.
void ReadWriteVisitor::visitVariable(Variable& variable)
{
    const int32_t id = variable.getId();
    if (system.clockIds.contains(id)) {
        clocksRead.insert(id);
    }
    if (system.stateVariableIds.contains(id)) {
        variablesRead.insert(id);
    }
    if (system.locationVariableIds.contains(id)) {
        if (auto* location = dynamic_cast<LocationVariable*>(&variable)) {
            readLocations.insert(static_cast<int32_t>(location->getLocation()->id));
        }
    }
}

void ReadWriteVisitor::visitLocationVariable(LocationVariable& variable)
{
    readLocations.insert(static_cast<int32_t>(variable.getLocation()->id));
}

void ReadWriteVisitor::recordClockIndex(int64_t index)
{
    // Clock indices are mapped through the System's numbering, so hybrid
    // clocks (numbered downward) are named by the index they carry.
    if (index < 0) {
        return;
    }
    // An index without a clock records nothing.
    if (const ClockVariable* clock = system.getClock(static_cast<uint32_t>(index))) {
        clocksRead.insert(clock->getId());
    }
}

void ReadWriteVisitor::visitClockIntervals(const IntervalList& clockIndices)
{
    clockIndices.forEach([&](int32_t index) { recordClockIndex(index); });
}

void ReadWriteVisitor::visitClockExpr(ClockExpr& expression)
{
    // The terms carry ready-made lists of registry ids, so no index mapping is needed. The
    // operands i and j are looked at only for instance clocks, which those lists cannot name.
    for (const ClockTerm& term : expression.getTerms()) {
        clocksRead.unite(term.readIntervals.intersect(system.clockIds));
        variablesRead.unite(term.readIntervals.intersect(system.stateVariableIds));
        addReadLocations(term.readIntervals);
        instanceClocksRead = instanceClocksRead || readsInstanceClocks(term.i.get()) ||
                             readsInstanceClocks(term.j.get());
    }
}

void ReadWriteVisitor::visitSimpleConstraintExpr(SimpleConstraintExpr& expression)
{
    const dbm::diff_constraint_t& c = expression.getConstraint();
    // Index 0 is the reference clock and not a read: a constraint with i = 2 and j = 0 records
    // clock 2 alone.
    if (c.i != 0) {
        recordClockIndex(c.i);
    }
    if (c.j != 0) {
        recordClockIndex(c.j);
    }
}

// Supremum, infimum and bounds expressions list clock indices, not registry ids, hence the
// mapping.
void ReadWriteVisitor::visitClockSupExpr(ClockSupExpr& expression)
{
    visitClockIntervals(expression.getClockIntervals());
}

void ReadWriteVisitor::visitClockInfExpr(ClockInfExpr& expression)
{
    visitClockIntervals(expression.getClockIntervals());
}

void ReadWriteVisitor::visitClockBoundsExpr(ClockBoundsExpr& expression)
{
    visitClockIntervals(expression.getClockIntervals());
}

void ReadWriteVisitor::visitDoubleClockExpr(DoubleClockExpr& expression)
{
    // In an analyse run one recorded clock already settles the answer.
    if (stopEarly && !clocksRead.empty()) {
        return;
    }
    for (const Expression* operand : {expression.getI().get(), expression.getJ().get()}) {
        const auto* constant = dynamic_cast<const Constant*>(operand);
        // Constant operands are clock indices; 0, the reference clock, is left out.
        if (constant != nullptr && constant->getValue() > 0) {
            recordClockIndex(constant->getValue());
        }
        instanceClocksRead = instanceClocksRead || readsInstanceClocks(operand);
    }
}

void ReadWriteVisitor::visitProgramExpression(FragmentExpression& expression)
{
    visitFragment(expression.getReads(), expression.getWrites());
    instanceClocksRead = instanceClocksRead || readsInstanceClocks(&expression);
}
