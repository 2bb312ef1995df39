/*
 * Checks that insertion, union, overlap and intersection of integer range sets treat the ranges as
 * plain sets of integers and keep them in canonical form: sorted, with at least one missing
 * integer between neighbours. Tables of small cases pin down adjacency, empty input and both ends
 * of int32. A randomized test then builds the same data twice, as a std::set and as a range set,
 * applies each operation to both and compares. fromMembers is the bridge: it turns the expected
 * integers into the range form that the results must equal.
 */
#include "base/range_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace {

using R = std::vector<base::IntRange>;
constexpr int32_t largestInt = std::numeric_limits<int32_t>::max();
constexpr int32_t smallestInt = std::numeric_limits<int32_t>::min();

// The canonical set of some integers; throws when the ranges come out unsorted or touching.
base::IntRangeSet fromMembers(const std::set<int64_t>& values)
{
    std::vector<base::IntRange> ranges;
    for (int64_t v : values) {
        // The set iterates in ascending order, so only the last range can grow: 1, 2, 4 gives {1,
        // 2} and then {4, 4}. The sum is taken in 64 bits because hi may be largestInt, where hi +
        // 1 would overflow int32_t.
        if (!ranges.empty() && int64_t{ranges.back().hi} + 1 == v) {
            ranges.back().hi = static_cast<int32_t>(v);
        } else {
            ranges.push_back({static_cast<int32_t>(v), static_cast<int32_t>(v)});
        }
    }
    return base::IntRangeSet{ranges};
}

std::set<int64_t> randomMembers(std::mt19937& random, int64_t from, int64_t to, unsigned oneIn)
{
    std::set<int64_t> out;
    // v is 64 bits wide so that the loop can end when to is largestInt; a 32-bit counter would
    // overflow on the last ++v. Each value is kept with a chance of one in oneIn.
    for (int64_t v = from; v <= to; ++v) {
        if (random() % oneIn == 0) {
            out.insert(v);
        }
    }
    return out;
}

TEST(IntRangeSetOperations, InsertExamples)
{
    struct Case
    {
        R set;
        int32_t lo;
        int32_t hi;
        R expected;
    };
    const Case cases[] = {
        {{{1, 3}}, 5, 4, {{1, 3}}},                         // hi < lo: nothing
        {{}, 5, 4, {}},
        {{}, 2, 7, {{2, 7}}},
        {{{1, 3}, {8, 9}}, 4, 7, {{1, 9}}},                 // adjacent on both sides
        {{{1, 3}}, 5, 6, {{1, 3}, {5, 6}}},
        {{{1, 3}, {5, 6}}, 0, 0, {{0, 3}, {5, 6}}},
        {{{10, 20}}, 1, 2, {{1, 2}, {10, 20}}},
        {{{10, 20}}, 22, 30, {{10, 20}, {22, 30}}},
        {{{10, 20}}, 21, 21, {{10, 21}}},
        {{{10, 20}}, 12, 15, {{10, 20}}},                   // inside
        {{{10, 20}}, 0, 100, {{0, 100}}},                   // around
        {{{0, 1}, {4, 5}, {8, 9}, {20, 21}}, 3, 10, {{0, 1}, {3, 10}, {20, 21}}},
        {{{0, 1}, {4, 5}, {8, 9}, {20, 21}}, 2, 19, {{0, 21}}},
        {{{largestInt - 1, largestInt}}, largestInt, largestInt, {{largestInt - 1, largestInt}}},  // no hi + 1 overflow
        {{{5, 6}}, largestInt, largestInt, {{5, 6}, {largestInt, largestInt}}},
        {{{smallestInt, smallestInt}}, smallestInt + 1, smallestInt + 1, {{smallestInt, smallestInt + 1}}},
        {{{smallestInt + 2, 0}}, smallestInt, smallestInt, {{smallestInt, smallestInt}, {smallestInt + 2, 0}}},  // no lo - 1 overflow
        {{{-5, -3}}, -2, -1, {{-5, -1}}},
    };
    for (const Case& c : cases) {
        base::IntRangeSet set{c.set};
        set.insert(c.lo, c.hi);
        EXPECT_EQ(set.ranges(), c.expected) << "insert " << c.lo << ".." << c.hi;
    }
}

TEST(IntRangeSetOperations, SingleIndicesJoinIntoOneRange)
{
    base::IntRangeSet set;
    // 4 comes last and touches both single ranges, so one insertion has to merge three pieces.
    for (int32_t v : {3, 5, 4}) {
        set.insert(v, v);
    }
    EXPECT_EQ(set.ranges(), (R{{3, 5}}));
    base::IntRangeSet apart;
    apart.insert(3, 3);
    apart.insert(5, 5);
    // Inserting 5 again changes nothing, and the missing 4 keeps the two ranges apart.
    apart.insert(5, 5);
    EXPECT_EQ(apart.ranges(), (R{{3, 3}, {5, 5}}));
}

