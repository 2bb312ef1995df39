#ifndef ZORVEL_SMC_SIMULATION_EXTENT_H
#define ZORVEL_SMC_SIMULATION_EXTENT_H

// How much of a simulate query's runs one output carries: a reply of the
// server, or the plot files of the verifier. An output holds at most
// `trajectories` trajectories (one per run and expression) and `points`
// points, an empty trajectory counting as one point. It carries the first
// runs of every expression, as many whole runs as fit; when the first run
// alone does not fit, it carries that run of the first expressions that fit,
// each cut to an equal share of the points. leftOutText says what an extent
// leaves out.

#include "engine/job_records.h"

#include <cstddef>
#include <string>

struct SimulationLimits
{
    std::size_t trajectories;
    std::size_t points;
};

/// The limits of every simulation output.
inline constexpr SimulationLimits simulationOutputLimits{10000, 1000000};

struct SimulationExtent
{
    std::size_t runs{0};         ///< trajectories carried of each expression, from the first
    std::size_t totalRuns{0};    ///< the most trajectories of an expression
    std::size_t series{0};       ///< expressions carried, from the first
    std::size_t totalSeries{0};  ///< expressions of the job
    std::size_t pointsPerTrajectory{0};  ///< points carried of a trajectory at most
    bool cut{false};             ///< the trajectories of the first run are cut short

    bool complete() const { return runs == totalRuns && series == totalSeries && !cut; }
    /// The trajectories of expression s that are carried.
    std::size_t runsOf(const ObservedSeries& s) const { return s.trajectories.size() < runs ? s.trajectories.size() : runs; }
    /// The points of a carried trajectory that are carried.
    std::size_t pointsOf(const Trajectory& t) const { return t.size() < pointsPerTrajectory ? t.size() : pointsPerTrajectory; }
};

SimulationExtent simulationExtent(const SimulationJob& job, SimulationLimits limits = simulationOutputLimits);

/// What is left out, for instance "runs 12 to 999"; empty for a complete
/// extent.
std::string leftOutText(const SimulationExtent& extent);

/// The limits in words: "10000 trajectories and 1000000 points".
std::string limitsText(SimulationLimits limits = simulationOutputLimits);

#endif
