/*
 * Tests the queries that work on concrete clock values: picking a valuation inside a zone, and
 * finding how long to wait before entering it, how long one may stay and how far one can go back.
 * Tables of small zones fix the exact answers, including strict bounds, empty zones and stopped
 * clocks. A brute-force walk then moves random starting points step by step, tests each point in
 * integers, and turns the first or last step inside into the answer expected from the query.
 * Results are compared for equality, without a tolerance.
 */
#include "dbm/zone.h"

#include "base/numeric.h"
#include "tests/dbm/support/oracle.h"
#include "tests/dbm/support/zone_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace dbm {
namespace {

using namespace testing;

constexpr double INF = std::numeric_limits<double>::infinity();

// A constraint {i, j, b} bounds xi - xj, and clock 0 is constantly 0. So {1, 0, le(5)} reads x1 <=
// 5, and {0, 1, le(-3)}, that is 0 - x1 <= -3, reads x1 >= 3.
zone_t zoneWith(uint32_t dim, const std::vector<diff_constraint_t>& bounds)
{
    const Matrix D = zoneOf(dim, bounds);
    return zone_t(D.data(), dim);
}

TEST(PickValuationTest, ChosenValues)
{
    // A lower bound that belongs to the zone is picked itself, as in 1 <= x <= 3. From a strict
    // one the value moves inwards: 5 < x gives 6, while 1 < x < 2 holds no integer and gives 1.5.
    const struct
    {
        const char* what;
        std::vector<diff_constraint_t> bounds;
        double value;
    } cases[] = {
        {"1 < x < 2", {{0, 1, ls(-1)}, {1, 0, ls(2)}}, 1.5},
        {"1 <= x <= 3", {{0, 1, le(-1)}, {1, 0, le(3)}}, 1},
        {"1 < x <= 3", {{0, 1, ls(-1)}, {1, 0, le(3)}}, 2},
        {"x == 3", {{0, 1, le(-3)}, {1, 0, le(3)}}, 3},
        {"5 < x", {{0, 1, ls(-5)}}, 6},
        {"x < 1", {{1, 0, ls(1)}}, 0},
        {"x == 0", {{0, 1, le(0)}, {1, 0, le(0)}}, 0},
    };
    for (const auto& c : cases) {
        double values[2] = {7, 7};
        zoneWith(2, c.bounds).pickValuation(values, 2, nullptr);
        EXPECT_EQ(values[0], 0) << c.what;
        EXPECT_EQ(values[1], c.value) << c.what;
        // A zero lower bound gives 0, not -0 (which traces would print as "-0").
        EXPECT_FALSE(std::signbit(values[1])) << c.what;
    }
}

TEST(PickValuationTest, RandomZonesGetAValuationInside)
{
    ZoneSamples samples(5);
    for (uint32_t dim = 2; dim <= 7; ++dim) {
        for (int round = 0; round < 50; ++round) {
            const Matrix D = samples.next(dim);
            const zone_t zone(D.data(), dim);
            std::vector<double> values(dim, -1);
            ASSERT_NO_THROW(zone.pickValuation(values.data(), dim, nullptr)) << show(D, dim);
            ASSERT_TRUE(zone.containsPoint(values.data(), dim));
            // Keep some clocks and pick the others again.
            std::vector<uint8_t> freeClocks(dim, 0);
            for (uint32_t k = 1; k < dim; ++k) {
                freeClocks[k] = samples.random.chance(0.5);
            }
            std::vector<double> again = values;
            // Some completion must exist: the kept values come from a point inside the zone, so
            // the old values of the free clocks still fit them.
            ASSERT_NO_THROW(zone.pickValuation(again.data(), dim, freeClocks.data())) << show(D, dim);
            for (uint32_t k = 1; k < dim; ++k) {
                if (!freeClocks[k]) {
                    ASSERT_EQ(again[k], values[k]);
                }
            }
        }
    }
}

TEST(PickValuationTest, Failures)
{
    // x1 = 1 and x2 = 2 contradict x == y, which makes the second call fail. The last call relies
    // on x1 still being 1 after both failures.
    double values[3] = {0, 1, 2};
    try {
        zone_t::empty(3).pickValuation(values, 3, nullptr);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "No clock valuation for empty DBMs");
    }
    // x == y, with both kept at different values.
    const zone_t equal = zoneWith(3, {{1, 2, le(0)}, {2, 1, le(0)}});
    const uint8_t none[3] = {0, 0, 0};
    try {
        equal.pickValuation(values, 3, none);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Clock valuation");
    }
    // Only y free: it follows x.
    const uint8_t onlyY[3] = {0, 0, 1};
    equal.pickValuation(values, 3, onlyY);
    EXPECT_EQ(values[2], 1);
}

