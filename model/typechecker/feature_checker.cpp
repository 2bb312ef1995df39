/*
 * Works out which analysis methods a model still allows by starting from the default flags in
 * supported_methods and clearing them; no code here sets a flag back, so the order of the checks
 * does not change the result. The constructor does all the work: it walks the document with the
 * object itself as visitor, and the visit methods clear the symbolic flag on floating-point data
 * or clock rates other than 0 and 1. It then looks at channel frames, dynamic templates and
 * priorities directly. The expression tests read types and symbols, so the document must be
 * type-checked first.
 */
#include "model/typechecker/feature_checker.h"

#include "model/typechecker/type_predicates.h"

namespace QUILL {

namespace {

// Through array levels, keeping the prefixes that qualify the elements.
type_t element_of_arrays(type_t type)
{
    while (type.is(ARRAY))
        type = type.get_element_type();
    return type;
}

// A floating-point expression that involves a hybrid clock is exempt, so such bounds and updates
// do not rule out symbolic checking. check_guard does not use this exemption.
bool uses_fp_without_hybrid_clock(const expression_t& e) { return e.uses_fp() && !e.uses_hybrid_clock(); }

bool is_rate_equation(const expression_t& e)
{
    return e.get_kind() == EQ && e.get_size() > 1 &&
           ((!e[0].empty() && e[0].get_kind() == RATE) || (!e[1].empty() && e[1].get_kind() == RATE));
}

// Floating-point data in the bounds of an invariant; rate equations are
// judged by their constant instead.
bool has_floating_bound(const expression_t& e)
{
    if (e.empty() || is_rate_equation(e))
        return false;
    // Conjuncts are judged one by one: in x <= 2.5 && y' == 0.5 the second is skipped as a rate
    // equation and the first decides.
    if (e.get_kind() == AND)
        return has_floating_bound(e[0]) || has_floating_bound(e[1]);
    return uses_fp_without_hybrid_clock(e);
}

// The rate constant of a rate equation is neither 0 nor 1; a rate given by
// anything other than a constant is left alone.
bool is_non_unit_constant(const expression_t& e)
{
    if (e.empty() || e.get_kind() != CONSTANT)
        return false;
    int32_t value = 0;
    // Integer literals are settled here, so 2 gives true and 1 gives false; a double such as 0.5
    // goes on to the next test, where 1.0 counts as a unit rate.
    if (integer_literal_value(e, value))
        return value != 0 && value != 1;
    if (e.get_type().is(DOUBLE)) {
        const double rate = e.get_double_value();
        return rate != 0.0 && rate != 1.0;
    }
    return false;
}

}  // namespace

FeatureChecker::FeatureChecker(Document& document)
{
    // Inside the constructor body virtual calls reach the overrides of this class, not those of a
    // class derived from it.
    document.accept(*this);
    check_channels(document.globals.frame);
    // Parameters are skipped: their arguments are channels counted where declared.
    for (template_t& templ : document.templates)
        if (templ.is_instantiated)
            check_channels(templ.frame, templ.parameters);
    // Spawned processes synchronise on their own channels too.
    for (template_t& templ : document.dynamic_templates)
        check_channels(templ.frame, templ.parameters);
    if (!document.dynamic_templates.empty())
        supported_methods.symbolic = false;
    if (document.has_priorities) {
        supported_methods.stochastic = false;
        supported_methods.concrete = false;
    }
}

bool FeatureChecker::visit_template_before(template_t& templ) { return templ.is_instantiated; }

void FeatureChecker::visit_variable(variable_t& variable)
{
    if (variable.symbol.empty() || variable.initialiser.empty())
        return;
    if (element_of_arrays(variable.symbol.get_type()).is(CLOCK) && variable.initialiser.uses_fp())
        supported_methods.symbolic = false;
}

void FeatureChecker::visit_location(location_t& location)
{
    const expression_t& invariant = location.invariant;
    if (invariant.empty())
        return;
    if (has_non_unit_clock_rate(invariant) || has_floating_bound(invariant))
        supported_methods.symbolic = false;
}

void FeatureChecker::visit_edge(edge_t& edge)
{
    check_assignment(edge.assign);
    check_guard(edge.guard);
}

void FeatureChecker::check_assignment(const expression_t& update)
{
    // Once symbolic is cleared nothing below can change the result, so the recursion stops early.
    if (update.empty() || !supported_methods.symbolic)
        return;
    if (is_assignment(update.get_kind()) && uses_fp_without_hybrid_clock(update)) {
        supported_methods.symbolic = false;
        return;
    }
    for (size_t i = 0; i < update.get_size(); ++i)
        check_assignment(update[i]);
}

void FeatureChecker::check_guard(const expression_t& guard)
{
    if (!guard.empty() && guard.uses_fp())
        supported_methods.symbolic = false;
}

bool FeatureChecker::has_non_unit_clock_rate(const expression_t& e)
{
    if (e.empty())
        return false;
    const kind_t kind = e.get_kind();
    if (kind == AND) {
        for (size_t i = 0; i < e.get_size(); ++i)
            if (has_non_unit_clock_rate(e[i]))
                return true;
        return false;
    }
    if (kind != EQ || e.get_size() < 2)
        return false;
    int rate_side = -1;
    if (!e[0].empty() && e[0].get_kind() == RATE)
        rate_side = 0;
    else if (!e[1].empty() && e[1].get_kind() == RATE)
        rate_side = 1;
    if (rate_side < 0)
        return false;
    const expression_t& rate = e[rate_side];
    const symbol_t variable = rate.get_size() > 0 && !rate[0].empty() ? rate[0].get_symbol() : symbol_t{};
    if (!variable.empty() && variable.get_type().is(HYBRID))
        return false;
    // The constant is the operand opposite the rate: for 2 == x' rate_side is 1, so e[0] is tested
    // and the equation counts as non-unit.
    return is_non_unit_constant(e[1 - rate_side]);
}

void FeatureChecker::check_channels(const frame_t& frame, const frame_t& parameters)
{
    for (uint32_t i = 0; i < frame.get_size(); ++i) {
        const symbol_t symbol = frame[i];
        if (symbol.empty() || parameters.get_index_of(symbol))
            continue;
        const type_t type = element_of_arrays(symbol.get_type());
        if (type.is(CHANNEL) && !type.is(BROADCAST))
            supported_methods.stochastic = false;
    }
}

}  // namespace QUILL
