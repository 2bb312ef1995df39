/*
 * Checks which part of a simulation job is carried when limits on trajectories and points do not
 * let all of it through. A table row gives run sizes per expression, from which jobOf builds a job
 * of dummy points; simulationExtent picks the extent, and leftOutText must name the rest. After
 * comparing the result with the row, the loop walks the extent through runsOf and pointsOf and
 * adds up its cost again, so the limits are also checked independently of the expected counts.
 */
#include "smc/simulation_extent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Only the number of points matters to the tests, so the values are all 0 and the times count up
// from 0; a count of 0 gives an empty trajectory.
Trajectory pointsOfCount(std::size_t count)
{
    Trajectory t;
    for (std::size_t k = 0; k < count; ++k) {
        t.push_back({static_cast<double>(k), 0.0});
    }
    return t;
}

// A job whose expression s has one trajectory of sizes[s][j] points per run j.
SimulationJob jobOf(const std::vector<std::vector<std::size_t>>& sizes)
{
    SimulationJob job;
    for (const auto& runs : sizes) {
        ObservedSeries s;
        s.name = "e";
        for (std::size_t size : runs) {
            s.trajectories.push_back(pointsOfCount(size));
        }
        job.series.push_back(std::move(s));
    }
    return job;
}

TEST(SimulationExtent, WholeRunsFromTheFirstAsManyAsFit)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<std::size_t>> sizes;
        // Trajectories first, then points. Under {100, 11} two expressions with 2 points per run
        // cost 4 points a run, so a third run would make 12 and only runs 0 and 1 remain.
        SimulationLimits limits;
        std::size_t runs;
        std::size_t series;
        // For {{5, 1}, {3}} under 4 points, run 0 alone needs 8, so the 4 are split over 2
        // expressions and each keeps 2.
        std::size_t pointsPerTrajectory;  ///< 0: no cut
        std::string leftOut;
    };
    const Case cases[] = {
        {"nothing", {}, {10, 10}, 0, 0, 0, ""},
        {"no runs", {{}, {}}, {10, 10}, 0, 2, 0, ""},
        {"all fit exactly", {{2, 2, 2}, {2, 2, 2}}, {6, 12}, 3, 2, 0, ""},
        {"trajectories limit", {{2, 2, 2}, {2, 2, 2}}, {5, 100}, 2, 2, 0, "run 2"},
        {"points limit", {{2, 2, 2}, {2, 2, 2}}, {100, 11}, 2, 2, 0, "run 2"},
        {"many runs left out", {{1, 1, 1, 1, 1}}, {2, 100}, 2, 1, 0, "runs 2 to 4"},
        // An empty trajectory costs one point, so no limit is passed by
        // trajectories without points.
        {"empty trajectories", {{0, 0, 0}}, {100, 2}, 2, 1, 0, "run 2"},
        // Expressions with fewer runs (a dynamic instance) take part in the
        // runs they have.
        {"uneven expressions", {{3, 3, 3}, {1}}, {100, 7}, 2, 2, 0, "run 2"},
        {"first run cut", {{5, 1}, {3}}, {100, 4}, 1, 2, 2, "the points of run 0 after the first 2 of each expression and run 1"},
        {"first run of one run cut", {{9}}, {100, 4}, 1, 1, 4, "the points of run 0 after the first 4 of each expression"},
        {"expressions left out", {{1, 1}, {1, 1}, {1, 1}}, {2, 100}, 1, 2, 0, "expression 2 and run 1"},
        {"expressions left out and cut", {{4}, {4}, {4}}, {1, 2}, 1, 1, 2,
         "the points of run 0 after the first 2 of each expression and expressions 1 to 2"},
    };
    for (const Case& c : cases) {
        const SimulationJob job = jobOf(c.sizes);
        const SimulationExtent extent = simulationExtent(job, c.limits);
        EXPECT_EQ(extent.runs, c.runs) << c.name;
        EXPECT_EQ(extent.series, c.series) << c.name;
        EXPECT_EQ(extent.cut, c.pointsPerTrajectory != 0 && c.leftOut.rfind("the points", 0) == 0) << c.name;
        if (c.pointsPerTrajectory != 0) {
            EXPECT_EQ(extent.pointsPerTrajectory, c.pointsPerTrajectory) << c.name;
        }
        EXPECT_EQ(extent.complete(), c.leftOut.empty()) << c.name;
        EXPECT_EQ(leftOutText(extent), c.leftOut) << c.name;
        // What is carried stays within the limits.
        std::size_t points = 0;
        std::size_t trajectories = 0;
        for (std::size_t s = 0; s < extent.series; ++s) {
            // runsOf has to keep j inside the trajectories an expression has: for {{3, 3, 3}, {1}}
            // the extent is 2 runs, but the second expression has only one, giving 3 + 3 + 1 = 7
            // points.
            for (std::size_t j = 0; j < extent.runsOf(job.series[s]); ++j) {
                const std::size_t n = extent.pointsOf(job.series[s].trajectories[j]);
                points += n == 0 ? 1 : n;
                ++trajectories;
            }
        }
        EXPECT_LE(points, c.limits.points) << c.name;
        EXPECT_LE(trajectories, c.limits.trajectories) << c.name;
    }
    EXPECT_EQ(limitsText(), "10000 trajectories and 1000000 points");
}

}  // namespace
