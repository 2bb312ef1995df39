#ifndef ZORVEL_SYSTEM_CLOCK_EXPRESSIONS_H
#define ZORVEL_SYSTEM_CLOCK_EXPRESSIONS_H

// Clock constraints and the expressions built over them. Their meaning comes
// from the context: against a symbolic state a constraint narrows the zone
// and answers whether anything is left, against a concrete state it tests the
// values, in the simulator it narrows a window of delays. Bounds use the zone
// library's raw encoding (2c + 1 for <= c, 2c for < c). A ClockExpr whose
// parts are all constants encodes them once (its cache); otherwise each
// evaluation encodes them in a stack array. Operands are shared and never
// changed; negation and conjunction (normalisation.h) build new objects.

#include "dbm/bound.h"
#include "dbm/dbm.h"
#include "system/expression.h"
#include "system/interval_list.h"

#include <cstdint>
#include <forward_list>
#include <memory>
#include <vector>

class ConcreteState;

/// One difference constraint x_i - x_j < bound (strict) or <= bound whose
/// parts are expressions.
struct ClockTerm
{
    std::shared_ptr<Expression> i;
    std::shared_ptr<Expression> j;
    std::shared_ptr<Expression> bound;
    int32_t strict = 0;
    IntervalList clocksI;       ///< clock indices i may take
    IntervalList clocksJ;       ///< clock indices j may take
    int32_t rangeLow = 0;       ///< range of the bound
    int32_t rangeHigh = 0;
    IntervalList readIntervals; ///< registry ids the three parts read

    /// x_j - x_i against -bound with the strictness flipped.
    ClockTerm negate() const;
};

class ClockExpr : public Expression
{
public:
    enum class Mode { firstEvaluation, cached, perCall };

    explicit ClockExpr(ClockTerm term);
    explicit ClockExpr(std::vector<ClockTerm> terms);
    ~ClockExpr() override;

    void accept(::ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& context) override;
    bool isSolvable() const override { return true; }
    std::ostream& print(std::ostream& out) const override;

    const std::vector<ClockTerm>& getTerms() const { return terms; }
    Mode getMode() const { return mode; }
    const std::vector<dbm::diff_constraint_t>& getCache() const { return cache; }
    /// The mode decided now, as by the first evaluation: the encoded
    /// constraints when every part is a constant, else null.
    const std::vector<dbm::diff_constraint_t>* constantConstraints();
    /// For conjoin: the flags and position of another expression.
    void copyFlagsFrom(const Expression& other);

private:
    void decideMode(EvaluationContext& context);

    std::vector<ClockTerm> terms;
    std::vector<dbm::diff_constraint_t> cache;
    Mode mode = Mode::firstEvaluation;
};

class SimpleConstraintExpr : public Expression
{
public:
    SimpleConstraintExpr(uint32_t i, uint32_t j, dbm::raw_bound_t bound);
    ~SimpleConstraintExpr() override;

    void accept(::ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override;

    const dbm::diff_constraint_t& getConstraint() const { return constraint; }

private:
    dbm::diff_constraint_t constraint;
};

/// x_i - x_j against a double bound (negated: its sign flipped).
class DoubleClockExpr : public Expression
{
public:
    DoubleClockExpr(std::shared_ptr<Expression> i, std::shared_ptr<Expression> j, std::shared_ptr<Expression> bound,
                    bool strict, bool negated);
    ~DoubleClockExpr() override;

    void accept(::ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& context) override;
    bool isSolvable() const override { return bound->isSolvable(); }
    bool hasClocks() const override { return true; }
    std::ostream& print(std::ostream& out) const override;

    const std::shared_ptr<Expression>& getI() const { return i; }
    const std::shared_ptr<Expression>& getJ() const { return j; }
    const std::shared_ptr<Expression>& getBound() const { return bound; }
    bool isStrict() const { return strict; }
    bool isNegated() const { return negated; }

private:
    std::shared_ptr<Expression> i;
    std::shared_ptr<Expression> j;
    std::shared_ptr<Expression> bound;
    bool strict;
    bool negated;
};

class AndExpr : public Expression
{
public:
    AndExpr(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right);
    ~AndExpr() override;

    void accept(::ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& context) override;
    bool isSolvable() const override { return left->isSolvable() && right->isSolvable(); }
    std::ostream& print(std::ostream& out) const override;

