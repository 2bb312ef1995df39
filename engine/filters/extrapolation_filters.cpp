/*
 * Coarsens the zone of each successor by the largest constants its clocks are compared with, so
 * that more zones coincide during exploration. ExtrapolationFilter uses one set of bounds for the
 * whole system; the two local filters join the bounds of the state's current locations, and
 * LULocalExtrapolationFilter can keep lower and upper bounds apart. Properties are recorded first,
 * initialize() turns them into tables, and extrapolate() reads these for each state. The local
 * filters write to scratch arrays they own, so one filter object must not extrapolate in two
 * threads at once.
 */
#include "engine/filters/extrapolation_filters.h"

#include "base/exceptions.h"
#include "dbm/fed.h"
#include "dbm/kernel_level.h"
#include "engine/filters/delay_filters.h"
#include "engine/job.h"
#include "pipeline/property_keys.h"
#include "system/clock_copies.h"
#include "system/clock_expressions.h"
#include "system/location.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>
#include <cstring>

LocalExtrapolationRefused::LocalExtrapolationRefused() noexcept
    : RuntimeException{"$Local_extrapolation_is_used_with_diagonal_constraints"}
{}

LocalExtrapolationRefused::~LocalExtrapolationRefused() = default;

namespace {

// Stands for a clock without a bound. The maxima taken below count on it being smaller than any
// real bound.
constexpr int32_t absent = ExtrapolationInfo::absent;

// `least` is a floor: 0 zone clocks with least 1 give 1, which leaves an entry for the reference
// clock 0. The LU filter passes 0 and applies that floor to its scratch arrays itself.
uint32_t zoneClocks(const System* system, uint32_t least)
{
    return std::max<uint32_t>(static_cast<uint32_t>(system->zoneClockCount()), least);
}

/// Common property handling of the three filters.
template <class Filter>
bool setCommonProperty(Filter& filter, const char* key, const void* value, uint32_t leastClocks)
{
    // The clock count is taken from the system at this moment. The result true tells the caller
    // that the key needs no further handling.
    if (key == pipeline::keys::SYSTEM) {
        filter.system = static_cast<System*>(const_cast<void*>(value));
        filter.clockCount = zoneClocks(filter.system, leastClocks);
        return true;
    }
    if (key == pipeline::keys::EXPRESSION_INFO) {
        filter.clockBounds = *static_cast<const ExtrapolationInfo*>(value);
        return true;
    }
    return false;
}

/// The location's own bounds joined with the query's; refuses differences.
ExtrapolationInfo locationBounds(const ExtrapolationInfo& query, const Location& location)
{
    ExtrapolationInfo merged = query;
    merged.merge(location.localBounds);
    // The local filters keep bounds per clock and have no place for a bound on x - y. As
    // visitLocation() calls this, the refusal comes out of initialize() rather than in the middle
    // of exploration.
    if (!merged.differenceConstraints().empty()) {
        throw LocalExtrapolationRefused{};
    }
    return merged;
}

// Packs the lists per location into one array, where the bounds of id lie in [begin[id], begin[id
// + 1]). Lists of 2, 0 and 3 entries give begin 0, 2, 2, 5; the extra last element spares the last
// id a special case. `building` is emptied, so whatever reads it has to run before this call.
template <class Bound>
void flatten(std::vector<std::vector<Bound>>& building, std::vector<uint32_t>& begin, std::vector<Bound>& bounds)
{
    begin.assign(building.size() + 1, 0);
    bounds.clear();
    for (std::size_t id = 0; id < building.size(); ++id) {
        begin[id] = static_cast<uint32_t>(bounds.size());
        bounds.insert(bounds.end(), building[id].begin(), building[id].end());
    }
    begin[building.size()] = static_cast<uint32_t>(bounds.size());
    building.clear();
    building.shrink_to_fit();
}

}  // namespace

// ---- ExtrapolationFilter ----

void ExtrapolationFilter::setProperty(const char* key, const void* value)
{
    setCommonProperty(*this, key, value, 1);
}

