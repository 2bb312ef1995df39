/*
 * Answers questions about types and typed expressions without keeping any state. The basic tests
 * build on one another, so a wider class accepts what the narrower one does, and the expression
 * forms apply the same tests to the expression's type. Equivalence and the value and return tests
 * recurse through the structure of a type. The searches for strict bounds and dynamic quantifiers
 * go through an expression's nodes instead, and the bound searches need operands that are already
 * typed.
 */
#include "model/typechecker/type_predicates.h"

#include "model/typechecker/expression_walk.h"

namespace QUILL {

namespace {

// A comparison node `kind` whose operands are (integral, clock) when
// `bound_first`, (clock, integral) otherwise.
bool is_bound_comparison(const expression_t& e, kind_t kind, bool bound_first)
{
    // The size test guards the two operand accesses below. For "3 < x" with a clock x, kind LT and
    // bound_first true match: operand 0 is the bound, operand 1 the clock.
    if (e.get_kind() != kind || e.get_size() < 2)
        return false;
    const expression_t& bound = e[bound_first ? 0 : 1];
    const expression_t& clock = e[bound_first ? 1 : 0];
    return is_integral(bound) && is_clock(clock);
}

// Bounds are expressions and are compared with equal(); nothing is evaluated here. Both types must
// have a range to ask for.
bool equal_bounds(const type_t& a, const type_t& b)
{
    const auto [a_lower, a_upper] = a.get_range();
    const auto [b_lower, b_upper] = b.get_range();
    return a_lower.equal(b_lower) && a_upper.equal(b_upper);
}

// Kinds that is_same_scalar_type peels off before comparing, so that they make no difference to
// its answer.
bool is_scalar_wrapper(kind_t kind) { return kind == REF || kind == CONSTANT || kind == META; }

}  // namespace

bool is_integral(const type_t& t) { return t.is_integral(); }
// Integral types are the base of the chain: they pass as invariants, and invariants in turn pass
// as guards, constraints and formulas.
bool is_invariant(const type_t& t) { return t.is(INVARIANT) || is_integral(t); }
// A side branch of the chain: is_guard builds on is_invariant, so a RATE_INVARIANT type is not
// admitted to guards through this test.
bool is_invariant_with_rate(const type_t& t) { return t.is(RATE_INVARIANT) || is_invariant(t); }
bool is_guard(const type_t& t) { return t.is(GUARD) || is_invariant(t); }
bool is_constraint(const type_t& t) { return t.is(CONSTRAINT) || is_guard(t); }
bool is_formula(const type_t& t) { return t.is(FORMULA) || is_constraint(t); }
bool is_integer(const type_t& t) { return t.is(INT); }
bool is_clock(const type_t& t) { return t.is(CLOCK); }
bool is_cost(const type_t& t) { return t.is(COST); }
bool is_void(const type_t& t) { return t.is(VOID_TYPE); }
bool is_diff(const type_t& t) { return t.is(DIFF); }
bool is_integer_or_double(const type_t& t) { return t.is(INT) || t.is(DOUBLE); }
bool is_real_valued(const type_t& t) { return t.is(DOUBLE) || t.is(CLOCK) || t.is(DIFF); }
bool is_number(const type_t& t) { return is_real_valued(t) || is_integral(t); }

bool is_integral(const expression_t& e) { return is_integral(type_of(e)); }
bool is_invariant(const expression_t& e) { return is_invariant(type_of(e)); }
bool is_invariant_with_rate(const expression_t& e) { return is_invariant_with_rate(type_of(e)); }
bool is_guard(const expression_t& e) { return is_guard(type_of(e)); }
bool is_constraint(const expression_t& e) { return is_constraint(type_of(e)); }
bool is_formula(const expression_t& e) { return is_formula(type_of(e)); }
bool is_integer(const expression_t& e) { return is_integer(type_of(e)); }
bool is_clock(const expression_t& e) { return is_clock(type_of(e)); }
bool is_cost(const expression_t& e) { return is_cost(type_of(e)); }
bool is_void(const expression_t& e) { return is_void(type_of(e)); }
bool is_diff(const expression_t& e) { return is_diff(type_of(e)); }
bool is_integer_or_double(const expression_t& e) { return is_integer_or_double(type_of(e)); }
bool is_real_valued(const expression_t& e) { return is_real_valued(type_of(e)); }
bool is_number(const expression_t& e) { return is_number(type_of(e)); }

bool is_integer_literal(const expression_t& e)
{
    // The node itself must be a constant: an expression such as "1 + 2" is no literal even though
    // its type is int.
    return !e.empty() && e.get_kind() == CONSTANT && e.get_type().is(INT);
}

// On false, `value` is left untouched, so callers must give it a start value or test the result
// first.
bool integer_literal_value(const expression_t& e, int32_t& value)
{
    if (!is_integer_literal(e))
        return false;
    value = e.get_value();
    return true;
}

bool has_strict_lower_bound(const expression_t& e)
{
    // Both spellings count, "3 < x" and "x > 3". One matching comparison in the tree is enough, so
    // a conjunct is found too.
    return contains_node(e, [](const expression_t& n) {
        return is_bound_comparison(n, LT, true) || is_bound_comparison(n, GT, false);
    });
}

bool has_strict_upper_bound(const expression_t& e)
{
    // The mirror case: "x < 3" and "3 > x".
    return contains_node(e, [](const expression_t& n) {
        return is_bound_comparison(n, LT, false) || is_bound_comparison(n, GT, true);
    });
}

int32_t channel_class(const type_t& type)
{
    // Urgent is tested first, so an urgent broadcast channel is class 0. The order of the numbers
    // matters, as is_parameter_compatible compares them with >=.
    if (type.is(URGENT))
        return 0;
    if (type.is(BROADCAST))
        return 1;
    return 2;
}

bool are_equivalent(const type_t& a, const type_t& b)
{
    // Bounds matter only when both sides have a range: int[0,3] differs from int[0,5], but either
    // is equivalent to an int without a range.
    if (a.is(INT) && b.is(INT))
        return !(a.is(RANGE) && b.is(RANGE)) || equal_bounds(a, b);
    if ((a.is(BOOL) && b.is(BOOL)) || (a.is(CLOCK) && b.is(CLOCK)))
        return true;
    if (a.is(CHANNEL) && b.is(CHANNEL))
        return channel_class(a) == channel_class(b);
    if (a.is(RECORD) && b.is(RECORD)) {
        // Fields are compared by position, label and type, so the same fields in another order
        // make a different record.
        const size_t n = a.get_record_size();
        if (n != b.get_record_size())
            return false;
        for (size_t i = 0; i < n; ++i)
            if (a.get_record_label(i) != b.get_record_label(i) ||
                !are_equivalent(a.get_field_type(i), b.get_field_type(i)))
                return false;
        return true;
    }
    if (a.is(ARRAY) && b.is(ARRAY)) {
        // An array's size is itself a type, an integer range or a scalar set. Both sides must use
        // the same sort of size; one of each is never equivalent.
        const type_t a_size = a.get_array_size();
        const type_t b_size = b.get_array_size();
        if (a_size.is(INT) && b_size.is(INT))
            return equal_bounds(a_size, b_size) && are_equivalent(a.get_element_type(), b.get_element_type());
        if (a_size.is(SCALAR) && b_size.is(SCALAR))
            return is_same_scalar_type(a_size, b_size) &&
                   are_equivalent(a.get_element_type(), b.get_element_type());
        return false;
    }
    if (a.is(SCALAR) && b.is(SCALAR))
        return is_same_scalar_type(a, b);
    if (a.is(DOUBLE) && b.is(DOUBLE))
        return true;
    // Kinds without a rule above fall through to false, so two void types are not equivalent.
    return a.is(STRING) && b.is(STRING);
}

bool is_same_scalar_type(const type_t& a, const type_t& b)
{
    const kind_t ka = a.get_kind();
    const kind_t kb = b.get_kind();
    // Peels one layer per call, first from `a` and then from `b`, so the two sides may have
    // different numbers of wrappers.
    if (is_scalar_wrapper(ka) && a.size() > 0)
        return is_same_scalar_type(a.get_sub(0), b);
    if (is_scalar_wrapper(kb) && b.size() > 0)
        return is_same_scalar_type(a, b.get_sub(0));
    // Names must match at each labelled level: two scalar sets of the same size under different
    // labels are different types.
    if (ka == LABEL && kb == LABEL)
        return a.get_label(0) == b.get_label(0) && is_same_scalar_type(a.get_sub(0), b.get_sub(0));
    // Reached after labels and ranges on the way down have matched, so nothing is left to tell the
    // two apart.
    if (ka == SCALAR && kb == SCALAR)
        return true;
    if (ka == RANGE && kb == RANGE)
        return is_same_scalar_type(a.get_sub(0), b.get_sub(0)) && equal_bounds(a, b);
    return false;
}

// Records need every field to qualify, and one without fields does. Other kinds, such as wrappers,
// are judged by their first part; a kind with no parts is refused.
bool is_value_type(const type_t& type)
{
    switch (type.get_kind()) {
    case COST:
    case CLOCK:
    case INT:
    case DOUBLE:
    case STRING:
    case BOOL:
    case SCALAR: return true;
    case RECORD:
        for (size_t i = 0; i < type.size(); ++i)
            if (!is_value_type(type.get_sub(i)))
                return false;
        return true;
    default: return type.size() > 0 && is_value_type(type.get_sub(0));
    }
}

// Stricter than is_value_type: only RANGE and LABEL are looked through, so a type headed by
// another kind, such as ARRAY, CLOCK or REF, is refused, also as a record field.
bool is_valid_return_type(const type_t& type)
{
    switch (type.get_kind()) {
    case RANGE:
    case LABEL: return type.size() > 0 && is_valid_return_type(type.get_sub(0));
    case RECORD:
        for (size_t i = 0; i < type.size(); ++i)
            if (!is_valid_return_type(type.get_sub(i)))
                return false;
        return true;
    case INT:
    case DOUBLE:
    case BOOL:
    case SCALAR: return true;
    default: return false;
    }
}

bool is_default_int_range(const type_t& type)
{
    if (!is_integral(type))
        return false;
    const auto [lower, upper] = type.get_range();
    int32_t low = 0;
    int32_t high = 0;
    // Both bounds must be literal nodes; a bound that merely computes to the same number does not
    // count. The && order ensures that low and high are compared only after both have been filled.
    return integer_literal_value(lower, low) && integer_literal_value(upper, high) && low == -32768 &&
           high == 32767;
}

bool has_mitl_dynamic_quantifier(const expression_t& e)
{
    // Searches the expression for either quantifier, so one nested below other operators is found
    // as well.
    return contains_node(e, [](const expression_t& n) {
        return n.get_kind() == MITL_EXISTS_DYNAMIC || n.get_kind() == MITL_FORALL_DYNAMIC;
    });
}

}  // namespace QUILL
