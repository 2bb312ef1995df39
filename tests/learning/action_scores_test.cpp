/*
 * Checks how candidate actions get the scores that weigh one against another.
 * lookupSimpleRegressor copies learned values, counts and spreads into a candidate list and
 * returns the lowest and highest value found; scoreCandidates takes such extremes, overwrites each
 * value with a score and returns the sum. sanitiseValues replaces missing scores and sums the
 * result. The tests run these steps separately, on lists built by hand.
 */
#include "learning/action_scores.h"

#include "learning/qtrees/simple_regressor.h"
#include "system/edge.h"
#include "test_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using learning_test::NaN;
using learning_test::inf;

// What is known of one action before scoring. A NaN value marks it as unlearned, whatever its
// count and spread say.
struct Learned
{
    double value;
    uint64_t count;
    double spread;
};

CandidateList listOf(const std::vector<Learned>& learned)
{
    CandidateList list;
    for (const Learned& l : learned) {
        ActionCandidate c;
        c.value = l.value;
        c.count = l.count;
        c.spread = l.spread;
        list.push_back(c);
    }
    return list;
}

// Greedy scores are the position between lo and hi, mirrored when minimising: 2 in [1, 3] gives (3
// - 2) / 2 = 0.5. The two cases with spreads share their learned values, and evaluations 4 under a
// bound of 5 switch the bonus off, so their difference is the bonus alone: 0.6940 - 0.3607 = 1/3
// for the untried action. With no learned value, lo and hi are the inf and -inf that the lookup
// returns when it finds nothing.
TEST(ScoreCandidates, HandComputedScores)
{
    const struct
    {
        std::string name;
        std::vector<Learned> learned;
        double lo, hi;
        bool greedy, minimize;
        uint64_t evaluations, explorationBound;
        std::vector<double> scores;
    } cases[] = {
        {"greedy, all equal", {{5, 1, 0}, {5, 2, 0}, {5, 0, 0}}, 5, 5, true, false, 0, 0, {1, 1, 1}},
        {"greedy, unlearned scores 0", {{1, 1, 0}, {NaN, 0, 0}, {3, 1, 0}}, 1, 3, true, false, 0, 0, {0, 0, 1}},
        {"greedy, minimising", {{1, 1, 0}, {3, 1, 0}, {2, 1, 0}}, 1, 3, true, true, 0, 0, {1, 0, 0.5}},
        {"no learned value", {{NaN, 0, 0}, {NaN, 0, 0}}, inf, -inf, false, false, 0, 0, {1, 1}},
        {"one candidate", {{7, 3, 1}}, 7, 7, false, false, 0, 0, {1}},
        // Two candidates: bonus scale 1, an untried copy of the best gets 1/2.
        {"untried copy of the best", {{2, 3, 0}, {NaN, 0, 0}}, 2, 2, false, false, 0, 0, {0.5, 0.5}},
        {"no counts: plain", {{1, 0, 0}, {3, 0, 0}}, 1, 3, false, false, 0, 0, {0, 1}},
        {"spread-based likelihood and bonus",
         {{10, 4, 1}, {6, 2, 1}, {8, 0, 0}}, 6, 10, false, false, 0, 0,
         {1.3155030788041409, 0.7012235946644809, 0.6940070935555742}},
        {"below the exploration bound: no bonus",
         {{10, 4, 1}, {6, 2, 1}, {8, 0, 0}}, 6, 10, false, false, 4, 5,
         {1, 0.2550348616491974, 0.36067376022224085}},
        {"no spread: a power of the normalised value",
         {{10, 4, 0}, {6, 1, 0}}, 6, 10, false, false, 0, 0, {1.4485306444985253, 0.8970612889970507}},
        {"minimising mirrors maximising",
         {{-10, 4, 0}, {-6, 1, 0}}, -10, -6, false, true, 0, 0, {1.4485306444985253, 0.8970612889970507}},
    };
    for (const auto& c : cases) {
        CandidateList list = listOf(c.learned);
        // The call replaces each value in the list by its score, so the learned values are gone
        // afterwards.
        const double sum = scoreCandidates(list, c.lo, c.hi, c.greedy, ScoringState{c.minimize, c.evaluations,
                                                                                     c.explorationBound});
        double expectedSum = 0;
        for (std::size_t i = 0; i < c.scores.size(); ++i) {
            EXPECT_NEAR(list[i].value, c.scores[i], 1e-12) << c.name << " #" << i;
            expectedSum += c.scores[i];
        }
        EXPECT_NEAR(sum, expectedSum, 1e-12) << c.name;
    }
}

