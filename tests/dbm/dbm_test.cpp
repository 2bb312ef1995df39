/*
 * Checks the raw matrix operations against slower references and hand-worked matrices. Entry (i,
 * j) of a row-major matrix bounds x_i - x_j, with index 0 standing for the constant zero; a bound
 * is stored as twice its constant, plus 1 when it is non-strict, so a smaller number is a tighter
 * bound. The random tests draw zones, run an operation on a copy and compare it with entrywise
 * minima followed by a full closure, or with sampled points. When the result is empty they check
 * the returned false and at times the -1 in the first entry, but not the remaining entries.
 */
#include "dbm/dbm.h"

#include "dbm/kernel_level.h"
#include "dbm/transform.h"

#include "tests/dbm/support/zone_test.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

namespace dbm {
namespace {

using namespace testing;

/// Random canonical zones within [0, 5] and random constraints on them.
class RawDbmTest : public ZoneTest
{
protected:
    /// A random constraint on D: mostly one that tightens it, sometimes one
    /// that empties it or changes nothing.
    diff_constraint_t constraint(const Matrix& D, uint32_t dim)
    {
        const uint32_t i = static_cast<uint32_t>(random.uniform(0, static_cast<int32_t>(dim) - 1));
        uint32_t j = static_cast<uint32_t>(random.uniform(0, static_cast<int32_t>(dim) - 1));
        // A bound of a clock against itself is avoided by moving j on, so i = j = 2 in dimension 3
        // gives j = 0. Dimension 1 has only the entry (0,0) and keeps it.
        if (dim > 1 && j == i) {
            j = (i + 1) % dim;
        }
        const raw_bound_t current = D[entryIndex(dim, i, j)];
        const int32_t opposite = boundConstant(D[entryIndex(dim, j, i)]);
        const int32_t high = current == RAW_INF ? maxValue : boundConstant(current) + 1;
        // The range reaches from the point where the new bound meets the opposite one up to one
        // above the current bound. With x1 in [1, 3] and the entry (1,0), opposite is -1 and the
        // constants run from 1 to 4: <1 empties the zone and <=4 changes nothing. An infinite
        // opposite bound gives a huge negative value, which -maxValue replaces.
        const int32_t low = std::min(high, std::max(-maxValue, -opposite));
        // Lower bounds of the zone language are never looser than <=0.
        raw_bound_t b = random.bound(low, high);
        return {i, j, i == 0 ? std::min(b, LE_ZERO) : b};
    }

    /// A zone of few bounds, so that a large dimension still leaves room to
    /// tighten without emptying it.
    Matrix sparseZone(uint32_t dim)
    {
        Matrix D = random.aroundPoint(random.point(dim, 3), 3, 0.05);
        // The operations under test repair a matrix that is already closed, so the random bounds
        // have to be closed before the zone is handed out.
        referenceClose(D, dim);
        return D;
    }