    const std::shared_ptr<Expression>& getLeft() const { return left; }
    const std::shared_ptr<Expression>& getRight() const { return right; }

private:
    std::shared_ptr<Expression> left;
    std::shared_ptr<Expression> right;
};

/// Against a symbolic state with two clock-constraining sides, the zone ends
/// as the union of the parts where each side holds.
class OrExpr : public Expression
{
public:
    OrExpr(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right);
    ~OrExpr() override;

    void accept(::ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override;

    const std::shared_ptr<Expression>& getLeft() const { return left; }
    const std::shared_ptr<Expression>& getRight() const { return right; }

private:
    std::shared_ptr<Expression> left;
    std::shared_ptr<Expression> right;
};

/// The number of terms that hold (int32 wrap-around); a new term goes first.
class SumExpr : public Expression
{
public:
    SumExpr();
    ~SumExpr() override;

    void add(std::shared_ptr<Expression> term);
    void accept(::ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override;

    const std::forward_list<std::shared_ptr<Expression>>& getTerms() const { return terms; }

private:
    std::forward_list<std::shared_ptr<Expression>> terms;
};

class AbstractClockBoundsExpr : public Expression
{
public:
    AbstractClockBoundsExpr(std::shared_ptr<Expression> clock, IntervalList clockIntervals);
    ~AbstractClockBoundsExpr() override;

    std::shared_ptr<Expression> negate() override;
    std::ostream& print(std::ostream& out) const override;
    /// (lower, upper) raw bounds of the clock, lower in the low 32 bits.
    uint64_t get_bounds(EvaluationContext& context);

    const std::shared_ptr<Expression>& getClock() const { return clock; }
    const IntervalList& getClockIntervals() const { return clockIntervals; }

protected:
    int32_t supremum(EvaluationContext& context);
    int32_t infimum(EvaluationContext& context);

    std::shared_ptr<Expression> clock;
    IntervalList clockIntervals;
};

class ClockSupExpr : public AbstractClockBoundsExpr
{
public:
    using AbstractClockBoundsExpr::AbstractClockBoundsExpr;
    ~ClockSupExpr() override;

    void accept(::ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& context) override { return supremum(context); }
};

class ClockInfExpr : public AbstractClockBoundsExpr
{
public:
    using AbstractClockBoundsExpr::AbstractClockBoundsExpr;
    ~ClockInfExpr() override;

    void accept(::ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& context) override { return infimum(context); }
    bool hasClocks() const override { return true; }
};

class ClockBoundsExpr : public AbstractClockBoundsExpr
{
public:
    using AbstractClockBoundsExpr::AbstractClockBoundsExpr;
    ~ClockBoundsExpr() override;

    void accept(::ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& context) override;
};

/// A time-dependent value for the simulator's dynamic iterations; needs a
/// DynamicEvalContext.
class ValueClockExpr : public Expression
{
public:
    explicit ValueClockExpr(std::shared_ptr<Expression> inner);
    ~ValueClockExpr() override;

    void accept(::ExpressionVisitor& visitor) override { inner->accept(visitor); }
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& context) override;
    bool isIterator() const override { return inner->isIterator(); }
    void setVal(int32_t value) override { inner->setVal(value); }
    Variable* getIterationVariable() const override { return inner->getIterationVariable(); }
    int32_t getIteratedTemplate() const override { return inner->getIteratedTemplate(); }
    std::ostream& print(std::ostream& out) const override { return inner->print(out); }

    const std::shared_ptr<Expression>& getInner() const { return inner; }

private:
    std::shared_ptr<Expression> inner;
};

/// The value of a clock of the context's concrete state, in the double register.
class ClockAccessExpression : public Expression
{
public:
    explicit ClockAccessExpression(std::shared_ptr<Expression> inner);
    ~ClockAccessExpression() override;

    void accept(::ExpressionVisitor& visitor) override { inner->accept(visitor); }
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override { return inner->print(out); }

    const std::shared_ptr<Expression>& getInner() const { return inner; }

private:
    std::shared_ptr<Expression> inner;
};

/// The value of the clock an expression names in a copy of the state; the
/// time clock's value without an expression.
double clockValueOf(Expression* clock, const ConcreteState& state);

#endif
