/*
 * Turns reads and writes of model variables into accesses to their storage. Most classes hold just
 * a slot number, an index or a mask and go to the EvaluationContext with it, while constants and
 * system-meta variables hold the value themselves. The base class builds the double access,
 * increment and the redefine calls on the virtual getValue and setValue, so an integer class needs
 * to override no more than those two; classes that store doubles override the double pair as well.
 * IncrementVariable is not a variable but an expression that drives the increment of one.
 * System-meta hooks report by id, so a variable must be registered before it is evaluated.
 */
#include "system/variable.h"

#include "base/exceptions.h"
#include "dbm/bound.h"
#include "system/basic_expressions.h"
#include "system/evaluation_context.h"
#include "system/location.h"

#include <ostream>

Variable::Variable(std::string name, int32_t initial, int32_t min, int32_t max, bool constant):
    constant{constant}, initial{initial}, min{min}, max{max}, name{std::move(name)}
{}

Variable::~Variable() = default;

// The cast selects the other overload, which each concrete class implements. Without it the call
// would match this very function and recurse without end.
void Variable::accept(ExpressionVisitor& visitor)
{
    accept(static_cast<VariableVisitor&>(visitor));
}

std::ostream& Variable::print(std::ostream& out) const
{
    out << id << ":unknown" << std::endl;
    return out;
}

int32_t Variable::getValue(EvaluationContext&, QUILL::position_t)
{
    return initial;
}

double Variable::getDoubleValue(EvaluationContext& context, QUILL::position_t position)
{
    return getValue(context, position);
}

// The base setDoubleValue, increment and redefine calls all end in setValue, so they raise this
// too for a class that overrides neither them nor setValue.
bool Variable::setValue(EvaluationContext&, int32_t, QUILL::position_t)
{
    throw Bug("Variable::setValue() should never be called.");
}

// Truncation comes before the range check: with max 3, a value of 3.7 becomes 3 and is accepted.
bool Variable::setDoubleValue(EvaluationContext& context, double value, QUILL::position_t)
{
    // The answer is setValue's, so a refused value is reported as refused.
    return setValue(context, truncateToInt32(value), QUILL::position_t{});
}

// The sum is unsigned because signed overflow is undefined in C++; here it wraps, and setValue
// then judges the result. With value 9, delta 1 and max 9, the sum 10 is refused and the variable
// stays at 9.
bool Variable::increment(EvaluationContext& context, int32_t delta)
{
    const uint32_t sum = static_cast<uint32_t>(getValue(context)) + static_cast<uint32_t>(delta);
    return setValue(context, static_cast<int32_t>(sum));
}

double Variable::getFPInitial() const
{
    throw Bug("Variable::getFPInitial() should never be called.");
}

// The answer of setValue is dropped, so a caller that must know about a refused value has to call
// setValue itself.
void Variable::redefine(EvaluationContext& context, int32_t value)
{
    setValue(context, value);
}

void Variable::redefineDouble(EvaluationContext& context, double value)
{
    setDoubleValue(context, value);
}

// ---- ConstantVariable ----

ConstantVariable::ConstantVariable(int32_t value, bool dynamic):
    Variable{std::to_string(value), value, value, value, !dynamic}
{}

ConstantVariable::~ConstantVariable() = default;

void ConstantVariable::accept(VariableVisitor& visitor)
{
    visitor.visitConstantVariable(*this);
}

// getValue answers initial, so that is the field to change; min and max move along to keep the
// range at the single value. The name keeps the digits of the first value.
void ConstantVariable::redefine(EvaluationContext&, int32_t value)
{
    initial = min = max = value;
}

std::ostream& ConstantVariable::print(std::ostream& out) const
{
    return out << id << ":const:" << initial;
}

// ---- ConstantFPVariable ----

ConstantFPVariable::ConstantFPVariable(double value): Variable{"", 0, 0, 0, true}, value{value} {}

ConstantFPVariable::~ConstantFPVariable() = default;

void ConstantFPVariable::accept(VariableVisitor& visitor)
{
    visitor.visitConstantFPVariable(*this);
}

