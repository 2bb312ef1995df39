// Statistics against values computed independently: Clopper-Pearson bounds,
// Student quantiles, the two tests, run counts and the interval texts.

#include "smc/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The intervals are two-sided with alpha 0.05, so each tail gets 0.025. For 1 success in 1 trial
// the lower bound is therefore 0.025 itself, and no successes mirror all successes: 0.308497 = 1 -
// 0.691503.
TEST(Statistics, ClopperPearsonBounds)
{
    struct Case
    {
        uint64_t trials;
        uint64_t successes;
        double lower;
        double upper;
    };
    const Case cases[] = {
        {10, 0, 0, 0.308497},         {10, 10, 0.691503, 1},        {10, 5, 0.187086, 0.812914},
        {100, 50, 0.398321, 0.601679}, {20, 3, 0.032071, 0.378927}, {1, 1, 0.025, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.successes) + "/" + std::to_string(c.trials));
        const ProbabilityEstimate e = probabilityEstimate(c.trials, c.successes, 0.05);
        EXPECT_NEAR(e.lower, c.lower, 1e-6);
        EXPECT_NEAR(e.upper, c.upper, 1e-6);
        EXPECT_DOUBLE_EQ(e.estimate, double(c.successes) / double(c.trials));
        EXPECT_EQ(e.alpha, 0.05);
    }
    // With no successes the upper bound has the closed form 1 - 0.025^(1/10); exact equality
    // leaves no room for the error of an iterated quantile.
    EXPECT_EQ(probabilityEstimate(10, 0, 0.05).upper, 1 - std::pow(0.025, 0.1));
    // Without trials nothing is known: the whole range [0, 1] around 0.5, with alpha 1, which
    // prints as 0% confidence.
    const ProbabilityEstimate none = probabilityEstimate(0, 0, 0.05);
    EXPECT_EQ(none.lower, 0);
    EXPECT_EQ(none.upper, 1);
    EXPECT_EQ(none.estimate, 0.5);
    EXPECT_EQ(none.alpha, 1);
    EXPECT_THROW(probabilityEstimate(5, 6, 0.05), std::logic_error);
}

TEST(Statistics, TheEstimationStopsWhereTheHalfWidthReachesEpsilon)
{
    // All successes: the half-width first drops to 0.05 at 72 runs.
    auto halfWidth = [](uint64_t n, uint64_t s) {
        const ProbabilityEstimate e = probabilityEstimate(n, s, 0.05);
        // The interval is not symmetric about the estimate, so the wider side counts. With all
        // successes that is the lower one: 1 - 0.025^(1/72) = 0.0499, while 71 runs still give
        // 0.0506.
        return std::max(e.upper - e.estimate, e.estimate - e.lower);
    };
    EXPECT_GT(halfWidth(71, 71), 0.05);
    EXPECT_LE(halfWidth(72, 72), 0.05);
    EXPECT_NEAR(probabilityEstimate(72, 72, 0.05).lower, 0.950056, 1e-6);
}

TEST(Statistics, StudentIntervalAndTest)
{
    const std::vector<double> samples{1, 2, 3, 4, 5};
    // Mean 3, variance 10 / 4 = 2.5, standard error sqrt(2.5 / 5) = 0.7071; the Student quantile
    // 2.776 for 4 degrees of freedom gives 3 ± 1.963. The statistic against 2 is 1 / 0.7071 =
    // 1.4142.
    const IntervalEstimate interval = studentInterval(samples, 0.05);
    EXPECT_NEAR(interval.lower, 1.036757, 1e-6);
    EXPECT_NEAR(interval.upper, 4.963243, 1e-6);
    EXPECT_EQ(interval.mean, 3);
    EXPECT_NEAR(tStatistic(samples, 2), 1.414214, 1e-6);
    EXPECT_NEAR(studentTTest(samples, 2), 0.230200, 1e-6);
    EXPECT_EQ(studentTTest(samples, 3), 1.0);
    EXPECT_EQ(studentTTest({2, 2, 2}, 3), 0.0);
    // Without spread the samples pass only by being the value, also where
    // their mean is not exactly it.
    EXPECT_EQ(studentTTest({3, 3, 3}, 3), 1.0);
    EXPECT_EQ(studentTTest(std::vector<double>(50, 0.1), 0.1), 1.0);
    EXPECT_EQ(studentTTest(std::vector<double>(50, 0.1), 0.1000001), 0.0);
    EXPECT_EQ(studentTTest({1, 2, std::numeric_limits<double>::quiet_NaN()}, 1), 0.0);

    // One sample has no variance, and meanVariance throws for it; the interval shrinks to the
    // sample with alpha 1 instead.
    const IntervalEstimate single = studentInterval({3.5}, 0.05);
    EXPECT_EQ(single.lower, 3.5);
    EXPECT_EQ(single.upper, 3.5);
    EXPECT_EQ(single.alpha, 1);
    EXPECT_EQ(intervalToString(single), "≈ 3.5");
    const IntervalEstimate whole = studentInterval(samples, 1.0);
    EXPECT_EQ(whole.lower, 3);
    EXPECT_EQ(whole.upper, 3);
}

