#ifndef ZORVEL_SMC_DELAY_INTERVALS_H
#define ZORVEL_SMC_DELAY_INTERVALS_H

// Sets of delays as closed intervals of doubles, sorted by their lower ends
// and pairwise disjoint: the windows in which a process's edges are enabled.
// Intervals that overlap or touch (the later one starts at most one double
// above the end of the earlier) merge on insertion. A plain value over one
// vector, reused between steps by clear.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

/// The double next above x, as std::nextafter(x, +infinity) but without the
/// library call: +infinity and NaN come back unchanged, both zeros give the
/// least positive double.
inline double nextUp(double x)
{
    if (!(x < std::numeric_limits<double>::infinity())) {
        return x;
    }
    if (x == 0.0) {
        return std::numeric_limits<double>::denorm_min();
    }
    // Positive values grow in magnitude, negative ones shrink.
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    return std::bit_cast<double>(x > 0.0 ? bits + 1 : bits - 1);
}

/// std::nextafter(x, largest finite double): nextUp below it, the largest
/// finite double from it and from +infinity, NaN unchanged.
inline double nextUpFinite(double x)
{
    constexpr double largest = std::numeric_limits<double>::max();
    return x < largest ? nextUp(x) : x == x ? largest : x;
}

class DelayIntervals
{
public:
    struct Interval
    {
        double lo;
        double hi;
    };

    bool empty() const { return intervals.empty(); }
    std::size_t size() const { return intervals.size(); }
    const Interval& operator[](std::size_t i) const { return intervals[i]; }
    const Interval& front() const { return intervals.front(); }
    void clear() { intervals.clear(); }

    /// Adds [lo, hi] (lo <= hi), merging with what it overlaps or touches.
    void insert(double lo, double hi)
    {
        if (intervals.empty() || touchesBefore(intervals.back(), lo)) {
            intervals.push_back(Interval{lo, hi});  // in order: no search
            return;
        }
        std::size_t first = 0;
        while (first < intervals.size() && touchesBefore(intervals[first], lo)) {
            ++first;
        }
        std::size_t last = first;
        while (last < intervals.size() && intervals[last].lo <= above(hi)) {
            lo = std::min(lo, intervals[last].lo);
            hi = std::max(hi, intervals[last].hi);
            ++last;
        }
        if (first == last) {
            intervals.insert(intervals.begin() + static_cast<std::ptrdiff_t>(first), Interval{lo, hi});
            return;
        }
        intervals[first] = Interval{lo, hi};
        intervals.erase(intervals.begin() + static_cast<std::ptrdiff_t>(first + 1),
                        intervals.begin() + static_cast<std::ptrdiff_t>(last));
    }

    /// Keeps the intersection with [a, b]; nothing when a > b.
    void clip(double a, double b)
    {
        std::size_t kept = 0;
        for (const Interval& interval : intervals) {
            const double lo = std::max(interval.lo, a);
            const double hi = std::min(interval.hi, b);
            if (lo <= hi) {
                intervals[kept++] = Interval{lo, hi};
            }
        }
        intervals.resize(kept);
    }

private:
    static double above(double x) { return nextUp(x); }
    /// The interval ends before lo without touching it.
    static bool touchesBefore(const Interval& interval, double lo) { return above(interval.hi) < lo; }

    std::vector<Interval> intervals;
};

#endif