// One answer of a delay query. distance is the exact bound on the delay, and strict says that this
// bound is not itself attained; delay then lies just above it for entering and just below it for
// staying. A query that finds nothing reports INF, INF and true.
struct Delay
{
    bool found;
    double delay;
    double distance;
    bool strict;
};

// Bit k of the stopped words makes clock k stand still; with null every clock runs.
Delay entryDelayOf(const zone_t& zone, std::vector<double> values, const uint32_t* stopped = nullptr)
{
    // The fields start as 0 and false, yet INF, INF and true are expected when nothing is found,
    // so the query must write its outputs even when it returns false.
    Delay d{};
    d.found = zone.entryDelay(values.data(), static_cast<uint32_t>(values.size()), d.delay, &d.distance, &d.strict,
                              stopped);
    return d;
}

Delay maxStayDelayOf(const zone_t& zone, std::vector<double> values, const uint32_t* stopped = nullptr)
{
    Delay d{};
    d.found = zone.maxStayDelay(values.data(), static_cast<uint32_t>(values.size()), d.delay, &d.distance,
                                &d.strict, stopped);
    return d;
}

struct DelayCase
{
    const char* what;
    Delay actual;
    Delay expected;
};

void expectDelays(const std::vector<DelayCase>& cases)
{
    for (const DelayCase& c : cases) {
        EXPECT_EQ(c.actual.found, c.expected.found) << c.what;
        // The comparison is exact, so a strict bound needs an expected value built with the same
        // step of 2e-6 that the query's result reflects.
        EXPECT_EQ(c.actual.delay, c.expected.delay) << c.what;
        EXPECT_EQ(c.actual.distance, c.expected.distance) << c.what;
        EXPECT_EQ(c.actual.strict, c.expected.strict) << c.what;
    }
}

TEST(EntryDelayTest, Cases)
{
    // 3 <= x <= 5 is entered from 1 after 2. With 3 < x the distance is still 2 but the delay must
    // exceed it. From 6 no delay helps, since clocks only grow.
    const zone_t closed = zoneWith(2, {{0, 1, le(-3)}, {1, 0, le(5)}});
    const zone_t open = zoneWith(2, {{0, 1, ls(-3)}, {1, 0, le(5)}});
    // x >= 3 while y <= 1: reachable only while y stands still.
    const zone_t waiting = zoneWith(3, {{0, 1, le(-3)}, {2, 0, le(1)}});
    // From x = 1 and y = 0 the zone needs a delay of 2. A running y would then be 2 and break y <=
    // 1, so an entry exists only while y is stopped.
    const uint32_t yStopped[1] = {1u << 2};
    // x2 - x1 > 1 (and >= 1): met only once x1 stands still and x2 runs.
    const zone_t ahead = zoneWith(3, {{1, 2, ls(-1)}});
    // From x1 = 2 and x2 = 0 with x1 stopped, x2 must reach 3, or pass it for the strict zone.
    // When both run or both stand, x2 - x1 stays at -2 and no delay helps.
    const zone_t aheadOrEqual = zoneWith(3, {{1, 2, le(-1)}});
    // x1 >= 3 and x2 - x1 >= 1: with x1 stopped at 4 the difference decides,
    // running the lower bound of x1 does.
    const zone_t both = zoneWith(3, {{0, 1, le(-3)}, {1, 2, le(-1)}});
    // From x1 = 4 and x2 = 1 with x1 stopped, x2 must reach 4 + 1 = 5, a delay of 4. From 1 and
    // 2.5 with both running, the difference stays 1.5 and x1 needs 2 more.
    const uint32_t xStopped[1] = {1u << 1};
    const uint32_t bothStopped[1] = {(1u << 1) | (1u << 2)};
    expectDelays({
        {"inside", entryDelayOf(closed, {0, 4}), {true, 0, 0, false}},
        {"before a non-strict bound", entryDelayOf(closed, {0, 1}), {true, 2, 2, false}},
        {"before a strict bound", entryDelayOf(open, {0, 1}), {true, base::nextAbove(2, 2e-6), 2, true}},
        {"beyond the zone", entryDelayOf(closed, {0, 6}), {false, INF, INF, true}},
        {"the empty zone", entryDelayOf(zone_t::empty(2), {0, 1}), {false, INF, INF, true}},
        {"a stopped clock stays inside", entryDelayOf(waiting, {0, 1, 0}, yStopped), {true, 2, 2, false}},
        {"a running clock leaves", entryDelayOf(waiting, {0, 1, 0}), {false, INF, INF, true}},
        {"a strict difference with a stopped clock", entryDelayOf(ahead, {0, 2, 0}, xStopped),
         {true, base::nextAbove(3, 2e-6), 3, true}},
        {"a difference with a stopped clock", entryDelayOf(aheadOrEqual, {0, 2, 0}, xStopped), {true, 3, 3, false}},
        {"the difference is kept while both run", entryDelayOf(ahead, {0, 2, 0}), {false, INF, INF, true}},
        {"the difference is kept while both stand", entryDelayOf(ahead, {0, 2, 0}, bothStopped),
         {false, INF, INF, true}},
        {"the difference decides after the lower bound", entryDelayOf(both, {0, 4, 1}, xStopped),
         {true, 4, 4, false}},
        {"without stopped clocks the lower bounds decide", entryDelayOf(both, {0, 1, 2.5}), {true, 2, 2, false}},
    });
}

