#ifndef ZORVEL_SYSTEM_VARIABLE_H
#define ZORVEL_SYSTEM_VARIABLE_H

// Variables: the run-time expressions that map a model name onto where its
// value lives (a slot of the integer, meta or double vector of a discrete
// state, a bit of such a slot, a clock, the location of a process slot, or a
// value held in the variable itself). Every value is read and written through
// an EvaluationContext. The System's factories create every variable, give it
// its id and keep it in a registry for the lifetime of the compiled model.
//
// setValue answers false for a value out of range and then writes nothing; the
// caller turns that into its own error. The classes that keep the default
// (constants, locations) raise Bug "Variable::setValue() should never be
// called.". System-meta values are process-wide: one value shared by every
// state; their reads and writes reach the context's hooks unless silent.

#include "system/expression.h"

#include <cstdint>
#include <memory>
#include <string>

class Location;

class Variable : public TrivialExpression
{
public:
    Variable(std::string name, int32_t initial, int32_t min, int32_t max, bool constant);
    ~Variable() override;

    void accept(::ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& context) override { return getValue(context, QUILL::position_t{}); }
    bool isConstant() const override { return constant; }
    /// The one-line dump form; the base prints id, ":unknown" and a newline.
    std::ostream& print(std::ostream& out) const override;

    virtual int32_t getKind() const = 0;
    virtual int32_t getValue(EvaluationContext& context, QUILL::position_t position = {});
    virtual double getDoubleValue(EvaluationContext& context, QUILL::position_t position = {});
    virtual bool setValue(EvaluationContext& context, int32_t value, QUILL::position_t position = {});
    /// Integer classes truncate the value toward zero and answer what
    /// setValue answered.
    virtual bool setDoubleValue(EvaluationContext& context, double value, QUILL::position_t position = {});
    virtual bool increment(EvaluationContext& context, int32_t delta);
    virtual const std::string& getName() const { return name; }
    virtual void accept(VariableVisitor& visitor) = 0;
    virtual int32_t getInitial() const { return initial; }
    virtual double getFPInitial() const;
    virtual void redefine(EvaluationContext& context, int32_t value);
    virtual void redefineDouble(EvaluationContext& context, double value);

    /// The slot of the state's integer array that getValue reads through
    /// EvaluationContext::getInt, -1 for the other kinds.
    int64_t integerSlot() const { return slot; }
    int32_t getMin() const { return min; }
    int32_t getMax() const { return max; }
    int32_t getId() const { return id; }
    void setId(int32_t value) { id = value; }
    bool isDynamic() const { return dynamic; }
    void setDynamic(bool value) { dynamic = value; }
    bool isNegativeAllowed() const { return negativeAllowed; }
    void setNegativeAllowed(bool value) { negativeAllowed = value; }

protected:
    bool inRange(int32_t value) const { return value >= min && value <= max; }

    int32_t id = 0;
    int64_t slot = -1;
    bool constant;
    bool dynamic = false;
    bool negativeAllowed = false;
    int32_t initial;
    int32_t min;
    int32_t max;
    std::string name;
};

using VariablePtr = std::shared_ptr<Variable>;

class ConstantVariable : public Variable
{
public:
    ConstantVariable(int32_t value, bool dynamic);
    ~ConstantVariable() override;
    using Variable::accept;

    int32_t getKind() const override { return 0; }
    int32_t getValue(EvaluationContext&, QUILL::position_t = {}) override { return initial; }
    void accept(VariableVisitor& visitor) override;
    void redefine(EvaluationContext& context, int32_t value) override;
    std::ostream& print(std::ostream& out) const override;
};

class ConstantFPVariable : public Variable
{
public:
    explicit ConstantFPVariable(double value);
    ~ConstantFPVariable() override;
    using Variable::accept;

    static constexpr int32_t kind = 1;
    int32_t getKind() const override { return kind; }
    int32_t getValue(EvaluationContext&, QUILL::position_t = {}) override { return 0; }
    double getDoubleValue(EvaluationContext&, QUILL::position_t = {}) override { return value; }
    void accept(VariableVisitor& visitor) override;
    void redefineDouble(EvaluationContext& context, double v) override { value = v; }
    std::ostream& print(std::ostream& out) const override;

