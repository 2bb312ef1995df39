/*
 * Checks the value learners, from a single running mean up to learners that chain their values. A
 * qvar_t folds targets into a mean, count and spread; a RefinementTree keeps such values per
 * action and splits its space where the targets differ; MLearning and SimpleMLearning add the
 * discounted best value of a next learner to the cost. A lookup without a value gives a NaN mean,
 * which has to be probed with std::isnan because NaN equals nothing.
 */
#include "learning/action_scores.h"
#include "learning/qtrees/m_learning.h"
#include "learning/qtrees/options.h"
#include "learning/qtrees/qvar.h"
#include "learning/qtrees/refinement_tree.h"

#include "engine/options/option_settings.h"
#include "test_values.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

namespace {

using qtrees::MLearning;
using qtrees::propts_t;
using qtrees::qvar_t;
using qtrees::RefinementTree;
using qtrees::SimpleMLearning;

using learning_test::inf;

propts_t plainMeans()
{
    propts_t o;
    // qlearningAlpha caps the count before each fold. A cap that is out of reach lets the k-th
    // target weigh 1/k, which gives the ordinary mean.
    o.qlearningAlpha = std::numeric_limits<uint64_t>::max();
    return o;
}

bool isJson(const std::string& text)
{
    std::istringstream in(text);
    boost::property_tree::ptree tree;
    try {
        boost::property_tree::read_json(in, tree);
        return true;
    } catch (const boost::property_tree::json_parser_error&) {
        return false;
    }
}

TEST(Qvar, FoldsAWeightedRunningMeanAndVariance)
{
    qvar_t q;
    EXPECT_TRUE(std::isnan(q.mean));
    // The rows act on one qvar_t in turn, so their order matters. Once a mean exists, with w = 1 /
    // (count + 1) and d = v - mean, the expected mean is mean + w * d and the spread (1 - w) *
    // (spread + w * d * d): for 7, w = 1/2 and d = 3 give 5.5 and 0.5 * (1 + 4.5) = 2.75.
    const struct
    {
        double countBefore;  // negative: leave as is
        double v;
        double mean, count, spread;
    } steps[] = {
        {-1, 3, 3, 1, 0},
        {-1, 5, 4, 2, 1},                 // variance of {3, 5}
        {1, 7, 5.5, 2, 2.75},             // count capped at 1: 7 weighs 1/2
        {-1, inf, 5.5, 2, 2.75},          // not folded in
        {-1, std::nan(""), 5.5, 2, 2.75},
        {0, 9, 9, 1, 0},                  // count 0 starts afresh
    };
    for (const auto& s : steps) {
        if (s.countBefore >= 0) {
            q.count = s.countBefore;
        }
        q += s.v;
        EXPECT_DOUBLE_EQ(q.mean, s.mean) << s.v;
        EXPECT_EQ(q.count, s.count) << s.v;
        EXPECT_DOUBLE_EQ(q.spread, s.spread) << s.v;
    }
}

TEST(LibraryOptions, AreCopiedFieldByFieldFromTheLearningSettings)
{
    // Every field has its own value, so two crossed fields would fail. The fractions are exact in
    // binary, so EXPECT_EQ can compare them.
    LearningSettings s;
    s.qlearningAlpha = 17;
    s.splitUpperT = 1.5;
    s.splitLowerT = 0.5;
    s.splitKs = 0.125;
    s.splitFilterRate = 0.25;
    s.splitFilterVal = 0.75;
    s.discount = 0.375;
    s.indifferenceScale = 0.0625;
    s.indifferenceSmoothing = 99;  // before the library's run of fields
    const propts_t o = qtrees::makeLibraryOptions(s);
    EXPECT_EQ(o.qlearningAlpha, 17u);
    EXPECT_EQ(o.splitUpperT, 1.5);
    EXPECT_EQ(o.splitLowerT, 0.5);
    EXPECT_EQ(o.splitKs, 0.125);
    EXPECT_EQ(o.splitFilterRate, 0.25);
    EXPECT_EQ(o.splitFilterVal, 0.75);
    EXPECT_EQ(o.discount, 0.375);
    EXPECT_EQ(o.indifferenceScale, 0.0625);
}

TEST(RefinementTree, LooksUpTheMeanOfTheTargets)
{
    const double point[] = {0.5};
    const struct
    {
        uint64_t alpha;
        std::vector<double> targets;
        double mean, count;
    } cases[] = {
        {std::numeric_limits<uint64_t>::max(), {1, 2, 3}, 2, 3},
        {std::numeric_limits<uint64_t>::max(), {4}, 4, 1},
        // Counts capped at 2 before each fold: 0, 1, 2, 2.
        {2, {1, 2, 3, 4}, 1.5 + 0.5 + 2.0 / 3, 3},
    };
    // In the capped case the third and fourth targets each weigh 1/3: the mean goes 1, 1.5, 2, 2 +
    // 2/3, and the count ends at 2 + 1 = 3.
    for (const auto& c : cases) {
        propts_t o;
        o.qlearningAlpha = c.alpha;
        RefinementTree tree;
        for (double t : c.targets) {
            tree.update(7, point, 1, t, 0, o);
        }
        const qvar_t q = tree.lookup(7, point, 1);
        EXPECT_DOUBLE_EQ(q.mean, c.mean);
        EXPECT_EQ(q.count, c.count);
        EXPECT_TRUE(std::isnan(tree.lookup(8, point, 1).mean));
    }
    RefinementTree empty;
    EXPECT_TRUE(std::isnan(empty.lookup(7, point, 1).mean));
    EXPECT_TRUE(std::isnan(empty.getBestQ(point, true, nullptr, 0)));
}

TEST(RefinementTree, BestQAmongTheListedActions)
{
    const propts_t o = plainMeans();
    RefinementTree tree;
    const double p[] = {1, 2};
    tree.update(1, p, 2, 5, 0, o);
    tree.update(2, p, 2, 3, 0, o);
    tree.update(3, p, 2, 9, 0, o);
    // Action 2 has the lowest value, 3, but is not listed, so the minimum over the list is 5.
    const uint64_t listed[] = {1, 3};
    const uint64_t unknown[] = {4};
    EXPECT_EQ(tree.getBestQ(p, true, listed, 2), 5);
    EXPECT_EQ(tree.getBestQ(p, false, listed, 2), 9);
    EXPECT_EQ(tree.getBestQ(p, true, nullptr, 0), 3);  // every known action
    EXPECT_TRUE(std::isnan(tree.getBestQ(p, true, unknown, 1)));
}

/// Minimising costs over x in [0, 1): action 1 costs 1 below 0.3 and 5 above,
/// action 2 the other way round, with noise of +-0.5.
RefinementTree trainTwoRegions(uint32_t seed, int updates)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    propts_t o;  // defaults: counts capped at 2, t-measure 1.75
    RefinementTree tree;
    for (int i = 0; i < updates; ++i) {
        const double x = u(rng);
        const uint64_t action = 1 + i % 2;
        const bool below = x < 0.3;
        // The inner comparison is true when the action suits the side: action 2 at x = 0.5 gives
        // false == false and costs 1; at x = 0.1 it gives false == true and costs 5.
        const double cost = ((action == 1) == below ? 1 : 5) + noise(rng);
        tree.update(action, &x, 1, cost, 0.01, o);
    }
    return tree;
}

