// check_expression for query forms (path formulas, probabilities,
// expectations, simulations, learning, games, ATL, MITL) and for the
// dynamic-process expressions, with the slot checks of the query forms.

#include "model/typechecker/type_checker.h"

#include "model/document/document.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace QUILL {

namespace {

// The values must stay distinct: player_colour recognises an already replaced slot by its value,
// and check_atl finds repeated players by comparing values. The array size must follow the number
// of entries, since a larger size would add entries with an empty name and the value 0.
constexpr std::array<std::pair<std::string_view, int32_t>, 11> player_colours{{
    {"black", 0x000000},
    {"lightgray", 0xc0c0c0},
    {"darkgray", 0xa9a9a9},
    {"red", 0xff0000},
    {"green", 0x00ff00},
    {"blue", 0x0000ff},
    {"yellow", 0xffff00},
    {"cyan", 0x00ffff},
    {"magenta", 0xff00ff},
    {"orange", 0xffa500},
    {"pink", 0xffc0cb},
}};

// The colour value an agent slot names: a colour name, or a slot an earlier
// check already replaced by its value.
bool player_colour(const expression_t& agent, int32_t& value)
{
    if (agent.empty() || agent.get_kind() != CONSTANT)
        return false;
    const type_t type = agent.get_type();
    if (type.is(STRING)) {
        const std::string_view name = agent.get_string_value();
        for (const auto& [colour, rgb] : player_colours)
            if (colour == name) {
                value = rgb;
                return true;
            }
        return false;
    }
    // A slot that was already replaced holds an integer, so 0xff0000 is accepted as red while an
    // integer outside the table is refused. In that refused case value has still been written, so
    // callers may use it only when the result is true.
    if (!integer_literal_value(agent, value))
        return false;
    for (const auto& entry : player_colours)
        if (entry.second == value)
            return true;
    return false;
}

bool is_literal_or_clock(const expression_t& e) { return is_integer_literal(e) || is_clock(e); }

// Gives an empty string for an empty expression or one without a symbol, so callers can pass a
// missing operand straight into a template lookup.
std::string name_of(const expression_t& e)
{
    const symbol_t symbol = e.empty() ? symbol_t{} : e.get_symbol();
    return symbol.empty() ? std::string{} : symbol.get_name();
}

}  // namespace

