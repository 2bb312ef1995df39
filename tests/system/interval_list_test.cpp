/*
 * Checks that a list of closed integer intervals stays sorted, disjoint and as short as possible
 * while intervals are inserted, and checks the set operations built on it. Expected results are
 * compared as whole range vectors, so order and merging matter as well as membership.
 */
#include "system/interval_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<base::IntRange> of(const IntervalList& list)
{
    return list.ranges();
}

TEST(IntervalListTest, InsertMergesOverlappingAndTouchingIntervals)
{
    struct Case
    {
        std::vector<base::IntRange> before;
        base::IntRange inserted;
        std::vector<base::IntRange> after;
    };
    // Touching intervals merge as overlapping ones do: 5..7 joins 1..4 because 5 follows 4. A
    // range with lo above hi, such as 3..2, is empty and changes nothing. The cases ending at the
    // int32_t limits would break a neighbour test that computes lo - 1 or hi + 1 in 32 bits.
    const Case cases[] = {
        {{{1, 4}, {9, 9}}, {5, 7}, {{1, 7}, {9, 9}}},
        {{{1, 7}, {9, 9}}, {8, 8}, {{1, 9}}},
        {{}, {3, 2}, {}},
        {{{1, 2}}, {5, 4}, {{1, 2}}},
        {{{10, 12}}, {1, 3}, {{1, 3}, {10, 12}}},
        {{{1, 3}, {5, 6}, {9, 12}}, {2, 10}, {{1, 12}}},
        {{{1, 3}}, {-2147483647 - 1, 0}, {{-2147483647 - 1, 3}}},
        {{{1, 3}}, {4, 2147483647}, {{1, 2147483647}}},
    };
    for (const Case& c : cases) {
        IntervalList list;
        for (const base::IntRange& r : c.before) {
            list.insert(r.lo, r.hi);
        }
        list.insert(c.inserted.lo, c.inserted.hi);
        EXPECT_EQ(of(list), c.after) << c.inserted.lo << ".." << c.inserted.hi;
    }
}

TEST(IntervalListTest, UnionIntersectionCountAndContainment)
{
    const IntervalList a{{1, 4}, {9, 12}};
    const IntervalList b{{3, 10}};
    IntervalList u = a;
    u.unite(b);
    EXPECT_EQ(of(u), (std::vector<base::IntRange>{{1, 12}}));
    EXPECT_EQ(of(a.intersect(b)), (std::vector<base::IntRange>{{3, 4}, {9, 10}}));
    EXPECT_EQ(a.count(), 8u);
    EXPECT_EQ(IntervalList{}.count(), 0u);
    EXPECT_TRUE(IntervalList({{3, 4}}).within(a));
    EXPECT_FALSE(IntervalList({{4, 5}}).within(a));
    EXPECT_TRUE(IntervalList{}.within(a));
    EXPECT_TRUE(a.contains(9));
    EXPECT_FALSE(a.contains(5));
    // The full range holds 2^32 values, one more than a 32-bit count can express.
    EXPECT_EQ(IntervalList({{-2147483647 - 1, 2147483647}}).count(), 4294967296u);
}

}  // namespace
