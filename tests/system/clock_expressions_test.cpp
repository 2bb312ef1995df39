/*
 * Checks how clock expressions are evaluated, printed, negated and combined. A helper builds a
 * ClockExpr, applied evaluates it against a recorder, and the raw constraints that come out are
 * compared; other tests evaluate on a real zone or on concrete clock values and look at the state
 * afterwards. conjoin, conjoinAll and disjoinAll are checked for the shape of the trees they build
 * as well as for their meaning. Raw bounds are twice the number, plus one when not strict: < 5 is
 * 10 and <= 5 is 11.
 */
#include "fixture.h"

#include "base/exceptions.h"
#include "system/concrete_state.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/normalisation.h"
#include "system/read_write.h"
#include "system/symbolic_state.h"

#include <gtest/gtest.h>

using namespace systemtest;

namespace {

// Index 0 is the reference clock and is left out of the clock lists, so a term such as 2 - 0 names
// only clock 2 as read.
ClockTerm term(int32_t i, int32_t j, std::shared_ptr<Expression> bound, bool strict)
{
    ClockTerm t;
    t.i = constant(i);
    t.j = constant(j);
    t.bound = std::move(bound);
    t.strict = strict ? 1 : 0;
    if (i > 0) {
        t.clocksI.insert(i);
    }
    if (j > 0) {
        t.clocksJ.insert(j);
    }
    return t;
}

std::shared_ptr<ClockExpr> clockExpr(int32_t i, int32_t j, int32_t bound, bool strict)
{
    return std::make_shared<ClockExpr>(term(i, j, constant(bound), strict));
}

/// Records the constraints a clock expression applies.
std::vector<dbm::diff_constraint_t> applied(Expression& e, SymbolicState& state)
{
    std::vector<dbm::diff_constraint_t> out;
    ConstraintRecorderContext context(&state, out);
    e.evaluate(context);
    return out;
}

class ClockExpressionTest : public ::testing::Test
{
protected:
    // Members are initialised in the order of declaration: net comes first because the variables
    // are made in its system.
    Network net;
    std::shared_ptr<Variable> x = net.system->makeClock("x", 0, false, false);
    std::shared_ptr<Variable> y = net.system->makeClock("y", 0, false, false);
    std::shared_ptr<Variable> b = net.system->makeStateVariable("b", -10, 10, 0, false);
    // Declared after the variables, so that the state is built from a system that already has x, y
    // and b.
    SymbolicState state{*net.system};

    void SetUp() override { state.zone.setUnconstrained(); }

    /// The state's zone restricted to the raw bounds lo <= x (as 0 - x) and x <= hi.
    void zone(dbm::raw_bound_t lowerOnMinusX, dbm::raw_bound_t upper)
    {
        // Starting again from the unconstrained zone lets a test call this several times without
        // the earlier limits piling up. The first argument bounds 0 - x, so x >= 4 is passed as
        // boundLessEq(-4).
        state.zone.setUnconstrained();
        const dbm::diff_constraint_t c[] = {{0, 2, lowerOnMinusX}, {2, 0, upper}};
        state.zone.addConstraints(c, 2);
    }
};

// A term made of constants is encoded at the first evaluation and the result is kept, which the
// mode shows by going from firstEvaluation to cached. A term with a variable bound must stay
// perCall, or the second value of b, 6, would still give the constraint for 4.
TEST_F(ClockExpressionTest, ConstantTermsAreEncodedOnceAndVariableOnesPerCall)
{
    auto strictFive = clockExpr(1, 0, 5, true);
    EXPECT_EQ(strictFive->getMode(), ClockExpr::Mode::firstEvaluation);
    const auto first = applied(*strictFive, state);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].bound, 10);
    EXPECT_EQ(strictFive->getMode(), ClockExpr::Mode::cached);
    // Negative bounds follow the same encoding: -3 not strict is 2 * -3 + 1 = -5.
    auto difference = clockExpr(1, 2, -3, false);
    EXPECT_EQ(applied(*difference, state)[0].bound, -5);

    auto variable = std::make_shared<ClockExpr>(term(2, 0, b, false));
    SymbolicEvalContext context(&state);
    b->setValue(context, 4);
    EXPECT_EQ(applied(*variable, state)[0].bound, dbm::boundLessEq(4));
    EXPECT_EQ(variable->getMode(), ClockExpr::Mode::perCall);
    b->setValue(context, 6);
    EXPECT_EQ(applied(*variable, state)[0].bound, dbm::boundLessEq(6));
}

