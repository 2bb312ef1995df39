/*
 * Checks how expression objects evaluate, print, negate, refuse operands and present themselves to
 * visitors. Trivial expressions return an int32_t, while a double result travels beside it in the
 * EvaluationContext, so tests read getDoubleResult after evaluate on the same context. Tests that
 * touch variables first build a Network, then a state over its system, then a context over that
 * state, because each step holds a pointer or reference to the one before. Refusals are expected
 * as Bug exceptions, and the table-driven test compares their exact text.
 */
#include "fixture.h"

#include "base/exceptions.h"
#include "system/concrete_state.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/read_write.h"
#include "system/symbolic_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

using namespace systemtest;

namespace {

TEST(ExpressionTest, BasicClassesEvaluateAndPrint)
{
    EvaluationContext context;
    // 65536 * 65536 is 2^32, whose low 32 bits are all zero, so a product that wraps gives 0. The
    // next case multiplies the smallest int32_t by -1: 2^31 does not fit and wraps back to the
    // smallest value.
    auto product = std::make_shared<Product>(constant(65536), constant(65536));
    EXPECT_EQ(product->evaluate(context), 0);
    EXPECT_EQ(std::make_shared<Product>(constant(-2147483647 - 1), constant(-1))->evaluate(context),
              -2147483647 - 1);
    EXPECT_EQ(std::make_shared<Product>(constant(2), constant(3))->toString(), "(2) * (3)");

    auto c = constant(0);
    auto notC = c->negate();
    EXPECT_EQ(notC->evaluate(context), 1);
    // Compares pointers, not values: negating twice must give back the shared operand instead of
    // wrapping it again.
    EXPECT_EQ(notC->negate(), c);  // the very operand
    EXPECT_EQ(notC->toString(), "!0");

    auto d = std::make_shared<DoubleConstant>(2.5);
    // Cleared first, so that the 2.5 read below can only come from this evaluation. The integer
    // result of a double constant is 0.
    context.clearDoubleResult();
    EXPECT_EQ(d->evaluate(context), 0);
    EXPECT_EQ(context.getDoubleResult(), 2.5);
    std::ostringstream fixed;
    // The format set on the stream by the caller must survive into print, which is why 2.5 comes
    // out as 2.50.
    fixed.setf(std::ios::fixed);
    fixed.precision(2);
    d->print(fixed);
    EXPECT_EQ(fixed.str(), "2.50");

    EXPECT_EQ(std::make_shared<CommaExpression>(constant(1), constant(2))->toString(), "1, 2");
    EXPECT_TRUE(constant(3)->isConstant());
    EXPECT_TRUE(constant(3)->isSolvable());
}

TEST(ExpressionTest, RefusalsRaiseTheirInternalErrors)
{
    // A constraint on clocks is not a trivial expression, so the constructors below must refuse it
    // in either operand position.
    auto clock = std::make_shared<SimpleConstraintExpr>(1, 0, 11);
    struct Case
    {
        std::function<void()> action;
        const char* text;
    };
    const Case cases[] = {
        {[&] { NotExpression n(clock); }, "NotExpression used with non-trivial expression."},
        {[&] { CommaExpression n(constant(1), clock); }, "CommaExpression used with non-trivial expressions."},
        {[&] { Product n(clock, constant(1)); }, "Product used with non-trivial expressions."},
        {[&] { constant(1)->setVal(0); }, "Should not be called on normal expressions"},
        {[&] { constant(1)->getIterationVariable(); }, "Should not be called on normal expressions"},
        {[&] {
             DynamicSumExpression sum(constant(1), nullptr);
             sum.negate();
         },
         "Cannot negate a dynamic sum expression"},
    };
    for (const Case& c : cases) {
        try {
            // Only Bug is caught. An action that returns normally reaches ADD_FAILURE, and one
            // that throws another type fails the test by escaping.
            c.action();
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(ExpressionTest, CommaSeesAssignmentsOfItsLeftPart)
{
    Network net;
    auto x = net.system->makeStateVariable("x", 0, 10, 0, false);
    DiscreteState state(*net.system);
    EvaluationContext context(&state, nullptr);
    // The right part reads x through the same context, so 7 comes back only if the left part has
    // already stored it in the state.
    auto comma = std::make_shared<CommaExpression>(std::make_shared<Assign>(x, constant(7)), x);
    EXPECT_EQ(comma->evaluate(context), 7);
}

TEST(ExpressionTest, ForeachNeedsSetValBeforeEveryEvaluation)
{
    Network net;
    auto i = net.system->makeStateVariable("FOREACH", -1, 10, 0, false);
    DiscreteState state(*net.system);
    EvaluationContext context(&state, nullptr);
    auto foreach = std::make_shared<ForeachExpr>("body", i.get(), 0, i);
    // One setVal serves one evaluation: the first evaluate returns 1 with 4.0 as its double
    // result, and the second raises Bug because no new value was set.
    foreach->setVal(4);
    EXPECT_EQ(foreach->evaluate(context), 1);
    EXPECT_EQ(context.getDoubleResult(), 4.0);
    EXPECT_THROW(foreach->evaluate(context), Bug);
    EXPECT_EQ(foreach->negate(), foreach);
    EXPECT_EQ(foreach->toString(), "body");
}

TEST(ExpressionTest, VisitorsSeeTheBodiesOfIteratingExpressions)
{
    Network net;
    auto x = net.system->makeStateVariable("x", 0, 10, 0, false);
    auto i = net.system->makeStateVariable("SUM", 0, 10, 0, false);
    auto foreach = std::make_shared<ForeachExpr>("x", i.get(), 0, x);
    auto sum = std::make_shared<DynamicSumExpression>(x, i.get());
    for (const std::shared_ptr<Expression>& e : std::vector<std::shared_ptr<Expression>>{foreach, sum}) {
        // A fresh visitor for each expression, so that a read of x found in one body cannot hide
        // that the other body was skipped.
        ReadWriteVisitor analysis(*net.system);
        e->accept(analysis);
        EXPECT_TRUE(analysis.variablesRead.contains(x->getId())) << e->toString();
    }
}

TEST(ExpressionTest, DynamicSumOverNoRunningInstanceIsZero)
{
    Network net;
    auto i = net.system->makeStateVariable("SUM", 0, 10, 0, false);
    ConcreteState state(*net.system);
    const double rates[2] = {1, 1};
    DynamicEvalContext context(&state, rates);
    // No process was added to the network, so there is no instance to sum over, and the body's
    // constant 1 must not show in the result.
    auto sum = std::make_shared<DynamicSumExpression>(constant(1), i.get());
    EXPECT_EQ(sum->evaluate(context), 0);
    EXPECT_EQ(context.getDoubleResult(), 0.0);
    // NaN and values beyond the int32_t range, such as 3e9, both give the smallest int32_t. Values
    // in range are cut towards zero, so -2.9 gives -2 and not -3.
    EXPECT_EQ(truncateToInt32(std::nan("")), -2147483647 - 1);
    EXPECT_EQ(truncateToInt32(3e9), -2147483647 - 1);
    EXPECT_EQ(truncateToInt32(-2.9), -2);
}

}  // namespace
