/*
 * Tests partition_t, a table from integer keys to federations that keeps its entries disjoint
 * unless it is told that they may overlap. add takes the federation's contents, leaves it empty,
 * and stores under the key only what the union of the entries does not cover yet. The tests follow
 * that subtraction, the overlap flag and its exception for key 0, the growth of the table, and the
 * independence of copies. The last one runs random adds and rebuilds the union from the entries.
 */
#include "dbm/partition.h"

#include "tests/dbm/support/fed_oracle.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace dbm {
namespace {

using namespace testing;

// The square in which both clocks lie between low and high. A lower bound is written as 0 - x <=
// -low, hence the negated constant in row 0.
fed_t box(int32_t low, int32_t high)
{
    return fedWith(3, {{{0, 1, le(-low)}, {1, 0, le(high)}, {0, 2, le(-low)}, {2, 0, le(high)}}});
}

TEST(PartitionTest, TheFirstAddCreatesATableOfTwoSlots)
{
    partition_t partition(3);
    EXPECT_TRUE(partition.isEmpty());
    EXPECT_EQ(partition.getDimension(), 3u);
    EXPECT_FALSE(partition.mayOverlap());
    EXPECT_EQ(partition.slotCount(), 0u);
    // A key that is not there gives an empty federation, which still carries the dimension of the
    // partition; this holds before any table exists.
    EXPECT_TRUE(partition.get(4).isEmpty());
    EXPECT_EQ(partition.get(4).getDimension(), 3u);

    fed_t fed = box(0, 2);
    partition.add(4, fed);
    EXPECT_TRUE(fed.isEmpty());
    EXPECT_FALSE(partition.isEmpty());
    EXPECT_EQ(partition.slotCount(), 2u);
    EXPECT_EQ(partition.size(), 1u);
    EXPECT_EQ(partition.getDimension(), 3u);
    EXPECT_EQ(partition.get(4).compareExact(box(0, 2)), RELATION_EQUAL);
    EXPECT_TRUE(partition.get(5).isEmpty());
    EXPECT_EQ(partition.get(5).getDimension(), 3u);
    EXPECT_TRUE(partition.get(4).front().isInterned());

    partition.clear();
    EXPECT_TRUE(partition.isEmpty());
    EXPECT_EQ(partition.getDimension(), 3u);
}

TEST(PartitionTest, CoveredRegionsAreNotAddedAgain)
{
    partition_t partition(3);
    fed_t first = box(0, 4);
    partition.add(1, first);
    fed_t covered = box(1, 2);
    partition.add(2, covered);
    // The argument is emptied even though nothing of it was stored, so a caller cannot tell from
    // it whether the key changed.
    EXPECT_TRUE(covered.isEmpty());
    EXPECT_EQ(partition.size(), 1u);
    EXPECT_TRUE(partition.get(2).isEmpty());

    // Only the part outside the union goes in.
    fed_t overlapping = box(3, 6);
    partition.add(2, overlapping);
    EXPECT_TRUE(overlapping.isEmpty());
    // The point (5,3) is new and goes to key 2, while (4,4) already belongs to key 1 and stays
    // there.
    EXPECT_TRUE(holdsExactly(partition.get(2), [&](const Point& p) {
        return pointsOf(box(3, 6))(p) && !pointsOf(box(0, 4))(p);
    }));
    // The union is built from the two squares and is not the square from 0 to 6: the point (0,6)
    // lies in neither.
    EXPECT_EQ(partition.getUnion().compareExact([] {
        fed_t all = box(0, 4);
        all |= box(3, 6);
        return all;
    }()), RELATION_EQUAL);
}

TEST(PartitionTest, TheOverlapFlagKeepsEntriesWholeButForKeyZero)
{
    partition_t partition(3, true);
    EXPECT_TRUE(partition.mayOverlap());
    fed_t first = box(0, 4);
    partition.add(1, first);
    fed_t overlapping = box(3, 6);
    partition.add(7, overlapping);
    EXPECT_EQ(partition.get(7).compareExact(box(3, 6)), RELATION_EQUAL);
    fed_t again = box(3, 6);
    partition.add(0, again);
    // Key 0 is still reduced by the union, even with the flag set. The square from 3 to 6 is held
    // whole by key 7, so nothing is left for key 0.
    EXPECT_TRUE(partition.get(0).isEmpty());
    fed_t beyond = box(5, 8);
    partition.add(0, beyond);
    EXPECT_TRUE(holdsExactly(partition.get(0), [&](const Point& p) {
        // Only key 7 needs subtracting, since the square of key 1 ends at 4, below the 5 where
        // this one starts.
        return pointsOf(box(5, 8))(p) && !pointsOf(box(3, 6))(p);
    }));
}

TEST(PartitionTest, GrowthKeepsEveryKey)
{
    partition_t partition(2);
    // Pairs of a key and the slot count after adding it. The sizes fit a table that doubles when
    // more than three quarters of it would be in use: 3 of 4 and 6 of 8 stay, while the fourth and
    // the seventh key double it.
    const std::vector<std::pair<uint32_t, uint64_t>> steps = {{1, 2}, {3, 4}, {5, 4}, {7, 8}, {9, 8},
                                                              {11, 8}, {13, 16}, {2, 16}, {4, 16}};
    int32_t next = 0;
    for (auto [key, slots] : steps) {
        fed_t fed = fedWith(2, {{{0, 1, le(-next)}, {1, 0, le(next + 1)}}});
        partition.add(key, fed);
        EXPECT_EQ(partition.slotCount(), slots) << "after key " << key;
        // Steps of 2 give the intervals [0,1], [2,3] and so on. They are disjoint, so no add loses
        // a part to an earlier key and each entry stays a single zone.
        next += 2;
    }
    next = 0;
    for (auto [key, slots] : steps) {
        // Looked up after the last growth, so entries added to the smaller tables must have been
        // carried over with their keys.
        EXPECT_EQ(partition.get(key).compareExact(fedWith(2, {{{0, 1, le(-next)}, {1, 0, le(next + 1)}}})),
                  RELATION_EQUAL)
            << key;
        next += 2;
    }
    EXPECT_EQ(partition.size(), steps.size());
    EXPECT_EQ(partition.totalZones(), steps.size());
    std::map<uint32_t, uint64_t> visited;
    partition.forEachEntry([&](uint32_t key, const fed_t& fed) { visited[key] = fed.size(); });
    EXPECT_EQ(visited.size(), steps.size());
}

TEST(PartitionTest, CopiesAreIndependent)
{
    partition_t original(3);
    fed_t fed = box(0, 2);
    original.add(1, fed);
    partition_t copy = original;
    fed_t more = box(4, 5);
    // One add brings a new key and the next extends an existing one, so both the table and a
    // stored federation change in the copy; neither may show in the original.
    copy.add(2, more);
    fed_t same = box(3, 4);
    copy.add(1, same);
    EXPECT_EQ(original.size(), 1u);
    EXPECT_TRUE(original.get(2).isEmpty());
    EXPECT_EQ(original.get(1).compareExact(box(0, 2)), RELATION_EQUAL);
    EXPECT_EQ(copy.size(), 2u);
    EXPECT_EQ(original.getUnion().compareExact(box(0, 2)), RELATION_EQUAL);

    partition_t assigned(3);
    assigned = copy;
    // Clearing the source after the assignment shows that assigned does not depend on it.
    copy.clear();
    EXPECT_EQ(assigned.size(), 2u);
}

TEST(PartitionTest, EntriesStayDisjointAndTheUnionExact)
{
    RandomFeds random(59);
    for (int round = 0; round < 10; ++round) {
        partition_t partition(3);
        fed_t all(3);
        for (int k = 0; k < 12; ++k) {
            fed_t fed = random.fed(3, 2);
            // Must come before add, which empties fed.
            all |= fed;
            // Twelve adds over six keys force repeats, so entries are extended as well as created.
            partition.add(static_cast<uint32_t>(random.random.uniform(0, 5)), fed);
        }
        EXPECT_EQ(partition.getUnion().compareExact(all), RELATION_EQUAL);
        fed_t entries(3);
        partition.forEachEntry([&](uint32_t, const fed_t& fed) {
            // entries holds the union of those visited so far, so an empty intersection at each
            // visit proves the entries disjoint pair by pair.
            fed_t common = entries;
            common &= fed;
            EXPECT_TRUE(common.isEmpty());
            entries |= fed;
        });
        // Together the entries make up exactly what was added, so the subtraction lost nothing;
        // getUnion is checked separately above.
        EXPECT_EQ(entries.compareExact(all), RELATION_EQUAL);
    }
}

}  // namespace
}  // namespace dbm
