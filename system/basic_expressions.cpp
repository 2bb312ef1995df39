/*
 * Implements nodes of an expression tree that are evaluated, visited and printed recursively. An
 * evaluation returns an integer and may also leave a double in the context, which takes precedence
 * where a node looks for it. Nodes that look for one clear it before evaluating their body, so
 * that an older value is not mistaken for the new one. The foreach and sum nodes also write their
 * iteration variable through the context before the body reads it.
 */
#include "system/basic_expressions.h"

#include "base/exceptions.h"
#include "system/concrete_state.h"
#include "system/evaluation_contexts.h"
#include "system/system.h"
#include "system/variable.h"

#include <cmath>
#include <ostream>

namespace {

// Runs in the member initialisers, so a null or non-trivial operand stops the construction. The
// methods of these nodes can therefore use their operands without a null check.
const std::shared_ptr<Expression>& requireTrivial(const std::shared_ptr<Expression>& e, const char* message)
{
    if (!e || !e->isTrivial()) {
        throw Bug(message);
    }
    return e;
}

}  // namespace

// Truncation goes towards zero, so the limits lie one beyond the int32 range and are exclusive:
// 2147483647.9 gives 2147483647 and -2147483648.5 gives -2147483648, while 2147483648.0 gives
// INT32_MIN.
int32_t truncateToInt32(double value)
{
    // Only values whose truncation fits convert; the rest (NaN included) give
    // the smallest int32 instead of undefined behaviour.
    if (value > -2147483649.0 && value < 2147483648.0) {
        return static_cast<int32_t>(value);
    }
    return INT32_MIN;
}

Constant::~Constant() = default;

void Constant::accept(ExpressionVisitor& visitor)
{
    visitor.visitConstant(*this);
}

std::ostream& Constant::print(std::ostream& out) const
{
    return out << value;
}

DoubleConstant::~DoubleConstant() = default;

int32_t DoubleConstant::evaluate(EvaluationContext& context)
{
    context.setDoubleResult(value);
    // The integer carries no value here: 2.5 returns 0, and a caller must ask the context for the
    // double.
    return 0;
}

std::ostream& DoubleConstant::print(std::ostream& out) const
{
    return out << value;
}

NotExpression::NotExpression(std::shared_ptr<Expression> operand):
    operand{requireTrivial(operand, "NotExpression used with non-trivial expression.")}
{}

NotExpression::~NotExpression() = default;

void NotExpression::accept(ExpressionVisitor& visitor)
{
    operand->accept(visitor);
    visitor.visitNotExpression(*this);
}

int32_t NotExpression::evaluate(EvaluationContext& context)
{
    return operand->evaluate(context) == 0 ? 1 : 0;
}

std::ostream& NotExpression::print(std::ostream& out) const
{
    out << "!";
    return operand->print(out);
}

CommaExpression::CommaExpression(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right):
    left{requireTrivial(left, "CommaExpression used with non-trivial expressions.")},
    right{requireTrivial(right, "CommaExpression used with non-trivial expressions.")}
{}

CommaExpression::~CommaExpression() = default;

void CommaExpression::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitCommaExpression(*this);
}

int32_t CommaExpression::evaluate(EvaluationContext& context)
{
    // Evaluated for its effects on the context alone, and always before the right side, which may
    // depend on them.
    left->evaluate(context);
    return right->evaluate(context);
}

std::ostream& CommaExpression::print(std::ostream& out) const
{
    left->print(out);
    out << ", ";
    return right->print(out);
}

Product::Product(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right):
    left{requireTrivial(left, "Product used with non-trivial expressions.")},
    right{requireTrivial(right, "Product used with non-trivial expressions.")}
{}

Product::~Product() = default;

void Product::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitProduct(*this);
}

int32_t Product::evaluate(EvaluationContext& context)
{
    // Multiplied as unsigned because signed overflow is undefined: 65536 * 65536 gives 0. Separate
    // statements fix the order, so effects of the left operand come before the right one is read.
    const uint32_t a = static_cast<uint32_t>(left->evaluate(context));
    const uint32_t b = static_cast<uint32_t>(right->evaluate(context));
    return static_cast<int32_t>(a * b);  // wraps modulo 2^32
}

std::ostream& Product::print(std::ostream& out) const
{
    // The parentheses keep the grouping when an operand is itself a comma expression, as in (a, b)
    // * (c).
    out << "(";
    left->print(out);
    out << ") * (";
    right->print(out);
    return out << ")";
}