// Types one query or dynamic-process node from the types of its operands, which must therefore be
// set beforehand. The result says whether the node is well typed, but it means something only when
// handled is true: an unknown kind clears handled and returns true without touching the node.
bool TypeChecker::apply_query_rule(expression_t& e, uint64_t, bool& handled)
{
    handled = true;
    const kind_t kind = e.get_kind();
    const size_t n = e.get_size();
    switch (kind) {
    case EF:
    case EG:
    case AF:
    case AG:
    case SMC_RESERVED:
    case CONTROL:
    case EF_CONTROL:
    case CONTROL_T2:
    case CONTROL_T1:
    case CONTROL_T0:
        // The operand count is tested first because e[0] may be read only when it exists.
        if (n > 0 && is_formula(e[0]))
            return set(e, FORMULA);
        return type_error(e);
    case LEADS_TO:
    case A_UNTIL:
    case A_WEAK_UNTIL:
    case A_BUCHI:
    case SCENARIO_OBSERVER:
        if (n > 1 && is_formula(e[0]) && is_formula(e[1]))
            return set(e, FORMULA);
        return type_error(e);
    case SCENARIO:
    // These nodes become formulas without a look at their operands here; the conditions inside an
    // MITL formula are tested at its atoms.
    case MITL_FORMULA:
    case MITL_UNTIL:
    case MITL_RELEASE:
    case MITL_CONJ:
    case MITL_DISJ:
    case MITL_NEXT: return set(e, FORMULA);
    // An atom is a condition of a state, as a path formula's goal is.
    case MITL_ATOM: return (n == 1 && check_predicate(e[0])) ? set(e, FORMULA) : false;

    case ATL_UNTIL:
    case ATL_DUAL_UNTIL:
    case ATL_EVENTUALLY:
    case ATL_DUAL_EVENTUALLY:
    case ATL_ALWAYS:
    case ATL_DUAL_ALWAYS:
    case ATL_NEXT:
    case ATL_DUAL_NEXT: return check_atl(e);

    case PROBA_HYPOTHESIS_BOX:
    case PROBA_HYPOTHESIS_DIAMOND:
    case PROBA_ESTIMATE_BOX:
    case PROBA_ESTIMATE_DIAMOND:
    case PROBA_COMPARE:
    case PROBA_EXPECTED: return check_probability(e);
    case SIMULATE:
    case SIMULATE_REACH: return check_simulation(e);
    case MIN_EXP:
    case MAX_EXP: return check_optimisation(e);

    case CONTROL_BOUNDED: {
        if (n != 3) {
            error(e, "Bug: wrong number of arguments");
            return false;
        }
        // Both slots are checked before either result is used, so a bad bound kind does not hide a
        // bad bound.
        const bool bound_kind = check_bound_kind(e[0]);
        const bool bound = check_computable_integer(e[1]);
        if (!bound_kind || !bound)
            return false;
        return is_formula(e[2]) ? set(e, FORMULA) : type_error(e);
    }
    case PO_CONTROL: {
        // The first operand must be a list whose elements are all formulas; an empty list passes,
        // because the loop then never runs.
        bool observations = n > 1 && !e[0].empty() && e[0].get_kind() == LIST;
        for (size_t i = 0; observations && i < e[0].get_size(); ++i)
            observations = is_formula(e[0][i]);
        if (observations && is_formula(e[1]))
            return set(e, FORMULA);
        return type_error(e);
    }
    case SUP:
    case INF:
    case BOUNDS: return check_bounds_query(e);

    case SPAWN: return check_spawn(e);
    case EXIT:
        // Depends on current_template being the template under check, so exit is refused when none
        // is set.
        if (current_template != nullptr && current_template->is_dynamic)
            return set(e, INT);
        error(e, "Exit can only be used in templates declared as dynamic");
        return false;
    case NUMOF:
        if (document->find_dynamic_template(name_of(n > 0 ? e[0] : expression_t{})) == nullptr) {
            error(e, "Not a dynamic template");
            return false;
        }
        return set(e, INT);
    // The third operand is the body and decides the type: an integer or double body passes its own
    // type on, a clock body gives DOUBLE, and a guard that is none of these gives
    // DYNAMIC_SUM_TYPE. Numbers are tested before guards, so a body that is both keeps its numeric
    // type.
    case SUM_DYNAMIC: {
        const expression_t body = n > 2 ? e[2] : expression_t{};
        // A sum of clock values is a number, not a clock.
        if (is_real_valued(body) && !body.get_type().is(DOUBLE))
            return set(e, DOUBLE);
        if (is_integral(body) || is_real_valued(body)) {
            e.set_type(body.get_type());
            return true;
        }
        if (is_guard(body))
            return set(e, DYNAMIC_SUM_TYPE);
        error(e, "A sum can only  be made over integer, double, invariant or guard expressions.");
        return false;
    }
    default: handled = false; return true;
    }
}

// The operands are the players first and the formulas last. An unknown or repeated colour is
// reported but does not change the return value; only a missing or unsuitable formula operand
// leads to type_error.
bool TypeChecker::check_atl(expression_t& e)
{
    const kind_t kind = e.get_kind();
    const size_t n = e.get_size();
    const size_t formulas = kind == ATL_UNTIL || kind == ATL_DUAL_UNTIL ? 2 : 1;
    if (n < formulas)
        return type_error(e);
    // An ATL_UNTIL node with four operands has two formulas, so e[0] and e[1] are players and e[2]
    // and e[3] are the formulas.
    const size_t agents = n - formulas;
    std::vector<int32_t> used;
    for (size_t i = 0; i < agents; ++i) {
        int32_t colour = 0;
        if (!player_colour(e[i], colour)) {
            error(e[i], "$Atl_unknown_player_color");
            continue;
        }
        // The name is replaced by its colour value, so a second check of the same node meets an
        // integer, which player_colour also accepts. Repeated players are then found by value,
        // whichever way they were written.
        e[i] = expression_t::create_constant(colour, e.get_position());
        if (std::find(used.begin(), used.end(), colour) != used.end())
            error(e[i], "$Atl_player_color_used_twice");
        else
            used.push_back(colour);
    }
    for (size_t i = agents; i < n; ++i)
        if (!is_formula(e[i]))
            return type_error(e);
    return set(e, FORMULA);
}

