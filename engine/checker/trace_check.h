#ifndef ZORVEL_ENGINE_CHECKER_TRACE_CHECK_H
#define ZORVEL_ENGINE_CHECKER_TRACE_CHECK_H

// The trace check of a reachability search over convex hulls: a goal found
// with over-approximated zones stands only when its stored trace replays
// exactly from the initial state into a state that satisfies the query.
// Otherwise the exact states at the step where the replay failed are queued
// again and the states reached past it are forgotten.
//
// The states handed back in `reopen` and `forget` stay the replay's; they
// live until the next check or releaseTraceCheck, whichever comes first
// (the search copies what it keeps).

#include <vector>

class ReachabilityFilter;
class SymbolicState;

/// The ReachabilityFilter::TraceReplay hook the model checker installs.
bool checkGoalTrace(ReachabilityFilter& filter, SymbolicState& goal, std::vector<SymbolicState*>& reopen,
                    std::vector<SymbolicState*>& forget);

/// Gives the states of the last check back to their pool; called before the
/// system they belong to goes.
void releaseTraceCheck();

#endif