// The iteration variable is not owned and must outlive the node. The text is kept because print
// writes it in place of the body.
ForeachExpr::ForeachExpr(std::string text, Variable* iterationVariable, int32_t templateNumber,
                         std::shared_ptr<Expression> body):
    Expression{false, false, false},
    text{std::move(text)},
    iterationVariable{iterationVariable},
    templateNumber{templateNumber},
    body{std::move(body)}
{}

ForeachExpr::~ForeachExpr() = default;

void ForeachExpr::accept(ExpressionVisitor& visitor)
{
    // The analyses must see what the body reads, writes and tests.
    if (body) {
        // Only the body is visited; the node does not announce itself to the visitor. A null body
        // is tolerated here, but evaluate needs one.
        body->accept(visitor);
    }
}

int32_t ForeachExpr::evaluate(EvaluationContext& context)
{
    // Each evaluation uses up the value in current, so it has to be set again before the next one.
    if (current < 0) {
        throw Bug("Evaluate called before setVal");
    }
    context.clearDoubleResult();
    iterationVariable->setValue(context, current);
    const int32_t result = body->evaluate(context);
    // The result is handed over as a double in either case: a body that returns 7 and sets no
    // double leaves 7.0. The 1 returned below is constant and says nothing about it.
    if (!context.hasDoubleResult()) {
        context.setDoubleResult(result);
    }
    current = -1;
    return 1;
}

std::ostream& ForeachExpr::print(std::ostream& out) const
{
    return out << text;
}

DynamicSumExpression::DynamicSumExpression(std::shared_ptr<Expression> body, Variable* iterationVariable):
    Expression{false, false, true}, body{std::move(body)}, iterationVariable{iterationVariable}
{}

DynamicSumExpression::~DynamicSumExpression() = default;

void DynamicSumExpression::accept(ExpressionVisitor& visitor)
{
    if (body) {
        body->accept(visitor);
    }
}

std::shared_ptr<Expression> DynamicSumExpression::negate()
{
    throw Bug("Cannot negate a dynamic sum expression");
}

int32_t DynamicSumExpression::evaluate(EvaluationContext& context)
{
    ConcreteState* state = context.getConcreteState();
    if (state == nullptr) {
        throw Bug("A dynamic sum needs a concrete state");
    }
    // A dynamic context also collects the delays at which the terms change
    // (for sampling); any other concrete context gets the value alone.
    auto* dynamic = dynamic_cast<DynamicEvalContext*>(&context);
    const System& system = *state->getSystem();
    // Dynamic processes take the slots after the static ones: with 3 static and 2 dynamic
    // processes the loop covers slots 3 and 4.
    const std::size_t first = system.processes.size();
    const std::size_t last = first + system.dynamicProcesses.size();
    double sum = 0.0;
    for (std::size_t slot = first; slot < last; ++slot) {
        // The state may have fewer slots than the system has processes, so the range check must
        // come first. Skipped slots add nothing, and if all are skipped the sum is 0.
        if (slot >= state->locationCount() || state->getLocation(slot) == nullptr) {
            continue;
        }
        // The variable receives the slot number, not a count from zero: the first dynamic process
        // after 3 static ones is 3.
        iterationVariable->setValue(context, static_cast<int32_t>(slot));
        if (dynamic != nullptr) {
            // The reset and the record must enclose the evaluation of a single term, so that each
            // term is recorded with a window of its own.
            dynamic->resetWindow();
        }
        // Without this, an integer term would count the double of the term before it: 2.5 followed
        // by an integer 4 would give 5.0 instead of 6.5.
        context.clearDoubleResult();
        const int32_t term = body->evaluate(context);
        if (dynamic != nullptr) {
            dynamic->record();
        }
        sum += context.hasDoubleResult() ? context.getDoubleResult() : static_cast<double>(term);
    }
    // Set after the loop because the terms clear and overwrite the double. A sum of 6.5 stays
    // whole here, while the integer returned is 6.
    context.setDoubleResult(sum);
    return truncateToInt32(sum);
}

std::ostream& DynamicSumExpression::print(std::ostream& out) const
{
    out << "dyn-sum(";
    iterationVariable->print(out);
    out << ") {";
    body->print(out);
    return out << "}";
}
