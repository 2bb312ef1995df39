#ifndef ZORVEL_TESTS_DBM_SUPPORT_ZONE_SAMPLES_H
#define ZORVEL_TESTS_DBM_SUPPORT_ZONE_SAMPLES_H

// Random canonical zones of many shapes for the tests of the stored forms and
// the zone handle: small and large constants, sparse and dense bounds, zones
// after a delay, clocks with fixed differences and clocks fixed to 0. Header
// only, so that bench/ can use it as well.

#include "dbm/dbm.h"
#include "dbm/transform.h"
#include "tests/dbm/support/random_zone.h"

#include <cstdint>
#include <vector>

namespace dbm::testing {

/// A matrix of dimension dim from the unconstrained zone and a list of
/// bounds {i, j, bound}, closed; false when it is empty.
inline bool zoneFromBounds(uint32_t dim, const std::vector<diff_constraint_t>& bounds, Matrix& D)
{
    D.assign(std::size_t{dim} * dim, 0);
    dbm_set_unconstrained(D.data(), dim);
    for (const diff_constraint_t& c : bounds) {
        raw_bound_t& entry = D[entryIndex(dim, c.i, c.j)];
        entry = std::min(entry, c.bound);
    }
    return dbm_close_all(D.data(), dim);
}

/// Same, for bounds known to leave a non-empty zone.
inline Matrix zoneOf(uint32_t dim, const std::vector<diff_constraint_t>& bounds)
{
    Matrix D;
    zoneFromBounds(dim, bounds, D);
    return D;
}

class ZoneSamples
{
public:
    explicit ZoneSamples(uint32_t seed): random(seed) {}

    /// A random non-empty canonical zone of dimension dim (>= 1).
    Matrix next(uint32_t dim)
    {
        const bool large = random.chance(0.25);
        const int32_t maxPoint = large ? 40000 : 6;
        const int32_t slack = large ? 30000 : 3;
        const double density = random.chance(0.5) ? 0.15 : 0.6;
        Matrix D = random.aroundPoint(random.point(dim, maxPoint), slack, density);
        dbm_close_all(D.data(), dim);
        if (dim < 2) {
            return D;
        }
        if (random.chance(0.3)) {
            dbm_delay(D.data(), dim);
        }
        if (dim >= 3 && random.chance(0.3)) {
            const uint32_t a = clock(dim);
            const uint32_t b = clock(dim);
            tryConstrain(D, dim, {{a, b, LE_ZERO}, {b, a, LE_ZERO}});
        }
        if (random.chance(0.2)) {
            tryConstrain(D, dim, {{clock(dim), 0, LE_ZERO}});
        }
        return D;
    }

    uint32_t clock(uint32_t dim) { return static_cast<uint32_t>(random.uniform(1, static_cast<int32_t>(dim) - 1)); }

    RandomZones random;

private:
    /// Applies the constraints when the zone stays non-empty.
    static void tryConstrain(Matrix& D, uint32_t dim, const std::vector<diff_constraint_t>& constraints)
    {
        Matrix copy = D;
        if (dbm_apply_constraints(copy.data(), dim, constraints.data(), constraints.size())) {
            D = copy;
        }
    }
};

}  // namespace dbm::testing

#endif