std::ostream& ConstantFPVariable::print(std::ostream& out) const
{
    return out << id << ":const:" << value;
}

// ---- ClockVariable ----

ClockVariable::ClockVariable(std::string name, uint32_t index, double initialValue):
    Variable{std::move(name), 0, 0, 0x3fffffff, true}, index{index}, initialValue{initialValue},
    valueLimit{dbm::MAX_CONSTANT}
{}

ClockVariable::~ClockVariable() = default;

// This is the way to the clock's time; getValue answers the clock's index instead.
double ClockVariable::getDoubleValue(EvaluationContext& context, QUILL::position_t position)
{
    return context.getClockDouble(index, position);
}

bool ClockVariable::setValue(EvaluationContext& context, int32_t value, QUILL::position_t)
{
    // Asks admits and not inRange: the bound is valueLimit, which can change after construction,
    // and a clock that allows negative values has no bound at all.
    if (!admits(value)) {
        return false;
    }
    context.setClock(index, value);
    return true;
}

// Overrides the base version so that the fraction survives. It does not consult admits, so the
// answer is true for any value.
bool ClockVariable::setDoubleValue(EvaluationContext& context, double value, QUILL::position_t position)
{
    context.setClockDouble(index, value, position);
    return true;
}

void ClockVariable::accept(VariableVisitor& visitor)
{
    visitor.visitClockVariable(*this);
}

std::ostream& ClockVariable::print(std::ostream& out) const
{
    return out << id << ":clock:" << index << ":" << name;
}

// ---- StateVariable ----

StateVariable::StateVariable(int32_t initial, int32_t min, int32_t max, std::string name, uint64_t nr):
    Variable{std::move(name), initial, min, max, false}, nr{nr}
{
    // Bit variables leave the base's -1 in place although they live in the same integer array,
    // because their value cannot be read from the slot without the mask.
    slot = static_cast<int64_t>(nr);
}

StateVariable::~StateVariable() = default;

int32_t StateVariable::getValue(EvaluationContext& context, QUILL::position_t)
{
    return context.getInt(nr);
}

bool StateVariable::setValue(EvaluationContext& context, int32_t value, QUILL::position_t)
{
    if (!inRange(value)) {
        return false;
    }
    context.setInt(nr, value);
    return true;
}

void StateVariable::accept(VariableVisitor& visitor)
{
    visitor.visitStateVariable(*this);
}

std::ostream& StateVariable::print(std::ostream& out) const
{
    return out << id << ":var:" << min << ":" << max << ":" << initial << ":" << nr << ":" << name;
}

// ---- StateMetaVariable ----

StateMetaVariable::StateMetaVariable(int32_t initial, int32_t min, int32_t max, std::string name, uint64_t nr):
    Variable{std::move(name), initial, min, max, false}, nr{nr}
{}

StateMetaVariable::~StateMetaVariable() = default;

// nr counts in the meta vector, so the same number in a StateVariable means a different cell.
int32_t StateMetaVariable::getValue(EvaluationContext& context, QUILL::position_t)
{
    return context.getMeta(nr);
}

bool StateMetaVariable::setValue(EvaluationContext& context, int32_t value, QUILL::position_t)
{
    if (!inRange(value)) {
        return false;
    }
    context.setMeta(nr, value);
    return true;
}

void StateMetaVariable::accept(VariableVisitor& visitor)
{
    visitor.visitStateMetaVariable(*this);
}

std::ostream& StateMetaVariable::print(std::ostream& out) const
{
    return out << id << ":meta:" << min << ":" << max << ":" << initial << ":" << nr << ":" << name;
}

// ---- StateBitVariable ----

namespace {

// The shift is done unsigned and its count kept below 32, so bit 31 is well defined. Bit 5 gives
// 32; bit 31 gives a negative mask, which is why the getters test for non-zero and not for greater
// than zero.
int32_t bitMask(uint32_t bit)
{
    return static_cast<int32_t>(uint32_t{1} << (bit & 31));
}

}  // namespace

StateBitVariable::StateBitVariable(std::string name, uint32_t bit, bool initialBit, uint64_t nr):
    Variable{std::move(name), initialBit ? 1 : 0, 0, 1, false}, mask{bitMask(bit)}, nr{nr}
{}

