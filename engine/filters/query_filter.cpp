/*
 * Evaluates the expression on an incoming state and either forwards the item or gives its state
 * back, so that neither a false result nor an exception leaves a state behind.
 */
#include "engine/filters/query_filter.h"

#include "pipeline/property_keys.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/symbolic_state.h"

void QueryFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::EXPRESSION) {
        expression = static_cast<Expression*>(const_cast<void*>(value))->shared_from_this();
    }
}

bool QueryFilter::put(Successor* item)
{
    SymbolicState* state = item->state;
    int32_t holds = 0;
    try {
        SymbolicEvalContext context(state);
        holds = expression->evaluate(context);
    } catch (...) {
        state->release();
        throw;
    }
    if (holds == 0) {
        state->release();
        return false;
    }
    // From this call on the state belongs downstream, so it stands outside the try block.
    return next->put(item);
}
