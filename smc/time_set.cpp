/*
 * Implements set algebra on the real line by walking sorted boundary points and tracking whether
 * the gap between them belongs to the set. Union and intersection go through combine, which merges
 * two boundary lists and lets normalise remove points without a change; covers and reachingWithin
 * are built from these operations. Equality, lowest and spans read the boundaries directly and
 * depend on that canonical form, so an operation that may leave a redundant boundary has to call
 * normalise before it returns.
 */
#include "smc/time_set.h"

#include <algorithm>
#include <cmath>
#include <ostream>

TimeSet TimeSet::line()
{
    TimeSet all;
    all.before = true;
    return all;
}

TimeSet TimeSet::span(double lo, double hi, bool loOpen, bool hiOpen)
{
    TimeSet result;
    // The negated comparison also turns a NaN end into the empty set. An interval starting at
    // +infinity or ending at -infinity holds no real number.
    if (!(lo <= hi) || lo == infinity || hi == -infinity || (lo == hi && (loOpen || hiOpen))) {
        return result;
    }
    const bool from = lo == -infinity;
    const bool to = hi == infinity;
    if (from && to) {
        return line();
    }
    // A single point needs one boundary, in the set itself but with the gap after it outside.
    if (lo == hi) {
        result.bounds.push_back(Boundary{lo, true, false});
    } else if (from) {
        result.before = true;
        result.bounds.push_back(Boundary{hi, !hiOpen, false});
    } else if (to) {
        result.bounds.push_back(Boundary{lo, !loOpen, true});
    } else {
        result.bounds.push_back(Boundary{lo, !loOpen, true});
        result.bounds.push_back(Boundary{hi, !hiOpen, false});
    }
    return result;
}

bool TimeSet::operator==(const TimeSet& other) const
{
    return before == other.before && bounds.size() == other.bounds.size() &&
           std::equal(bounds.begin(), bounds.end(), other.bounds.begin());
}

bool TimeSet::contains(double t) const
{
    // Finds the first boundary not below t; when t is not that point it lies in the gap before it.
    // For [1,2) and 1.5 that is boundary 1, whose preceding gap is inside.
    const auto found = std::lower_bound(bounds.begin(), bounds.end(), t,
                                        [](const Boundary& b, double value) { return b.point < value; });
    const auto k = static_cast<std::size_t>(found - bounds.begin());
    if (found != bounds.end() && found->point == t) {
        return found->at;
    }
    return gapBefore(k);
}

bool TimeSet::covers(double lo, double hi) const
{
    // The part of [lo, hi] outside the set must be empty.
    return (closed(lo, hi) & ~*this).empty();
}

double TimeSet::lowest(bool* attained) const
{
    bool reached = false;
    double result = infinity;
    if (before) {
        result = -infinity;
    } else if (!bounds.empty()) {
        // With the gap before it outside, the first boundary must have its point or the gap after
        // it inside, so it is the infimum either way.
        result = bounds.front().point;
        reached = bounds.front().at;
    }
    if (attained != nullptr) {
        *attained = reached;
    }
    return result;
}

// Sweeps both boundary lists in step, with gapA and gapB telling whether the gap reached so far is
// in each set. [1,3] and [2,4] under "and" give boundaries at 1, 2, 3 and 4; nothing changes at 1
// and 4, so normalise leaves [2,3].
template <class Op>
TimeSet TimeSet::combine(const TimeSet& a, const TimeSet& b, Op op)
{
    TimeSet result;
    result.before = op(a.before, b.before);
    std::size_t i = 0;
    std::size_t j = 0;
    bool gapA = a.before;
    bool gapB = b.before;
    while (i < a.bounds.size() || j < b.bounds.size()) {
        const bool takeA = j == b.bounds.size() || (i < a.bounds.size() && a.bounds[i].point <= b.bounds[j].point);
        const double x = takeA ? a.bounds[i].point : b.bounds[j].point;
        const bool onA = i < a.bounds.size() && a.bounds[i].point == x;
        const bool onB = j < b.bounds.size() && b.bounds[j].point == x;
        // Read before the gaps move on below: a set without a boundary at x has the membership of
        // its current gap there.
        const bool inA = onA ? a.bounds[i].at : gapA;
        const bool inB = onB ? b.bounds[j].at : gapB;
        if (onA) {
            gapA = a.bounds[i++].after;
        }
        if (onB) {
            gapB = b.bounds[j++].after;
        }
        result.bounds.push_back(Boundary{x, op(inA, inB), op(gapA, gapB)});
    }
    result.normalise();
    return result;
}

void TimeSet::normalise()
{
    std::size_t kept = 0;
    bool gap = before;
    for (std::size_t k = 0; k < bounds.size(); ++k) {
        const Boundary& b = bounds[k];
        if (b.at == gap && b.after == gap) {
            continue;
        }
        // Compacts in place; kept never passes k, so no unread boundary is overwritten.
        bounds[kept++] = b;
        gap = b.after;
    }
    bounds.resize(kept);
}

