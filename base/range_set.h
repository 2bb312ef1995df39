#ifndef ZORVEL_BASE_RANGE_SET_H
#define ZORVEL_BASE_RANGE_SET_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace base {

/// A closed range [lo, hi].
template <class T>
struct Range
{
    T lo;
    T hi;
    bool operator==(const Range&) const = default;
};

using IntRange = Range<int32_t>;
using RealRange = Range<double>;

/// The sorted vector of ranges that both range sets keep.
template <class T>
class SortedRanges
{
public:
    const std::vector<Range<T>>& ranges() const { return ranges_; }
    std::size_t size() const { return ranges_.size(); }
    bool empty() const { return ranges_.empty(); }
    bool operator==(const SortedRanges&) const = default;

protected:
    SortedRanges() = default;
    explicit SortedRanges(std::vector<Range<T>> ranges): ranges_{std::move(ranges)} {}

    std::vector<Range<T>> ranges_;
};

/// Closed int32 ranges, sorted by lo, disjoint and never adjacent (each lo
/// exceeds the previous hi + 1).
class IntRangeSet : public SortedRanges<int32_t>
{
public:
    IntRangeSet() = default;
    /// The single range [lo, hi]; lo > hi raises std::invalid_argument.
    IntRangeSet(int32_t lo, int32_t hi);
    /// Ranges already in set form; anything else raises std::invalid_argument.
    explicit IntRangeSet(std::vector<IntRange> ranges);

    /// This set becomes the union of both: a linear merge in which overlapping
    /// and adjacent ranges join.
    IntRangeSet& unite(const IntRangeSet& other);
    /// The same as unite.
    void uniteInPlace(const IntRangeSet& other) { unite(other); }
    /// The union of a and b as a new set.
    static IntRangeSet united(const IntRangeSet& a, const IntRangeSet& b);

    /// The set now holds every value of [lo, hi], joined with the ranges it
    /// overlaps or touches; nothing happens when hi < lo. O(log n) search plus
    /// the ranges absorbed.
    void insert(int32_t lo, int32_t hi);
    /// Some value of [lo, hi] is in the set (false when hi < lo). O(log n).
    bool overlaps(int32_t lo, int32_t hi) const;
    /// The two sets share a value. O(n + m).
    bool intersects(const IntRangeSet& other) const;
};

/// Closed intervals of doubles, sorted and disjoint; hi may be +infinity. An
/// open end is stored moved to the nearest representable double inside it.
class RealRangeSet : public SortedRanges<double>
{
public:
    RealRangeSet() = default;
    /// The single interval [lo, hi]; lo > hi or a NaN raises std::invalid_argument.
    RealRangeSet(double lo, double hi);
    /// Intervals already in set form; anything else raises std::invalid_argument.
    explicit RealRangeSet(std::vector<RealRange> ranges);

    /// This set loses every value that lies in the other: where an interval of
    /// the other cuts one of this set, the rest ends just below its start or
    /// begins just above its end (the neighbouring doubles).
    RealRangeSet& subtract(const RealRangeSet& other);
};

}  // namespace base

#endif
