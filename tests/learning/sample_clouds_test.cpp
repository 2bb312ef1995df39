/*
 * Checks the clouds that count how often each action occurs among filtered samples and write those
 * counts into candidate lists. NaiveCloud holds one set of counts, which update decays and then
 * increases, and predict overwrites the value of each candidate it knows. SplitCloud starts as
 * such a leaf and, after split, passes a point to one of two children by comparing a single
 * coordinate with a bound. Candidates arrive holding kPreset, so finding it afterwards means that
 * predict left them alone.
 */
#include "learning/sample_clouds.h"

#include "candidates.h"
#include "learning/run_filters.h"
#include "system/edge.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using learning_test::candidatesFor;
using learning_test::kPreset;

std::vector<double> scores(const CandidateList& list)
{
    std::vector<double> out;
    for (const ActionCandidate& c : list) {
        out.push_back(c.value);
    }
    return out;
}

// Finish is not called, so every listed sample stays, duplicates included. The value 0 is the same
// for all, since these tests depend on the edges and how often they occur.
SweepFilter samplesOf(std::initializer_list<std::pair<double, const Edge*>> samples)
{
    SweepFilter f;
    for (const auto& [x, e] : samples) {
        f.add(ValueVector{x}, e, 0, 100, true);
    }
    return f;
}

TEST(NaiveCloud, CountsDecayByHalfButNotBelowOne)
{
    Edge e, other;
    NaiveCloud cloud;
    const SweepFilter three = samplesOf({{0, &e}, {0, &e}, {0, &e}});
    const SweepFilter none;
    // Each update halves the old count, raises it to at least 1, and only then adds the new
    // samples: 3, 1.5, then 0.75 raised to 1. The last step gives 1 + 3 = 4; raising after the
    // addition would give 3.5.
    const struct
    {
        const FilterBase* filter;
        double count;
    } steps[] = {{&three, 3}, {&none, 1.5}, {&none, 1}, {&none, 1}, {&three, 4}};
    for (const auto& step : steps) {
        cloud.update(*step.filter);
        CandidateList list = candidatesFor({&e, &other});
        cloud.predict(list);
        EXPECT_EQ(scores(list), (std::vector<double>{step.count, kPreset}));
    }
    // An action first seen starts at 1, not at 0.5.
    cloud.update(samplesOf({{0, &other}}));
    CandidateList list = candidatesFor({&other});
    cloud.predict(list);
    EXPECT_EQ(list[0].value, 1);
}

// Counts are ordered by edge address with the null edge, which stands for waiting, in front.
// Elements of one array have increasing addresses, which makes the expected order certain.
TEST(NaiveCloud, CountsAreSortedByEdgeWithWaitingFirst)
{
    Edge edges[3];
    NaiveCloud cloud;
    cloud.update(samplesOf({{0, &edges[2]}, {0, nullptr}, {0, &edges[0]}, {0, &edges[2]}}));
    const auto& counts = cloud.actionCounts();
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[0].first, nullptr);
    EXPECT_EQ(counts[1].first, &edges[0]);
    EXPECT_EQ(counts[2].first, &edges[2]);
    EXPECT_EQ(counts[2].second, 2);
}

// Holds for a cloud that has learned nothing and for one that knows another edge; waiting is
// treated like any unknown action.
TEST(NaiveCloud, UnknownCandidatesKeepTheirValue)
{
    Edge known, unknown;
    NaiveCloud cloud;
    CandidateList list = candidatesFor({&unknown, nullptr});
    cloud.predict(list);
    EXPECT_EQ(scores(list), (std::vector<double>{kPreset, kPreset}));
    cloud.update(samplesOf({{0, &known}}));
    cloud.predict(list);
    EXPECT_EQ(scores(list), (std::vector<double>{kPreset, kPreset}));
}

