/*
 * Checks the errors raised when an expression cannot be evaluated: their texts, the detail, the
 * state reference and the source position. The first test builds the errors directly, the second
 * provokes the refusals of symbolic evaluation one by one, and the third lets a failing guard
 * throw through an edge. Callers identify the place and the offending name through these fields,
 * so each is compared in full. A state reference of -1 stands for none given.
 */
#include "fixture.h"

#include "base/exceptions.h"
#include "system/concrete_state.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/symbolic_state.h"

#include <gtest/gtest.h>

#include <functional>

using namespace systemtest;

namespace {

TEST(EvaluationErrorTest, FixedMessagesAndFields)
{
    const QUILL::position_t at{5, 9};
    struct Case
    {
        // Held as the base type, so the derived errors are cut down to it when the table is
        // filled. The test passes only if the message and all the fields live in the base class.
        CannotEvaluateExpression error;
        const char* message;
        const char* detail;
        int32_t reference;
    };
    const Case cases[] = {
        {NonDeterministicInputs(at, "x"), "$Non_deterministic_input_is_not_supported_by_SMC", "x", -1},
        {ViolatedInvariantError(at, "P.l", 12), "Reached state with invalid invariant", "P.l", 12},
        {MissingInvariantAndRate(at, "P.l"), "$Unspecified_delay_due_to_missing_invariant_and_exponential_rate", "P.l",
         -1},
        {NegativeExponentialRate(at, "r"), "$Exponential_rate_is_negative", "r", -1},
        {NonPositiveSumOfWeights(at), "$Sum_of_branch_weights_must_be_greater_than_0", "", -1},
    };
    for (const Case& c : cases) {
        const CannotEvaluateExpression copy = c.error;  // copies keep every field
        EXPECT_STREQ(copy.what(), c.message);
        EXPECT_EQ(copy.getDetail(), c.detail);
        EXPECT_EQ(copy.getStateReference(), c.reference);
        EXPECT_EQ(copy.getPosition(), at);
    }
}

// Doubles are refused under symbolic evaluation, each operation with its own text. The texts are
// compared exactly, including the missing space after < in the strict clock constraint.
TEST(EvaluationErrorTest, SymbolicRefusalTexts)
{
    Network net;
    System& s = *net.system;
    auto x = s.makeClock("x", 0, false, false);
    auto y = s.makeClock("y", 0, false, false);
    auto d = s.makeFPVariable("d", 0, false);
    SymbolicState state(s);
    state.zone.setOrigin();
    SymbolicEvalContext context(&state);
    const QUILL::position_t at{1, 2};
    struct Case
    {
        // The lambdas capture the context, state and variables by reference, which is fine because
        // they run before the test returns.
        std::function<void()> action;
        std::string message;
        std::string detail;
    };
    // The last two cases differ in who refuses: the context for an assignment to a clock, and the
    // state itself when it is asked directly. Both name the clock x as the detail.
    const Case cases[] = {
        {[&] { context.tightenDouble(2, 3, 2.5, false, at); },
         "When using symbolic methods you cannot use doubles in clock-guards or clock-invariants. \n"
         "SymbolicState: x - y <= 2.5",
         ""},
        {[&] { context.tightenDouble(2, 3, 2.5, true, at); },
         "When using symbolic methods you cannot use doubles in clock-guards or clock-invariants. \n"
         "SymbolicState: x - y <2.5",
         ""},
        {[&] { d->setDoubleValue(context, 1.0, at); },
         "When using symbolic methods you cannot set state-doubles. \nSymbolicState: variable: d", "d"},
        {[&] { d->getDoubleValue(context, at); },
         "When using symbolic methods you cannot get state-doubles. \nSymbolicState: variable: d", "d"},
        {[&] { x->getDoubleValue(context, at); },
         "When using symbolic methods clock cannot be read as double value:\nclock x cannot be read as double", "x"},
        {[&] { context.setClockDouble(2, 0.5, at); },
         "When using symbolic methods double variables cannot be assigned to non-hybrid clocks:\n"
         "clock x cannot store double value.",
         "x"},
        {[&] { state.setClockDouble(2, 0.5, at); },
         "Symbolic methods cannot use values other than integers.\nSymbolicState: clock: x attempted set to 0.5", "x"},
    };
    for (const Case& c : cases) {
        try {
            c.action();
            // Reached only when the action returned normally. This adds a failure without
            // throwing, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const SymbolicEvaluationError& e) {
            EXPECT_EQ(e.what(), c.message);
            EXPECT_EQ(e.getDetail(), c.detail);
            EXPECT_EQ(e.getPosition(), at);
            EXPECT_EQ(e.getStateReference(), -1);
        }
    }
}

// An error thrown inside a guard must leave the edge carrying the position of the guard, 40 to 50,
// while its message, detail and state reference 7 pass through unchanged.
TEST(EvaluationErrorTest, GuardsRethrowAtTheirPosition)
{
    Network net;
    auto p = net.process("P", {"a"});
    auto edge = net.edge(p, 0, 0);
    auto guard = std::make_shared<Failing>();
    guard->setPosition({40, 50});
    // The same failing expression serves as both guards, so one set of expectations covers the two
    // evaluation methods.
    edge->integerGuard = guard;
    edge->clockGuard = guard;
    DiscreteState state(*net.system);
    EvaluationContext context(&state, nullptr);
    // Pointers to the two member functions have the same type, which lets one loop call both.
    for (auto evaluate : {&Edge::evalIntegerGuard, &Edge::evalClockGuard}) {
        try {
            ((*edge).*evaluate)(context);
            ADD_FAILURE();
        } catch (const CannotEvaluateExpression& e) {
            EXPECT_EQ(e.getPosition(), (QUILL::position_t{40, 50}));
            EXPECT_STREQ(e.what(), "failed");
            EXPECT_EQ(e.getDetail(), "detail");
            EXPECT_EQ(e.getStateReference(), 7);
        }
    }
}

}  // namespace
