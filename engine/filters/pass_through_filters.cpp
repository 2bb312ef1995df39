/*
 * Implements the links that clone, swap or release states as they pass.
 */
#include "engine/filters/pass_through_filters.h"

#include "system/symbolic_state.h"

bool putWatched(pipeline::Sink<SymbolicState>& stage, EndMarkerWatch& watch, SymbolicState* state)
{
    // Reset for each state: a marker seen for an earlier one would suppress the release below.
    watch.seen = false;
    try {
        return stage.put(state);
    } catch (...) {
        if (!watch.seen) {
            state->release();
        }
        throw;
    }
}

bool CopySource::put(SymbolicState* state)
{
    remembered = state;
    return next->put(state->clone());
}

bool RestoreSource::put(Successor* item)
{
    if (item == nullptr) {
        return true;
    }
    item->state->release();
    item->state = source->remembered;
    return next->put(item);
}
