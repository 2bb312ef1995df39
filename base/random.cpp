/*
 * Draws pseudo-random numbers from one mt19937 engine per generator, seeded from a process-wide
 * counter. The sampling methods build a Boost distribution for the single call and run it on the
 * engine, so the engine state is the only thing carried from one draw to the next. The sequence
 * therefore depends on the seed and on the exact order of calls, including which calls return
 * early without drawing.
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

#include <cmath>
#include <stdexcept>

namespace base {

namespace {

uint32_t nextSeedCounter = 42;

// Used ahead of building a distribution, so a rejected call leaves the engine where it was. The
// conditions are phrased as what must hold: a comparison with NaN is false, so NaN parameters are
// rejected too.
void require(bool valid, const char* message)
{
    if (!valid) {
        throw std::domain_error(message);
    }
}

}  // namespace

void setNextSeed(uint32_t seed)
{
    nextSeedCounter = seed;
}

// Reading the counter does not use the seed up. After setNextSeed(7), two new generators take 7
// and 8, and this returns 9.
uint32_t nextSeed()
{
    return nextSeedCounter;
}

// The post-increment hands the current value to the engine and leaves the next one for the
// following generator.
RandomGenerator::RandomGenerator(): state{std::make_unique<Engine>(nextSeedCounter++)} {}

RandomGenerator::~RandomGenerator() = default;

void RandomGenerator::reseed(uint32_t seed)
{
    state->seed(seed);
}

double RandomGenerator::uniform01()
{
    return boost::random::uniform_real_distribution<double>(0, 1)(*state);
}

// Inherits the checks of uniformReal: a negative, infinite or NaN x raises std::domain_error.
double RandomGenerator::uniformBelow(double x)
{
    return uniformReal(0, x);
}

double RandomGenerator::uniformReal(double lo, double hi)
{
    // An empty or infinite interval would make Boost's rejection loop run for ever.
    require(std::isfinite(lo) && std::isfinite(hi) && lo <= hi, "uniform distribution needs finite ends lo <= hi");
    if (lo == hi) {
        return lo;
    }
    return boost::random::uniform_real_distribution<double>(lo, hi)(*state);
}

int32_t RandomGenerator::uniformInt(int32_t lo, int32_t hi)
{
    require(lo <= hi, "uniform distribution needs lo <= hi");
    // uniformInt(5, 5) gives 5 and does not advance the engine, so later draws are the same as if
    // the call had not been made.
    if (lo == hi) {
        return lo;
    }
    return boost::random::uniform_int_distribution<int>(lo, hi)(*state);
}

uint32_t RandomGenerator::uniformUpTo(uint32_t n)
{
    if (n == 0) {
        return 0;
    }
    return boost::random::uniform_int_distribution<unsigned>(0, n)(*state);
}

uint32_t RandomGenerator::uniformUnsigned(uint32_t lo, uint32_t hi)
{
    require(lo <= hi, "uniform distribution needs lo <= hi");
    if (lo == hi) {
        return lo;
    }
    return boost::random::uniform_int_distribution<unsigned>(lo, hi)(*state);
}

double RandomGenerator::normal(double mean, double deviation)
{
    // A deviation of 0 is accepted.
    require(deviation >= 0, "normal distribution needs a deviation >= 0");
    return boost::random::normal_distribution<double>(mean, deviation)(*state);
}

double RandomGenerator::exponential(double rate)
{
    require(rate > 0, "exponential distribution needs a rate > 0");
    return boost::random::exponential_distribution<double>(rate)(*state);
}

double RandomGenerator::weibull(double shape, double scale)
{
    return boost::random::weibull_distribution<double>(shape, scale)(*state);
}

double RandomGenerator::triangular(double lower, double mode, double upper)
{
    require(lower <= mode && mode <= upper, "triangular distribution needs lower <= mode <= upper");
    return boost::random::triangle_distribution<double>(lower, mode, upper)(*state);
}

double RandomGenerator::gamma(double shape, double scale)
{
    require(shape > 0 && scale > 0 && std::isfinite(shape), "gamma distribution needs a finite shape > 0 and a scale > 0");
    return boost::random::gamma_distribution<double>(shape, scale)(*state);
}

double RandomGenerator::beta(double alpha, double beta)
{
    require(alpha > 0 && beta > 0 && std::isfinite(alpha) && std::isfinite(beta),
            "beta distribution needs finite shapes > 0");
    return boost::random::beta_distribution<double>(alpha, beta)(*state);
}

double RandomGenerator::poisson(double mean)
{
    // The check also keeps out a mean of 0, for which a caller must supply the result itself.
    require(mean > 0 && std::isfinite(mean), "poisson distribution needs a finite mean > 0");
    return static_cast<double>(boost::random::poisson_distribution<int, double>(mean)(*state));
}

double RandomGenerator::arcsine(double lower, double upper)
{
    // Built before the uniform draw, so that bad ends throw while the engine is still untouched.
    const boost::math::arcsine_distribution<double> distribution(lower, upper);  // validates the ends
    const double u = boost::random::uniform_real_distribution<double>(0, 1)(*state);
    // Inverse transform: u = 0 maps to lower, u = 0.5 to the midpoint of the two ends.
    return boost::math::quantile(distribution, u);
}

}  // namespace base