// The NaN decides, not the count: 9 and 3 are reset to 0 so that the action is treated as never
// tried. Its score is 1 for the likelihood plus 0.5 / 1.5, about 1.333.
TEST(ScoreCandidates, AnUnlearnedActionOutsideGreedyModeIsAnUntriedCopyOfTheBest)
{
    CandidateList list = listOf({{4, 5, 1}, {2, 5, 1}, {NaN, 9, 3}});
    scoreCandidates(list, 2, 4, false, ScoringState{false, 0, 0});
    EXPECT_EQ(list[2].count, 0u);
    EXPECT_EQ(list[2].spread, 0);
    // Same likelihood as the best (diff 0) and the full bonus scale 1/2.
    EXPECT_NEAR(list[2].value, 1 + 0.5 / 1.5, 1e-12);
}

TEST(LookupSimpleRegressor, FillsFromTheEntryOfEachAction)
{
    Edge a, b, c;
    qtrees::SimpleRegressor regressor;
    std::vector<std::pair<const Edge*, qtrees::SimpleRegressor::Entry>> entries = {
        {nullptr, {0, {4, 2, 0.5}, 7}},
        {&a, {0, {-1, 2, 0.25}, 3}},
        {&b, {0, {NaN, 0, 0}, 1}},
    };
    for (auto& [edge, entry] : entries) {
        // The 0 in the table above is filled in here, since the key has to be computed from the
        // edge. The null edge gets a key too and is looked up like other actions.
        entry.action = actionKey(edge);
        regressor.entries.push_back(entry);
    }
    // The order in which the table is written says nothing about the order of the keys, so the
    // entries are sorted by action before the lookup.
    std::sort(regressor.entries.begin(), regressor.entries.end(),
              [](const auto& x, const auto& y) { return x.action < y.action; });
    CandidateList list;
    // The cast gives the braced list a single element type; a bare nullptr beside Edge pointers
    // would not compile.
    for (const Edge* e : {&a, static_cast<Edge*>(nullptr), &b, &c}) {
        ActionCandidate cand;
        cand.edge = e;
        // Marker values that are in no entry, to show below which candidates the lookup left
        // alone.
        cand.count = 99;
        cand.spread = 9;
        list.push_back(cand);
    }
    const auto [lo, hi] = lookupSimpleRegressor(regressor, list);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 4);
    EXPECT_EQ(list[0].value, -1);
    // The count is the entry's last field, 3, and not the 2 inside the inner braces.
    EXPECT_EQ(list[0].count, 3u);
    EXPECT_EQ(list[0].spread, 0.25);
    EXPECT_EQ(list[1].value, 4);
    EXPECT_EQ(list[1].count, 7u);
    for (std::size_t i : {2u, 3u}) {  // a NaN entry and no entry
        EXPECT_TRUE(std::isnan(list[i].value));
        EXPECT_EQ(list[i].count, 99u);
        EXPECT_EQ(list[i].spread, 9);
    }
    // With nothing found the extremes stay crossed, lo above hi, which tells the caller that no
    // value was learned.
    CandidateList none;
    ActionCandidate only;
    only.edge = &c;
    none.push_back(only);
    const auto extremes = lookupSimpleRegressor(qtrees::SimpleRegressor{}, none);
    EXPECT_EQ(extremes.first, inf);
    EXPECT_EQ(extremes.second, -inf);
}

// A missing score is -inf. Greedy mode turns it into 0, so it adds nothing; otherwise it takes the
// best known score, so {-inf, 2, 3} becomes {3, 2, 3} with sum 8. The sum is taken after the
// replacement, and known negative scores stay as they are.
TEST(CandidateList, SanitisingReplacesMissingScores)
{
    const double none = -inf;
    const struct
    {
        std::vector<double> values;
        bool greedy;
        std::vector<double> after;
        double sum;
    } cases[] = {
        {{none, 2, 3}, true, {0, 2, 3}, 5},
        {{none, 2, 3}, false, {3, 2, 3}, 8},
        {{none, -2, none}, false, {0, -2, 0}, -2},  // the best known score is at least 0
        {{}, false, {}, 0},
    };
    for (const auto& c : cases) {
        CandidateList list;
        for (double v : c.values) {
            ActionCandidate cand;
            cand.value = v;
            list.push_back(cand);
        }
        EXPECT_EQ(list.sanitiseValues(c.greedy), c.sum);
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            EXPECT_EQ(list[i].value, c.after[i]);
        }
    }
}

}  // namespace
