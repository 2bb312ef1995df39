#include "dbm/zone_summary.h"

#include "tests/dbm/support/random_zone.h"

#include <gtest/gtest.h>

namespace dbm {
namespace {

using testing::Matrix;
using testing::RandomZones;

/// A closed non-empty zone around a random point; some clocks lose every
/// bound of their rows, so that infinite entries appear off row 0.
Matrix randomZone(RandomZones& random, uint32_t dim)
{
    Matrix D = random.aroundPoint(random.point(dim, 12), 4, 0.5);
    for (uint32_t i = 1; i < dim; ++i) {
        if (random.chance(0.2)) {
            for (uint32_t j = 0; j < dim; ++j) {
                if (j != i) {
                    D[entryIndex(dim, i, j)] = RAW_INF;
                }
            }
        }
    }
    const bool nonEmpty = dbm_close_all(D.data(), dim);
    EXPECT_TRUE(nonEmpty);
    return D;
}

std::vector<uint32_t> summaryOf(const Matrix& D, uint32_t dim)
{
    std::vector<uint32_t> sums(SUMMARY_LANES);
    dbm_zone_summary(D.data(), dim, sums.data());
    return sums;
}

TEST(ZoneSummaryTest, InclusionNeverShowsAsExclusion)
{
    RandomZones random(20261216);
    for (uint32_t dim : {1u, 2u, 3u, 8u, 16u, 17u, 30u, 41u}) {
        uint32_t excluded = 0;
        for (int round = 0; round < 60; ++round) {
            const Matrix A = randomZone(random, dim);
            Matrix B = A;
            // A superset of A: its hull with another zone, or A itself.
            if (round % 4 != 0) {
                dbm_hull_merge(B.data(), randomZone(random, dim).data(), dim);
            }
            const Matrix C = randomZone(random, dim);
            const auto sa = summaryOf(A, dim);
            const auto sb = summaryOf(B, dim);
            const auto sc = summaryOf(C, dim);
            EXPECT_EQ(summaryExclusions(sa.data(), sb.data()) & 1u, 0u) << "dim " << dim << " round " << round;
            EXPECT_EQ(summaryExclusions(sb.data(), sa.data()) & 2u, 0u) << "dim " << dim << " round " << round;
            // Against an unrelated zone the bits are sound in both directions.
            const uint32_t e = summaryExclusions(sa.data(), sc.data());
            const relation_t r = dbm_compare(A.data(), C.data(), dim);
            if ((r & RELATION_SUBSET) != 0) {
                EXPECT_EQ(e & 1u, 0u) << "dim " << dim << " round " << round;
            }
            if ((r & RELATION_SUPERSET) != 0) {
                EXPECT_EQ(e & 2u, 0u) << "dim " << dim << " round " << round;
            }
            excluded += e == 3;
        }
        // Random zones of several clocks are mostly apart, and the summary sees it.
        if (dim >= 8) {
            EXPECT_GT(excluded, 30u) << "dim " << dim;
        }
    }
}

TEST(ZoneSummaryTest, AnInfiniteEntryLiesAboveEveryFiniteSum)
{
    // x1 <= 5000 against x1 unbounded with a lower bound far higher: the finite
    // part of the unbounded zone drops, but its count of infinite entries rises.
    const uint32_t dim = 3;
    Matrix bounded{LE_ZERO, LE_ZERO, LE_ZERO, makeBound(5000, false), LE_ZERO, RAW_INF, RAW_INF, RAW_INF, LE_ZERO};
    Matrix unbounded{LE_ZERO, makeBound(-4000, false), LE_ZERO, RAW_INF, LE_ZERO, RAW_INF, RAW_INF, RAW_INF, LE_ZERO};
    ASSERT_TRUE(dbm_close_all(bounded.data(), dim));
    ASSERT_TRUE(dbm_close_all(unbounded.data(), dim));
    const auto sb = summaryOf(bounded, dim);
    const auto su = summaryOf(unbounded, dim);
    EXPECT_EQ(summaryExclusions(su.data(), sb.data()), 3u);
    EXPECT_GT(su[0], sb[0]);
}

}  // namespace
}  // namespace dbm
