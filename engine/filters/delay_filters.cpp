/*
 * Lets time pass in the zone of a successor and cuts the result to the invariants of its
 * locations, by one of two routes. configure() condenses the locations of a System into a flat
 * table of flags and constant upper bounds, and put() gathers the rows of the state's current
 * locations from it. Where those rows suffice, delay and bounds are applied together; otherwise
 * the zone is delayed first and passWithinInvariants() evaluates the invariants. The table is
 * built again when a state of a different System arrives.
 */
#include "engine/filters/delay_filters.h"

#include "base/exceptions.h"
#include "engine/filters/strategy_interface.h"
#include "pipeline/property_keys.h"
#include "system/clock_expressions.h"
#include "system/evaluation_contexts.h"
#include "system/location.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>

bool keepsWithinInvariants(SymbolicState* state)
{
    bool holds = false;
    try {
        // The context lives only inside the try block, so it is destroyed before either release
        // below gives the state back.
        SymbolicEvalContext context(state);
        holds = state->getSystem()->applyInvariants(*state, context);
    } catch (...) {
        state->release();
        throw;
    }
    if (!holds) {
        state->release();
    }
    return holds;
}

bool passWithinInvariants(Successor* item, pipeline::Sink<Successor>* next)
{
    // The short circuit is needed: after false the state is already released, and the item must
    // not travel on.
    return keepsWithinInvariants(item->state) && next->put(item);
}

void DelayFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::STRATEGY) {
        strategy = static_cast<StrategyInterface*>(const_cast<void*>(value));
        if (strategy != nullptr && !strategy->isZoneStable()) {
            throw UnstableZoneStrategyUnsupported("$Modelchecking_zone_unstable_strategy_unsupported");
        }
    }
}

// Rows are indexed by location id, and the bounds of all rows lie back to back. Two locations with
// 2 and 1 bounds get first 0, count 2 and first 2, count 1.
void DelayFilter::configure(const System& system)
{
    const std::size_t total = system.locations.total();
    const std::size_t dimension = system.zoneClockCount();
    locationEntries.assign(total, LocationEntry{});
    boundClocks.clear();
    boundValues.clear();
    for (std::size_t id = 0; id < total; ++id) {
        const Location& location = *system.locations.get(static_cast<uint32_t>(id));
        LocationEntry& entry = locationEntries[id];
        // This overwrites the default flag `other`, so a row counts as usable unless the flag is
        // set again below.
        entry.flags = location.committed || location.urgent ? LocationEntry::urgent : 0;
        const Expression* invariant = location.invariant.get();
        if (invariant == nullptr || invariant == location.trueInvariant) {
            continue;
        }
        ClockExpr* clocks = location.clockInvariant;
        const std::vector<dbm::diff_constraint_t>* constant = nullptr;
        try {
            // The clock part serves only when it is the whole invariant; otherwise its bounds
            // would leave out the remaining conditions.
            constant = clocks != nullptr && clocks == invariant ? clocks->constantConstraints() : nullptr;
        } catch (...) {
            // The invariant's own evaluation reports the fault.
            constant = nullptr;
        }
        // Accepts only x_i - x_0 <= bound with a finite bound. The pair (3, 0) can pass, while (0,
        // 3), a lower bound, and (2, 3), a difference, cannot.
        const auto upperBound = [dimension](const dbm::diff_constraint_t& c) {
            return c.i != 0 && c.i < dimension && c.j == 0 && c.bound != dbm::RAW_INF && dbm::boundInRange(c.bound);
        };
        // One unsuitable constraint rules out the whole row, as leaving it out would keep too much
        // of the zone. The size limit keeps the cast to the 16-bit count lossless.
        if (constant == nullptr || constant->empty() || constant->size() > UINT16_MAX ||
            !std::all_of(constant->begin(), constant->end(), upperBound)) {
            entry.flags |= LocationEntry::other;
            continue;
        }
        entry.first = static_cast<uint32_t>(boundClocks.size());
        entry.count = static_cast<uint16_t>(constant->size());
        for (const dbm::diff_constraint_t& c : *constant) {
            boundClocks.push_back(c.i);
            boundValues.push_back(c.bound);
        }
    }
    configured = &system;
}