void ExtrapolationFilter::initialize()
{
    maxBounds.clear();
    diagonals.clear();
    if (system == nullptr) {
        throw Bug("The extrapolation filter needs the system before it is initialized");
    }
    // The system's bounds are collected into a copy, which leaves the query's bounds as they were
    // and lets initialize() run again.
    ExtrapolationInfo all = clockBounds;
    system->accept(all);
    followClockCopies(all, findClockCopies(*system));
    maxBounds.assign(clockCount, absent);
    for (uint32_t c = 0; c < clockCount; ++c) {
        maxBounds[c] = std::max(all.lower(c), all.upper(c));
    }
    for (const auto& [i, j, bound] : all.differenceConstraints()) {
        diagonals.push_back(dbm::diff_constraint_t{i, j, bound});
    }
    lowerBounds.clear();
    const uint32_t time = system->timeClockIndex;
    // A time clock with so large a maximal bound would gain next to nothing from extrapolation by
    // maxima. If it has no lower bound, a separate lower table lets it be abstracted: maximal
    // bounds 5 for clock 1 and MAX_CONSTANT for the time clock give lower bounds 5 and absent.
    // With differences present the table stays empty, which is how extrapolate() chooses its
    // method.
    if (diagonals.empty() && time < clockCount && all.lower(time) == absent && all.upper(time) >= dbm::MAX_CONSTANT) {
        lowerBounds = maxBounds;
        lowerBounds[time] = absent;
    }
}

void ExtrapolationFilter::extrapolate(const SymbolicState&, dbm::fed_t& zone)
{
    if (!lowerBounds.empty()) {
        zone.extrapolateByLowerUpperSimple(lowerBounds.data(), maxBounds.data());
        return;
    }
    // Extrapolation by maxima alone is not exact where clocks are compared by difference, so the
    // zone is split along those constraints as well. Without differences the range is empty.
    zone.splitByConstraints(diagonals.data(), diagonals.data() + diagonals.size(), maxBounds.data());
}

bool ExtrapolationFilter::put(Successor* item)
{
    extrapolate(*item->state, item->state->zone);
    return next->put(item);
}

// ---- LocalExtrapolationFilter ----

void LocalExtrapolationFilter::setProperty(const char* key, const void* value)
{
    setCommonProperty(*this, key, value, 1);
}

void LocalExtrapolationFilter::initialize()
{
    if (system == nullptr) {
        throw Bug("The extrapolation filter needs the system before it is initialized");
    }
    // Sized before the visit, because visitLocation() stores by location id and at() throws for an
    // id beyond the table.
    building.assign(static_cast<std::size_t>(system->locations.total()), {});
    system->accept(*this);
    // Rows of whole blocks of lanes; the table stays within a few megabytes.
    constexpr std::size_t lanes = 16;
    constexpr std::size_t denseLimit = std::size_t{1} << 20;
    // Rounds up to whole blocks of 16: 5 clocks give a row of 16, 17 clocks a row of 32.
    const std::size_t rowLength = (std::size_t{clockCount} + lanes - 1) / lanes * lanes;
    dense.clear();
    stride = 0;
    // The limit is 1048576 entries, 4 MiB; rows of 16 fit up to 65536 locations. Beyond it the
    // stride stays 0 and extrapolate() uses the packed lists.
    if (rowLength * building.size() <= denseLimit) {
        stride = static_cast<uint32_t>(rowLength);
        dense.assign(rowLength * building.size(), absent);
        for (std::size_t id = 0; id < building.size(); ++id) {
            for (const Bound& b : building[id]) {
                int32_t& entry = dense[id * rowLength + b.clock];
                entry = std::max(entry, b.maximal);
            }
        }
    }
    flatten(building, begin, bounds);
    // At least one whole row long, since the block-wise maximum writes complete blocks even when
    // the zone has fewer clocks.
    scratch.assign(std::max<std::size_t>(clockCount, rowLength), absent);
}

void LocalExtrapolationFilter::visitLocation(Location& location)
{
    const ExtrapolationInfo merged = locationBounds(clockBounds, location);
    std::vector<Bound>& list = building.at(location.id);
    list.clear();
    // extrapolate() starts clock 0 at 0, so only a positive bound could change anything and is
    // worth an entry.
    const int32_t m0 = std::max({merged.lower(0), merged.upper(0), 0});
    if (m0 > 0) {
        list.push_back(Bound{0, m0});
    }
    for (uint32_t c = 1; c < clockCount; ++c) {
        const int32_t lower = merged.lower(c);
        const int32_t upper = merged.upper(c);
        // If just one of the two is absent, the maximum picks the other: absent and 7 give 7.
        if (lower != absent || upper != absent) {
            list.push_back(Bound{c, std::max(lower, upper)});
        }
    }
}

// Returns a copy taken from the packed lists, which are filled whether or not the dense table
// exists. An id outside the table throws std::out_of_range.
std::vector<LocalExtrapolationFilter::Bound> LocalExtrapolationFilter::boundsOf(uint32_t location) const
{
    return {bounds.begin() + begin.at(location), bounds.begin() + begin.at(location + 1)};
}

