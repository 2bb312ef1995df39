/*
 * Computes intervals, p-values and run counts from samples or success counts, and prints the
 * intervals. The mean-based routines build on one another: meanVariance feeds tStatistic and
 * studentInterval, and tStatistic feeds studentTTest, so its demand for two samples reaches them
 * unless they deal with a shorter list first. The binomial routines work from counts.
 * clopperPearson, studentInterval and studentTTest answer degenerate input, such as no trials, one
 * sample or no spread, in branches of their own before they ask Boost.
 */
#include "smc/statistics.h"

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace {

/// Kahan summation in extended precision.
class CompensatedSum
{
public:
    void add(double term)
    {
        const long double y = static_cast<long double>(term) - compensation;
        const long double next = sum + y;
        // Holds the negated part of y that rounding lost in next; subtracting it from the next
        // term gives that part back. Algebraically the expression is zero, so it must not be
        // simplified or reordered.
        compensation = (next - sum) - y;
        sum = next;
    }
    double value() const { return static_cast<double>(sum); }

private:
    long double sum = 0.0L;
    long double compensation = 0.0L;
};

}  // namespace

ProbabilityEstimate probabilityEstimate(uint64_t trials, uint64_t successes, double alpha)
{
    ProbabilityEstimate estimate;
    clopperPearson(estimate, trials, successes, alpha);
    return estimate;
}

std::pair<double, double> meanVariance(const std::vector<double>& samples)
{
    if (samples.size() < 2) {
        throw std::logic_error("not enough samples to estimate variance (require at least 2)");
    }
    const double n = static_cast<double>(samples.size());
    CompensatedSum total;
    for (double x : samples) {
        total.add(x);
    }
    const double mean = total.value() / n;
    // A second pass over the deviations avoids subtracting two large sums of squares. For {1, 2,
    // 3} the mean is 2, the squares sum to 2 and the variance is 2 / 2 = 1.
    CompensatedSum squares;
    for (double x : samples) {
        const double deviation = x - mean;
        squares.add(deviation * deviation);
    }
    return {mean, squares.value() / (n - 1.0)};
}

double tStatistic(const std::vector<double>& samples, double value)
{
    const auto [mean, variance] = meanVariance(samples);
    // Samples without spread make the divisor 0 and the result infinite or NaN; studentTTest deals
    // with both.
    return (mean - value) / (std::sqrt(variance) / std::sqrt(static_cast<double>(samples.size())));
}

double sampleMin(const std::vector<double>& samples)
{
    return *std::min_element(samples.begin(), samples.end());
}

double sampleMax(const std::vector<double>& samples)
{
    return *std::max_element(samples.begin(), samples.end());
}

uint64_t chernoffRuns(double epsilon, double alpha)
{
    // With epsilon and alpha both 0.05: ln 40 = 3.689, divided by 0.005 is 737.8, divided by 1.9
    // is 388.3, so 389 runs.
    const double runs = std::ceil(std::log(2.0 / alpha) / (2.0 * epsilon * epsilon) / 1.9);
    // The bound lies just below 2^64, beyond which the cast is undefined. The negated comparison
    // also catches NaN.
    if (!(runs < 1.8e19)) {
        return std::numeric_limits<uint64_t>::max();
    }
    // An alpha of 2 or more makes the logarithm zero or negative, which gives 0 runs.
    return runs > 0.0 ? static_cast<uint64_t>(runs) : 0;
}

void clopperPearson(ProbabilityEstimate& estimate, uint64_t trials, uint64_t successes, double alpha)
{
    using boost::math::binomial_distribution;
    if (successes > trials) {
        throw std::logic_error("Number of successes is larger than trials");
    }
    const double n = static_cast<double>(trials);
    const double s = static_cast<double>(successes);
    // With no successes the lower end is exactly 0, and with nothing but successes the upper end
    // is exactly 1; otherwise alpha is split evenly over the two sides. For 0 of 10 at alpha 0.05
    // the interval is about [0, 0.31].
    estimate.lower = successes == 0
                         ? 0.0
                         : binomial_distribution<>::find_lower_bound_on_p(n, s, alpha / 2,
                                                                          binomial_distribution<>::clopper_pearson_exact_interval);
    estimate.upper = successes == trials
                         ? 1.0
                         : binomial_distribution<>::find_upper_bound_on_p(n, s, alpha / 2,
                                                                          binomial_distribution<>::clopper_pearson_exact_interval);
    // Without trials both shortcuts above applied, so the interval is [0, 1]; alpha 1 states that
    // it carries no confidence.
    if (trials == 0) {
        estimate.estimate = 0.5;
        estimate.alpha = 1.0;
    } else {
        estimate.estimate = s / n;
        estimate.alpha = alpha;
    }
}

