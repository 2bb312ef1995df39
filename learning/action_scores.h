#ifndef ZORVEL_LEARNING_ACTION_SCORES_H
#define ZORVEL_LEARNING_ACTION_SCORES_H

// Scores of candidate actions from learned values (mean, count, spread). In
// greedy mode a plain normalisation to [0, 1] with the better end at 1;
// otherwise how likely an action is to be the best plus an exploration bonus
// for rarely tried actions. The learners of the library kinds fill the
// candidates' values, counts and spreads before scoring.

#include "learning/action_candidate.h"

#include <cstdint>
#include <utility>

namespace qtrees {
struct SimpleRegressor;
}

/// What the scoring reads of the strategy.
struct ScoringState
{
    bool minimize = false;
    uint64_t evaluations = 0;       ///< scored non-greedy decisions so far
    uint64_t explorationBound = 0;  ///< no exploration bonus while evaluations is below it
};

/// Rewrites the candidates' values into scores and returns their sum; lo and
/// hi are the extremes of the learned values. Every candidate scores 1 when
/// lo or hi is not finite or there is at most one candidate.
double scoreCandidates(CandidateList& candidates, double lo, double hi, bool greedy, const ScoringState& strategy);

/// Fills each candidate from the regressor's entry of its action: value,
/// update count and spread; a candidate without an entry (or with a NaN
/// value) gets value NaN and keeps its count and spread. Returns the smallest
/// and largest value found, (+inf, -inf) when none.
std::pair<double, double> lookupSimpleRegressor(const qtrees::SimpleRegressor& regressor, CandidateList& candidates);

#endif