namespace {

/// to[k] := max(to[k], row[k]) for whole blocks of 16 lanes.
[[gnu::always_inline]] inline void raiseTo(int32_t* __restrict to, const int32_t* __restrict row, uint32_t length)
{
    // The length has to be a multiple of 16; otherwise `row` steps past `end` without meeting it.
    // The two ranges must not overlap.
    for (const int32_t* end = row + length; row != end; row += 16, to += 16) {
        for (std::size_t l = 0; l < 16; ++l) {
            to[l] = std::max(to[l], row[l]);
        }
    }
}

/// The lane-wise maximum of the rows of the given locations, into `to`.
[[gnu::always_inline]] inline void maximumOfRows(int32_t* to, const int32_t* dense, uint32_t stride, std::size_t rows,
                                                 Location* const* locations, std::size_t count)
{
    if (stride == 16) {
        // One block: the maximum stays in registers. Two halves of 32 bytes,
        // so that without 64-byte registers it is not spilled to the stack.
        using Half = int32_t __attribute__((vector_size(32)));
        Half low;
        Half high;
        // Copying with memcpy puts no alignment demand on the arrays.
        std::memcpy(&low, to, sizeof low);
        std::memcpy(&high, to + 8, sizeof high);
        for (std::size_t slot = 0; slot < count; ++slot) {
            const Location* location = locations[slot];
            // Empty slots and ids outside the table add no bounds, just as in the loop over the
            // packed lists.
            if (location != nullptr && location->id < rows) {
                const int32_t* row = dense + std::size_t{location->id} * 16;
                Half rowLow;
                Half rowHigh;
                std::memcpy(&rowLow, row, sizeof rowLow);
                std::memcpy(&rowHigh, row + 8, sizeof rowHigh);
                // On vector types comparison and choice work lane by lane: (3, 9) and (5, 2) give
                // (5, 9).
                low = low > rowLow ? low : rowLow;
                high = high > rowHigh ? high : rowHigh;
            }
        }
        std::memcpy(to, &low, sizeof low);
        std::memcpy(to + 8, &high, sizeof high);
        return;
    }
    for (std::size_t slot = 0; slot < count; ++slot) {
        const Location* location = locations[slot];
        if (location != nullptr && location->id < rows) {
            raiseTo(to, dense + std::size_t{location->id} * stride, stride);
        }
    }
}

ZORVEL_LEVEL_VERSIONS(void, maximumOfRows,
                      (int32_t * to, const int32_t* dense, uint32_t stride, std::size_t rows,
                       Location* const* locations, std::size_t count),
                      (to, dense, stride, rows, locations, count))

}  // namespace

void LocalExtrapolationFilter::extrapolate(const SymbolicState& state, dbm::fed_t& zone)
{
    const uint32_t n = zone.getDimension();
    if (scratch.size() < n) {
        // A zone may have more clocks than the system had at initialization; the scratch array
        // then grows and keeps its new size.
        scratch.resize(n);
    }
    int32_t* const maximal = scratch.data();
    Location* const* locations = state.locations();
    const std::size_t count = state.locationCount();
    // Without a dense table the stride is 0, so a zone that has at least the reference clock goes
    // to the packed lists, and the division below does not meet a zero.
    if (n <= stride) {
        // The fill covers the whole stride and not only n entries, because the rows are joined in
        // full blocks.
        std::fill(maximal, maximal + stride, absent);
        maximal[0] = 0;
        ZORVEL_CALL_AT_LEVEL(maximumOfRows, maximumOfRows, maximal, dense.data(), stride,
                             dense.size() / stride, locations, count);
        zone.extrapolateByMax(maximal);
        return;
    }
    std::fill(maximal, maximal + n, absent);
    maximal[0] = 0;
    for (std::size_t slot = 0; slot < count; ++slot) {
        const Location* location = locations[slot];
        // `begin` has one element more than there are locations. With 3 locations it has 4, so id
        // 2 passes and id 3 is skipped.
        if (location == nullptr || location->id + 1 >= begin.size()) {
            continue;
        }
        for (uint32_t k = begin[location->id]; k < begin[location->id + 1]; ++k) {
            const Bound& b = bounds[k];
            // The tables may know clocks that this zone lacks; writing those could run past the
            // scratch array.
            if (b.clock < n) {
                maximal[b.clock] = std::max(maximal[b.clock], b.maximal);
            }
        }
    }
    zone.extrapolateByMax(maximal);
}

bool LocalExtrapolationFilter::put(Successor* item)
{
    extrapolate(*item->state, item->state->zone);
    return next->put(item);
}

// ---- LULocalExtrapolationFilter ----

