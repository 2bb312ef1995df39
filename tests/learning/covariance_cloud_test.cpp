/*
 * Feeds a covariance cloud hand-picked points through a sweep filter and checks the scores and
 * statistics it derives per edge. One helper packs points into a filter for update, and another
 * asks predict for the score of a single candidate. The remaining tests read the mean, inverse and
 * count from statistics() to pin when an inverse exists, what an update does to edges it does not
 * mention, and that copies are independent.
 */
#include "learning/covariance_cloud.h"

#include "learning/run_filters.h"
#include "system/edge.h"
#include "candidates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using learning_test::kPreset;

// The filter comes in by value and goes back extended, so one call's result can be the last
// argument of another. That builds a single filter holding points of several edges.
SweepFilter pointsOf(const Edge* e, std::vector<std::vector<double>> points, SweepFilter f = {})
{
    for (const auto& p : points) {
        f.add(ValueVector(p), e, 0, 1000, true);
    }
    return f;
}

// The candidate starts at kPreset, so a result of -7 shows that predict wrote nothing for this
// edge.
double scoreAt(const CovarianceCloud& cloud, const Edge* e, std::vector<double> point)
{
    CandidateList list;
    ActionCandidate c;
    c.edge = e;
    c.value = kPreset;
    list.push_back(c);
    cloud.predict(list, point.size(), point.data());
    return list[0].value;
}

TEST(CovarianceCloud, WeightsAreCountTimesTheExponentOfMinusTheDistance)
{
    Edge a;
    const struct
    {
        const char* name;
        std::vector<std::vector<double>> points;
        std::vector<double> at;
        double expected;
    } cases[] = {
        // One coordinate counts (mean 2, variance 1): distance |x - 2|.
        {"one coordinate", {{1}, {2}, {3}}, {4}, 3 * std::exp(-2.0)},
        {"at the mean", {{1}, {2}, {3}}, {2}, 3},
        // A single point: no inverse, Euclidean distance.
        {"single point", {{1, 1}}, {4, 5}, std::exp(-5.0)},
        // Unit square corners: covariance 4/3 I, inverse 3/4 I; d = (2, 0): sqrt(3).
        {"square", {{0, 0}, {2, 0}, {0, 2}, {2, 2}}, {3, 1}, 4 * std::exp(-std::sqrt(3.0))},
        // The first coordinate counts as much as the others.
        {"first coordinate", {{0, 0}, {2, 0}, {0, 2}, {2, 2}}, {1, 3}, 4 * std::exp(-std::sqrt(3.0))},
        // A coordinate shared by all points: singular, Euclidean over all coordinates.
        {"singular", {{5, 0}, {5, 1}, {5, 2}, {5, 3}}, {8, 5.5}, 4 * std::exp(-std::sqrt(9 + 16.0))},
        // Squared distance beyond 100: distance 10, never weight 0.
        {"far", {{0}, {1}, {2}}, {100}, 3 * std::exp(-10.0)},
        {"far euclidean", {{0, 0}}, {20, 0}, std::exp(-10.0)},
        {"no coordinates", {{}, {}}, {}, 2},
    };
    for (const auto& c : cases) {
        CovarianceCloud cloud;
        cloud.update(pointsOf(&a, c.points));
        // The tolerance is relative because the expected scores span orders of magnitude: 4 for a
        // square's peak down to about 4.5e-5 for exp(-10).
        EXPECT_NEAR(scoreAt(cloud, &a, c.at), c.expected, 1e-12 * c.expected) << c.name;
    }
}

TEST(CovarianceCloud, AnInverseNeedsMorePointsThanHalfTheSquaredDimension)
{
    // n = 4: n (n - 1) / 2 = 6 points are too few, 7 are enough.
    std::mt19937 rng(11);
    // Coordinates drawn from a continuous range make a singular covariance practically impossible,
    // so the point count alone decides whether an inverse exists.
    std::uniform_real_distribution<double> u(-1, 1);
    for (std::size_t count : {6u, 7u}) {
        std::vector<std::vector<double>> points;
        for (std::size_t i = 0; i < count; ++i) {
            points.push_back({u(rng), u(rng), u(rng), u(rng)});
        }
        Edge a;
        CovarianceCloud cloud;
        cloud.update(pointsOf(&a, points));
        EXPECT_EQ(cloud.statistics().at(&a).inverse.empty(), count == 6) << count;
    }
}

