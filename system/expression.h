#ifndef ZORVEL_SYSTEM_EXPRESSION_H
#define ZORVEL_SYSTEM_EXPRESSION_H

// Run-time expressions: what guards, invariants, rates, updates and query
// conditions compile into. Every expression is owned through std::shared_ptr
// and shared freely between trees; it is immutable after construction except
// for its position (set once by the compiler), the current value of an
// iterator and the caches of clock expressions. evaluate returns an int32
// (booleans 0 and 1); a double result goes to the context's double register.
// Negation builds new nodes and never changes its operand.
//
// Flags: trivial (built from discrete values only), convex (denotes one zone
// per discrete state as a clock constraint), hasClocks (constrains or reads
// clocks).

#include "model/document/position.h"
#include "system/visitors.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

class EvaluationContext;

class Expression : public std::enable_shared_from_this<Expression>
{
public:
    Expression(bool trivial, bool convex, bool hasClocks): trivial{trivial}, convex{convex}, clocks{hasClocks} {}
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;
    virtual ~Expression();

    virtual void accept(::ExpressionVisitor& visitor) = 0;
    virtual std::shared_ptr<Expression> negate() = 0;
    virtual int32_t evaluate(EvaluationContext& context) = 0;
    virtual bool isConstant() const;
    /// Whether the simulator can solve the expression for delays.
    virtual bool isSolvable() const;
    virtual bool hasClocks() const;
    virtual bool isIterator() const;
    /// The value of an iterator for its next evaluation; Bug for other classes.
    virtual void setVal(int32_t value);
    virtual Variable* getIterationVariable() const;
    virtual int32_t getIteratedTemplate() const;
    virtual std::ostream& print(std::ostream& out) const = 0;

    bool isTrivial() const { return trivial; }
    bool isConvex() const { return convex; }
    QUILL::position_t getPosition() const { return position; }
    void setPosition(QUILL::position_t p) { position = p; }
    std::string toString() const;

protected:
    void setFlags(bool isTrivial, bool isConvex, bool hasClocks)
    {
        trivial = isTrivial;
        convex = isConvex;
        clocks = hasClocks;
    }

    bool trivial;
    bool convex;
    bool clocks;
    QUILL::position_t position;
};

using ExpressionPtr = std::shared_ptr<Expression>;

std::ostream& operator<<(std::ostream& out, const Expression& expression);

/// Base of the expressions that are trivial by construction; its negation is
/// a NotExpression over the expression (which must be owned by a shared
/// pointer, else std::bad_weak_ptr).
class TrivialExpression : public Expression
{
public:
    TrivialExpression(): Expression{true, true, false} {}
    ~TrivialExpression() override;

    std::shared_ptr<Expression> negate() override;
};

#endif
