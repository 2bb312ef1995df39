#include "dbm/extrapolation.h"

#include "dbm/transform.h"

#include "tests/dbm/support/zone_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace dbm {
namespace {

using namespace testing;

using Constants = std::vector<int32_t>;

class ExtrapolationTest : public ZoneTest
{
protected:
    /// Per-clock constants in [-1, 4], inactive now and then; entry 0 is 0.
    Constants constants(uint32_t dim)
    {
        Constants c(dim, 0);
        for (uint32_t i = 1; i < dim; ++i) {
            c[i] = random.chance(0.15) ? -CONST_INF : random.uniform(-1, 4);
        }
        return c;
    }

};

struct Extrapolated
{
    Matrix max;
    Matrix maxDiagonal;
    Matrix lu;
    Matrix luDiagonal;
};

Extrapolated extrapolateAll(const Matrix& D, uint32_t dim, const Constants& lower, const Constants& upper)
{
    Constants max(dim);
    for (uint32_t i = 0; i < dim; ++i) {
        max[i] = std::max(lower[i], upper[i]);
    }
    Extrapolated e{D, D, D, D};
    dbm_extrapolate_max(e.max.data(), dim, max.data());
    dbm_extrapolate_max_diagonal(e.maxDiagonal.data(), dim, max.data());
    dbm_extrapolate_lu(e.lu.data(), dim, lower.data(), upper.data());
    dbm_extrapolate_lu_diagonal(e.luDiagonal.data(), dim, lower.data(), upper.data());
    return e;
}

TEST_F(ExtrapolationTest, ResultsGrowTheZoneInTheirOrder)
{
    for (uint32_t dim = 1; dim <= 7; ++dim) {
        for (int round = 0; round < 120; ++round) {
            const Matrix D = zone(dim);
            const Constants lower = constants(dim);
            const Constants upper = constants(dim);
            const Extrapolated e = extrapolateAll(D, dim, lower, upper);
            const std::string context = show(D, dim);
            // Coarser by construction: M before M+, M before LU before LU+.
            const std::pair<const Matrix*, const Matrix*> chain[] = {
                {&D, &e.max}, {&e.max, &e.maxDiagonal}, {&e.max, &e.lu}, {&e.lu, &e.luDiagonal}};
            for (const auto& [inner, outer] : chain) {
                EXPECT_TRUE(dbm_check_invariants(outer->data(), dim)) << context << show(*outer, dim);
                EXPECT_TRUE(dbm_included_in(inner->data(), outer->data(), dim)) << context << show(*outer, dim);
            }
            // With one constant for both sides the diagonal forms agree.
            Matrix luSame = D;
            Matrix maxSame = D;
            dbm_extrapolate_lu_diagonal(luSame.data(), dim, upper.data(), upper.data());
            dbm_extrapolate_max_diagonal(maxSame.data(), dim, upper.data());
            EXPECT_EQ(luSame, maxSame) << context;
        }
    }
}

TEST_F(ExtrapolationTest, ConstantsAboveTheZoneChangeNothing)
{
    for (uint32_t dim = 2; dim <= 6; ++dim) {
        for (int round = 0; round < 50; ++round) {
            const Matrix D = zone(dim);
            const Constants big(dim, 6);
            const Extrapolated e = extrapolateAll(D, dim, big, big);
            EXPECT_EQ(e.max, D);
            EXPECT_EQ(e.maxDiagonal, D);
            EXPECT_EQ(e.lu, D);
            EXPECT_EQ(e.luDiagonal, D);
        }
    }
}

/// Region equivalence for maximal constants m: the same integer parts and
/// zero fractions below the constants and the same order of fractions among
/// clocks below their constants (values in units of 1/scale).
bool regionEquivalent(const Point& p, const Point& q, const Constants& m, int64_t scale)
{
    const uint32_t dim = static_cast<uint32_t>(p.size());
    const auto above = [&](const Point& v, uint32_t i) { return m[i] == -CONST_INF || v[i] > int64_t{m[i]} * scale; };
    for (uint32_t i = 1; i < dim; ++i) {
        if (above(p, i) != above(q, i)) {
            return false;
        }
        if (!above(p, i) && (p[i] / scale != q[i] / scale || (p[i] % scale == 0) != (q[i] % scale == 0))) {
            return false;
        }
    }
    for (uint32_t i = 1; i < dim; ++i) {
        for (uint32_t j = 1; j < dim; ++j) {
            if (!above(p, i) && !above(p, j) && (p[i] % scale <= p[j] % scale) != (q[i] % scale <= q[j] % scale)) {
                return false;
            }
        }
    }
    return true;
}

/// Whether q simulates p for the lower and upper constants: clock by clock
/// the same value, or q lower but still above the lower constant, or q higher
/// while p is already above the upper constant (values in units of 1/scale).
bool simulatesUnderLowerUpper(const Point& q, const Point& p, const Constants& lower, const Constants& upper,
                              int64_t scale)
{
    const auto above = [scale](int64_t v, int32_t c) { return c == -CONST_INF || v > int64_t{c} * scale; };
    for (std::size_t x = 1; x < p.size(); ++x) {
        if (p[x] != q[x] && !(q[x] < p[x] && above(q[x], lower[x])) && !(p[x] < q[x] && above(p[x], upper[x]))) {
            return false;
        }
    }
    return true;
}

TEST_F(ExtrapolationTest, ExtrapolationsAddOnlyPointsThatTheZoneCovers)
{
    // Every point that an M-extrapolation adds is region-equivalent to a point
    // of the zone, and every point that an LU-extrapolation adds is simulated
    // by one, so no reachable behaviour is invented.
    for (uint32_t dim = 2; dim <= 3; ++dim) {
        const Grid grid = Grid::regions(dim, 6);
        // Half the grid step, so that a witness strictly between a point and a
        // constant exists.
        const Grid witnesses{dim, grid.scale, grid.step / 2, 10};
        for (int round = 0; round < 150; ++round) {
            // Delayed zones are what the engine extrapolates most.
            Matrix D = zone(dim);
            if (round % 2 == 0) {
                dbm_delay(D.data(), dim);
            }
            const Constants lower = constants(dim);
            const Constants upper = constants(dim);
            Constants m(dim);
            for (uint32_t i = 0; i < dim; ++i) {
                m[i] = std::max(lower[i], upper[i]);
            }
            const Extrapolated e = extrapolateAll(D, dim, lower, upper);
            std::vector<Point> inside;
            witnesses.forEach([&](const Point& q) {
                if (contains(D.data(), dim, q, grid.scale)) {
                    inside.push_back(q);
                }
                return true;
            });
            const auto byRegions = [&](const Point& q, const Point& p) { return regionEquivalent(p, q, m, grid.scale); };
            const auto bySimulation = [&](const Point& q, const Point& p) {
                return simulatesUnderLowerUpper(q, p, lower, upper, grid.scale);
            };
            const struct
            {
                const char* name;
                const Matrix* result;
                std::function<bool(const Point&, const Point&)> covers;
            } results[] = {{"max", &e.max, byRegions},
                           {"max diagonal", &e.maxDiagonal, byRegions},
                           {"lu", &e.lu, bySimulation},
                           {"lu diagonal", &e.luDiagonal, bySimulation}};
            for (const auto& r : results) {
                grid.forEach([&](const Point& p) {
                    if (contains(r.result->data(), dim, p, grid.scale)) {
                        const bool covered =
                            std::any_of(inside.begin(), inside.end(), [&](const Point& q) { return r.covers(q, p); });
                        EXPECT_TRUE(covered) << r.name << show(D, dim) << show(*r.result, dim) << p[1];
                        return covered;
                    }
                    return true;
                });
            }
        }
    }
}

TEST(ExtrapolationExamples, InactiveClocks)
{
    // x1 in [1, 3], x2 in [2, 4], x2 - x1 <= 2.
    Matrix D{1, le(-1), le(-2), le(3), 1, le(1), le(4), le(2), 1};
    ASSERT_TRUE(dbm_close_all(D.data(), 3));

    // Only the reference clock is compared: all non-negative valuations.
    const Constants onlyReference{0, -CONST_INF, -CONST_INF};
    Matrix all = D;
    dbm_extrapolate_max(all.data(), 3, onlyReference.data());
    EXPECT_TRUE(dbm_is_unconstrained(all.data(), 3));

    // Nothing compared at all: the upper bounds stay and every other entry of
    // a row takes its column-0 value.
    const Constants none{-CONST_INF, -CONST_INF, -CONST_INF};
    Matrix upper = D;
    dbm_extrapolate_max(upper.data(), 3, none.data());
    const raw_bound_t u1 = D[entryIndex(3, 1, 0)];
    const raw_bound_t u2 = D[entryIndex(3, 2, 0)];
    EXPECT_EQ(upper, (Matrix{1, 1, 1, u1, 1, u1, u2, u2, 1}));
}

TEST(ExtrapolationExamples, ClockAboveItsConstant)
{
    // x1 >= 5 with constant 3: the lower bound becomes x1 > 3 before the
    // closure and, in the diagonal form, x1 loses every other bound.
    Matrix D{1, le(-5), le(-1), le(7), 1, le(6), le(2), le(-3), 1};
    ASSERT_TRUE(dbm_close_all(D.data(), 3));
    const Constants m{0, 3, 10};
    Matrix plain = D;
    dbm_extrapolate_max(plain.data(), 3, m.data());
    EXPECT_EQ(plain[1], le(-4));  // x1 > 3 closed with x2 >= 1 and x1 - x2 >= 3
    EXPECT_EQ(plain[entryIndex(3, 1, 0)], RAW_INF);
    Matrix diagonal = D;
    dbm_extrapolate_max_diagonal(diagonal.data(), 3, m.data());
    EXPECT_EQ(diagonal[1], ls(-3));
    EXPECT_EQ(diagonal[entryIndex(3, 1, 2)], RAW_INF);
    EXPECT_EQ(diagonal[entryIndex(3, 2, 1)], ls(-1));  // re-derived through x2 <= 2 and x1 > 3
    EXPECT_EQ(diagonal[entryIndex(3, 2, 0)], D[entryIndex(3, 2, 0)]);
}

/// The extrapolations as first written: the loosening rules followed by the
/// closure through every active pivot.
raw_bound_t referenceLowerBoundAbove(int32_t m)
{
    return m >= 0 ? boundLess(-m) : LE_ZERO;
}

void referencePlain(raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    if (dim < 2) {
        return;
    }
    bool changed = false;
    for (uint32_t i = 1; i < dim; ++i) {
        if (boundConstant(D[i]) < -upper[i]) {
            D[i] = referenceLowerBoundAbove(upper[i]);
            changed |= upper[i] != -CONST_INF;
        }
    }
    for (uint32_t j = 1; j < dim; ++j) {
        raw_bound_t* row = D + entryIndex(dim, j, 0);
        for (uint32_t i = 0; i < dim; ++i) {
            if (i == j) {
                continue;
            }
            if (upper[i] == -CONST_INF) {
                // Column 0 comes first, so this is the already treated upper bound.
                row[i] = row[0];
                continue;
            }
            const int32_t k = boundConstant(row[i]);
            if (k > lower[j] && row[i] != RAW_INF) {
                row[i] = RAW_INF;
                changed |= lower[j] != -CONST_INF;
            } else if (k < -upper[i]) {
                row[i] = boundLess(-upper[i]);
                changed = true;
            }
        }
    }
    if (changed) {
        dbm_close_skip_inactive(D, dim, lower, upper);
    }
}

void referenceMaxDiagonal(raw_matrix D, uint32_t dim, const int32_t* max)
{
    if (dim < 2) {
        return;
    }
    bool changed = false;
    for (uint32_t i = 1; i < dim; ++i) {
        raw_bound_t* row = D + entryIndex(dim, i, 0);
        if (boundConstant(D[i]) < -max[i]) {
            // x_i is above its constant everywhere: it keeps only that fact.
            row[0] = RAW_INF;
            D[i] = referenceLowerBoundAbove(max[i]);
            for (uint32_t j = 1; j < dim; ++j) {
                if (j != i) {
                    row[j] = RAW_INF;
                    raw_bound_t& toI = D[entryIndex(dim, j, i)];
                    changed |= toI != RAW_INF;
                    toI = RAW_INF;
                }
            }
            continue;
        }
        for (uint32_t j = 0; j < dim; ++j) {
            if (j != i && row[j] != RAW_INF && boundConstant(row[j]) > max[i]) {
                row[j] = RAW_INF;
                changed = true;
            }
        }
    }
    if (changed) {
        dbm_close_skip_inactive(D, dim, max, max);
    }
}

void referenceLuDiagonal(raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    if (dim < 2) {
        return;
    }
    bool changed = false;
    for (uint32_t i = 1; i < dim; ++i) {
        raw_bound_t* row = D + entryIndex(dim, i, 0);
        const bool aboveLower = boundConstant(D[i]) < -lower[i];
        for (uint32_t j = 0; j < dim; ++j) {
            if (j == i) {
                continue;
            }
            if (aboveLower) {
                row[j] = RAW_INF;
            } else if (boundConstant(row[j]) > lower[i] || boundConstant(D[j]) < -upper[j]) {
                changed |= row[j] != RAW_INF;
                row[j] = RAW_INF;
            }
        }
    }
    for (uint32_t j = 1; j < dim; ++j) {
        if (boundConstant(D[j]) < -upper[j]) {
            D[j] = referenceLowerBoundAbove(upper[j]);
        }
    }
    if (changed) {
        dbm_close_skip_inactive(D, dim, lower, upper);
    }
}

TEST_F(ExtrapolationTest, ClosingOnlyTheLoosenedRowsEqualsTheFullClosure)
{
    for (uint32_t dim : {2u, 3u, 5u, 8u, 9u, 13u, 16u, 17u, 33u, 40u}) {
        for (int round = 0; round < (dim > 13 ? 15 : 80); ++round) {
            const Matrix D = zone(dim);
            const Constants lower = constants(dim);
            const Constants upper = constants(dim);
            Constants max(dim);
            for (uint32_t i = 0; i < dim; ++i) {
                max[i] = std::max(lower[i], upper[i]);
            }
            const Extrapolated e = extrapolateAll(D, dim, lower, upper);
            Extrapolated expected{D, D, D, D};
            referencePlain(expected.max.data(), dim, max.data(), max.data());
            referenceMaxDiagonal(expected.maxDiagonal.data(), dim, max.data());
            referencePlain(expected.lu.data(), dim, lower.data(), upper.data());
            referenceLuDiagonal(expected.luDiagonal.data(), dim, lower.data(), upper.data());
            const std::string context = show(D, dim);
            EXPECT_EQ(e.max, expected.max) << context;
            EXPECT_EQ(e.maxDiagonal, expected.maxDiagonal) << context;
            EXPECT_EQ(e.lu, expected.lu) << context;
            EXPECT_EQ(e.luDiagonal, expected.luDiagonal) << context;
        }
    }
}

TEST_F(ExtrapolationTest, SkippingInactivePivotsEqualsFullClosureWhenAllAreActive)
{
    for (uint32_t dim = 1; dim <= 6; ++dim) {
        for (int round = 0; round < 50; ++round) {
            Matrix D = random.aroundPoint(random.point(dim, 3), 2, 0.4);
            Matrix expected = D;
            ASSERT_TRUE(referenceClose(expected, dim));
            const Constants active(dim, 1);
            dbm_close_skip_inactive(D.data(), dim, active.data(), active.data());
            EXPECT_EQ(D, expected);
        }
    }
}

}  // namespace
}  // namespace dbm