TEST_F(ClockExpressionTest, SimpleConstraintPrintsAndNegates)
{
    // Raw 11 is <= 5. Negation swaps the clocks, turns the sign and flips the strictness, which
    // gives < -5, raw -10.
    auto c = std::make_shared<SimpleConstraintExpr>(1, 0, 11);
    EXPECT_EQ(c->toString(), "clock[1] - clock[0] <= 5");
    auto n = c->negate();
    EXPECT_EQ(n->toString(), "clock[0] - clock[1] < -5");
    EXPECT_EQ(static_cast<SimpleConstraintExpr&>(*n).getConstraint().bound, -10);
}

// Evaluating x < 3 or x > 7 on 0..10 leaves two zones, one for each side, since their union is not
// convex. On 4..6 neither side holds, so the answer is 0 and the zone is empty.
TEST_F(ClockExpressionTest, DisjunctionLeavesTheUnionOfBothSides)
{
    auto below3 = clockExpr(2, 0, 3, true);
    auto above7 = clockExpr(0, 2, -7, true);
    auto either = std::make_shared<OrExpr>(below3, above7);
    EXPECT_FALSE(either->isConvex());
    zone(dbm::LE_ZERO, dbm::boundLessEq(10));
    SymbolicEvalContext context(&state);
    EXPECT_EQ(either->evaluate(context), 1);
    EXPECT_EQ(state.zone.size(), 2u);
    EXPECT_TRUE(state.zone.admits(2, 0, dbm::boundLess(1)));
    EXPECT_FALSE(state.zone.admits(0, 2, dbm::boundLess(-3)) && state.zone.admits(2, 0, dbm::boundLessEq(7)) &&
                 state.zone.size() == 1);
    zone(dbm::boundLessEq(-4), dbm::boundLessEq(6));
    EXPECT_EQ(either->evaluate(context), 0);
    EXPECT_TRUE(state.zone.isEmpty());
    EXPECT_EQ(either->toString(), "(2 - 0 < 3) || (0 - 2 < -7)");

    // A trivial left side that holds never narrows the zone.
    zone(dbm::LE_ZERO, dbm::boundLessEq(10));
    auto shortCut = std::make_shared<OrExpr>(constant(1), below3);
    EXPECT_EQ(shortCut->evaluate(context), 1);
    // The zone still admits x >= 9, which the right side x < 3 would have cut away.
    EXPECT_TRUE(state.zone.admits(0, 2, dbm::boundLessEq(-9)));
}

// The results are raw bounds, not plain numbers. For 2 < x <= 9 the supremum is 19, which is <= 9,
// and the infimum is 4, twice 2 with the low bit clear because the limit is strict.
TEST_F(ClockExpressionTest, SupremumAndInfimum)
{
    IntervalList xs{{2, 2}};
    auto sup = std::make_shared<ClockSupExpr>(constant(2), xs);
    auto inf = std::make_shared<ClockInfExpr>(constant(2), xs);
    auto bounds = std::make_shared<ClockBoundsExpr>(constant(2), xs);
    zone(dbm::boundLess(-2), dbm::boundLessEq(9));
    SymbolicEvalContext symbolic(&state);
    EXPECT_EQ(sup->evaluate(symbolic), 19);
    EXPECT_EQ(inf->evaluate(symbolic), 4);
    // Both limits come back in one value, the supremum in the upper 32 bits and the infimum in the
    // lower.
    EXPECT_EQ(bounds->get_bounds(symbolic), (uint64_t{19} << 32) | 4u);
    EXPECT_THROW(bounds->evaluate(symbolic), Bug);
    EXPECT_THROW(sup->negate(), Bug);

    ConcreteState concrete(*net.system);
    // A concrete value is widened to the integers around it: 2.5 gives 7 = 2 * 3 + 1 and 5 = 2 * 2
    // + 1.
    concrete.clockValues()[2] = 2.5;
    ConcreteEvalContext context(&concrete);
    EXPECT_EQ(sup->evaluate(context), 7);
    EXPECT_EQ(inf->evaluate(context), 5);
}

TEST_F(ClockExpressionTest, DoubleBoundsAndSums)
{
    ConcreteState concrete(*net.system);
    concrete.clockValues()[2] = -2.4;
    ConcreteEvalContext context(&concrete);
    // The last argument negates the bound, so the constant 2.5 is compared as -2.5; the printed
    // form shows the sign as well.
    auto negatedBound = std::make_shared<DoubleClockExpr>(constant(2), constant(0),
                                                          std::make_shared<DoubleConstant>(2.5), false, true);
    EXPECT_EQ(negatedBound->evaluate(context), 0);  // -2.4 <= -2.5 fails
    concrete.clockValues()[2] = -2.6;
    EXPECT_EQ(negatedBound->evaluate(context), 1);
    EXPECT_EQ(negatedBound->toString(), "2 - 0 <= -2.5");
    SymbolicEvalContext symbolic(&state);
    EXPECT_THROW(negatedBound->evaluate(symbolic), SymbolicEvaluationError);

    auto sum = std::make_shared<SumExpr>();
    sum->add(constant(1));  // c1
    sum->add(constant(2));  // c2
    sum->add(constant(3));  // c3
    // Parts print in the reverse of the order in which they were added.
    EXPECT_EQ(sum->toString(), "sum(3, 2, 1, )");
    EXPECT_EQ(sum->evaluate(context), 6);
    EXPECT_THROW(sum->negate(), Bug);
}

