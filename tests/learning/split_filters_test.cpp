/*
 * Checks a tree of filters that grows together with a tree of clouds. Samples enter through addAt,
 * which descends both trees to the leaf for the point. Then trySplit either divides a leaf at a
 * coordinate separating the actions, giving filter and cloud matching children, or lets the cloud
 * learn from the leaf. The filter nodes point to their clouds, so a cloud has to outlive the
 * filter work done on it.
 */
#include "learning/split_filters.h"

#include "base/random.h"
#include "system/edge.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Filter = SplitFilter<HeapFilter>;

/// Offers n samples: action a below 1 on coordinate `sorted`, action b above
/// 3, while the other coordinate mixes them evenly.
void offer(Filter& root, SplitCloud& cloud, const Edge* a, const Edge* b, int n, std::size_t sorted)
{
    // The second coordinate changes only every two samples, so each a and the b after it share its
    // value, and it says nothing about the action. All sample values are equal, which leaves
    // position as the only difference.
    for (int i = 0; i < n; ++i) {
        const bool first = i % 2 == 0;
        std::vector<double> point(2);
        point[sorted] = first ? 0.5 : 3.5;
        point[1 - sorted] = (i / 2) % 2 == 0 ? 0.0 : 2.0;
        root.addAt(&cloud, ValueVector{point}, first ? a : b, 1.0, 1000, true);
    }
}

// The listed cases fit the larger of n / 2, rounded down, and the smaller of n and 2: 3 candidates
// still get 2, while 11 get 5.
TEST(SplitFilters, BudgetByCandidateCount)
{
    const std::vector<std::pair<std::size_t, std::size_t>> cases{{0, 0}, {1, 1}, {2, 2}, {3, 2},
                                                                 {4, 2}, {5, 2}, {6, 3}, {11, 5}};
    for (const auto& [n, budget] : cases) {
        EXPECT_EQ(splitBudget(n), budget) << n;
    }
}

TEST(SplitFilters, ALeafSplitsFromTwentyOneSamplesAtTheSeparatingCoordinate)
{
    Edge a, b;
    base::RandomGenerator random;
    for (std::size_t sorted : {0u, 1u}) {
        // Both coordinates take a turn as the separating one, so a split that merely prefers the
        // first coordinate would fail.
        for (const auto& [offered, splits] : std::vector<std::pair<int, int>>{{40, 0}, {42, 1}}) {
            SCOPED_TRACE(offered);
            SplitCloud cloud;
            Filter root;
            // The heap keeps half of what was offered: 20 or 21 samples.
            offer(root, cloud, &a, &b, offered, sorted);
            ASSERT_EQ(Filter::trySplit(&root, 1000, true, random), splits);
            if (splits == 0) {
                EXPECT_TRUE(cloud.isLeaf());
                continue;
            }
            ASSERT_FALSE(cloud.isLeaf());
            EXPECT_EQ(cloud.testedVariable(), sorted);
            // The bound lies midway between the two groups: (0.5 + 3.5) / 2 = 2.
            EXPECT_DOUBLE_EQ(cloud.splitBound(), 2.0);
            // After the split the root only routes: its samples are gone and both children exist,
            // each tied to the cloud child on the same side.
            EXPECT_TRUE(root.samples().empty());
            ASSERT_TRUE(root.low && root.high);
            EXPECT_EQ(root.low->cloud, cloud.lowChild());
            // New samples go down the trees: the low leaf takes a point below the bound.
            std::vector<double> point(2, 0.0);
            root.addAt(&cloud, ValueVector{point}, &a, 1.0, 1000, true);
            EXPECT_EQ(root.low->samples().size(), 1u);
            EXPECT_TRUE(root.high->samples().empty());
        }
    }
}

// 60 offers leave 30 samples, more than the 21 that suffice for a split above, so their number is
// not what prevents it. All coordinates lie between 0 and about 0.3. The leaf's samples are still
// used, by teaching the unsplit cloud.
TEST(SplitFilters, NarrowCoordinatesAreNeverSplit)
{
    Edge a, b;
    base::RandomGenerator random;
    SplitCloud cloud;
    Filter root;
    for (int i = 0; i < 60; ++i) {
        root.addAt(&cloud, ValueVector{0.1 * (i % 4)}, i % 2 == 0 ? &a : &b, 1.0, 1000, true);
    }
    EXPECT_EQ(Filter::trySplit(&root, 1000, true, random), 0);
    EXPECT_TRUE(cloud.isLeaf());
    EXPECT_FALSE(cloud.actionCounts().empty()) << "the cloud learned from the leaf instead";
}

// With all points identical no bound can separate them, so collectLeaves hands the samples to the
// cloud and does not list the leaf. The count of 3 shows that the usual halving by finish is not
// applied on this path.
TEST(SplitFilters, LeavesWithOneValueTeachTheirCloudAtOnce)
{
    Edge a;
    SplitCloud cloud;
    Filter root;
    for (int i = 0; i < 3; ++i) {
        root.addAt(&cloud, ValueVector{0.0, 0.0}, &a, 1.0, 1000, true);
    }
    std::vector<std::pair<uint64_t, Filter*>> candidates;
    Filter::collectLeaves(&root, &cloud, candidates, 1000, true);
    EXPECT_TRUE(candidates.empty());
    ASSERT_EQ(cloud.actionCounts().size(), 1u);
    EXPECT_EQ(cloud.actionCounts()[0].second, 3.0) << "every sample counts, none halved";
    // An empty leaf is a candidate without disagreement.
    Filter empty;
    SplitCloud fresh;
    Filter::collectLeaves(&empty, &fresh, candidates, 1000, true);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].first, 0u);
}

}  // namespace
