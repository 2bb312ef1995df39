/*
 * Tests the zone transformations in two ways: random zones are compared point by point with the
 * meaning of each operation, and small fixed matrices pin down exact raw results. In the random
 * tests forZones() supplies canonical zones, the operation runs on a copy, and expectPoints()
 * walks a grid and compares membership in the result with a predicate over the original zone. The
 * predicates work backwards: given a point of the result, they look for a point of the original
 * zone that leads to it, with someValue() searching for an unknown delay or former clock value.
 * Bounds and strictness changes are also checked against referenceClose().
 */
#include "dbm/transform.h"

#include "tests/dbm/support/zone_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace dbm {
namespace {

using namespace testing;

/// Checks each transformation against its meaning on valuations: on every
/// point of a grid fine enough to meet every region, membership in the result
/// must equal the point-wise definition, where existential choices (a delay,
/// a former value) are searched with half the grid step, which is exact for
/// intervals whose ends lie on the grid.
class TransformTest : public ZoneTest
{
protected:
    /// Whether f holds for some value in [0, maxValue + 1] at half the grid step.
    template <typename F>
    static bool someValue(const Grid& grid, F f)
    {
        // y counts units of 1/scale, and a grid step is two units. In dimension 2 the scale is 4,
        // so y runs from 0 to 24, one whole unit beyond the zones, which end at 5.
        for (int64_t y = 0; y <= (maxValue + 1) * grid.scale; ++y) {
            if (f(y)) {
                return true;
            }
        }
        return false;
    }

    /// The result R must hold exactly the grid points that `expected` accepts
    /// or, when not exact, at least those.
    static void expectPoints(const Matrix& R, uint32_t dim, const std::function<bool(const Grid&, const Point&)>& expected,
                             const std::string& context, bool exact = true)
    {
        const Grid grid = Grid::regions(dim, maxValue);
        int failures = 0;
        grid.forEach([&](const Point& p) {
            const bool inResult = contains(R.data(), dim, p, grid.scale);
            // A point inside the result is wrong only in exact mode and when not expected; a point
            // outside is wrong whenever it is expected. An over-approximation therefore passes
            // with exact off, but a lost point never does.
            if (inResult ? exact && !expected(grid, p) : expected(grid, p)) {
                std::ostringstream point;
                for (int64_t value : p) {
                    point << value << '/' << grid.scale << ' ';
                }
                ADD_FAILURE() << context << "point " << point.str() << (inResult ? "wrongly inside" : "missing")
                              << show(R, dim);
                ++failures;
            }
            // Ends the walk after three failures, since each one prints the whole matrix.
            return failures < 3;
        });
    }

    /// Runs check on zones of dimension 2 to 4.
    void forZones(const std::function<void(const Matrix&, uint32_t)>& check)
    {
        // Indexed by dimension; the first two entries are unused. The rounds shrink because the
        // grid grows quickly: 11 points in dimension 2, 16 * 16 = 256 in dimension 3 and 21 * 21 *
        // 21 = 9261 in dimension 4, each possibly with a search of its own.
        const int rounds[] = {0, 0, 25, 20, 4};
        for (uint32_t dim = 2; dim <= 4; ++dim) {
            for (int round = 0; round < rounds[dim]; ++round) {
                check(zone(dim), dim);
            }
        }
    }