// Each kind has a fixed operand count, which is tested before the slots are indexed. The node gets
// its type only when all of its slots pass.
bool TypeChecker::check_probability(expression_t& e)
{
    const kind_t kind = e.get_kind();
    const size_t n = e.get_size();
    bool ok = true;
    switch (kind) {
    case PROBA_HYPOTHESIS_BOX:
    case PROBA_HYPOTHESIS_DIAMOND:
        if (n != 5) {
            error(e, "Bug: wrong number of arguments");
            return false;
        }
        // A hypothesis test takes no explicit number of runs: a literal 100 in this slot is an
        // error, while 0 passes. The value is read only once the slot is known to hold an integer
        // literal.
        if (check_integer_constant(e[0])) {
            if (e[0].get_value() > 0) {
                error(e[0], "Explicit number of runs is not supported here");
                ok = false;
            }
        } else {
            ok = false;
        }
        // The check stands to the left of && so that it runs even after an earlier slot failed;
        // swapping the operands would drop the later messages.
        ok = check_bound_kind(e[1]) && ok;
        ok = check_run_bound(e[2]) && ok;
        ok = check_predicate(e[3]) && ok;
        ok = check_probability_bound(e[4]) && ok;
        break;
    case PROBA_ESTIMATE_BOX:
    case PROBA_ESTIMATE_DIAMOND:
        if (n != 5) {
            error(e, "Bug: wrong number of arguments in Pr[](<>)");
            return false;
        }
        ok = check_integer_constant(e[0]) && ok;
        ok = check_bound_kind(e[1]) && ok;
        ok = check_run_bound(e[2]) && ok;
        ok = check_predicate(e[3]) && ok;
        ok = check_until_condition(e[4], kind) && ok;
        break;
    case PROBA_COMPARE:
        if (n != 8) {
            error(e, "Bug: wrong number of arguments in Pr[]() <=> Pr[]()");
            return false;
        }
        // The operands are two groups of four, each with bound kind, bound, path quantifier and
        // predicate: side 0 covers e[0] to e[3] and side 4 covers e[4] to e[7].
        for (size_t side = 0; side < 8; side += 4) {
            ok = check_bound_kind(e[side]) && ok;
            ok = check_run_bound(e[side + 1]) && ok;
            ok = check_path_quantifier(e[side + 2]) && ok;
            ok = check_predicate(e[side + 3]) && ok;
        }
        break;
    default:  // PROBA_EXPECTED
        if (n != 5) {
            error(e, "Bug: wrong number of arguments in E[...]()");
            return false;
        }
        ok = check_integer_constant(e[0]) && ok;
        ok = check_bound_kind(e[1]) && ok;
        ok = check_run_bound(e[2]) && ok;
        ok = check_aggregation_operator(e[3]) && ok;
        ok = check_expectation_expression(e[4]) && ok;
        break;
    }
    return ok && set(e, FORMULA);
}

