/*
 * Implements two delay stages that let time pass in a successor only while an expression holds,
 * plus the strategy check they share. Each put narrows the entry zone by evaluating the
 * expression, delays it where time may pass, applies the expression again and leaves the
 * invariants to finish. The state belongs to put until finish takes it over, so each early exit
 * has to release it.
 */
#include "engine/filters/liveness_delay_filters.h"

#include "base/exceptions.h"
#include "engine/filters/strategy_interface.h"
#include "engine/filters/time_passing.h"
#include "pipeline/property_keys.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/symbolic_state.h"
#include "system/system.h"

namespace {

/// The state's own answer once its zone is final: narrowed to the
/// invariants, passed on when something is left, released otherwise.
bool finish(Successor* item, pipeline::Sink<Successor>* next)
{
    SymbolicState* state = item->state;
    bool holds = false;
    try {
        SymbolicEvalContext context(state);
        holds = state->getSystem()->checkInvariants(context);
    } catch (...) {
        state->release();
        throw;
    }
    if (!holds) {
        state->release();
        return false;
    }
    // Forwarding stays outside the try block: the state now belongs to the next stage, and
    // releasing it here after an exception could release it twice.
    return next->put(item);
}

}  // namespace

StrategyInterface* strategyOf(const void* value)
{
    return static_cast<StrategyInterface*>(const_cast<void*>(value));
}

void requireZoneStrategy(StrategyInterface* strategy)
{
    if (strategy != nullptr && !strategy->isZoneStable()) {
        throw UnstableZoneStrategyUnsupported("$Modelchecking_zone_unstable_strategy_unsupported");
    }
}

void ConvexDelayFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::STRATEGY) {
        strategy = strategyOf(value);
        requireZoneStrategy(strategy);
    } else if (key == pipeline::keys::EXPRESSION) {
        auto* given = static_cast<Expression*>(const_cast<void*>(value));
        expression = given != nullptr ? given->shared_from_this() : nullptr;
    }
}

bool ConvexDelayFilter::put(Successor* item)
{
    SymbolicState* state = item->state;
    try {
        SymbolicEvalContext context(state);
        if (expression->evaluate(context) == 0) {
            state->release();
            return false;
        }
        if (timeMayPass(*state)) {
            delayState(*state, strategy);
            // Evaluated for its narrowing of the delayed zone; the result is dropped because
            // finish decides whether the state goes on.
            expression->evaluate(context);
        }
    } catch (...) {
        state->release();
        throw;
    }
    return finish(item, next);
}

void RestrictedDelayFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::STRATEGY) {
        strategy = strategyOf(value);
        requireZoneStrategy(strategy);
    } else if (key == pipeline::keys::EXPRESSION) {
        auto* given = static_cast<Expression*>(const_cast<void*>(value));
        expression = given != nullptr ? given->shared_from_this() : nullptr;
        // Replaced together with the expression, since put subtracts on the assumption that the
        // two are complements.
        negation = expression ? expression->negate() : nullptr;
    }
}

bool RestrictedDelayFilter::put(Successor* item)
{
    SymbolicState* state = item->state;
    try {
        SymbolicEvalContext context(state);
        if (expression->evaluate(context) == 0) {
            state->release();
            return false;
        }
        if (timeMayPass(*state)) {
            delayState(*state, strategy);
            // A copy is needed because state->zone becomes the workspace in which the expressions
            // are evaluated, one zone at a time.
            const dbm::fed_t delayed = state->zone;
            dbm::fed_t kept{delayed.getDimension()};
            for (const dbm::zone_t& zone : delayed) {
                state->zone = zone;
                if (expression->evaluate(context) == 0) {
                    continue;
                }
                dbm::fed_t inside = state->zone;
                // The first evaluation narrowed the workspace, so the negation has to start from
                // the full delayed zone again.
                state->zone = zone;
                if (negation->evaluate(context) != 0) {
                    // Valuations of phi that some valuation of not-phi in this
                    // zone reaches by waiting are cut off.
                    state->zone.future();
                    // For a zone 0 <= x <= 10 and an expression x <= 3 or x >= 6, the negation
                    // leaves 3 < x < 6 and its future is x > 3, so only x <= 3 stays.
                    inside -= state->zone;
                }
                kept |= inside;
            }
            if (kept.isEmpty()) {
                state->release();
                return false;
            }
            state->zone = std::move(kept);
        }
    } catch (...) {
        state->release();
        throw;
    }
    return finish(item, next);
}
