#ifndef ZORVEL_SYSTEM_BASIC_EXPRESSIONS_H
#define ZORVEL_SYSTEM_BASIC_EXPRESSIONS_H

// The basic run-time expressions: integer and double constants, negation,
// comma, product, and the two iterations over dynamically created process
// instances. Not, comma and product take trivial operands only (Bug
// otherwise). Evaluating them allocates nothing; their negations allocate
// and are meant for compile time.

#include "system/expression.h"

#include <cstdint>
#include <memory>
#include <string>

class Constant : public TrivialExpression
{
public:
    explicit Constant(int32_t value): value{value} {}
    ~Constant() override;

    void accept(::ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext&) override { return value; }
    bool isConstant() const override { return true; }
    bool isSolvable() const override { return true; }
    std::ostream& print(std::ostream& out) const override;

    int32_t getValue() const { return value; }

private:
    int32_t value;
};

/// Leaves its value in the double register and evaluates to 0.
class DoubleConstant : public TrivialExpression
{
public:
    explicit DoubleConstant(double value): value{value} {}
    ~DoubleConstant() override;

    void accept(::ExpressionVisitor&) override {}  // a leaf that reads nothing
    int32_t evaluate(EvaluationContext& context) override;
    bool isConstant() const override { return true; }
    bool isSolvable() const override { return true; }
    std::ostream& print(std::ostream& out) const override;

    double getValue() const { return value; }

private:
    double value;
};

class NotExpression : public TrivialExpression
{
public:
    explicit NotExpression(std::shared_ptr<Expression> operand);
    ~NotExpression() override;

    void accept(::ExpressionVisitor& visitor) override;
    /// The operand itself.
    std::shared_ptr<Expression> negate() override { return operand; }
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override;

    const std::shared_ptr<Expression>& getOperand() const { return operand; }

private:
    std::shared_ptr<Expression> operand;
};

/// Evaluates left, then answers right's value.
class CommaExpression : public TrivialExpression
{
public:
    CommaExpression(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right);
    ~CommaExpression() override;

    void accept(::ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override;

    const std::shared_ptr<Expression>& getLeft() const { return left; }
    const std::shared_ptr<Expression>& getRight() const { return right; }

private:
    std::shared_ptr<Expression> left;
    std::shared_ptr<Expression> right;
};

/// 32-bit two's-complement product, left evaluated first.
class Product : public TrivialExpression
{
public:
    Product(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right);
    ~Product() override;

    void accept(::ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override;

    const std::shared_ptr<Expression>& getLeft() const { return left; }
    const std::shared_ptr<Expression>& getRight() const { return right; }

private:
    std::shared_ptr<Expression> left;
    std::shared_ptr<Expression> right;
};

/// One evaluation of a body for one dynamic instance: the user sets the
/// instance with setVal before each evaluation; the body's value is left in
/// the double register and the evaluation answers 1. Visitors see the body.
class ForeachExpr : public Expression
{
public:
    ForeachExpr(std::string text, Variable* iterationVariable, int32_t templateNumber,
                std::shared_ptr<Expression> body);
    ~ForeachExpr() override;

    void accept(::ExpressionVisitor& visitor) override;
    /// The expression itself.
    std::shared_ptr<Expression> negate() override { return shared_from_this(); }
    int32_t evaluate(EvaluationContext& context) override;
    bool isIterator() const override { return true; }
    void setVal(int32_t value) override { current = value; }
    Variable* getIterationVariable() const override { return iterationVariable; }
    int32_t getIteratedTemplate() const override { return templateNumber; }
    std::ostream& print(std::ostream& out) const override;

    const std::shared_ptr<Expression>& getBody() const { return body; }

private:
    std::string text;
    int32_t current = -1;
    Variable* iterationVariable;  // owned by the System
    int32_t templateNumber;
    std::shared_ptr<Expression> body;
};

/// The sum of a body's double values over the running dynamic instances;
/// needs a DynamicEvalContext over a concrete state. Visitors see the body.
class DynamicSumExpression : public Expression
{
public:
    DynamicSumExpression(std::shared_ptr<Expression> body, Variable* iterationVariable);
    ~DynamicSumExpression() override;

    void accept(::ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override;

    const std::shared_ptr<Expression>& getBody() const { return body; }
    Variable* getSumVariable() const { return iterationVariable; }

private:
    std::shared_ptr<Expression> body;
    Variable* iterationVariable;  // owned by the System
};

/// Truncates toward zero; NaN and values outside int32 give INT32_MIN.
int32_t truncateToInt32(double value);

#endif
