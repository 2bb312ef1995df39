#ifndef ZORVEL_TESTS_DBM_SUPPORT_ORACLE_H
#define ZORVEL_TESTS_DBM_SUPPORT_ORACLE_H

// Brute-force models of zones for the raw DBM tests: a plain reference
// closure and point sampling on a rational grid.

#include "dbm/dbm.h"
#include "tests/dbm/support/random_zone.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dbm::testing {

constexpr raw_bound_t le(int32_t c)
{
    return boundLessEq(c);
}

constexpr raw_bound_t ls(int32_t c)
{
    return boundLess(c);
}

/// Plain Floyd-Warshall in 64 bits; false when a diagonal entry ends below
/// <=0 (the matrix is then left as the loop left it).
bool referenceClose(Matrix& D, uint32_t dim);

/// A canonical zone around a random point in [0, 3] with slack 2, so
/// within [0, 5], closed by the reference closure.
Matrix canonicalZone(RandomZones& random, uint32_t dim);

/// A valuation in units of 1/scale: p[0] = 0, p[i] the value of clock i.
using Point = std::vector<int64_t>;

/// Whether the valuation p (units of 1/scale) satisfies every entry of D.
bool contains(const raw_bound_t* D, uint32_t dim, const Point& p, int64_t scale);

/// Grid over [0, maxValue] per clock with `step` units of 1/scale. For a
/// zone whose constants are integers at most maxValue - 1 in magnitude, the
/// grid of step 1/dim (scale = step * dim) meets every region, so it decides
/// emptiness and inclusion.
struct Grid
{
    uint32_t dim;
    int64_t scale;
    int64_t step;
    int64_t maxValue;

    /// The grid of step 1/dim over [0, maxValue] in units of 1/(2 dim), so that
    /// half a grid step is still representable.
    static Grid regions(uint32_t dim, int64_t maxValue) { return Grid{dim, 2 * int64_t{dim}, 2, maxValue}; }

    /// Calls visit for every point; stops early when visit returns false.
    void forEach(const std::function<bool(const Point&)>& visit) const;
};

/// Whether some grid point lies in D.
bool anyPoint(const Grid& grid, const raw_bound_t* D);

/// Whether every grid point of A lies in B.
bool pointsIncluded(const Grid& grid, const raw_bound_t* A, const raw_bound_t* B);

/// A readable form of a matrix for failure messages.
std::string show(const raw_bound_t* D, uint32_t dim);
inline std::string show(const Matrix& D, uint32_t dim)
{
    return show(D.data(), dim);
}

/// The integer dimension of a square matrix.
uint32_t dimensionOf(const Matrix& D);

}  // namespace dbm::testing

#endif
