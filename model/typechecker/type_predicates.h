#ifndef ZORVEL_MODEL_TYPECHECKER_TYPE_PREDICATES_H
#define ZORVEL_MODEL_TYPECHECKER_TYPE_PREDICATES_H

// The vocabulary the type checker reasons with: classes of types and typed
// expressions, and the relations between two types that need no document.
// All are pure functions; a null type (an untyped expression) is UNKNOWN,
// belongs to no class and is equivalent to nothing.
//
// The boolean-like classes form a chain, each containing the ones before:
// integral, invariant, guard, constraint, formula. Invariant-with-rate
// contains invariant but lies beside guard: a rate equation is neither a
// guard nor a formula.

#include "model/document/expression.h"
#include "model/document/type.h"

#include <cstdint>

namespace QUILL {

// Classes of types. Each looks through prefixes and RANGE, REF and LABEL wrappers.
bool is_integral(const type_t& type);  ///< INT, BOOL, PROCESS_VAR, LOCATION, LOCATION_EXPR
bool is_invariant(const type_t& type);
bool is_invariant_with_rate(const type_t& type);
bool is_guard(const type_t& type);
bool is_constraint(const type_t& type);
bool is_formula(const type_t& type);
bool is_integer(const type_t& type);  ///< INT only; BOOL is not an integer
bool is_clock(const type_t& type);
bool is_cost(const type_t& type);
bool is_void(const type_t& type);
bool is_diff(const type_t& type);  ///< a difference of two clocks
bool is_integer_or_double(const type_t& type);
bool is_real_valued(const type_t& type);  ///< DOUBLE, CLOCK or DIFF
bool is_number(const type_t& type);       ///< real-valued or integral

/// The type of e; the null type for the empty expression.
inline type_t type_of(const expression_t& e) { return e.empty() ? type_t{} : e.get_type(); }

// The same classes of an expression's type; the empty expression is UNKNOWN.
bool is_integral(const expression_t& e);
bool is_invariant(const expression_t& e);
bool is_invariant_with_rate(const expression_t& e);
bool is_guard(const expression_t& e);
bool is_constraint(const expression_t& e);
bool is_formula(const expression_t& e);
bool is_integer(const expression_t& e);
bool is_clock(const expression_t& e);
bool is_cost(const expression_t& e);
bool is_void(const expression_t& e);
bool is_diff(const expression_t& e);
bool is_integer_or_double(const expression_t& e);
bool is_real_valued(const expression_t& e);
bool is_number(const expression_t& e);

/// The node itself is a CONSTANT of type INT.
bool is_integer_literal(const expression_t& e);
/// The integer of an integer literal; false (and `value` untouched) for any
/// other node, so that floating-point and string constants are never read as integers.
bool integer_literal_value(const expression_t& e, int32_t& value);

/// Some node at any depth is 5 < x or x > 5 (integral bound, clock x).
bool has_strict_lower_bound(const expression_t& e);
/// Some node at any depth is x < 5 or 5 > x.
bool has_strict_upper_bound(const expression_t& e);

/// 0 for an urgent channel (whatever else it carries), 1 for a broadcast
/// one, 2 for a plain channel; larger classes may be passed for smaller ones.
int32_t channel_class(const type_t& type);

/// Structural type equivalence.
bool are_equivalent(const type_t& a, const type_t& b);
/// The two types denote the same scalar set: the same chain of type names,
/// or anonymous sets with equal bounds.
bool is_same_scalar_type(const type_t& a, const type_t& b);
/// Built only from value kinds (the operands of a comma, updates).
bool is_value_type(const type_t& type);
/// Allowed return type of a user function other than void.
bool is_valid_return_type(const type_t& type);
/// An integral type bounded by the literals -32768 and 32767, the range of
/// every integer declared without bounds and without const.
bool is_default_int_range(const type_t& type);

/// The expression or a sub-expression at any depth quantifies over dynamic
/// processes inside an MITL formula.
bool has_mitl_dynamic_quantifier(const expression_t& e);

}  // namespace QUILL

#endif