StateBitVariable::~StateBitVariable() = default;

int32_t StateBitVariable::getValue(EvaluationContext& context, QUILL::position_t)
{
    return (context.getInt(nr) & mask) != 0 ? 1 : 0;
}

bool StateBitVariable::setValue(EvaluationContext& context, int32_t value, QUILL::position_t)
{
    // The whole word is read and written back so that its other 31 bits survive. With mask 4,
    // setting turns word 9 into 13 and clearing turns 13 back into 9.
    const int32_t word = context.getInt(nr);
    context.setInt(nr, value != 0 ? (word | mask) : (word & ~mask));
    return true;
}

void StateBitVariable::accept(VariableVisitor& visitor)
{
    visitor.visitStateBitVariable(*this);
}

std::ostream& StateBitVariable::print(std::ostream& out) const
{
    return out << id << ":var:0:1:" << initial << ":" << nr << ":" << name;
}

// ---- StateMetaBitVariable ----

StateMetaBitVariable::StateMetaBitVariable(std::string name, uint32_t bit, bool initialBit, uint64_t nr):
    Variable{std::move(name), initialBit ? 1 : 0, 0, 1, false}, mask{bitMask(bit)}, nr{nr}
{}

StateMetaBitVariable::~StateMetaBitVariable() = default;

int32_t StateMetaBitVariable::getValue(EvaluationContext& context, QUILL::position_t)
{
    return (context.getMeta(nr) & mask) != 0 ? 1 : 0;
}

bool StateMetaBitVariable::setValue(EvaluationContext& context, int32_t value, QUILL::position_t)
{
    // Works like the integer bit but on the meta vector, so both the read and the write must use
    // the meta calls.
    const int32_t word = context.getMeta(nr);
    context.setMeta(nr, value != 0 ? (word | mask) : (word & ~mask));
    return true;
}

void StateMetaBitVariable::accept(VariableVisitor& visitor)
{
    visitor.visitStateMetaBitVariable(*this);
}

std::ostream& StateMetaBitVariable::print(std::ostream& out) const
{
    return out << id << ":meta:0:1:" << initial << ":" << nr << ":" << name;
}

// ---- FPVariable ----

FPVariable::FPVariable(double initialValue, std::string name, uint64_t nr):
    Variable{std::move(name), 0, 0, 0, false}, nr{nr}, initialValue{initialValue}
{}

FPVariable::~FPVariable() = default;

int32_t FPVariable::getValue(EvaluationContext& context, QUILL::position_t position)
{
    return truncateToInt32(context.getDouble(nr, position));
}

double FPVariable::getDoubleValue(EvaluationContext& context, QUILL::position_t position)
{
    return context.getDouble(nr, position);
}

// There is no range check: min and max are both 0 for this class and do not limit its values. An
// int32 converts to double exactly.
bool FPVariable::setValue(EvaluationContext& context, int32_t value, QUILL::position_t position)
{
    context.setDouble(nr, value, position);
    return true;
}

bool FPVariable::setDoubleValue(EvaluationContext& context, double value, QUILL::position_t position)
{
    context.setDouble(nr, value, position);
    return true;
}

void FPVariable::accept(VariableVisitor& visitor)
{
    visitor.visitFPVariable(*this);
}

std::ostream& FPVariable::print(std::ostream& out) const
{
    return out << id << ":fpvar:" << initialValue << ":" << nr << ":" << name;
}

// ---- LocationVariable ----

LocationVariable::LocationVariable(std::string name, uint64_t process, Location* location):
    Variable{std::move(name), 0, 0, 1, false}, process{process}, location{location}
{}

LocationVariable::~LocationVariable() = default;

int32_t LocationVariable::getValue(EvaluationContext& context, QUILL::position_t)
{
    // Compares addresses, so the context must hand out the same Location object that this variable
    // was built with.
    return context.getLocation(process) == location ? 1 : 0;
}

void LocationVariable::accept(VariableVisitor& visitor)
{
    visitor.visitLocationVariable(*this);
}