// The first three slots hold an integer literal, the bound kind and the bound, and the recorded
// expressions follow. SIMULATE_REACH adds a condition and an integer literal at the end. Unlike
// check_probability, this method returns at the first slot that fails.
bool TypeChecker::check_simulation(expression_t& e)
{
    const bool reach = e.get_kind() == SIMULATE_REACH;
    const size_t n = e.get_size();
    // The minimum keeps the slots counted from the end apart from the first three: with five
    // operands the condition is e[3] and the last literal is e[4].
    if (n < (reach ? 5u : 3u))
        return type_error(e);
    if (!is_integer_literal(e[0])) {
        error(e[0], "$Integer_expected");
        return false;
    }
    if (!is_literal_or_clock(e[1])) {
        error(e[1], "$Clock_expected");
        return false;
    }
    if (!check_run_bound(e[2])) {
        return false;
    }
    size_t recorded_end = n;
    if (reach) {
        if (!is_integer_literal(e[n - 1])) {
            error(e[n - 1], "$Integer_expected");
            return false;
        }
        const expression_t& condition = e[n - 2];
        // Both tests of the condition run before the method gives up, so a condition that has the
        // wrong type and also changes a variable gets both errors.
        bool ok = true;
        if (!is_integral(condition) && !is_constraint(condition)) {
            error(condition, "$Boolean_expected");
            ok = false;
        }
        if (condition.changes_any_variable()) {
            error(condition, "$Property_must_be_side-effect_free");
            ok = false;
        }
        if (!ok)
            return false;
        // With seven operands recorded_end is 5, so e[3] and e[4] are the recorded expressions;
        // with five it is 3 and the loop below has nothing to do.
        recorded_end = n - 2;
    }
    for (size_t i = 3; i < recorded_end; ++i) {
        const expression_t& recorded = e[i];
        const type_t t = type_of(recorded);
        // Whole records and arrays may be recorded here, whereas check_expectation_expression
        // refuses them.
        if (!(is_integral(t) || is_clock(t) || is_real_valued(t) || t.is(DYNAMIC_SUM_TYPE) || is_constraint(t) ||
              t.is(RECORD) || t.is(ARRAY))) {
            error(recorded, "$Integer_or_clock_expected");
            return false;
        }
        if (recorded.changes_any_variable()) {
            error(recorded, "$Property_must_be_side-effect_free");
            return false;
        }
    }
    return set(e, FORMULA);
}

bool TypeChecker::check_optimisation(expression_t& e)
{
    const size_t n = e.get_size();
    if (n < 3)
        return type_error(e);
    // The failure is remembered instead of returned at once, so that an uncomputable bound in e[1]
    // is reported too.
    bool bound_kind = true;
    if (!is_literal_or_clock(e[0])) {
        error(e[0], "$Clock_expected");
        bound_kind = false;
    }
    if (!is_compile_time_computable(e[1])) {
        error(e[1], "$Must_be_computable_at_compile_time");
        return false;
    }
    if (!bound_kind)
        return false;
    bool ok = true;
    // Operands from the fourth on are optional and must not change variables; with exactly three
    // operands the loop does not run. The formula in e[2] is judged last.
    for (size_t i = 3; i < n; ++i)
        if (e[i].changes_any_variable()) {
            error(e[i], "$Property_must_be_side-effect_free");
            ok = false;
        }
    if (!ok)
        return false;
    return is_formula(e[2]) ? set(e, FORMULA) : type_error(e);
}

bool TypeChecker::check_bounds_query(expression_t& e)
{
    if (e.get_size() < 2)
        return type_error(e);
    if (!is_integral(e[0]) && !is_constraint(e[0])) {
        error(e[0], "$Boolean_expected");
        return false;
    }
    const expression_t& list = e[1];
    if (list.empty() || list.get_kind() != LIST)
        return type_error(e);
    // Each element of the list is examined even after one has failed, so all errors show up
    // together. An empty list passes.
    bool ok = true;
    for (size_t i = 0; i < list.get_size(); ++i) {
        const expression_t& element = list[i];
        if (is_integral(element)) {
            if (element.changes_any_variable()) {
                error(element, "$Expression_must_be_side-effect_free");
                ok = false;
            }
        } else if (!is_clock(element)) {
            error(element, "$Type_error");
            ok = false;
        }
    }
    return ok && set(e, FORMULA);
}

// The first operand names the template and the others are its arguments. A wrong argument does not
// stop the test for a missing definition, so both can be reported.
bool TypeChecker::check_spawn(expression_t& e)
{
    const size_t n = e.get_size();
    template_t* templ = document->find_dynamic_template(name_of(n > 0 ? e[0] : expression_t{}));
    if (templ == nullptr) {
        error(e, "It appears your trying to spawn a non-dynamic template");
        return false;
    }
    bool ok = true;
    const frame_t& parameters = templ->parameters;
    // The operand count includes the template name, so a template with two parameters needs three
    // operands, and parameter i is matched with e[i + 1].
    if (n - 1 != parameters.get_size()) {
        error(e, "Wrong number of arguments");
        ok = false;
    } else {
        for (uint32_t i = 0; i < parameters.get_size(); ++i)
            if (!check_parameter_compatible(parameters[i].get_type(), e[i + 1])) {
                ok = false;
                // Only the first incompatible argument is examined; later ones are not looked at.
                break;
            }
    }
    if (!templ->is_defined) {
        error(e, "Template is only declared - not defined");
        ok = false;
    }
    return ok && set(e, INT);
}