TEST(EntryDelayTest, TheDelayLeadsIntoTheZone)
{
    ZoneSamples samples(13);
    int found = 0;
    for (uint32_t dim = 2; dim <= 5; ++dim) {
        for (int round = 0; round < 100; ++round) {
            const Matrix D = samples.next(dim);
            const zone_t zone(D.data(), dim);
            std::vector<double> values(dim, 0);
            for (uint32_t k = 1; k < dim; ++k) {
                values[k] = samples.random.uniform(0, 12) / 2.0;
            }
            const Delay d = entryDelayOf(zone, values);
            if (!d.found) {
                continue;
            }
            ++found;
            for (uint32_t k = 1; k < dim; ++k) {
                values[k] += d.delay;
            }
            ASSERT_TRUE(zone.containsPoint(values.data(), dim)) << show(D, dim) << " delay " << d.delay;
        }
    }
    // There are 400 draws, and those without an entry skip the check, so a minimum keeps the test
    // from passing on skipped draws alone.
    EXPECT_GT(found, 50);
}

TEST(MaxStayDelayTest, Cases)
{
    // x <= 5 leaves 3 from a start at 2, and x < 5 just under 3. A start outside gives found ==
    // false, as 5 does for x < 5, whereas a missing upper bound gives found with an infinite
    // delay.
    const zone_t closed = zoneWith(2, {{1, 0, le(5)}});
    const zone_t open = zoneWith(2, {{1, 0, ls(5)}});
    const zone_t unbounded = zoneWith(2, {{0, 1, le(-1)}});
    const zone_t two = zoneWith(3, {{1, 0, le(5)}, {2, 0, le(3)}});
    const uint32_t yStopped[1] = {1u << 2};
    // x2 <= x1 (and x2 < x1): left once x1 stands still and x2 runs.
    const zone_t behind = zoneWith(3, {{2, 1, le(0)}});
    // From x1 = 2 and x2 = 1 with x1 stopped, x2 can grow by 1 until it meets x1, or by just less
    // in the strict zone. With both running the difference is constant, so nothing ends the stay.
    const zone_t strictlyBehind = zoneWith(3, {{2, 1, ls(0)}});
    const uint32_t xStopped[1] = {1u << 1};
    expectDelays({
        {"non-strict bound", maxStayDelayOf(closed, {0, 2}), {true, 3, 3, false}},
        {"strict bound", maxStayDelayOf(open, {0, 2}), {true, base::nextBelow(3, 2e-6), 3, true}},
        {"on a strict bound", maxStayDelayOf(open, {0, 5}), {false, INF, INF, true}},
        {"beyond a bound", maxStayDelayOf(closed, {0, 6}), {false, INF, INF, true}},
        {"no upper bound", maxStayDelayOf(unbounded, {0, 2}), {true, INF, INF, true}},
        {"the tighter of two", maxStayDelayOf(two, {0, 1, 1}), {true, 2, 2, false}},
        {"a stopped clock does not count", maxStayDelayOf(two, {0, 1, 1}, yStopped), {true, 4, 4, false}},
        {"a difference with a stopped clock", maxStayDelayOf(behind, {0, 2, 1}, xStopped), {true, 1, 1, false}},
        {"a strict difference with a stopped clock", maxStayDelayOf(strictlyBehind, {0, 2, 1}, xStopped),
         {true, base::nextBelow(1, 2e-6), 1, true}},
        {"the difference is kept while both run", maxStayDelayOf(behind, {0, 2, 1}), {true, INF, INF, true}},
        {"on the difference already", maxStayDelayOf(behind, {0, 2, 2}, xStopped), {true, 0, 0, false}},
        {"beyond the difference", maxStayDelayOf(behind, {0, 1, 2}, xStopped), {false, INF, INF, true}},
        {"the upper bound comes first", maxStayDelayOf(two, {0, 4, 1}, xStopped), {true, 2, 2, false}},
        {"the empty zone", maxStayDelayOf(zone_t::empty(2), {0, 1}), {false, INF, INF, true}},
    });
}