    double getConstantValue() const { return value; }

private:
    double value;
};

/// Evaluates to its clock index; its value is the clock's in the context.
class ClockVariable : public Variable
{
public:
    ClockVariable(std::string name, uint32_t index, double initialValue);
    ~ClockVariable() override;
    using Variable::accept;

    static constexpr int32_t kind = 2;
    int32_t getKind() const override { return kind; }
    int32_t getValue(EvaluationContext&, QUILL::position_t = {}) override { return static_cast<int32_t>(index); }
    double getDoubleValue(EvaluationContext& context, QUILL::position_t position = {}) override;
    bool setValue(EvaluationContext& context, int32_t value, QUILL::position_t position = {}) override;
    bool setDoubleValue(EvaluationContext& context, double value, QUILL::position_t position = {}) override;
    void accept(VariableVisitor& visitor) override;
    double getFPInitial() const override { return initialValue; }
    std::ostream& print(std::ostream& out) const override;

    uint32_t getIndex() const { return index; }
    uint64_t getNr() const { return index; }
    /// The largest value a zone clock may be assigned: the zones keep every
    /// path sum of their bounds in range only up to it. Set by the compiler
    /// once the number of clocks is known. Hybrid clocks (negative values
    /// allowed) live outside the zones and take any value.
    int32_t getValueLimit() const { return valueLimit; }
    void setValueLimit(int32_t limit) { valueLimit = limit; }
    bool admits(int64_t value) const { return negativeAllowed || (value >= 0 && value <= valueLimit); }

private:
    uint32_t index;
    double initialValue;
    int32_t valueLimit;
};

class StateVariable : public Variable
{
public:
    StateVariable(int32_t initial, int32_t min, int32_t max, std::string name, uint64_t nr);
    ~StateVariable() override;
    using Variable::accept;

    int32_t getKind() const override { return 3; }
    int32_t getValue(EvaluationContext& context, QUILL::position_t position = {}) override;
    bool setValue(EvaluationContext& context, int32_t value, QUILL::position_t position = {}) override;
    void accept(VariableVisitor& visitor) override;
    std::ostream& print(std::ostream& out) const override;

    uint64_t getNr() const { return nr; }

private:
    uint64_t nr;
};

class StateMetaVariable : public Variable
{
public:
    StateMetaVariable(int32_t initial, int32_t min, int32_t max, std::string name, uint64_t nr);
    ~StateMetaVariable() override;
    using Variable::accept;

    int32_t getKind() const override { return 3; }
    int32_t getValue(EvaluationContext& context, QUILL::position_t position = {}) override;
    bool setValue(EvaluationContext& context, int32_t value, QUILL::position_t position = {}) override;
    void accept(VariableVisitor& visitor) override;
    std::ostream& print(std::ostream& out) const override;

    uint64_t getNr() const { return nr; }

private:
    uint64_t nr;
};

/// One bit of an integer slot; accepts any value (non-zero sets the bit).
class StateBitVariable : public Variable
{
public:
    StateBitVariable(std::string name, uint32_t bit, bool initialBit, uint64_t nr);
    ~StateBitVariable() override;
    using Variable::accept;

    int32_t getKind() const override { return 4; }
    int32_t getValue(EvaluationContext& context, QUILL::position_t position = {}) override;
    bool setValue(EvaluationContext& context, int32_t value, QUILL::position_t position = {}) override;
    void accept(VariableVisitor& visitor) override;
    std::ostream& print(std::ostream& out) const override;

    uint64_t getNr() const { return nr; }
    int32_t getMask() const { return mask; }

private:
    int32_t mask;
    uint64_t nr;
};

class StateMetaBitVariable : public Variable
{
public:
    StateMetaBitVariable(std::string name, uint32_t bit, bool initialBit, uint64_t nr);
    ~StateMetaBitVariable() override;
    using Variable::accept;

    int32_t getKind() const override { return 6; }
    int32_t getValue(EvaluationContext& context, QUILL::position_t position = {}) override;
    bool setValue(EvaluationContext& context, int32_t value, QUILL::position_t position = {}) override;
    void accept(VariableVisitor& visitor) override;
    std::ostream& print(std::ostream& out) const override;

