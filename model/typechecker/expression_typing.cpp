// check_expression: the bottom-up walk and the rules for operators,
// quantifiers, built-in functions, assignments, subscripts, the inline if,
// the comma and calls. The query and dynamic-process kinds are in
// query_typing.cpp.
//
// The walk learns along the way whether each node may write a variable, so
// that the side-effect tests of quantifier bodies and commas never walk a
// subtree again: nested quantifiers and long comma chains stay linear.

#include "model/typechecker/type_checker.h"

#include "model/document/declarations.h"
#include "model/document/document.h"

namespace QUILL {

namespace {

// The width of the uint64_t mask in check, which holds one bit per operand. Raising it alone would
// make the shifts there overflow.
constexpr size_t tracked_operands = 64;

// False when the expression names no variable at all, in which case assigning to it writes
// nothing.
bool designates_symbol(const expression_t& e)
{
    symbol_set_t symbols;
    e.get_symbols(symbols);
    return !symbols.empty();
}

// Whether the node itself (not its operands) may write a variable, with the
// same meaning as the document's write sets.
bool writes_itself(const expression_t& e)
{
    const kind_t kind = e.get_kind();
    const size_t n = e.get_size();
    if (is_assignment(kind) || kind == POST_INCREMENT || kind == PRE_INCREMENT || kind == POST_DECREMENT ||
        kind == PRE_DECREMENT)
        return n > 0 && designates_symbol(e[0]);
    // A call writes through its function's write set and its reference
    // arguments; the document's own walk knows both. Calls rarely nest deep.
    if (kind == FUNCALL || kind == FUNCALL_EXT)
        return e.changes_any_variable();
    return false;
}

// Reads the bit recorded by check for operand i. Operands past the mask have no bit and are walked
// again, which costs time but gives the same kind of answer.
bool operand_writes(const expression_t& e, uint64_t writes, size_t i)
{
    if (i < tracked_operands)
        return (writes >> i) & 1u;
    return e[i].changes_any_variable();
}

using class_t = bool (*)(const type_t&);

// (a, b) or (b, a).
bool either(const type_t& x, const type_t& y, class_t a, class_t b) { return (a(x) && b(y)) || (b(x) && a(y)); }

// Calls into libraries, and creating or ending a process, act without writing a variable.
bool has_effect_without_writing(const expression_t& e)
{
    const kind_t kind = e.get_kind();
    return kind == FUNCALL_EXT || kind == SPAWN || kind == EXIT;
}

bool is_rate(const type_t& t) { return t.is(RATE); }
bool is_integral_or_real(const type_t& t) { return is_integral(t) || is_real_valued(t); }

}  // namespace

// Entry point for callers that need only the verdict. The types are set through this copy of the
// handle, and callers such as visit_variable then read them through their own.
bool TypeChecker::check_expression(expression_t expression)
{
    effects_t effects;
    return check(expression, effects);
}

// Types the operands first and then the node itself, whose rule reads the operand types. An empty
// expression counts as correct. On failure the node's type is cleared, and the messages have
// already been reported.
bool TypeChecker::check(expression_t& e, effects_t& effects)
{
    effects = {};
    if (e.empty())
        return true;
    const kind_t kind = e.get_kind();
    // A quantifier's variable is computable inside its body, so bounds and
    // indices there may depend on it.
    if ((kind == FORALL || kind == EXISTS || kind == SUM) && e.get_size() > 0 && !e[0].empty()) {
        const symbol_t variable = e[0].get_symbol();
        if (!variable.empty())
            compile_time.add(variable);
    }

    bool ok = true;
    uint64_t writes = 0;
    effects_t left;
    const size_t n = e.get_size();
    // The loop goes on after a failed operand, so errors in its siblings are reported in the same
    // run.
    for (size_t i = 0; i < n; ++i) {
        effects_t sub;
        if (!check(e[i], sub)) {
            ok = false;
            continue;
        }
        effects.writes = effects.writes || sub.writes;
        if (i < tracked_operands && sub.writes)
            writes |= uint64_t{1} << i;
        // The effects of operand 0 are kept whole for the comma rule, which has to know about the
        // second operand of a comma on its left.
        if (i == 0)
            left = sub;
        if (i == 1)
            effects.right_writes = sub.writes;
    }
    // With an operand left untyped, the node's own rule would only add follow-up errors, so it is
    // not tried.
    if (!ok) {
        e.set_type({});
        return false;
    }
    // The node's own write goes into effects for the parent, but not into the mask, which
    // describes operands only.
    effects.writes = effects.writes || writes_itself(e);
    if (!apply_rule(e, writes, left)) {
        e.set_type({});
        return false;
    }
    return true;
}

bool TypeChecker::type_error(const expression_t& e)
{
    error(e, "$Type_error");
    return false;
}

bool TypeChecker::set(expression_t& e, kind_t kind)
{
    e.set_type(type_t::create_primitive(kind));
    return true;
}

// Picks the result type from the operand classes. A pair may pass several tests of a case, and the
// first match decides, so the order of the tests is part of the rules. In the arithmetic cases,
// for instance, ii comes before numbers so that two integers give INT and not DOUBLE.
bool TypeChecker::apply_rule(expression_t& e, uint64_t writes, const effects_t& left)
{
    const kind_t kind = e.get_kind();
    const size_t n = e.get_size();
    const type_t a = n > 0 ? type_of(e[0]) : type_t{};
    const type_t b = n > 1 ? type_of(e[1]) : type_t{};
    const bool ii = is_integral(a) && is_integral(b);
    const bool numbers = is_number(a) && is_number(b);

    switch (kind) {
    case PLUS:
        if (ii)
            return set(e, INT);
        if (either(a, b, is_integer, is_clock))
            return set(e, CLOCK);
        if (either(a, b, is_diff, is_integer))
            return set(e, DIFF);
        if (numbers)
            return set(e, DOUBLE);
        return type_error(e);
    case MINUS:
        if (ii)
            return set(e, INT);
        // Unlike in PLUS, the side matters for a clock: x - 3 is again a clock, but 3 - x does not
        // match here. Two clocks give a DIFF.
        if (is_clock(a) && is_integer(b))
            return set(e, CLOCK);
        if (either(a, b, is_diff, is_integer))
            return set(e, DIFF);
        if (is_clock(a) && is_clock(b))
            return set(e, DIFF);
        if (numbers)
            return set(e, DOUBLE);
        return type_error(e);
    case MULT:
    case DIV:
    case POWER:
    case MIN:
    case MAX:
        if (ii)
            return set(e, INT);
        if (numbers)
            return set(e, DOUBLE);
        return type_error(e);
    case MOD:
    case BIT_AND:
    case BIT_OR:
    case BIT_XOR:
    case BIT_LSHIFT:
    case BIT_RSHIFT:
        if (ii)
            return set(e, INT);
        return type_error(e);
    case UNARY_MINUS:
        if (is_integral(a))
            return set(e, INT);
        if (is_number(a))
            return set(e, DOUBLE);
        return type_error(e);
    case FRACTION:
        if (ii)
            return set(e, FRACTION);
        return type_error(e);
    case RATE:
        if (is_cost(a) || is_clock(a))
            return set(e, RATE);
        return type_error(e);

    case AND:
        if (ii)
            return set(e, BOOL);
        if (is_invariant(a) && is_invariant(b))
            return set(e, INVARIANT);
        if (is_invariant_with_rate(a) && is_invariant_with_rate(b))
            return set(e, RATE_INVARIANT);
        if (is_guard(a) && is_guard(b))
            return set(e, GUARD);
        if (is_constraint(a) && is_constraint(b))
            return set(e, CONSTRAINT);
        if (is_formula(a) && is_formula(b))
            return set(e, FORMULA);
        return type_error(e);
    case OR:
        if (ii)
            return set(e, BOOL);
        // A disjunction stays an invariant or guard only if one side is integral. When both sides
        // are clock conditions it can be a CONSTRAINT at best.
        if (either(a, b, is_integral, is_invariant))
            return set(e, INVARIANT);
        if (either(a, b, is_integral, is_invariant_with_rate))
            return set(e, RATE_INVARIANT);
        if (either(a, b, is_integral, is_guard))
            return set(e, GUARD);
        if (is_constraint(a) && is_constraint(b))
            return set(e, CONSTRAINT);
        if (is_formula(a) && is_formula(b))
            return set(e, FORMULA);
        return type_error(e);
    case XOR:
        if (ii)
            return set(e, BOOL);
        return type_error(e);
    case NOT:
        if (is_integral(a))
            return set(e, BOOL);
        // Negating a clock condition gives a CONSTRAINT; it does not keep the INVARIANT or GUARD
        // type of its operand.
        if (is_constraint(a))
            return set(e, CONSTRAINT);
        if (is_formula(a))
            return set(e, FORMULA);
        return type_error(e);

    case LT:
    case LE:
        if (ii)
            return set(e, BOOL);
        // Upper bounds may be doubles and still be invariants, so x <= 2.5 is an INVARIANT. The
        // operand order is ignored, which lets 5 > x and x > 5 share a type in the next case as
        // well.
        if ((is_clock(a) && is_clock(b)) || either(a, b, is_clock, is_integer_or_double) ||
            either(a, b, is_diff, is_integer_or_double))
            return set(e, INVARIANT);
        if (either(a, b, is_number, is_clock))
            return set(e, GUARD);
        if (numbers)
            return set(e, BOOL);
        return type_error(e);
    case GE:
    case GT:
        if (ii)
            return set(e, BOOL);
        // Stricter than for LT and LE: only integer bounds give an INVARIANT. x >= 2 is one, while
        // x >= 2.5 falls through to the next test and becomes a GUARD.
        if ((is_clock(a) && is_clock(b)) || either(a, b, is_integer, is_clock) || either(a, b, is_diff, is_integer))
            return set(e, INVARIANT);
        if (either(a, b, is_number, is_clock))
            return set(e, GUARD);
        if (numbers)
            return set(e, BOOL);
        return type_error(e);
    case EQ:
        if ((is_clock(a) && is_clock(b)) || either(a, b, is_clock, is_number) || either(a, b, is_diff, is_number))
            return set(e, GUARD);
        if (are_comparable(a, b))
            return set(e, BOOL);
        // An equation such as x' == 2 gets its type here; InvariantDecomposer later separates
        // clock rates from cost rates.
        if (either(a, b, is_rate, is_integral_or_real))
            return set(e, RATE_INVARIANT);
        if (numbers)
            return set(e, BOOL);
        return type_error(e);
    case NEQ:
        if (are_comparable(a, b))
            return set(e, BOOL);
        // x != 3 holds on both sides of 3, so it gets CONSTRAINT, where x == 3 gets GUARD.
        if (either(a, b, is_clock, is_integer) || either(a, b, is_diff, is_integer))
            return set(e, CONSTRAINT);
        if (numbers)
            return set(e, BOOL);
        return type_error(e);

    // Both operands are tested before returning, so a freeze with two wrong sides gets two
    // messages.
    case FREEZE: {
        bool ok = true;
        if (!is_clock(a)) {
            error(e, "Left-hand side of freeze operator must be a clock");
            ok = false;
        }
        if (!is_formula(b)) {
            error(e, "Right-hand side of freeze operator must be a formula");
            ok = false;
        }
        return ok && set(e, FORMULA);
    }
    case FORALL:
    case EXISTS:
    case SUM: return check_quantifier(e, operand_writes(e, writes, 1));

    case ASSIGN:
    case ASS_PLUS:
    case ASS_MINUS:
    case ASS_DIV:
    case ASS_MOD:
    case ASS_MULT:
    case ASS_AND:
    case ASS_OR:
    case ASS_XOR:
    case ASS_LSHIFT:
    case ASS_RSHIFT:
    case POST_INCREMENT:
    case PRE_INCREMENT:
    case POST_DECREMENT:
    case PRE_DECREMENT: return check_assignment(e);

    case ARRAY: return check_subscript(e);
    case INLINE_IF: return check_inline_if(e);
    // When e[0] is itself a comma, left.right_writes tells whether its second operand writes;
    // otherwise the value is not used for the warning.
    case COMMA: return check_comma(e, operand_writes(e, writes, 0), left.right_writes);
    case FUNCALL:
    case FUNCALL_EXT: return check_call(e);

    default:
        if (is_builtin(kind))
            return check_builtin(e);
        bool handled = false;
        const bool ok = apply_query_rule(e, writes, handled);
        // A kind that no rule handles, such as a leaf, passes and keeps the type it already had.
        return handled ? ok : true;
    }
}

// The body has been typed already, and its class decides the type of the quantifier. UNKNOWN marks
// a body that fits none. The caller passes body_writes from its mask so that the body is not
// walked again.
bool TypeChecker::check_quantifier(expression_t& e, bool body_writes)
{
    const kind_t kind = e.get_kind();
    const symbol_t variable = e[0].empty() ? symbol_t{} : e[0].get_symbol();
    if (!variable.empty())
        check_type(variable.get_type());

    const expression_t& body = e[1];
    kind_t result = UNKNOWN;
    // A universal quantifier acts as a conjunction over its values, so it keeps the class of its
    // body: forall over x[i] <= 5 is still an INVARIANT.
    if (kind == FORALL) {
        if (is_integral(body))
            result = BOOL;
        else if (is_invariant(body))
            result = INVARIANT;
        else if (is_invariant_with_rate(body))
            result = RATE_INVARIANT;
        else if (is_guard(body))
            result = GUARD;
        else if (is_constraint(body))
            result = CONSTRAINT;
        else
            error(body, "$Boolean_expected");
    } else if (kind == EXISTS) {
        // An existential one acts as a disjunction, so a body with clocks gives CONSTRAINT at
        // best, as with OR.
        if (is_integral(body))
            result = BOOL;
        else if (is_constraint(body))
            result = CONSTRAINT;
        else
            error(body, "$Boolean_expected");
    } else {
        if (is_integral(body))
            result = INT;
        else if (is_number(body))
            result = DOUBLE;
        else
            error(body, "$Number_expected");
    }
    // This reports an error without failing the node: the quantifier still gets its type, and
    // enclosing expressions are checked as usual.
    if (body_writes)
        error(body, "$Expression_must_be_side-effect_free");
    if (result == UNKNOWN)
        return type_error(e);
    return set(e, result);
}

bool TypeChecker::check_builtin(expression_t& e)
{
    const kind_t kind = e.get_kind();
    const size_t n = e.get_size();
    auto number = [&](size_t i) {
        if (i < n && is_number(e[i]))
            return true;
        // If the operand is missing, the message goes to the call itself, since there is no e[i]
        // to point at.
        error(i < n ? e[i] : e, "$Number_expected");
        return false;
    };
    auto integral = [&](size_t i) {
        if (i < n && is_integral(e[i]))
            return true;
        error(i < n ? e[i] : e, "$Integer_expected");
        return false;
    };

    switch (kind) {
    case ABS:
    case FPCLASSIFY: return integral(0) && set(e, INT);
    case FINT:
    case ILOGB: return number(0) && set(e, INT);
    // Operands are tested from last to first, and && stops at the first bad one, so a call gets at
    // most one message.
    case LDEXP: return integral(1) && number(0) && set(e, DOUBLE);
    case ISFINITE:
    case ISINF:
    case ISNAN:
    case ISNORMAL:
    case SIGNBIT:
    case ISUNORDERED: return number(0) && set(e, BOOL);
    case FMA:
    case RANDOM_TRI: return number(2) && number(1) && number(0) && set(e, DOUBLE);
    default: break;
    }
    // Kinds without a case above are typed by arity alone: two numbers, or else one, giving a
    // DOUBLE. A built-in function with three operands or an integer operand needs its own case.
    if (get_builtin_arity(kind) == 2)
        return number(1) && number(0) && set(e, DOUBLE);
    return number(0) && set(e, DOUBLE);
}

bool TypeChecker::check_assignment(expression_t& e)
{
    const kind_t kind = e.get_kind();
    const expression_t& target = e[0];
    const type_t t = type_of(target);

    auto lhs = [&] {
        if (is_lhs_value(target))
            return true;
        error(target, "$Left_hand_side_value_expected");
        return false;
    };

    // These have a single operand, so they must return before e[1] is read below.
    if (kind == POST_INCREMENT || kind == PRE_INCREMENT || kind == POST_DECREMENT || kind == PRE_DECREMENT) {
        if (!lhs())
            return false;
        if (!is_integer(t)) {
            error(e, "$Integer_expected");
            return false;
        }
        return set(e, INT);
    }

    const type_t v = type_of(e[1]);
    if (kind == ASSIGN) {
        if (!are_assignment_compatible(t, v)) {
            error(e, "$Incompatible_types");
            return false;
        }
    } else if (kind == ASS_PLUS) {
        // Cost variables accept += with an integral value but no other compound operator; the next
        // branch asks for integral types on both sides.
        if (!((is_integer(t) || is_cost(t)) && is_integral(v))) {
            error(e, "$Increment_operator_can_only_be_used_for_integers_and_cost_variables");
            return false;
        }
    } else if (!(is_integral(t) && is_integral(v))) {
        error(e, "$Non-integer_types_must_use_regular_assignment_operator");
        return false;
    }
    // Tested last, so a type mismatch is reported in preference to a target that cannot be
    // assigned.
    if (!lhs())
        return false;
    // The result has the target's type, not the value's, which is what an enclosing assignment
    // such as a = b = c then compares with.
    e.set_type(t);
    return true;
}

bool TypeChecker::check_subscript(expression_t& e)
{
    const expression_t& array = e[0];
    const expression_t& index = e[1];
    const type_t t = type_of(array);
    if (!t.is(ARRAY)) {
        error(array, "$Array_expected");
        return false;
    }
    // Set before the index is looked at. It survives only if this method returns true, as check
    // clears the type after a false.
    e.set_type(t.get_element_type());
    const type_t size = t.get_array_size();
    const type_t index_type = type_of(index);
    if (size.is(INT) && is_integral(index_type))
        return true;
    if (size.is(SCALAR) && index_type.is(SCALAR)) {
        // Scalars index an array only if they come from the same scalar type; being scalars on
        // both sides is not enough.
        if (is_same_scalar_type(size, index_type))
            return true;
        error(index, "$Incompatible_type");
        return false;
    }
    // The subscript keeps its element type so that the enclosing expression is still typed.
    error(index, "$Incompatible_type");
    return true;
}

bool TypeChecker::check_inline_if(expression_t& e)
{
    // A guard is accepted as the condition too, so the choice may depend on a clock.
    if (!is_integral(e[0]) && !is_guard(e[0])) {
        error(e, "$First_argument_of_inline_if_must_be_an_integer");
        return false;
    }
    const type_t t1 = type_of(e[1]);
    const type_t t2 = type_of(e[2]);
    // Works in two steps: a common type is derived from both branches, and then each branch is
    // tested against it.
    const type_t result = inline_if_type(t1, t2);
    if (result.unknown() || !are_inline_if_compatible(result, t1, t2)) {
        error(e, "$Incompatible_arguments_to_inline_if");
        return false;
    }
    e.set_type(result);
    return true;
}

// The result has the type of the right operand. The left one's value is dropped, so it gets a
// warning here if it does nothing; the right one is left to whoever uses the whole expression.
bool TypeChecker::check_comma(expression_t& e, bool left_writes, bool left_right_writes)
{
    bool ok = true;
    for (size_t i = 0; i < 2; ++i) {
        const type_t t = type_of(e[i]);
        if (!is_value_type(t) && !is_void(t)) {
            error(e[i], "$Incompatible_type_for_comma_expression");
            ok = false;
        }
    }
    if (!ok)
        return false;
    warn_if_no_effect(e[0], left_writes, left_right_writes);
    e.set_type(type_of(e[1]));
    return true;
}

bool TypeChecker::check_call(expression_t& e)
{
    const size_t n = e.get_size();
    // A call whose callee has no function type is let through with the type it has; there are no
    // parameters to compare with.
    if (n == 0 || e[0].empty())
        return true;
    const type_t function = e[0].get_type();
    if (!function.is(FUNCTION) && !function.is(FUNCTION_EXTERNAL))
        return true;
    bool ok = true;
    // Operand 0 is the callee, so argument i lines up with sub-type i of the function. The check
    // stands to the left of && so that it runs for each argument even after one has failed.
    for (size_t i = 1; i < function.size() && i < n; ++i)
        ok = check_parameter_compatible(function.get_sub(i), e[i]) && ok;
    return ok;
}

// For callers without results from the typing walk: it finds both answers by walking e, then
// applies the same rule as the overload below.
void TypeChecker::warn_if_no_effect(const expression_t& e)
{
    if (e.empty())
        return;
    const bool right = e.get_kind() == COMMA && e.get_size() > 1 && e[1].changes_any_variable();
    warn_if_no_effect(e, e.changes_any_variable(), right);
}

void TypeChecker::warn_if_no_effect(const expression_t& e, bool writes, bool right_writes)
{
    if (e.empty())
        return;
    // In a comma that has an effect, the right operand may still be idle: for i = 1, j the whole
    // writes but j does not, so only j gets the warning. An idle left operand was already reported
    // by check_comma.
    if (writes || has_effect_without_writing(e)) {
        if (e.get_kind() == COMMA && e.get_size() > 1 && !right_writes && !e[1].empty() &&
            !has_effect_without_writing(e[1]))
            add_typecheck_warning(*document, e[1], "$Expression_does_not_have_any_effect");
        return;
    }
    add_typecheck_warning(*document, e, "$Expression_does_not_have_any_effect");
}

bool TypeChecker::check_boolean(const expression_t& e)
{
    // Integers count as booleans, so a plain int passes as a condition.
    if (is_integral(e) || is_constraint(e))
        return true;
    error(e, "$Boolean_expected");
    return false;
}

}  // namespace QUILL
