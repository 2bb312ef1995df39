/*
 * Set queries over sorted closed intervals that neither overlap nor touch, an order that the
 * functions rely on and do not check.
 */
#include "system/interval_list.h"

#include <algorithm>
#include <stdexcept>

IntervalList::IntervalList(std::initializer_list<base::IntRange> intervals):
    base::IntRangeSet{std::vector<base::IntRange>(intervals)}
{}

IntervalList IntervalList::intersect(const IntervalList& other) const
{
    IntervalList result;
    std::size_t i = 0;
    std::size_t j = 0;
    const auto& a = ranges_;
    const auto& b = other.ranges_;
    while (i < a.size() && j < b.size()) {
        const int32_t lo = std::max(a[i].lo, b[j].lo);
        const int32_t hi = std::min(a[i].hi, b[j].hi);
        if (lo <= hi) {
            result.ranges_.push_back({lo, hi});
        }
        // The interval that ends first cannot meet anything further. When both end together, the
        // one left behind yields lo > hi in its next comparison and adds nothing.
        if (a[i].hi < b[j].hi) {
            ++i;
        } else {
            ++j;
        }
    }
    return result;
}

uint64_t IntervalList::count() const
{
    uint64_t n = 0;
    for (const base::IntRange& r : ranges_) {
        // Computed in 64 bits, as the full int32 range holds 2^32 values.
        n += static_cast<uint64_t>(int64_t{r.hi} - int64_t{r.lo} + 1);
    }
    return n;
}

bool IntervalList::contains(int32_t value) const
{
    // Binary search for the first interval that ends at or after value.
    auto it = std::lower_bound(ranges_.begin(), ranges_.end(), value,
                               [](const base::IntRange& r, int32_t v) { return r.hi < v; });
    return it != ranges_.end() && it->lo <= value;
}

bool IntervalList::within(const IntervalList& other) const
{
    std::size_t j = 0;
    for (const base::IntRange& r : ranges_) {
        while (j < other.ranges_.size() && other.ranges_[j].hi < r.lo) {
            ++j;
        }
        // Neighbouring intervals of the other list leave a gap, so r fits only if a single one
        // covers it.
        if (j == other.ranges_.size() || other.ranges_[j].lo > r.lo || other.ranges_[j].hi < r.hi) {
            return false;
        }
    }
    return true;
}
