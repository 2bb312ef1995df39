/*
 * Checks the evaluation contexts, which decide what a constraint or an assignment does while an
 * expression is evaluated. The delay contexts turn constraints into a window of possible delays
 * from the clock values and rates, the recorder only collects constraints, and the buffering
 * context holds integer writes back until commit. Each test sets up the state first, passes
 * constraints or writes to a context and then reads both the context and the state. The last test
 * evaluates lists of mixed expressions into an array of doubles.
 */
#include "fixture.h"

#include "system/concrete_state.h"
#include "system/evaluation_contexts.h"
#include "system/symbolic_state.h"

#include <gtest/gtest.h>

#include <limits>

using namespace systemtest;

namespace {

class DelayWindowTest : public ::testing::Test
{
protected:
    Network net;
    std::shared_ptr<Variable> x = net.system->makeClock("x", 0, false, false);
    ConcreteState state{*net.system};
    // Indexed by clock: the reference clock 0 stands still, the others advance by one per unit of
    // delay.
    double rates[3] = {0, 1, 1};
};

// A window holds the delays d for which value + rate * d meets the bound: x <= 5 at 2 allows up to
// 3. A strict bound ends 1e-9 earlier, so the end point itself is allowed.
TEST_F(DelayWindowTest, OneClockWindows)
{
    struct Case
    {
        const char* name;
        double value;
        double rate;
        uint32_t i;
        uint32_t j;
        double bound;
        bool strict;
        bool result;
        double lower;
        double upper;
        bool violated;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The result tells whether the constraint holds now, apart from the window: x >= 4 at 2 is
    // false but can be reached after a delay of 2. At 5, x <= 5 holds, yet it counts as violated
    // while x moves because no delay is left; with x stopped the window stays unbounded.
    const Case cases[] = {
        {"x <= 5 at 2", 2, 1, 2, 0, 5, false, true, 0, 3, false},
        {"x < 5 at 2", 2, 1, 2, 0, 5, true, true, 0, 3 - 1e-9, false},
        {"x >= 4 at 2", 2, 1, 0, 2, -4, false, false, 2, inf, false},
        {"x <= 5 at 5", 5, 1, 2, 0, 5, false, true, 0, 0, true},
        {"stopped x <= 5 at 6", 6, 0, 2, 0, 5, false, false, 0, 0, true},
        {"stopped x <= 5 at 5", 5, 0, 2, 0, 5, false, true, 0, inf, false},
        {"x >= 4 at 5", 5, 1, 0, 2, -4, false, true, 0, inf, false},
    };
    for (const Case& c : cases) {
        state.clockValues()[2] = c.value;
        rates[2] = c.rate;
        // Made anew for each case, since windows only get narrower until they are reset.
        DelayEvalContext context(&state, rates);
        EXPECT_EQ(context.tightenDouble(c.i, c.j, c.bound, c.strict, {}), c.result) << c.name;
        EXPECT_DOUBLE_EQ(context.lowerDelay(), c.lower) << c.name;
        EXPECT_EQ(context.upperDelay(), c.upper) << c.name;
        EXPECT_EQ(context.isViolated(), c.violated) << c.name;
    }
}

TEST_F(DelayWindowTest, RawConstraintsAndRateReset)
{
    state.clockValues()[2] = 2;
    DelayEvalContext context(&state, rates);
    const dbm::diff_constraint_t invariant{2, 0, dbm::boundLessEq(5)};
    EXPECT_TRUE(context.tighten(&invariant, 1));
    EXPECT_EQ(context.upperDelay(), 3);
    EXPECT_FALSE(context.isUnbounded());
    context.reset();
    EXPECT_TRUE(context.isUnbounded());

    // After x := 0 in a rate-reset context, x no longer moves with the delay.
    double privateRates[3] = {0, 1, 1};
    RateResetContext reset(&state, privateRates);
    reset.setClock(2, 0);
    EXPECT_EQ(privateRates[2], 0.0);
    EXPECT_TRUE(reset.tighten(&invariant, 1));
    EXPECT_TRUE(reset.isUnbounded());
}

// Each record offers the upper end of the current window as a candidate. A delay of 0 is passed
// over, so the bounds 0 and 4 keep 4, and an unbounded window does not displace 5.
TEST_F(DelayWindowTest, DynamicContextKeepsTheSmallestPositiveDelay)
{
    struct Case
    {
        std::vector<double> upperBounds;  // x <= bound at x = 0, one per record
        double kept;
    };
    const Case cases[] = {
        {{3, 2}, 2},
        {{0, 4}, 4},
        {{-1, 5}, 5},  // -1: no bound at all, an unbounded window
    };
    for (const Case& c : cases) {
        state.clockValues()[2] = 0;
        DynamicEvalContext context(&state, rates);
        for (double bound : c.upperBounds) {
            // Without this the second bound would be cut with the first, and the pair 0 and 4
            // would end at 0 in both records.
            context.resetWindow();
            if (bound >= 0) {
                context.tightenDouble(2, 0, bound, false, {});
            }
            context.record();
        }
        EXPECT_EQ(context.delay(), c.kept);
        EXPECT_TRUE(context.hasDelay());
    }
}

TEST(ContextTest, RecorderAnswersFalseAndRecords)
{
    Network net;
    net.system->makeClock("x", 0, false, false);
    SymbolicState state(*net.system);
    state.zone.setOrigin();
    std::vector<dbm::diff_constraint_t> recorded;
    ConstraintRecorderContext context(&state, recorded);
    const dbm::diff_constraint_t c{2, 0, dbm::boundLess(4)};
    EXPECT_TRUE(context.tighten(&c, 1));
    // The zone is the origin, where x < 4 does hold; the recorder answers false all the same, so
    // its answers tell nothing about the state.
    EXPECT_FALSE(context.satisfies(2, 0, dbm::boundLess(4)));
    EXPECT_FALSE(context.satisfiesDouble(2, 0, 4, true));
    context.setClock(2, 7);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].bound, dbm::boundLess(4));
    EXPECT_TRUE(state.zone.admits(2, 0, dbm::boundLessEq(0)));  // clock untouched
}