TEST(RefinementTree, SeparatesTwoRegionsWhereTheBestActionDiffers)
{
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        const RefinementTree tree = trainTwoRegions(seed, 4000);
        // Without a split the choice could not follow x: over the whole range action 1 averages
        // 0.3 * 1 + 0.7 * 5 = 3.8 and action 2 averages 2.2, which would favour action 2 even
        // below 0.3.
        EXPECT_GT(tree.leafCount(), 1u);
        for (double x : {0.02, 0.1, 0.2, 0.26, 0.34, 0.5, 0.7, 0.98}) {
            // The greedy choice through the action scores.
            CandidateList list;
            double lo = inf, hi = -inf;
            for (uint64_t action : {1, 2}) {
                const qvar_t q = tree.lookup(action, &x, 1);
                ActionCandidate c;
                c.value = q.mean;
                c.count = static_cast<uint64_t>(q.count);
                c.spread = q.spread;
                list.push_back(c);
                lo = std::min(lo, q.mean);
                hi = std::max(hi, q.mean);
            }
            scoreCandidates(list, lo, hi, true, ScoringState{true, 0, 0});
            // Scoring turns the costs round: the higher value now marks the cheaper action. List
            // position 0 is action 1.
            const uint64_t chosen = list[0].value > list[1].value ? 1 : 2;
            EXPECT_EQ(chosen, x < 0.3 ? 1u : 2u) << "seed " << seed << " x " << x;
            const double best = tree.getBestQ(&x, true, nullptr, 0);
            EXPECT_NEAR(best, 1, 0.75) << "seed " << seed << " x " << x;
        }
    }
}

