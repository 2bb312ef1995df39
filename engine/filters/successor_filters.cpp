#include "engine/filters/successor_filters.h"

#include "base/exceptions.h"
#include "engine/filters/strategy_interface.h"
#include "engine/pipeline/property_keys.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"

namespace {

const char unstableStrategy[] = "$Modelchecking_zone_unstable_strategy_unsupported";

}  // namespace

void SuccessorFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::SPACEOPT) {
        spaceOptimisation = *static_cast<const uint8_t*>(value);
    } else if (key == pipeline::keys::STRATEGY) {
        strategy = static_cast<StrategyInterface*>(const_cast<void*>(value));
        if (strategy != nullptr && !strategy->isZoneStable()) {
            throw UnstableZoneStrategyUnsupported(unstableStrategy);
        }
    } else if (key == pipeline::keys::RECORD_SOURCE) {
        recordSource = static_cast<SymbolicState*>(const_cast<void*>(value));
    }
}

int32_t SuccessorFilter::keepFlag(const SymbolicState& state, Edge* const* transition) const
{
    switch (spaceOptimisation) {
    case 0:
        return 1;
    case 1:
        return !state.hasCommitted() || !state.avoidsLoopHeads(transition) ? 1 : 0;
    default:
        return state.avoidsLoopHeads(transition) ? 0 : 1;
    }
}

void SuccessorFilter::applyTransition(SymbolicState& state, Edge* const* transition, EvaluationContext& context)
{
    if (recordSource != nullptr) {
        state.copyDiscreteTo(*recordSource);
        recordSource->zone = state.zone;
    }
    for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
        state.setLocation(static_cast<std::size_t>((*edge)->process->index), (*edge)->target);
    }
    state.getSystem()->applyUpdates(context, transition);
    state.mark = keepFlag(state, transition);
}

bool SuccessorFilter::put(Successor* item)
{
    if (item == nullptr) {
        return true;
    }
    SymbolicState* state = item->state;
    Edge* const* transition = item->transition;
    try {
        SymbolicEvalContext context(state);
        for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
            if (!(*edge)->evalClockGuard(*state, context)) {
                state->release();
                return false;
            }
        }
        if (strategy != nullptr && EdgeVector::isControllable(transition) &&
            !strategy->restrictAction(*state, transition)) {
            state->release();
            return false;
        }
        applyTransition(*state, transition, context);
    } catch (...) {
        state->release();
        throw;
    }
    return next->put(item);
}

bool BlockingSuccessorFilter::put(Successor* item)
{
    if (item == nullptr) {
        return true;
    }
    if (item->guard) {
        SymbolicState* state = item->state;
        int32_t holds = 0;
        try {
            SymbolicEvalContext context(state);
            holds = item->guard->evaluate(context);
        } catch (...) {
            state->release();
            throw;
        }
        if (holds == 0) {
            state->release();
            return false;
        }
    }
    return SuccessorFilter::put(item);
}

FilterSuccessorByTransition::FilterSuccessorByTransition(): wantedTransition{EdgeVector::empty()} {}

bool FilterSuccessorByTransition::put(Successor* item)
{
    if (item == nullptr) {
        return false;
    }
    if (EdgeVector::equal(item->transition, wantedTransition)) {
        return next->put(item);
    }
    item->state->release();
    return false;
}
