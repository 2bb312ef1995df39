/*
 * Writes plots as JSON fields straight into a stream. writePlot picks a writer by the record's
 * type; the histogram and comparison writers describe their curves as series whose points come
 * from a function, which writeSeries calls only while the text goes out. The simulation writer
 * instead copies its points, cut to the limits of the extent, and hands the JSON writer pointers
 * to them. histogramPlots makes the records for one shared data set.
 */
#include "server/plot_records.h"

#include "engine/job_records.h"
#include "server/protocol/json_writer.h"
#include "smc/series_colour.h"
#include "smc/simulation_extent.h"

#include <boost/math/special_functions/beta.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

namespace {

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// One series: its texts and points (x, y) produced by point(i) for i below count.
struct series
{
    std::string title;
    std::string type;
    std::string color;
    std::size_t count;
    std::function<std::pair<double, double>(std::size_t)> point;
};

void writeSeries(json_writer& writer, const series& s)
{
    std::ostream& out = writer.stream();
    out << '{';
    // The brace opens a new object, so title has to go out as its first field.
    writer.first = true;
    writer.writeField("title", s.title);
    writer.writeField("type", s.type);
    writer.writeField("color", s.color);
    writer.separator();
    writeJsonKey(out, "points");
    out << '[';
    for (std::size_t i = 0; i < s.count; ++i) {
        if (i != 0) {
            out << ',';
        }
        writer.writePoint(s.point(i));
    }
    out << "]}";
    writer.first = false;
}

void writeFields(json_writer& writer, const std::string& title, const std::string& xlabel, const std::string& ylabel,
                 const std::vector<series>& data, const std::string& comments)
{
    writer.writeField("title", title);
    writer.writeField("xlabel", xlabel);
    writer.writeField("ylabel", ylabel);
    writer.separator();
    std::ostream& out = writer.stream();
    writeJsonKey(out, "data");
    out << '[';
    for (std::size_t k = 0; k < data.size(); ++k) {
        if (k != 0) {
            out << ',';
        }
        writeSeries(writer, data[k]);
    }
    out << ']';
    writer.first = false;
    writer.writeField("comments", comments);
}

// A vertical line at x made of two points: a mean of 4.2 with limits 0 and 10 gives (4.2, 0) and
// (4.2, 10). The captures are copies because the series outlives the arguments.
series averageLine(double x, double low, double high)
{
    return {"average", "pl", "0x00DD00", 2, [=](std::size_t i) { return std::pair{x, i == 0 ? low : high}; }};
}

// Sets up the bar and curve series first and lets the switch choose; no point is computed until
// writeSeries asks for it. The lambdas refer to this frame and to plot.data, which must not be
// null.
void writeHistogramPlot(json_writer& writer, const histogram_plot& plot)
{
    const histogram_data& d = *plot.data;
    const std::size_t n = d.counts.size();
    const double N = static_cast<double>(d.runs);
    const double w = d.width;
    const double alpha = plot.alpha;
    const std::string bar = barType(w);
    // Left edge of bucket i: smallest 2 and width 0.5 put bucket 3 at 3.5.
    const auto x = [&d](std::size_t i) { return static_cast<double>(i) * d.width + d.smallest; };
    const auto c = [&d](std::size_t i) { return d.counts[i]; };
    // S_i: the runs in the buckets below i.
    std::vector<double> below(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        below[i + 1] = below[i] + d.counts[i];
    }
    const auto L = [&](double k) { return clopperPearsonLower(k, N, alpha); };
    const auto U = [&](double k) { return clopperPearsonUpper(k, N, alpha); };

    const series density{"density", bar, "0x0000FF", n, [&](std::size_t i) {
                             // Dividing by the width makes the bar's area its share of the runs:
                             // 20 of 100 runs in a bucket 0.5 wide give 0.4. The comparison also
                             // turns a NaN from 0 / 0 into 0.
                             const double v = c(i) / (N * w);
                             return std::pair{x(i), v > 0 ? v : 0.0};
                         }};
    // The limits are probabilities, so dividing by w alone brings them to the density scale. An
    // empty bucket still has an upper limit above 0: about 0.036 for 100 runs at alpha 0.05,
    // before the division.
    const series densityUpper{"upper limit", bar, "0xA0A0FF", n,
                              [&](std::size_t i) { return std::pair{x(i), U(c(i)) / w}; }};
    const series densityLower{"lower limit", bar, "0x0000FF", n,
                              [&](std::size_t i) { return std::pair{x(i), L(c(i)) / w}; }};
    const series probability{"probability", bar, "0x0000FF", n,
                             [&](std::size_t i) { return std::pair{x(i), clamp01(c(i) / N)}; }};
    const series probabilityUpper{"upper limit", bar, "0xA0A0FF", n,
                                  [&](std::size_t i) { return std::pair{x(i), clamp01(U(c(i)))}; }};
    const series probabilityLower{"lower limit", bar, "0x0000FF", n,
                                  [&](std::size_t i) { return std::pair{x(i), clamp01(L(c(i)))}; }};
    // Has n + 1 points because the curve is taken at bucket edges, from 0 at the first left edge
    // to the full sum at the last right edge.
    const series cumulative{"cumulative", "l", "0x000000", n + 1,
                            [&](std::size_t i) { return std::pair{x(i), below[i] / N}; }};
    // Each point gets its own interval, so 1 - alpha holds for one edge at a time and not for the
    // whole curve together.
    const series cumulativeUpper{"upper limit", "k", "0x0000DD", n + 1,
                                 [&](std::size_t i) { return std::pair{x(i), clamp01(U(below[i]))}; }};
    const series cumulativeLower{"lower limit", "k", "0xDD0000", n + 1,
                                 [&](std::size_t i) { return std::pair{x(i), clamp01(L(below[i]))}; }};
    const series count{"count", bar, "0x0000FF", n, [&](std::size_t i) { return std::pair{x(i), c(i)}; }};

    // Top of the average line in the bucket plots. Each of those cases puts M through the same
    // formula as its bars, and U grows with k, so U(M) is the highest upper limit.
    const double M = static_cast<double>(d.largestCount);
    // The share of runs that gave a value, where the average line of the cumulative plots ends:
    // with 100 runs, 20 of them without a value, it is 0.8.
    const double valued = 1.0 - static_cast<double>(d.runsWithoutValue) / N;
    using kind = histogram_plot::kind;
    switch (plot.what) {
    case kind::frequency_histogram:
        writeFields(writer, "Frequency Histogram", d.label, "count", {count, averageLine(d.mean, 0, M)}, d.summary);
        break;
    case kind::cumulative_distribution:
        writeFields(writer, "Cumulative Probability Distribution", d.label, "probability",
                    {cumulative, averageLine(d.mean, 0, valued)}, d.summary);
        break;
    case kind::cumulative_confidence:
        writeFields(writer, "Cumulative Probability Confidence Intervals", d.label, "probability",
                    {cumulativeUpper, cumulativeLower, cumulative, averageLine(d.mean, 0, valued)}, d.summary);
        break;
    case kind::probability_distribution:
        writeFields(writer, "Probability Distribution", d.label, "probability",
                    {probability, averageLine(d.mean, 0, M / N)}, d.summary);
        break;
    case kind::probability_confidence:
        writeFields(writer, "Probability Confidence Intervals", d.label, "probability",
                    {probabilityUpper, probabilityLower, averageLine(d.mean, 0, U(M))}, d.summary);
        break;
    case kind::density_confidence:
        writeFields(writer, "Probability Density Confidence Intervals", d.label, "probability density",
                    {densityUpper, densityLower, averageLine(d.mean, 0, U(M) / w)}, d.summary);
        break;
    case kind::density_distribution:
        writeFields(writer, "Probability Density Distribution", d.label, "probability density",
                    {density, averageLine(d.mean, 0, M / (N * w))}, d.summary);
        break;
    }
}

void writeComparisonPlot(json_writer& writer, const comparison_plot& plot)
{
    const comparison_data& d = *plot.data;
    // The scale touches only the y values; start 1 and step 0.5 put the value at index 4 at x = 3.
    const series outcome{"Probability comparison", "b", "0xA0A0A0", d.values.size(), [&](std::size_t k) {
                             return std::pair{static_cast<double>(k) * d.step + d.start, d.values[k] * plot.scale};
                         }};
    writeFields(writer, "Probability Comparison", d.label, "comparison", {outcome},
                "Value 0.0 means less-than is true.\nValue 0.5 means probabilities are indistinguishable.\n"
                "Value 1.0 means greater-than is true.\n");
}

// Runs of one series share a hue and grow paler with the run index; only the
// first run of a series carries its name. Nothing at all without runs. A
// reply carries no more runs and points than every simulation output may
// hold; the comments say what it leaves out.
void writeSimulationPlot(json_writer& writer, const simulation_plot& plot)
{
    const SimulationJob& job = *plot.job;
    if (job.series.empty() || job.series.front().trajectories.empty()) {
        return;
    }
    const SimulationExtent extent = simulationExtent(job);
    std::vector<std::vector<std::pair<double, double>>> points;
    std::vector<series_data> lines;
    for (std::size_t s = 0; s < extent.series; ++s) {
        const ObservedSeries& observed = job.series[s];
        const std::size_t runs = extent.runsOf(observed);
        for (std::size_t j = 0; j < runs; ++j) {
            const Trajectory& trajectory = observed.trajectories[j];
            std::vector<std::pair<double, double>> run;
            const std::size_t count = extent.pointsOf(trajectory);
            run.reserve(count);
            for (std::size_t k = 0; k < count; ++k) {
                run.emplace_back(trajectory[k].time, trajectory[k].value);
            }
            points.push_back(std::move(run));
            const int32_t colour = seriesColour(runs, extent.series, j, s);
            lines.push_back({j == 0 ? observed.name : std::string{}, "l", "0x" + colourHex(colour), nullptr});
        }
    }
    // The pointers are set only now because points may move its elements while it grows; from here
    // on its size is final and the addresses stay valid.
    for (std::size_t k = 0; k < lines.size(); ++k) {
        lines[k].points = &points[k];
    }
    std::string comments;
    if (!extent.complete()) {
        comments = "Left out of this reply: " + leftOutText(extent) + " (a reply holds at most " + limitsText() + ").";
    }
    // The number is that of all runs of the first series, also when the extent lets fewer of them
    // into the data.
    writer.writeField("title", "Simulations (" + std::to_string(job.series.front().trajectories.size()) + ")");
    writer.writeField("xlabel", plot.label);
    writer.writeField("ylabel", "value");
    writer.writeField("data", lines);
    writer.writeField("comments", comments);
}

}  // namespace

