/*
 * Checks how sampled points enter a trajectory and how NaN points leave a finished job. addPoint
 * takes one point at a time and returns whether it was kept; the caller hands that answer back,
 * with the point, as the pending point of the next call, so a dropped sample can still be
 * restored. A non-finite value must throw and leave the trajectory as it was. Trajectories are
 * compared as plain pairs of time and value, converted by trajectoryOf and pointsOf.
 */
#include "smc/simulation_result.h"

#include "system/evaluation_errors.h"
#include "system/variable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using Points = std::vector<std::pair<double, double>>;

Trajectory trajectoryOf(const Points& points)
{
    Trajectory out;
    for (const auto& [t, v] : points) {
        out.push_back({t, v});
    }
    return out;
}

Points pointsOf(const Trajectory& trajectory)
{
    Points out;
    for (const TrajectoryPoint& p : trajectory) {
        out.emplace_back(p.time, p.value);
    }
    return out;
}

// The name and the position {3, 7} come back in the overflow error, where the test of non-finite
// values checks them. The series has no trajectories, as addPoint gets its trajectory as a
// separate argument.
ObservedSeries seriesNamed(const std::string& name)
{
    auto expression = std::make_shared<ConstantVariable>(1, false);
    expression->setPosition({3, 7});
    return ObservedSeries{name, expression, {}};
}

TEST(AddPoint, Thinning)
{
    const ObservedSeries series = seriesNamed("x");
    const PendingPoint none{};
    struct Case
    {
        const char* what;
        Points before;
        double t;
        double v;
        double tolerance;
        // Flag, time and value of the previous sample; a true flag means it is already in the
        // trajectory. With {false, 0.002, 1} and a new point (1, 1), the point (0.002, 1) is
        // appended first; with {true, 0.5, 9} nothing is restored.
        PendingPoint pending;
        bool kept;
        Points after;
    };
    const Case cases[] = {
        {"first point", {}, 0, 3, 0, none, true, {{0, 3}}},
        {"collinear and farther: the segment grows", {{0, 0}, {1, 1}}, 2, 2, 0, none, true, {{0, 0}, {2, 2}}},
        {"collinear within the segment", {{0, 0}, {2, 2}}, 1, 1, 0, none, false, {{0, 0}, {2, 2}}},
        {"collinear behind the start", {{0, 0}, {1, 1}}, -1, -1, 0, none, true, {{0, 0}, {1, 1}, {-1, -1}}},
        {"a corner", {{0, 0}, {1, 1}}, 2, 0, 0, none, true, {{0, 0}, {1, 1}, {2, 0}}},
        {"the last point again within 1e-9", {{0, 0}, {1, 1}}, 1 + 1e-10, 1 - 1e-10, 0, none, false, {{0, 0}, {1, 1}}},
        {"1e-9 apart is not a repeat", {{0, 0}, {1, 1}}, 1 + 2e-9, 5, 0, none, true, {{0, 0}, {1, 1}, {1 + 2e-9, 5}}},
        {"within the time tolerance and not farther", {{0, 0}, {0.001, 5}}, 0.002, 1, 0.01, none, false,
         {{0, 0}, {0.001, 5}}},
        {"the same without tolerance is a corner", {{0, 0}, {0.001, 5}}, 0.002, 1, 0, none, true,
         {{0, 0}, {0.001, 5}, {0.002, 1}}},
        {"a dropped point comes back before the next appended one", {{0, 0}, {0.001, 5}}, 1, 1, 0.01,
         {false, 0.002, 1}, true, {{0, 0}, {0.001, 5}, {0.002, 1}, {1, 1}}},
        {"back and forth within the tolerance keeps the extremes", {{0, 0}, {0.001, 5}, {0.002, 1}}, 0.003, 6, 0.01,
         none, true, {{0, 0}, {0.002, 1}, {0.003, 6}}},
        {"back and forth beyond the tolerance is kept", {{-1, 0}, {0.001, 5}, {0.002, 1}}, 0.003, 6, 0.01, none,
         true, {{-1, 0}, {0.001, 5}, {0.002, 1}, {0.003, 6}}},
        {"a pending point equal to the last is not repeated", {{0, 0}, {1, 5}}, 2, 0, 0, {false, 1, 5}, true,
         {{0, 0}, {1, 5}, {2, 0}}},
        {"a new point equal to the restored one is not repeated", {{0, 0}}, 1, 1, 0, {false, 1, 1}, true,
         {{0, 0}, {1, 1}}},
        {"a stored pending point is not added again", {{0, 0}, {1, 5}}, 2, 0, 0, {true, 0.5, 9}, true,
         {{0, 0}, {1, 5}, {2, 0}}},
        {"a reset marker (0, NaN) never enters", {}, 0.5, 2, 0, {false, 0, nan}, true, {{0.5, 2}}},
    };
    for (const Case& c : cases) {
        Trajectory trajectory = trajectoryOf(c.before);
        EXPECT_EQ(addPoint(trajectory, c.t, c.v, c.tolerance, c.pending, series), c.kept) << c.what;
        // The return value alone does not tell the outcome: a kept point may replace the last one,
        // as (2, 2) does with (1, 1), or be appended after it.
        EXPECT_EQ(pointsOf(trajectory), c.after) << c.what;
    }
}

