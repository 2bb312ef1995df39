/*
 * Narrows or extends one interval list per queried expression as states arrive, and decides after
 * each state whether the search can stop. `setProperty` supplies the records and the job,
 * `initialize` then unpacks the job's expressions, and only after both may `put` run. Each `put`
 * first calls `condition`, then folds the values into the records by index; sup and inf finish in
 * `settle`, while bounds releases the state itself. The records belong to the caller and are
 * changed in place. A state is released here on every path except the hand-over to `next`.
 */
#include "engine/reachability/bound_filters.h"

#include "base/exceptions.h"
#include "engine/job.h"
#include "pipeline/property_keys.h"
#include "system/clock_expressions.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/symbolic_state.h"

#include <cstdint>
#include <limits>

namespace {

constexpr int32_t lowest = std::numeric_limits<int32_t>::min();
constexpr int32_t highest = std::numeric_limits<int32_t>::max();

// The list must not be empty, since `back()` has no element to return then; callers test `empty()`
// or `contains` first.
int32_t highestOf(const IntervalList& list)
{
    return list.ranges().back().hi;
}

}  // namespace

// With the list 0..10, the value 4 leaves 4..10, a later 3 is skipped, and 12 lies outside, so the
// list becomes 12 up to the largest int32.
void raiseSupremum(BoundRecord& record, int32_t value)
{
    IntervalList& list = record.intervals;
    // Until `known` is set, the lower end is only the analysis's guess, so even a value at or
    // below it has to be recorded.
    if (record.known && !list.empty() && value <= list.lowest()) {
        return;  // nothing larger than what was found
    }
    if (list.contains(value)) {
        list = list.intersect(IntervalList{{value, highestOf(list)}});
    } else {
        list = IntervalList{{value, highest}};
    }
    record.known = true;
}

void lowerInfimum(BoundRecord& record, int32_t value, bool clockLowerBound)
{
    IntervalList& list = record.intervals;
    // Of two lower bounds of a clock at one constant (c << 1 | non-strict),
    // the non-strict one is the lower: their order is that of the values
    // with the strictness bit flipped.
    const auto key = [clockLowerBound](int32_t v) { return clockLowerBound ? v ^ 1 : v; };
    if (record.known && !list.empty() && key(value) >= key(highestOf(list))) {
        return;
    }
    if (list.contains(value)) {
        list = list.intersect(IntervalList{{list.lowest(), value}});
    } else {
        list = IntervalList{{lowest, value}};
    }
    record.known = true;
}

// For 1 <= x < 2 the raw pair (3, 4) becomes classes 2..3: the value 1 and everything strictly
// between 1 and 2.
void insertClockInterval(IntervalList& classes, int32_t rawLower, int32_t rawUpper)
{
    // >= c starts at the class 2c, > c at 2c + 1; <= c ends at 2c, < c at
    // 2c - 1, and no bound (0x7ffffffe) at the largest class.
    classes.insert(rawLower ^ 1, rawUpper - 1);
}

// Undoes `insertClockInterval`: classes 2..3 come back as the raw pair (3, 4).
std::vector<base::IntRange> clockIntervalsOf(const IntervalList& classes)
{
    std::vector<base::IntRange> raw;
    raw.reserve(classes.size());
    for (const base::IntRange& range : classes.ranges()) {
        raw.push_back({range.lo ^ 1, range.hi + 1});
    }
    return raw;
}

// An empty list is not settled, and the size test also guards the `front()` calls.
bool isSettled(const BoundRecord& record)
{
    const IntervalList& list = record.intervals;
    return !record.exploreAll && list.size() == 1 && list.ranges().front().lo == list.ranges().front().hi;
}

void ReachabilitySup::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::SUP_FEEDBACK) {
        intervals = static_cast<std::vector<BoundRecord>*>(const_cast<void*>(value));
    } else if (key == pipeline::keys::JOB) {
        auto* given = static_cast<AbstractJob*>(const_cast<void*>(value));
        // Shares ownership, so the job must already be held by a shared pointer; a null value
        // drops the job.
        job = given != nullptr ? given->shared_from_this() : nullptr;
    }
}

