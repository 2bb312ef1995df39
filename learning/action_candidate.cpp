/*
 * Replaces scores of minus infinity in place and returns the resulting sum, so callers get usable
 * numbers.
 */
#include "learning/action_candidate.h"

#include <cmath>
#include <limits>

double CandidateList::sanitiseValues(bool greedy)
{
    const double none = -std::numeric_limits<double>::infinity();
    double sum = 0;
    if (greedy) {
        for (ActionCandidate& c : candidates) {
            if (c.value == none) {
                c.value = 0;
            } else {
                sum += c.value;
            }
        }
        return sum;
    }
    if (candidates.empty()) {
        return 0;
    }
    // The best score must be known before any replacement, hence two passes: -infinity, 3, 5
    // becomes 5, 3, 5 with sum 13, whereas greedy gives 0, 3, 5 with sum 8.
    double best = 0;
    for (const ActionCandidate& c : candidates) {
        if (c.value != none && !std::isnan(c.value) && c.value > best) {
            best = c.value;
        }
    }
    for (ActionCandidate& c : candidates) {
        if (c.value == none) {
            c.value = best;
        }
        sum += c.value;
    }
    return sum;
}
