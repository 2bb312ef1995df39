/*
 * Checks in-place union of integer range sets, subtraction of ranges of doubles, and the refusal
 * of malformed input by both kinds of set. The two kinds differ in what counts as a gap: integer
 * ranges need a missing integer between them, while closed real ranges may be one representable
 * double apart. Hand-written tables cover the edges, and random rounds compare the results with
 * membership worked out independently, through std::set for integers and through probe points for
 * doubles.
 */
#include "base/range_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr int32_t maxInt = std::numeric_limits<int32_t>::max();
constexpr int32_t minInt = std::numeric_limits<int32_t>::min();

// Closed ranges cannot express an open end, so removing [3, 5] from [0, 10] must leave [0,
// below(3)], ending at the last double before 3.
double below(double x)
{
    return std::nextafter(x, -inf);
}

// Infinity is its own upper neighbour here, since nextafter returns its second argument when both
// are equal.
double above(double x)
{
    return std::nextafter(x, inf);
}

TEST(IntRangeSet, UniteExamples)
{
    using R = std::vector<base::IntRange>;
    struct Case
    {
        R a;
        R b;
        R expected;
    };
    const Case cases[] = {
        {{{1, 3}}, {{4, 6}}, {{1, 6}}},
        {{{1, 3}}, {{5, 6}}, {{1, 3}, {5, 6}}},
        {{{0, maxInt}}, {{5, 7}}, {{0, maxInt}}},
        {{{minInt, -5}}, {{maxInt, maxInt}}, {{minInt, -5}, {maxInt, maxInt}}},
        {{{minInt, minInt}}, {{minInt + 1, 0}}, {{minInt, 0}}},
        {{}, {{2, 2}}, {{2, 2}}},
        {{{2, 2}}, {}, {{2, 2}}},
        {{{0, 1}, {10, 11}, {20, 21}}, {{2, 9}, {12, 12}}, {{0, 12}, {20, 21}}},
        {{{5, 6}}, {{0, 1}, {3, 3}, {8, 9}}, {{0, 1}, {3, 3}, {5, 6}, {8, 9}}},
        {{{0, 100}}, {{10, 20}, {30, 40}}, {{0, 100}}},
        {{{10, 20}, {30, 40}}, {{0, 100}}, {{0, 100}}},
    };
    for (const Case& c : cases) {
        base::IntRangeSet a{c.a};
        a.unite(base::IntRangeSet{c.b});
        EXPECT_EQ(a.ranges(), c.expected);
    }
}

std::set<int> members(const base::IntRangeSet& s)
{
    std::set<int> out;
    for (const base::IntRange& r : s.ranges()) {
        // Needs r.hi below maxInt, as ++v would overflow after it; the random test uses 0 to 39.
        for (int v = r.lo; v <= r.hi; ++v) {
            out.insert(v);
        }
    }
    return out;
}

base::IntRangeSet fromMembers(const std::set<int>& values)
{
    std::vector<base::IntRange> ranges;
    for (int v : values) {
        if (!ranges.empty() && ranges.back().hi + 1 == v) {
            ranges.back().hi = v;
        } else {
            ranges.push_back({v, v});
        }
    }
    return base::IntRangeSet{ranges};
}

TEST(IntRangeSet, UniteAgreesWithSetUnion)
{
    std::mt19937 random{9};
    for (int round = 0; round < 300; ++round) {
        std::set<int> x;
        std::set<int> y;
        for (int v = 0; v < 40; ++v) {
            if (random() % 3 == 0) {
                x.insert(v);
            }
            if (random() % 4 == 0) {
                y.insert(v);
            }
        }
        base::IntRangeSet a = fromMembers(x);
        a.unite(fromMembers(y));
        std::set<int> expected = x;
        expected.insert(y.begin(), y.end());
        // Compares the contents alone; the next check also fails if the right integers come out
        // split into touching ranges.
        ASSERT_EQ(members(a), expected);
        ASSERT_EQ(a, fromMembers(expected));  // canonical form: merged and apart
    }
}

TEST(IntRangeSet, MalformedInputIsRefused)
{
    using R = std::vector<base::IntRange>;
    EXPECT_THROW(base::IntRangeSet(3, 2), std::invalid_argument);
    EXPECT_THROW(base::IntRangeSet(R{{5, 6}, {1, 2}}), std::invalid_argument);
    EXPECT_THROW(base::IntRangeSet(R{{1, 2}, {3, 4}}), std::invalid_argument);  // adjacent
    EXPECT_THROW(base::IntRangeSet(R{{1, 4}, {3, 6}}), std::invalid_argument);
    // The single missing 3 is enough of a gap.
    EXPECT_NO_THROW(base::IntRangeSet(R{{1, 2}, {4, 4}}));
}