    uint64_t getNr() const { return nr; }
    int32_t getMask() const { return mask; }

private:
    int32_t mask;
    uint64_t nr;
};

class FPVariable : public Variable
{
public:
    FPVariable(double initialValue, std::string name, uint64_t nr);
    ~FPVariable() override;
    using Variable::accept;

    static constexpr int32_t kind = 7;
    int32_t getKind() const override { return kind; }
    int32_t getValue(EvaluationContext& context, QUILL::position_t position = {}) override;
    double getDoubleValue(EvaluationContext& context, QUILL::position_t position = {}) override;
    bool setValue(EvaluationContext& context, int32_t value, QUILL::position_t position = {}) override;
    bool setDoubleValue(EvaluationContext& context, double value, QUILL::position_t position = {}) override;
    void accept(VariableVisitor& visitor) override;
    double getFPInitial() const override { return initialValue; }
    std::ostream& print(std::ostream& out) const override;

    uint64_t getNr() const { return nr; }

private:
    uint64_t nr;
    double initialValue;
};

/// 1 while its process slot is in its location.
class LocationVariable : public Variable
{
public:
    LocationVariable(std::string name, uint64_t process, Location* location);
    ~LocationVariable() override;
    using Variable::accept;

    int32_t getKind() const override { return 8; }
    int32_t getValue(EvaluationContext& context, QUILL::position_t position = {}) override;
    void accept(VariableVisitor& visitor) override;
    std::ostream& print(std::ostream& out) const override;

    uint64_t getProcess() const { return process; }
    Location* getLocation() const { return location; }

private:
    uint64_t process;
    Location* location;  // owned by the System's location table
};

class SystemMetaVariable : public Variable
{
public:
    /// The held value starts at min.
    SystemMetaVariable(int32_t initial, int32_t min, int32_t max, std::string name, bool silent);
    ~SystemMetaVariable() override;
    using Variable::accept;

    int32_t getKind() const override { return 9; }
    int32_t getValue(EvaluationContext& context, QUILL::position_t position = {}) override;
    bool setValue(EvaluationContext& context, int32_t value, QUILL::position_t position = {}) override;
    void accept(VariableVisitor& visitor) override;
    std::ostream& print(std::ostream& out) const override;

    bool isSilent() const { return silent; }
    int32_t getHeldValue() const { return value; }

private:
    int32_t value;
    bool silent;
};

class SystemMetaFPVariable : public Variable
{
public:
    SystemMetaFPVariable(double value, std::string name, bool silent);
    ~SystemMetaFPVariable() override;
    using Variable::accept;

    static constexpr int32_t kind = 10;
    int32_t getKind() const override { return kind; }
    int32_t getValue(EvaluationContext& context, QUILL::position_t position = {}) override;
    double getDoubleValue(EvaluationContext& context, QUILL::position_t position = {}) override;
    bool setValue(EvaluationContext& context, int32_t value, QUILL::position_t position = {}) override;
    bool setDoubleValue(EvaluationContext& context, double value, QUILL::position_t position = {}) override;
    void accept(VariableVisitor& visitor) override;
    std::ostream& print(std::ostream& out) const override;

    bool isSilent() const { return silent; }
    double getHeldValue() const { return value; }

private:
    double value;
    bool silent;
};

/// Adds 1 to its target when evaluated and answers 0 whatever the outcome;
/// the depth counter's after-update.
/// Whether the variable holds a double (a double variable, constant or
/// hidden cell), so that copying it as an integer would truncate it.
inline bool holdsDouble(const Variable& variable)
{
    const int32_t kind = variable.getKind();
    return kind == ConstantFPVariable::kind || kind == FPVariable::kind || kind == SystemMetaFPVariable::kind;
}

class IncrementVariable : public TrivialExpression
{
public:
    explicit IncrementVariable(std::shared_ptr<Variable> target): target{std::move(target)} {}
    ~IncrementVariable() override;

    void accept(::ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override;

    const std::shared_ptr<Variable>& getTarget() const { return target; }

private:
    std::shared_ptr<Variable> target;
};

#endif
