// Query formulas of the expression builder: statistical forms, strategies,
// ATL, MITL and scenarios.
//
// Every statistical form starts with the three fragments of its bounds:
// bound kind (0 steps, 1 time, or a clock), bound, runs (-1 when none given).

#include "model/parser/expression_builder.h"

#include "model/document/document.h"
#include "model/typechecker/type_errors.h"

#include <cstring>
#include <string>

namespace QUILL {

namespace {

// Recognises the -1 that marks a missing run count. Kind and type are tested first, so that
// get_value is read from integer constants alone.
bool isNoRunCount(const expression_t& runs)
{
    return !runs.empty() && runs.get_kind() == CONSTANT && runs.get_type().is(INT) && runs.get_value() == -1;
}

}  // namespace

// Handles a comparison of a probability with a threshold. The stored node has no comparison
// operator: its kind stands for "at least", and LE is rewritten to fit.
void ExpressionBuilder::expr_proba_qualitative(int32_t pathKind, int32_t comparisonKind, double threshold)
{
    requireFragments(4);
    expression_t formula = popExpression();
    std::vector<expression_t> bounds = takeFragments(3);
    kind_t kind;
    if (comparisonKind == LE) {
        // At most p is checked as its complement: at least 1 - p of the negation.
        formula = expression_t::create_unary(NOT, formula, currentPosition);
        // Pr(<> f) <= 0.1 becomes Pr([] !f) >= 0.9. The path kind swaps along with the negation,
        // because f is never reached exactly when !f holds throughout.
        threshold = 1 - threshold;
        kind = pathKind == BOX ? PROBA_HYPOTHESIS_DIAMOND : PROBA_HYPOTHESIS_BOX;
    } else {
        kind = pathKind == BOX ? PROBA_HYPOTHESIS_BOX : PROBA_HYPOTHESIS_DIAMOND;
    }
    // The run count moves to the front: the stack order bound kind, bound, runs becomes runs,
    // bound kind, bound.
    pushExpression(expression_t::create_nary(
        kind, {bounds[2], bounds[0], bounds[1], formula, expression_t::create_double(threshold, currentPosition)},
        currentPosition));
}

void ExpressionBuilder::expr_proba_quantitative(int32_t pathKind)
{
    std::vector<expression_t> parts = takeFragments(5);  // bound kind, bound, runs, a, b
    const kind_t kind = pathKind == BOX ? PROBA_ESTIMATE_BOX : PROBA_ESTIMATE_DIAMOND;
    // The same reordering as in the qualitative form, with a and b kept last in their pushed
    // order.
    pushExpression(
        expression_t::create_nary(kind, {parts[2], parts[0], parts[1], parts[3], parts[4]}, currentPosition));
}

// Fragments are counted from the top, starting at 0: formula 2 is fragment 0, runs 2 is fragment
// 1, formula 1 is fragment 4 and runs 1 is fragment 5. Both run counts are tested before anything
// is taken off the stack.
void ExpressionBuilder::expr_proba_compare(int32_t pathKind1, int32_t pathKind2)
{
    // bound kind 1, bound 1, runs 1, formula 1, bound kind 2, bound 2, runs 2, formula 2
    if (!isNoRunCount(fragment(1)) || !isNoRunCount(fragment(5)))
        throw TypeException{"The number of runs is not supported in probability comparison"};
    std::vector<expression_t> parts = takeFragments(8);
    // Slots 2 and 6, which held the run counts, now carry the two path kinds; the other fragments
    // keep their places.
    pushExpression(expression_t::create_nary(PROBA_COMPARE,
                                             {parts[0], parts[1], makeConstant(pathKind1), parts[3], parts[4],
                                              parts[5], makeConstant(pathKind2), parts[7]},
                                             currentPosition));
}

void ExpressionBuilder::expr_proba_expected(const char* aggregation)
{
    // The aggregation is encoded as 0 for min and 1 for max. Any other word throws before the
    // fragments are taken.
    int32_t maximum;
    if (std::strcmp(aggregation, "min") == 0)
        maximum = 0;
    else if (std::strcmp(aggregation, "max") == 0)
        maximum = 1;
    else
        throw TypeException{"min or max expected"};
    std::vector<expression_t> parts = takeFragments(4);  // bound kind, bound, runs, expression
    pushExpression(expression_t::create_nary(
        PROBA_EXPECTED, {parts[2], parts[0], parts[1], makeConstant(maximum), parts[3]}, currentPosition));
}

void ExpressionBuilder::expr_simulate(int32_t expressions, bool hasReach, int32_t reachCount)
{
    const size_t n = fragmentCount(expressions);
    // Three bounds, then the n expressions, then the goal when hasReach is set: two expressions
    // with a goal make 2 + 4 = 6 fragments.
    std::vector<expression_t> parts = takeFragments(n + (hasReach ? 4 : 3));
    expression_t& runs = parts[2];
    // Any negative constant counts as missing here, not just -1. The entry is replaced within
    // parts, so this has to precede the copying below.
    if (!runs.empty() && runs.get_kind() == CONSTANT && runs.get_type().is(INT) && runs.get_value() < 0)
        runs = makeConstant(1);  // no run count written: one run

    std::vector<expression_t> operands;
    operands.reserve(parts.size() + 1);
    operands.push_back(runs);
    operands.push_back(parts[0]);
    operands.push_back(parts[1]);
    // Copies the expressions and, if present, the goal behind them; the reach count then follows
    // as the last operand.
    operands.insert(operands.end(), parts.begin() + 3, parts.end());
    if (hasReach)
        operands.push_back(makeConstant(reachCount));
    pushExpression(
        expression_t::create_nary(hasReach ? SIMULATE_REACH : SIMULATE, std::move(operands), currentPosition));
}

void ExpressionBuilder::expr_optimize_exp(int32_t kind, int32_t priceType, int32_t pathKind)
{
    // Price type 1 has its price expression on the stack beneath the five common fragments, hence
    // six.
    requireFragments(priceType == 1 ? 6 : 5);
    if (pathKind != DIAMOND)
        report_error(TypeException{"$Wrong_path_quantifier"});
    std::vector<expression_t> parts = takeFragments(5);  // bound kind, bound, features 1, features 2, goal
    expression_t& features1 = parts[2];
    expression_t& features2 = parts[3];
    // A feature list given as the constant true is no list. Both are typed LIST when neither is
    // true; if one of them is, both keep their types.
    if (!features1.is_true() && !features2.is_true()) {
        features1.set_type(type_t::create_primitive(LIST, currentPosition));
        features2.set_type(type_t::create_primitive(LIST, currentPosition));
    }
    expression_t price;
    // The price is the constant 1, an expression of its own, or the goal itself. Case 1 works
    // because the five fragments above the price are already gone. An unknown type is reported and
    // leaves the price empty.
    switch (priceType) {
    case 0: price = makeConstant(1); break;
    case 1: price = popExpression(); break;
    case 2: price = parts[4]; break;
    default: report_error(TypeException{"$Unknown_price_type"}); break;
    }
    pushExpression(expression_t::create_nary(
        static_cast<kind_t>(kind), {parts[0], parts[1], parts[4], price, makeConstant(0), features1, features2},
        currentPosition));
}

void ExpressionBuilder::expr_load_strategy()
{
    std::vector<expression_t> parts = takeFragments(3);  // features 1, features 2, path
    if (!parts[0].is_true() && !parts[1].is_true()) {
        parts[0].set_type(type_t::create_primitive(LIST, currentPosition));
        parts[1].set_type(type_t::create_primitive(LIST, currentPosition));
    }
    // The path was pushed last but becomes the first operand, ahead of the two feature lists.
    pushExpression(expression_t::create_ternary(LOAD_STRATEGY, parts[2], parts[0], parts[1], currentPosition));
}

void ExpressionBuilder::expr_save_strategy(const char* name)
{
    expression_t& path = fragment();
    // The path stays the first operand; the strategy name is added as a string constant.
    path = expression_t::create_binary(SAVE_STRATEGY, path, makeStringConstant(name), currentPosition);
}

void ExpressionBuilder::expr_atl(int32_t players, int32_t kind)
{
    // The two until kinds take two formulas, the others one. Two players with ATL_UNTIL thus take
    // four fragments, players first.
    const size_t formulas = kind == ATL_UNTIL || kind == ATL_DUAL_UNTIL ? 2 : 1;
    std::vector<expression_t> operands = takeFragments(fragmentCount(players) + formulas);
    pushExpression(expression_t::create_nary(static_cast<kind_t>(kind), std::move(operands), currentPosition));
}

// MITL.

void ExpressionBuilder::expr_MITL_formula()
{
    // A plain expression is made an atom first, so the child of MITL_FORMULA is in MITL whatever
    // was on the stack.
    expression_t& f = fragment();
    f = expression_t::create_unary(MITL_FORMULA, asMitl(f), currentPosition);
}

void ExpressionBuilder::expr_MITL_next()
{
    expression_t& f = fragment();
    f = expression_t::create_unary(MITL_NEXT, asMitl(f), currentPosition);
}

void ExpressionBuilder::expr_MITL_atom()
{
    expression_t& f = fragment();
    // An expression already in MITL is left alone, which keeps a formula from being nested inside
    // an atom.
    if (!isMitl(f))
        f = expression_t::create_unary(MITL_ATOM, f, currentPosition);
}

void ExpressionBuilder::expr_MITL_conj()
{
    // Operands go in as they are, without the asMitl that expr_binary applies, so this and
    // expr_MITL_disj count on both being in MITL already.
    requireFragments(2);
    expression_t b = popExpression();
    expression_t& a = fragment();
    a = expression_t::create_binary(MITL_CONJ, a, b, currentPosition);
}

void ExpressionBuilder::expr_MITL_disj()
{
    requireFragments(2);
    expression_t b = popExpression();
    expression_t& a = fragment();
    a = expression_t::create_binary(MITL_DISJ, a, b, currentPosition);
}

// Shared by until, release and the forms derived from them. The children are left, low, high,
// right, and plain operands are wrapped as atoms.
expression_t ExpressionBuilder::makeBoundedMitl(kind_t kind, const expression_t& left, int32_t low, int32_t high,
                                                const expression_t& right)
{
    // A window whose lower end lies past its upper end holds no moment.
    if (low > high) {
        // Equal bounds pass: [3,3] is a single moment, while [5,3] is reported. The node is built
        // in either case, so callers get an expression back.
        report_error(TypeException{"The time window [" + std::to_string(low) + "," + std::to_string(high) +
                                   "] is empty."});
    }
    return expression_t::create_nary(kind, {asMitl(left), makeConstant(low), makeConstant(high), asMitl(right)},
                                     currentPosition);
}

void ExpressionBuilder::expr_MITL_until(int32_t low, int32_t high)
{
    requireFragments(2);
    expression_t b = popExpression();
    expression_t& a = fragment();
    a = makeBoundedMitl(MITL_UNTIL, a, low, high, b);
}

void ExpressionBuilder::expr_MITL_release(int32_t low, int32_t high)
{
    requireFragments(2);
    expression_t b = popExpression();
    expression_t& a = fragment();
    a = makeBoundedMitl(MITL_RELEASE, a, low, high, b);
}

// Eventually is true until, always is false release.

void ExpressionBuilder::expr_MITL_diamond(int32_t low, int32_t high)
{
    expression_t& f = fragment();
    // The constant 1 serves as true: <>[2,5] f is stored as true U[2,5] f, so no separate kind is
    // needed for eventually.
    f = makeBoundedMitl(MITL_UNTIL, makeMitlAtom(makeConstant(1)), low, high, f);
}

void ExpressionBuilder::expr_MITL_box(int32_t low, int32_t high)
{
    expression_t& f = fragment();
    // The dual case, with the constant 0 as false: [][0,4] f is stored as false R[0,4] f.
    f = makeBoundedMitl(MITL_RELEASE, makeMitlAtom(makeConstant(0)), low, high, f);
}

// Scenarios.

void ExpressionBuilder::expr_scenario(const char* name)
{
    symbol_t symbol;
    lookupSymbol(name, symbol);
    pushExpression(expression_t::create_unary(SCENARIO, expression_t::create_identifier(symbol), currentPosition));
}

// Returns the property instead of pushing it. When the observer or one of its locations is not
// found, the error is reported and the result is an empty expression, which the caller has to
// expect.
expression_t ExpressionBuilder::makeObserverProperty()
{
    symbol_t observer;
    if (!lookupSymbol(document->observer_name, observer)) {
        report_error(unknown_identifier_error(document->observer_name));
        return {};
    }
    const type_t type = observer.get_type();
    expression_t tests[2];
    const char* const locations[2] = {"lmin", "lmax"};
    // Lets the loop run on after a missing location, so that both are reported if both are
    // missing.
    bool complete = true;
    for (int i = 0; i < 2; ++i) {
        const auto index = type.find_index_of(locations[i]);
        if (!index) {
            report_error(has_no_member_named_error(locations[i]));
            complete = false;
            continue;
        }
        // Each test is a boolean dot on the observer, the same form processMember builds for P.l.
        tests[i] = expression_t::create_dot(expression_t::create_identifier(observer), static_cast<int32_t>(*index),
                                            currentPosition, type_t::create_primitive(BOOL));
    }
    if (!complete)
        return {};
    return expression_t::create_binary(SCENARIO_OBSERVER, tests[0], tests[1], currentPosition);
}

}  // namespace QUILL
