#ifndef ZORVEL_STORAGE_PROGRESS_EXPRESSION_H
#define ZORVEL_STORAGE_PROGRESS_EXPRESSION_H

// A guarded progress measure of a System as one expression: where the guard
// holds, the measure's value; elsewhere the lowest progress value
// -1073741823 (that of the sweep-line lists' initial layer). Its flags are
// those of a constant and it carries no source position.

#include "system/expression.h"

#include <cstdint>
#include <memory>

namespace storage {

class ProgressExpression : public TrivialExpression
{
public:
    static constexpr int32_t lowest = -1073741823;

    ProgressExpression(std::shared_ptr<Expression> guard, std::shared_ptr<Expression> measure);
    ~ProgressExpression() override;

    /// The guard, then the measure.
    void accept(::ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& context) override;
    /// "Progress(" guard ", " measure ")".
    std::ostream& print(std::ostream& out) const override;

    const std::shared_ptr<Expression>& guard() const { return guard_; }
    const std::shared_ptr<Expression>& measure() const { return measure_; }

private:
    std::shared_ptr<Expression> guard_;
    std::shared_ptr<Expression> measure_;
};

}  // namespace storage

#endif