// Slot checks.

bool TypeChecker::check_computable(const expression_t& e, bool (*is_allowed)(const expression_t&))
{
    if (!is_compile_time_computable(e)) {
        error(e, "$Must_be_computable_at_compile_time");
        return false;
    }
    if (!is_allowed(e)) {
        error(e, "$Integer_expected");
        return false;
    }
    return true;
}

bool TypeChecker::check_computable_integer(const expression_t& e)
{
    return check_computable(e, [](const expression_t& v) { return is_integral(v); });
}

bool TypeChecker::check_run_bound(const expression_t& e)
{
    // A double is accepted here but not in check_computable_integer, so a bound of 10.5 passes for
    // a probability or simulation query and fails for CONTROL_BOUNDED.
    return check_computable(e, [](const expression_t& v) { return is_integral(v) || type_of(v).is(DOUBLE); });
}

// Stricter than check_computable_integer: the slot must itself be an integer literal, not just an
// integer expression that can be computed.
bool TypeChecker::check_integer_constant(const expression_t& e) { return check_computable(e, is_integer_literal); }

bool TypeChecker::check_bound_kind(const expression_t& e)
{
    if (is_literal_or_clock(e))
        return true;
    error(e, "$Clock_expected");
    return false;
}

bool TypeChecker::check_probability_bound(const expression_t& e)
{
    // Only a bare double constant will do, so 0.95 passes while the integer literal 1 is refused.
    if (!e.empty() && e.get_kind() == CONSTANT && e.get_type().is(DOUBLE))
        return true;
    error(e, "Floating point number expected as probability bound");
    return false;
}

bool TypeChecker::check_aggregation_operator(const expression_t& e)
{
    int32_t value = 0;
    if (!integer_literal_value(e, value)) {
        error(e, "Bug: bad aggregation operator expression");
        return false;
    }
    if (value > 1) {
        error(e, "Bug: bad aggregation operator value");
        return false;
    }
    return true;
}

bool TypeChecker::check_path_quantifier(const expression_t& e)
{
    if (is_integer_literal(e))
        return true;
    error(e, "Bug: bad path quantifier");
    return false;
}

// The shared test for conditions in probability queries and MITL atoms. The type is judged first
// and side effects second, so at most one error is reported.
bool TypeChecker::check_predicate(const expression_t& e)
{
    if (!is_integral(e) && !is_constraint(e)) {
        error(e, "$Boolean_expected");
        return false;
    }
    if (e.changes_any_variable()) {
        error(e, "$Property_must_be_side-effect_free");
        return false;
    }
    return true;
}

bool TypeChecker::check_until_condition(const expression_t& e, kind_t kind)
{
    // The slot carries a condition only for PROBA_ESTIMATE_DIAMOND; for any other kind it is
    // accepted without being read.
    if (kind != PROBA_ESTIMATE_DIAMOND || is_integral(e) || is_constraint(e))
        return true;
    error(e, "$Boolean_expected");
    return false;
}

bool TypeChecker::check_expectation_expression(const expression_t& e)
{
    const type_t t = type_of(e);
    // The accepted types are numbers, clocks, dynamic sums and constraints. The type is tested
    // before side effects, and the first failure ends the check.
    if (!(is_integral(t) || is_clock(t) || is_real_valued(t) || t.is(DYNAMIC_SUM_TYPE) || is_constraint(t))) {
        error(e, "$Integer_or_clock_expected");
        return false;
    }
    if (e.changes_any_variable()) {
        error(e, "$Property_must_be_side-effect_free");
        return false;
    }
    return true;
}

}  // namespace QUILL
