/*
 * Builds the chain of search stages, passes properties to them and runs the exploration loop.
 * Construction only creates the stages; initialize joins them, and because the wiring depends on
 * the job kind, the trace store and the target order, those properties must be set before it. put
 * first re-examines states already stored, then feeds in the initial successor and takes states
 * from the passed/waiting list until none is left or a stop is pending. A stop arrives through
 * setProperty while a stage is still running, so the loops test for it after each state.
 */
#include "engine/reachability/reachability_filter.h"

#include "base/exceptions.h"
#include "engine/job.h"
#include "pipeline/property_keys.h"
#include "engine/reachability/bound_filters.h"
#include "engine/trace/trace.h"
#include "engine/trace/trace_replay.h"
#include "engine/trace/trace_store.h"
#include "storage/passed_waiting_list.h"
#include "system/expression.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

// A null result is handed back without being added, so each stage pointer has to be tested before
// use.
template <class T>
T* obtain(ReachabilityFilter& filter, const FilterConfiguration& configuration, const char* name)
{
    T* component = createComponent<T>(configuration, name);
    if (component != nullptr) {
        filter.add(component);
    }
    return component;
}

// Only the presence of the variable counts; a value of 0 turns the dump on as well.
bool dumpWanted()
{
    return std::getenv("ZORVEL_DUMP_STATE") != nullptr;
}

/// Replays the stored trace of `goal` exactly from the initial state through
/// the registry's components. True when a path reaches a state satisfying
/// the query; otherwise `reopen` holds the paths of the step where the exact
/// replay failed and `rest` those that got further only from unconstrained
/// zones. Without a trace to replay the goal stands.
bool replayGoal(const ReachabilityFilter& filter, const SymbolicState& goal, PathList& reopen, PathList& rest)
{
    if (filter.traceStore == nullptr || !filter.system || goal.storeHandle < 0) {
        return true;
    }
    std::shared_ptr<Trace> trace = filter.traceStore->getTrace(goal.storeHandle);
    if (!trace) {
        return true;
    }
    SymbolicState* start = filter.system->initialSymbolicState();
    std::shared_ptr<Path> reached;
    // The start state belongs to this function, so it is released on the normal and on the
    // throwing path.
    try {
        reached = findTracePath(*filter.configuration, *start, *trace, filter.expression.get(), &reopen, &rest,
                                const_cast<StrategyInterface*>(filter.strategy));
    } catch (...) {
        start->release();
        throw;
    }
    start->release();
    return reached != nullptr;
}

}  // namespace

ReachabilityFilter::ReachabilityFilter(const FilterConfiguration& configuration): configuration{&configuration}
{
    using SuccessorFilter = pipeline::Filter<Successor, Successor>;
    try {
        progressStage = obtain<pipeline::Filter<SymbolicState, SymbolicState>>(*this, configuration, "progress-filter");
        transitionStage = obtain<pipeline::Filter<SymbolicState, Successor>>(*this, configuration, "transition-filter");
        copyStage = obtain<SuccessorFilter>(*this, configuration, "copy-filter");
        successorStage = obtain<SuccessorFilter>(*this, configuration, "successor-filter");
        distanceStage = obtain<SuccessorFilter>(*this, configuration, "distance-filter");
        sortingStage = obtain<SuccessorFilter>(*this, configuration, "sorting-filter");
        traceStoreStage = obtain<SuccessorFilter>(*this, configuration, "tracestore-filter");
        delayStage = obtain<SuccessorFilter>(*this, configuration, "delay-filter");
        canonizeStage = obtain<SuccessorFilter>(*this, configuration, "canonize-filter");
        symmetryStage = obtain<SuccessorFilter>(*this, configuration, "symmetry-filter");
        extrapolationStage = obtain<SuccessorFilter>(*this, configuration, "extrapolation-filter");
        passedWaiting = obtain<storage::PassedWaitingList>(*this, configuration, "passed-waiting-list");
        queryStage = obtain<SuccessorFilter>(*this, configuration, "query-filter");
        expansionStage = obtain<pipeline::Filter<SymbolicState, Successor>>(*this, configuration, "expansion-filter");
        supStage = add(new ReachabilitySup);
        infStage = add(new ReachabilityInf);
        boundsStage = add(new ReachabilityBounds);
        stateObserver = add(new pipeline::ObservableFilter);
        // A sorting stage that is also an observer is hooked to stateObserver, which initialize
        // places ahead of the transition stage. Casting a null sortingStage gives null, so a
        // missing stage needs no test of its own.
        if (auto* observer = dynamic_cast<pipeline::ObservableFilter::Observer*>(sortingStage)) {
            stateObserver->observer = observer;
        }
    } catch (...) {
        // The destructor of this class does not run when its constructor throws, so the stages
        // added so far are deleted here.
        pipeline::deleteAll(components);
        throw;
    }
}

