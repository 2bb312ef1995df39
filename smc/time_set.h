#ifndef ZORVEL_SMC_TIME_SET_H
#define ZORVEL_SMC_TIME_SET_H

// Finite unions of intervals of the real line whose ends may each be open or
// closed: the instants at which a condition holds along a delay. A set is
// kept as its boundary points in increasing order, whether each point
// belongs to the set and whether the open gap after it does, and whether the
// unbounded gap before the first point does. The form is canonical: a point
// is kept only where membership changes, so two equal sets compare equal.
// Sets of up to three intervals live inside the object. Every operation is
// linear in the number of points; none throws except by allocation.

#include <boost/container/small_vector.hpp>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <vector>

/// One interval of a set: lo < hi, or lo == hi with both ends closed.
struct TimeSpan
{
    double lo;
    double hi;
    bool loOpen;
    bool hiOpen;

    bool operator==(const TimeSpan&) const = default;
};

class TimeSet
{
public:
    static constexpr double infinity = std::numeric_limits<double>::infinity();

    /// The empty set.
    TimeSet() = default;

    static TimeSet none() { return {}; }
    static TimeSet line();
    /// The interval between lo and hi; empty when it holds no point. An
    /// infinite end is open whatever the flag says.
    static TimeSet span(double lo, double hi, bool loOpen = false, bool hiOpen = false);
    static TimeSet closed(double lo, double hi) { return span(lo, hi, false, false); }
    static TimeSet point(double t) { return span(t, t, false, false); }

    bool empty() const { return bounds.empty() && !before; }
    bool contains(double t) const;
    /// Whether the set holds every point of [lo, hi] (lo <= hi).
    bool covers(double lo, double hi) const;
    /// The infimum; +infinity for the empty set. `attained` tells whether it belongs to the set.
    double lowest(bool* attained = nullptr) const;

    TimeSet operator|(const TimeSet& other) const;
    TimeSet operator&(const TimeSet& other) const;
    TimeSet operator~() const;
    TimeSet& operator|=(const TimeSet& other) { return *this = *this | other; }
    TimeSet& operator&=(const TimeSet& other) { return *this = *this & other; }
    bool operator==(const TimeSet& other) const;

    /// The set moved by d: {t + d : t in the set}.
    TimeSet shifted(double d) const;
    /// {t : t + s in the set for some s in [a, c]} (0 <= a <= c).
    TimeSet reachingWithin(double a, double c) const;

    /// The intervals of the set in increasing order.
    std::vector<TimeSpan> spans() const;

private:
    /// A boundary point, whether it belongs to the set and whether the gap after it does.
    struct Boundary
    {
        double point;
        bool at;
        bool after;

        bool operator==(const Boundary&) const = default;
    };
    using Boundaries = boost::container::small_vector<Boundary, 6>;

    /// Membership of the open gap before boundary k.
    bool gapBefore(std::size_t k) const { return k == 0 ? before : bounds[k - 1].after; }
    template <class Op>
    static TimeSet combine(const TimeSet& a, const TimeSet& b, Op op);
    /// Drops the boundaries where membership does not change.
    void normalise();

    bool before = false;  ///< the gap before the first boundary, or the whole line without one
    Boundaries bounds;
};

std::ostream& operator<<(std::ostream& out, const TimeSet& set);

#endif
