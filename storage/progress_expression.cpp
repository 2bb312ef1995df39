/*
 * Evaluates a guarded measure: the guard is read first and a result of 0 yields lowest without
 * evaluating the measure. Both expressions must be non-null, since accept, evaluate and print
 * dereference them unchecked, guard before measure.
 */
#include "storage/progress_expression.h"

#include <ostream>

namespace storage {

ProgressExpression::ProgressExpression(std::shared_ptr<Expression> guard, std::shared_ptr<Expression> measure):
    guard_(std::move(guard)), measure_(std::move(measure))
{}

ProgressExpression::~ProgressExpression() = default;

void ProgressExpression::accept(ExpressionVisitor& visitor)
{
    guard_->accept(visitor);
    measure_->accept(visitor);
}

int32_t ProgressExpression::evaluate(EvaluationContext& context)
{
    return guard_->evaluate(context) == 0 ? lowest : measure_->evaluate(context);
}

std::ostream& ProgressExpression::print(std::ostream& out) const
{
    out << "Progress(";
    guard_->print(out);
    out << ", ";
    measure_->print(out);
    return out << ")";
}

}  // namespace storage