TEST(MaxPastDelayTest, Cases)
{
    // Going back, the lower bounds decide: from 5 to x >= 2 is 3, or 1 when the limit is 1. The
    // result is true only for a delay above 0, so a start on the bound or outside the zone gives
    // false.
    const zone_t closed = zoneWith(2, {{0, 1, le(-2)}});
    const zone_t open = zoneWith(2, {{0, 1, ls(-2)}});
    const zone_t three = zoneWith(2, {{0, 1, le(-3)}, {1, 0, le(3)}});
    const struct
    {
        const char* what;
        const zone_t& zone;
        std::vector<double> values;
        double limit;
        bool found;
        double delay;
    } cases[] = {
        {"down to the lower bound", closed, {0, 5}, 10, true, 3},
        {"capped by the limit", closed, {0, 5}, 1, true, 1},
        {"short of a strict bound", open, {0, 5}, 10, true, base::nextBelow(3, 2e-6)},
        {"on the lower bound", closed, {0, 2}, 10, false, 0},
        {"the empty zone", zone_t::empty(2), {0, 5}, 10, false, INF},
        {"above the zone", three, {0, 5.75}, 10, false, 0},
        {"below the zone", closed, {0, 1}, 10, false, 0},
        {"on a fixed clock", three, {0, 3}, 10, false, 0},
    };
    for (const auto& c : cases) {
        // Starting at -1 shows that delay is written even when the result is false.
        double delay = -1;
        EXPECT_EQ(c.zone.maxPastDelay(c.values.data(), 2, delay, c.limit), c.found) << c.what;
        EXPECT_EQ(delay, c.delay) << c.what;
    }
    const zone_t unit = zone_storage::unitZone();
    double delay = 0;
    const double origin[1] = {0};
    // Without a clock besides the reference there is no lower bound to run into, so the limit is
    // the answer.
    EXPECT_TRUE(unit.maxPastDelay(origin, 1, delay, 4.5));
    EXPECT_EQ(delay, 4.5);
}


/// Brute force for the delay queries: a valuation on the grid of 1/4 moved
/// along the grid of 1/8 and tested exactly. The zones have integer
/// constants within [-5, 5], so every end of the interval of delays that keep
/// the valuation inside lies on the grid of 1/4, strictly inside grid points
/// lie between, and nothing changes beyond a delay of 12.
class DelayTrajectory
{
public:
    static constexpr int64_t STEPS = 12 * 8;

    /// direction +1: the running clocks advance; -1: every clock goes back.
    DelayTrajectory(const Matrix& D, uint32_t dim, const std::vector<int64_t>& quarters,
                    const std::vector<bool>& running, int64_t direction)
        : D_(D), dim_(dim), quarters_(quarters), running_(running), direction_(direction), point_(dim, 0)
    {}

