/*
 * Turns a transition and its state into the successor state: clock guards narrow the zone, a
 * strategy may restrict it further, then locations, variables and the mark are set and the item
 * goes on. Updates made of constant writes and additions take a shortcut, decoded once and kept on
 * the edge; other updates run through the System. The shortcut checks the whole transition before
 * its first write, so a refusal leaves the variables untouched for the general route. One variant
 * applies an item's extra guard first, and a separate filter lets a single wanted transition
 * through.
 */
#include "engine/filters/successor_filters.h"

#include "base/exceptions.h"
#include "compiler/bytecode/constant_stores.h"
#include "compiler/bytecode/program.h"
#include "compiler/bytecode/program_expression.h"
#include "system/basic_expressions.h"
#include "engine/filters/strategy_interface.h"
#include "pipeline/property_keys.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/location.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"
#include "system/variable.h"

#include <typeinfo>

namespace {

const char unstableStrategy[] = "$Modelchecking_zone_unstable_strategy_unsupported";

/// Reads the edge's update as stores of constants and additions of
/// constants (ConstantStores), kept on the edge with the code's version.
void readConstantStores(Edge& edge)
{
    edge.constantStores.clear();
    edge.storesCode = nullptr;
    // Set to -1 in advance, so the early return below records that this update has to run as code.
    edge.storesKnown = -1;
    Expression* update = edge.update.get();
    if (typeid(*update) == typeid(Constant)) {
        edge.storesKnown = 1;  // no effect
        return;
    }
    const FragmentReader code(update);
    ConstantStores stores;
    if (!code.valid() || !stores.decode(*update)) {
        return;
    }
    for (const ConstantStores::Store& store : stores.entries()) {
        if (store.clock != nullptr) {
            edge.constantStores.push_back(Edge::ConstantStore{store.clock, store.slot, store.value, true, false});
        } else {
            edge.constantStores.push_back(
                Edge::ConstantStore{store.integer, store.slot, store.value, false, store.increment});
        }
    }
    // The program and its version are kept so that constantStoresRead can notice when the decoded
    // stores no longer match the code.
    edge.storesCode = &code.program();
    edge.storesVersion = code.program().getCodeVersion();
    edge.storesKnown = 1;
}

}  // namespace

namespace {

// Bounds the integer writes of one transition, since the check and the apply step use fixed arrays
// on the stack. Clock stores do not count.
constexpr std::size_t maximumStoreWrites = 16;

/// Whether the edge's updates are constant stores, read again first when
/// not read yet or read from older code.
bool constantStoresRead(Edge& edge)
{
    // storesKnown is 0 before the first read, 1 for usable stores and -1 for an update that must
    // run as code. Results kept with a null storesCode are not read again.
    if (edge.storesKnown == 0 || (edge.storesCode != nullptr &&
                                  static_cast<const Program*>(edge.storesCode)->getCodeVersion() != edge.storesVersion)) {
        readConstantStores(edge);
    }
    return edge.storesKnown > 0;
}

/// The checks of applyConstantStores: whether the transition's updates are
/// constant stores that fit, with the integer values in write order.
bool checkConstantStores(const SymbolicState& state, Edge* const* transition, int32_t* writtenValues)
{
    const System& system = *state.getSystem();
    // The shortcut performs the edges' own stores and nothing else, so a system with any of these
    // settings takes the general route.
    if (system.modestUpdates || system.beforeUpdate || system.afterUpdate) {
        return false;
    }
    uint32_t writtenSlots[maximumStoreWrites];
    std::size_t written = 0;
    for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
        Edge& e = **edge;
        if (!e.update) {
            continue;
        }
        if (!constantStoresRead(e)) {
            return false;
        }
        // A value its variable refuses fails in the code, with its message;
        // the integers written so far stand in for the state's.
        for (const Edge::ConstantStore& store : e.constantStores) {
            if (store.clock) {
                if (!static_cast<const ClockVariable*>(store.variable)->admits(store.value)) {
                    return false;
                }
                continue;
            }
            int32_t value = store.value;
            if (store.increment) {
                value = state.integers()[store.slot];
                // Searches backwards for the latest pending write to the same slot, because
                // nothing has been stored in the state yet. With x set to 5 and then increased by
                // 2, the search finds 5 and the value becomes 7, whatever x holds in the state.
                for (std::size_t k = written; k > 0; --k) {
                    if (writtenSlots[k - 1] == store.slot) {
                        value = writtenValues[k - 1];
                        break;
                    }
                }
                // Adding as unsigned numbers avoids the undefined behaviour of signed overflow;
                // the result still has to pass the range test below.
                value = static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(store.value));
            }
            // The last condition refuses a seventeenth integer write before it could run past the
            // arrays.
            if (value < store.variable->getMin() || value > store.variable->getMax() || written == maximumStoreWrites) {
                return false;
            }
            writtenSlots[written] = store.slot;
            writtenValues[written] = value;
            ++written;
        }
    }
    return true;
}

}  // namespace

