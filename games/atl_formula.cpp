/*
 * Rewrites a formula into the normal form by one recursive descent and measures how deeply its
 * negations nest. The descent carries a flag for a negation that is still to be applied, pushes it
 * through "and" and "or", and puts it down as a NOT node at a leaf, a freeze or a path quantifier.
 * Whether an expression is a leaf is decided by its type alone, and both the rewriting and the
 * level count ask that first, so they stop at the same places.
 */
#include "games/atl_formula.h"

#include "base/exceptions.h"
#include "model/document/kind.h"
#include "model/document/type.h"

#include <algorithm>
#include <vector>

namespace atl {

using QUILL::expression_t;

bool isStatePredicate(const expression_t& e)
{
    const QUILL::type_t type = e.get_type();
    for (const QUILL::kind_t kind : {QUILL::CONSTRAINT, QUILL::GUARD, QUILL::INVARIANT, QUILL::INT, QUILL::BOOL,
                                     QUILL::PROCESS_VAR, QUILL::LOCATION, QUILL::LOCATION_EXPR}) {
        if (type.is(kind)) {
            return true;
        }
    }
    return false;
}

bool isPositive(const expression_t& e)
{
    return isStatePredicate(e) || e.get_kind() != QUILL::NOT;
}

uint64_t negationLevel(const expression_t& e)
{
    if (isStatePredicate(e)) {
        return 0;
    }
    switch (e.get_kind()) {
    case QUILL::AND:
    case QUILL::OR: return std::max(negationLevel(e[0]), negationLevel(e[1]));
    case QUILL::ATL_UNTIL:
    // The coalition's agents come first among the operands, so the formulas are picked from the
    // end of the list.
    case QUILL::ATL_DUAL_UNTIL: return std::max(negationLevel(e[e.get_size() - 2]), negationLevel(e[e.get_size() - 1]));
    case QUILL::ATL_EVENTUALLY:
    case QUILL::ATL_DUAL_EVENTUALLY:
    case QUILL::ATL_NEXT:
    case QUILL::ATL_DUAL_NEXT: return negationLevel(e[e.get_size() - 1]);
    case QUILL::FREEZE: return negationLevel(e[1]);
    // With p a leaf, !(<<A>> X !([[B]] <> p)) has level 2: 0 for p, 1 at the inner NOT, 2 at the
    // outer one.
    case QUILL::NOT: return negationLevel(e[0]) + 1;
    default: return 0;
    }
}

namespace {

expression_t negation(const expression_t& e)
{
    return expression_t::create_unary(QUILL::NOT, e, e.get_position(), e.get_type());
}

}  // namespace

expression_t normalize(const expression_t& e, bool negated)
{
    if (isStatePredicate(e)) {
        if (!negated) {
            return e;
        }
        // The new NOT keeps the type of its operand, so it counts as a state predicate itself: it
        // stays positive and adds no negation level.
        return e.get_kind() == QUILL::NOT ? e[0] : negation(e);
    }
    const QUILL::kind_t kind = e.get_kind();
    switch (kind) {
    case QUILL::AND:
    case QUILL::OR: {
        const expression_t right = normalize(e[1], negated);
        const expression_t left = normalize(e[0], negated);
        const QUILL::kind_t made = kind == QUILL::AND ? (negated ? QUILL::OR : QUILL::AND)
                                                      : (negated ? QUILL::AND : QUILL::OR);
        return expression_t::create_binary(made, left, right, e.get_position(), e.get_type());
    }
    // No node is made here, only the flag flips, so a double negation disappears.
    case QUILL::NOT: return normalize(e[0], !negated);
    case QUILL::FREEZE: {
        const expression_t formula = normalize(e[1], false);
        const expression_t made = expression_t::create_binary(QUILL::FREEZE, e[0], formula, e.get_position(),
                                                              e.get_type());
        return negated ? negation(made) : made;
    }
    case QUILL::ATL_UNTIL:
    case QUILL::ATL_DUAL_UNTIL:
    case QUILL::ATL_EVENTUALLY:
    case QUILL::ATL_DUAL_EVENTUALLY:
    case QUILL::ATL_NEXT:
    case QUILL::ATL_DUAL_NEXT:
    case QUILL::ATL_ALWAYS:
    case QUILL::ATL_DUAL_ALWAYS: {
        const std::size_t agents = e.get_coalition_size();
        // A [] operand is normalized under negation whatever the flag says. When the whole formula
        // is negated as well, the outer negation cancels: !<<A>> [] p becomes [[A]] <> !p with no
        // NOT above it.
        const bool always = kind == QUILL::ATL_ALWAYS || kind == QUILL::ATL_DUAL_ALWAYS;
        std::vector<expression_t> subs;
        for (std::size_t i = 0; i < e.get_size(); ++i) {
            // Agents are no formulas and are copied as they stand.
            subs.push_back(i < agents ? e[i] : normalize(e[i], always));
        }
        QUILL::kind_t made = kind;
        if (kind == QUILL::ATL_ALWAYS) {
            made = QUILL::ATL_DUAL_EVENTUALLY;
        } else if (kind == QUILL::ATL_DUAL_ALWAYS) {
            made = QUILL::ATL_EVENTUALLY;
        }
        const expression_t node = expression_t::create_nary(made, std::move(subs), e.get_position(), e.get_type());
        // <<A>> [] p is ![[A]] <> !p, so the duality flips the negation.
        return negated != always ? negation(node) : node;
    }
    default: throw Bug("Unsupported formula in RIDA engine");
    }
}

}  // namespace atl
