#ifndef ZORVEL_SMC_SIMULATION_RESULT_H
#define ZORVEL_SMC_SIMULATION_RESULT_H

// What a simulate query leaves in its job: one ObservedSeries per observed
// expression, each with one Trajectory of (time, value) points per kept run
// (the records are the engine's, engine/job_records.h). addPoint is the rule
// by which a sampled point joins a trajectory: points that add nothing to the
// drawn line (repeats, points on the line of the last segment, wiggles within
// the time tolerance) are dropped or replace the last point, and a dropped
// point comes back when the next point has to be appended, so that the line
// keeps its corners. dropNaNPoints cleans a job after an interrupted run.

#include "engine/job_records.h"

/// The latest point offered to a trajectory and whether addPoint stored it.
/// A fresh one has nothing waiting (stored).
struct PendingPoint
{
    bool stored{true};
    double time{0};
    double value{0};
};

/// Adds (time, value) to the trajectory of the series or drops it; false when
/// dropped. The caller keeps (result, time, value) as the next pending point.
/// A pending point whose value is not finite is never appended. Throws
/// CannotEvaluateExpression "Overflow on observed variable: <name>" for a
/// value that is NaN or infinite.
bool addPoint(Trajectory& trajectory, double time, double value, double tolerance, const PendingPoint& pending,
              const ObservedSeries& series);

/// Removes the NaN points, then the trajectories left empty (and those never
/// filled), then the series left without trajectories, keeping the order of
/// what remains.
void dropNaNPoints(SimulationJob& job);

#endif
