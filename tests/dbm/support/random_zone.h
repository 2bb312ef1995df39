#ifndef ZORVEL_TESTS_DBM_SUPPORT_RANDOM_ZONE_H
#define ZORVEL_TESTS_DBM_SUPPORT_RANDOM_ZONE_H

// Random raw matrices for the zone tests and benchmarks. Header only, so that
// bench/ can use it without the test program.

#include "dbm/dbm.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace dbm::testing {

using Matrix = std::vector<raw_bound_t>;

class RandomZones
{
public:
    explicit RandomZones(uint32_t seed): engine{seed} {}

    int32_t uniform(int32_t low, int32_t high)
    {
        return std::uniform_int_distribution<int32_t>{low, high}(engine);
    }

    bool chance(double p)
    {
        return std::bernoulli_distribution{p}(engine);
    }

    /// A bound on x_i - x_j with constant in [low, high], strict at random.
    raw_bound_t bound(int32_t low, int32_t high)
    {
        return makeBound(uniform(low, high), chance(0.5));
    }

    /// An unclosed matrix that holds the integer point `point` (point[0] = 0):
    /// each off-diagonal entry is, with probability density, a bound at most
    /// `slack` above the point's difference, strict only where the point stays
    /// inside; lower bounds never above <=0 and every upper bound finite.
    /// Closing it gives a non-empty zone within [0, max point + slack].
    Matrix aroundPoint(const std::vector<int32_t>& point, int32_t slack, double density)
    {
        return matrix(static_cast<uint32_t>(point.size()), density, [&](uint32_t i, uint32_t j) {
            const int32_t difference = point[i] - point[j];
            const int32_t c = i == 0 ? std::min(0, difference + uniform(0, slack)) : difference + uniform(0, slack);
            return makeBound(c, c > difference && chance(0.5));
        });
    }

    /// A random integer point with clock values in [0, maxValue].
    std::vector<int32_t> point(uint32_t dim, int32_t maxValue)
    {
        std::vector<int32_t> p(dim, 0);
        for (uint32_t i = 1; i < dim; ++i) {
            p[i] = uniform(0, maxValue);
        }
        return p;
    }

    /// An unclosed matrix of arbitrary bounds with constants in [low, high]
    /// (lower bounds at most <=0, diagonal <=0, upper bounds finite); it may
    /// well be empty.
    Matrix arbitrary(uint32_t dim, int32_t low, int32_t high, double density)
    {
        return matrix(dim, density, [&](uint32_t i, uint32_t) {
            return i == 0 ? std::min(LE_ZERO, bound(-high, 0)) : bound(low, high);
        });
    }

    std::mt19937& generator() { return engine; }

private:
    /// Diagonal <=0; row 0 and column 0 always from entryFor, other entries
    /// with probability density, else RAW_INF.
    template <typename EntryFor>
    Matrix matrix(uint32_t dim, double density, EntryFor entryFor)
    {
        Matrix D(std::size_t{dim} * dim, RAW_INF);
        for (uint32_t i = 0; i < dim; ++i) {
            for (uint32_t j = 0; j < dim; ++j) {
                if (i == j) {
                    D[entryIndex(dim, i, j)] = LE_ZERO;
                } else if (i == 0 || j == 0 || chance(density)) {
                    D[entryIndex(dim, i, j)] = entryFor(i, j);
                }
            }
        }
        return D;
    }

    std::mt19937 engine;
};

}  // namespace dbm::testing

#endif
