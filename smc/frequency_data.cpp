/*
 * Sorts samples into equally wide buckets and renders the result as text. assignFrequencies fills
 * a FrequencyData with the samples, their extremes and mean, and a bucket layout chosen from a
 * requested width, a requested count or the square root of the sample count. The two printing
 * functions then read that data, so it has to be filled first; both recompute the mean from the
 * stored samples.
 */
#include "smc/frequency_data.h"

#include "engine/options/option_settings.h"
#include "smc/statistics.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace {

// The gap between 1 and the next double. Widening a bucket by this fraction nudges the maximum,
// which would otherwise fall exactly on the upper edge, back into the last bucket.
constexpr double relativeStep = 0x1p-52;

// Kahan summation: compensation carries the low-order bits lost by each addition into the next
// one. Algebraically it is zero, so reordering the arithmetic, by hand or by relaxed
// floating-point options, would cancel the effect. Values must not be empty, as the sum is divided
// by their number.
double compensatedMean(const std::vector<double>& values)
{
    long double sum = 0.0L;
    long double compensation = 0.0L;
    for (double v : values) {
        const long double y = static_cast<long double>(v) - compensation;
        const long double next = sum + y;
        compensation = (next - sum) - y;
        sum = next;
    }
    return static_cast<double>(sum) / static_cast<double>(values.size());
}

bool isWhole(double x)
{
    // From 2^52 upwards a double has no fractional bits left, so the comparison with floor is
    // needed only below that.
    return std::fabs(x) >= 0x1p52 || std::floor(x) == x;
}

}  // namespace

void checkBarWidth(double bars, double width)
{
    // Negated rather than written as a greater-than, so that a NaN number of bars is rejected as
    // well.
    if (!(bars <= maxHistogramBars)) {
        std::ostringstream text;
        text << "The histogram bar width " << width << " makes more than " << maxHistogramBars << " bars";
        throw std::length_error(text.str());
    }
}

void assignFrequencies(FrequencyData& data, bool continuous, uint64_t requestedCount, double requestedWidth,
                       const std::vector<double>& samples, uint64_t runs, const std::string& name)
{
    if (samples.empty()) {
        return;
    }
    const std::vector<double> values = samples;  // the caller may pass data.samples
    const auto n = static_cast<uint64_t>(values.size());
    data.runs = runs;
    // The counts are unsigned, so a plain subtraction would wrap round if there were more samples
    // than runs.
    data.remaining = runs > n ? runs - n : 0;
    data.samples = values;
    data.continuous = continuous;
    data.name = name;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    data.minimum = *low;
    data.maximum = *high;
    data.mean = compensatedMean(values);

    const double range = data.maximum - data.minimum;
    const bool whole = isWhole(data.maximum);
    double width = 0.0;
    double count = 0.0;
    if (continuous) {
        if (requestedWidth > 0.0) {
            // The requested width is a minimum that is stretched to fit the range. Samples from 0
            // to 10 with width 3 give c = 3 and a width of 3.33; the whole maximum 10 lands at
            // index 3, hence a fourth bucket. With a maximum of 10.5 the width is 3.5 and three
            // nudged buckets suffice.
            const double c = std::trunc(range / requestedWidth);
            checkBarWidth(c + 1, requestedWidth);
            if (c == 0.0) {
                width = requestedWidth;
                count = 1;
            } else {
                width = range / c;
                count = whole ? c + 1 : c;
                if (!whole) {
                    width += width * relativeStep;
                }
            }
        } else {
            const double k = requestedCount > 0 ? static_cast<double>(requestedCount)
                                                : std::ceil(std::sqrt(static_cast<double>(n)));
            if (requestedCount > 0) {
                // One requested bucket with a whole maximum would divide by zero.
                width = whole && k > 1 ? range / (k - 1) : range / k;
                if (!(whole && k > 1)) {
                    width += width * relativeStep;
                }
                count = k;
            } else {
                width = range / k;
                count = whole ? k + 1 : k;
                if (!whole) {
                    width += width * relativeStep;
                }
            }
            // Happens when all samples are equal; a zero width would make the bucket index below
            // 0/0.
            if (width == 0.0) {
                width = relativeStep;
                count = 1;
            }
        }
    } else {
        double t;
        if (requestedWidth > 0.0) {
            const double c = std::trunc(range / requestedWidth);
            checkBarWidth(c + 1, requestedWidth);
            t = c == 0.0 ? 0.0 : range / c;
        } else {
            const double k = requestedCount > 0 ? static_cast<double>(requestedCount)
                                                : std::ceil(std::sqrt(static_cast<double>(n)));
            t = range / k;
        }
        if (t == 0.0) {
            width = 1;
            count = 1;
        } else {
            // Discrete buckets have a whole width of at least 1, so a requested count is only
            // approximated: a range of 10 in 20 buckets gives t = 0.5, width 1 and 11 buckets.
            width = std::max(1.0, std::round(t));
            count = std::trunc(range / width + 1);
        }
    }
    // Also catches NaN and infinity, and must stay ahead of the cast to uint64_t, which is
    // undefined for values out of range.
    if (!(count < 0x1p60)) {
        throw std::length_error("cannot create std::vector larger than max_size()");
    }
    data.bucketWidth = width;
    data.bucketCount = static_cast<uint64_t>(count);
    data.counts.assign(data.bucketCount, 0.0);
    for (double v : values) {
        const double q = std::floor((v - data.minimum) / data.bucketWidth);
        // A quotient that rounding pushes up to count, as can happen for the maximum, goes to the
        // last bucket instead of past the end.
        const uint64_t index = q >= 0.0 && q < count ? static_cast<uint64_t>(q) : data.bucketCount - 1;
        data.counts[index] += 1;
    }
    data.maxCount = static_cast<uint64_t>(*std::max_element(data.counts.begin(), data.counts.end()));
}

