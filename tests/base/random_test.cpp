/*
 * Checks that the random generator reproduces Boost's sequences exactly, and tests the rules it
 * adds around them. Seeds come from a shared counter that each newly constructed generator
 * advances, so tests that need a known sequence set the counter or reseed. Comparing whole engines
 * shows whether an operation consumed random numbers. The remaining tests cover ranges with a
 * single value, the form of the results, and parameters that must be refused with
 * std::domain_error.
 */
#include "base/random.h"

#include <boost/math/distributions/arcsine.hpp>
#include <boost/random/beta_distribution.hpp>
#include <boost/random/exponential_distribution.hpp>
#include <boost/random/gamma_distribution.hpp>
#include <boost/random/normal_distribution.hpp>
#include <boost/random/poisson_distribution.hpp>
#include <boost/random/triangle_distribution.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <boost/random/weibull_distribution.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using Engine = boost::random::mt19937;

// Read before any test makes a generator (constant initialisation sets the counter).
const uint32_t seedAtStart = base::nextSeed();

TEST(RandomGenerator, SeedCounterStartsAt42AndCountsUp)
{
    EXPECT_EQ(seedAtStart, 42u);
    // With the counter at 7, the two generators take seeds 7 and 8 and leave it at 9. Their
    // construction order therefore decides which sequence each one gets.
    base::setNextSeed(7);
    base::RandomGenerator first;
    base::RandomGenerator second;
    EXPECT_EQ(base::nextSeed(), 9u);
    Engine seven{7};
    Engine eight{8};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(first.engine()(), seven());
        EXPECT_EQ(second.engine()(), eight());
    }
    // An explicit reseed must not touch the shared counter, or the seeds of generators made later
    // would shift.
    first.reseed(7);
    EXPECT_EQ(base::nextSeed(), 9u);
    // Engine equality compares the full state, so this also shows that the five earlier draws
    // leave no trace.
    EXPECT_EQ(first.engine(), Engine{7});
}

// Pairs one operation of the generator with the Boost call it must match, both returning double so
// that integer and real results share one comparison.
struct Draw
{
    std::string name;
    std::function<double(base::RandomGenerator&)> ours;
    std::function<double(Engine&)> boost;
};

TEST(RandomGenerator, EveryOperationReproducesBoostsSequence)
{
    namespace br = boost::random;
    // The Boost side builds a new distribution for each draw, so nothing but the engine's state
    // carries over from one draw to the next.
    const Draw draws[] = {
        {"uniform01", [](auto& g) { return g.uniform01(); },
         [](Engine& e) { return br::uniform_real_distribution<double>(0, 1)(e); }},
        {"uniformBelow", [](auto& g) { return g.uniformBelow(3.5); },
         [](Engine& e) { return br::uniform_real_distribution<double>(0, 3.5)(e); }},
        {"uniformReal", [](auto& g) { return g.uniformReal(-2, 5); },
         [](Engine& e) { return br::uniform_real_distribution<double>(-2, 5)(e); }},
        {"uniformInt", [](auto& g) { return g.uniformInt(-3, 9); },
         [](Engine& e) { return br::uniform_int_distribution<int>(-3, 9)(e); }},
        {"uniformUpTo", [](auto& g) { return g.uniformUpTo(1000); },
         [](Engine& e) { return br::uniform_int_distribution<unsigned>(0, 1000)(e); }},
        {"uniformUnsigned", [](auto& g) { return g.uniformUnsigned(5, 4000000000u); },
         [](Engine& e) { return br::uniform_int_distribution<unsigned>(5, 4000000000u)(e); }},
        {"normal", [](auto& g) { return g.normal(1, 2); },
         [](Engine& e) { return br::normal_distribution<double>(1, 2)(e); }},
        {"exponential", [](auto& g) { return g.exponential(0.5); },
         [](Engine& e) { return br::exponential_distribution<double>(0.5)(e); }},
        {"weibull", [](auto& g) { return g.weibull(1.5, 2); },
         [](Engine& e) { return br::weibull_distribution<double>(1.5, 2)(e); }},
        {"triangular", [](auto& g) { return g.triangular(0, 1, 4); },
         [](Engine& e) { return br::triangle_distribution<double>(0, 1, 4)(e); }},
        {"gamma", [](auto& g) { return g.gamma(0.7, 2); },
         [](Engine& e) { return br::gamma_distribution<double>(0.7, 2)(e); }},
        {"beta", [](auto& g) { return g.beta(2, 3); },
         [](Engine& e) { return br::beta_distribution<double>(2, 3)(e); }},
        {"poisson small", [](auto& g) { return g.poisson(3); },
         [](Engine& e) { return br::poisson_distribution<int, double>(3)(e); }},
        {"poisson large", [](auto& g) { return g.poisson(1000); },
         [](Engine& e) { return br::poisson_distribution<int, double>(1000)(e); }},
        {"arcsine", [](auto& g) { return g.arcsine(1, 3); },
         [](Engine& e) {
             // The reference sends one uniform value from [0, 1) through the inverse of the
             // distribution function, so an arcsine draw costs exactly one uniform draw.
             const boost::math::arcsine_distribution<double> d(1, 3);
             return boost::math::quantile(d, br::uniform_real_distribution<double>(0, 1)(e));
         }},
    };
    for (const Draw& d : draws) {
        base::RandomGenerator generator;
        // The constructor has already taken a seed from the counter; reseeding replaces it so that
        // both sides start from 1234.
        generator.reseed(1234);
        Engine engine{1234};
        for (int i = 0; i < 50; ++i) {
            // The comparison is exact, with no tolerance. Repeating it 50 times also catches an
            // operation that returns the right value but uses a different amount of engine output,
            // because later draws would then drift apart.
            ASSERT_EQ(d.ours(generator), d.boost(engine)) << d.name << " draw " << i;
        }
    }
}

