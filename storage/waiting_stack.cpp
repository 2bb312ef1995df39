/*
 * Keeps the pending transitions of a depth-first search in a deque used as a stack, adding and
 * taking entries at its back.
 */
#include "storage/waiting_stack.h"

#include "base/exceptions.h"
#include "pipeline/property_keys.h"
#include "system/edge_vector.h"

#include <utility>

namespace storage {

void WaitingStack::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::TELEMETRY) {
        setCollector(static_cast<TelemetryCollector*>(const_cast<void*>(value)));
        if (collector) {
            collector->add(TelemetryStatistic{2, this, "Waiting stack", "Load", "states", {0, 1, 1}});
        }
    }
}

bool WaitingStack::put(Successor* item)
{
    // A transition is an array ended by null, so a null first element means an empty one. The
    // result is still true, as nothing went wrong.
    if (item->transition != nullptr && item->transition[0] != nullptr) {
        // Interning gives the entry a transition that does not depend on the caller's array.
        entries_.push_back(Successor{item->state, EdgeVectorTable::intern(item->transition), item->guard});
    }
    return true;
}

bool WaitingStack::get(Successor& out)
{
    if (entries_.empty()) {
        return false;
    }
    // The entry is moved out before it is popped, since pop_back destroys it.
    out = std::move(entries_.back());
    entries_.pop_back();
    return true;
}

void WaitingStack::clear()
{
    entries_.clear();
    entries_.shrink_to_fit();
}

uint32_t WaitingStack::getValue(int32_t id)
{
    if (id != 2) {
        throw Bug("Unknown telemetry ID");
    }
    return static_cast<uint32_t>(entries_.size());
}

}  // namespace storage