TEST(ContextTest, ModestContextBuffersIntegersUntilCommit)
{
    Network net;
    net.system->makeStateVariable("x", 0, 9, 0, false);
    net.system->makeMetaVariable("m", 0, 9, 0);
    DiscreteState state(*net.system);
    state.integers()[0] = 1;
    EvaluationContext inner(&state, nullptr);
    // One slot for the one integer variable; the context writes into this array, so it has to
    // outlive the context.
    int32_t buffer[1];
    ModestContext modest(inner, buffer, 1);
    modest.setInt(0, 5);
    modest.setMeta(0, 6);
    // Reads through the context see the buffered 5 while the state still holds 1. Without the
    // commit below the write would never reach the state.
    EXPECT_EQ(modest.getInt(0), 5);
    EXPECT_EQ(state.integers()[0], 1);
    EXPECT_EQ(state.metas()[0], 6);  // metas go to the state at once
    modest.commit();
    EXPECT_EQ(state.integers()[0], 5);
}

}  // namespace

namespace {

TEST(ContextTest, ExpressionListsAsDoubles)
{
    Network net;
    auto x = net.system->makeClock("x", 0, false, false);
    auto v = net.system->makeStateVariable("v", 0, 9, 0, false);
    ConcreteState state(*net.system);
    state.clockValues()[2] = 1.25;
    state.integers()[0] = 4;
    const std::vector<std::shared_ptr<Expression>> list{x, v, std::make_shared<DoubleConstant>(0.5)};
    double out[3];
    evaluateDoublesConcrete(state, list, out);
    EXPECT_EQ(out[0], 1.25);
    EXPECT_EQ(out[1], 4.0);
    EXPECT_EQ(out[2], 0.5);
    SymbolicState symbolic(*net.system);
    symbolic.zone.setOrigin();
    const std::vector<std::shared_ptr<Expression>> integers{v};
    evaluateDoubles(symbolic, integers, out);
    // The array held 1.25 from the first call, so 0.0 shows that the second call wrote the initial
    // value of v.
    EXPECT_EQ(out[0], 0.0);
}

}  // namespace
