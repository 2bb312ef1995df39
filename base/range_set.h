#ifndef ZORVEL_BASE_RANGE_SET_H
#define ZORVEL_BASE_RANGE_SET_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace base {

struct IntRange
{
    int32_t lo;
    int32_t hi;
    bool operator==(const IntRange&) const = default;
};

/// Closed int32 ranges, sorted by lo, disjoint and never adjacent (each lo
/// exceeds the previous hi + 1).
class IntRangeSet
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

    const std::vector<IntRange>& ranges() const { return ranges_; }
    std::size_t size() const { return ranges_.size(); }
    bool empty() const { return ranges_.empty(); }
    bool operator==(const IntRangeSet&) const = default;

private:
    std::vector<IntRange> ranges_;
};

struct RealRange
{
    double lo;
    double hi;
    bool operator==(const RealRange&) const = default;
};

/// Closed intervals of doubles, sorted and disjoint; hi may be +infinity. An
/// open end is stored moved to the nearest representable double inside it.
class RealRangeSet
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

    const std::vector<RealRange>& ranges() const { return ranges_; }
    std::size_t size() const { return ranges_.size(); }
    bool empty() const { return ranges_.empty(); }
    bool operator==(const RealRangeSet&) const = default;

private:
    std::vector<RealRange> ranges_;
};

}  // namespace base

#endif
