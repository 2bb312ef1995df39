// Query formulas as a whole.

#include "model/typechecker/type_checker.h"

namespace QUILL {

namespace {

// Forms whose operands may themselves be formulas or path expressions.
bool may_nest(kind_t kind)
{
    // The range tests rely on the order of the enumerators in kind_t, so a kind inserted between
    // two bounds is let in as well.
    return kind == FREEZE || is_atl(kind) || (kind >= PROBA_HYPOTHESIS_BOX && kind <= SIMULATE_REACH) ||
           (kind >= CONTROL && kind <= CONTROL_BOUNDED) || kind == MIN_EXP || kind == MAX_EXP || kind == SUP ||
           kind == INF || kind == BOUNDS || kind == SCENARIO || kind == MITL_FORMULA;
}

bool is_mitl_node(const expression_t& e)
{
    if (e.empty())
        return false;
    const kind_t kind = e.get_kind();
    // Negations are looked through, so a negated MITL formula still counts.
    if (kind == NOT)
        return e.get_size() == 1 && is_mitl_node(e[0]);
    return kind >= MITL_FORMULA && kind <= MITL_FORALL_DYNAMIC;
}

/// The comparison of Pr(f) >= 0.5 and the like, an MITL formula compared
/// with a number; empty for any other formula.
expression_t tested_mitl(const expression_t& formula)
{
    // For Pr(f) >= 0.5 the MITL_FORMULA wrapper and then the MITL_ATOM are peeled off, which
    // leaves a GE with two operands; it is returned because one of them is an MITL node.
    if (formula.get_kind() != MITL_FORMULA || formula.get_size() != 1)
        return {};
    expression_t body = formula[0];
    if (!body.empty() && body.get_kind() == MITL_ATOM && body.get_size() == 1)
        body = body[0];
    if (body.empty() || body.get_size() != 2)
        return {};
    const kind_t kind = body.get_kind();
    if (kind != GE && kind != LE && kind != GT && kind != LT && kind != EQ && kind != NEQ)
        return {};
    return is_mitl_node(body[0]) || is_mitl_node(body[1]) ? body : expression_t{};
}

}  // namespace

void TypeChecker::check_property(expression_t formula)
{
    if (formula.empty())
        return;
    // This test reads only kinds and operand counts, so it can run before the formula is typed;
    // returning here leaves this as the only message.
    if (const expression_t tested = tested_mitl(formula); !tested.empty()) {
        error(tested, "An MITL probability is only estimated: a hypothesis test (>= or <= a probability) "
                          "takes Pr[bound](<> p) or Pr[bound]([] p)");
        return;
    }
    // The checks below read types, so they run only after typing has succeeded. A side effect
    // reported next does not end the method, so one formula can collect several errors.
    if (!check_expression(formula))
        return;
    if (formula.changes_any_variable())
        error(formula, "$Property_must_be_side-effect_free");

    const kind_t kind = formula.get_kind();
    // Saving or loading a strategy is judged by its file operand alone and leaves before the
    // formula and nesting tests.
    if (kind == SAVE_STRATEGY || kind == LOAD_STRATEGY) {
        const expression_t file = formula.get_size() > 0 ? formula[0] : expression_t{};
        if (file.empty() || !file.get_type().is(STRING))
            error(formula, "$loadStrategy_and_saveStrategy_expect_a_string");
        return;
    }
    if (!is_formula(formula))
        error(formula, "$Property_must_be_a_valid_formula");
    // For a kind that may_nest does not list, each operand present must be a constraint, which
    // keeps one path formula from standing inside another.
    if (!may_nest(kind))
        for (size_t i = 0; i < formula.get_size(); ++i)
            if (!formula[i].empty() && !is_constraint(formula[i]))
                error(formula[i], "$Nesting_of_path_quantifiers_is_not_allowed");
    if (kind == PO_CONTROL)
        check_po_clock_bounds(formula);
    if (kind != MITL_FORMULA && has_mitl_dynamic_quantifier(formula))
        error(formula, "MITL inside forall or exists in non-MITL property");
}

}  // namespace QUILL