void ReachabilityFilter::initialize()
{
    if (transitionStage == nullptr || expansionStage == nullptr || (sortingStage == nullptr && progressStage == nullptr)) {
        throw Bug("The reachability checker lacks a transition, expansion or progress stage");
    }
    // The constructor takes an observer only from the sorting stage. Without that stage the states
    // go straight to progressStage, which the check above has then shown to be non-null.
    entry = sortingStage != nullptr ? static_cast<pipeline::Sink<SymbolicState>*>(stateObserver)
                                    : static_cast<pipeline::Sink<SymbolicState>*>(progressStage);

    pipeline::Generator<SymbolicState>* stateTail = stateObserver;
    if (progressStage != nullptr) {
        stateObserver->connect(progressStage);
        stateTail = progressStage;
    }
    stateTail->connect(transitionStage);

    pipeline::Generator<Successor>* tail = transitionStage;
    // tail moves on only for a stage that exists, so a missing one leaves its neighbours joined:
    // without copyStage, endMarkerWatch connects directly to successorStage.
    auto append = [&tail](pipeline::Filter<Successor, Successor>* stage) {
        if (stage != nullptr) {
            tail->connect(stage);
            tail = stage;
        }
    };
    // Placed right behind the transition stage because expand depends on knowing whether the end
    // marker has left that stage.
    append(&endMarkerWatch);
    append(copyStage);
    append(successorStage);
    // Read once, during wiring: a TARGET_ORDER sent later does not bring the distance stage into
    // the chain.
    if (targetOrder) {
        append(distanceStage);
    }
    append(sortingStage);
    if (hasTraceStore) {
        append(traceStoreStage);
    }
    append(delayStage);
    append(canonizeStage);
    append(symmetryStage);
    append(extrapolationStage);
    tail->connect(passedWaiting);
    // The initial state is delayed, canonized, reduced, extrapolated and
    // stored like any successor.
    start = delayStage;
    // Picks the first existing stage from the delay stage onwards. With delay and canonize missing
    // and symmetry present, start becomes symmetryStage and the later entries change nothing.
    for (pipeline::Sink<Successor>* stage : {static_cast<pipeline::Sink<Successor>*>(canonizeStage),
                                             static_cast<pipeline::Sink<Successor>*>(symmetryStage),
                                             static_cast<pipeline::Sink<Successor>*>(extrapolationStage),
                                             static_cast<pipeline::Sink<Successor>*>(passedWaiting)}) {
        if (start == nullptr) {
            start = stage;
        }
    }

    // setProperty derives the three modes from one job kind, so at most one is set; kind 42
    // selects infStage. With none set the query stage is used, which may be null.
    pipeline::Filter<Successor, Successor>* result = supMode      ? supStage
                                                     : infMode    ? infStage
                                                     : boundsMode ? boundsStage
                                                                  : queryStage;
    if (result != nullptr) {
        if (passedWaiting != nullptr) {
            passedWaiting->connect(result);
        }
        result->connect(next);
        // Sharing the result stage means that states re-examined in the reuse phase of put are
        // judged like newly stored ones.
        expansionStage->connect(result);
    } else if (passedWaiting != nullptr) {
        passedWaiting->connect(next);
    }
    pipeline::CompoundFilter<Successor, Successor>::initialize();
}

void ReachabilityFilter::sendTableSize()
{
    // Halving a table of 2^n entries takes one bit off: 20 becomes 19 with space optimisation on,
    // and 6 becomes 5, while 5 or less is sent unchanged. The value is a local, so a stage has to
    // copy it during the broadcast.
    const uint32_t bits = spaceOptimisation != 0 && tableBits > 5 ? tableBits - 1 : tableBits;
    pipeline::broadcastProperty(components, pipeline::keys::PASSEDSIZE, &bits);
}