    // Marks each clock from 1 upwards with probability one half. The reference clock 0 is never
    // marked, and the set may come out empty.
    std::vector<uint32_t> randomClockSet(uint32_t dim)
    {
        std::vector<uint32_t> bits(bitWords(dim), 0);
        for (uint32_t i = 1; i < dim; ++i) {
            if (random.chance(0.5)) {
                markClock(bits.data(), i);
            }
        }
        return bits;
    }

};

// Takes the point by value, so the caller's point stays as it is while one clock is replaced.
Point with(Point p, uint32_t clock, int64_t value)
{
    p[clock] = value;
    return p;
}

TEST_F(TransformTest, DelayAndPastMatchTheirValuations)
{
    forZones([&](const Matrix& D, uint32_t dim) {
        const std::string context = show(D, dim);
        Matrix future = D;
        dbm_delay(future.data(), dim);
        // A point lies in the future of D if going back by some t lands in D. Going back too far
        // makes a clock negative, which contains() rejects because the lower bounds in row 0 are
        // at most <=0.
        expectPoints(future, dim, [&](const Grid& g, const Point& p) {
            return someValue(g, [&](int64_t t) {
                Point q = p;
                for (uint32_t i = 1; i < dim; ++i) {
                    q[i] -= t;
                }
                return contains(D.data(), dim, q, g.scale);
            });
        }, "delay" + context);

        Matrix past = D;
        dbm_past_from(past.data(), dim, 1);
        // The mirror image: a point lies in the past if waiting some t leads into D. The grid
        // holds no negative values, so the result is judged only where clocks are at least 0.
        expectPoints(past, dim, [&](const Grid& g, const Point& p) {
            return someValue(g, [&](int64_t t) {
                Point q = p;
                for (uint32_t i = 1; i < dim; ++i) {
                    q[i] += t;
                }
                return contains(D.data(), dim, q, g.scale);
            });
        }, "past" + context);
    });
}

// Time passing with stopped clocks can leave a set that no zone describes
// (x2 - x1 - x3 < 1 for a stopped x3): the result is a zone that holds it,
// and exactly the set when no clock is stopped.
TEST_F(TransformTest, DelayAndPastWithStoppedClocksHoldTheirValuations)
{
    forZones([&](const Matrix& D, uint32_t dim) {
        const std::vector<uint32_t> stopped = randomClockSet(dim);
        // Moves the running clocks by t and leaves the stopped ones alone. The delay check passes
        // -t to step back, the past check passes t to step forward.
        const auto moved = [&](const Point& p, int64_t t) {
            Point q = p;
            for (uint32_t i = 1; i < dim; ++i) {
                if (!clockMarked(stopped.data(), i)) {
                    q[i] += t;
                }
            }
            return q;
        };
        const std::string context = show(D, dim) + " stopped " + std::to_string(stopped[0]);
        // One word is enough to look at, as clocks go no higher than 3 here.
        const bool noneStopped = stopped[0] == 0;
        Matrix future = D;
        dbm_delay_stopped(future.data(), dim, stopped.data());
        expectPoints(future, dim, [&](const Grid& g, const Point& p) {
            return someValue(g, [&](int64_t t) { return contains(D.data(), dim, moved(p, -t), g.scale); });
        }, "delay" + context, noneStopped);

        Matrix past = D;
        dbm_past_stopped(past.data(), dim, stopped.data());
        EXPECT_TRUE(dbm_check_invariants(past.data(), dim)) << context << show(past, dim);
        expectPoints(past, dim, [&](const Grid& g, const Point& p) {
            return someValue(g, [&](int64_t t) { return contains(D.data(), dim, moved(p, t), g.scale); });
        }, "past" + context, noneStopped);
    });
}

TEST_F(TransformTest, ClockUpdatesMatchTheirValuations)
{
    forZones([&](const Matrix& D, uint32_t dim) {
        // c and other are drawn independently and may be the same clock; in dimension 2 they must
        // be, since clock 1 is the only choice. The predicates for the copy operations handle that
        // case separately.
        const uint32_t c = clock(dim);
        const uint32_t other = clock(dim);
        const int32_t v = random.uniform(0, 3);
        const std::string context = show(D, dim) + " clocks " + std::to_string(c) + "," + std::to_string(other) +
                                    " value " + std::to_string(v);
        // Some former value of clock c puts the point into D.
        const auto formerly = [&](const Grid& g, const Point& p, uint32_t clock) {
            return someValue(g, [&](int64_t y) { return contains(D.data(), dim, with(p, clock, y), g.scale); });
        };

        Matrix assigned = D;
        dbm_assign_value(assigned.data(), dim, c, v);
        // After the assignment c is exactly v, and the other clocks must fit D together with some
        // earlier value of c. The search for that value covers [0, 6], more than the [0, 5] that
        // the zones span.
        expectPoints(assigned, dim, [&](const Grid& g, const Point& p) {
            return p[c] == v * g.scale && formerly(g, p, c);
        }, "assign" + context);

        Matrix copied = D;
        dbm_copy_clock(copied.data(), dim, c, other);
        expectPoints(copied, dim, [&](const Grid& g, const Point& p) {
            // Copying a clock onto itself must leave the zone unchanged. Otherwise the old value
            // of c is lost and only its existence matters.
            return c == other ? contains(D.data(), dim, p, g.scale) : p[c] == p[other] && formerly(g, p, c);
        }, "copy" + context);

        Matrix shifted = D;
        dbm_shift_clock(shifted.data(), dim, c, v);
        // Undoes the shift and asks D. With v up to 3 the zone may move beyond the grid's top of
        // 5; only the part on the grid is compared.
        expectPoints(shifted, dim, [&](const Grid& g, const Point& p) {
            return contains(D.data(), dim, with(p, c, p[c] - v * g.scale), g.scale);
        }, "shift" + context);

        Matrix plus = D;
        dbm_copy_clock_plus(plus.data(), dim, c, other, v);
        expectPoints(plus, dim, [&](const Grid& g, const Point& p) {
            // Adding v to a clock's own value is a shift, so the old value is known to be p[c] - v
            // and need not be searched for.
            if (c == other) {
                return contains(D.data(), dim, with(p, c, p[c] - v * g.scale), g.scale);
            }
            return p[c] == p[other] + v * g.scale && formerly(g, p, c);
        }, "copy plus" + context);

        Matrix freed = D;
        dbm_unconstrain_clock(freed.data(), dim, c);
        expectPoints(freed, dim, [&](const Grid& g, const Point& p) { return formerly(g, p, c); },
                     "unconstrain" + context);

        Matrix noUpper = D;
        dbm_free_upper_bound(noUpper.data(), dim, c);
        // Without its upper bound c may take any value from some y in D upwards, the other clocks
        // being equal. The lower bound check below is the same with the direction reversed.
        expectPoints(noUpper, dim, [&](const Grid& g, const Point& p) {
            return someValue(g, [&](int64_t y) { return y <= p[c] && contains(D.data(), dim, with(p, c, y), g.scale); });
        }, "free upper" + context);

        Matrix noLower = D;
        dbm_free_lower_bound(noLower.data(), dim, c);
        expectPoints(noLower, dim, [&](const Grid& g, const Point& p) {
            return someValue(g, [&](int64_t y) { return y >= p[c] && contains(D.data(), dim, with(p, c, y), g.scale); });
        }, "free lower" + context);
    });
}

TEST_F(TransformTest, KeepingOneSideOfTheBounds)
{
    forZones([&](const Matrix& D, uint32_t dim) {
        const std::string context = show(D, dim);
        Matrix lower = D;
        // The random zones have a finite upper bound on every clock, so the answer must be false
        // before the call and true after it.
        EXPECT_EQ(dbm_has_only_lower_bounds(lower.data(), dim), false);
        dbm_keep_lower_bounds(lower.data(), dim);
        EXPECT_TRUE(dbm_has_only_lower_bounds(lower.data(), dim));
        expectPoints(lower, dim, [&](const Grid& g, const Point& p) {
            for (uint32_t j = 1; j < dim; ++j) {
                // Row 0 holds the lower bounds as limits on 0 - x_j, hence the negated clock.
                // Bounds between two clocks are ignored, as they must be gone from the result.
                const raw_bound_t b = D[j];
                if (isStrict(b) ? -p[j] >= boundConstant(b) * g.scale : -p[j] > boundConstant(b) * g.scale) {
                    return false;
                }
            }
            return true;
        }, "keep lower" + context);

        Matrix upper = D;
        // Zero means no mismatch. Otherwise the column is in the upper 16 bits and the row in the
        // lower ones; the column is at least 1, so a mismatch in row 0 still differs from zero.
        const uint32_t mismatch = dbm_keep_upper_bounds_mismatch(upper.data(), dim);
        EXPECT_TRUE(mismatch == 0 || (mismatch >> 16) >= 1) << mismatch;
        dbm_keep_upper_bounds(upper.data(), dim);
        EXPECT_EQ(dbm_keep_upper_bounds_mismatch(upper.data(), dim), 0u);
        expectPoints(upper, dim, [&](const Grid& g, const Point& p) {
            for (uint32_t i = 1; i < dim; ++i) {
                const raw_bound_t b = D[entryIndex(dim, i, 0)];
                if (b != RAW_INF && (isStrict(b) ? p[i] >= boundConstant(b) * g.scale : p[i] > boundConstant(b) * g.scale)) {
                    return false;
                }
            }
            return true;
        }, "keep upper" + context);
    });
}

TEST_F(TransformTest, StrictnessChanges)
{
    forZones([&](const Matrix& D, uint32_t dim) {
        const std::string context = show(D, dim);
        Matrix nonStrict = D;
        dbm_make_nonstrict(nonStrict.data(), dim);
        Matrix expectedNonStrict = D;
        for (std::size_t k = 1; k < D.size(); ++k) {
            // RAW_INF stays as it is, because it marks a missing bound and not a strict one that
            // could be relaxed. The loop leaves out entry 0, a diagonal <=0 that is non-strict
            // already.
            expectedNonStrict[k] = D[k] == RAW_INF ? RAW_INF : makeNonStrict(D[k]);
        }
        EXPECT_EQ(nonStrict, expectedNonStrict) << context;

        // Relaxing a column or a row lies between D and its non-strict form.
        const uint32_t c = static_cast<uint32_t>(random.uniform(0, static_cast<int32_t>(dim) - 1));
        // Only the limits are checked: the result must contain D and be contained in the fully
        // non-strict zone, besides being a valid matrix.
        for (bool column : {true, false}) {
            Matrix relaxed = D;
            if (column) {
                dbm_relax_column(relaxed.data(), dim, c);
            } else {
                dbm_relax_row(relaxed.data(), dim, c);
            }
            EXPECT_TRUE(dbm_check_invariants(relaxed.data(), dim)) << context << show(relaxed, dim);
            EXPECT_TRUE(dbm_included_in(D.data(), relaxed.data(), dim)) << context;
            EXPECT_TRUE(dbm_included_in(relaxed.data(), nonStrict.data(), dim)) << context;
        }

        // Strict lower or upper bounds: the reference closure of the changed entries.
        for (bool lower : {true, false}) {
            Matrix expected = D;
            for (uint32_t j = 1; j < dim; ++j) {
                // Lower bounds are in row 0 and upper bounds in column 0. Tightening them can
                // empty the zone: x1 >= 2 and x1 <= 2 become x1 > 2 and x1 <= 2.
                raw_bound_t& b = lower ? expected[j] : expected[entryIndex(dim, j, 0)];
                b = b == RAW_INF ? RAW_INF : makeStrict(b);
            }
            const bool nonEmpty = referenceClose(expected, dim);
            Matrix strict = D;
            // A failed ASSERT returns from this lambda only, so forZones() carries on with the
            // next zone.
            ASSERT_EQ(lower ? dbm_strict_lower_bounds(strict.data(), dim) : dbm_strict_upper_bounds(strict.data(), dim),
                      nonEmpty)
                << context;
            // An empty zone has no canonical matrix, and referenceClose() leaves its argument half
            // processed, so contents are compared only for non-empty results.
            if (nonEmpty) {
                EXPECT_EQ(strict, expected) << context;
            }
        }
    });
}

TEST_F(TransformTest, PointMembership)
{
    forZones([&](const Matrix& D, uint32_t dim) {
        const Grid grid = Grid::regions(dim, maxValue);
        grid.forEach([&](const Point& p) {
            std::vector<double> real(dim);
            for (uint32_t i = 0; i < dim; ++i) {
                // In dimension 3 the scale is 6, so values such as 2/6 are rounded and their
                // differences need not be exact. The verdict still has to match the exact integer
                // test.
                real[i] = static_cast<double>(p[i]) / static_cast<double>(grid.scale);
            }
            EXPECT_EQ(dbm_contains_real_point(real.data(), D.data(), dim), contains(D.data(), dim, p, grid.scale));
            bool integral = true;
            std::vector<int32_t> whole(dim);
            for (uint32_t i = 0; i < dim; ++i) {
                // The integer version is asked only when every coordinate is a whole number;
                // otherwise the division below has cut off a fraction and whole is a different
                // point.
                integral = integral && p[i] % grid.scale == 0;
                whole[i] = static_cast<int32_t>(p[i] / grid.scale);
            }
            if (integral) {
                EXPECT_EQ(dbm_contains_int_point(whole.data(), D.data(), dim), contains(D.data(), dim, p, grid.scale));
            }
            return true;
        });
    });
}

TEST_F(TransformTest, ExchangeAndRemapping)
{
    forZones([&](const Matrix& D, uint32_t dim) {
        const uint32_t a = clock(dim);
        const uint32_t b = clock(dim);
        Matrix swapped = D;
        dbm_exchange_clocks(swapped.data(), dim, a, b);
        expectPoints(swapped, dim, [&](const Grid& g, const Point& p) {
            Point q = p;
            // A swap is its own inverse, so the same exchange leads from the result back to D.
            // With a equal to b nothing changes.
            std::swap(q[a], q[b]);
            return contains(D.data(), dim, q, g.scale);
        }, "exchange" + show(D, dim));

        // A new clock set of the same size in reverse order with one clock
        // replaced by a new one: old clocks keep their bounds, the new one is free.
        const uint32_t fresh = clock(dim);
        // table[j] is the old index of new clock j. In dimension 4 with fresh = 1 it is {0,
        // NEW_CLOCK, 2, 1}: old clocks 2 and 1 are kept, and old clock 3, that is dim - fresh, is
        // dropped.
        std::vector<uint32_t> table(dim);
        table[0] = 0;
        for (uint32_t j = 1; j < dim; ++j) {
            table[j] = j == fresh ? NEW_CLOCK : dim - j;
        }
        Matrix remapped(D.size());
        dbm_copy_remapped(remapped.data(), D.data(), dim, dim, table.data());
        EXPECT_TRUE(dbm_check_invariants(remapped.data(), dim));
        expectPoints(remapped, dim, [&](const Grid& g, const Point& p) {
            // Some value of the dropped old clock dim - fresh puts p, renumbered, into D.
            return someValue(g, [&](int64_t y) {
                // Rebuilds a point in the old numbering. The value p[fresh] is not read, so the
                // predicate accepts any value of the new clock.
                Point q(dim, 0);
                for (uint32_t j = 1; j < dim; ++j) {
                    if (table[j] != NEW_CLOCK) {
                        q[table[j]] = p[j];
                    }
                }
                q[dim - fresh] = y;
                return contains(D.data(), dim, q, g.scale);
            });
        }, "remap" + show(D, dim));
    });
}

TEST(TransformExamples, DelayPastAndAssignment)
{
    // 1 <= x1 <= 3 with no upper bound after a delay.
    Matrix open{1, le(-1), RAW_INF, 1};
    // The upper bound is already RAW_INF and a delay keeps the lower bound, so the matrix must not
    // change.
    Matrix delayed = open;
    dbm_delay(delayed.data(), 2);
    EXPECT_EQ(delayed, open);

    // x1 is exactly 3. Looking back in time lowers the lower bound to 0 and keeps the upper bound.
    Matrix point{1, le(-3), le(3), 1};
    dbm_past_from(point.data(), 2, 1);
    EXPECT_EQ(point, (Matrix{1, le(0), le(3), 1}));

    Matrix any{1, ls(-1), le(7), 1};
    dbm_assign_value(any.data(), 2, 1, 5);
    // x1 = 5 in raw form: the lower bound is <=-5, 2 * -5 + 1 = -9, and the upper bound is <=5, 2
    // * 5 + 1 = 11.
    EXPECT_EQ(any[1], -9);
    EXPECT_EQ(any[2], 11);

    Matrix D{1, le(-1), le(3), 1};
    dbm_copy_clock_plus(D.data(), 2, 1, 1, 2);
    // Source and target are the same clock, so this shifts x1 by 2. A raw bound counts in halves,
    // which makes that 4: the upper bound goes from 7 to 11 and the lower one from -1 to -5,
    // giving x1 in [3, 5].
    EXPECT_EQ(D[2], le(3) + 4);
    EXPECT_EQ(D[1], le(-1) - 4);
}

TEST(TransformExamples, UpperBoundFormMismatch)
{
    const raw_bound_t unit = LE_ZERO;
    EXPECT_EQ(dbm_keep_upper_bounds_mismatch(&unit, 1), 0u);
    // x1 <= 2, x2 <= 4 in the form of keep_upper_bounds already.
    Matrix upper{1, 1, 1, le(2), 1, le(2), le(4), le(4), 1};
    EXPECT_EQ(dbm_keep_upper_bounds_mismatch(upper.data(), 3), 0u);
    Matrix D = upper;
    D[entryIndex(3, 2, 1)] = le(3);
    // Entry (2,1) is <=3 where the row's upper bound is <=4, so row 2 and column 1 are reported.
    EXPECT_EQ(dbm_keep_upper_bounds_mismatch(D.data(), 3), 2u | (1u << 16));
    D[1] = le(-1);
    // Both entries are now wrong, and the one in row 0 is reported.
    EXPECT_EQ(dbm_keep_upper_bounds_mismatch(D.data(), 3), 0u | (1u << 16));
}

TEST(TransformExamples, RealPointTolerance)
{
    // x1 <= 2 and x2 < 3.
    const Matrix D{1, 1, 1, le(2), 1, RAW_INF, ls(3), RAW_INF, 1};
    struct Case
    {
        double x1;
        double x2;
        bool inside;
    };
    // The cases bracket the tolerance: an excess of 1e-15 over <=2 still counts as 2, while 1e-13
    // does not. For the strict x2 < 3 the same rule works the other way: a value 1e-15 below 3
    // counts as 3 and is outside.
    const Case cases[] = {
        {2.0 + 1e-15, 1, true},  {2.0 + 1e-13, 1, false}, {1, 3.0 - 1e-15, false},
        {1, 3.0 - 1e-13, true},  {2, 2.5, true},           {0, 0, true},
    };
    for (const Case& c : cases) {
        const double v[] = {0, c.x1, c.x2};
        EXPECT_EQ(dbm_contains_real_point(v, D.data(), 3), c.inside) << c.x1 << ' ' << c.x2;
    }
    const int32_t inside[] = {0, 2, 2};
    const int32_t onStrict[] = {0, 2, 3};
    // The doubled raw form of this difference would not fit in 32 bits, and the point must still
    // be rejected.
    const int32_t huge[] = {0, 2, INT32_MAX};
    EXPECT_TRUE(dbm_contains_int_point(inside, D.data(), 3));
    EXPECT_FALSE(dbm_contains_int_point(onStrict, D.data(), 3));
    EXPECT_FALSE(dbm_contains_int_point(huge, D.data(), 3));
}

TEST(TransformExamples, StrictLowerBoundOfAClockPinnedToZero)
{
    // All entries are <=0, so x1 is exactly 0 and x1 > 0 leaves nothing. The call reports this by
    // returning false and leaving -1, which is below LE_ZERO, in the first diagonal entry.
    Matrix D{1, 1, 1, 1};
    EXPECT_FALSE(dbm_strict_lower_bounds(D.data(), 2));
    EXPECT_EQ(D[0], -1);
}

TEST(TransformExamples, RemapTableAndResize)
{
    const uint32_t oldSet[] = {0b1011};  // clocks 0, 1, 3
    const uint32_t newSet[] = {0b1101};  // clocks 0, 2, 3
    int32_t position[32];
    uint32_t table[3];
    // Matrix indices are ranks within a clock set: clock 3 has index 2 in both sets. table maps a
    // new index to the old one, while position maps a clock number to its new index.
    EXPECT_EQ(dbm_remap_table(oldSet, newSet, 1, position, table), 3u);
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], NEW_CLOCK);
    EXPECT_EQ(table[2], 2u);
    EXPECT_EQ(position[0], 0);
    EXPECT_EQ(position[2], 1);
    EXPECT_EQ(position[3], 2);

    // Old zone: x1 in [1, 2], x3 in [3, 4] (indices 1 and 2); x1 is dropped,
    // clock 2 is new, x3 keeps its bounds.
    Matrix src{1, le(-1), le(-3), le(2), 1, le(-1), le(4), le(3), 1};
    ASSERT_TRUE(dbm_close_all(src.data(), 3));
    Matrix dst(9);
    EXPECT_EQ(dbm_resize_by_clock_sets(src.data(), dst.data(), 3, oldSet, newSet, 1, position), 3u);
    // The new clock at index 1 has only its lower bound 0 and no upper bound. Since it can be 0,
    // x3 minus it is limited by x3's own upper bound, so entry (2,1) is <=4 as well.
    EXPECT_EQ(dst, (Matrix{1, 1, le(-3), RAW_INF, 1, RAW_INF, le(4), le(4), 1}));
}

}  // namespace
}  // namespace dbm
