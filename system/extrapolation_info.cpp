/*
 * Collects, per clock, the largest constants that clock constraints compare it with, and the
 * constraints on differences of two clocks. Expressions, locations and edges feed it through
 * visitor calls that turn a constraint into updateLower, updateUpper and addDifference calls. The
 * two bound updates only raise a value, so the order in which constraints arrive does not change
 * the result. The merge functions report whether anything grew, which lets a caller repeat them
 * until nothing changes, while transfer rewrites bounds of written clocks as bounds of the clocks
 * read.
 */
#include "system/extrapolation_info.h"

#include "system/basic_expressions.h"
#include "system/clock_expressions.h"
#include "system/edge.h"
#include "system/location.h"

#include <algorithm>
#include <cstdint>

ExtrapolationInfo::ExtrapolationInfo()
{
    lowers.emplace(0, 0);
    uppers.emplace(0, 0);
}

ExtrapolationInfo::~ExtrapolationInfo() = default;

namespace {

// True means that the map changed, by a new entry or a higher value; an equal or smaller bound
// gives false.
bool raise(std::map<uint32_t, int32_t>& bounds, uint32_t clock, int32_t bound)
{
    auto [it, inserted] = bounds.try_emplace(clock, bound);
    if (inserted) {
        return true;
    }
    if (bound > it->second) {
        it->second = bound;
        return true;
    }
    return false;
}

int32_t lookup(const std::map<uint32_t, int32_t>& bounds, uint32_t clock)
{
    auto it = bounds.find(clock);
    return it == bounds.end() ? ExtrapolationInfo::absent : it->second;
}

// Exclusive limit on the distance between the ends of a range for which visitClockExpr records
// each constant: 0 to 63 gives 64 constants, 0 to 64 only its two ends.
constexpr int64_t enumeratedRange = 64;

// -v, saturated: the smallest int32 has no negation.
int32_t negated(int32_t v)
{
    return v == INT32_MIN ? INT32_MAX : -v;
}

}  // namespace

bool ExtrapolationInfo::updateLower(uint32_t clock, int32_t bound)
{
    // Without this test a bound equal to `absent` would be inserted as a new entry and reported as
    // a change, although lower() would return the same as before.
    if (bound <= lookup(lowers, clock)) {
        return false;
    }
    return raise(lowers, clock, bound);
}

bool ExtrapolationInfo::updateUpper(uint32_t clock, int32_t bound)
{
    if (bound <= lookup(uppers, clock)) {
        return false;
    }
    return raise(uppers, clock, bound);
}

int32_t ExtrapolationInfo::lower(uint32_t clock) const
{
    return lookup(lowers, clock);
}

int32_t ExtrapolationInfo::upper(uint32_t clock) const
{
    return lookup(uppers, clock);
}

bool ExtrapolationInfo::merge(const ExtrapolationInfo& other)
{
    return mergeExcept(other, IntervalList{});
}

bool ExtrapolationInfo::mergeExcept(const ExtrapolationInfo& other, const IntervalList& excluded)
{
    bool changed = false;
    for (const auto& [clock, bound] : other.lowers) {
        // Clocks above the int32 range cannot be in the list; testing for them first keeps the
        // cast from turning them into negative values that might match.
        if (clock > 0x7fffffffu || !excluded.contains(static_cast<int32_t>(clock))) {
            // The update stands left of the ||, since the other order would skip it once changed
            // is true.
            changed = updateLower(clock, bound) || changed;
        }
    }
    for (const auto& [clock, bound] : other.uppers) {
        if (clock > 0x7fffffffu || !excluded.contains(static_cast<int32_t>(clock))) {
            changed = updateUpper(clock, bound) || changed;
        }
    }
    if (!std::includes(differences.begin(), differences.end(), other.differences.begin(), other.differences.end())) {
        differences.insert(other.differences.begin(), other.differences.end());
        changed = true;
    }
    return changed;
}