bool DelayFilter::put(Successor* item)
{
    SymbolicState* state = item->state;
    // Whether the invariants are applied already.
    bool narrowed = false;
    try {
        const System& system = *state->getSystem();
        if (&system != configured && strategy == nullptr) {
            configure(system);
        }
        // Without clock rates the delay is the future of the zone, and the
        // invariants' upper bounds go with it in one pass.
        constexpr std::size_t limit = 64;
        uint32_t clocks[limit];
        dbm::raw_bound_t bounds[limit];
        uint32_t gathered = 0;
        const std::size_t slots = system.processes.size();
        bool simple = strategy == nullptr && !system.hasClockRates && state->locationCount() == slots;
        // The flags of every location of the state.
        uint8_t flags = 0;
        // The tables in locals: the stores into clocks and bounds could
        // otherwise change them as far as the compiler knows.
        Location* const* const locations = state->locations();
        const LocationEntry* const entries = locationEntries.data();
        const std::size_t ids = locationEntries.size();
        const uint32_t* const allClocks = boundClocks.data();
        const int32_t* const allBounds = boundValues.data();
        for (std::size_t slot = 0; simple && slot < slots; ++slot) {
            const Location* location = locations[slot];
            if (location == nullptr) {
                continue;
            }
            const uint32_t id = location->id;
            if (id >= ids) {
                simple = false;
                break;
            }
            const LocationEntry entry = entries[id];
            flags |= entry.flags;
            // A row marked `other` has count 0 too; its flag is merged already and ends the
            // one-pass route after the loop.
            if (entry.count == 0) {
                continue;
            }
            // With 60 bounds gathered, a row of 5 would need 65 places. The zone is still
            // untouched here, so changing to the general route loses nothing.
            if (gathered + entry.count > limit) {
                simple = false;
                break;
            }
            for (uint32_t k = entry.first, end = entry.first + entry.count; k != end; ++k) {
                // Two processes may bound the same clock; both bounds are then handed over,
                // unmerged.
                clocks[gathered] = allClocks[k];
                bounds[gathered] = allBounds[k];
                ++gathered;
            }
        }
        simple = simple && (flags & LocationEntry::other) == 0;
        // After an early break the flags are incomplete, but then `simple` is false and this value
        // is not read.
        const bool urgent = (flags & LocationEntry::urgent) != 0;
        if (simple) {
            if (!urgent && (system.urgentCount == 0 || !state->hasEnabledUrgentSync())) {
                if (gathered == 0) {
                    state->zone.future();
                } else if (!state->zone.futureWithin(clocks, bounds, gathered)) {
                    state->release();
                    return false;
                }
            } else if (gathered != 0) {
                // No delay: the bounds cut the zone as they are.
                dbm::diff_constraint_t constraints[limit];
                for (uint32_t k = 0; k < gathered; ++k) {
                    constraints[k] = dbm::diff_constraint_t{clocks[k], 0, bounds[k]};
                }
                if (!state->zone.addConstraints(constraints, gathered)) {
                    state->release();
                    return false;
                }
            }
            narrowed = true;
        } else if (!state->hasUrgentOrCommitted() && !state->hasEnabledUrgentSync()) {
            // The table may not cover this state, so urgency was asked of the state itself, and
            // the invariants are still to be applied.
            if (strategy != nullptr) {
                strategy->restrictDelay(*state);
            } else {
                state->delay();
            }
        }
    } catch (...) {
        state->release();
        throw;
    }
    // This stays outside the try block: once passed on, the state belongs to the next stage and
    // must not be released here again.
    return narrowed ? next->put(item) : passWithinInvariants(item, next);
}

bool ExpandFilter::put(Successor* item)
{
    // Urgency needs no test, since whatever the zone held before is discarded.
    item->state->zone.setUnconstrained();
    return passWithinInvariants(item, next);
}
