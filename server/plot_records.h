#ifndef ZORVEL_SERVER_PLOT_RECORDS_H
#define ZORVEL_SERVER_PLOT_RECORDS_H

// The plots of a statistical result: histograms of the values the runs gave,
// probability and density distributions with exact binomial (Clopper-Pearson)
// confidence limits at 1 - alpha, cumulative distributions, and the outcome
// curve of a probability comparison. A plot holds its data by shared
// pointer and computes every point while it is written.
//
// A plot object: {"title","xlabel","ylabel","data":[series...],"comments"};
// a series: {"title","type","color","points":[{"x","y"}...]}. Bars have the
// type "b(<width as %f>)".

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class json_writer;
struct SimulationJob;

/// The figures of one histogram data set: buckets of width w from x0,
/// N runs, R of them without a value, the largest bucket count M, the mean
/// of the values and the data set's own summary text.
struct histogram_data
{
    std::string label;
    std::vector<double> counts;
    uint64_t runs{0};
    uint64_t runsWithoutValue{0};
    uint64_t largestCount{0};
    double smallest{0.0};
    double mean{0.0};
    double width{0.0};
    std::string summary;
};

/// The outcome of a probability comparison: 0 less-than, 0.5 indistinguishable,
/// 1 greater-than, at start + k step.
struct comparison_data
{
    std::string label;
    std::vector<double> values;
    double start{0.0};
    double step{0.0};
};

struct histogram_plot
{
    enum class kind
    {
        frequency_histogram,
        cumulative_distribution,
        cumulative_confidence,
        probability_distribution,
        probability_confidence,
        density_confidence,
        density_distribution,
    };
    kind what;
    std::shared_ptr<const histogram_data> data;
    double alpha{0.05};
};

/// The runs of a simulate query: one line per run and observed expression.
struct simulation_plot
{
    std::shared_ptr<const SimulationJob> job;
    std::string label;  ///< the x axis: "time", "steps" or the bound's expression
};

struct comparison_plot
{
    std::shared_ptr<const comparison_data> data;
    double scale{1.0};
};

using plot_record = std::variant<histogram_plot, simulation_plot, comparison_plot>;

/// "b(" + w as %f + ")".
std::string barType(double width);

/// Ends of the two-sided Clopper-Pearson interval for k successes of n at
/// confidence 1 - alpha: 0 for k = 0 and 1 for k = n.
double clopperPearsonLower(double k, double n, double alpha);
double clopperPearsonUpper(double k, double n, double alpha);

/// The five fields of the plot (the caller writes the braces).
void writePlot(json_writer& writer, const plot_record& plot);

/// The histogram plots of a data set, in the order a result lists them;
/// the two per-bucket confidence plots only with them (estimates of "<>").
std::vector<plot_record> histogramPlots(const std::shared_ptr<const histogram_data>& data, double alpha,
                                        bool withBucketConfidence);

#endif
