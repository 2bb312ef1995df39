// Clock bounds of partially observable control properties and the
// decomposition of location invariants.

#include "model/typechecker/expression_walk.h"
#include "model/typechecker/invariant_decomposer.h"
#include "model/typechecker/type_checker.h"

namespace QUILL {

namespace {

// Relies on the enumerators from LT to GT being contiguous and holding just the comparison
// operators. A kind inserted between them would be taken for a comparison here.
bool is_comparison(kind_t kind) { return kind >= LT && kind <= GT; }

// A strict bound somewhere in an invariant: any less-than (integer
// conditions included) and a clock bounded from above by greater-than.
bool has_strict_bound(const expression_t& e)
{
    return contains_node(e, [](const expression_t& n) {
        const kind_t kind = n.get_kind();
        // GT counts only with the clock on the right: 5 > x bounds x strictly from above, while x
        // > 5 is a lower bound and does not count.
        return kind == LT || (kind == GT && n.get_size() > 1 && is_integral(n[0]) && is_clock(n[1]));
    });
}

}  // namespace

void TypeChecker::check_po_clock_bounds(const expression_t& e)
{
    if (e.empty())
        return;
    // Operands are checked first and an error in one does not stop the walk, so a single call
    // reports every offending comparison below e.
    for (size_t i = 0; i < e.get_size(); ++i)
        check_po_clock_bounds(e[i]);
    const kind_t kind = e.get_kind();
    if (!is_comparison(kind) || e.get_size() < 2)
        return;
    const expression_t& a = e[0];
    const expression_t& b = e[1];
    const bool bound_clock = is_integral(a) && is_clock(b);
    const bool clock_bound = is_clock(a) && is_integral(b);
    // Lower bounds may only be weak and upper bounds only strict, whichever side the clock is on.
    // So x >= 3, 3 <= x, x < 3 and 3 > x pass, while x > 3, 3 < x, x <= 3 and 3 >= x are refused.
    // Equality with a clock is refused both ways, since it would be a weak upper bound as well.
    const bool wrong_direction = ((kind == LT || kind == GE) && bound_clock) ||
                                 ((kind == EQ || kind == NEQ) && (bound_clock || clock_bound)) ||
                                 ((kind == LE || kind == GT) && clock_bound);
    if (wrong_direction) {
        error(e, "$Clock_lower_bound_must_be_weak_and_upper_bound_strict");
        return;
    }
    if ((is_clock(a) && is_clock(b)) || (is_diff(a) && is_integer(b)) || (is_integer(a) && is_diff(b)))
        error(e, "$Clock_differences_are_not_supported");
}

void InvariantDecomposer::add(const expression_t& e, kind_t conjunction_type)
{
    // The first part is stored as it is and keeps its own type; conjunction_type is used only once
    // there is something to conjoin it with.
    if (invariant.empty())
        invariant = e;
    else
        invariant = expression_t::create_binary(AND, invariant, e, e.get_position(),
                                                type_t::create_primitive(conjunction_type));
}

// Sorts the conjuncts of an invariant into plain bounds, clock rates and cost rates. With in_rate
// set, e lies inside an expression that the caller adds as a whole, so the flags and the cost rate
// are still collected but nothing is added a second time.
void InvariantDecomposer::decompose(const expression_t& e, bool in_rate)
{
    if (e.empty())
        return;
    const kind_t kind = e.get_kind();
    if (is_invariant(e)) {
        // A conjunction of plain bounds stays whole, so its strict parts are looked for inside.
        if (has_strict_bound(e))
            strict = true;
        if (!in_rate)
            add(e, INVARIANT);
        return;
    }
    if (kind == AND) {
        decompose(e[0], in_rate);
        decompose(e[1], in_rate);
        return;
    }
    if (kind == EQ) {
        // The rate may stand on either side of the equality; -1 means neither side is one, and the
        // node is then handled like any other.
        const int rate_side = e[0].get_type().get_kind() == RATE ? 0 : e[1].get_type().get_kind() == RATE ? 1 : -1;
        if (rate_side >= 0) {
            const expression_t& rate_node = e[rate_side];
            const expression_t& variable = rate_node.get_size() > 0 ? rate_node[0] : rate_node;
            if (is_cost(variable)) {
                // A cost rate is kept apart and never joins the invariant. A later one overwrites
                // cost_rate, so cost_rate_count is what tells whether there were several.
                cost_rate = e[1 - rate_side];
                ++cost_rate_count;
                return;
            }
            has_rates = true;
            if (!in_rate)
                add(e, RATE_INVARIANT);
            return;
        }
    }
    // For a quantifier, operand 1 is the body. It is searched for strict bounds and rates only,
    // because the whole quantifier is added below.
    if (e.get_size() > 1)
        decompose(e[1], true);
    if (!in_rate)
        add(e, RATE_INVARIANT);
}

}  // namespace QUILL