// The indifference counts times --indifference-scale.
TEST(RefinementTree, DifferencesWithinTheIndifferenceDoNotSplit)
{
    // A split is expected when the step exceeds indifference * scale: 0.5 against 1.0 * 0.1 = 0.1
    // splits, against 200 * 0.005 = 1 it does not. With both at 0 only noise is left, and that
    // must not split either.
    const struct
    {
        double step;
        double indifference;
        double scale;
        bool splits;
    } cases[] = {{0.5, 1.0, 1.0, false}, {0.5, 0.1, 1.0, true},  {2.0, 1.0, 1.0, true},
                 {0.0, 0.0, 1.0, false}, {0.5, 1.0, 0.1, true},  {0.5, 200, 0.005, false},
                 {0.5, 20, 0.005, true}};
    for (const auto& c : cases) {
        // Reseeding per case gives each row the same draws, so the rows differ only in their table
        // values.
        std::mt19937 rng(12);
        std::uniform_real_distribution<double> u(0, 1);
        std::uniform_real_distribution<double> noise(-0.05, 0.05);
        RefinementTree tree;
        propts_t options;
        options.indifferenceScale = c.scale;
        for (int i = 0; i < 1000; ++i) {
            const double x = u(rng);
            tree.update(1, &x, 1, (x < 0.5 ? 0 : c.step) + noise(rng), c.indifference, options);
        }
        EXPECT_EQ(tree.leafCount() > 1, c.splits) << c.step << " " << c.indifference << " " << c.scale;
    }
}

TEST(RefinementTree, AgreeingTargetsDoNotSplit)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(0, 1);
    const propts_t o = plainMeans();
    RefinementTree tree;
    for (int i = 0; i < 2000; ++i) {
        const double p[] = {u(rng), u(rng)};
        tree.update(1, p, 2, 3.0, 0.01, o);  // the same everywhere
    }
    EXPECT_EQ(tree.leafCount(), 1u);
}

TEST(RefinementTree, NoiseAloneSplitsRarely)
{
    std::mt19937 rng(10);
    std::uniform_real_distribution<double> u(0, 1);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    propts_t o;
    RefinementTree tree;
    for (int i = 0; i < 20000; ++i) {
        const double p[] = {u(rng), u(rng)};
        tree.update(1 + i % 2, p, 2, 3 + noise(rng), 0, o);
    }
    // An indifference of 0 rules out no difference by size, so the t-measure has to hold the noise
    // back. Chance splits can still happen over 20000 updates; 8 leaves is an allowance, not an
    // exact result.
    EXPECT_LE(tree.leafCount(), 8u);
}

TEST(RefinementTree, ACopyIsDeep)
{
    const RefinementTree source = trainTwoRegions(5, 2000);
    RefinementTree copy(source);
    const double x = 0.1;
    const double before = source.lookup(1, &x, 1).mean;
    const std::size_t leaves = source.leafCount();
    propts_t o;
    // Five passes over 0 to 0.99 push action 1 towards 100 across the whole range, so a node
    // shared with the source would show there.
    for (int i = 0; i < 500; ++i) {
        const double y = (i % 100) / 100.0;
        copy.update(1, &y, 1, 100, 0, o);
    }
    EXPECT_EQ(source.lookup(1, &x, 1).mean, before);
    EXPECT_EQ(source.leafCount(), leaves);
    EXPECT_GT(copy.lookup(1, &x, 1).mean, 50);
    RefinementTree assigned;
    assigned = copy;
    EXPECT_EQ(assigned.lookup(1, &x, 1).mean, copy.lookup(1, &x, 1).mean);
}

