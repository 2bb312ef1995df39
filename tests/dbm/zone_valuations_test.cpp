#include "dbm/zone.h"

#include "base/numeric.h"
#include "tests/dbm/support/oracle.h"
#include "tests/dbm/support/zone_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace dbm {
namespace {

using namespace testing;

constexpr double INF = std::numeric_limits<double>::infinity();

zone_t zoneWith(uint32_t dim, const std::vector<diff_constraint_t>& bounds)
{
    const Matrix D = zoneOf(dim, bounds);
    return zone_t(D.data(), dim);
}

TEST(PickValuationTest, ChosenValues)
{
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
    };
    for (const auto& c : cases) {
        double values[2] = {7, 7};
        zoneWith(2, c.bounds).pickValuation(values, 2, nullptr);
        EXPECT_EQ(values[0], 0) << c.what;
        EXPECT_EQ(values[1], c.value) << c.what;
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

struct Delay
{
    bool found;
    double delay;
    double distance;
    bool strict;
};

Delay entryDelayOf(const zone_t& zone, std::vector<double> values, const uint32_t* stopped = nullptr)
{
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
        EXPECT_EQ(c.actual.delay, c.expected.delay) << c.what;
        EXPECT_EQ(c.actual.distance, c.expected.distance) << c.what;
        EXPECT_EQ(c.actual.strict, c.expected.strict) << c.what;
    }
}

TEST(EntryDelayTest, Cases)
{
    const zone_t closed = zoneWith(2, {{0, 1, le(-3)}, {1, 0, le(5)}});
    const zone_t open = zoneWith(2, {{0, 1, ls(-3)}, {1, 0, le(5)}});
    // x >= 3 while y <= 1: reachable only while y stands still.
    const zone_t waiting = zoneWith(3, {{0, 1, le(-3)}, {2, 0, le(1)}});
    const uint32_t yStopped[1] = {1u << 2};
    expectDelays({
        {"inside", entryDelayOf(closed, {0, 4}), {true, 0, 0, false}},
        {"before a non-strict bound", entryDelayOf(closed, {0, 1}), {true, 2, 2, false}},
        {"before a strict bound", entryDelayOf(open, {0, 1}), {true, base::nextAbove(2, 2e-6), 2, true}},
        {"beyond the zone", entryDelayOf(closed, {0, 6}), {false, INF, INF, true}},
        {"the empty zone", entryDelayOf(zone_t::empty(2), {0, 1}), {false, INF, INF, true}},
        {"a stopped clock stays inside", entryDelayOf(waiting, {0, 1, 0}, yStopped), {true, 2, 2, false}},
        {"a running clock leaves", entryDelayOf(waiting, {0, 1, 0}), {false, INF, INF, true}},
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
    EXPECT_GT(found, 50);
}

TEST(MaxStayDelayTest, Cases)
{
    const zone_t closed = zoneWith(2, {{1, 0, le(5)}});
    const zone_t open = zoneWith(2, {{1, 0, ls(5)}});
    const zone_t unbounded = zoneWith(2, {{0, 1, le(-1)}});
    const zone_t two = zoneWith(3, {{1, 0, le(5)}, {2, 0, le(3)}});
    const uint32_t yStopped[1] = {1u << 2};
    expectDelays({
        {"non-strict bound", maxStayDelayOf(closed, {0, 2}), {true, 3, 3, false}},
        {"strict bound", maxStayDelayOf(open, {0, 2}), {true, base::nextBelow(3, 2e-6), 3, true}},
        {"on a strict bound", maxStayDelayOf(open, {0, 5}), {false, INF, INF, true}},
        {"beyond a bound", maxStayDelayOf(closed, {0, 6}), {false, INF, INF, true}},
        {"no upper bound", maxStayDelayOf(unbounded, {0, 2}), {true, INF, INF, true}},
        {"the tighter of two", maxStayDelayOf(two, {0, 1, 1}), {true, 2, 2, false}},
        {"a stopped clock does not count", maxStayDelayOf(two, {0, 1, 1}, yStopped), {true, 4, 4, false}},
        {"the empty zone", maxStayDelayOf(zone_t::empty(2), {0, 1}), {false, INF, INF, true}},
    });
}

TEST(MaxPastDelayTest, Cases)
{
    const zone_t closed = zoneWith(2, {{0, 1, le(-2)}});
    const zone_t open = zoneWith(2, {{0, 1, ls(-2)}});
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
    };
    for (const auto& c : cases) {
        double delay = -1;
        EXPECT_EQ(c.zone.maxPastDelay(c.values.data(), 2, delay, c.limit), c.found) << c.what;
        EXPECT_EQ(delay, c.delay) << c.what;
    }
    const zone_t unit = zone_storage::unitZone();
    double delay = 0;
    const double origin[1] = {0};
    EXPECT_TRUE(unit.maxPastDelay(origin, 1, delay, 4.5));
    EXPECT_EQ(delay, 4.5);
}

}  // namespace
}  // namespace dbm
