// The type checker's state, its entry from the document, and the type
// relations that need the checker.

#include "model/typechecker/type_checker.h"

#include "model/document/document.h"
#include "model/typechecker/feature_checker.h"

namespace QUILL {

void Document::typecheck()
{
    // Errors recorded earlier stop everything: no expression is typed here and the supported
    // methods are not updated.
    if (!errors.empty())
        return;
    {
        // The block ends the checker's life before the feature checker is built. Errors found by
        // this walk do not stop the feature step, unlike those recorded earlier.
        TypeChecker checker{*this};
        accept(checker);
    }
    FeatureChecker features{*this};
    set_supported_methods(features.supported_methods);
}

TypeChecker::TypeChecker(Document& document): document{&document}
{
    // The compile-time set has to be complete before expressions are checked, because
    // is_compile_time_computable answers from it.
    document.accept(compile_time);
    check_expression(document.get_before_update());
    check_expression(document.get_after_update());
}

bool TypeChecker::visit_template_before(template_t& templ)
{
    // Valid from here until visit_template_after clears it; a null pointer means the walk is
    // outside a template.
    current_template = &templ;
    return true;
}

void TypeChecker::visit_template_after(template_t&) { current_template = nullptr; }

void TypeChecker::visit_instance_line(instance_line_t&) {}

void TypeChecker::error(const expression_t& e, const std::string& message)
{
    add_typecheck_error(*document, e, message);
}

bool TypeChecker::is_compile_time_computable(const expression_t& e) const { return compile_time.is_computable(e); }

// Decides whether an expression can be written to by following it down to the variable it denotes.
// An assignment or pre-increment counts at once, so "(i = 2)" qualifies; a constant identifier
// does not.
bool TypeChecker::is_lhs_value(const expression_t& e) const
{
    if (e.empty())
        return false;
    const kind_t kind = e.get_kind();
    if (is_assignment(kind) || kind == PRE_INCREMENT || kind == PRE_DECREMENT)
        return true;
    switch (kind) {
    case IDENTIFIER: return e.get_type().is_non_constant();
    case ARRAY: return is_lhs_value(e[0]);
    case DOT:
        // A process's variables and locations cannot be assigned from outside.
        return !(!e[0].empty() && e[0].get_type().is(PROCESS)) && is_lhs_value(e[0]);
    case INLINE_IF:
        // Either branch may become the target, so both must be writable and of equivalent type.
        return is_lhs_value(e[1]) && is_lhs_value(e[2]) && are_equivalent(e[1].get_type(), e[2].get_type());
    case COMMA: return is_lhs_value(e[1]);
    default: return false;
    }
}

// Tests that the expression denotes one object known at compile time. Unlike is_lhs_value it
// ignores constness, refuses an inline if, and needs a computable index: "a[2]" passes, "a[i]"
// with a variable i does not.
bool TypeChecker::is_unique_reference(const expression_t& e) const
{
    if (e.empty())
        return false;
    const kind_t kind = e.get_kind();
    if (is_assignment(kind) || kind == PRE_INCREMENT || kind == PRE_DECREMENT)
        return is_unique_reference(e[0]);
    switch (kind) {
    case IDENTIFIER: return true;
    case ARRAY: return is_unique_reference(e[0]) && is_compile_time_computable(e[1]);
    case DOT: return is_unique_reference(e[0]);
    case COMMA: return is_unique_reference(e[1]);
    default: return false;
    }
}

bool TypeChecker::are_comparable(const type_t& a, const type_t& b) const
{
    // Integral types compare whatever their ranges: int[0,3] and int[0,5] are comparable here
    // although are_equivalent separates them.
    return (is_integral(a) && is_integral(b)) || are_equivalent(a, b);
}

bool TypeChecker::are_assignment_compatible(const type_t& target, const type_t& value, bool initialiser) const
{
    if (target.is(CLOCK) || target.is(DOUBLE)) {
        // A double cannot be initialised from a clock; a clock from a clock
        // passes through equivalence below.
        const bool from_integral = value.is(INT) || value.is(BOOL) || value.is(PROCESS_VAR) ||
                                   value.is(LOCATION) || value.is(LOCATION_EXPR);
        if (from_integral || value.is(DOUBLE) || (!initialiser && value.is(CLOCK)))
            return true;
    }
    // Ranges are not compared, so an int[0,10] value is accepted for an int[0,3] target.
    if (is_integral(target) && is_integral(value))
        return true;
    return are_equivalent(target, value);
}

type_t TypeChecker::inline_if_type(const type_t& t1, const type_t& t2) const
{
    if (t1.is(RECORD))
        return t1;
    if (t2.is(RECORD))
        return t2;
    // Must precede the compatibility tests: a clock target accepts an int, so "b ? x : 1" with a
    // clock x would otherwise become a clock instead of a double.
    if (t1.is(CLOCK) != t2.is(CLOCK))
        return type_t::create_primitive(DOUBLE);
    if (are_assignment_compatible(t1, t2))
        return t1;
    // The reverse direction lets the wider branch win: int then double fails the test above,
    // passes this one and gives double.
    if (are_assignment_compatible(t2, t1))
        return t2;
    if (are_equivalent(t2, t1))
        return t1;
    return {};
}

bool TypeChecker::are_inline_if_compatible(const type_t& result, const type_t& t1, const type_t& t2) const
{
    return (are_assignment_compatible(result, t1) && are_assignment_compatible(result, t2)) ||
           are_equivalent(t1, t2);
}

bool TypeChecker::is_parameter_compatible(const type_t& parameter, const expression_t& argument) const
{
    if (argument.empty())
        return false;
    const type_t type = argument.get_type();
    const bool channels = parameter.is(CHANNEL) && type.is(CHANNEL);
    if (parameter.is_constant() || !parameter.is(REF)) {
        // Classes are 0 for urgent, 1 for broadcast, 2 for the rest, and the argument's must not
        // be lower. A plain channel fits a broadcast parameter (2 >= 1), but not the other way
        // round.
        if (channels)
            return channel_class(type) >= channel_class(parameter);
        // A constant reference to a writable argument needs an equivalent type, ranges included;
        // other arguments need only be assignable.
        if (parameter.is(REF) && is_lhs_value(argument))
            return are_equivalent(type, parameter);
        return are_assignment_compatible(parameter, type);
    }
    // A non-constant reference can be written through, so the argument itself must be writable.
    if (!is_lhs_value(argument))
        return false;
    if (channels)
        return channel_class(type) >= channel_class(parameter);
    return are_equivalent(type, parameter);
}

bool TypeChecker::check_parameter_compatible(const type_t& parameter, const expression_t& argument)
{
    if (is_parameter_compatible(parameter, argument))
        return true;
    error(argument, "$Incompatible_argument");
    return false;
}

}  // namespace QUILL