TEST_F(ClockExpressionTest, ConjunctionAndNegationNormalForms)
{
    // A null operand means no condition. It is neutral, and the other operand is returned as the
    // same object instead of a wrapped copy.
    EXPECT_EQ(conjoin(nullptr, nullptr), nullptr);
    auto e = clockExpr(1, 0, 5, true);
    EXPECT_EQ(conjoin(e, nullptr), e);
    EXPECT_EQ(conjoin(nullptr, e), e);

    auto merged = conjoin(clockExpr(1, 0, 5, true), clockExpr(2, 0, 3, false));
    // Two clock constraints become one ClockExpr with two terms and no AndExpr node; only a part
    // of another kind, as with the NotExpression below, needs the connective.
    ASSERT_TRUE(std::dynamic_pointer_cast<ClockExpr>(merged));
    EXPECT_EQ(merged->toString(), "(1 - 0 < 5) && (2 - 0 <= 3)");

    auto mixed = conjoin(clockExpr(1, 0, 5, true), std::make_shared<NotExpression>(b));
    ASSERT_TRUE(std::dynamic_pointer_cast<AndExpr>(mixed));
    EXPECT_FALSE(mixed->isTrivial());
    EXPECT_TRUE(mixed->isConvex());

    auto negated = clockExpr(1, 0, 5, true)->negate();
    auto one = std::dynamic_pointer_cast<ClockExpr>(negated);
    ASSERT_TRUE(one);
    EXPECT_EQ(applied(*one, state)[0].i, 0u);
    EXPECT_EQ(applied(*one, state)[0].bound, -9);  // x0 - x1 <= (-1) * 5
    // The negated bound is the product (-1) * 5 and not a single constant, so the expression stays
    // perCall.
    EXPECT_EQ(one->getMode(), ClockExpr::Mode::perCall);

    // Negating a conjunction of two terms gives a disjunction, which is neither trivial nor
    // convex.
    auto two = std::dynamic_pointer_cast<OrExpr>(
        conjoin(clockExpr(1, 0, 5, true), clockExpr(2, 0, 3, false))->negate());
    ASSERT_TRUE(two);
    EXPECT_FALSE(two->isTrivial());
    EXPECT_FALSE(two->isConvex());

    // not (x < 3 or x > 7) is one conjunction x >= 3 and x <= 7, in order.
    auto band = std::make_shared<OrExpr>(clockExpr(2, 0, 3, true), clockExpr(0, 2, -7, true))->negate();
    auto conjunction = std::dynamic_pointer_cast<ClockExpr>(band);
    ASSERT_TRUE(conjunction);
    const auto constraints = applied(*conjunction, state);
    ASSERT_EQ(constraints.size(), 2u);
    EXPECT_EQ(constraints[0].i, 0u);
    EXPECT_EQ(constraints[0].bound, dbm::boundLessEq(-3));
    EXPECT_EQ(constraints[1].i, 2u);
    EXPECT_EQ(constraints[1].bound, dbm::boundLessEq(7));
}

/// The longest path of connectives from the expression to a part.
std::size_t depth(const std::shared_ptr<Expression>& e)
{
    // A ClockExpr counts as a part of depth 0 however many terms it holds, so merged runs add no
    // depth.
    if (auto a = std::dynamic_pointer_cast<AndExpr>(e)) {
        return 1 + std::max(depth(a->getLeft()), depth(a->getRight()));
    }
    if (auto o = std::dynamic_pointer_cast<OrExpr>(e)) {
        return 1 + std::max(depth(o->getLeft()), depth(o->getRight()));
    }
    return 0;
}

