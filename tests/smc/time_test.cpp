// How time passes: linear steps with snapping, stop-watches, integration of
// clocks whose rates read clocks, the integrator's step control and its
// overflow message, and the invariants' delay bound.

#include "smc_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace smc_test {
namespace {

TEST(Time, LinearStepsSnapToIntegers)
{
    SimulatedModel model{"clock x; process P() { state a; init a; } system P;"};
    ConcreteState& state = model.fresh();
    // The rates are updated by hand because advanceLinear is called directly; the tests that go
    // through delay make no such call.
    model.generator->updateRates(state);
    const uint32_t x = model.clockIndex("x");
    for (int k = 0; k < 10; ++k) {
        model.generator->advanceLinear(state, 0.1);
    }
    EXPECT_EQ(state.clockValues()[x], 1.0) << "0.9999999999999999 is snapped";
    model.generator->advanceLinear(state, 1e-9);
    EXPECT_EQ(state.clockValues()[x], 1.0 + 1e-9) << "no snapping after a delay of 1e-9";
}

TEST(Time, AStopWatchKeepsItsValue)
{
    SimulatedModel model{"clock x = 2; process P() { state a { x' == 0 }; init a; } system P;"};
    ConcreteState& state = model.fresh();
    model.generator->updateRates(state);
    model.generator->advanceLinear(state, 3.5);
    EXPECT_EQ(state.clockValues()[model.clockIndex("x")], 2.0);
    EXPECT_EQ(state.clockValues()[1], 3.5) << "#time runs on";
    model.generator->linearDelay(state, 1.5);
    EXPECT_EQ(state.clockValues()[model.clockIndex("x")], 2.0);
    EXPECT_EQ(state.clockValues()[1], 5.0);
}

// The closed forms at t = 1 are the reference: about 0.632 for x' = 1 - x from 0, 0.368 for x' =
// -x from 1 and 2.718 for x' = x from 1.
TEST(Time, ClocksWhoseRatesReadClocksAreIntegrated)
{
    struct Case
    {
        const char* rate;
        double start;
        double exact;  ///< the value after one time unit
    };
    const Case cases[] = {
        {"1 - x", 0, 1 - std::exp(-1.0)},
        {"-x", 1, std::exp(-1.0)},
        {"x", 1, std::exp(1.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // Both tolerances are a tenth of the 1e-6 allowed below, which leaves room for errors that
        // add up over the steps.
        StatisticalSettings tight;
        tight.truncationError = 1e-7;
        tight.truncationTimeError = 1e-7;
        SimulatedModel model{"clock x = " + std::to_string(c.start) + "; process P() { state a { x' == " + c.rate +
                                 " }; init a; } system P;",
                             tight};
        ConcreteState& state = model.fresh();
        EXPECT_TRUE(model.generator->locationsNeedIntegration(state));
        model.generator->delay(state, 1.0);
        EXPECT_NEAR(state.clockValues()[model.clockIndex("x")], c.exact, 1e-6);
        EXPECT_NEAR(state.clockValues()[1], 1.0, 1e-12) << "#time advanced by the delay";
    }
}

// Two time units are 40 steps of 0.05. Plain Euler steps of that size would give 0.95^40, about
// 0.1285 instead of 0.1353, so the 1e-5 margin also checks the order of the method.
TEST(Time, AZeroTimeToleranceShrinksEveryStepToTheDiscretization)
{
    StatisticalSettings settings;
    settings.truncationTimeError = 0;
    settings.discretization = 0.05;
    SimulatedModel model{"clock x = 1; process P() { state a { x' == -x }; init a; } system P;", settings};
    ConcreteState& state = model.fresh();
    model.generator->delay(state, 2.0);
    EXPECT_EQ(model.generator->getAcceptedStep(), 0.05);
    EXPECT_NEAR(state.clockValues()[model.clockIndex("x")], std::exp(-2.0), 1e-5);
}

TEST(Time, ConstantRatesLetTheStepGrowWithoutLimitProblems)
{
    // A rate that reads a clock but stays constant gives a zero error estimate.
    SimulatedModel model{"clock x, y; process P() { state a { x' == 0 * y + 2 }; init a; } system P;"};
    ConcreteState& state = model.fresh();
    model.generator->delay(state, 50.0);
    EXPECT_EQ(state.clockValues()[model.clockIndex("x")], 100.0);
    // An error estimate of zero must not turn into an infinite step, as a division by it would.
    EXPECT_TRUE(std::isfinite(model.generator->getNextStep()));
    EXPECT_GT(model.generator->getNextStep(), 0.01);
}

// From 1, x follows e^t and leaves the range of a double near t = 709.8, so a delay of 1000 cannot
// finish.
TEST(Time, OverflowWhileIntegrating)
{
    SimulatedModel model{"clock x = 1; process P() { state a { x' == x }; init a; } system P;"};
    ConcreteState& state = model.fresh();
    try {
        model.generator->delay(state, 1000.0);
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
                     "Try decreasing the discretization step in Options->Statistical Parameters:\n"
                     "Overflow while integrating x");
    }
}

// x starts at 0, so the bound is the smallest limit over the processes: min(4, 7) = 4. An urgent
// location forces 0 although P alone would allow 4.
TEST(Time, InvariantDelayBound)
{
    struct Case
    {
        const char* model;
        double bound;
    };
    const Case cases[] = {
        {"clock x; process P() { state a { x <= 4 }; init a; } process Q() { state a { x <= 7 }; init a; }"
         " system P, Q;",
         4},
        {"clock x; process P() { state a { x <= 4 }; init a; } process Q() { state a; urgent a; init a; }"
         " system P, Q;",
         0},
        {"clock x; process P() { state a; init a; } system P;", INFINITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        SimulatedModel model{c.model};
        ConcreteState& state = model.fresh();
        EXPECT_EQ(model.generator->invariantDelayBound(state), c.bound);
    }
}

}  // namespace
}  // namespace smc_test
