#include "smc/time_set.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace {

/// A set from intervals sorted by their lower ends; they may overlap or touch.
TimeSet fromSortedSpans(const std::vector<TimeSpan>& spans)
{
    TimeSet result;
    std::size_t k = 0;
    while (k < spans.size()) {
        TimeSpan merged = spans[k++];
        while (k < spans.size()) {
            const TimeSpan& next = spans[k];
            const bool meets = next.lo < merged.hi || (next.lo == merged.hi && !(next.loOpen && merged.hiOpen));
            if (!meets) {
                break;
            }
            if (next.lo == merged.lo) {
                merged.loOpen = merged.loOpen && next.loOpen;
            }
            if (next.hi > merged.hi) {
                merged.hi = next.hi;
                merged.hiOpen = next.hiOpen;
            } else if (next.hi == merged.hi) {
                merged.hiOpen = merged.hiOpen && next.hiOpen;
            }
            ++k;
        }
        result |= TimeSet::span(merged.lo, merged.hi, merged.loOpen, merged.hiOpen);
    }
    return result;
}

}  // namespace

TimeSet TimeSet::line()
{
    TimeSet all;
    all.gaps[0] = 1;
    return all;
}

TimeSet TimeSet::span(double lo, double hi, bool loOpen, bool hiOpen)
{
    TimeSet result;
    if (!(lo <= hi) || lo == infinity || hi == -infinity || (lo == hi && (loOpen || hiOpen))) {
        return result;
    }
    const bool from = lo == -infinity;
    const bool to = hi == infinity;
    if (from && to) {
        return line();
    }
    if (lo == hi) {
        result.points = {lo};
        result.at = {1};
        result.gaps = {0, 0};
        return result;
    }
    if (from) {
        result.points = {hi};
        result.at = {static_cast<uint8_t>(hiOpen ? 0 : 1)};
        result.gaps = {1, 0};
    } else if (to) {
        result.points = {lo};
        result.at = {static_cast<uint8_t>(loOpen ? 0 : 1)};
        result.gaps = {0, 1};
    } else {
        result.points = {lo, hi};
        result.at = {static_cast<uint8_t>(loOpen ? 0 : 1), static_cast<uint8_t>(hiOpen ? 0 : 1)};
        result.gaps = {0, 1, 0};
    }
    return result;
}

bool TimeSet::contains(double t) const
{
    const auto found = std::lower_bound(points.begin(), points.end(), t);
    const auto k = static_cast<std::size_t>(found - points.begin());
    if (found != points.end() && *found == t) {
        return at[k] != 0;
    }
    return gapBefore(k);
}

bool TimeSet::covers(double lo, double hi) const
{
    return (closed(lo, hi) & ~*this).empty();
}

double TimeSet::lowest(bool* attained) const
{
    bool reached = false;
    double result = infinity;
    if (gapBefore(0)) {
        result = -infinity;
    } else if (!points.empty()) {
        result = points.front();
        reached = at.front() != 0;
    }
    if (attained != nullptr) {
        *attained = reached;
    }
    return result;
}

namespace {

template <class Op>
void combineInto(const std::vector<double>& ap, const std::vector<uint8_t>& aa, const std::vector<uint8_t>& ag,
                 const std::vector<double>& bp, const std::vector<uint8_t>& ba, const std::vector<uint8_t>& bg,
                 std::vector<double>& points, std::vector<uint8_t>& at, std::vector<uint8_t>& gaps, Op op)
{
    std::size_t i = 0;
    std::size_t j = 0;
    points.clear();
    at.clear();
    gaps.clear();
    points.reserve(ap.size() + bp.size());
    gaps.push_back(op(ag[0], bg[0]));
    while (i < ap.size() || j < bp.size()) {
        const double x = j == bp.size() || (i < ap.size() && ap[i] < bp[j]) ? ap[i] : bp[j];
        const bool onA = i < ap.size() && ap[i] == x;
        const bool onB = j < bp.size() && bp[j] == x;
        const uint8_t inA = onA ? aa[i] : ag[i];
        const uint8_t inB = onB ? ba[j] : bg[j];
        i += onA ? 1 : 0;
        j += onB ? 1 : 0;
        points.push_back(x);
        at.push_back(op(inA, inB));
        gaps.push_back(op(ag[i], bg[j]));
    }
}

}  // namespace

void TimeSet::normalise()
{
    std::size_t kept = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const uint8_t before = gaps[kept];
        if (at[k] == before && gaps[k + 1] == before) {
            continue;  // no change of membership here
        }
        points[kept] = points[k];
        at[kept] = at[k];
        gaps[kept + 1] = gaps[k + 1];
        ++kept;
    }
    points.resize(kept);
    at.resize(kept);
    gaps.resize(kept + 1);
}

TimeSet TimeSet::operator|(const TimeSet& other) const
{
    TimeSet result;
    combineInto(points, at, gaps, other.points, other.at, other.gaps, result.points, result.at, result.gaps,
                [](uint8_t x, uint8_t y) { return static_cast<uint8_t>(x | y); });
    result.normalise();
    return result;
}

TimeSet TimeSet::operator&(const TimeSet& other) const
{
    TimeSet result;
    combineInto(points, at, gaps, other.points, other.at, other.gaps, result.points, result.at, result.gaps,
                [](uint8_t x, uint8_t y) { return static_cast<uint8_t>(x & y); });
    result.normalise();
    return result;
}

TimeSet TimeSet::operator~() const
{
    TimeSet result = *this;
    for (uint8_t& m : result.at) {
        m ^= 1;
    }
    for (uint8_t& m : result.gaps) {
        m ^= 1;
    }
    return result;
}

TimeSet TimeSet::shifted(double d) const
{
    TimeSet result;
    result.gaps = {gaps[0]};
    for (std::size_t k = 0; k < points.size(); ++k) {
        const double x = points[k] + d;
        if (!result.points.empty() && !(x > result.points.back())) {
            // Rounding merged two points: the merged one belongs to the set
            // when anything between them did.
            result.at.back() = static_cast<uint8_t>(result.at.back() | gaps[k] | at[k]);
            result.gaps.back() = gaps[k + 1];
            continue;
        }
        result.points.push_back(x);
        result.at.push_back(at[k]);
        result.gaps.push_back(gaps[k + 1]);
    }
    result.normalise();
    return result;
}

TimeSet TimeSet::reachingWithin(double a, double c) const
{
    std::vector<TimeSpan> moved = spans();
    for (TimeSpan& s : moved) {
        s.lo -= c;
        s.hi -= a;
    }
    return fromSortedSpans(moved);
}

std::vector<TimeSpan> TimeSet::spans() const
{
    std::vector<TimeSpan> result;
    bool inside = gapBefore(0);
    TimeSpan current{-infinity, infinity, true, true};
    for (std::size_t k = 0; k < points.size(); ++k) {
        const double p = points[k];
        const bool on = at[k] != 0;
        const bool after = gaps[k + 1] != 0;
        if (inside) {
            if (on && after) {
                continue;
            }
            current.hi = p;
            current.hiOpen = !on;
            result.push_back(current);
            inside = false;
            if (!on && after) {
                current = TimeSpan{p, infinity, true, true};
                inside = true;
            }
        } else if (after) {
            current = TimeSpan{p, infinity, !on, true};
            inside = true;
        } else if (on) {
            result.push_back(TimeSpan{p, p, false, false});
        }
    }
    if (inside) {
        current.hi = infinity;
        current.hiOpen = true;
        result.push_back(current);
    }
    return result;
}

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