// Keys are compared by address, not by text, so callers must pass the pipeline::keys constants.
// The filter records its own share first and then broadcasts, also for keys it does not use
// itself.
void ReachabilityFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::PASSEDSIZE) {
        tableBits = *static_cast<const uint32_t*>(value);
        sendTableSize();
        // Returning before the final broadcast keeps the unadjusted size from reaching the stages.
        return;
    }
    if (key == pipeline::keys::SPACEOPT) {
        spaceOptimisation = *static_cast<const uint8_t*>(value);
        // SPACEOPT and PASSEDSIZE may come in either order. If the size came first it is sent
        // again with the new split; otherwise tableBits is still 0 and there is nothing to send
        // yet.
        if (tableBits != 0) {
            sendTableSize();
        }
    }
    if (key == pipeline::keys::STOP) {
        const auto* reason = static_cast<const char*>(value);
        // A null reason still stops the search, since stopped only asks whether a string is
        // present, not what it says.
        stopReason = std::string{reason != nullptr ? reason : ""};
    } else if (key == pipeline::keys::EXPRESSION) {
        // The object must already belong to a shared_ptr, because shared_from_this joins that
        // ownership.
        expression = static_cast<Expression*>(const_cast<void*>(value))->shared_from_this();
    } else if (key == pipeline::keys::REACHEDSTATE) {
        // StopSink sends this right after STOP within the same put, so both are set when the
        // search loop next tests for a stop.
        reachedState = static_cast<SymbolicState*>(const_cast<void*>(value));
        if (reachedState != nullptr && dumpWanted()) {
            dumpState(*reachedState);
        }
    } else if (key == pipeline::keys::MINCOST) {
        if (dumpWanted() && value != nullptr) {
            std::cerr << "cost=" << *static_cast<const int32_t*>(value) << "\n";
        }
    } else if (key == pipeline::keys::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value))->shared_from_this();
    } else if (key == pipeline::keys::CHECKTRACE) {
        // The value is ignored: sending the key switches the check on, and nothing here switches
        // it off again.
        checkTrace = true;
    } else if (key == pipeline::keys::TRACESTORE) {
        traceStore = static_cast<TraceStore*>(const_cast<void*>(value));
        hasTraceStore = value != nullptr;
    } else if (key == pipeline::keys::TARGET_ORDER) {
        targetOrder = true;
    } else if (key == pipeline::keys::JOB) {
        auto* given = static_cast<AbstractJob*>(const_cast<void*>(value));
        job = given != nullptr ? given->shared_from_this() : nullptr;
        // A null job counts as kind 0, which clears all three modes.
        const int32_t kind = job ? job->kind() : 0;
        supMode = kind == 41;
        infMode = kind == 42;
        boundsMode = kind == 43;
    } else if (key == pipeline::keys::STRATEGY) {
        const auto* given = static_cast<const StrategyInterface*>(value);
        // Sending the same strategy again keeps the stored states, so that the reuse phase can
        // still examine them.
        if (given != strategy) {
            strategy = given;
            if (passedWaiting != nullptr) {
                passedWaiting->clear();
            }
        }
    }
    pipeline::broadcastProperty(components, key, value);
}

void ReachabilityFilter::expand(SymbolicState* state)
{
    putWatched(*entry, endMarkerWatch, state);
}

void ReachabilityFilter::dumpState(const SymbolicState& state) const
{
    std::cerr << "Reached:\n";
    state.DiscreteState::print(std::cerr);
    SystemClockAccessor names(*state.getSystem(), &state);
    std::cerr << state.zone.text(names, true) << "\n";
}

