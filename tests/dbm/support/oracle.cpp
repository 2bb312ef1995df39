/*
 * Models zones by brute force, so that results can be judged without the library's own closure.
 * referenceClose() tightens a matrix directly, contains() tests one valuation against the raw
 * entries, and anyPoint() and pointsIncluded() answer questions about sets by walking
 * Grid::forEach() until the answer is settled. Valuations are integers in units of 1/scale, so no
 * rounding enters the comparisons.
 */
#include "tests/dbm/support/oracle.h"

#include "dbm/print.h"

#include <cmath>
#include <sstream>

namespace dbm::testing {

bool referenceClose(Matrix& D, uint32_t dim)
{
    for (uint32_t k = 0; k < dim; ++k) {
        for (uint32_t i = 0; i < dim; ++i) {
            for (uint32_t j = 0; j < dim; ++j) {
                const raw_bound_t a = D[entryIndex(dim, i, k)];
                const raw_bound_t b = D[entryIndex(dim, k, j)];
                if (a == RAW_INF || b == RAW_INF) {
                    continue;
                }
                // Raw bounds are 2c + 1 for <= and 2c for <, so a low bit set in either operand is
                // taken off once: <=2 and <=1 give 5 + 3 - 1 = 7, which is <=3, while <2 and <=1
                // give 4 + 3 - 1 = 6, which is <3.
                const int64_t sum = int64_t{a} + b - ((a | b) & 1);
                if (sum < D[entryIndex(dim, i, j)]) {
                    D[entryIndex(dim, i, j)] = static_cast<raw_bound_t>(sum);
                }
            }
        }
    }
    for (uint32_t i = 0; i < dim; ++i) {
        if (D[entryIndex(dim, i, i)] < LE_ZERO) {
            return false;
        }
    }
    return true;
}

Matrix canonicalZone(RandomZones& random, uint32_t dim)
{
    Matrix D = random.aroundPoint(random.point(dim, 3), 2, 0.4);
    // The result can be ignored: the sampled point satisfies every entry, so the zone is not
    // empty.
    referenceClose(D, dim);
    return D;
}

bool contains(const raw_bound_t* D, uint32_t dim, const Point& p, int64_t scale)
{
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const raw_bound_t b = D[entryIndex(dim, i, j)];
            if (b == RAW_INF) {
                continue;
            }
            const int64_t difference = p[i] - p[j];
            const int64_t limit = int64_t{boundConstant(b)} * scale;
            // With scale 4 a constant of 3 gives the limit 12: a difference of 12 passes <=3 but
            // fails <3.
            if (isStrict(b) ? difference >= limit : difference > limit) {
                return false;
            }
        }
    }
    return true;
}

void Grid::forEach(const std::function<bool(const Point&)>& visit) const
{
    Point p(dim, 0);
    const int64_t top = maxValue * scale;
    while (true) {
        if (!visit(p)) {
            return;
        }
        // Counts like an odometer: a clock that would pass top falls back to 0 and carries into
        // the next one. Clock 0 is left at 0, so dimension 1 gets a single visit.
        uint32_t i = 1;
        while (i < dim && p[i] + step > top) {
            p[i] = 0;
            ++i;
        }
        if (i >= dim) {
            return;
        }
        p[i] += step;
    }
}

bool anyPoint(const Grid& grid, const raw_bound_t* D)
{
    bool found = false;
    grid.forEach([&](const Point& p) {
        found = contains(D, grid.dim, p, grid.scale);
        return !found;
    });
    return found;
}

bool pointsIncluded(const Grid& grid, const raw_bound_t* A, const raw_bound_t* B)
{
    bool included = true;
    grid.forEach([&](const Point& p) {
        included = !contains(A, grid.dim, p, grid.scale) || contains(B, grid.dim, p, grid.scale);
        return included;
    });
    return included;
}

std::string show(const raw_bound_t* D, uint32_t dim)
{
    std::ostringstream out;
    out << '\n';
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            printBound(out, D[entryIndex(dim, i, j)]) << '\t';
        }
        out << '\n';
    }
    return out.str();
}

uint32_t dimensionOf(const Matrix& D)
{
    return static_cast<uint32_t>(std::lround(std::sqrt(static_cast<double>(D.size()))));
}

}  // namespace dbm::testing