std::string barType(double width)
{
    // Long enough for any finite double: %f writes at most 309 digits, a sign, the point and six
    // decimals, which with b() and the final zero stays below 400.
    char text[400];
    std::snprintf(text, sizeof text, "b(%f)", width);
    return text;
}

// Finds the p at which k or more successes in n have probability alpha / 2. For k = n = 10 and
// alpha 0.05 that is 0.025 to the power 1/10, about 0.69.
double clopperPearsonLower(double k, double n, double alpha)
{
    if (k <= 0) {
        return 0.0;
    }
    return boost::math::ibeta_inv(k, n - k + 1, alpha / 2);
}

// Finds the p at which k or fewer successes have probability alpha / 2, the mirror image of the
// lower end: k = 0, n = 10 and alpha 0.05 give about 0.31.
double clopperPearsonUpper(double k, double n, double alpha)
{
    // Here n - k would be 0, outside the inverse function's range; k = n = 0 also ends here and
    // gives 1.
    if (k >= n) {
        return 1.0;
    }
    return boost::math::ibetac_inv(k + 1, n - k, alpha / 2);
}

void writePlot(json_writer& writer, const plot_record& plot)
{
    std::visit(
        [&](const auto& p) {
            if constexpr (std::is_same_v<std::decay_t<decltype(p)>, histogram_plot>) {
                writeHistogramPlot(writer, p);
            } else if constexpr (std::is_same_v<std::decay_t<decltype(p)>, simulation_plot>) {
                writeSimulationPlot(writer, p);
            } else {
                writeComparisonPlot(writer, p);
            }
        },
        plot);
}

// Gives five plots, or seven with bucket confidence. The records carry only the shared pointer and
// alpha, so the counts are not copied. The cumulative limits do not depend on the flag.
std::vector<plot_record> histogramPlots(const std::shared_ptr<const histogram_data>& data, double alpha,
                                        bool withBucketConfidence)
{
    using kind = histogram_plot::kind;
    std::vector<plot_record> plots;
    const auto add = [&](kind what) { plots.emplace_back(histogram_plot{what, data, alpha}); };
    add(kind::density_distribution);
    if (withBucketConfidence) {
        add(kind::density_confidence);
    }
    add(kind::probability_distribution);
    if (withBucketConfidence) {
        add(kind::probability_confidence);
    }
    add(kind::cumulative_distribution);
    add(kind::cumulative_confidence);
    add(kind::frequency_histogram);
    return plots;
}