TEST(Statistics, ErrorsOfTooFewSamples)
{
    struct Case
    {
        std::function<void()> call;
        const char* text;
    };
    const Case cases[] = {
        {[] { meanVariance({1}); }, "not enough samples to estimate variance (require at least 2)"},
        {[] { studentTTest({1}, 0); }, "not enough samples to estimate variance (require at least 2)"},
        {[] { studentInterval({}, 0.05); }, "no samples for Student's t-test"},
        {[] {
             ProbabilityEstimate e;
             clopperPearson(e, 5, 6, 0.05);
         }, "Number of successes is larger than trials"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), c.text);
        }
    }
}

TEST(Statistics, BinomialTest)
{
    // Twice the smaller tail: (1 + 10 + 45) / 1024 = 0.0546875, doubled 0.109375. For 5 of 10 the
    // doubled tail would be 1.246, hence the cap at 1.
    EXPECT_NEAR(binomialTestPValue({10, 2}, 0.5), 0.109375, 1e-12);
    EXPECT_NEAR(binomialTestPValue({10, 8}, 0.5), 0.109375, 1e-12) << "symmetric";
    EXPECT_EQ(binomialTestPValue({0, 0}, 0.3), 1.0);
    EXPECT_EQ(binomialTestPValue({10, 5}, 0.5), 1.0) << "never above 1";
}

TEST(Statistics, RunCounts)
{
    struct Case
    {
        double epsilon;
        double alpha;
        uint64_t runs;
    };
    // Runs grow with about 1 / epsilon²: going from 0.05 to 0.01 takes 389 to 9708, some 25 times
    // as many. Tightening alpha from 0.05 to 0.01 adds only about 44%.
    const Case cases[] = {{0.05, 0.05, 389}, {0.01, 0.05, 9708}, {0.1, 0.1, 79}, {0.01, 0.01, 13943}};
    for (const Case& c : cases) {
        EXPECT_EQ(chernoffRuns(c.epsilon, c.alpha), c.runs) << c.epsilon << " " << c.alpha;
    }
    // No finite number of runs reaches a zero epsilon or alpha, so the largest count is the
    // answer; converting an infinite double to an integer would be undefined.
    EXPECT_EQ(chernoffRuns(0, 0.05), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(chernoffRuns(0.05, 0), std::numeric_limits<uint64_t>::max());
}

TEST(Statistics, IntervalTexts)
{
    struct Case
    {
        ProbabilityEstimate estimate;
        const char* text;
    };
    // With no or only successes the estimate sits on the edge of [0, 1], so one bound is enough;
    // otherwise the half-width is shown, 0.601679 - 0.5 = 0.101679. The percentage is 100 * (1 -
    // alpha).
    const Case cases[] = {
        {probabilityEstimate(10, 0, 0.05), "≤ 0.308497 (95% CI)"},
        {probabilityEstimate(10, 10, 0.05), "≥ 0.691503 (95% CI)"},
        {probabilityEstimate(0, 0, 0.05), "0.5 ± 0.5 (0% CI)"},
        {probabilityEstimate(100, 50, 0.05), "0.5 ± 0.101679 (95% CI)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(probabilityEstimateToString(c.estimate), c.text);
    }
    EXPECT_EQ(intervalToString(IntervalEstimate{1, 2, 1.5, 0.05}), "[1,2] (95% CI)");
}

TEST(Statistics, ExtremesAndMoments)
{
    const std::vector<double> samples{3, -1, 7.5, 2};
    EXPECT_EQ(sampleMin(samples), -1);
    EXPECT_EQ(sampleMax(samples), 7.5);
    // Compensated sums keep a mean of many tiny terms beside a large one exact.
    std::vector<double> many(1001, 1e-16);
    // With the large term first, a plain running sum would stay at 1.0, as 1e-16 is below half the
    // spacing of doubles there, and the 1e-13 of the other terms would be lost.
    many[0] = 1.0;
    EXPECT_EQ(meanVariance(many).first, (1.0 + 1000 * 1e-16) / 1001);
}

}  // namespace