// Has three outcomes: the goal stands, the goal stays but is marked unconfirmed, or the goal is
// taken back. Only the last clears stopReason, which is how the loops in put learn whether to go
// on.
void ReachabilityFilter::checkGoalTrace()
{
    if (reachedState == nullptr) {
        return;
    }
    SymbolicState* goal = reachedState;
    // Cleared at once so that a later stop without a goal is not paired with this state.
    reachedState = nullptr;
    std::vector<SymbolicState*> reopen;
    std::vector<SymbolicState*> forget;
    // The replay's paths own the states the two lists name until the
    // passed/waiting list has taken them in.
    PathList reopenPaths;
    PathList restPaths;
    bool stands = true;
    if (traceReplay != nullptr) {
        stands = traceReplay(*this, *goal, reopen, forget);
    } else {
        stands = replayGoal(*this, *goal, reopenPaths, restPaths);
        for (const std::shared_ptr<Path>& path : reopenPaths) {
            if (path->state != nullptr) {
                reopen.push_back(path->state);
            }
        }
        for (const std::shared_ptr<Path>& path : restPaths) {
            if (path->state != nullptr) {
                forget.push_back(path->state);
            }
        }
    }
    if (stands) {
        return;
    }
    if (reopen.empty()) {
        unconfirmedGoal = true;
        return;
    }
    bool progress = false;
    for (SymbolicState* state : reopen) {
        // Results 1 and 3 count as the state lying within an earlier copy. The list grows during
        // the loop, so a state covered by another from the same replay is not cloned either.
        const bool known = std::any_of(reopened.begin(), reopened.end(), [state](const SymbolicState* earlier) {
            const int32_t relation = earlier->relation(*state);
            return relation == 1 || relation == 3;
        });
        if (!known) {
            reopened.push_back(state->clone());
            progress = true;
        }
    }
    if (!progress) {
        unconfirmedGoal = true;
        return;
    }
    // A spurious goal: its state and the paths that led past the real
    // states go, the states where the exact replay failed are explored again.
    passedWaiting->forget(goal);
    // One new state is enough to get here, and then the known ones are queued again too: with
    // three states of which two are known, one is cloned but all three are reopened.
    for (SymbolicState* state : reopen) {
        passedWaiting->reopen(state);
    }
    for (SymbolicState* state : forget) {
        passedWaiting->forget(state);
    }
    stopReason.reset();
    // Null makes the sink release the state it holds. That state is the goal, so this must follow
    // its last use above.
    next->put(nullptr);
}

// Takes over the initial state: it is handed to start, or released if the reuse phase ends the
// search or no start exists. The answer true does not tell whether a goal was found.
bool ReachabilityFilter::put(Successor* initial)
{
    stopReason.reset();
    unconfirmedGoal = false;
    // Releases the copies on every way out, exceptions included, so the next search begins with an
    // empty list.
    struct ReleaseReopened
    {
        std::vector<SymbolicState*>& states;
        ~ReleaseReopened()
        {
            for (SymbolicState* state : states) {
                state->release();
            }
            states.clear();
        }
    } releaseReopened{reopened};
    std::unique_ptr<pipeline::Source<storage::SymbolicStateReference*>> enumeration{
        passedWaiting != nullptr ? passedWaiting->enumerate() : nullptr};
    // Chosen before the initial successor is handed on, because its state may be gone afterwards.
    System& pool = system ? *system : *initial->state->getSystem();

    // Reuse phase: the stored states of an earlier query are re-examined.
    if (enumeration) {
        storage::SymbolicStateReference* reference = nullptr;
        while (!stopped() && enumeration->get(reference)) {
            SymbolicState* state = pool.allocateState();
            reference->read(state);
            // False keeps the stored state in the list; the expansion stage works on the copy just
            // read.
            reference->finish(false);
            expansionStage->put(state);
            if (stopped()) {
                if (!checkTrace) {
                    break;
                }
                checkGoalTrace();
            }
        }
        // A goal among the stored states makes a new search needless.
        if (stopped()) {
            initial->state->release();
            return true;
        }
    }

    // With mark 0 the loop below would drop the initial state from the store on taking it out.
    initial->state->mark = 1;
    if (start != nullptr) {
        start->put(initial);
    } else {
        initial->state->release();
    }

    if (passedWaiting != nullptr) {
        storage::SymbolicStateReference* reference = nullptr;
        while (!stopped() && passedWaiting->get(reference)) {
            SymbolicState* state = pool.allocateState();
            reference->read(state);
            // The mark has to be read after the copy is filled and before expand gives the state
            // away.
            reference->finish(state->mark == 0);
            expand(state);
            if (stopped()) {
                if (!checkTrace) {
                    break;
                }
                checkGoalTrace();
            }
        }
    }
    return true;
}