    /// The reference result of a series of constraints: entrywise minima, then
    /// the reference closure.
    static bool expectedAfter(Matrix& D, uint32_t dim, const std::vector<diff_constraint_t>& constraints)
    {
        for (const diff_constraint_t& c : constraints) {
            // Taking minima makes the order of the constraints and repeats on one entry
            // irrelevant: x1 <= 3 and x1 < 3 are 7 and 6, and 6 stays. On a false result D is not
            // meant for comparison.
            raw_bound_t& entry = D[entryIndex(dim, c.i, c.j)];
            entry = std::min(entry, c.bound);
        }
        return referenceClose(D, dim);
    }

};

TEST(BoundTest, EncodingAndArithmetic)
{
    struct Case
    {
        const char* what;
        // The wide signed type lets raw bounds, plain constants and truth values share one table.
        int64_t actual;
        int64_t expected;
    };
    const Case cases[] = {
        {"<=5", le(5), 11},
        {"<-2", ls(-2), -4},
        {"<=0", le(0), LE_ZERO},
        {"<0", ls(0), LS_ZERO},
        {"constant of <=-3", boundConstant(le(-3)), -3},
        {"constant of RAW_INF", boundConstant(RAW_INF), CONST_INF},
        {"strict <3", isStrict(ls(3)), 1},
        {"strict <=3", isStrict(le(3)), 0},
        {"not <=5 is <-5", boundNegation(le(5)), ls(-5)},
        {"not <5 is <=-5", boundNegation(ls(5)), le(-5)},
        {"<=2 + <=3", boundSum(le(2), le(3)), le(5)},
        {"<=2 + <3", boundSum(le(2), ls(3)), ls(5)},
        {"<-2 + <-3", boundSum(ls(-2), ls(-3)), ls(-5)},
        {"<=3 against <=-3", boundsContradict(le(3), le(-3)), 0},
        {"<=3 against <-3", boundsContradict(le(3), ls(-3)), 1},
        {"<3 against <=-3", boundsContradict(ls(3), le(-3)), 1},
        {"MAX_CONSTANT in range", boundInRange(le(MAX_CONSTANT)), 1},
        {"-MAX_CONSTANT in range", boundInRange(ls(-MAX_CONSTANT)), 1},
        {"above MAX_CONSTANT", boundInRange(le(MAX_CONSTANT + 1)), 0},
        {"RAW_INF in range", boundInRange(RAW_INF), 1},
    };
    // One strict operand makes a sum strict: <=2 and <3 are 5 and 6, and their sum <5 is 10.
    // Opposite bounds contradict at equal constants only if one is strict, since x <= 3 and -x <=
    // -3 still leave x = 3.
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.what;
    }
}

TEST(DimensionTest, RefusesDimensionsBeyondTheHeaderField)
{
    EXPECT_EQ(checkDimension(1), 1u);
    EXPECT_EQ(checkDimension(MAX_DIMENSION), MAX_DIMENSION);
    EXPECT_THROW(checkDimension(MAX_DIMENSION + 1), std::length_error);
    // 2^32 would become 0 if it were cut to 32 bits before the test, so the check has to see the
    // full 64-bit value.
    EXPECT_THROW(checkDimension(uint64_t{1} << 32), std::length_error);
}

TEST(RawDbmTests, ConstructionAndShapeTests)
{
    Matrix D(9);
    dbm_set_unconstrained(D.data(), 3);
    // The first row and the diagonal are <=0, stored as 1, and everything else is infinite: clocks
    // are not negative and have no other bound.
    EXPECT_EQ(D, (Matrix{1, 1, 1, RAW_INF, 1, RAW_INF, RAW_INF, RAW_INF, 1}));
    EXPECT_TRUE(dbm_is_unconstrained(D.data(), 3));
    EXPECT_TRUE(dbm_no_upper_bounds(D.data(), 3));
    EXPECT_TRUE(dbm_lower_bounds_zero(D.data(), 3));
    EXPECT_TRUE(dbm_check_invariants(D.data(), 3));
    EXPECT_TRUE(dbm_diagonal_nonpositive(D.data(), 3));
    EXPECT_FALSE(dbm_diagonal_negative(D.data(), 3));

    Matrix unit(1);
    dbm_set_unconstrained(unit.data(), 1);
    EXPECT_EQ(unit, Matrix{LE_ZERO});
    EXPECT_TRUE(dbm_is_unconstrained(unit.data(), 1));
    EXPECT_TRUE(dbm_no_upper_bounds(unit.data(), 1));
    EXPECT_TRUE(dbm_lower_bounds_zero(unit.data(), 1));

    // x1 <= 4, x2 > 1 (x2 unbounded above).
    Matrix E{1, 1, ls(-1), le(4), 1, RAW_INF, RAW_INF, RAW_INF, 1};
    ASSERT_TRUE(dbm_close_all(E.data(), 3));
    EXPECT_FALSE(dbm_is_unconstrained(E.data(), 3));
    EXPECT_FALSE(dbm_no_upper_bounds(E.data(), 3));
    EXPECT_FALSE(dbm_lower_bounds_zero(E.data(), 3));
    E[entryIndex(3, 1, 2)] = ls(-9);  // makes 0 -> 1 -> 2 tighter than (0,2)
    EXPECT_FALSE(dbm_check_closed(E.data(), 3));
    // Index 4 is the diagonal entry (1,1). The raw value 3 means <=1, which is above the permitted
    // <=0; the raw value 0 below means <0, which no point satisfies.
    E[4] = 3;
    EXPECT_FALSE(dbm_diagonal_nonpositive(E.data(), 3));
    E[4] = 0;
    EXPECT_TRUE(dbm_diagonal_negative(E.data(), 3));
    EXPECT_FALSE(dbm_check_invariants(E.data(), 3));
}

TEST_F(RawDbmTest, FullClosureAgreesWithReferenceAndPoints)
{
    for (uint32_t dim = 1; dim <= 6; ++dim) {
        const Grid grid = Grid::regions(dim, maxValue);
        for (int round = 0; round < 150; ++round) {
            const Matrix original = random.arbitrary(dim, -2, maxValue, 0.5);
            Matrix D = original;
            Matrix expected = original;
            const bool nonEmpty = dbm_close_all(D.data(), dim);
            ASSERT_EQ(nonEmpty, referenceClose(expected, dim)) << show(original, dim);
            if (nonEmpty) {
                EXPECT_EQ(D, expected) << show(original, dim);
                EXPECT_TRUE(dbm_check_invariants(D.data(), dim));
            } else {
                // The raw value -1 reads as x0 - x0 <= -1, which cannot hold, so the first entry
                // alone marks the matrix as empty.
                EXPECT_EQ(D[0], -1);
            }
            // Sampling points of the unclosed matrix is a check that does not rest on shortest
            // paths, unlike the two closures. It stops at dimension 4 because the number of grid
            // points grows exponentially with the number of clocks.
            if (dim <= 4) {
                EXPECT_EQ(nonEmpty, testing::anyPoint(grid, original.data())) << show(original, dim);
            }
        }
    }
    Matrix emptyUnit{-1};
    EXPECT_FALSE(dbm_close_all(emptyUnit.data(), 1));
}

TEST_F(RawDbmTest, FullClosureResetsDiagonalsAboveZero)
{
    // A bound x_i - x_i <= c with c >= 0 holds everywhere, so it reads as <=0.
    const struct
    {
        const char* what;
        Matrix input;
        bool nonEmpty;
        // Apart from the diagonal, an expected matrix differs from its input only where a path is
        // shorter. In the positive cycle case the infinite (2,0) becomes <=1 + <=1 = <=2 by way of
        // clock 1.
        Matrix expected;
    } cases[] = {
        {"x1 > 2 with (1,1) = <=2", {le(0), ls(-2), RAW_INF, le(2)}, true, {le(0), ls(-2), RAW_INF, le(0)}},
        {"dimension 1 above <=0", {le(3)}, true, {le(0)}},
        {"(0,0) above <=0", {ls(4), le(0), le(5), le(0)}, true, {le(0), le(0), le(5), le(0)}},
        {"a positive cycle through (1,1)", {le(0), le(0), le(0), le(1), le(7), le(1), RAW_INF, le(1), le(0)}, true,
         {le(0), le(0), le(0), le(1), le(0), le(1), le(2), le(1), le(0)}},
        {"a diagonal below <=0 stays empty", {le(0), le(0), le(3), ls(0)}, false, {}},
        {"above <=0 beside a contradiction", {le(5), ls(-3), le(2), le(0)}, false, {}},
    };
    for (const auto& c : cases) {
        Matrix D = c.input;
        const uint32_t dim = dimensionOf(D);
        ASSERT_EQ(dbm_close_all(D.data(), dim), c.nonEmpty) << c.what;
        if (c.nonEmpty) {
            EXPECT_EQ(D, c.expected) << c.what << show(D, dim);
            EXPECT_TRUE(dbm_check_invariants(D.data(), dim)) << c.what;
        } else {
            EXPECT_EQ(D[0], -1) << c.what;
        }
    }
    // Raising diagonal entries of random matrices changes no closure.
    for (uint32_t dim = 1; dim <= 5; ++dim) {
        for (int round = 0; round < 50; ++round) {
            const Matrix original = random.arbitrary(dim, -2, maxValue, 0.5);
            Matrix raised = original;
            for (uint32_t i = 0; i < dim; ++i) {
                if (random.chance(0.5)) {
                    // Setting the lowest bit makes the bound non-strict. Without it a drawn <0,
                    // stored as 0, would be a negative diagonal entry and empty the zone; with it
                    // the entry becomes 1, which is <=0.
                    raised[entryIndex(dim, i, i)] = random.bound(0, maxValue) | 1;
                }
            }
            Matrix expected = original;
            const bool nonEmpty = dbm_close_all(expected.data(), dim);
            ASSERT_EQ(dbm_close_all(raised.data(), dim), nonEmpty) << show(original, dim);
            if (nonEmpty) {
                EXPECT_EQ(raised, expected) << show(original, dim);
            }
        }
    }
}

TEST_F(RawDbmTest, DelayWithinUpperBoundsEqualsDelayThenFullClosure)
{
    // The kernel level outlives this test, so the initial one is remembered and set again after
    // the loop.
    const KernelLevel initial = kernelLevel();
    for (KernelLevel level : {KernelLevel::PORTABLE, KernelLevel::AVX2, KernelLevel::AVX512}) {
        // A level that cannot be selected is skipped, so how many of the three are exercised
        // depends on where the test runs.
        if (!setKernelLevel(level)) {
            continue;
        }
        // The dimensions lie on both sides of 8, 16 and 64, where rows just fill a block or spill
        // into the next, so the handling of partial blocks is covered too.
        for (uint32_t dim : {2u, 3u, 5u, 8u, 9u, 16u, 17u, 33u, 64u, 65u}) {
            for (int round = 0; round < (dim <= 8 ? 150 : 40); ++round) {
                const Matrix D = dim <= 8 ? zone(dim) : sparseZone(dim);
                // Bounds above and below the zone's own upper bounds, a clock
                // at times twice, some contradicting the clock's lower bound.
                std::vector<uint32_t> clocks;
                std::vector<raw_bound_t> bounds;
                // With n = 0 the call has no bounds to apply and must equal a plain delay.
                const int n = random.uniform(0, static_cast<int32_t>(std::min(dim - 1, 6u)));
                for (int k = 0; k < n; ++k) {
                    const uint32_t c = static_cast<uint32_t>(random.uniform(1, static_cast<int32_t>(dim) - 1));
                    clocks.push_back(c);
                    // D[c] is the entry (0, c), the negated lower bound of the clock. For x_c >= 2
                    // it is <=-2 and the constants start at 1, so some bounds fall below the zone
                    // and empty it. They go up to maxValue + 2, beyond the zone's own upper
                    // bounds.
                    bounds.push_back(random.bound(std::max(0, -boundConstant(D[c]) - 1), maxValue + 2));
                }
                // The full closure stops at the first negative cycle, before
                // sums along it could outgrow the range.
                Matrix expected = D;
                // The delay has to come first because it removes the upper bounds. Applied after
                // the minima, it would throw away the very bounds that are to limit it.
                dbm_delay(expected.data(), dim);
                for (std::size_t k = 0; k < clocks.size(); ++k) {
                    raw_bound_t& entry = expected[entryIndex(dim, clocks[k], 0)];
                    entry = std::min(entry, bounds[k]);
                }
                const bool nonEmpty = dbm_close_all(expected.data(), dim);
                Matrix applied = D;
                ASSERT_EQ(dbm_delay_within(applied.data(), dim, clocks.data(), bounds.data(),
                                           static_cast<uint32_t>(clocks.size())),
                          nonEmpty)
                    << show(D, dim);
                if (nonEmpty) {
                    EXPECT_EQ(applied, expected) << show(D, dim);
                } else {
                    EXPECT_EQ(applied[0], -1);
                }
            }
        }
    }
    setKernelLevel(initial);
}

TEST_F(RawDbmTest, IncrementalRepairsEqualFullClosure)
{
    // 9 to 16 take the two-block rows; 33 and 40 put marks into the second
    // word of the clock bit array.
    for (uint32_t dim : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 12u, 16u, 17u, 33u, 40u}) {
        const int rounds = dim <= 8 ? 150 : 40;
        for (int round = 0; round < rounds; ++round) {
            const Matrix D = dim <= 8 ? zone(dim) : sparseZone(dim);
            std::vector<diff_constraint_t> constraints;
            const int n = random.uniform(1, 4);
            for (int k = 0; k < n; ++k) {
                constraints.push_back(constraint(D, dim));
            }
            Matrix expected = D;
            const bool nonEmpty = expectedAfter(expected, dim, constraints);
            const std::string context = show(D, dim);

            Matrix applied = D;
            ASSERT_EQ(dbm_apply_constraints(applied.data(), dim, constraints.data(), constraints.size()), nonEmpty)
                << context;
            if (nonEmpty) {
                EXPECT_EQ(applied, expected) << context;
            }

            // The same through a clock table that reverses the clock numbers.
            std::vector<uint32_t> table(dim);
            // Filling from the back gives {3, 2, 1, 0} for dimension 4. A constraint on clock 1 is
            // renumbered to 2 below, and table[2] leads back to 1, so the mapped call has to reach
            // the same matrix. Index 0 is moved as well, which shows that the table is applied to
            // it too.
            std::iota(table.rbegin(), table.rend(), 0u);
            std::vector<diff_constraint_t> renumbered = constraints;
            for (diff_constraint_t& c : renumbered) {
                c.i = dim - 1 - c.i;
                c.j = dim - 1 - c.j;
            }
            Matrix mapped = D;
            ASSERT_EQ(dbm_apply_constraints_mapped(mapped.data(), dim, table.data(), renumbered.data(), n), nonEmpty);
            if (nonEmpty) {
                EXPECT_EQ(mapped, expected) << context;
            }

            // Tightenings with marks, then the marked closure.
            Matrix marked = D;
            // One bit per clock, all clear at the start. The tightenings set bits for the clocks
            // they touch, and the marked closure relies on them to know what to repair.
            std::vector<uint32_t> marks(bitWords(dim), 0);
            bool consistent = true;
            for (const diff_constraint_t& c : constraints) {
                // Tightening leaves the matrix unclosed, so its test of opposite entries can miss
                // a contradiction along a longer cycle; dbm_close_marked has to find those. The &&
                // stops at the first failure, after which the matrix is not used any more.
                consistent = consistent && dbm_tighten_marked(marked.data(), dim, c.i, c.j, c.bound, marks.data());
            }
            consistent = consistent && dbm_close_marked(marked.data(), dim, marks.data());
            ASSERT_EQ(consistent, nonEmpty) << context;
            if (nonEmpty) {
                EXPECT_EQ(marked, expected) << context;
            }

            // One constraint at a time.
            Matrix single = D;
            bool singleResult = true;
            for (const diff_constraint_t& c : constraints) {
                singleResult = singleResult && dbm_constrain_entry(single.data(), dim, c.i, c.j, c.bound);
            }
            ASSERT_EQ(singleResult, nonEmpty) << context;
            if (nonEmpty) {
                EXPECT_EQ(single, expected) << context;
            } else {
                // Each repair keeps the matrix closed, so the pair test finds every contradiction.
                EXPECT_EQ(single[0], -1);
            }
        }
    }
}