ExtrapolationInfo ExtrapolationInfo::transfer(const ExtrapolationInfo& source, const IntervalList& written,
                                              const IntervalList& read)
{
    ExtrapolationInfo result;
    if (read.empty()) {
        return result;
    }
    auto in = [](const IntervalList& list, uint32_t clock) {
        return clock <= 0x7fffffffu && list.contains(static_cast<int32_t>(clock));
    };
    // Lambdas take plain copies: structured bindings cannot be captured portably.
    for (const auto& [clock, value] : source.lowers) {
        const auto bound = value;
        // Each read clock takes on the bounds of all written clocks, keeping the largest. With 5
        // for written clock 1 and 8 for written clock 2, a read clock 3 gets 8. Bounds of
        // unwritten clocks are not carried over here.
        if (in(written, clock)) {
            read.forEach([&](int32_t t) { result.updateLower(static_cast<uint32_t>(t), bound); });
        }
    }
    for (const auto& [clock, value] : source.uppers) {
        const auto bound = value;
        if (in(written, clock)) {
            read.forEach([&](int32_t t) { result.updateUpper(static_cast<uint32_t>(t), bound); });
        }
    }
    for (const auto& [first, second, relation] : source.differences) {
        const auto i = first;
        const auto j = second;
        const auto r = relation;
        const bool iw = in(written, i);
        const bool jw = in(written, j);
        // Both clocks are overwritten, so either may stem from any read clock: reading 3 and 4
        // yields the pairs (3, 4) and (4, 3). Equal clocks are skipped, as their difference is
        // always 0.
        if (iw && jw) {
            read.forEach([&](int32_t g) {
                read.forEach([&](int32_t h) {
                    if (g != h) {
                        result.addDifference(static_cast<uint32_t>(g), static_cast<uint32_t>(h), r);
                    }
                });
            });
        } else if (iw) {
            // Only the first clock is replaced; the second keeps its place in the difference. A
            // constraint between two unwritten clocks fits none of the branches and is left out of
            // the result.
            read.forEach([&](int32_t t) {
                if (static_cast<uint32_t>(t) != j) {
                    result.addDifference(static_cast<uint32_t>(t), j, r);
                }
            });
        } else if (jw) {
            read.forEach([&](int32_t t) {
                if (static_cast<uint32_t>(t) != i) {
                    result.addDifference(i, static_cast<uint32_t>(t), r);
                }
            });
        }
    }
    return result;
}

bool ExtrapolationInfo::operator==(const ExtrapolationInfo& other) const
{
    // Compares stored entries, not reported bounds: an entry set to `absent` by setBounds differs
    // from a missing one, though lower() and upper() return the same for both.
    return lowers == other.lowers && uppers == other.uppers && differences == other.differences;
}

void ExtrapolationInfo::visitLocation(Location& location)
{
    if (location.invariant) {
        location.invariant->accept(*this);
    }
}

void ExtrapolationInfo::visitEdge(Edge& edge)
{
    if (edge.clockGuard) {
        edge.clockGuard->accept(*this);
    }
    if (edge.update) {
        edge.update->accept(*this);
    }
}

void ExtrapolationInfo::visitSimpleConstraintExpr(SimpleConstraintExpr& expression)
{
    const dbm::diff_constraint_t& k = expression.getConstraint();
    const dbm::raw_bound_t r = k.bound;
    const int32_t c = dbm::boundConstant(r);
    // Clock 0 is the constant zero, so this is a lower bound of -c on x_j: x_j >= 7 arrives with
    // constant -7 and stores 7. A raw bound of 1 says x_j >= 0, which holds anyway, and is left
    // out.
    if (k.i == 0) {
        if (k.j != 0 && r <= 0) {
            updateLower(k.j, -c);
        }
        return;
    }
    if (k.j == 0) {
        if (r >= 0) {
            updateUpper(k.i, c);
        }
        return;
    }
    if (k.i == k.j) {
        return;
    }
    // A bound c >= 0 compares x_i with x_j + c, so c counts from both sides for x_i; a raw bound
    // of 1 or less does the same with -c for x_j. Thus x_i - x_j <= 4 gives 4 to x_i alone, and
    // x_i - x_j <= -4 gives 4 to x_j alone.
    if (r >= 0) {
        updateLower(k.i, c);
        updateUpper(k.i, c);
    }
    if (r < 0 || r == 0 || r == 1) {
        updateLower(k.j, -c);
        updateUpper(k.j, -c);
    }
    addDifference(k.i, k.j, r);
}

