#ifndef ZORVEL_BENCH_MICRO_DBM_RAW_ZONES_H
#define ZORVEL_BENCH_MICRO_DBM_RAW_ZONES_H

// Pools of random canonical zones for the raw DBM benchmarks: zones around a
// random integer point, closed, half of them delayed so that upper bounds are
// missing as after a delay in a search.

#include "dbm/dbm.h"
#include "dbm/transform.h"
#include "tests/dbm/support/random_zone.h"

#include <cstdint>
#include <vector>

namespace dbm::bench {

using testing::Matrix;

inline constexpr std::size_t POOL_SIZE = 64;
inline constexpr int32_t MAX_POINT = 50;
inline constexpr int32_t SLACK = 10;

struct ZonePool
{
    uint32_t dim;
    std::vector<Matrix> zones;
    /// Per zone, up to four constraints that tighten it and together leave it non-empty.
    std::vector<std::vector<diff_constraint_t>> tightenings;
};

/// A constraint on a finite entry (i,j) halfway between its bound and the
/// negation of the opposite bound: always tighter, never contradictory alone.
inline bool halfwayConstraint(testing::RandomZones& random, const Matrix& D, uint32_t dim, diff_constraint_t& out)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const uint32_t i = static_cast<uint32_t>(random.uniform(0, static_cast<int32_t>(dim) - 1));
        const uint32_t j = static_cast<uint32_t>(random.uniform(0, static_cast<int32_t>(dim) - 1));
        const raw_bound_t current = D[entryIndex(dim, i, j)];
        const raw_bound_t floor = boundNegation(D[entryIndex(dim, j, i)]);
        if (i == j || current == RAW_INF || D[entryIndex(dim, j, i)] == RAW_INF || current - floor < 4) {
            continue;
        }
        out = {i, j, floor + (current - floor) / 2 + 1};
        return true;
    }
    return false;
}

inline ZonePool makePool(uint32_t dim, uint32_t seed = 1)
{
    testing::RandomZones random{seed * 7919u + dim};
    ZonePool pool{dim, {}, {}};
    while (pool.zones.size() < POOL_SIZE) {
        Matrix D = random.aroundPoint(random.point(dim, MAX_POINT), SLACK, 0.3);
        dbm_close_all(D.data(), dim);
        if (pool.zones.size() % 2 == 1) {
            dbm_delay(D.data(), dim);
        }
        std::vector<diff_constraint_t> constraints;
        Matrix check = D;
        diff_constraint_t c;
        while (constraints.size() < 4 && halfwayConstraint(random, check, dim, c)) {
            Matrix next = check;
            if (!dbm_constrain_entry(next.data(), dim, c.i, c.j, c.bound)) {
                continue;
            }
            constraints.push_back(c);
            check = next;
        }
        if (constraints.size() == 4) {
            pool.zones.push_back(D);
            pool.tightenings.push_back(constraints);
        }
    }
    return pool;
}

}  // namespace dbm::bench

#endif