TEST_F(RawDbmTest, FixClockEqualsClosureOfBothBounds)
{
    for (uint32_t dim = 2; dim <= 7; ++dim) {
        for (int round = 0; round < 100; ++round) {
            Matrix D = zone(dim);
            const uint32_t k = static_cast<uint32_t>(random.uniform(1, static_cast<int32_t>(dim) - 1));
            const int32_t v = random.uniform(0, maxValue);
            Matrix expected = D;
            // The value v is the pair x_k <= v at (k, 0) and -x_k <= -v at (0, k). It is drawn
            // without regard to the zone, so it may lie outside the clock's bounds and give an
            // empty result.
            const bool nonEmpty = expectedAfter(expected, dim, {{k, 0, le(v)}, {0, k, le(-v)}});
            Matrix fixed = D;
            ASSERT_EQ(dbm_fix_clock(fixed.data(), dim, k, v), nonEmpty) << show(D, dim) << k << "=" << v;
            if (nonEmpty) {
                EXPECT_EQ(fixed, expected) << show(D, dim);
            } else {
                EXPECT_EQ(fixed[0], -1);
            }
        }
    }
}

TEST_F(RawDbmTest, IntersectionsEqualClosureOfEntrywiseMinimum)
{
    for (uint32_t dim = 1; dim <= 7; ++dim) {
        for (int round = 0; round < 150; ++round) {
            const Matrix A = zone(dim);
            const Matrix B = zone(dim);
            Matrix expected(A.size());
            Matrix expectedRelaxed(A.size());
            for (std::size_t k = 0; k < A.size(); ++k) {
                expected[k] = std::min(A[k], B[k]);
                // Infinity has to stay exactly RAW_INF, so it bypasses the conversion. Relaxing
                // comes before the minimum and can turn an empty intersection into a non-empty
                // one: x1 < 3 and x1 >= 3 share no point, but their relaxed forms meet at x1 = 3.
                const raw_bound_t a = A[k] == RAW_INF ? RAW_INF : makeNonStrict(A[k]);
                const raw_bound_t b = B[k] == RAW_INF ? RAW_INF : makeNonStrict(B[k]);
                expectedRelaxed[k] = std::min(a, b);
            }
            const bool nonEmpty = referenceClose(expected, dim);
            const bool relaxedNonEmpty = referenceClose(expectedRelaxed, dim);

            Matrix D = A;
            ASSERT_EQ(dbm_intersect(D.data(), B.data(), dim), nonEmpty) << show(A, dim) << show(B, dim);
            if (nonEmpty) {
                EXPECT_EQ(D, expected);
            }
            // The quick test binds in one direction only. A false answer proves the intersection
            // empty, while a true answer may still turn out empty after closure.
            if (!dbm_may_intersect(A.data(), B.data(), dim)) {
                EXPECT_FALSE(nonEmpty);
            }
            Matrix R(A.size());
            ASSERT_EQ(dbm_intersect_relaxed(R.data(), A.data(), B.data(), dim), relaxedNonEmpty);
            if (relaxedNonEmpty) {
                EXPECT_EQ(R, expectedRelaxed) << show(A, dim) << show(B, dim);
            }
            Matrix self = A;
            EXPECT_TRUE(dbm_intersect(self.data(), A.data(), dim));
            EXPECT_EQ(self, A);
        }
    }
}