TEST(IntRangeSetOperations, UnionExamples)
{
    struct Case
    {
        R a;
        R b;
        R expected;
    };
    const Case cases[] = {
        {{{1, 2}, {10, 11}}, {{3, 9}}, {{1, 11}}},
        {{}, {{3, 9}}, {{3, 9}}},
        {{{3, 9}}, {}, {{3, 9}}},
        {{}, {}, {}},
        {{{0, 0}, {largestInt, largestInt}}, {{largestInt - 1, largestInt - 1}}, {{0, 0}, {largestInt - 1, largestInt}}},
    };
    for (const Case& c : cases) {
        base::IntRangeSet inPlace{c.a};
        inPlace.uniteInPlace(base::IntRangeSet{c.b});
        EXPECT_EQ(inPlace.ranges(), c.expected);
        // A fresh operand, since inPlace was already changed by the union.
        const base::IntRangeSet a{c.a};
        const base::IntRangeSet united = base::IntRangeSet::united(a, base::IntRangeSet{c.b});
        EXPECT_EQ(united.ranges(), c.expected);
        EXPECT_EQ(a.ranges(), c.a);  // inputs unchanged
    }
}

TEST(IntRangeSetOperations, OverlapAndIntersectionExamples)
{
    const base::IntRangeSet set{R{{1, 3}, {8, 9}}};
    struct Case
    {
        int32_t lo;
        int32_t hi;
        bool expected;
    };
    // A query with hi < lo is empty and hits nothing, even {9, 1}, whose two ends both lie in the
    // set. {4, 7} fills the gap exactly and still shares no integer.
    const Case cases[] = {
        {7, 7, false}, {3, 8, true}, {4, 7, false}, {0, 0, false}, {0, 1, true}, {2, 2, true},
        {9, 9, true},  {10, largestInt, false}, {smallestInt, 0, false}, {smallestInt, largestInt, true}, {5, 4, false},
        {9, 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set.overlaps(c.lo, c.hi), c.expected) << c.lo << ".." << c.hi;
    }
    EXPECT_FALSE(base::IntRangeSet{}.overlaps(0, largestInt));
    EXPECT_FALSE(set.intersects(base::IntRangeSet{R{{4, 7}, {10, 12}}}));  // touching is not sharing
    EXPECT_TRUE(set.intersects(base::IntRangeSet{R{{4, 7}, {9, 12}}}));
    EXPECT_FALSE(set.intersects(base::IntRangeSet{}));
    EXPECT_FALSE(base::IntRangeSet{}.intersects(set));
}

// Every operation agrees with the same operation on plain sets of integers,
// including ranges at both ends of the int32 domain.
TEST(IntRangeSetOperations, AgreeWithSetsOfIntegers)
{
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random{17};
    // Each window spans 41 integers; the last two begin or end exactly at a limit of int32, where
    // a careless lo - 1 or hi + 1 would overflow.
    const int64_t windows[][2] = {{0, 40}, {smallestInt, smallestInt + 40}, {largestInt - 40, largestInt}};
    for (const auto& window : windows) {
        const int64_t from = window[0];
        const int64_t to = window[1];
        for (int round = 0; round < 200; ++round) {
            const std::set<int64_t> x = randomMembers(random, from, to, 3);
            const std::set<int64_t> y = randomMembers(random, from, to, 4);
            const base::IntRangeSet a = fromMembers(x);
            const base::IntRangeSet b = fromMembers(y);

            std::set<int64_t> both = x;
            both.insert(y.begin(), y.end());
            base::IntRangeSet inPlace = a;
            inPlace.uniteInPlace(b);
            ASSERT_EQ(inPlace, fromMembers(both));
            ASSERT_EQ(base::IntRangeSet::united(a, b), fromMembers(both));

            bool shared = false;
            for (int64_t v : x) {
                shared = shared || y.count(v) != 0;
            }
            ASSERT_EQ(a.intersects(b), shared);
            ASSERT_EQ(b.intersects(a), shared);

            // The offsets run from 0 to 40 and are drawn independently, so hi < lo occurs often.
            // The loop below then does not run: hit stays false and inserted stays equal to x,
            // which is what an empty range must give.
            const int64_t lo = from + static_cast<int64_t>(random() % 41);
            const int64_t hi = from + static_cast<int64_t>(random() % 41);
            bool hit = false;
            std::set<int64_t> inserted = x;
            for (int64_t v = lo; v <= hi; ++v) {
                hit = hit || x.count(v) != 0;
                inserted.insert(v);
            }
            ASSERT_EQ(a.overlaps(static_cast<int32_t>(lo), static_cast<int32_t>(hi)), hit);
            base::IntRangeSet grown = a;
            grown.insert(static_cast<int32_t>(lo), static_cast<int32_t>(hi));
            ASSERT_EQ(grown, fromMembers(inserted)) << lo << ".." << hi;  // canonical form
        }
    }
}

}  // namespace