IntervalEstimate studentInterval(const std::vector<double>& samples, double alpha)
{
    if (samples.empty()) {
        throw std::logic_error("no samples for Student's t-test");
    }
    // One sample has no variance, so the interval shrinks to the value, with alpha 1 for no
    // confidence.
    if (samples.size() == 1) {
        const double v = samples.front();
        return {v, v, v, 1.0};
    }
    const auto [mean, variance] = meanVariance(samples);
    const double n = static_cast<double>(samples.size());
    const double standardError = std::sqrt(variance / n);
    double t = 0.0;
    // At alpha 1 the quantile is the median, 0, so t stays 0 and the interval is the mean alone.
    // Below that the lower-tail quantile is negative, hence the sign change.
    if (alpha / 2 != 0.5) {
        boost::math::students_t_distribution<> distribution(n - 1.0);
        t = -boost::math::quantile(distribution, alpha / 2);
    }
    return {mean - standardError * t, mean + standardError * t, mean, alpha};
}

// Two-sided: sums the whole tail from the observed count outwards, then the outcomes on the other
// side that are no likelier than the observed one. For 0 of 3 at probability 0.3 the near tail is
// 0.343, the far side adds 0.027 and 0.189 and stops at 0.441, giving 0.559.
double binomialTestPValue(BinomialCounts counts, double probability)
{
    const uint64_t trials = counts.trials;
    const uint64_t successes = counts.successes;
    boost::math::binomial_distribution<> distribution(static_cast<double>(trials), probability);
    auto pdf = [&](uint64_t k) { return boost::math::pdf(distribution, static_cast<double>(k)); };
    const double observed = pdf(successes);
    const double fraction = static_cast<double>(successes) / static_cast<double>(trials);
    CompensatedSum sum;
    if (probability >= fraction) {
        for (uint64_t i = 0; i <= successes; ++i) {
            sum.add(pdf(i));
        }
        for (uint64_t j = trials; j > successes; --j) {
            const double p = pdf(j);
            // Probabilities rise from the end towards the peak, so the first one above the
            // observed ends the far tail.
            if (p > observed) {
                break;
            }
            sum.add(p);
        }
    } else {
        for (uint64_t i = successes; i <= trials; ++i) {
            sum.add(pdf(i));
        }
        for (uint64_t j = 0; j < successes; ++j) {
            const double p = pdf(j);
            if (p > observed) {
                break;
            }
            sum.add(p);
        }
    }
    // Rounding can carry the sum slightly past 1 when the observed count is the likeliest one and
    // the whole range is added.
    return std::min(1.0, sum.value());
}

double studentTTest(const std::vector<double>& samples, double value)
{
    // Comes first because it throws for fewer than two samples, which keeps an empty list away
    // from sampleMin and front().
    const double t = tStatistic(samples, value);
    // Samples without spread leave no statistic to test: they agree with the
    // value only by being it.
    if (sampleMin(samples) == sampleMax(samples)) {
        return samples.front() == value ? 1.0 : 0.0;
    }
    if (t == 0.0) {
        return 1.0;
    }
    // Samples as close as 0 and 1e-200 differ, yet their squared deviations underflow to a
    // variance of 0, so t is not finite.
    if (std::isinf(t) || std::isnan(t)) {
        return 0.0;
    }
    boost::math::students_t_distribution<> distribution(static_cast<double>(samples.size()) - 1.0);
    // Doubles the lower tail, so the sign of t does not matter. For {1, 2, 3} against 1, t is
    // 1.732 with 2 degrees of freedom and the result is about 0.225.
    return 2.0 * boost::math::cdf(distribution, -std::fabs(t));
}

std::ostream& printIntervalEstimate(const IntervalEstimate& estimate, std::ostream& out)
{
    if (estimate.lower == estimate.upper) {
        return out << "≈ " << estimate.lower;
    }
    return out << "[" << estimate.lower << "," << estimate.upper << "] (" << 100 * (1 - estimate.alpha) << "% CI)";
}

std::ostream& printProbabilityEstimate(const ProbabilityEstimate& estimate, std::ostream& out)
{
    if (estimate.lower == estimate.upper) {
        return out << "≈ " << estimate.estimate;
    }
    // At an estimate of 0 or 1 one end of the interval is the trivial limit, so the other end
    // alone is printed.
    if (estimate.estimate == 0.0) {
        out << "≤ " << estimate.upper;
    } else if (estimate.estimate == 1.0) {
        out << "≥ " << estimate.lower;
    } else {
        // Prints the centre of the interval, not the estimate, since the ends need not lie evenly
        // around the estimate. Ends 0.2 and 0.6 at alpha 0.05 give "0.4 ± 0.2 (95% CI)".
        const double middle = (estimate.lower + estimate.upper) * 0.5;
        out << middle << " ± " << estimate.upper - middle;
    }
    return out << " (" << 100 * (1 - estimate.alpha) << "% CI)";
}

std::string intervalToString(const IntervalEstimate& estimate)
{
    std::ostringstream out;
    printIntervalEstimate(estimate, out);
    return out.str();
}

std::string probabilityEstimateToString(const ProbabilityEstimate& estimate)
{
    std::ostringstream out;
    printProbabilityEstimate(estimate, out);
    return out.str();
}