TEST_F(RawDbmTest, RelationsAgreeWithPointSampling)
{
    for (uint32_t dim = 2; dim <= 4; ++dim) {
        const Grid grid = Grid::regions(dim, maxValue);
        for (int round = 0; round < 150; ++round) {
            const Matrix A = zone(dim);
            // Related pairs are frequent: B is A under a constraint, a hull
            // with A, or an independent zone.
            Matrix B = zone(dim);
            switch (round % 3) {
            case 0: {
                Matrix tighter = A;
                const diff_constraint_t c = constraint(A, dim);
                // If the constraint empties the copy, B stays the independent zone drawn above,
                // because both operands have to be non-empty canonical zones.
                if (dbm_constrain_entry(tighter.data(), dim, c.i, c.j, c.bound)) {
                    B = tighter;
                }
                break;
            }
            case 1: dbm_hull_merge(B.data(), A.data(), dim); break;
            default: break;
            }
            const bool aInB = testing::pointsIncluded(grid, A.data(), B.data());
            const bool bInA = testing::pointsIncluded(grid, B.data(), A.data());
            // The two flags combine: both set means equal, none set means different. Inclusion of
            // points can stand in for the comparison of entries because each entry of a canonical
            // zone is the tightest bound its points allow.
            const relation_t expected = (aInB ? RELATION_SUBSET : 0) | (bInA ? RELATION_SUPERSET : 0);
            EXPECT_EQ(dbm_compare(A.data(), B.data(), dim), expected) << show(A, dim) << show(B, dim);
            EXPECT_EQ(dbm_included_in(A.data(), B.data(), dim), aInB);

            Matrix hull = A;
            dbm_hull_merge(hull.data(), B.data(), dim);
            // The entrywise maximum of two closed matrices is closed again, so the hull must pass
            // the invariants without another closure, and it has to contain both operands.
            EXPECT_TRUE(dbm_check_invariants(hull.data(), dim));
            EXPECT_TRUE(dbm_included_in(A.data(), hull.data(), dim));
            EXPECT_TRUE(dbm_included_in(B.data(), hull.data(), dim));
        }
    }
}