TEST_F(ClockExpressionTest, ConjunctionsOfManyPartsMergeRunsOfConstraintsInOrder)
{
    EXPECT_EQ(conjoinAll({}), nullptr);
    EXPECT_EQ(conjoinAll({nullptr, nullptr}), nullptr);
    EXPECT_EQ(disjoinAll({nullptr}), nullptr);
    auto e = clockExpr(1, 0, 5, true);
    EXPECT_EQ(conjoinAll({nullptr, e}), e);
    EXPECT_EQ(disjoinAll({e, nullptr}), e);

    const auto notB = std::make_shared<NotExpression>(b);
    // Only neighbouring constraints merge: the first two form one run and the last two another,
    // with the null between them dropped. The part notB separates the runs, and merging across it
    // would change the order of evaluation.
    auto mixed = conjoinAll({clockExpr(1, 0, 5, true), clockExpr(2, 0, 3, false), notB, clockExpr(2, 0, 4, true),
                             nullptr, clockExpr(0, 1, -1, false)});
    auto top = std::dynamic_pointer_cast<AndExpr>(mixed);
    ASSERT_TRUE(top);
    // Three parts nest as ((a, b), c).
    auto left = std::dynamic_pointer_cast<AndExpr>(top->getLeft());
    ASSERT_TRUE(left);
    EXPECT_EQ(left->getLeft()->toString(), "(1 - 0 < 5) && (2 - 0 <= 3)");
    EXPECT_EQ(left->getRight(), notB);
    EXPECT_EQ(top->getRight()->toString(), "(2 - 0 < 4) && (0 - 1 <= -1)");
    EXPECT_TRUE(mixed->isConvex());

    // Constraints in a disjunction are never merged, since the terms of one ClockExpr all have to
    // hold. Three parts therefore give two levels.
    auto either = disjoinAll({clockExpr(1, 0, 5, true), clockExpr(2, 0, 3, false), clockExpr(2, 0, 4, true)});
    EXPECT_EQ(either->toString(), "(1 - 0 < 5) || (2 - 0 <= 3) || (2 - 0 < 4)");
    EXPECT_EQ(depth(either), 2u);
}

TEST_F(ClockExpressionTest, ManyPartsMakeTreesOfLogarithmicDepth)
{
    // An unrolled quantifier over 2^14 values: its conjunction is one
    // ClockExpr, its negation a disjunction 14 levels deep, and negating
    // that gives the constraints back in their order.
    const std::size_t count = std::size_t{1} << 14;
    std::vector<std::shared_ptr<Expression>> parts;
    for (std::size_t k = 0; k < count; ++k) {
        // Each part has its own bound k, so the first and last constraints recorded below show
        // that the order survived both negations.
        parts.push_back(clockExpr(1, 0, static_cast<int32_t>(k), false));
    }
    auto all = std::dynamic_pointer_cast<ClockExpr>(conjoinAll(parts));
    ASSERT_TRUE(all);
    ASSERT_EQ(all->getTerms().size(), count);
    auto negated = all->negate();
    // A balanced tree over 16384 parts has 14 levels; a chain built one part at a time would have
    // 16383, and the recursive walks over it would go as deep.
    EXPECT_EQ(depth(negated), 14u);
    auto back = std::dynamic_pointer_cast<ClockExpr>(negated->negate());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->getTerms().size(), count);
    const auto constraints = applied(*back, state);
    ASSERT_EQ(constraints.size(), count);
    EXPECT_EQ(constraints.front().i, 1u);
    EXPECT_EQ(constraints.front().bound, dbm::boundLessEq(0));
    EXPECT_EQ(constraints.back().bound, dbm::boundLessEq(static_cast<int32_t>(count - 1)));

    // Parts that are no constraints alternate with constraints: the
    // conjunction and the disjunction are trees of the same depth.
    parts.clear();
    for (std::size_t k = 0; k < count; ++k) {
        // Both branches are converted to the base pointer because the conditional operator finds
        // no common type for two different shared_ptr types. Alternating the kinds leaves no
        // neighbouring constraints to merge, so all 16384 parts remain leaves.
        parts.push_back(k % 2 == 0 ? std::shared_ptr<Expression>{std::make_shared<NotExpression>(b)}
                                   : std::shared_ptr<Expression>{clockExpr(1, 0, 5, true)});
    }
    auto conjunction = conjoinAll(parts);
    EXPECT_EQ(depth(conjunction), 14u);
    EXPECT_EQ(depth(disjoinAll(parts)), 14u);
    EXPECT_EQ(depth(conjunction->negate()), 14u);
}

TEST_F(ClockExpressionTest, ReadAnalysisOfClockConstraints)
{
    ReadWriteVisitor analysis(*net.system);
    auto simple = std::make_shared<SimpleConstraintExpr>(2, 0, 11);
    EXPECT_TRUE(analysis.analyse(*simple));
    // The reference clock on the right of the constraint is not reported as read; only x is.
    EXPECT_EQ(analysis.clocksRead, IntervalList({{x->getId(), x->getId()}}));
    auto sup = std::make_shared<ClockSupExpr>(constant(2), IntervalList{{0, 2}});
    analysis.collectClocksRead(*sup);
    EXPECT_EQ(analysis.clocksRead, IntervalList({{0, 2}}));
    EXPECT_FALSE(analysis.analyse(*constant(3)));
    auto dc = std::make_shared<DoubleConstant>(1.5);
    dc->accept(analysis);
    EXPECT_TRUE(analysis.variablesRead.empty());
}

}  // namespace