void printFrequencies(const FrequencyData& data, std::ostream& out)
{
    if (data.counts.empty()) {
        return;
    }
    out << "Values in [" << data.minimum << "," << data.maximum << "] mean=" << compensatedMean(data.samples)
        << " steps=" << data.bucketWidth << ":";
    for (double c : data.counts) {
        out << " " << c;
    }
    out << "\n";
}

// An alpha of 0 leaves out the parameters line and the mean estimate. The percentages relate to
// all runs: 200 runs with 150 remaining read as 25% displayed and 75% remaining.
std::string describeFrequencies(const FrequencyData& data, double alpha, double epsilon)
{
    std::ostringstream out;
    const std::streamsize precision = out.precision();
    if (alpha > 0.0) {
        out.precision(5);
        out << "Parameters: α=" << alpha << ", ε=" << epsilon << ", bucket width=" << data.bucketWidth
            << ", bucket count=" << data.bucketCount << "\n";
        out.precision(precision);
    }
    const double runs = static_cast<double>(data.runs);
    const double remaining = static_cast<double>(data.remaining);
    out.precision(5);
    out << "Runs: " << data.runs << " in total, " << data.runs - data.remaining << " ("
        << 100 - remaining / runs * 100 << "%) displayed, " << data.remaining << " (" << remaining / runs * 100
        << "%) remaining\n";
    out.precision(precision);

    // Checked before the interval is built, because its initial value takes the first sample.
    if (data.samples.empty()) {
        throw std::logic_error("no samples for Student's t-test");
    }
    // Without a confidence level (alpha 0) there is no interval to size the digits by.
    IntervalEstimate interval{data.samples.front(), data.samples.front(), data.samples.front(), 1.0};
    if (alpha > 0.0) {
        interval = studentInterval(data.samples, alpha);
    }
    const double half = (interval.upper - interval.lower) * 0.5;
    const double mean = std::fabs(compensatedMean(data.samples));
    int digits = 15;
    if (mean > 0.0 && half > 0.0) {
        // Significant digits grow with the ratio of the mean to the half-width of its interval. A
        // mean of 250 with a half-width of 0.5 gives log10 values of 2.40 and -0.30, whose
        // difference rounds to 3, so 6 digits. A zero half-width keeps the 15.
        digits = static_cast<int>(std::trunc(std::round(std::log10(mean) - std::log10(half)) + 3));
    } else if (half > 0.0) {
        digits = static_cast<int>(std::trunc(std::round(-std::log10(half)) + 3));
    }
    // A wide interval can make digits zero or negative; 17 digits are enough to identify any
    // double.
    out.precision(std::clamp(digits, 1, 17));
    if (data.samples.size() > 5) {
        out << "Span of displayed sample: [" << data.minimum << ", " << data.maximum << "]\n";
    } else {
        out << "Displayed sample set: { ";
        for (std::size_t i = 0; i < data.samples.size(); ++i) {
            out << (i > 0 ? "," : "") << data.samples[i];
        }
        out << " }\n";
    }
    if (data.runs - data.remaining > 1 && alpha > 0.0) {
        const ProbabilityEstimate estimate{interval.lower, interval.upper, interval.mean, interval.alpha};
        out << "Mean estimate of displayed sample: ";
        printProbabilityEstimate(estimate, out);
    }
    return out.str();
}
