/*
 * Two ways to thin out a collection of valued points. HeapFilter keeps a bounded list ordered by
 * value as points arrive, then trims it to half the number offered. SweepFilter collects
 * everything and does its work in finish, where each value becomes its gap to the best value among
 * the points that dominate it. Both rank through betterValue, which puts NaN last.
 */
#include "learning/run_filters.h"

#include <algorithm>
#include <cmath>

FilterBase::~FilterBase() = default;

// Strict: equal values, or two NaNs, are not better than each other, which the sorts and the
// partition search below depend on.
bool betterValue(double a, double b, bool minimise)
{
    if (std::isnan(a)) {
        return false;
    }
    if (std::isnan(b)) {
        return true;
    }
    return minimise ? a < b : a > b;
}

void HeapFilter::add(const ValueVector& point, const Edge* edge, double value, uint64_t capacity, bool minimise)
{
    ++offered;
    if (entries.size() >= capacity) {
        // A full list turns away only what is strictly worse than its last entry, so a tie
        // replaces that entry. With capacity 0 the list stays empty and everything is turned away.
        if (entries.empty() || betterValue(entries.back().value, value, minimise)) {
            return;
        }
        entries.pop_back();
    }
    // Entries are sorted best first, so "strictly better than the newcomer"
    // holds on a prefix.
    auto at = std::partition_point(entries.begin(), entries.end(), [&](const FilterEntry& e) {
        return betterValue(e.value, value, minimise);
    });
    entries.insert(at, FilterEntry{point, edge, value});
}

void HeapFilter::finish(uint64_t, bool)
{
    // Rounds down: 5 offered leave at most 2, and a single one leaves none.
    const uint64_t half = offered / 2;
    if (half < entries.size()) {
        entries.resize(half);
    }
}

void SweepFilter::add(const ValueVector& point, const Edge* edge, double value, uint64_t, bool)
{
    entries.push_back(FilterEntry{point, edge, value});
}

namespace {

/// -1, 0 or 1 for x before, equal to or after y; NaN after every number.
int compareCoordinate(double x, double y)
{
    const bool xn = std::isnan(x);
    const bool yn = std::isnan(y);
    if (xn || yn) {
        return xn == yn ? 0 : (xn ? 1 : -1);
    }
    return x < y ? -1 : (y < x ? 1 : 0);
}

bool dominates(const FilterEntry& f, const FilterEntry& e)
{
    const uint64_t common = std::min(f.point.length, e.point.length);
    for (uint64_t k = 0; k < common; ++k) {
        // Written as a negation so that a NaN on either side denies dominance.
        if (!(f.point[k] <= e.point[k])) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool sweepOrder(const FilterEntry& a, const FilterEntry& b, bool minimise)
{
    if (a.point.length != b.point.length) {
        return a.point.length > b.point.length;
    }
    for (uint64_t k = 0; k < a.point.length; ++k) {
        const int c = compareCoordinate(a.point[k], b.point[k]);
        if (c != 0) {
            return c < 0;
        }
    }
    return betterValue(a.value, b.value, minimise);
}

void SweepFilter::finish(uint64_t capacity, bool minimise)
{
    // Among points of equal length without NaN, one that dominates another sorts no later than it,
    // so a single pass over the front built so far is enough.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const FilterEntry& a, const FilterEntry& b) { return sweepOrder(a, b, minimise); });
    std::vector<std::size_t> front;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        FilterEntry& e = entries[i];
        bool dominated = false;
        double best = e.value;
        for (std::size_t f : front) {
            if (dominates(entries[f], e)) {
                dominated = true;
                if (betterValue(entries[f].value, best, minimise)) {
                    best = entries[f].value;
                }
            }
        }
        if (dominated) {
            // When minimising, a 7 dominated by a 5 becomes 2, while a dominated 3 becomes 0
            // because best starts at the entry's own value.
            e.value -= best;
        } else {
            front.push_back(i);
        }
    }
    // Front values are cleared only after the pass, since the comparisons above need their
    // original numbers.
    for (std::size_t f : front) {
        entries[f].value = 0;
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const FilterEntry& a, const FilterEntry& b) {
        return betterValue(a.value, b.value, minimise);
    });
    if (entries.size() > capacity) {
        entries.resize(capacity);
    }
}
