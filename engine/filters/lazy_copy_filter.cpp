/*
 * Holds one transition back at a time, so that the end marker can tell which one is last and give
 * it the source state instead of a clone.
 */
#include "engine/filters/lazy_copy_filter.h"

#include "system/edge_vector.h"
#include "system/expression.h"
#include "system/symbolic_state.h"

LazyCopyFilter::LazyCopyFilter(): pendingTransition{EdgeVector::empty()} {}

bool LazyCopyFilter::pending() const
{
    return pendingTransition[0] != nullptr;
}

void LazyCopyFilter::drop()
{
    pendingTransition = EdgeVector::empty();
    pendingGuard.reset();
}

bool LazyCopyFilter::put(Successor* item)
{
    if (item == nullptr) {
        next->put(nullptr);
        return true;
    }
    try {
        if (item->transition[0] != nullptr) {
            if (pending()) {
                Successor held{item->state->clone(), pendingTransition, pendingGuard};
                next->put(&held);
            }
            pendingTransition = EdgeVectorTable::intern(item->transition);
            pendingGuard = item->guard;
            return true;
        }
        if (pending()) {
            Successor last{item->state, pendingTransition, std::move(pendingGuard)};
            // The local item has its own transition pointer and guard, so the fields can be
            // cleared first. With three transitions, two clones have gone on by now and the third
            // takes the source state.
            drop();
            next->put(&last);
            next->put(nullptr);
        } else {
            item->state->release();
        }
    } catch (...) {
        drop();
        throw;
    }
    return true;
}