    bool insideAt(int64_t step)
    {
        for (uint32_t k = 1; k < dim_; ++k) {
            // Positions are in eighths, so a quarter counts twice: 10 quarters are 20, and 3 steps
            // forward make 23, which is 2.875. Integers keep the test exact on strict bounds.
            point_[k] = 2 * quarters_[k] + (running_[k] ? direction_ * step : 0);
        }
        return contains(D_.data(), dim_, point_, 8);
    }

    /// The first step inside, or -1.
    int64_t firstInside()
    {
        // Zones are convex, so the delays that lead inside form one interval and the first hit
        // marks its beginning.
        for (int64_t step = 0; step <= STEPS; ++step) {
            if (insideAt(step)) {
                return step;
            }
        }
        return -1;
    }

    /// From a valuation inside: the last step before the first one outside
    /// (STEPS when none is).
    int64_t lastInside()
    {
        // Step 0 is not tested, so the caller must know that the start is inside. The result is 0
        // when step 1 is already outside.
        for (int64_t step = 1; step <= STEPS; ++step) {
            if (!insideAt(step)) {
                return step - 1;
            }
        }
        return STEPS;
    }

private:
    // Held by reference, unlike the copied vectors, so the matrix must outlive this object and
    // stay unchanged.
    const Matrix& D_;
    uint32_t dim_;
    std::vector<int64_t> quarters_;
    std::vector<bool> running_;
    int64_t direction_;
    Point point_;
};

/// What the queries answer for an interval of delays that begins (or ends)
/// between the grid steps first - 1 and first: exactly on a step of 1/4 it
/// is reached, on a step of 1/8 the bound a quarter step away is strict.
Delay entryFromSteps(int64_t first)
{
    if (first < 0) {
        return {false, INF, INF, true};
    }
    if (first == 0) {
        return {true, 0, 0, false};
    }
    if (first % 2 == 0) {
        return {true, first / 8.0, first / 8.0, false};
    }
    // first = 7 means that 0.875 is inside and 0.75 is not. As the interval begins on a quarter,
    // its bound is the excluded (7 - 1) / 8 = 0.75. With first = 6 the value 0.75 itself would be
    // inside.
    const double bound = (first - 1) / 8.0;
    return {true, base::nextAbove(bound, 2e-6), bound, true};
}

Delay stayFromSteps(int64_t last)
{
    if (last == DelayTrajectory::STEPS) {
        return {true, INF, INF, true};
    }
    if (last % 2 == 0) {
        return {true, last / 8.0, last / 8.0, false};
    }
    // last = 5 means that 0.625 is inside and 0.75 is not, so the strict bound is (5 + 1) / 8 =
    // 0.75. With last = 6 the value 0.75 would still be inside.
    const double bound = (last + 1) / 8.0;
    return {true, base::nextBelow(bound, 2e-6), bound, true};
}