TEST(AddPoint, ASeriesOfSamplesThinsToItsCorners)
{
    // A clock rising at rate 1 until 2, then constant, sampled every 0.25.
    const ObservedSeries series = seriesNamed("x");
    Trajectory trajectory;
    PendingPoint pending;
    for (int k = 0; k <= 16; ++k) {
        const double t = 0.25 * k;
        const double v = std::min(t, 2.0);
        // addPoint reads the old pending point before the assignment replaces it, so a call sees
        // the sample before its own. Multiples of 0.25 are exact in binary, so the 17 samples lie
        // exactly on their two lines.
        pending = {addPoint(trajectory, t, v, 0.01, pending, series), t, v};
    }
    EXPECT_EQ(pointsOf(trajectory), (Points{{0, 0}, {2, 2}, {4, 2}}));
}

TEST(AddPoint, ANonFiniteValueIsAnOverflow)
{
    const ObservedSeries series = seriesNamed("x + y");
    for (const double value : {nan, inf, -inf}) {
        for (const Points& before : {Points{}, Points{{0, 0}, {1, 1}}}) {
            Trajectory trajectory = trajectoryOf(before);
            try {
                addPoint(trajectory, 2, value, 0, PendingPoint{}, series);
                ADD_FAILURE() << "no error for " << value;
            } catch (const CannotEvaluateExpression& e) {
                EXPECT_STREQ(e.what(), "Overflow on observed variable: x + y");
                EXPECT_EQ(e.getDetail(), "x + y");
                EXPECT_EQ(e.getPosition(), (QUILL::position_t{3, 7}));
                EXPECT_EQ(e.getStateReference(), -1);
            }
            EXPECT_EQ(pointsOf(trajectory), before);
        }
    }
    Trajectory trajectory;
    // The largest finite double is still a value: the check is for infinities and NaN, not for
    // size.
    EXPECT_TRUE(addPoint(trajectory, 0, std::numeric_limits<double>::max(), 0, PendingPoint{}, series));
}

// The order matters: a trajectory holding only NaN becomes empty once its points are gone, and b
// becomes empty once both of its trajectories are. Looking for empty ones first would leave them
// behind.
TEST(DropNaNPoints, RemovesNaNPointsThenEmptyTrajectoriesThenEmptySeries)
{
    SimulationJob job;
    ObservedSeries a = seriesNamed("a");
    a.trajectories = {trajectoryOf({{0, nan}}), trajectoryOf({{0, 1}, {1, nan}, {2, 3}}), {},
                      trajectoryOf({{0, 4}})};
    ObservedSeries b = seriesNamed("b");
    b.trajectories = {trajectoryOf({{0, nan}}), {}};
    ObservedSeries c = seriesNamed("c");
    c.trajectories = {trajectoryOf({{5, 6}})};
    job.series = {a, b, c};
    dropNaNPoints(job);
    ASSERT_EQ(job.series.size(), 2u);
    EXPECT_EQ(job.series[0].name, "a");
    ASSERT_EQ(job.series[0].trajectories.size(), 2u);
    EXPECT_EQ(pointsOf(job.series[0].trajectories[0]), (Points{{0, 1}, {2, 3}}));
    // This was the fourth trajectory of a: survivors keep their order but not their index, so an
    // index from before the call may name another run after it.
    EXPECT_EQ(pointsOf(job.series[0].trajectories[1]), (Points{{0, 4}}));
    EXPECT_EQ(job.series[1].name, "c");
    EXPECT_EQ(pointsOf(job.series[1].trajectories[0]), (Points{{5, 6}}));
}

}  // namespace
