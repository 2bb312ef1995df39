#ifndef ZORVEL_BASE_RANDOM_H
#define ZORVEL_BASE_RANDOM_H

#include <boost/random/mersenne_twister.hpp>

#include <cstdint>
#include <memory>

namespace base {

/// Sets the process-wide next seed (42 at start). Generators made afterwards
/// take it one after another: seed, seed + 1, ...
void setNextSeed(uint32_t seed);
/// The seed the next generator will take.
uint32_t nextSeed();

/// The engine's source of pseudo-random numbers: one mt19937 state. Each
/// sampling operation applies one fresh Boost distribution to the engine, so
/// equal seeds give equal sequences. Parameters that Boost cannot take (they
/// would trip its assertions or never end) raise std::domain_error before
/// anything is drawn.
class RandomGenerator
{
public:
    using Engine = boost::random::mt19937;

    /// Seeded with the next seed, which is then incremented.
    RandomGenerator();
    ~RandomGenerator();

    RandomGenerator(const RandomGenerator&) = delete;
    RandomGenerator& operator=(const RandomGenerator&) = delete;
    RandomGenerator(RandomGenerator&&) noexcept = default;
    RandomGenerator& operator=(RandomGenerator&&) noexcept = default;

    /// Restarts this generator's sequence; the next-seed counter is untouched.
    void reseed(uint32_t seed);

    /// [0, 1)
    double uniform01();
    /// [0, x); 0 for x = 0 without a draw.
    double uniformBelow(double x);
    /// [lo, hi); lo for lo = hi without a draw. Ends must be finite.
    double uniformReal(double lo, double hi);
    /// [lo, hi], both ends included; lo for lo = hi without a draw.
    int32_t uniformInt(int32_t lo, int32_t hi);
    /// [0, n]; 0 for n = 0 without a draw.
    uint32_t uniformUpTo(uint32_t n);
    /// [lo, hi]; lo for lo = hi without a draw.
    uint32_t uniformUnsigned(uint32_t lo, uint32_t hi);

    double normal(double mean, double deviation);
    /// Mean 1 / rate; rate > 0.
    double exponential(double rate);
    /// scale * (-ln(1 - u))^(1 / shape).
    double weibull(double shape, double scale);
    /// In [lower, upper] with the given mode; lower <= mode <= upper.
    double triangular(double lower, double mode, double upper);
    double gamma(double shape, double scale);
    /// In [0, 1]; both shapes > 0.
    double beta(double alpha, double beta);
    /// An integral sample returned as a double; the mean is positive and finite.
    double poisson(double mean);
    /// The arcsine quantile of one uniform draw; Boost.Math's domain error
    /// (std::domain_error) when the ends are not finite or not lower < upper.
    double arcsine(double lower, double upper);

    Engine& engine() { return *state; }

private:
    std::unique_ptr<Engine> state;
};

}  // namespace base

#endif
