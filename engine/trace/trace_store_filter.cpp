/*
 * Adds a record for each successor before passing it on, and takes the record back if the rest of
 * the pipeline refuses it.
 */
#include "engine/trace/trace_store_filter.h"

#include "pipeline/property_keys.h"
#include "engine/trace/trace_store.h"
#include "system/symbolic_state.h"

void TraceStoreFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::TRACESTORE && value) {
        store = static_cast<TraceStore*>(const_cast<void*>(value));
    }
}

bool TraceStoreFilter::put(Successor* item)
{
    if (!store || !item) {
        return next->put(item);
    }
    SymbolicState* state = item->state;
    // The old handle is read as the parent before the new number overwrites it.
    state->storeHandle = store->add(item->transition, state->storeHandle);
    if (next->put(item)) {
        return true;
    }
    store->removeLast();
    return false;
}