TEST(CovarianceCloud, TheInverseTimesTheCovarianceIsTheIdentity)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> g(0, 1);
    for (int round = 0; round < 20; ++round) {
        // The dimension cycles through 1 to 4, and 40 points are well above the 6 that are too few
        // for n = 4.
        const std::size_t n = 1 + round % 4;
        std::vector<std::vector<double>> points(40, std::vector<double>(n));
        for (auto& p : points) {
            double shared = g(rng);
            for (std::size_t k = 0; k < n; ++k) {
                p[k] = shared * double(k) + g(rng) * double(k + 1);  // correlated coordinates
            }
        }
        Edge a;
        CovarianceCloud cloud;
        cloud.update(pointsOf(&a, points));
        const ActionStatistics& s = cloud.statistics().at(&a);
        ASSERT_EQ(s.inverse.size(), n * n);
        std::vector<double> cov(n * n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                for (const auto& p : points) {
                    // Dividing by 39, one less than the 40 points, gives the sample covariance.
                    // Both matrices are laid out row by row, n entries to a row.
                    cov[i * n + j] += (p[i] - s.mean[i]) * (p[j] - s.mean[j]) / 39;
                }
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                double sum = 0;
                for (std::size_t k = 0; k < n; ++k) {
                    sum += s.inverse[i * n + k] * cov[k * n + j];
                }
                EXPECT_NEAR(sum, i == j ? 1 : 0, 1e-9) << round;
            }
        }
    }
}

TEST(CovarianceCloud, UpdatesResetActionsTheyDoNotMention)
{
    Edge a, b, never;
    CovarianceCloud cloud;
    // The inner call adds the points of a and the outer one those of b, so one update carries
    // both. At 1, which is both means, the scores are the plain counts 2 and 1.
    cloud.update(pointsOf(&b, {{1}}, pointsOf(&a, {{0}, {2}})));
    EXPECT_NEAR(scoreAt(cloud, &a, {1}), 2, 1e-12);
    EXPECT_NEAR(scoreAt(cloud, &b, {1}), 1, 1e-12);
    // An empty update changes nothing.
    cloud.update(SweepFilter{});
    EXPECT_NEAR(scoreAt(cloud, &a, {1}), 2, 1e-12);
    // The new points replace the old statistics of a, whose count falls from 2 to 1. Edge b is
    // reset but keeps its entry, so it scores 1e-100, while an edge that was not seen at all keeps
    // the preset.
    cloud.update(pointsOf(&a, {{0}}));
    EXPECT_EQ(scoreAt(cloud, &b, {1}), 1e-100);
    EXPECT_NEAR(scoreAt(cloud, &a, {0}), 1, 1e-12);
    EXPECT_EQ(scoreAt(cloud, &never, {1}), kPreset);
    EXPECT_EQ(cloud.statistics().at(&b).count, 0u);
}

TEST(CovarianceCloud, ACopyOwnsItsMeans)
{
    Edge a;
    CovarianceCloud cloud;
    cloud.update(pointsOf(&a, {{0}, {2}}));
    CovarianceCloud copy(cloud);
    // The mean is held through a pointer, so a copy that shared it would see its values change
    // with the other cloud's update. The means are (0 + 2) / 2 = 1 and (10 + 12) / 2 = 11.
    EXPECT_NE(copy.statistics().at(&a).mean.get(), cloud.statistics().at(&a).mean.get());
    copy.update(pointsOf(&a, {{10}, {12}}));
    EXPECT_EQ(cloud.statistics().at(&a).mean[0], 1);
    EXPECT_EQ(copy.statistics().at(&a).mean[0], 11);
}

}  // namespace
