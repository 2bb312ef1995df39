#ifndef ZORVEL_SYSTEM_NORMALISATION_H
#define ZORVEL_SYSTEM_NORMALISATION_H

// Conjunction of conditions: the clock constraints of a conjunction are
// merged into one ClockExpr (applied to a zone in one step), anything else
// becomes an AndExpr. Negations push down to single constraints (the negate
// operations of the clock-expression classes).

#include "system/expression.h"

#include <memory>

/// Either side may be null (no condition): the other side is answered.
std::shared_ptr<Expression> conjoin(const std::shared_ptr<Expression>& left, const std::shared_ptr<Expression>& right);

#endif