TimeSet TimeSet::operator|(const TimeSet& other) const
{
    if (other.empty()) {
        return *this;
    }
    if (empty()) {
        return other;
    }
    return combine(*this, other, [](bool x, bool y) { return x || y; });
}

TimeSet TimeSet::operator&(const TimeSet& other) const
{
    if (empty() || other.empty()) {
        return {};
    }
    return combine(*this, other, [](bool x, bool y) { return x && y; });
}

TimeSet TimeSet::operator~() const
{
    TimeSet result = *this;
    // Flipping each flag keeps the places where membership changes, so no normalise is needed.
    // [1,2) becomes (-infinity,1) u [2,infinity).
    result.before = !before;
    for (Boundary& b : result.bounds) {
        b.at = !b.at;
        b.after = !b.after;
    }
    return result;
}

TimeSet TimeSet::shifted(double d) const
{
    TimeSet result;
    result.before = before;
    for (const Boundary& b : bounds) {
        const double x = b.point + d;
        if (!result.bounds.empty() && !(x > result.bounds.back().point)) {
            // Rounding merged two points: the merged one belongs to the set
            // when anything between them did.
            Boundary& last = result.bounds.back();
            // Shifting (0, 1e-20) by 1 rounds both ends to 1; the gap between them was inside, so
            // the result is the point {1}.
            last.at = last.at || last.after || b.at;
            last.after = b.after;
            continue;
        }
        result.bounds.push_back(Boundary{x, b.at, b.after});
    }
    result.normalise();
    return result;
}

// The moved intervals keep their order by lower end; overlapping or touching
// ones are merged before they are added.
TimeSet TimeSet::reachingWithin(double a, double c) const
{
    TimeSet result;
    bool open = false;
    TimeSpan merged{};
    for (TimeSpan s : spans()) {
        // t + s lies in the span for some s in [a, c] exactly when t lies between lo - c and hi -
        // a. The span [5,6] with a = 1 and c = 2 becomes [3,5]; open ends stay open.
        s.lo -= c;
        s.hi -= a;
        if (open) {
            // Spans that touch in one point join when either end is closed; (1,2) and (2,3) stay
            // apart because 2 is in neither.
            const bool meets = s.lo < merged.hi || (s.lo == merged.hi && !(s.loOpen && merged.hiOpen));
            if (meets) {
                if (s.lo == merged.lo) {
                    merged.loOpen = merged.loOpen && s.loOpen;
                }
                if (s.hi > merged.hi) {
                    merged.hi = s.hi;
                    merged.hiOpen = s.hiOpen;
                } else if (s.hi == merged.hi) {
                    merged.hiOpen = merged.hiOpen && s.hiOpen;
                }
                continue;
            }
            // Lower ends do not decrease, so no later span can reach back to this one and it can
            // be added.
            result |= span(merged.lo, merged.hi, merged.loOpen, merged.hiOpen);
        }
        merged = s;
        open = true;
    }
    if (open) {
        result |= span(merged.lo, merged.hi, merged.loOpen, merged.hiOpen);
    }
    return result;
}

std::vector<TimeSpan> TimeSet::spans() const
{
    std::vector<TimeSpan> result;
    bool inside = before;
    // Starts as the whole line, so a set that holds the gap before its first boundary already has
    // the right lower end.
    TimeSpan current{-infinity, infinity, true, true};
    for (const Boundary& b : bounds) {
        if (inside) {
            if (b.at && b.after) {
                continue;
            }
            current.hi = b.point;
            current.hiOpen = !b.at;
            result.push_back(current);
            inside = false;
            // A hole of one point: the span ends open here and the next starts open at the same
            // point, as in (-infinity,2) u (2,infinity).
            if (!b.at && b.after) {
                current = TimeSpan{b.point, infinity, true, true};
                inside = true;
            }
        } else if (b.after) {
            current = TimeSpan{b.point, infinity, !b.at, true};
            inside = true;
        } else if (b.at) {
            result.push_back(TimeSpan{b.point, b.point, false, false});
        }
    }
    if (inside) {
        current.hi = infinity;
        current.hiOpen = true;
        result.push_back(current);
    }
    return result;
}

// Writes "{}" for the empty set and joins the spans with " u ", as in "[1,2) u {3}".
std::ostream& operator<<(std::ostream& out, const TimeSet& set)
{
    const std::vector<TimeSpan> spans = set.spans();
    if (spans.empty()) {
        return out << "{}";
    }
    bool first = true;
    for (const TimeSpan& s : spans) {
        if (!first) {
            out << " u ";
        }
        first = false;
        if (s.lo == s.hi) {
            out << "{" << s.lo << "}";
        } else {
            out << (s.loOpen ? "(" : "[") << s.lo << "," << s.hi << (s.hiOpen ? ")" : "]");
        }
    }
    return out;
}