void LULocalExtrapolationFilter::setProperty(const char* key, const void* value)
{
    if (setCommonProperty(*this, key, value, 0)) {
        return;
    }
    if (key == pipeline::keys::EXTRAPOLATE_LU) {
        luWanted = *static_cast<const bool*>(value);
    } else if (key == pipeline::keys::JOB) {
        // Starts afresh with each job, so clocks measured by an earlier one do not linger; a null
        // job leaves the set empty.
        measuredClocks = IntervalList{};
        const auto* job = static_cast<const AbstractJob*>(value);
        for (std::size_t k = 0; job != nullptr && k < job->expressionCount(); ++k) {
            if (const auto* bound = dynamic_cast<const AbstractClockBoundsExpr*>(job->getExpression(k).get())) {
                bound->getClockIntervals().forEach([&](int32_t c) { measuredClocks.insert(c); });
            }
        }
    }
}

void LULocalExtrapolationFilter::initialize()
{
    if (system == nullptr) {
        throw Bug("The extrapolation filter needs the system before it is initialized");
    }
    building.assign(static_cast<std::size_t>(system->locations.total()), {});
    system->accept(*this);
    const uint32_t time = system->timeClockIndex;
    for (std::vector<Bound>& list : building) {
        for (Bound& b : list) {
            // Without LU every clock but the time clock gets equal bounds; with LU only the clocks
            // measured by the job do. Lower 3 and upper 8 both become 8, which makes the LU method
            // treat that clock as extrapolation by maxima would. This has to happen before
            // flatten() empties the lists.
            if (!luWanted ? b.clock != time : measuredClocks.contains(static_cast<int32_t>(b.clock))) {
                b.lower = b.upper = std::max(b.lower, b.upper);
            }
        }
    }
    flatten(building, begin, bounds);
    lowerScratch.assign(std::max<uint32_t>(clockCount, 1), absent);
    upperScratch.assign(std::max<uint32_t>(clockCount, 1), absent);
}

void LULocalExtrapolationFilter::visitLocation(Location& location)
{
    const ExtrapolationInfo merged = locationBounds(clockBounds, location);
    std::vector<Bound>& list = building.at(location.id);
    list.clear();
    // Clock 0 is listed only if one of its bounds is positive, since extrapolate() starts both at
    // 0.
    if (std::max(merged.lower(0), merged.upper(0)) > 0) {
        list.push_back(Bound{0, merged.lower(0), merged.upper(0)});
    }
    for (uint32_t c = 1; c < clockCount; ++c) {
        const int32_t lower = merged.lower(c);
        const int32_t upper = merged.upper(c);
        if (lower != absent || upper != absent) {
            // One side may stay absent here. That keeps the gain of separate bounds, as the
            // missing side allows a coarser zone.
            list.push_back(Bound{c, lower, upper});
        }
    }
}

std::vector<LULocalExtrapolationFilter::Bound> LULocalExtrapolationFilter::boundsOf(uint32_t location) const
{
    return {bounds.begin() + begin.at(location), bounds.begin() + begin.at(location + 1)};
}

void LULocalExtrapolationFilter::extrapolate(const SymbolicState& state, dbm::fed_t& zone)
{
    const uint32_t n = zone.getDimension();
    if (lowerScratch.size() < n) {
        lowerScratch.resize(n);
        upperScratch.resize(n);
    }
    int32_t* const lower = lowerScratch.data();
    int32_t* const upper = upperScratch.data();
    lower[0] = 0;
    upper[0] = 0;
    // The arrays still hold the bounds of the previous state, so they are cleared as far as this
    // zone reaches.
    for (uint32_t c = 1; c < n; ++c) {
        lower[c] = absent;
        upper[c] = absent;
    }
    // The tables in locals: the stores into lower and upper may alias them.
    Location* const* locations = state.locations();
    const std::size_t count = state.locationCount();
    const uint32_t* const starts = begin.data();
    const std::size_t ids = begin.size();
    const Bound* const all = bounds.data();
    for (std::size_t slot = 0; slot < count; ++slot) {
        const Location* location = locations[slot];
        if (location == nullptr || location->id + 1 >= ids) {
            continue;
        }
        const Bound* const end = all + starts[location->id + 1];
        for (const Bound* b = all + starts[location->id]; b != end; ++b) {
            const uint32_t c = b->clock;
            if (c < n) {
                // Each side is joined on its own: (3, absent) from one location and (1, 8) from
                // another give lower 3 and upper 8.
                lower[c] = std::max(lower[c], b->lower);
                upper[c] = std::max(upper[c], b->upper);
            }
        }
    }
    zone.extrapolateByLowerUpper(lower, upper);
}

bool LULocalExtrapolationFilter::put(Successor* item)
{
    extrapolate(*item->state, item->state->zone);
    // Extrapolation can widen the zone past the invariants. When asked to, the filter cuts it
    // again, and a state left with nothing is released instead of passed on.
    return narrowsToInvariants ? passWithinInvariants(item, next) : next->put(item);
}
