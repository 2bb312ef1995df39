#ifndef ZORVEL_SMC_STATISTICS_H
#define ZORVEL_SMC_STATISTICS_H

// The numeric routines behind the statistical checks: confidence intervals of
// a probability (Clopper-Pearson) and of a mean (Student t), the exact
// binomial test and the one-sample t-test, the run count of an estimate and
// the text forms of the two interval records. Free functions without state;
// sums are compensated in long double. Own errors are std::logic_error;
// Boost.Math's domain and overflow errors pass through. ProbabilityEstimate
// is the job's record (engine/job_records.h).

#include "engine/job_records.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

struct IntervalEstimate
{
    double lower = 0.0;
    double upper = 0.0;
    double mean = 0.0;
    double alpha = 0.05;  ///< one minus the confidence level
};

/// The Clopper-Pearson interval of the successes among the trials.
ProbabilityEstimate probabilityEstimate(uint64_t trials, uint64_t successes, double alpha);

struct BinomialCounts
{
    uint64_t trials = 0;
    uint64_t successes = 0;
};

/// Mean and variance (divided by n - 1); fewer than two samples raise.
std::pair<double, double> meanVariance(const std::vector<double>& samples);
double tStatistic(const std::vector<double>& samples, double value);
/// The list must not be empty.
double sampleMin(const std::vector<double>& samples);
double sampleMax(const std::vector<double>& samples);
/// ceil(ln(2 / alpha) / (2 epsilon^2) / 1.9); the largest count when that is
/// not finite (alpha or epsilon 0).
uint64_t chernoffRuns(double epsilon, double alpha);
void clopperPearson(ProbabilityEstimate& estimate, uint64_t trials, uint64_t successes, double alpha);
IntervalEstimate studentInterval(const std::vector<double>& samples, double alpha);
double binomialTestPValue(BinomialCounts counts, double probability);
double studentTTest(const std::vector<double>& samples, double value);

std::ostream& printIntervalEstimate(const IntervalEstimate& estimate, std::ostream& out);
std::ostream& printProbabilityEstimate(const ProbabilityEstimate& estimate, std::ostream& out);
std::string intervalToString(const IntervalEstimate& estimate);
std::string probabilityEstimateToString(const ProbabilityEstimate& estimate);

#endif