void ExtrapolationInfo::visitClockExpr(ClockExpr& expression)
{
    for (const ClockTerm& term : expression.getTerms()) {
        const int32_t lo = term.rangeLow;
        const int32_t hi = term.rangeHigh;
        const int32_t min = std::min(lo, hi);
        const int32_t max = std::max(lo, hi);
        const bool strict = term.strict != 0;
        const IntervalList& clocksI = term.clocksI;
        const IntervalList& clocksJ = term.clocksJ;
        // A short range records every bound; a long one (a plain int spans
        // 2^32 values) only its two extremes, which give the same clock
        // bounds and enclose every other difference constraint.
        auto extremes = [&](auto&& f) {
            if (hi < lo) {
                return;
            }
            if (int64_t{hi} - int64_t{lo} < enumeratedRange) {
                for (int64_t k = lo; k <= hi; ++k) {
                    f(static_cast<int32_t>(k));
                }
                return;
            }
            f(lo);
            f(hi);
        };
        // An empty clocksI stands for clock 0, so the term limits -x_j. The smallest constant
        // gives the largest lower bound: a range of -7 to -3 stores 7.
        if (clocksI.empty()) {
            if (min < 0 || strict) {
                clocksJ.forEach([&](int32_t c) { updateLower(static_cast<uint32_t>(c), negated(min)); });
            }
            continue;
        }
        if (clocksJ.empty()) {
            clocksI.forEach([&](int32_t c) { updateUpper(static_cast<uint32_t>(c), max); });
            continue;
        }
        if (max >= 0) {
            clocksI.forEach([&](int32_t c) {
                updateLower(static_cast<uint32_t>(c), max);
                updateUpper(static_cast<uint32_t>(c), max);
            });
            extremes([&](int32_t k) {
                clocksI.forEach([&](int32_t e) {
                    clocksJ.forEach([&](int32_t f) {
                        if (e != f) {
                            addDifference(static_cast<uint32_t>(e), static_cast<uint32_t>(f),
                                          strict ? dbm::boundLess(k) : dbm::boundLessEq(k));
                        }
                    });
                });
            });
        }
        if (min > 0) {
            continue;
        }
        if (min < 0 || strict) {
            clocksJ.forEach([&](int32_t c) {
                updateLower(static_cast<uint32_t>(c), negated(min));
                updateUpper(static_cast<uint32_t>(c), negated(min));
            });
        }
        extremes([&](int32_t k) {
            clocksI.forEach([&](int32_t e) {
                clocksJ.forEach([&](int32_t f) {
                    if (e != f) {
                        // Raw bound of the complementary constraint: the constant doubled, plus 1
                        // when it is not strict. From x_e - x_f <= 3 comes x_f - x_e < -3, stored
                        // as -6; from x_e - x_f < 3 comes x_f - x_e <= -3, stored as -5.
                        const auto negated = static_cast<int32_t>(static_cast<uint32_t>(-int64_t{k}) << 1);
                        addDifference(static_cast<uint32_t>(f), static_cast<uint32_t>(e),
                                      strict ? negated + 1 : negated);
                    }
                });
            });
        });
    }
}

void ExtrapolationInfo::visitQuery(const IntervalList& clocks)
{
    clocks.forEach([&](int32_t c) {
        const auto clock = static_cast<uint32_t>(c);
        lowers.try_emplace(clock, unbounded);
        uppers.try_emplace(clock, unbounded);
    });
}

void ExtrapolationInfo::visitClockSupExpr(ClockSupExpr& expression)
{
    visitQuery(expression.getClockIntervals());
}

void ExtrapolationInfo::visitClockInfExpr(ClockInfExpr& expression)
{
    visitQuery(expression.getClockIntervals());
}

void ExtrapolationInfo::visitClockBoundsExpr(ClockBoundsExpr& expression)
{
    visitQuery(expression.getClockIntervals());
}
