/*
 * Decides how much of a job's results fits the limits and puts the omissions into words. Whole
 * runs are counted in order until one would exceed a limit; if not even run 0 fits, a reduced form
 * of that run is chosen instead. The text functions only read the finished extent or the limits.
 */
#include "smc/simulation_extent.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

std::string numberedRange(const char* one, const char* many, std::size_t first, std::size_t end)
{
    // The end is exclusive, so 12 and 1000 give "12 to 999", while 3 and 4 give the single form.
    // Callers make sure that the range is not empty.
    if (end == first + 1) {
        return std::string(one) + " " + std::to_string(first);
    }
    return std::string(many) + " " + std::to_string(first) + " to " + std::to_string(end - 1);
}

}  // namespace

SimulationExtent simulationExtent(const SimulationJob& job, SimulationLimits limits)
{
    SimulationExtent extent;
    extent.totalSeries = job.series.size();
    for (const ObservedSeries& s : job.series) {
        extent.totalRuns = std::max(extent.totalRuns, s.trajectories.size());
    }
    extent.series = extent.totalSeries;
    // While whole runs are carried, this maximum means that no trajectory is shortened.
    extent.pointsPerTrajectory = std::numeric_limits<std::size_t>::max();
    std::size_t points = 0;
    std::size_t trajectories = 0;
    for (; extent.runs < extent.totalRuns; ++extent.runs) {
        std::size_t runPoints = 0;
        std::size_t runTrajectories = 0;
        for (const ObservedSeries& s : job.series) {
            // Expressions can have different numbers of trajectories; one that has none for this
            // run adds nothing to its cost.
            if (extent.runs < s.trajectories.size()) {
                runPoints += std::max<std::size_t>(1, s.trajectories[extent.runs].size());
                ++runTrajectories;
            }
        }
        // Tested before adding, so the run that breaks a limit is not counted. With 3 expressions
        // and 10000 trajectories allowed, 3333 runs fit by that limit.
        if (points + runPoints > limits.points || trajectories + runTrajectories > limits.trajectories) {
            break;
        }
        points += runPoints;
        trajectories += runTrajectories;
    }
    if (extent.runs == 0 && extent.totalRuns > 0) {
        // The first run alone is too large: its first expressions, each cut
        // to a share of the points.
        extent.runs = 1;
        extent.series = std::min(extent.totalSeries, std::max<std::size_t>(1, limits.trajectories));
        // At least one series exists here, because totalRuns is above 0, so the divisor is not
        // zero. With 20000 expressions and the default limits, 10000 are carried with up to 100
        // points each.
        extent.pointsPerTrajectory = std::max<std::size_t>(1, limits.points / extent.series);
        for (std::size_t k = 0; k < extent.series; ++k) {
            const std::vector<Trajectory>& runs = job.series[k].trajectories;
            // Stays false when run 0 was too large only by its number of trajectories and each
            // carried one fits its share.
            extent.cut = extent.cut || (!runs.empty() && runs.front().size() > extent.pointsPerTrajectory);
        }
    }
    return extent;
}

std::string leftOutText(const SimulationExtent& extent)
{
    std::vector<std::string> parts;
    if (extent.cut) {
        parts.push_back("the points of run 0 after the first " + std::to_string(extent.pointsPerTrajectory) +
                        " of each expression");
    }
    if (extent.series < extent.totalSeries) {
        parts.push_back(numberedRange("expression", "expressions", extent.series, extent.totalSeries));
    }
    if (extent.runs < extent.totalRuns) {
        parts.push_back(numberedRange("run", "runs", extent.runs, extent.totalRuns));
    }
    std::string text;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) {
            // Three parts are joined as "a, b and c", two as "a and b".
            text += k + 1 == parts.size() ? " and " : ", ";
        }
        text += parts[k];
    }
    return text;
}

std::string limitsText(SimulationLimits limits)
{
    return std::to_string(limits.trajectories) + " trajectories and " + std::to_string(limits.points) + " points";
}