TEST_F(RawDbmTest, RelationScansDecideAtEveryEntry)
{
    // B is A with one entry tighter (and then another one looser), at every
    // position of the scan, in dimensions whose scans run past the first
    // entries into the blocks.
    for (uint32_t dim : {3u, 7u, 12u, 20u}) {
        const Matrix A = zone(dim);
        // The index of the final diagonal entry. The loop leaves out this one and entry 0 but
        // visits the inner diagonal, so B need not be canonical: the scans are tested purely as
        // comparisons of numbers.
        const std::size_t last = std::size_t{dim} * dim - 1;
        for (std::size_t k = 1; k < last; ++k) {
            Matrix B = A;
            // Two less in raw form lowers the constant by one and keeps the strictness, so <=3
            // becomes <=2. An infinite entry gets a finite bound, which is tighter in any case.
            B[k] = A[k] == RAW_INF ? le(maxValue) : A[k] - 2;
            EXPECT_EQ(dbm_compare(A.data(), B.data(), dim), RELATION_SUPERSET) << dim << " entry " << k;
            EXPECT_EQ(dbm_compare(B.data(), A.data(), dim), RELATION_SUBSET) << dim << " entry " << k;
            EXPECT_TRUE(dbm_included_in(B.data(), A.data(), dim)) << dim << " entry " << k;
            EXPECT_FALSE(dbm_included_in(A.data(), B.data(), dim)) << dim << " entry " << k;
            // After the tighter entry k, a scan must not settle on superset while a looser entry
            // can still turn up. The looser one is tried at the start, right behind k and near the
            // end. Infinite entries are left out since they cannot be loosened.
            for (std::size_t looser : {std::size_t{1}, k + 1, last - 1}) {
                if (looser == k || looser >= last || A[looser] == RAW_INF) {
                    continue;
                }
                Matrix C = B;
                C[looser] = A[looser] + 2;
                EXPECT_EQ(dbm_compare(A.data(), C.data(), dim), RELATION_DIFFERENT)
                    << dim << " entries " << k << ", " << looser;
                EXPECT_EQ(dbm_compare(C.data(), A.data(), dim), RELATION_DIFFERENT)
                    << dim << " entries " << k << ", " << looser;
            }
        }
    }
}