TEST(DelayOracleTest, DelayQueriesAgreeWithBruteForce)
{
    RandomZones random(37);
    int entered = 0;
    int enteredWithStoppedClocks = 0;
    int stays = 0;
    int pasts = 0;
    for (uint32_t dim = 2; dim <= 4; ++dim) {
        for (int round = 0; round < 100; ++round) {
            Matrix D = canonicalZone(random, dim);
            if (random.chance(0.3)) {
                dbm_delay(D.data(), dim);
            }
            if (dim >= 3 && random.chance(0.3)) {
                // Two clocks with a fixed difference.
                Matrix copy = D;
                // b is the clock after a, wrapping round: for dim 4, a = 1, 2, 3 gives b = 2, 3,
                // 1. For dim 2 both would be clock 1, hence the condition dim >= 3.
                const uint32_t a = static_cast<uint32_t>(random.uniform(1, static_cast<int32_t>(dim) - 1));
                const uint32_t b = a % (dim - 1) + 1;
                const int32_t difference = boundConstant(D[entryIndex(dim, a, b)]);
                // The difference is fixed at its upper bound. If that bound is strict, no point
                // attains it and the constraints fail; they are applied to a copy so that D then
                // keeps its matrix.
                const diff_constraint_t fixed[2] = {{a, b, le(difference)}, {b, a, le(-difference)}};
                if (dbm_apply_constraints(copy.data(), dim, fixed, 2)) {
                    D = copy;
                }
            }
            const zone_t zone(D.data(), dim);
            for (int draw = 0; draw < 9; ++draw) {
                std::vector<int64_t> quarters(dim, 0);
                std::vector<double> values(dim, 0);
                if (draw == 0) {
                    zone.pickValuation(values.data(), dim, nullptr);
                    for (uint32_t k = 1; k < dim; ++k) {
                        // The pick is rounded to quarters, the only positions the brute force can
                        // represent. inside is computed afterwards from the rounded values, so
                        // both sides judge the same start.
                        quarters[k] = std::llround(values[k] * 4);
                    }
                }
                for (uint32_t k = 1; k < dim; ++k) {
                    if (draw != 0) {
                        quarters[k] = random.uniform(0, 24);
                    }
                    values[k] = quarters[k] / 4.0;
                }
                const bool inside = zone.containsPoint(values.data(), dim);

                // Backwards every clock moves.
                const std::vector<bool> allRunning(dim, true);
                DelayTrajectory back(D, dim, quarters, allRunning, -1);
                const double limit = random.chance(0.5) ? 100 : random.uniform(0, 16) / 4.0;
                double pastDelay = -1;
                const bool pastFound = zone.maxPastDelay(values.data(), dim, pastDelay, limit);
                // lastInside needs a start inside, hence the condition. An expected delay of 0,
                // whether from a start outside, a start on a bound or a limit of 0, goes with a
                // false result.
                const double expectedPast = inside ? std::min(stayFromSteps(back.lastInside()).delay, limit) : 0;
                ASSERT_EQ(pastDelay, expectedPast) << show(D, dim) << " from " << ::testing::PrintToString(values);
                ASSERT_EQ(pastFound, expectedPast > 0);
                pasts += pastFound;

                // Forwards without stopped clocks, and with a random set of them.
                std::vector<uint32_t> stoppedBits(bitWords(dim), 0);
                std::vector<bool> running(dim, true);
                for (uint32_t k = 1; k < dim; ++k) {
                    if (random.chance(0.5)) {
                        // The bits for the query and the flags for the brute force must name the
                        // same stopped clocks, or the two would follow different trajectories.
                        markClock(stoppedBits.data(), k);
                        running[k] = false;
                    }
                }
                const uint32_t* const stoppedSets[2] = {nullptr, stoppedBits.data()};
                for (const uint32_t* stopped : stoppedSets) {
                    DelayTrajectory forward(D, dim, quarters, stopped == nullptr ? allRunning : running, 1);
                    const std::string what = show(D, dim) + " from " + ::testing::PrintToString(values) +
                                             (stopped == nullptr ? " running" : " stopped " +
                                                                                    std::to_string(stoppedBits[0]));
                    const Delay entry = entryDelayOf(zone, values, stopped);
                    const Delay expectedEntry = entryFromSteps(forward.firstInside());
                    ASSERT_EQ(entry.found, expectedEntry.found) << what;
                    ASSERT_EQ(entry.delay, expectedEntry.delay) << what;
                    ASSERT_EQ(entry.distance, expectedEntry.distance) << what;
                    ASSERT_EQ(entry.strict, expectedEntry.strict) << what;
                    if (entry.found && entry.delay > 0) {
                        ++entered;
                        enteredWithStoppedClocks += stopped != nullptr && stoppedBits[0] != 0;
                    }
                    // Entering is compared for every start, but lastInside has no meaning from
                    // outside, so staying is compared only from here on.
                    if (!inside) {
                        continue;
                    }
                    ++stays;
                    const Delay stay = maxStayDelayOf(zone, values, stopped);
                    const Delay expectedStay = stayFromSteps(forward.lastInside());
                    ASSERT_EQ(stay.found, expectedStay.found) << what;
                    ASSERT_EQ(stay.delay, expectedStay.delay) << what;
                    ASSERT_EQ(stay.distance, expectedStay.distance) << what;
                    ASSERT_EQ(stay.strict, expectedStay.strict) << what;
                }
            }
        }
    }
    // The samples reach every kind of answer often enough to mean something.
    EXPECT_GT(entered, 200);
    // Counts only entries after a positive delay with at least one clock stopped, out of 3 * 100 *
    // 9 = 2700 starts.
    EXPECT_GT(enteredWithStoppedClocks, 50);
    EXPECT_GT(stays, 1000);
    EXPECT_GT(pasts, 300);
}

}  // namespace
}  // namespace dbm
