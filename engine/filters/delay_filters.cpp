#include "engine/filters/delay_filters.h"

#include "base/exceptions.h"
#include "engine/filters/strategy_interface.h"
#include "pipeline/property_keys.h"
#include "system/evaluation_contexts.h"
#include "system/symbolic_state.h"
#include "system/system.h"

bool keepsWithinInvariants(SymbolicState* state)
{
    bool holds = false;
    try {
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

bool DelayFilter::put(Successor* item)
{
    SymbolicState* state = item->state;
    try {
        if (!state->hasUrgentOrCommitted() && !state->hasEnabledUrgentSync()) {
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
    return passWithinInvariants(item, next);
}

bool ExpandFilter::put(Successor* item)
{
    item->state->zone.setUnconstrained();
    return passWithinInvariants(item, next);
}
