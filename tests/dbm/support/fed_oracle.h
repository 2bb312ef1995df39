#ifndef ZORVEL_TESTS_DBM_SUPPORT_FED_ORACLE_H
#define ZORVEL_TESTS_DBM_SUPPORT_FED_ORACLE_H

// Point sampling for federations: the set of grid points a federation holds,
// compared with the set a brute-force model expects, and the structural
// invariants every federation keeps.

#include "dbm/fed.h"
#include "tests/dbm/support/oracle.h"
#include "tests/dbm/support/zone_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <vector>

namespace dbm::testing {

/// Constants of the random zones stay below this value, so the region grid
/// over [0, GRID_MAX] decides set equality of unions and differences.
inline constexpr int64_t GRID_MAX = 6;

inline Grid fedGrid(uint32_t dim)
{
    return Grid::regions(dim, GRID_MAX);
}

inline bool fedContains(const fed_t& fed, const Point& p, int64_t scale)
{
    for (const zone_t& zone : fed) {
        if (contains(zone.getMatrix(), fed.getDimension(), p, scale)) {
            return true;
        }
    }
    return false;
}

/// The zone of a list of bounds as a handle.
inline zone_t zoneWith(uint32_t dim, const std::vector<diff_constraint_t>& bounds)
{
    const Matrix D = zoneOf(dim, bounds);
    return zone_t(D.data(), dim);
}

/// A federation of the zones of several bound lists, in that list order.
inline fed_t fedWith(uint32_t dim, const std::vector<std::vector<diff_constraint_t>>& zones)
{
    fed_t fed(dim);
    for (auto zone = zones.rbegin(); zone != zones.rend(); ++zone) {
        fed_t one(zoneWith(dim, *zone));
        fed.takeZonesFront(one);
    }
    return fed;
}

/// The matrices of a federation, sorted, to compare federations as sets of zones.
inline std::vector<Matrix> matricesOf(const fed_t& fed)
{
    std::vector<Matrix> result;
    const std::size_t n = std::size_t{fed.getDimension()} * fed.getDimension();
    for (const zone_t& zone : fed) {
        result.emplace_back(zone.getMatrix(), zone.getMatrix() + n);
    }
    std::sort(result.begin(), result.end());
    return result;
}

inline std::string showFed(const fed_t& fed)
{
    std::ostringstream out;
    out << fed.size() << " zones";
    for (const zone_t& zone : fed) {
        out << show(zone.getMatrix(), fed.getDimension());
    }
    return out.str();
}

/// Count, dimensions and canonical non-empty zones.
inline ::testing::AssertionResult wellFormed(const fed_t& fed)
{
    uint64_t n = 0;
    for (const zone_t& zone : fed) {
        ++n;
        if (zone.isEmpty() || zone.getDimension() != fed.getDimension()) {
            return ::testing::AssertionFailure() << "bad zone handle at " << n;
        }
        const uint32_t dim = fed.getDimension();
        Matrix closed(zone.getMatrix(), zone.getMatrix() + std::size_t{dim} * dim);
        if (!referenceClose(closed, dim) || !std::equal(closed.begin(), closed.end(), zone.getMatrix())) {
            return ::testing::AssertionFailure() << "zone " << n << " not canonical" << show(zone.getMatrix(), dim);
        }
    }
    if (n != fed.size()) {
        return ::testing::AssertionFailure() << "count " << fed.size() << " but " << n << " zones";
    }
    return ::testing::AssertionSuccess();
}

/// Whether the grid points of the federation are exactly those `expected` accepts.
inline ::testing::AssertionResult holdsExactly(const fed_t& fed, const std::function<bool(const Point&)>& expected)
{
    const Grid grid = fedGrid(fed.getDimension());
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    grid.forEach([&](const Point& p) {
        const bool actual = fedContains(fed, p, grid.scale);
        if (actual != expected(p)) {
            std::ostringstream point;
            for (int64_t v : p) {
                point << ' ' << v << '/' << grid.scale;
            }
            result = ::testing::AssertionFailure()
                     << (actual ? "extra" : "missing") << " point" << point.str() << " in " << showFed(fed);
            return false;
        }
        return true;
    });
    return result;
}

/// A membership test for the points of a federation as it is now.
inline std::function<bool(const Point&)> pointsOf(const fed_t& fed)
{
    const int64_t scale = fedGrid(fed.getDimension()).scale;
    return [fed, scale](const Point& p) { return fedContains(fed, p, scale); };
}

inline std::function<bool(const Point&)> pointsOf(const zone_t& zone)
{
    return pointsOf(fed_t(zone));
}

/// Timed reachability by sampling delays. Event times (a clock reaching an
/// integer) are multiples of 1/scale for grid points, and membership of a
/// zone only changes at events, so sampling every half step (the events and
/// one point between each two) decides the continuous question.
/// `direction` +1: p reaches a point of `target` by delaying without meeting
/// `avoid` on the way (timed predecessors); -1: p is reached from `target`
/// that way (timed successors).
inline std::function<bool(const Point&)> reachesAvoiding(const fed_t& target, const fed_t& avoid, int direction)
{
    const uint32_t dim = target.getDimension();
    const int64_t scale = fedGrid(dim).scale;
    const int64_t halfScale = 2 * scale;
    const int64_t steps = 2 * (GRID_MAX + 2) * scale;
    return [=](const Point& p) {
        Point q(dim, 0);
        for (int64_t k = 0; k <= steps; ++k) {
            bool valid = true;
            for (uint32_t i = 1; i < dim; ++i) {
                q[i] = 2 * p[i] + direction * k;
                valid = valid && q[i] >= 0;
            }
            if (!valid || fedContains(avoid, q, halfScale)) {
                return false;
            }
            if (fedContains(target, q, halfScale)) {
                return true;
            }
        }
        return false;
    };
}

/// Random federations: zones around random points, and unit boxes on the
/// integer grid (often touching, so that merging has work to do).
class RandomFeds
{
public:
    explicit RandomFeds(uint32_t seed): random(seed) {}

    Matrix zone(uint32_t dim) { return canonicalZone(random, dim); }

    /// A box [a, a+1] or [a, a+2] per clock, bounds strict at random.
    Matrix box(uint32_t dim)
    {
        std::vector<diff_constraint_t> bounds;
        for (uint32_t i = 1; i < dim; ++i) {
            const int32_t low = random.uniform(0, 3);
            const int32_t high = low + random.uniform(1, 2);
            bounds.push_back({0, i, makeBound(-low, random.chance(0.3))});
            bounds.push_back({i, 0, makeBound(high, random.chance(0.3))});
        }
        return zoneOf(dim, bounds);
    }

    fed_t fed(uint32_t dim, uint32_t n)
    {
        fed_t result(dim);
        for (uint32_t k = 0; k < n; ++k) {
            const Matrix D = random.chance(0.5) ? zone(dim) : box(dim);
            fed_t one(D.data(), dim);
            result.takeZones(one);
        }
        return result;
    }

    RandomZones random;
};

}  // namespace dbm::testing

#endif
