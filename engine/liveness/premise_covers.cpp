/*
 * Builds start states for the inner search from nodes of the store, and replaces a successor by
 * such a state where it covers the successor. widen finds candidate nodes by the successor's key
 * and filters them by zone; startOf then decodes a node, applies the premise and hands the result
 * to restrictStart.
 */
#include "engine/liveness/premise_covers.h"

#include "engine/liveness/liveness_checker.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/symbolic_state.h"
#include "system/system.h"

PremiseCovers::PremiseCovers(storage::CSS& store, const storage::ColorSet& colors, std::shared_ptr<Expression> premise,
                             LivenessChecker& inner, System& system):
    store{store}, colors{colors}, premise{std::move(premise)}, inner{inner}, system{system}
{}

SymbolicState* PremiseCovers::startOf(const storage::CSS::Node* node)
{
    SymbolicState* state = system.allocateState();
    try {
        decoding.decode(store, node, *state);
        state->storeHandle =
            node->hasPair() ? static_cast<const storage::CSS::PairNode*>(node)->traceHandle : -1;
        state->mark = 1;
        SymbolicEvalContext context(state);
        if (premise->evaluate(context) == 0) {
            state->release();
            return nullptr;
        }
    } catch (...) {
        // A pooled state is not freed by leaving the scope, so a throw from the decoding or the
        // premise has to release it here before going on to the caller.
        state->release();
        throw;
    }
    return inner.restrictStart(state);
}

SymbolicState* PremiseCovers::widen(const SymbolicState& successor, uint32_t hash, const DFSStack& stack,
                                    const void*& cover)
{
    SymbolicState& state = const_cast<SymbolicState&>(successor);
    if (!premise->hasClocks()) {
        // The premise reads the discrete part alone, the same in every cover.
        SymbolicEvalContext context(&state);
        if (premise->evaluate(context) == 0) {
            return nullptr;
        }
    }
    const storage::CSS::Key key = keys.key(store, state);
    storage::CSS::Iterator it;
    for (const storage::CSS::Node* node = store.findFirst(key, colors, it); node != nullptr; node = store.findNext(it)) {
        if (node->standsIn()) {
            continue;
        }
        scratch = state.zone;
        if (store.relateAndEliminate(scratch, key.rank, node) != 2 || stack.holdsCover(hash, node)) {
            continue;
        }
        SymbolicState* start = startOf(node);
        if (start == nullptr) {
            continue;
        }
        // The node passed relateAndEliminate with its full zone, but the premise and the
        // restriction may have cut valuations away since, so inclusion is tested again on the
        // narrowed zone.
        if (!state.zone.coveredBy(start->zone)) {
            start->release();
            continue;
        }
        cover = node;
        return start;
    }
    return nullptr;
}