std::ostream& LocationVariable::print(std::ostream& out) const
{
    out << id << ":location:";
    // Urgent wins when both flags are set. With neither flag, or no location, the field stays
    // empty, as in 5:location::name.
    if (location != nullptr && location->urgent) {
        out << "urgent";
    } else if (location != nullptr && location->committed) {
        out << "committed";
    }
    return out << ":" << name;
}

// ---- SystemMetaVariable ----

SystemMetaVariable::SystemMetaVariable(int32_t initial, int32_t min, int32_t max, std::string name, bool silent):
    Variable{std::move(name), initial, min, max, false}, value{min}, silent{silent}
{}

SystemMetaVariable::~SystemMetaVariable() = default;

int32_t SystemMetaVariable::getValue(EvaluationContext& context, QUILL::position_t)
{
    if (!silent) {
        context.onSystemMetaRead(id);
    }
    return value;
}

// The range check comes first, so a refused value triggers no hook. Only a real change is
// reported: writing 1 over 0 calls the hook, writing 1 again does not. The hook runs before the
// assignment, so getHeldValue still gives the old value during the call.
bool SystemMetaVariable::setValue(EvaluationContext& context, int32_t v, QUILL::position_t)
{
    if (!inRange(v)) {
        return false;
    }
    if (v != value && !silent) {
        context.onSystemMetaWrite(id);
    }
    value = v;
    return true;
}

void SystemMetaVariable::accept(VariableVisitor& visitor)
{
    visitor.visitSystemMetaVariable(*this);
}

std::ostream& SystemMetaVariable::print(std::ostream& out) const
{
    return out << id << ":sys_meta:" << min << ":" << max << ":" << name;
}

// ---- SystemMetaFPVariable ----

SystemMetaFPVariable::SystemMetaFPVariable(double value, std::string name, bool silent):
    Variable{std::move(name), 0, 0, 0, false}, value{value}, silent{silent}
{}

SystemMetaFPVariable::~SystemMetaFPVariable() = default;

// An integer read is reported through the integer hook even though the cell holds a double;
// getDoubleValue uses the FP hook.
int32_t SystemMetaFPVariable::getValue(EvaluationContext& context, QUILL::position_t)
{
    if (!silent) {
        context.onSystemMetaRead(id);
    }
    return truncateToInt32(value);
}

double SystemMetaFPVariable::getDoubleValue(EvaluationContext& context, QUILL::position_t)
{
    if (!silent) {
        context.onSystemMetaFPRead(id);
    }
    return value;
}

// Delegates so that the change test stays in one place; integer writes are therefore reported
// through the FP write hook.
bool SystemMetaFPVariable::setValue(EvaluationContext& context, int32_t v, QUILL::position_t position)
{
    return setDoubleValue(context, static_cast<double>(v), position);
}

bool SystemMetaFPVariable::setDoubleValue(EvaluationContext& context, double v, QUILL::position_t)
{
    // NaN never equals itself, so a NaN on either side counts as a change.
    if (!(v == value) && !silent) {
        context.onSystemMetaFPWrite(id);
    }
    // Stored even when it compared equal: writing -0.0 over 0.0 calls no hook but still changes
    // the sign.
    value = v;
    return true;
}

void SystemMetaFPVariable::accept(VariableVisitor& visitor)
{
    visitor.visitSystemMetaFPVariable(*this);
}

std::ostream& SystemMetaFPVariable::print(std::ostream& out) const
{
    return out << id << ":sys_meta_fpvar:" << value << ":" << name;
}

// ---- IncrementVariable ----

IncrementVariable::~IncrementVariable() = default;

// The visitor is passed on to the target, so it sees a plain variable and cannot tell that this
// expression writes to it.
void IncrementVariable::accept(ExpressionVisitor& visitor)
{
    target->accept(visitor);
}

int32_t IncrementVariable::evaluate(EvaluationContext& context)
{
    // A refused increment leaves the target unchanged, and its false answer is dropped here.
    target->increment(context, 1);
    return 0;
}

std::ostream& IncrementVariable::print(std::ostream& out) const
{
    return target->print(out);
}
