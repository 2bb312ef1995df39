// The race of the concrete simulator: delay laws, ties, branch weights,
// committed and urgent moves, broadcast receivers and its errors, checked by
// seeded samples against the exact laws (means within four standard errors
// over 10^4 draws; supports exactly).

#include "smc/simulation_errors.h"
#include "smc_fixture.h"
#include "system/edge.h"
#include "system/evaluation_errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace smc_test {
namespace {

// At this sample size four standard errors of a mean are 0.04 deviations: the uniform law on
// [3,5], with deviation 0.577, has to average within about 0.023 of 4. Lowering the number widens
// the computed bounds, but also makes it less likely that the samples reach the low end of each
// support.
constexpr int draws = 10000;

// One row of the table: the model to sample, and the support and moments its first delay must
// show. The deviation is not measured; it only sets how far the sample mean may lie from the exact
// one.
struct Law
{
    const char* name;
    const char* model;
    double low;   ///< smallest possible delay
    double high;  ///< largest possible delay (infinity: unbounded)
    double mean;
    double deviation;
};

TEST(Race, DelaysFollowTheirLaws)
{
    // A uniform law of width w has variance w*w/12, so [3,5] gives 4/12. For the split windows the
    // mean is 0.25*1.5 + 0.75*4.5 = 3.75 and the variance is the second moment, 15.75 + 1/12, less
    // 3.75 squared: about 1.77. An exponential of rate r has mean and deviation 1/r, so 2 +
    // Exp(0.5) has mean 2 + 2 and deviation 2.
    const Law laws[] = {
        {"uniform on [3,5]", "clock x; process P() { state a { x <= 5 }, b; init a; trans a -> b { guard x >= 3; }; }"
                             " system P;",
         3, 5, 4, std::sqrt(4.0 / 12)},
        {"a second window inside adds nothing",
         "clock x; process P() { state a { x <= 5 }, b; init a;"
         " trans a -> b { guard x >= 3; }, a -> b { guard x >= 4; }; } system P;",
         3, 5, 4, std::sqrt(4.0 / 12)},
        // A draw in the gap moves on to [4, 5]: P([1, 2]) = 1/4, P([4, 5]) = 3/4.
        {"windows [1,2] and [4,5]",
         "clock x; process P() { state a { x <= 5 }, b; init a;"
         " trans a -> b { guard x >= 1 && x <= 2; }, a -> b { guard x >= 4; }; } system P;",
         1, 5, 3.75, std::sqrt(0.25 * 1.5 * 1.5 + 0.75 * 4.5 * 4.5 + 1.0 / 12 - 3.75 * 3.75)},
        {"2 + Exp(0.5)", "clock x; process P() { state a { ; 0.5 }, b; init a; trans a -> b { guard x >= 2; }; }"
                         " system P;",
         2, INFINITY, 4, 2},
        {"Exp(3) from now", "clock x; process P() { state a { ; 3 }, b; init a; trans a -> b { }; } system P;", 0,
         INFINITY, 1.0 / 3, 1.0 / 3},
    };
    for (const Law& law : laws) {
        SCOPED_TRACE(law.name);
        SimulatedModel model{law.model};
        double sum = 0;
        double low = INFINITY;
        double high = -INFINITY;
        int inGap = 0;
        for (int k = 0; k < draws; ++k) {
            const double d = model.firstDelay();
            sum += d;
            low = std::min(low, d);
            high = std::max(high, d);
            // Counted for every law, since the loop is shared, but judged below only for the split
            // windows; the uniform law on [3,5] rightly puts half its draws here.
            inGap += d > 2 && d < 4;
        }
        const double mean = sum / draws;
        // The braces in double{draws} compile because draws is a constant that a double holds
        // exactly; an int variable there would be a narrowing error.
        EXPECT_NEAR(mean, law.mean, 4 * law.deviation / std::sqrt(double{draws}));
        EXPECT_GE(low, law.low);
        EXPECT_LE(high, law.high);
        // The margin of 0.01 is wide enough to be hit by chance alone: the thinnest density at a
        // lower end is 1/4, on [1,2], so a draw lands there with probability 0.0025 and all 10^4
        // draws miss it with probability of about e^-25.
        EXPECT_LT(low, law.low + 0.01) << "the support starts at its lower end";
        // The row is recognised by its label, so renaming it in the table would silently drop the
        // gap check. Wrapping it in std::string compares the characters, not the pointers.
        if (std::string{law.name} == "windows [1,2] and [4,5]") {
            EXPECT_EQ(inGap, 0) << "no delay falls between the windows";
        }
    }
}

TEST(Race, ARateOfZeroNeverFires)
{
    SimulatedModel model{"clock x; process P() { state a { ; 0 }, b; init a; trans a -> b { guard x >= 2; }; }"
                         " system P;"};
    ConcreteState& state = model.fresh();
    // The guard opens at 2, yet a rate of 0 must give an endless delay instead of a division error
    // or a delay of 2. Infinity equals itself, so an exact comparison works.
    EXPECT_EQ(model.generator->nextDelay(state).first, INFINITY);
}

TEST(Race, AnUrgentEdgeCapsTheDraw)
{
    // Edges open at 1 (plain) and at 3 (urgent channel): every delay lies in [1, 3].
    SimulatedModel model{"clock x; urgent broadcast chan u;"
                         "process P() { state a { ; 0.1 }, b; init a;"
                         " trans a -> b { guard x >= 1; }, a -> b { guard x >= 3; sync u!; }; } system P;"};
    // Draws beyond the urgent opening are cut to exactly 3.0, so the capped ones can be counted by
    // equality. Their expected share is e^-0.2, about 0.819, and 0.82 * 0.18 is the variance of
    // one such yes-or-no draw, which allows about 0.034 either way.
    int atThree = 0;
    for (int k = 0; k < 2000; ++k) {
        const double d = model.firstDelay();
        ASSERT_GE(d, 1.0);
        ASSERT_LE(d, 3.0);
        atThree += d == 3.0;
    }
    // P(1 + Exp(0.1) >= 3) = e^-0.2
    EXPECT_NEAR(atThree / 2000.0, std::exp(-0.2), 4 * std::sqrt(0.82 * 0.18 / 2000));
}

TEST(Race, UrgentAndCommittedMovesTakeNoTime)
{
    // Three separate reasons for a delay of zero: an urgent channel that is enabled at once, an
    // urgent location, and an invariant that leaves no time at x = 0. The first also has the
    // invariant x <= 5, so without urgency its delay would be spread over [0,5].
    const char* models[] = {
        "clock x; urgent broadcast chan u; process P() { state a { x <= 5 }, b; init a; trans a -> b { sync u!; }; }"
        " system P;",
        "clock x; process P() { state a, b; urgent a; init a; trans a -> b { }; } system P;",
        "clock x; process P() { state a { x <= 0 }, b; init a; trans a -> b { }; } system P;",
    };
    for (const char* text : models) {
        SCOPED_TRACE(text);
        SimulatedModel model{text};
        ConcreteState& state = model.fresh();
        EXPECT_EQ(model.generator->nextDelay(state).first, 0.0);
        // The winner belongs to the race that nextDelay has just run, so it is read only after
        // that call. A delay of zero still has to name the process that moves.
        EXPECT_EQ(model.generator->getWinner(), 0);
    }
}

TEST(Race, OnlyCommittedProcessesMove)
{
    // Winners are indices in the order of the system line: C is 0, Q is 1 and R is 2. All three
    // could move at time 0, so only the priority of committed locations keeps Q out.
    SimulatedModel model{"clock x;"
                         "process C() { state a, b; commit a; init a; trans a -> b { }; }"
                         "process Q() { state a, b; urgent a; init a; trans a -> b { }; }"
                         "process R() { state a, b; commit a; init a; trans a -> b { }; }"
                         "system C, Q, R;"};
    std::map<int64_t, int> wins;
    for (int k = 0; k < draws; ++k) {
        ConcreteState& state = model.fresh();
        EXPECT_EQ(model.generator->nextDelay(state).first, 0.0);
        ++wins[model.generator->getWinner()];
    }
    EXPECT_EQ(wins.count(1), 0u) << "the urgent process waits for the committed ones";
    // C and R are equally entitled to move, so each should win half the races; the bound is 4 *
    // 0.5 / 100 = 0.02. A simulator that took the first committed process it met would give 1
    // here.
    EXPECT_NEAR(wins[0] / double{draws}, 0.5, 4 * 0.5 / std::sqrt(double{draws}));
}

TEST(Race, TwoProcessesDueTogetherWinHalfEach)
{
    // Guard and invariant meet at x = 2, so both copies draw exactly 2.0 each time and every race
    // is a tie. The delay can therefore be compared exactly, and only the choice of winner is
    // random.
    SimulatedModel model{"clock x;"
                         "process P() { state a { x <= 2 }, b; init a; trans a -> b { guard x >= 2; }; }"
                         "P1 = P(); P2 = P(); system P1, P2;"};
    int first = 0;
    for (int k = 0; k < draws; ++k) {
        ConcreteState& state = model.fresh();
        EXPECT_EQ(model.generator->nextDelay(state).first, 2.0);
        first += model.generator->getWinner() == 0;
    }
    EXPECT_NEAR(first / double{draws}, 0.5, 4 * 0.5 / std::sqrt(double{draws}));
}

TEST(Race, BranchWeightsChooseTheEdge)
{
    struct Case
    {
        const char* weights;
        double second;  ///< probability of reaching c
    };
    // The second probability is its weight over the sum: 3 / (1 + 3) = 0.75. In the other row the
    // first weight is 0, which is allowed as long as the sum is positive, and that branch must
    // then never be taken.
    const Case cases[] = {{"1; 3", 0.75}, {"0; 5", 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weights);
        const std::string w{c.weights};
        const std::string first = w.substr(0, w.find(';'));
        const std::string second = w.substr(w.find(';') + 1);
        SimulatedModel model{"clock x; process P() { state a { x <= 1 }, b, c; branchpoint bp; init a;"
                             " trans a -> bp { }, bp -> b { probability " +
                             first + "; }, bp -> c { probability " + second + "; }; } system P;"};
        int toC = 0;
        for (int k = 0; k < draws; ++k) {
            toC += model.firstTarget() == "c";
        }
        // For a probability of 1 the standard error is 0 and only 1e-12 remains, so every draw has
        // to reach c: a single miss would already move the share by 0.0001.
        EXPECT_NEAR(toC / double{draws}, c.second, 4 * std::sqrt(c.second * (1 - c.second) / draws) + 1e-12);
    }
}

TEST(Race, WeightsSummingToZeroAreAnError)
{
    SimulatedModel model{"clock x; process P() { state a { x <= 1 }, b, c; branchpoint bp; init a;"
                         " trans a -> bp { }, bp -> b { probability 0; }, bp -> c { probability 0; }; } system P;"};
    // A single weight of 0 is accepted in the test before; here no branch has any share left, so
    // there is nothing to choose from and the draw must throw instead of picking one.
    EXPECT_THROW(model.firstTarget(), NonPositiveSumOfWeights);
}

TEST(Race, ANegativeWeightIsAnErrorAtTheWeight)
{
    // Whatever the other weights: a branch never taken is no reading of -2.
    for (const char* weights : {"1; -2", "-2; 1", "3; -0.5"}) {
        SCOPED_TRACE(weights);
        const std::string w{weights};
        const std::string text = "clock x; process P() { state a { x <= 1 }, b, c; branchpoint bp; init a;"
                                 " trans a -> bp { }, bp -> b { probability " +
                                 w.substr(0, w.find(';')) + "; }, bp -> c { probability " +
                                 w.substr(w.find(';') + 1) + "; }; } system P;";
        SimulatedModel model{text};
        try {
            model.firstTarget();
            ADD_FAILURE() << "no refusal";
        } catch (const NegativeBranchWeight& e) {
            EXPECT_STREQ(e.what(), "Branch weight is negative");
            // Calling rfind with position 0 tests for a prefix: it can match only at the start and
            // yields npos otherwise.
            EXPECT_EQ(e.getDetail().rfind("Weight -", 0), 0u) << e.getDetail();
            // The searched text stops before the target location, because the negative weight sits
            // on the branch to c in the first and third case and on the branch to b in the second.
            EXPECT_NE(e.getDetail().find(" on P.a->P."), std::string::npos) << e.getDetail();
            EXPECT_FALSE(e.getPosition().isUnknown());
        }
    }
}

TEST(Race, ABroadcastTakesEveryEnabledReceiver)
{
    // R has neither an invariant nor a rate in a, which for a process with a move of its own is an
    // error, as ModelErrorsOfTheRace shows. Having only a receiving edge it takes no part in the
    // race, so S alone sets the delay of 1.
    SimulatedModel model{"clock x; broadcast chan c;"
                         "process S() { state a { x <= 1 }, b; init a; trans a -> b { guard x >= 1; sync c!; }; }"
                         "process R() { state a, b; init a; trans a -> b { sync c?; }; }"
                         "process N() { state a, b; init a; trans a -> b { guard x > 5; sync c?; }; }"
                         "system S, R, N;"};
    ConcreteState& state = model.fresh();
    EXPECT_EQ(model.generator->nextDelay(state).first, 1.0) << "receivers never race";
    EXPECT_EQ(model.generator->getWinner(), 0);
    // Time has to be advanced before the edge is chosen, since S's guard x >= 1 holds only then.
    // Receivers are gathered last, in the state reached at x = 1, where N's guard x > 5 fails.
    model.generator->advanceLinear(state, 1.0);
    Edge* chosen = model.generator->chooseTransition(state);
    // The result is an array closed by a null pointer, with the receivers after the chosen edge.
    // That is why entry 1 is asserted to be non-null before it is dereferenced, and entry 2 marks
    // the end.
    Edge* const* transition = model.generator->completeTransition(state, chosen);
    ASSERT_NE(transition[1], nullptr);
    EXPECT_EQ(transition[1]->process->name, "R");
    EXPECT_EQ(transition[2], nullptr) << "N's guard is false";
}

TEST(Race, TwoReceiversInOneProcessAreRefused)
{
    SimulatedModel model{"clock x; broadcast chan c;"
                         "process S() { state a { x <= 1 }, b; init a; trans a -> b { guard x >= 1; sync c!; }; }"
                         "process R() { state a, b, d; init a; trans a -> b { sync c?; }, a -> d { sync c?; }; }"
                         "system S, R;"};
    ConcreteState& state = model.fresh();
    model.generator->nextDelay(state);
    model.generator->advanceLinear(state, 1.0);
    // Choosing the sender's edge succeeds and stays outside the try block; the ambiguity between
    // R's two edges appears only when the receivers are added, so the error is expected from
    // completeTransition.
    Edge* chosen = model.generator->chooseTransition(state);
    try {
        model.generator->completeTransition(state, chosen);
        ADD_FAILURE() << "no error";
    } catch (const NonDeterministicInputs& error) {
        EXPECT_STREQ(error.what(), "$Non_deterministic_input_is_not_supported_by_SMC");
        EXPECT_EQ(error.getDetail(), "c?");
    }
}

TEST(Race, ModelErrorsOfTheRace)
{
    struct Case
    {
        const char* model;
        const char* message;
        const char* detail;
    };
    // The rate is given once through a variable and once as a literal, and both must end in the
    // same message and detail, so neither form may slip past the check. The first model has
    // nothing from which a delay could be drawn.
    const Case cases[] = {
        {"clock x; process P() { state a, b; init a; trans a -> b { }; } system P;",
         "$Unspecified_delay_due_to_missing_invariant_and_exponential_rate", "P.a"},
        {"clock x; int r = -2; process P() { state a { ; r }, b; init a; trans a -> b { }; } system P;",
         "$Exponential_rate_is_negative", "Rate -2.000000 in P.a"},
        {"clock x; process P() { state a { ; -2 }, b; init a; trans a -> b { }; } system P;",
         "$Exponential_rate_is_negative", "Rate -2.000000 in P.a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        SimulatedModel model{c.model};
        try {
            model.firstDelay();
            ADD_FAILURE() << "no error";
        } catch (const CannotEvaluateExpression& error) {
            EXPECT_STREQ(error.what(), c.message);
            EXPECT_EQ(error.getDetail(), c.detail);
            EXPECT_FALSE(error.getPosition().isUnknown()) << "placed in the model";
        }
    }
}

TEST(Race, TimeLocks)
{
    struct Case
    {
        const char* model;
        const char* text;
    };
    // The two texts differ in the line "in P.a": it appears when a process won the race and then
    // had no enabled edge, and is absent when there was no winner to name.
    const Case cases[] = {
        // The urgent process wins the race but its edge opens later.
        {"clock x; process P() { state a, b; urgent a; init a; trans a -> b { guard x >= 1; }; } system P;",
         "Time-lock error:\nin P.a\nState:\n( P.a )  #t(0)=0 #time=0 x=0\n"},
        // Nothing can move and no time may pass.
        {"clock x; broadcast chan c; process P() { state a, b; urgent a; init a; trans a -> b { sync c?; }; }"
         " system P;",
         "Time-lock error:\nState:\n( P.a )  #t(0)=0 #time=0 x=0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        SimulatedModel model{c.model};
        ConcreteState& state = model.fresh();
        try {
            // Both calls stand in the try block because the error may come from either the race or
            // the choice of the edge; the test fixes the text, not which step raises it.
            model.generator->nextDelay(state);
            model.generator->chooseTransition(state);
            ADD_FAILURE() << "no error";
        } catch (const TimeLockError& error) {
            EXPECT_EQ(error.what(), std::string{c.text});
        }
    }
}

TEST(Race, AFixedSeedGivesTheSameDelays)
{
    const char* text = "clock x; process P() { state a { x <= 5 }, b; init a; trans a -> b { guard x >= 3; }; }"
                       " system P;";
    std::vector<double> runs[2];
    for (auto& delays : runs) {
        // The seed is set again before each model is built, so both passes start alike. Within a
        // pass the 20 draws come from one generator and continue its sequence, and the two lists
        // must then agree in every bit, with no tolerance.
        base::setNextSeed(7);
        SimulatedModel model{text};
        for (int k = 0; k < 20; ++k) {
            delays.push_back(model.firstDelay());
        }
    }
    EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
}  // namespace smc_test
