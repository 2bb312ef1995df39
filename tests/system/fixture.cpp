/*
 * Makes evaluating a Failing expression always throw CannotEvaluateExpression with fixed
 * arguments.
 */
#include "fixture.h"

#include "system/evaluation_errors.h"

namespace systemtest {

int32_t Failing::evaluate(EvaluationContext&)
{
    throw CannotEvaluateExpression("failed", QUILL::position_t{3, 4}, "detail", 7);
}

}  // namespace systemtest
