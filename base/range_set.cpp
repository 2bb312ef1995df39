/*
 * Does set arithmetic on sorted vectors of closed ranges, one kind for int32 values and one for
 * doubles. The searches and merges rely on the ranges being sorted and disjoint, so the
 * constructors reject input that is not, and the changing operations leave that form intact.
 * Integer ranges must also have a gap between them, so a set of integers has just one
 * representation and comparing the vectors compares the sets. Real intervals need no such gap;
 * cutting them moves the new ends to neighbouring doubles.
 */
#include "base/range_set.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace base {

namespace {

// [d, e] overlaps or is adjacent to [c, b]; 64-bit so that b + 1 and c - 1 cannot overflow.
bool touches(const IntRange& last, const IntRange& next)
{
    // [1, 3] and [4, 6] touch, since 4 <= 3 + 1; [1, 3] and [5, 6] do not, as 4 lies between them.
    return int64_t{next.lo} <= int64_t{last.hi} + 1 && int64_t{next.hi} >= int64_t{last.lo} - 1;
}

// Gives the hull of both ranges, which equals their union only if they touch; callers make sure of
// that first.
void absorb(IntRange& last, const IntRange& next)
{
    last.lo = std::min(last.lo, next.lo);
    last.hi = std::max(last.hi, next.hi);
}

double before(double x)
{
    return std::nextafter(x, -std::numeric_limits<double>::infinity());
}

double after(double x)
{
    return std::nextafter(x, std::numeric_limits<double>::infinity());
}

// Index of the first interval from `from` on whose hi is at least value.
std::size_t firstReaching(const std::vector<RealRange>& set, std::size_t from, double value)
{
    // Binary search on hi is valid because in a sorted, disjoint set the upper ends ascend along
    // with the lower ones.
    const auto it = std::lower_bound(set.begin() + static_cast<std::ptrdiff_t>(from), set.end(), value,
                                     [](const RealRange& r, double v) { return r.hi < v; });
    return static_cast<std::size_t>(it - set.begin());
}

}  // namespace

IntRangeSet::IntRangeSet(int32_t lo, int32_t hi)
{
    if (lo > hi) {
        throw std::invalid_argument("integer range with lower end above upper end");
    }
    ranges_.push_back({lo, hi});
}

IntRangeSet::IntRangeSet(std::vector<IntRange> ranges): SortedRanges{std::move(ranges)}
{
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
        // A range must start at least two above the previous end: after [1, 3], a range from 4 is
        // refused and one from 5 accepted.
        if (ranges_[i].lo > ranges_[i].hi ||
            (i > 0 && int64_t{ranges_[i].lo} <= int64_t{ranges_[i - 1].hi} + 1)) {
            throw std::invalid_argument("integer ranges are not sorted, disjoint and apart");
        }
    }
}

