#ifndef ZORVEL_ENGINE_JOB_RECORDS_H
#define ZORVEL_ENGINE_JOB_RECORDS_H

// The result records every job carries for the statistical checkers: the
// probability estimate, the histogram of per-run values, the comparison
// series and the simulation request with its observed trajectories. They are
// plain data: the job makes them empty, property compilation fills the
// simulation request, the statistical checkers fill the rest and the front
// ends read them. What the checkers compute over them (histogram buckets,
// point thinning, plot files) belongs to the statistical library, which
// builds on these records.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Expression;

/// A probability interval: lower and upper end, point estimate, and alpha
/// (one minus the confidence level).
struct ProbabilityEstimate
{
    double lower{0.0};
    double upper{1.0};
    double estimate{0.5};
    double alpha{0.05};
};

/// Per-run values with their histogram (the buckets cover
/// [minimum + i * bucketWidth, minimum + (i + 1) * bucketWidth)).
struct FrequencyData : std::enable_shared_from_this<FrequencyData>
{
    FrequencyData() = default;
    explicit FrequencyData(std::string name): name{std::move(name)} {}
    // Copies start with a self-reference of their own (enable_shared_from_this).

    std::vector<double> samples;  ///< one per run that produced a value, in run order
    std::string name;             ///< what the values are
    bool continuous{false};       ///< times (true) or step counts (false)
    std::vector<double> counts;   ///< values per bucket
    uint64_t runs{0};
    uint64_t remaining{0};  ///< runs that produced no value
    uint64_t maxCount{0};
    double minimum{0};
    double maximum{0};
    double mean{0};
    double bucketWidth{0};
    uint64_t bucketCount{0};
};

/// The outcome of a comparison of two probabilities along its bound: 0 where
/// the first is smaller, 0.5 where they cannot be told apart, 1 where it is
/// larger. `count` is non-zero exactly when the comparison produced data.
struct ComparisonData
{
    ComparisonData() = default;
    explicit ComparisonData(std::string label): label{std::move(label)} {}

    std::string label;  ///< "values" at first, "time" or "steps" once filled
    std::vector<double> values;
    double start{0};
    double end{0};
    double step{0};
    uint64_t count{0};
};

/// One run of one observed expression: (time, value) points in the order added.
struct TrajectoryPoint
{
    double time;
    double value;
};
using Trajectory = std::vector<TrajectoryPoint>;

/// The observations of one expression of a simulate query.
struct ObservedSeries
{
    std::string name;                        ///< the expression's text
    std::shared_ptr<Expression> expression;  ///< compiled
    std::vector<Trajectory> trajectories;    ///< one per kept run
    int32_t instance{-1};                    ///< followed dynamic process slot, -1 for none
    bool ended{false};                       ///< the followed instance no longer runs
    std::shared_ptr<Expression> condition{}; ///< the condition whose truth the series shows, if it is one
};

/// The simulation request of a simulate query and what the runs recorded.
struct SimulationJob : std::enable_shared_from_this<SimulationJob>
{
    uint64_t runCount{0};           ///< runs to try
    uint64_t acceptingRunCount{0};  ///< accepting runs wanted (filtered form); 0: no limit
    std::vector<ObservedSeries> series;
    std::shared_ptr<Expression> filter;  ///< predicate of the filtered form, empty otherwise
    bool filtered{false};
    uint64_t tried{0};
    uint64_t accepted{0};
};

#endif