TEST(RefinementTree, PrintsOneJsonValue)
{
    const RefinementTree tree = trainTwoRegions(6, 2000);
    // The map turns action ids into printed numbers: action 1 appears as "0". An action without an
    // entry is left out of the text, and printing must not insert one, hence the size check.
    std::map<uint64_t, uint64_t> numbers{{1, 0}, {0, 5}};  // action 2 is not numbered
    std::ostringstream out;
    tree.print(out, 4, numbers);
    const std::string text = out.str();
    EXPECT_TRUE(isJson(text)) << text;
    // rfind with position 0 tests only the start of the text. The depth of 4 becomes four tabs
    // before the brace and five before the key.
    EXPECT_EQ(text.rfind("\t\t\t\t{\n\t\t\t\t\t\"0\":\n", 0), 0u) << text;
    EXPECT_NE(text.find("\"var\":0,\"bound\":"), std::string::npos);
    EXPECT_EQ(text.find("\"1\""), std::string::npos);
    EXPECT_EQ(numbers.size(), 2u);
    std::ostringstream empty;
    RefinementTree().print(empty, 0, numbers);
    EXPECT_EQ(empty.str(), "{\n}");
}

TEST(MLearning, TheTargetAddsTheDiscountedBestOfTheNextLearner)
{
    const double p[] = {0.5};
    // Learner 1 values action 42 at 10, so the first case gives 1 + 5 = 6. The target stays at the
    // bare cost of 1 when the next learner does not know 42 yet (0), the discount is 0, or the
    // index lies beyond the two learners (7).
    const struct
    {
        std::size_t next;
        double discount;
        double expected;
    } cases[] = {{1, 0.5, 1 + 0.5 * 10}, {0, 0.5, 1}, {1, 0, 1}, {7, 0.5, 1}};
    for (const auto& c : cases) {
        propts_t o = plainMeans();
        o.discount = c.discount;
        std::vector<MLearning> learners(2);
        // Learner 1 must hold its value first, because learner 0 forms its target while its own
        // sample is added.
        learners[1].addSample(1, p, p, nullptr, 0, 42, 0, 10, learners, true, 0, o);
        const uint64_t nextActions[] = {42};
        learners[0].addSample(1, p, p, nextActions, 1, 9, c.next, 1, learners, true, 0, o);
        EXPECT_DOUBLE_EQ(learners[0].lookup(9, p, 1).mean, c.expected) << c.next << " " << c.discount;
    }
}

TEST(SimpleMLearning, ValuesAnActionByItsCostAndItsObservedSuccessors)
{
    propts_t o;
    o.discount = 0.5;
    std::vector<SimpleMLearning> learners(3);
    // Learner 0 is still empty, so these samples, which name it as the next state, are worth their
    // bare costs 3, 6 and 8.
    learners[1].addSample(0, nullptr, nullptr, nullptr, 0, 11, 0, 3, learners, true, 0, o);
    learners[2].addSample(0, nullptr, nullptr, nullptr, 0, 12, 0, 6, learners, true, 0, o);
    learners[2].addSample(0, nullptr, nullptr, nullptr, 0, 13, 0, 8, learners, true, 0, o);
    EXPECT_EQ(learners[2].bestValue(true), 6);
    EXPECT_EQ(learners[2].bestValue(false), 8);
    learners[0].addSample(0, nullptr, nullptr, nullptr, 0, 5, 1, 1, learners, true, 0, o);
    learners[0].addSample(0, nullptr, nullptr, nullptr, 0, 5, 1, 2, learners, true, 0, o);
    learners[0].addSample(0, nullptr, nullptr, nullptr, 0, 5, 2, 3, learners, true, 0, o);
    // Mean cost 2; next states 1 (best 3) twice, 2 (best 6) once: 2 + 0.5 * 4.
    const qvar_t q = learners[0].lookup(5, nullptr, 0);
    EXPECT_DOUBLE_EQ(q.mean, 4);
    EXPECT_EQ(q.count, 3);
    // The spread covers the costs alone: 1, 2 and 3 around their mean 2 give (1 + 0 + 1) / 3. The
    // successors enter only the mean.
    EXPECT_DOUBLE_EQ(q.spread, 2.0 / 3);
    EXPECT_TRUE(std::isnan(learners[0].lookup(6, nullptr, 0).mean));

    std::map<uint64_t, uint64_t> numbers{{5, 0}};
    std::ostringstream out;
    learners[0].print(out, 1, numbers, learners);
    // Action 5 is printed under its number 0, with the full value 4 rather than the mean cost 2.
    EXPECT_EQ(out.str(), "\t{\n\t\t\"0\":4\n\t}");
    EXPECT_TRUE(isJson(out.str()));
}

}  // namespace