IntRangeSet& IntRangeSet::unite(const IntRangeSet& other)
{
    const std::vector<IntRange>& a = ranges_;
    const std::vector<IntRange>& b = other.ranges_;
    if (b.empty() || this == &other) {
        return *this;
    }
    if (a.empty()) {
        ranges_ = b;
        return *this;
    }
    // The result is built apart because a refers to ranges_ itself, which must stay unchanged
    // while it is being read.
    std::vector<IntRange> merged;
    merged.reserve(a.size() + b.size());
    std::size_t i = 0;
    std::size_t j = 0;
    if (a[0].lo < b[0].lo) {
        merged.push_back(a[i++]);
    } else {
        merged.push_back(b[j++]);
    }
    for (;;) {
        bool absorbed = true;
        // Repeats until neither set has a range touching the last merged one, because absorbing
        // from one set can bring a range of the other within reach. With a = {[1, 3], [8, 9]} and
        // b = {[4, 7]}, the first pass skips [8, 9] and absorbs [4, 7] to give [1, 7]; only the
        // second pass can then take [8, 9], giving [1, 9].
        while (absorbed) {
            absorbed = false;
            if (i < a.size() && touches(merged.back(), a[i])) {
                absorb(merged.back(), a[i++]);
                absorbed = true;
            }
            if (j < b.size() && touches(merged.back(), b[j])) {
                absorb(merged.back(), b[j++]);
                absorbed = true;
            }
        }
        if (i == a.size()) {
            // The rest can be copied as it is: its first range does not touch the last merged one,
            // and its ranges are already apart from each other.
            merged.insert(merged.end(), b.begin() + static_cast<std::ptrdiff_t>(j), b.end());
            break;
        }
        if (j == b.size()) {
            merged.insert(merged.end(), a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
            break;
        }
        if (a[i].lo <= b[j].lo) {
            merged.push_back(a[i++]);
        } else {
            merged.push_back(b[j++]);
        }
    }
    ranges_ = std::move(merged);
    return *this;
}

IntRangeSet IntRangeSet::united(const IntRangeSet& a, const IntRangeSet& b)
{
    IntRangeSet result{a};
    result.unite(b);
    return result;
}

void IntRangeSet::insert(int32_t lo, int32_t hi)
{
    if (hi < lo) {
        return;
    }
    // The first range that reaches lo - 1 is the first one [lo, hi] can join;
    // the bounds are widened to 64 bits so that neither end can overflow.
    const auto first = std::lower_bound(ranges_.begin(), ranges_.end(), int64_t{lo} - 1,
                                        [](const IntRange& r, int64_t v) { return int64_t{r.hi} < v; });
    auto last = first;
    IntRange joined{lo, hi};
    // Collects the run [first, last) of ranges that join. Inserting [4, 7] into {[1, 3], [8, 9]}
    // starts at [1, 3], whose hi reaches 3, and goes on to [8, 9], whose lo is 7 + 1, so joined
    // ends as [1, 9].
    while (last != ranges_.end() && int64_t{last->lo} <= int64_t{hi} + 1) {
        absorb(joined, *last);
        ++last;
    }
    // Nothing joined, so the new range goes in front of the first one that lies beyond it, which
    // keeps the order.
    if (first == last) {
        ranges_.insert(first, joined);
        return;
    }
    *first = joined;
    // The first range of the run was overwritten with the joined one; the others are now part of
    // it.
    ranges_.erase(first + 1, last);
}

bool IntRangeSet::overlaps(int32_t lo, int32_t hi) const
{
    if (hi < lo) {
        return false;
    }
    // Only the first range ending at or after lo needs testing, since the later ones start higher
    // still.
    const auto it = std::lower_bound(ranges_.begin(), ranges_.end(), lo,
                                     [](const IntRange& r, int32_t v) { return r.hi < v; });
    return it != ranges_.end() && it->lo <= hi;
}

bool IntRangeSet::intersects(const IntRangeSet& other) const
{
    const std::vector<IntRange>& a = ranges_;
    const std::vector<IntRange>& b = other.ranges_;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        // The range that ends first cannot meet anything further on in the other set, so it can be
        // passed over.
        if (a[i].hi < b[j].lo) {
            ++i;
        } else if (b[j].hi < a[i].lo) {
            ++j;
        } else {
            return true;
        }
    }
    return false;
}

RealRangeSet::RealRangeSet(double lo, double hi)
{
    // Written as a negation so that a NaN end, for which lo <= hi is false, is refused as well.
    if (!(lo <= hi)) {
        throw std::invalid_argument("real interval with lower end above upper end");
    }
    ranges_.push_back({lo, hi});
}

RealRangeSet::RealRangeSet(std::vector<RealRange> ranges): SortedRanges{std::move(ranges)}
{
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
        if (!(ranges_[i].lo <= ranges_[i].hi) || (i > 0 && !(ranges_[i].lo > ranges_[i - 1].hi))) {
            throw std::invalid_argument("real intervals are not sorted and disjoint");
        }
    }
}

RealRangeSet& RealRangeSet::subtract(const RealRangeSet& other)
{
    // Handled apart because the loop below edits this set while it reads the other.
    if (this == &other) {
        ranges_.clear();
        return *this;
    }
    std::vector<RealRange>& a = ranges_;
    const std::vector<RealRange>& b = other.ranges_;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        // Skip the intervals of this set that end before other[j] starts, and
        // those of the other set that end before this[i] starts.
        const double otherLo = b[j].lo;
        i = firstReaching(a, i, otherLo);
        if (i == a.size()) {
            break;
        }
        const double thisLo = a[i].lo;
        // Also moves past a cut already applied: the remainder starts just above that cut's hi, so
        // the cut no longer reaches it.
        j = firstReaching(b, j, thisLo);
        if (j == b.size()) {
            break;
        }
        const double cutLo = b[j].lo;
        const double cutHi = b[j].hi;
        const double lo = a[i].lo;
        const double hi = a[i].hi;
        // The cut starts inside or beyond this interval. Taking [2, 3] from [0, 10] shortens it to
        // end just below 2 and inserts a remainder from just above 3 to 10. If the cut starts
        // beyond hi, the minimum leaves the interval unchanged.
        if (cutLo > lo) {
            a[i].hi = std::min(before(cutLo), hi);
            if (cutHi < hi) {
                a.insert(a.begin() + static_cast<std::ptrdiff_t>(i + 1), RealRange{after(cutHi), hi});
            }
            // Moves on to the remainder, if there is one, which later cuts may split again.
            ++i;
        } else if (cutHi == std::numeric_limits<double>::infinity()) {
            // The cut covers the whole interval. This needs its own case because nothing lies
            // above infinity: after(cutHi) would be infinity again and could leave a point there.
            a.erase(a.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            a[i].lo = std::max(lo, after(cutHi));
            if (a[i].lo > a[i].hi) {
                // With the interval gone, i already stands on the next one.
                a.erase(a.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    return *this;
}

}  // namespace base