TEST(RawDbmExamples, ComparisonCases)
{
    // x1 in [1, 3] against x1 in [0, 3], [1, 2] and [2, 4].
    const Matrix a{1, le(-1), le(3), 1};
    const Matrix wider{1, le(0), le(3), 1};
    const Matrix narrower{1, le(-1), le(2), 1};
    const Matrix shifted{1, le(-2), le(4), 1};
    struct Case
    {
        const Matrix* first;
        const Matrix* second;
        relation_t expected;
    };
    const Case cases[] = {
        {&a, &a, RELATION_EQUAL},           {&wider, &a, RELATION_SUPERSET}, {&a, &wider, RELATION_SUBSET},
        {&a, &narrower, RELATION_SUPERSET}, {&a, &shifted, RELATION_DIFFERENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dbm_compare(c.first->data(), c.second->data(), 2), c.expected)
            << show(*c.first, 2) << show(*c.second, 2);
    }
    // Dimension 1 answers equal without reading the entries.
    const raw_bound_t x = 1;
    const raw_bound_t y = -7;
    EXPECT_EQ(dbm_compare(&x, &y, 1), RELATION_EQUAL);
    EXPECT_TRUE(dbm_included_in(&y, &x, 1));
    Matrix copy = a;
    EXPECT_EQ(dbm_compare(a.data(), copy.data(), 2), RELATION_EQUAL);

    // The quick test sees disjoint opposite bounds, not longer cycles.
    const Matrix above{1, ls(-3), RAW_INF, 1};
    // Here x1 <= 3 meets x1 > 3, and the strict side excludes the only shared value. The intervals
    // [1, 3] and [2, 4] of the next check overlap in [2, 3].
    EXPECT_FALSE(dbm_may_intersect(a.data(), above.data(), 2));
    EXPECT_TRUE(dbm_may_intersect(a.data(), shifted.data(), 2));
}

