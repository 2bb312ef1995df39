// The ceilings of the clocks whose sup, inf or bounds a query asks for.
//
// Such a clock is extrapolated like any other, at a ceiling above every
// constant of the model and the query, so that the zone graph is finite even
// when the clock grows without bound. Up to the ceiling the zone graph gives
// the clock's values exactly (its regions are those of the model); a value
// beyond it only says that the clock exceeds the ceiling, and the query runs
// again with the ceiling raised. No finite value lies beyond a limit given by
// the regions: a run that lets the clock grow without resetting it for more
// than one window (the ceiling) per pair of a discrete state and a region of
// the other clocks meets such a pair twice at window ends, with every other
// clock reset or beyond its constants in between; that part repeats for ever
// with time diverging, and whatever followed it follows each repetition, so
// the clock's values grow without bound (for an infimum, leaving the part out
// reaches the same states with a smaller value). At the limit a value beyond
// the ceiling is therefore the infinite one.

#include "engine/checker/model_checker.h"

#include "engine/job.h"
#include "model/document/kind.h"
#include "system/clock_expressions.h"
#include "system/extrapolation_info.h"
#include "system/system.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr dbm::raw_bound_t rawInfinity = 0x7ffffffe;

}  // namespace

ModelChecker::ClockCeilings ModelChecker::queryClockCeilings(const AbstractJob& target, const ExtrapolationInfo& bounds)
{
    ClockCeilings ceilings;
    const int32_t kind = target.kind();
    if (!system || (kind != QUILL::PROP_SUP && kind != QUILL::PROP_INF && kind != QUILL::PROP_BOUNDS)) {
        return ceilings;
    }
    for (std::size_t i = 1; i < target.expressionCount(); ++i) {
        const auto* clock = dynamic_cast<const AbstractClockBoundsExpr*>(target.getExpression(i).get());
        if (clock != nullptr) {
            clock->getClockIntervals().forEach([&](int32_t c) { ceilings.clocks.push_back(static_cast<uint32_t>(c)); });
        }
    }
    std::sort(ceilings.clocks.begin(), ceilings.clocks.end());
    ceilings.clocks.erase(std::unique(ceilings.clocks.begin(), ceilings.clocks.end()), ceilings.clocks.end());
    // The constants of the model and of the query's condition; a query
    // clock's own entry from the query says nothing.
    ExtrapolationInfo constants;
    system->accept(constants);
    int32_t largest = 0;
    for (const auto* map : {&constants.lowerBounds(), &constants.upperBounds(), &bounds.lowerBounds(),
                            &bounds.upperBounds()}) {
        for (const auto& [clock, bound] : *map) {
            if (bound != ExtrapolationInfo::unbounded) {
                largest = std::max(largest, bound);
            }
        }
    }
    ceilings.ceiling = std::min(largest + 1, dbm::MAX_CONSTANT);
    return ceilings;
}

ExtrapolationInfo ModelChecker::withCeiling(const ExtrapolationInfo& bounds, const ClockCeilings& ceilings) const
{
    ExtrapolationInfo capped{bounds};
    for (const uint32_t clock : ceilings.clocks) {
        capped.setBounds(clock, ceilings.ceiling);
    }
    return capped;
}

bool ModelChecker::raiseCeiling(ClockCeilings& ceilings)
{
    if (ceilings.clocks.empty() || !job) {
        return false;
    }
    const int32_t kind = job->kind();
    // Raw forms beyond the ceiling: no upper bound, or the lower bound
    // "above the ceiling" that the extrapolation leaves.
    const dbm::raw_bound_t aboveCeiling = 2 * ceilings.ceiling;
    bool beyond = false;
    uint64_t states = 0;
    for (std::size_t i = 0; i < boundIntervals.size(); ++i) {
        const BoundRecord& record = boundIntervals[i];
        states = std::max(states, record.statesSeen);
        if (dynamic_cast<const AbstractClockBoundsExpr*>(job->getExpression(i + 1).get()) == nullptr) {
            continue;
        }
        const auto ranges = record.intervals.ranges();
        if (ranges.empty() || (kind != QUILL::PROP_BOUNDS && !record.known)) {
            continue;
        }
        if (kind == QUILL::PROP_SUP) {
            beyond = beyond || ranges.front().lo == rawInfinity;
        } else if (kind == QUILL::PROP_INF) {
            beyond = beyond || ranges.back().hi == aboveCeiling;
        } else {
            for (const auto& range : ranges) {
                beyond = beyond || range.lo == aboveCeiling || range.hi == rawInfinity;
            }
        }
    }
    if (!beyond) {
        return false;
    }
    if (ceilings.limit == 0) {
        // Pairs of a discrete state (no more than the states stored) and a
        // region of the clocks that are not asked for, each constant below
        // the ceiling: n! orders of fractional parts, 2^n choices of which
        // are whole, 2c + 2 places of a clock with constant c.
        double regions = 1;
        uint32_t others = 0;
        for (uint32_t c = 1; c < system->zoneClocks.size(); ++c) {
            if (std::binary_search(ceilings.clocks.begin(), ceilings.clocks.end(), c)) {
                continue;
            }
            ++others;
            const int32_t constant = std::max({clockBounds.lower(c), clockBounds.upper(c), 0});
            regions *= 2.0 * (2.0 * std::min(constant, ceilings.ceiling) + 2.0) * others;
        }
        const double pairs = std::max<double>(static_cast<double>(states), 1.0) * regions;
        const double window = ceilings.ceiling;
        const double limit = window + (pairs + 2.0) * window;
        ceilings.limit = limit < dbm::MAX_CONSTANT ? static_cast<int32_t>(limit) : dbm::MAX_CONSTANT;
    }
    if (ceilings.ceiling >= ceilings.limit) {
        return false;
    }
    ceilings.ceiling = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{ceilings.ceiling} + 1, ceilings.limit));
    return true;
}
