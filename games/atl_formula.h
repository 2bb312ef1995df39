#ifndef ZORVEL_GAMES_ATL_FORMULA_H
#define ZORVEL_GAMES_ATL_FORMULA_H

// The normal form of ATL formulas that the ATL engine decides. A state
// predicate (an expression of a constraint, guard, invariant, int, bool,
// process or location type) is one leaf, whatever operators it holds; above
// the leaves stand and (10), or (11), negation (25), freeze (18) and the path
// quantifiers <<A>>/[[A]] over U, <> and X (101-104, 107, 108). A negation
// stands only above a leaf, a path quantifier or a freeze node, and the []
// quantifiers are rewritten by duality. The negation level of a formula is
// the largest number of negations on a path from it down to a leaf.

#include "model/document/expression.h"

#include <cstdint>

namespace atl {

bool isStatePredicate(const QUILL::expression_t& e);

/// A state predicate, or any formula that is not a negation.
bool isPositive(const QUILL::expression_t& e);

/// Requires a normal form.
uint64_t negationLevel(const QUILL::expression_t& e);

/// The normal form of `e`, or of its negation when `negated`; `e` is not
/// changed. Bug "Unsupported formula in RIDA engine" for a kind outside the
/// normal form's table.
QUILL::expression_t normalize(const QUILL::expression_t& e, bool negated);

}  // namespace atl

#endif
