#ifndef ZORVEL_ENGINE_REACHABILITY_REACHABILITY_FILTER_H
#define ZORVEL_ENGINE_REACHABILITY_REACHABILITY_FILTER_H

// One forward symbolic exploration. The filter computes nothing itself: it
// asks the registry for its stages by name, wires them into the chain
//
//   entry (observer, progress) -> transition -> [copy] -> [successor]
//   -> [distance] -> [sorting] -> [trace store] -> [delay] -> [canonize]
//   -> [symmetry] -> [extrapolation] -> passed/waiting list
//   -> [sup | inf | bounds | query] -> downstream sink
//
// (and expansion -> the same result stage), and drives the loop that takes
// states out of the passed/waiting list and feeds them into the entry. Every
// state that is new to the list and passes the result stage reaches the
// downstream sink (a stop sink), which ends the search by sending
// "verifier:STOP" to this filter.
//
// `put` of the initial successor runs the whole search and answers true; the
// filter takes over the successor's state. States come from the System's
// pool and return to it through whichever component drops them; the loop
// keeps nothing per state. A state whose keep flag is 0 is dropped from the
// store as soon as it leaves the waiting list.
//
// Properties (all reach every stage afterwards): "verifier:STOP" (the reason
// text, copied), "verifier:EXPRESSION", "verifier:SYSTEM" and "verifier:JOB"
// (shared references through shared-from-this; the job's kind 41, 42 or 43
// picks the sup, inf or bounds result stage), "verifier:REACHEDSTATE" and
// "verifier:MINCOST" (written to standard error when ZORVEL_DUMP_STATE is
// set), "verifier:CHECKTRACE", "verifier:TRACESTORE", "verifier:TARGET_ORDER",
// and "verifier:STRATEGY" (a changed strategy empties the list).

#include "engine/filters/filter_configuration.h"
#include "engine/filters/pass_through_filters.h"
#include "pipeline/compound_filter.h"
#include "pipeline/observable_filter.h"
#include "pipeline/successor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace storage {
class PassedWaitingList;
}

class AbstractJob;
class Expression;
class ReachabilityBounds;
class ReachabilityInf;
class ReachabilitySup;
class StrategyInterface;
class SymbolicState;
class System;
class TraceStore;

class ReachabilityFilter : public pipeline::CompoundFilter<Successor, Successor>
{
public:
    /// Replays the trace of a goal found with over-approximated zones (the
    /// trace check). True when the trace replays exactly: the goal stands.
    /// Otherwise `reopen` and `forget` hold the states to queue again and to
    /// drop from the list; they stay the replay's. Without one, the trace in
    /// the trace store that ends in the goal is replayed from the initial
    /// state through the registry's components (trace_replay.h).
    using TraceReplay = bool (*)(ReachabilityFilter& filter, SymbolicState& goal, std::vector<SymbolicState*>& reopen,
                                 std::vector<SymbolicState*>& forget);

    explicit ReachabilityFilter(const FilterConfiguration& configuration);

    void initialize() override;
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* initial) override;

    /// Whether a stop is pending (the search loops test this).
    bool stopped() const { return stopReason.has_value(); }
    const std::optional<std::string>& getStopReason() const { return stopReason; }

    // Stages from the registry, each null when the registry makes nothing.
    pipeline::Filter<SymbolicState, SymbolicState>* progressStage = nullptr;
    pipeline::Filter<SymbolicState, Successor>* transitionStage = nullptr;
    pipeline::Filter<Successor, Successor>* copyStage = nullptr;
    pipeline::Filter<Successor, Successor>* successorStage = nullptr;
    pipeline::Filter<Successor, Successor>* distanceStage = nullptr;
    pipeline::Filter<Successor, Successor>* sortingStage = nullptr;
    pipeline::Filter<Successor, Successor>* traceStoreStage = nullptr;
    pipeline::Filter<Successor, Successor>* delayStage = nullptr;
    pipeline::Filter<Successor, Successor>* canonizeStage = nullptr;
    pipeline::Filter<Successor, Successor>* symmetryStage = nullptr;
    pipeline::Filter<Successor, Successor>* extrapolationStage = nullptr;
    storage::PassedWaitingList* passedWaiting = nullptr;
    pipeline::Filter<Successor, Successor>* queryStage = nullptr;
    pipeline::Filter<SymbolicState, Successor>* expansionStage = nullptr;
    // Made by the filter itself.
    ReachabilitySup* supStage = nullptr;
    ReachabilityInf* infStage = nullptr;
    ReachabilityBounds* boundsStage = nullptr;
    pipeline::ObservableFilter* stateObserver = nullptr;

    const FilterConfiguration* configuration;
    pipeline::Sink<SymbolicState>* entry = nullptr;
    std::shared_ptr<System> system;
    std::shared_ptr<AbstractJob> job;
    std::shared_ptr<Expression> expression;
    bool supMode = false;
    bool infMode = false;
    bool boundsMode = false;
    bool checkTrace = false;
    bool targetOrder = false;
    TraceStore* traceStore = nullptr;  ///< not owned
    bool hasTraceStore = false;
    SymbolicState* reachedState = nullptr;  ///< held by the sink
    const StrategyInterface* strategy = nullptr;
    /// The trace check's replay in place of the built-in one.
    TraceReplay traceReplay = nullptr;
    /// Set by a search whose stop stood on a goal the trace check could not
    /// confirm: its trace did not replay and the refinement made no progress.
    bool unconfirmedGoal = false;

private:
    /// After a stop with checkTrace: a spurious goal is taken back and the
    /// stop cleared, so the search goes on.
    void checkGoalTrace();
    void dumpState(const SymbolicState& state) const;

    /// Sends the bit-state table size to the stages: with space
    /// optimisation the expansion stage keeps a bit-state list of its own,
    /// and the two tables share the 2^n bits asked for.
    void sendTableSize();
    /// Expands a state taken from the waiting list. When the expansion
    /// throws before the state's end marker left the transition stage, the
    /// state goes back to its pool.
    void expand(SymbolicState* state);

    std::optional<std::string> stopReason;
    EndMarkerWatch endMarkerWatch;
    uint32_t tableBits = 0;     ///< as asked for; 0 before it is sent
    uint8_t spaceOptimisation = 0;
    pipeline::Sink<Successor>* start = nullptr;  ///< where the initial successor goes
    /// Copies of the states the trace check has queued again during the
    /// running search (owned, released when the search ends). A spurious goal
    /// whose every state to reopen lies within one of them makes no progress:
    /// its stop stands, so the refinement cannot cycle for ever.
    std::vector<SymbolicState*> reopened;
};

#endif
