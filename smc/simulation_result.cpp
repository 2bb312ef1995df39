/*
 * Decides whether a sampled point changes the stored line of a trajectory, and clears NaN points
 * out of a job. addPoint compares the new point with the last stored ones and then drops it, moves
 * the last point, shifts the last two or appends. A point dropped earlier is handed back by the
 * caller as pending and goes in just before the new one, so pending must describe the previous
 * call's point and result.
 */
#include "smc/simulation_result.h"

#include "system/evaluation_errors.h"
#include "system/expression.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double closeness = 1e-9;

bool samePoint(const TrajectoryPoint& a, double time, double value)
{
    return a.time == time && a.value == value;
}

}  // namespace

bool addPoint(Trajectory& trajectory, double t, double v, double c, const PendingPoint& pending,
              const ObservedSeries& series)
{
    // Runs before the trajectory is touched, so a throw leaves it unchanged. An absolute value
    // above the largest double is an infinity.
    if (std::isnan(v) || std::fabs(v) > std::numeric_limits<double>::max()) {
        const QUILL::position_t position = series.expression ? series.expression->getPosition() : QUILL::position_t{};
        throw CannotEvaluateExpression{"Overflow on observed variable: " + series.name, position, series.name, -1};
    }
    const std::size_t n = trajectory.size();
    if (n >= 1) {
        const TrajectoryPoint last = trajectory[n - 1];
        if (std::fabs(t - last.time) < closeness && std::fabs(v - last.value) < closeness) {
            return false;
        }
    }
    if (n >= 2) {
        const double f = trajectory[n - 1].time;
        const double g = trajectory[n - 1].value;
        const double l = trajectory[n - 2].time;
        const double h = trajectory[n - 2].value;
        // Twice the signed area of the triangle formed by the last two points and the new one;
        // zero means they lie on one line.
        const double cross = (f - l) * (v - h) - (g - h) * (t - l);
        const double dot = (f - l) * (t - l) + (g - h) * (v - h);
        if (std::fabs(cross) <= closeness || (std::fabs(f - l) <= c && std::fabs(t - l) <= c)) {
            if (dot >= 0) {
                // Squared lengths are enough to compare. With (0,0) and (1,1) stored and (2,2)
                // offered, cross is 0, dot is 4 and 8 exceeds 2, so (1,1) becomes (2,2).
                const double lastLength = (f - l) * (f - l) + (g - h) * (g - h);
                const double newLength = (t - l) * (t - l) + (v - h) * (v - h);
                if (newLength <= lastLength) {
                    return false;  // within the last segment
                }
                trajectory[n - 1] = {t, v};  // the segment grows
                return true;
            }
            if (n >= 3) {
                // Back and forth within the time tolerance: keep the extremes.
                const double o = trajectory[n - 3].time;
                if (std::fabs(l - o) <= c && std::fabs(f - o) <= c && std::fabs(t - o) <= c) {
                    // The middle point goes: (0,3), (0,0), (0,5) offered (0,-2) becomes (0,3),
                    // (0,5), (0,-2).
                    trajectory[n - 2] = trajectory[n - 1];
                    trajectory[n - 1] = {t, v};
                    return true;
                }
            }
        }
    }
    // The point dropped before this one marks where the line turns; a
    // non-finite one is a sampler's reset marker, not a value.
    if (!pending.stored && std::isfinite(pending.value) &&
        (trajectory.empty() || !samePoint(trajectory.back(), pending.time, pending.value))) {
        trajectory.push_back({pending.time, pending.value});
    }
    if (!trajectory.empty() && samePoint(trajectory.back(), t, v)) {
        return true;
    }
    trajectory.push_back({t, v});
    return true;
}

void dropNaNPoints(SimulationJob& job)
{
    // Works from the inside out, since removing points is what empties a trajectory and removing
    // trajectories is what empties a series.
    for (ObservedSeries& series : job.series) {
        for (Trajectory& trajectory : series.trajectories) {
            std::erase_if(trajectory, [](const TrajectoryPoint& p) { return std::isnan(p.value); });
        }
        std::erase_if(series.trajectories, [](const Trajectory& trajectory) { return trajectory.empty(); });
    }
    std::erase_if(job.series, [](const ObservedSeries& series) { return series.trajectories.empty(); });
}
