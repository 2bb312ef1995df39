/*
 * Trains the cloud on small generated sample sets and checks the values that its predictions write
 * into candidate lists. Each test feeds a filter of samples to update, then has predict fill a
 * fresh list through predictAt. Candidates start at kPreset, so a value that is still kPreset
 * shows that predict left that candidate alone.
 */
#include "learning/logistic_regression_cloud.h"

#include "candidates.h"
#include "learning/run_filters.h"
#include "system/edge.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using learning_test::candidatesFor;
using learning_test::kPreset;

/// Alternating samples, the first of action `left`: `left` below 0, `right` above, on the first of two coordinates.
SweepFilter separable(const Edge* left, const Edge* right, int count, uint32_t seed)
{
    std::mt19937 rng(seed);
    // The magnitude is at least 0.5, so no sample lies between -0.5 and 0.5 on the first
    // coordinate and a straight boundary can part the classes.
    std::uniform_real_distribution<double> u(0.5, 5);
    std::uniform_real_distribution<double> noise(-1, 1);
    SweepFilter f;  // samples in offer order
    for (int i = 0; i < count; ++i) {
        const bool isLeft = i % 2 == 0;
        const double x = isLeft ? -u(rng) : u(rng);
        f.add(ValueVector{x, noise(rng)}, isLeft ? left : right, 0, 1000, true);
    }
    return f;
}

std::vector<double> predictAt(const LogisticRegressionCloud& cloud, CandidateList list, std::vector<double> point)
{
    // The list is this function's own copy; predict changes the candidates in place, and the
    // result keeps their order.
    cloud.predict(list, point.size(), point.data());
    std::vector<double> out;
    for (const ActionCandidate& c : list) {
        out.push_back(c.value);
    }
    return out;
}

TEST(LogisticRegressionCloud, LearnsASeparableSetWithoutWritingToStandardOutput)
{
    Edge left, right, unknown;
    for (uint32_t seed : {1u, 2u, 3u}) {
        LogisticRegressionCloud cloud;
        // GetCapturedStdout ends the capture, and googletest allows only one at a time, so the two
        // calls must stay paired within each pass.
        testing::internal::CaptureStdout();
        // The first sample is on the right, so it is class 1.
        cloud.update(separable(&right, &left, 200, seed));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_EQ(cloud.actionOrder().size(), 2u);
        EXPECT_EQ(cloud.actionOrder()[0], &right);
        for (double x : {-4.0, -2.0, 2.0, 4.0}) {
            const std::vector<double> v = predictAt(cloud, candidatesFor({&left, &right, &unknown}), {x, 0});
            EXPECT_GE(v[0], 1);
            EXPECT_LE(v[0], 100);
            EXPECT_GE(v[1], 1);
            EXPECT_LE(v[1], 100);
            // Two classes: the probabilities sum to one, so above 1 both scores sum to 100.
            if (v[0] > 1 && v[1] > 1) {
                EXPECT_NEAR(v[0] + v[1], 100, 1e-9);
            }
            // `right` was passed as the first action, so it owns the negative side: at x = -4 v[1]
            // must win, at x = 4 v[0].
            EXPECT_EQ(x < 0, v[1] > v[0]) << seed << " " << x;
            EXPECT_EQ(v[2], kPreset);
        }
        // Far out the losing probability is below 0.01: its value is 1.
        const std::vector<double> far = predictAt(cloud, candidatesFor({&left, &right}), {-1000, 0});
        EXPECT_EQ(far[0], 1);
        EXPECT_GT(far[1], 99);
    }
}

TEST(LogisticRegressionCloud, ASingleActionScoresOneHundred)
{
    Edge only;
    LogisticRegressionCloud cloud;
    HeapFilter f;
    for (double x : {1.0, 2.0, 3.0}) {
        f.add(ValueVector{x}, &only, 0, 10, true);
    }
    cloud.update(f);
    // No second class shares the probability, so even -50, far from the samples at 1 to 3, scores
    // the full 100.
    EXPECT_EQ(predictAt(cloud, candidatesFor({&only}), {-50}), (std::vector<double>{100}));
}

TEST(LogisticRegressionCloud, WithoutAModelNothingIsWritten)
{
    Edge a, b;
    LogisticRegressionCloud cloud;
    EXPECT_EQ(predictAt(cloud, candidatesFor({&a, &b}), {1, 1}), (std::vector<double>{kPreset, kPreset}));
    cloud.update(separable(&a, &b, 20, 4));
    EXPECT_TRUE(cloud.hasModel());
    cloud.update(HeapFilter{});
    // An empty filter drops the model but not the action order, so a filled actionOrder does not
    // mean that predict will write.
    EXPECT_FALSE(cloud.hasModel());
    EXPECT_EQ(cloud.actionOrder().size(), 2u);  // kept
    EXPECT_EQ(predictAt(cloud, candidatesFor({&a, &b}), {1, 1}), (std::vector<double>{kPreset, kPreset}));
}

TEST(LogisticRegressionCloud, CopiesShareTheModelUntilOneIsUpdated)
{
    Edge a, b;
    LogisticRegressionCloud cloud;
    cloud.update(separable(&a, &b, 100, 5));
    LogisticRegressionCloud copy(cloud);
    const std::vector<double> before = predictAt(cloud, candidatesFor({&a, &b}), {-1, 0});
    EXPECT_EQ(predictAt(copy, candidatesFor({&a, &b}), {-1, 0}), before);
    copy.update(separable(&b, &a, 100, 6));  // the classes swap sides
    EXPECT_EQ(predictAt(cloud, candidatesFor({&a, &b}), {-1, 0}), before);
    // In the copy `b` now holds the negative side, so index 1 wins at x = -3.
    const std::vector<double> after = predictAt(copy, candidatesFor({&a, &b}), {-3, 0});
    EXPECT_GT(after[1], after[0]);
}

TEST(LogisticRegressionCloud, ShorterAndLongerPointsAreSafe)
{
    Edge a, b;
    LogisticRegressionCloud cloud;
    cloud.update(separable(&a, &b, 50, 8));
    // The model was trained on two coordinates. The first decides the side, so at -3 `a` wins
    // whether the second is left out or two extra ones follow.
    const std::vector<double> shorter = predictAt(cloud, candidatesFor({&a, &b}), {-3});
    EXPECT_GT(shorter[0], shorter[1]);
    const std::vector<double> longer = predictAt(cloud, candidatesFor({&a, &b}), {-3, 0, 7, 7});
    EXPECT_GT(longer[0], longer[1]);
}

}  // namespace