TEST(RealRangeSet, SubtractExamples)
{
    using R = std::vector<base::RealRange>;
    struct Case
    {
        R a;
        R b;
        R expected;
    };
    const Case cases[] = {
        {{{0, 10}}, {{3, 5}}, {{0, below(3)}, {above(5), 10}}},
        {{{0, 10}}, {{0, 10}}, {}},
        {{{0, 10}}, {{5, inf}}, {{0, below(5)}}},
        {{{0, 10}, {20, 30}}, {{-1, inf}}, {}},
        {{{0, 10}, {20, 30}}, {{20, inf}}, {{0, 10}}},
        {{{0, 10}}, {{-5, 2}}, {{above(2), 10}}},
        {{{0, 10}}, {{11, 12}}, {{0, 10}}},
        {{{0, 10}}, {{10, 12}}, {{0, below(10)}}},
        {{{0, 1}, {5, 6}}, {{2, 3}}, {{0, 1}, {5, 6}}},
        {{{0, 100}}, {{10, 20}, {30, 40}, {50, 60}}, {{0, below(10)}, {above(20), below(30)}, {above(40), below(50)}, {above(60), 100}}},
        {{{0, inf}}, {{1, 2}}, {{0, below(1)}, {above(2), inf}}},
        {{}, {{1, 2}}, {}},
        {{{1, 2}}, {}, {{1, 2}}},
        {{{3, 3}}, {{3, 3}}, {}},
    };
    for (const Case& c : cases) {
        base::RealRangeSet a{c.a};
        a.subtract(base::RealRangeSet{c.b});
        EXPECT_EQ(a.ranges(), c.expected);
    }
}

bool contains(const std::vector<base::RealRange>& set, double x)
{
    for (const base::RealRange& r : set) {
        if (r.lo <= x && x <= r.hi) {
            return true;
        }
    }
    return false;
}

std::vector<base::RealRange> randomIntervals(std::mt19937& random)
{
    std::vector<base::RealRange> out;
    double at = -3;
    while (out.size() < 5) {
        // From at = -3, draws of 2 and 1 give [-1, 0], and the next range starts at 1 or later.
        // Starting from hi + 1 keeps the ranges sorted and disjoint, which the constructor
        // demands.
        double lo = at + static_cast<double>(random() % 4);
        double hi = lo + static_cast<double>(random() % 3);
        if (random() % 8 == 0) {
            hi = inf;
        }
        out.push_back({lo, hi});
        // Nothing fits after an infinite end: hi + 1 would be infinite too, and the next range
        // would share that point.
        if (hi == inf) {
            break;
        }
        at = hi + 1;
    }
    return out;
}

// Every end point and its two neighbouring doubles decide membership exactly.
TEST(RealRangeSet, SubtractAgreesWithPointwiseDifference)
{
    std::mt19937 random{12};
    for (int round = 0; round < 400; ++round) {
        const std::vector<base::RealRange> a = randomIntervals(random);
        const std::vector<base::RealRange> b = randomIntervals(random);
        base::RealRangeSet difference{a};
        difference.subtract(base::RealRangeSet{b});
        EXPECT_NO_THROW(base::RealRangeSet{difference.ranges()});  // still in set form
        std::vector<double> probes;
        for (const auto* set : {&a, &b}) {
            for (const base::RealRange& r : *set) {
                for (double x : {r.lo, r.hi}) {
                    // Finite ends are whole numbers, so x + 0.5 falls strictly between possible
                    // ends, while the neighbours catch an end point kept or dropped wrongly. For
                    // inf, below gives the largest finite double and the other three probes stay
                    // at inf.
                    probes.insert(probes.end(), {below(x), x, above(x), x + 0.5});
                }
            }
        }
        for (double x : probes) {
            ASSERT_EQ(contains(difference.ranges(), x), contains(a, x) && !contains(b, x)) << "x=" << x;
        }
    }
}

TEST(RealRangeSet, MalformedInputIsRefused)
{
    using R = std::vector<base::RealRange>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(base::RealRangeSet(2, 1), std::invalid_argument);
    // Ordered comparisons with NaN are false, so a test for lo > hi alone would let it through.
    EXPECT_THROW(base::RealRangeSet(nan, 1), std::invalid_argument);
    // Both ranges hold 2, so they overlap in one point; starting at above(2) is accepted although
    // no double lies between.
    EXPECT_THROW(base::RealRangeSet(R{{0, 2}, {2, 3}}), std::invalid_argument);
    EXPECT_NO_THROW(base::RealRangeSet(R{{0, 2}, {above(2), 3}}));
}

}  // namespace