TEST(RawDbmExamples, RelationNames)
{
    const std::pair<relation_t, std::string> cases[] = {
        {0, "Different"}, {1, "Superset"}, {2, "Subset"}, {3, "Equal"}, {4, "Error"}, {0xffffffff, "Error"},
    };
    // The codes 0 to 3 are the combinations of the superset bit 1 and the subset bit 2; values
    // with higher bits have no meaning and give Error.
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(dbm_relation_name(code), name);
    }
}

TEST(RawDbmExamples, ConstraintsThatDoNotTightenChangeNothing)
{
    Matrix D{1, le(-1), ls(-2), le(3), 1, le(1), le(5), le(2), 1};
    ASSERT_TRUE(dbm_close_all(D.data(), 3));
    // The copy is taken after the closure, which itself changes an entry: (1,2) goes from <=1 to
    // <=3 + <-2 = <1. The constraints below are then equal to their entries or weaker, <=0 against
    // <-2 for instance.
    const Matrix before = D;
    const diff_constraint_t loose[] = {{1, 0, le(3)}, {2, 1, RAW_INF}, {0, 2, le(0)}};
    EXPECT_TRUE(dbm_apply_constraints(D.data(), 3, loose, 3));
    EXPECT_EQ(D, before);
    std::vector<uint32_t> marks(1, 0);
    EXPECT_TRUE(dbm_tighten_marked(D.data(), 3, 1, 0, le(3), marks.data()));
    // A bound that does not tighten must leave no mark, as there is nothing to repair.
    EXPECT_EQ(marks[0], 0u);
    // With a count of 0 the null pointer is a valid argument and the zone remains as it is.
    EXPECT_TRUE(dbm_apply_constraints(D.data(), 3, nullptr, 0));
    EXPECT_EQ(D, before);
}

TEST(RawDbmExamples, ContradictionStopsTheSeries)
{
    Matrix D(9);
    dbm_set_unconstrained(D.data(), 3);
    const diff_constraint_t constraints[] = {{1, 0, le(3)}, {0, 1, ls(-3)}, {2, 0, le(1)}};
    EXPECT_FALSE(dbm_apply_constraints(D.data(), 3, constraints, 3));
    EXPECT_EQ(D[0], -1);
    EXPECT_EQ(D[entryIndex(3, 2, 0)], RAW_INF);  // the third constraint was not applied

    Matrix unit{LE_ZERO};
    const diff_constraint_t negative{0, 0, ls(0)};
    // Even with no clocks a constraint can fail: 0 - 0 < 0 has no solution.
    EXPECT_FALSE(dbm_apply_constraints(unit.data(), 1, &negative, 1));

    Matrix marked(4);
    dbm_set_unconstrained(marked.data(), 2);
    // Two clock indices fit into one word, so the address of a single integer serves as the bit
    // array.
    uint32_t marks = 0;
    EXPECT_TRUE(dbm_tighten_marked(marked.data(), 2, 1, 0, le(3), &marks));
    EXPECT_FALSE(dbm_tighten_marked(marked.data(), 2, 0, 1, ls(-3), &marks));
    EXPECT_EQ(marked[0], LE_ZERO);  // no empty mark from the tightening itself
}

