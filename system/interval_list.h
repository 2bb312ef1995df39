#ifndef ZORVEL_SYSTEM_INTERVAL_LIST_H
#define ZORVEL_SYSTEM_INTERVAL_LIST_H

// Sets of int32 values (registry ids, signed channel ids, process indices,
// clock indices) kept as sorted closed intervals [lo, hi] that neither overlap
// nor touch, so that each set has its fewest intervals. A plain value: it owns
// its vector and nothing else; every operation is one merge pass, linear in
// the sizes of the lists involved.

#include "base/range_set.h"

#include <cstdint>
#include <initializer_list>

class IntervalList : public base::IntRangeSet
{
public:
    IntervalList() = default;
    /// The intervals given, which must already be sorted, disjoint and apart.
    IntervalList(std::initializer_list<base::IntRange> intervals);
    explicit IntervalList(const base::IntRangeSet& set): base::IntRangeSet{set} {}

    /// Adds [lo, hi], merging every interval it overlaps or touches; nothing
    /// when hi < lo.
    using base::IntRangeSet::insert;
    void insert(int32_t value) { insert(value, value); }

    /// This list becomes the union of both.
    IntervalList& unite(const IntervalList& other)
    {
        base::IntRangeSet::unite(other);
        return *this;
    }
    /// The non-empty overlaps of an interval of this list with one of the
    /// other, in increasing order.
    IntervalList intersect(const IntervalList& other) const;
    /// The number of values: the sum of hi - lo + 1.
    uint64_t count() const;
    bool contains(int32_t value) const;
    /// Every value of this list is in the other.
    bool within(const IntervalList& other) const;
    /// The smallest value; the list must not be empty.
    int32_t lowest() const { return ranges_.front().lo; }
    void clear() { ranges_.clear(); }

    /// Calls f(int32_t) for every value in increasing order.
    template <class F>
    void forEach(F&& f) const
    {
        for (const base::IntRange& r : ranges_) {
            for (int64_t v = r.lo; v <= r.hi; ++v) {
                f(static_cast<int32_t>(v));
            }
        }
    }

    auto begin() const { return ranges_.begin(); }
    auto end() const { return ranges_.end(); }
};

#endif