bool SuccessorFilter::constantStoresAlwaysFit(const System& system, Edge& edge)
{
    // Answers for every state at once, so it may use only the system, the edge and the variables'
    // ranges.
    if (system.modestUpdates || system.beforeUpdate || system.afterUpdate) {
        return false;
    }
    if (!edge.update) {
        return true;
    }
    if (!constantStoresRead(edge)) {
        return false;
    }
    std::size_t integers = 0;
    for (const Edge::ConstantStore& store : edge.constantStores) {
        if (store.clock) {
            if (!static_cast<const ClockVariable*>(store.variable)->admits(store.value)) {
                // An increment is refused because its result depends on the state. The limit of 8
                // integer stores per edge is half the array size, so two such edges together still
                // fit into 16.
                return false;
            }
        } else if (store.increment || store.value < store.variable->getMin() ||
                   store.value > store.variable->getMax() || ++integers > maximumStoreWrites / 2) {
            return false;
        }
    }
    return true;
}

bool SuccessorFilter::constantStoresFit(const SymbolicState& state, Edge* const* transition)
{
    int32_t writtenValues[maximumStoreWrites];
    // Runs the same checks as applyConstantStores but throws the computed values away and leaves
    // the state as it is.
    return checkConstantStores(state, transition, writtenValues);
}

bool SuccessorFilter::applyConstantStores(SymbolicState& state, Edge* const* transition)
{
    int32_t writtenValues[maximumStoreWrites];
    // Nothing has been written when this returns false, so the caller can still run the updates as
    // code on the same state.
    if (!checkConstantStores(state, transition, writtenValues)) {
        return false;
    }
    int32_t* integers = state.integers();
    std::size_t written = 0;
    for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
        if (!(*edge)->update) {
            continue;
        }
        for (const Edge::ConstantStore& store : (*edge)->constantStores) {
            if (store.clock) {
                state.SymbolicState::setClock(store.slot, store.value);
            } else {
                // The values were computed in write order, so this loop must visit edges and
                // integer stores exactly as checkConstantStores does, passing over the same edges
                // and clock stores; otherwise values would land in the wrong slots.
                integers[store.slot] = writtenValues[written++];
            }
        }
    }
    return true;
}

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
    } else if (key == pipeline::keys::COLOR_STATE_SET) {
        const auto* store = static_cast<const storage::CSS*>(value);
        // The weak reference lets the filter follow the store's lifetime without keeping it alive;
        // a null property clears both members.
        lookupStoreLife = store != nullptr ? store->weak_from_this() : std::weak_ptr<const storage::CSS>{};
        lookupStore = store;
    }
}

int32_t SuccessorFilter::keepFlag(const SymbolicState& state, Edge* const* transition) const
{
    switch (spaceOptimisation) {
    case 0:
        return 1;
    case 1:
        // Without committed locations nothing is dropped; else the
        // participants' test first: it looks at fewer locations.
        if (state.getSystem()->locations.committedCount() == 0) {
            return 1;
        }
        // The flag is 0 only when the transition avoids loop heads and the state has a committed
        // location. The default mode below drops the second condition, so it yields 0 in more
        // cases.
        return !state.avoidsLoopHeads(transition) || !state.hasCommitted() ? 1 : 0;
    default:
        return state.avoidsLoopHeads(transition) ? 0 : 1;
    }
}

void SuccessorFilter::applyTransition(SymbolicState& state, Edge* const* transition, EvaluationContext& context)
{
    // Recorded before any change, so the copy holds the source's locations and variables. When
    // called from put, its zone is already narrowed by the guards and the strategy.
    if (recordSource != nullptr) {
        state.copyDiscreteTo(*recordSource);
        recordSource->zone = state.zone;
    }
    for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
        state.setLocation(static_cast<std::size_t>((*edge)->process->index), (*edge)->target);
    }
    if (!applyConstantStores(state, transition)) {
        state.getSystem()->applyUpdates(context, transition);
    }
    // Computed last, because keepFlag looks at the state with its new locations.
    state.mark = keepFlag(state, transition);
}

bool SuccessorFilter::put(Successor* item)
{
    // A null item is an end marker; it stops here and does not reach the next filter.
    if (item == nullptr) {
        return true;
    }
    SymbolicState* state = item->state;
    Edge* const* transition = item->transition;
    try {
        SymbolicEvalContext context(state);
        // The guards of all edges are evaluated before any update runs, so a receiver's guard sees
        // the source values and not what the sender writes.
        for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
            if (!(*edge)->evalClockGuard(*state, context)) {
                state->release();
                return false;
            }
        }
        // The strategy is asked only about controllable transitions, and before the updates, while
        // the state is still the source state.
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
    prefetchLookup(*state);
    return next->put(item);
}

bool BlockingSuccessorFilter::put(Successor* item)
{
    if (item == nullptr) {
        return true;
    }
    // The extra guard is evaluated before the edges' own guards, so these work on a zone already
    // confined to the part the item stands for. An item without a guard behaves as in
    // SuccessorFilter.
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

// Starting from the empty edge vector gives the comparison in put a valid operand before a wanted
// transition is set.
FilterSuccessorByTransition::FilterSuccessorByTransition(): wantedTransition{EdgeVector::empty()} {}

bool FilterSuccessorByTransition::put(Successor* item)
{
    // An end marker is swallowed here too, but the answer is false, unlike the true of the
    // successor filters.
    if (item == nullptr) {
        return false;
    }
    if (EdgeVector::equal(item->transition, wantedTransition)) {
        return next->put(item);
    }
    item->state->release();
    return false;
}
