/*
 * Searches depth first by sending states through a chain of filters and reading the results back
 * from a waiting stack. The chain ends in a fork that checks the passed list, pushes the state on
 * the search stack, looks for witnesses and queues the state's transitions; search then takes one
 * pending transition at a time, backtracks to its source and feeds a copy in again. The stop flag,
 * set through setProperty while a witness is being delivered, is what ends this early. The
 * expression has to be set before initialize, and initialize has to run before a search.
 */
#include "engine/liveness/liveness_checker.h"

#include "base/exceptions.h"
#include "engine/filters/filter_configuration.h"
#include "engine/filters/job_progress_filter.h"
#include "engine/filters/liveness_delay_filters.h"
#include "engine/filters/pass_through_filters.h"
#include "engine/filters/witness_detectors.h"
#include "engine/liveness/dfs_stack.h"
#include "pipeline/property_keys.h"
#include "storage/passed_list.h"
#include "storage/waiting_stack.h"
#include "system/expression.h"
#include "system/edge_vector.h"
#include "system/symbolic_state.h"

#include <cstdint>

namespace {

/// The registry's component of that name as a T; null when the registry has
/// none or what it makes is something else.
template <class T>
T* lookUp(const FilterConfiguration& configuration, const char* name)
{
    pipeline::Connectable* made = configuration.create(name);
    if (made == nullptr) {
        return nullptr;
    }
    if (T* typed = dynamic_cast<T*>(made)) {
        return typed;
    }
    // A component of the wrong type has no owner yet, so it is deleted here; the caller sees null
    // just as for a missing name.
    delete made;
    return nullptr;
}

}  // namespace

LivenessChecker::LivenessChecker(const FilterConfiguration& configuration)
{
    try {
        // Adds what was found and passes null through, so an absent stage stays null until
        // initialize decides whether it is required.
        auto take = [this](auto* component) {
            if (component != nullptr) {
                add(component);
            }
            return component;
        };
        passedList = take(lookUp<storage::PassedList>(configuration, "passed-list"));
        successorStage = take(lookUp<pipeline::Filter<Successor, Successor>>(configuration, "successor-filter-liveness"));
        traceStoreStage = take(lookUp<pipeline::Filter<Successor, Successor>>(configuration, "tracestore-filter"));
        extrapolationStage = take(lookUp<pipeline::Filter<Successor, Successor>>(configuration, "extrapolation-filter"));
        transitionStage =
            take(lookUp<pipeline::Filter<SymbolicState, Successor>>(configuration, "transition-filter-liveness"));
        toState = add(new SuccessorToSymbolicStateFilter);
        waiting = add(new storage::WaitingStack);
        restrictedDelay = add(new RestrictedDelayFilter);
        convexDelay = add(new ConvexDelayFilter);
        stack = add(new DFSStack);
        deadlockDetector = add(new DeadlockDetector(configuration));
        unboundednessDetector = add(new UnboundednessDetector);
        fork = add(new pipeline::While<Successor>);
        progress = add(new JobProgressFilter<Successor>);
        // restrictStart needs instances of its own: connecting the main delay and extrapolation
        // filters to its sink would cut them off from the fork.
        startRestrictedDelay = add(new RestrictedDelayFilter);
        startConvexDelay = add(new ConvexDelayFilter);
        startExtrapolation =
            take(lookUp<pipeline::Filter<Successor, Successor>>(configuration, "extrapolation-filter"));
    } catch (...) {
        pipeline::deleteAll(components);
        throw;
    }
    stack->passedList = passedList;
}

LivenessChecker::~LivenessChecker() = default;

pipeline::Filter<Successor, trace_t>* LivenessChecker::create(const FilterConfiguration& configuration)
{
    return new LivenessChecker(configuration);
}

void LivenessChecker::setProperty(const char* key, const void* value)
{
    pipeline::CompoundFilter<Successor, trace_t>::setProperty(key, value);
    if (key == pipeline::keys::STOP) {
        stop = true;
    } else if (key == pipeline::keys::EXPRESSION) {
        const auto* expression = static_cast<const Expression*>(value);
        // A null expression falls to the restricted delay. Both delay pointers change together, so
        // restrictStart treats a state as the main chain does; initialize wires whichever pair is
        // chosen here.
        if (expression != nullptr && expression->isConvex()) {
            delay = convexDelay;
            startDelay = startConvexDelay;
        } else {
            delay = restrictedDelay;
            startDelay = startRestrictedDelay;
        }
    } else if (key == pipeline::keys::TRACESTORE) {
        hasTraceStore = value != nullptr;
    } else if (key == pipeline::keys::SILENT) {
        silent = *static_cast<const bool*>(value);
    }
}

