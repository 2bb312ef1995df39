/*
 * Turns learned values into scores for choosing an action. The lookup fills the candidates from a
 * regressor and returns the extremes, which the scoring takes as its range; a lookup that finds
 * nothing returns infinite extremes and so leads to equal scores. Scoring first finds the best
 * candidate, then either normalises plainly or combines a likelihood with an exploration bonus.
 * Values are overwritten by scores, so scoring again needs a fresh lookup.
 */
#include "learning/action_scores.h"

#include "learning/qtrees/simple_regressor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kExponentCap = 1000;
constexpr double kBonusFactor = 2;
constexpr double kSpreadPartCap = 1;

double plainScore(double v, double lo, double hi, double range, bool minimize)
{
    // Equal extremes leave no range to divide by. Otherwise, with extremes 2 and 10, a value of 4
    // scores 0.75 when minimising and 0.25 when maximising.
    if (lo == hi) {
        return v == lo ? 1 : 0;
    }
    return minimize ? (hi - v) / range : (v - lo) / range;
}

}  // namespace

double scoreCandidates(CandidateList& candidates, double lo, double hi, bool greedy, const ScoringState& strategy)
{
    const double inf = std::numeric_limits<double>::infinity();
    const bool minimize = strategy.minimize;
    const std::size_t n = candidates.size();
    const double range = lo != hi ? hi - lo : 1;
    if (!std::isfinite(lo) || !std::isfinite(hi) || n <= 1) {
        for (ActionCandidate& c : candidates) {
            c.value = 1;
        }
        return static_cast<double>(n);
    }

    double best = minimize ? inf : -inf;
    double bestSpread = 0;
    uint64_t bestCount = 0;
    uint64_t total = 0;
    for (ActionCandidate& c : candidates) {
        if (std::isnan(c.value)) {
            // A missing value becomes the worst possible one, so comparisons work, and its old
            // count stays out of the total.
            c.value = minimize ? inf : -inf;
            continue;
        }
        total += c.count;
        const bool better = minimize ? c.value < best : c.value > best;
        // Equal values prefer the larger spread, and a best with a non-finite spread gives way to
        // the next candidate.
        if (better || (c.value == best && c.spread > bestSpread) || !std::isfinite(bestSpread)) {
            best = c.value;
            bestSpread = c.spread;
            bestCount = c.count;
        }
    }

    // The early return guarantees at least two candidates, so the divisor is not zero.
    double bonusScale = 1.0 / static_cast<double>(n - 1);
    if (greedy || strategy.evaluations < strategy.explorationBound) {
        bonusScale = 0;
    }
    const double bestFinite = std::isfinite(best) ? best : 0;
    double sum = 0;

    if (greedy || total == 0) {
        for (ActionCandidate& c : candidates) {
            double v = c.value;
            double score;
            if (!std::isfinite(v) && greedy) {
                score = 0;
            } else {
                if (!std::isfinite(v)) {
                    // Outside greedy mode an unknown action is rated like the best known one, so
                    // it stays worth trying.
                    v = bestFinite;
                    c.count = 0;
                    c.spread = 0;
                }
                score = plainScore(v, lo, hi, range, minimize);
            }
            c.value = score;
            sum += score;
        }
        return sum;
    }

    for (ActionCandidate& c : candidates) {
        if (!std::isfinite(c.value)) {
            c.value = bestFinite;
            c.count = 0;
            c.spread = 0;
        }
        const double v = c.value;
        const double count = static_cast<double>(c.count);
        const double m = std::max(count, static_cast<double>(bestCount));
        double score;
        if (!(m > 0)) {
            score = plainScore(v, lo, hi, range, minimize);
        } else {
            double likelihood;
            if (bestSpread == 0 && c.spread == 0) {
                const double d = minimize ? hi - v : v - lo;
                // More samples sharpen the contrast: halfway through the range, 4 samples give 0.5
                // squared, or 0.25. The cap bounds the exponent.
                likelihood = std::pow(d / range, std::min(std::sqrt(m), kExponentCap));
            } else {
                const double diff = best - v;
                // Spreads of 2 and 2, m of 100 and a difference of 4 give about 0.11. With m of 1
                // the logarithm is 0 and the infinite quotient is cut to 1.
                likelihood = diff == 0 ? 1
                                       : std::min(kSpreadPartCap,
                                                  std::sqrt(c.spread + bestSpread) / std::log(m) / std::fabs(diff));
            }
            // A count of 0 would divide by zero, so it takes the plain scale. With three
            // candidates, a total of 100 and a count of 10, the bonus is about 0.48 and adds 0.32
            // to the score.
            const double bonus = (c.count == 0 || c.count == total)
                                     ? bonusScale
                                     : std::sqrt(kBonusFactor * std::log(static_cast<double>(total)) / count) *
                                           bonusScale;
            score = bonus / (bonusScale + 1) + likelihood;
        }
        c.value = score;
        sum += score;
    }
    return sum;
}

std::pair<double, double> lookupSimpleRegressor(const qtrees::SimpleRegressor& regressor, CandidateList& candidates)
{
    const double inf = std::numeric_limits<double>::infinity();
    double lo = inf;
    double hi = -inf;
    const auto& entries = regressor.entries;
    for (ActionCandidate& c : candidates) {
        const uint64_t key = actionKey(c.edge);
        // The binary search requires the entries to be sorted by ascending action key.
        auto at = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const qtrees::SimpleRegressor::Entry& e, uint64_t k) { return e.action < k; });
        if (at != entries.end() && at->action == key && !std::isnan(at->value.mean)) {
            c.value = at->value.mean;
            c.count = at->updates;
            c.spread = at->value.spread;
            lo = std::min(lo, c.value);
            hi = std::max(hi, c.value);
        } else {
            c.value = std::numeric_limits<double>::quiet_NaN();
        }
    }
    return {lo, hi};
}