TEST(RawDbmExamples, FixClockOutsideItsBounds)
{
    // x1 in [1, 3], x2 in [0, 2].
    Matrix D{1, le(-1), le(0), le(3), 1, RAW_INF, le(2), RAW_INF, 1};
    ASSERT_TRUE(dbm_close_all(D.data(), 3));
    Matrix above = D;
    // The value 4 is above the upper bound 3, and 0 in the next case is below the lower bound 1.
    // Both failures mark the diagonal entry of the fixed clock in addition to the first entry.
    EXPECT_FALSE(dbm_fix_clock(above.data(), 3, 1, 4));
    EXPECT_EQ(above[0], -1);
    EXPECT_EQ(above[entryIndex(3, 1, 1)], -1);
    Matrix below = D;
    EXPECT_FALSE(dbm_fix_clock(below.data(), 3, 1, 0));
    EXPECT_EQ(below[0], -1);
    EXPECT_EQ(below[entryIndex(3, 1, 1)], -1);
    Matrix inside = D;
    // Fixing x1 also tightens bounds of other clocks: (2,1) was <=2 + <=-1 = <=1 and becomes <=2 +
    // <=-2 = <=0.
    EXPECT_TRUE(dbm_fix_clock(inside.data(), 3, 1, 2));
    EXPECT_EQ(inside[entryIndex(3, 1, 0)], le(2));
    EXPECT_EQ(inside[entryIndex(3, 0, 1)], le(-2));
    EXPECT_EQ(inside[entryIndex(3, 2, 1)], le(0));  // x2 - x1 <= 0
    Matrix again = inside;
    // Fixing a clock at the value it already has must leave every entry as it was.
    EXPECT_TRUE(dbm_fix_clock(again.data(), 3, 1, 2));
    EXPECT_EQ(again, inside);
}

TEST(RangeContractTest, BoundsAtTheLimitStayExact)
{
    // Each step of the chain x1 <= c, x2 - x1 <= c, ... at the model limit
    // adds up to at most MAX_CONSTANT.
    constexpr uint32_t dim = 6;
    const int32_t c = maxModelConstant(dim);
    // The product is formed in 64 bits so that the check itself cannot overflow.
    ASSERT_LE(int64_t{c} * (dim - 1), MAX_CONSTANT);
    Matrix D(dim * dim);
    dbm_set_unconstrained(D.data(), dim);
    std::vector<diff_constraint_t> chain{{1, 0, le(c)}};
    for (uint32_t k = 2; k < dim; ++k) {
        chain.push_back({k, k - 1, le(c)});
    }
    ASSERT_TRUE(dbm_apply_constraints(D.data(), dim, chain.data(), chain.size()));
    for (uint32_t k = 1; k < dim; ++k) {
        // The path from clock k down to 0 has k steps of at most c, so the derived bound is k * c;
        // for k = 5 this is the largest sum the chain produces.
        EXPECT_EQ(D[entryIndex(dim, k, 0)], le(c * static_cast<int32_t>(k)));
    }
    // The full range on one clock: exactly the value MAX_CONSTANT, no more.
    Matrix E(4);
    dbm_set_unconstrained(E.data(), 2);
    EXPECT_TRUE(dbm_fix_clock(E.data(), 2, 1, MAX_CONSTANT));
    EXPECT_EQ(E[1], le(-MAX_CONSTANT));
    // The clock is fixed at MAX_CONSTANT, so a strict upper bound with the same constant leaves no
    // value. The contradiction has to be recognised at the edge of the range too.
    EXPECT_FALSE(dbm_constrain_entry(E.data(), 2, 1, 0, ls(MAX_CONSTANT)));
}

TEST(RangeContractTest, DerivedBoundsOutsideTheRangeAreDetected)
{
#ifdef NDEBUG
    GTEST_SKIP() << "range checks are assertions";
#else
    // Inside a lambda the commas of the initialiser lists do not split the argument of the death
    // test macro.
    const auto overflowingChain = [] {
        Matrix D(9);
        dbm_set_unconstrained(D.data(), 3);
        // Each bound alone is in range, but together they give x2 <= 2 * MAX_CONSTANT, which is
        // not. The fault lies in the derived entry, not in the input.
        const diff_constraint_t chain[] = {{1, 0, le(MAX_CONSTANT)}, {2, 1, le(MAX_CONSTANT)}};
        dbm_apply_constraints(D.data(), 3, chain, 2);
    };
    // The pattern accepts either text, as the message depends on which assertion fails first.
    EXPECT_DEATH(overflowingChain(), "canonicalResult|bounds_in_range");
#endif
}

}  // namespace
}  // namespace dbm