void LivenessChecker::initialize()
{
    // These three are required, while the trace store and extrapolation stages are optional and
    // are left out of the chain when null.
    if (passedList == nullptr || successorStage == nullptr || transitionStage == nullptr) {
        throw Bug("The liveness checker lacks a passed list, successor filter or transition filter");
    }
    if (delay == nullptr) {
        throw Bug("The liveness checker needs the expression before it is initialized");
    }
    entry = silent ? static_cast<pipeline::Sink<Successor>*>(successorStage) : progress;
    // Without this, a repeated initialize would add the same sinks a second time.
    fork->sinks.clear();

    progress->connect(successorStage);
    // The tail is the last stage wired so far. With both optional stages present, the order
    // becomes successor filter, trace store, delay, extrapolation, fork.
    pipeline::Generator<Successor>* tail = successorStage;
    if (hasTraceStore && traceStoreStage != nullptr) {
        tail->connect(traceStoreStage);
        tail = traceStoreStage;
    }
    tail->connect(delay);
    tail = delay;
    if (extrapolationStage != nullptr) {
        tail->connect(extrapolationStage);
        tail = extrapolationStage;
    }
    tail->connect(fork);

    // The order matters: a covered state stops at the passed list before it is pushed, and its
    // transitions are queued last, when the state is already on the stack for search to backtrack
    // to.
    fork->connect(passedList);
    fork->connect(deadlockDetector);
    fork->connect(unboundednessDetector);
    fork->connect(toState);
    passedList->connect(stack);
    stack->connect(next);
    toState->connect(transitionStage);
    transitionStage->connect(waiting);
    unboundednessDetector->connect(next);
    deadlockDetector->connect(next);

    if (startExtrapolation != nullptr) {
        startDelay->connect(startExtrapolation);
        startExtrapolation->connect(&kept);
    } else {
        startDelay->connect(&kept);
    }

    pipeline::CompoundFilter<Successor, trace_t>::initialize();
}

// Nothing goes into the passed list here: these states may still have unexplored successors, and
// remembering them would make a later search skip those.
void LivenessChecker::abandon()
{
    stack->releaseAll();
    waiting->clear();
}

// Called once no transition is pending, so every state left on the stack has been explored in full
// and may be remembered.
void LivenessChecker::finishAll()
{
    while (!stack->empty()) {
        SymbolicState* state = stack->pop();
        passedList->add(state);
        state->release();
    }
    // The nodes are gone by now, but the loop closers are kept apart from them and still need
    // releasing.
    stack->releaseAll();
}

void LivenessChecker::cleanup()
{
    abandon();
    if (passedList != nullptr) {
        passedList->clear();
    }
}

SymbolicState* LivenessChecker::restrictStart(SymbolicState* state)
{
    // Cleared first so that a state dropped by the filters gives null rather than an earlier
    // result.
    kept.state = nullptr;
    Successor item{state, EdgeVector::empty(), nullptr};
    startDelay->put(&item);
    SymbolicState* restricted = kept.state;
    kept.state = nullptr;
    return restricted;
}

bool LivenessChecker::put(Successor* item)
{
    search(item, SIZE_MAX, nullptr);
    return true;
}

bool LivenessChecker::search(Successor* item, std::size_t limit, const void* cover, bool restricted)
{
    stop = false;
    // The start state bypasses progress, the successor filter and the trace store.
    stack->startCover = cover;
    try {
        if (restricted) {
            fork->put(item);
        } else {
            delay->put(item);
        }
    } catch (...) {
        stack->startCover = nullptr;
        throw;
    }
    stack->startCover = nullptr;
    if (stop) {
        abandon();
        return true;
    }
    Successor pending;
    for (std::size_t count = 0;; ++count) {
        if (!waiting->get(pending)) {
            if (stop) {
                abandon();
            } else {
                finishAll();
            }
            return true;
        }
        // Tested after a successor was fetched, so a search with exactly `limit` of them still
        // completes: with a limit of 2, a third one gives up and returns false, while an empty
        // waiting stack at that point returns true.
        if (count == limit) {
            abandon();
            return false;
        }
        ++taken_;
        SymbolicState* source = pending.state;
        // A loop closer is not on the search stack, so without this test the backtracking below
        // would pop the whole path looking for it.
        if (stack->isLoopCloser(source)) {
            // Only a stop ends the search after a loop; without one, the
            // closing state's transitions have nowhere to go back to.
            continue;
        }
        // Transitions come back last in, first out, so states above the source have none left.
        // With A, B, C on the stack and a transition of A pending, C and then B move to the passed
        // list and A stays on top.
        while (!stack->empty() && stack->top()->state != source) {
            SymbolicState* finished = stack->pop();
            passedList->add(finished);
            finished->release();
        }
        // The source stays on the stack for its other pending transitions and for loop tests, so
        // the chain gets a clone to work on.
        Successor successor{source->clone(), pending.transition, pending.guard};
        entry->put(&successor);
        if (stop) {
            abandon();
            return true;
        }
    }
}
