/*
 * Generates successors of a stored state again through a private chain of stages, then passes the
 * stored state on. put() feeds a clone into the chain, regenerate() decides which successors
 * continue, and those that reach the chain's own list are taken out and expanded in turn until the
 * list yields no more. The constructor creates the stages, setProperty() informs them and
 * initialize() wires them, so the trace store property has to be set before initialize().
 */
#include "engine/filters/expansion_filter.h"

#include "pipeline/function_adapter.h"
#include "pipeline/property_keys.h"
#include "storage/passed_waiting_list.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <memory>

ExpansionFilter::ExpansionFilter(const FilterConfiguration& configuration)
{
    using SuccessorFilter = pipeline::Filter<Successor, Successor>;
    // The null pointer argument only carries the type T for deduction. A component that is not
    // created leaves its stage null, and the wiring then goes around it; the others are registered
    // so that properties and initialization reach them.
    auto obtain = [&](auto* typed, const char* name) {
        using T = std::remove_pointer_t<decltype(typed)>;
        T* component = createComponent<T>(configuration, name);
        if (component != nullptr) {
            add(component);
        }
        return component;
    };
    try {
        transitionStage = obtain(static_cast<pipeline::Filter<SymbolicState, Successor>*>(nullptr), "transition-filter");
        copyStage = obtain(static_cast<SuccessorFilter*>(nullptr), "copy-filter");
        successorStage = obtain(static_cast<SuccessorFilter*>(nullptr), "successor-filter");
        delayStage = obtain(static_cast<SuccessorFilter*>(nullptr), "delay-filter");
        traceStoreStage = obtain(static_cast<SuccessorFilter*>(nullptr), "tracestore-filter");
        passedWaiting = obtain(static_cast<storage::PassedWaitingList*>(nullptr), "passed-waiting-list");
    } catch (...) {
        pipeline::deleteAll(components);
        throw;
    }
}

void ExpansionFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::TELEMETRY) {
        return;
    }
    pipeline::broadcastProperty(components, key, value);
    if (key == pipeline::keys::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == pipeline::keys::TRACESTORE) {
        hasTraceStore = value != nullptr;
    } else if (key == pipeline::keys::SPACEOPT) {
        spaceOptimisation = *static_cast<const uint8_t*>(value);
    }
}

void ExpansionFilter::initialize()
{
    pipeline::initializeAll(components);
    auto* test = pipeline::makeAdapter<Successor>([this](Successor* item) { return regenerate(item); });
    // With a copy stage the order is watch, copy, test; without one the test follows the watch
    // directly.
    pipeline::Generator<Successor>* testFeeder = copyStage != nullptr ? static_cast<pipeline::Generator<Successor>*>(copyStage)
                                                                      : &endMarkerWatch;
    if (transitionStage != nullptr) {
        transitionStage->connect(&endMarkerWatch);
    }
    if (copyStage != nullptr) {
        endMarkerWatch.connect(copyStage);
    }
    if (testFeeder != nullptr) {
        testFeeder->adapter.reset(test);  // replaces (and deletes) an earlier one
        testFeeder->connect(test);
    } else {
        delete test;
    }

    // `tail` is the last stage connected so far, and a missing stage leaves it unchanged: without
    // a trace store the successor stage feeds the delay stage directly. Nothing is connected to
    // the successor stage here, because regenerate() puts items into it itself.
    pipeline::Generator<Successor>* tail = successorStage;
    auto append = [&tail](pipeline::Filter<Successor, Successor>* stage) {
        if (stage == nullptr) {
            return;
        }
        if (tail != nullptr) {
            tail->connect(stage);
        }
        tail = stage;
    };
    if (hasTraceStore) {
        append(traceStoreStage);
    }
    append(delayStage);
    if (tail != nullptr) {
        tail->connect(passedWaiting);
    }
    if (passedWaiting != nullptr) {
        passedWaiting->connect(next);
    }
}

void ExpansionFilter::expand(SymbolicState* state)
{
    // Requires a transition stage; put() checks for it before calling.
    putWatched(*transitionStage, endMarkerWatch, state);
}

bool ExpansionFilter::regenerate(Successor* item)
{
    if (item == nullptr) {
        return false;
    }
    SymbolicState* state = item->state;
    // The transition is an array of edges ended by a null pointer. The locations move to the
    // edges' targets first, because the committed test below has to judge the state after the
    // step.
    for (Edge* const* edge = item->transition; *edge != nullptr; ++edge) {
        state->setLocation(static_cast<std::size_t>((*edge)->process->index), (*edge)->target);
    }
    // Level 3 keeps what level 2 keeps (see the successor filter).
    const bool anyCommitted = spaceOptimisation == 1;
    if (anyCommitted && !state->hasCommitted()) {
        state->release();
        return false;
    }
    if (state->avoidsLoopHeads(item->transition) && successorStage != nullptr) {
        return successorStage->put(item);
    }
    // A missing successor stage ends here as well, so the state is given back in that case too.
    state->release();
    return false;
}

bool ExpansionFilter::put(SymbolicState* state)
{
    if (spaceOptimisation != 0 && transitionStage != nullptr) {
        try {
            // The chain consumes and changes what it receives, so it gets a clone; the original is
            // still needed for the last step.
            expand(state->clone());
            if (passedWaiting != nullptr) {
                storage::SymbolicStateReference* reference = nullptr;
                // expand() adds to the same list, so this loop also works through successors of
                // successors.
                while (passedWaiting->get(reference)) {
                    SymbolicState* regenerated = system->allocateState();
                    reference->read(regenerated);
                    reference->finish(true);
                    expand(regenerated);
                }
            }
        } catch (...) {
            // The original has not been passed on yet and is still owned here. The final put lies
            // outside the try block because it hands that ownership over.
            state->release();
            throw;
        }
    }
    Successor item{state, EdgeVector::empty(), nullptr};
    return next->put(&item);
}