TEST(RandomGenerator, DegenerateRangesDrawNothing)
{
    base::RandomGenerator generator;
    // This is a copy, not a reference, so it keeps the state from before the calls.
    const Engine before = generator.engine();
    EXPECT_EQ(generator.uniformUpTo(0), 0u);
    EXPECT_EQ(generator.uniformInt(4, 4), 4);
    EXPECT_EQ(generator.uniformUnsigned(9, 9), 9u);
    EXPECT_EQ(generator.uniformReal(2.5, 2.5), 2.5);  // Boost's loop would never end here
    EXPECT_EQ(generator.uniformBelow(0), 0.0);
    // Ranges holding a single value must leave the engine alone, so such a call does not shift the
    // numbers that follow.
    EXPECT_EQ(generator.engine(), before);
}

TEST(RandomGenerator, ArcsineChecksItsEndsBeforeDrawing)
{
    base::RandomGenerator generator;
    const Engine before = generator.engine();
    // Reversed or infinite ends must be refused before a uniform value is taken; the engine
    // comparison below would reveal a wasted draw.
    EXPECT_THROW(generator.arcsine(2, 1), std::domain_error);
    EXPECT_THROW(generator.arcsine(0, std::numeric_limits<double>::infinity()), std::domain_error);
    EXPECT_EQ(generator.engine(), before);
    for (int i = 0; i < 100; ++i) {
        const double x = generator.arcsine(0, 1);
        EXPECT_GE(x, 0.0);
        // The lower end may be returned, but the upper end may not.
        EXPECT_LT(x, 1.0);
    }
}

TEST(RandomGenerator, PoissonValuesAreIntegral)
{
    base::RandomGenerator generator;
    // Boost switches its Poisson algorithm at a mean of 10, so 9.9 and 10.0 exercise both sides of
    // the border.
    for (double mean : {0.5, 3.0, 9.9, 10.0, 250.0}) {
        for (int i = 0; i < 50; ++i) {
            // The result is a double although it stands for a count, hence the check for a whole
            // number.
            const double x = generator.poisson(mean);
            EXPECT_EQ(x, std::floor(x)) << mean;
            EXPECT_GE(x, 0.0);
        }
    }
}

// Parameters under which Boost asserts or loops for ever are refused up front.
TEST(RandomGenerator, ParametersBoostCannotTakeAreRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The NaN cases matter because ordered comparisons with NaN are false: a check written as rate
    // <= 0 would let NaN through, whereas requiring rate > 0 rejects it. The infinite cases need a
    // check of their own, since infinity passes a plain test for being positive.
    const std::pair<const char*, std::function<void(base::RandomGenerator&)>> cases[] = {
        {"uniformReal reversed", [](auto& g) { g.uniformReal(1, 0); }},
        {"uniformReal infinite", [&](auto& g) { g.uniformReal(0, inf); }},
        {"uniformBelow negative", [](auto& g) { g.uniformBelow(-1); }},
        {"uniformInt reversed", [](auto& g) { g.uniformInt(2, 1); }},
        {"uniformUnsigned reversed", [](auto& g) { g.uniformUnsigned(2, 1); }},
        {"normal negative deviation", [](auto& g) { g.normal(0, -1); }},
        {"exponential zero rate", [](auto& g) { g.exponential(0); }},
        {"exponential NaN rate", [&](auto& g) { g.exponential(nan); }},
        {"triangular mode outside", [](auto& g) { g.triangular(0, 2, 1); }},
        {"gamma NaN shape", [&](auto& g) { g.gamma(nan, 1); }},
        {"gamma zero scale", [](auto& g) { g.gamma(1, 0); }},
        {"beta zero shape", [](auto& g) { g.beta(0, 1); }},
        {"poisson zero mean", [](auto& g) { g.poisson(0); }},
        {"poisson infinite mean", [&](auto& g) { g.poisson(inf); }},
    };
    // One generator serves all cases, because only the exception is checked here and not the
    // numbers drawn.
    base::RandomGenerator generator;
    for (const auto& [name, draw] : cases) {
        EXPECT_THROW(draw(generator), std::domain_error) << name;
    }
}

}  // namespace