void ReachabilitySup::initialize()
{
    conditionExpression = nullptr;
    expressions.clear();
    clockBounds.clear();
    clockInfs.clear();
    if (!job || job->expressionCount() == 0) {
        return;
    }
    conditionExpression = job->getExpression(0).get();
    // Expression i lands in slot i - 1 of all three vectors, which therefore stay parallel to each
    // other and to the bound records.
    for (std::size_t i = 1; i < job->expressionCount(); ++i) {
        Expression* e = job->getExpression(i).get();
        expressions.push_back(e);
        clockBounds.push_back(dynamic_cast<ClockBoundsExpr*>(e));
        clockInfs.push_back(dynamic_cast<ClockInfExpr*>(e) != nullptr);
    }
}

bool ReachabilitySup::condition(Successor* item)
{
    SymbolicState* state = item->state;
    // This check is what keeps the unchecked indexing in `settle` and the `put` methods in range.
    if (intervals == nullptr || intervals->size() < expressions.size()) {
        state->release();
        throw Bug("The bound records do not match the listed expressions");
    }
    // Counted before the condition is evaluated, so states that fail it are included.
    for (BoundRecord& record : *intervals) {
        ++record.statesSeen;
    }
    int32_t holds = 1;
    try {
        if (conditionExpression != nullptr) {
            SymbolicEvalContext context(state);
            holds = conditionExpression->evaluate(context);
        }
    } catch (...) {
        state->release();
        throw;
    }
    if (holds == 0) {
        state->release();
        return false;
    }
    return true;
}

bool ReachabilitySup::settle(Successor* item)
{
    // Starts false without listed expressions, so such a query never stops the search here.
    bool settled = !expressions.empty();
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        settled = settled && isSettled((*intervals)[i]);
    }
    if (settled) {
        return next->put(item);
    }
    item->state->release();
    return false;
}

bool ReachabilitySup::put(Successor* item)
{
    if (!condition(item)) {
        return false;
    }
    try {
        SymbolicEvalContext context(item->state);
        for (std::size_t i = 0; i < expressions.size(); ++i) {
            raiseSupremum((*intervals)[i], expressions[i]->evaluate(context));
        }
    } catch (...) {
        item->state->release();
        throw;
    }
    // Kept outside the try block: `settle` releases the state or hands it on, so releasing it
    // again on an exception from there would be wrong.
    return settle(item);
}

bool ReachabilityInf::put(Successor* item)
{
    if (!condition(item)) {
        return false;
    }
    try {
        SymbolicEvalContext context(item->state);
        for (std::size_t i = 0; i < expressions.size(); ++i) {
            lowerInfimum((*intervals)[i], expressions[i]->evaluate(context), clockInfs[i] != 0);
        }
    } catch (...) {
        item->state->release();
        throw;
    }
    return settle(item);
}

bool ReachabilityBounds::put(Successor* item)
{
    if (!condition(item)) {
        return false;
    }
    try {
        SymbolicEvalContext context(item->state);
        for (std::size_t i = 0; i < expressions.size(); ++i) {
            IntervalList& list = (*intervals)[i].intervals;
            if (clockBounds[i] != nullptr) {
                if (item->state->zone.isEmpty()) {
                    continue;
                }
                const auto insertBounds = [&] {
                    // The low 32 bits carry the raw lower bound and the high 32 bits the raw upper
                    // one.
                    const uint64_t both = clockBounds[i]->get_bounds(context);
                    const auto lo = static_cast<int32_t>(static_cast<uint32_t>(both));
                    const auto hi = static_cast<int32_t>(static_cast<uint32_t>(both >> 32));
                    insertClockInterval(list, lo, hi);
                };
                if (item->state->zone.size() == 1) {
                    insertBounds();
                    continue;
                }
                // A condition that splits the zone (x < 3 || x > 3) leaves
                // values between its parts out: each part joins on its own.
                const dbm::fed_t whole = item->state->zone;
                for (const dbm::zone_t& part : whole) {
                    item->state->zone = dbm::fed_t{part};
                    insertBounds();
                }
                // Without this, the next expression would see only the last part.
                item->state->zone = whole;
            } else {
                const int32_t v = expressions[i]->evaluate(context);
                list.insert(v, v);
            }
        }
    } catch (...) {
        item->state->release();
        throw;
    }
    item->state->release();
    return false;
}
