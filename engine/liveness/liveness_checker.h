#ifndef ZORVEL_ENGINE_LIVENESS_LIVENESS_CHECKER_H
#define ZORVEL_ENGINE_LIVENESS_LIVENESS_CHECKER_H

// The E[] phi search (and A<> psi through E[] not psi): a depth-first
// exploration of the states whose zones are restricted to phi, looking for a
// maximal run that keeps phi: a loop back to a state on the search path that
// can be repeated forever, a state where time diverges, or a state with
// deadlocked valuations. Each witness leaves as a trace_t; the trace stop
// sink behind the checker then sends "verifier:STOP", and the search ends as
// soon as the successor that produced the witness has been handled.
//
// Inside: entry (progress report, or the successor filter when silent) ->
// the registry's "successor-filter-liveness" -> "tracestore-filter" (when a
// trace store is given) -> the delay filter chosen by phi's convexity ->
// "extrapolation-filter" (when registered) -> a While over: the registry's
// "passed-list" (covered states stop here) -> DFSStack -> output; the
// DeadlockDetector -> output; the UnboundednessDetector -> output; and the
// state itself -> "transition-filter-liveness" -> WaitingStack, where every
// enabled transition waits as a pending successor of the state.
//
// The search stack owns the states on it; the waiting stack only names them.
// Backtracking moves finished states into the passed list, which persists
// from one `put` to the next until cleanup (the leads-to checker runs one
// search per start state). Both stacks are empty before and after each
// `put`. All loops are iterative: the depth of the search costs no call
// depth.

#include "pipeline/compound_filter.h"
#include "pipeline/forks.h"
#include "pipeline/successor.h"
#include "engine/trace_handles.h"

#include <cstddef>

class ConvexDelayFilter;
class DeadlockDetector;
class DFSStack;
class FilterConfiguration;
class RestrictedDelayFilter;
class SuccessorToSymbolicStateFilter;
class SymbolicState;
class UnboundednessDetector;
template <class T>
class JobProgressFilter;

namespace storage {
class PassedList;
class WaitingStack;
}  // namespace storage

class LivenessChecker : public pipeline::CompoundFilter<Successor, trace_t>
{
public:
    explicit LivenessChecker(const FilterConfiguration& configuration);
    ~LivenessChecker() override;

    void initialize() override;
    /// Empties both stacks and the passed list; the components are not told.
    void cleanup() override;
    /// Every pair reaches every component first; then "verifier:STOP",
    /// "verifier:EXPRESSION", "verifier:TRACESTORE" and "verifier:SILENT".
    void setProperty(const char* key, const void* value) override;
    /// Runs the whole search from the successor (its state is taken over);
    /// always true.
    bool put(Successor* item) override;
    /// The search of put, given up (both stacks emptied, nothing more
    /// remembered) once it has taken `limit` pending successors: false then.
    /// A `cover` names what the start state's zone stands for (DFSStack); a
    /// `restricted` start state has been through restrictStart already.
    bool search(Successor* item, std::size_t limit, const void* cover = nullptr, bool restricted = false);
    /// The state as a search would start from it: delayed as far as phi
    /// holds and extrapolated, by components of its own; null when nothing
    /// is left (the state is taken over).
    SymbolicState* restrictStart(SymbolicState* state);
    /// Pending successors taken by the searches so far.
    std::size_t taken() const { return taken_; }

    /// The checker as the model checker's registry makes it.
    static pipeline::Filter<Successor, trace_t>* create(const FilterConfiguration& configuration);

    bool silent = false;
    bool stop = false;
    bool hasTraceStore = false;

    storage::PassedList* passedList = nullptr;
    pipeline::Filter<Successor, Successor>* successorStage = nullptr;
    pipeline::Filter<Successor, Successor>* traceStoreStage = nullptr;
    pipeline::Filter<Successor, Successor>* extrapolationStage = nullptr;
    pipeline::Filter<SymbolicState, Successor>* transitionStage = nullptr;

    SuccessorToSymbolicStateFilter* toState = nullptr;
    storage::WaitingStack* waiting = nullptr;
    RestrictedDelayFilter* restrictedDelay = nullptr;
    ConvexDelayFilter* convexDelay = nullptr;
    DFSStack* stack = nullptr;
    DeadlockDetector* deadlockDetector = nullptr;
    UnboundednessDetector* unboundednessDetector = nullptr;
    pipeline::While<Successor>* fork = nullptr;
    JobProgressFilter<Successor>* progress = nullptr;

    pipeline::Filter<Successor, Successor>* delay = nullptr;  ///< the one in use
    pipeline::Sink<Successor>* entry = nullptr;

    // restrictStart's own chain: a delay filter of the kind in use, the
    // registry's extrapolation, and the sink that keeps what comes out.
    RestrictedDelayFilter* startRestrictedDelay = nullptr;
    ConvexDelayFilter* startConvexDelay = nullptr;
    pipeline::Filter<Successor, Successor>* startExtrapolation = nullptr;
    pipeline::Filter<Successor, Successor>* startDelay = nullptr;

private:
    struct Kept : pipeline::Sink<Successor>
    {
        bool put(Successor* item) override
        {
            state = item->state;
            return true;
        }
        SymbolicState* state = nullptr;
    };
    Kept kept;
    std::size_t taken_ = 0;

    /// Both stacks emptied, every state released (a stopped search).
    void abandon();
    /// Every state left on the search stack moved into the passed list.
    void finishAll();
};

#endif
