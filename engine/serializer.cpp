/*
 * Frees the clocks outside the kept set, compacts the federation and passes each remaining zone on
 * as its own successor.
 */
#include "engine/serializer.h"

#include "system/symbolic_state.h"

bool Serializer::put(Successor* item)
{
    SymbolicState* state = item->state;
    dbm::fed_t& zones = state->zone;
    if (keptClocks) {
        const uint32_t dim = zones.getDimension();
        bool freed = false;
        // Clock 0 is the reference clock and is skipped; clock 37 is looked up as bit 5 of word 1.
        for (uint32_t clock = 1; clock < dim; ++clock) {
            if (((keptClocks[clock / 32] >> (clock % 32)) & 1u) == 0) {
                zones.unconstrainClock(clock);
                freed = true;
            }
        }
        // Freed clocks can make zones overlap, so merging them first saves successors.
        if (freed && zones.size() >= 2) {
            zones.makeUnique().reduce(dim);
            if (zones.size() >= 2) {
                zones.mergeByHulls();
            }
        }
        if (currentNodeFlags && *currentNodeFlags) {
            **currentNodeFlags |= abstractedFlag;
        }
    }
    if (zones.size() <= 1) {
        return next->put(item);
    }

    // The parts come from this copy, which keeps every zone referenced while
    // the item's own state is rewritten for the last one.
    const dbm::fed_t whole = zones;
    const uint64_t count = whole.size();
    uint64_t index = 0;
    bool all = true;
    for (const dbm::zone_t& zone : whole) {
        if (++index < count) {
            Successor part{state->clone(), item->transition, item->guard};
            part.state->zone = zone;
            // The call stands left of the && so that an earlier refusal does not skip this part.
            all = next->put(&part) && all;
        } else {
            state->zone = zone;
            all = next->put(item) && all;
        }
    }
    return all;
}