/// A root split on coordinate 1 at bound 2: below a:3 b:0, above a:1 b:5.
struct SplitFixture
{
    Edge a, b;
    SplitCloud root;
    SplitFixture()
    {
        // The root learns a once before the split. Below the bound a is later predicted as 3 + 1 =
        // 4, so this earlier count is not carried into the children.
        root.update(samplesOf({{0, &a}}));
        // The index gives each edge its position in the two count lists, the first for the low
        // child and the second for the high one.
        const std::map<const Edge*, std::size_t> index{{&a, 0}, {&b, 1}};
        root.split(1, 2.0, index, {3, 0}, {1, 5});
    }
    std::vector<double> predictAt(std::vector<double> point)
    {
        // A new list for each point, because predict overwrites the values.
        CandidateList list = candidatesFor({&a, &b});
        root.predict(list, point.size(), point.data());
        return scores(list);
    }
};

// Each child predicts its split count plus 1, so the low side gives 3 + 1 and 0 + 1, the high side
// 1 + 1 and 5 + 1. Only values strictly below the bound go low. A point too short to have
// coordinate 1 reaches neither child, and the candidates stay as they were.
TEST(SplitCloud, PredictsThroughTheChildOfThePoint)
{
    SplitFixture f;
    EXPECT_FALSE(f.root.isLeaf());
    EXPECT_TRUE(f.root.actionCounts().empty());
    const struct
    {
        std::vector<double> point;
        std::vector<double> expected;
    } cases[] = {
        {{0, 1.5}, {4, 1}},             // below: counts b + 1
        {{0, 2.0}, {2, 6}},             // at the bound: high
        {{0, 9.0}, {2, 6}},
        {{5.0}, {kPreset, kPreset}},    // tested coordinate beyond the point
        {{}, {kPreset, kPreset}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.predictAt(c.point), c.expected) << c.point.size();
    }
}

TEST(SplitCloud, BothChildrenKnowEveryActionOfTheSplitLeaf)
{
    Edge a, b;
    SplitCloud root;
    const std::map<const Edge*, std::size_t> index{{&a, 0}, {&b, 1}};
    auto [low, high] = root.split(0, 0.0, index, {2, 0}, {0, 0});
    ASSERT_EQ(low->actionCounts().size(), 2u);
    ASSERT_EQ(high->actionCounts().size(), 2u);
    // The sum is checked because a and b are separate objects, whose address order, and so their
    // order in the counts, is not fixed.
    EXPECT_EQ(low->actionCounts()[0].second + low->actionCounts()[1].second, 4);   // 3 and 1
    EXPECT_EQ(high->actionCounts()[0].second, 1);
    EXPECT_EQ(high->actionCounts()[1].second, 1);
    EXPECT_TRUE(low->isLeaf());
}

// Copying and assigning must duplicate the children. If they were shared, splitting the copy's low
// leaf would change the predictions of the source.
TEST(SplitCloud, ACopyIsIndependentOfItsSource)
{
    SplitFixture f;
    SplitCloud copy(f.root);
    const std::vector<double> before = f.predictAt({0, 0});
    // Split the copy's low leaf again and update its leaves.
    SplitCloud* low = const_cast<SplitCloud*>(copy.lowChild());
    const std::map<const Edge*, std::size_t> index{{&f.a, 0}};
    auto [deeperLow, deeperHigh] = low->split(0, 10.0, index, {40}, {50});
    deeperLow->update(samplesOf({{0, &f.a}}));
    EXPECT_EQ(f.predictAt({0, 0}), before);
    EXPECT_TRUE(f.root.lowChild()->isLeaf());
    CandidateList list = candidatesFor({&f.a, &f.b});
    const double point[] = {0, 0};
    copy.predict(list, 2, point);
    // The new low leaf starts a at 40 + 1 = 41, and the update makes it 41 / 2 + 1 = 21.5. Edge b
    // is missing from the index of this second split, so its candidate keeps the preset.
    EXPECT_EQ(scores(list), (std::vector<double>{21.5, kPreset}));
    SplitCloud assigned;
    assigned = copy;
    CandidateList again = candidatesFor({&f.a, &f.b});
    assigned.predict(again, 2, point);
    EXPECT_EQ(scores(again), scores(list));
}

}  // namespace
