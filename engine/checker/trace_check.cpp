/*
 * Replays a goal's stored trace and, when no exact path confirms it, sorts the replay's states
 * into those to queue again and those to forget. Both lists receive bare pointers, so the paths
 * that own the states move into one list shared by all checks. Each check empties that list first,
 * which ends the life of the states handed out before.
 */
#include "engine/checker/trace_check.h"

#include "engine/reachability/reachability_filter.h"
#include "engine/trace/trace.h"
#include "engine/trace/trace_replay.h"
#include "engine/trace/trace_store.h"
#include "system/expression.h"
#include "system/symbolic_state.h"
#include "system/system.h"

namespace {

/// The paths of the last check, which hold the states handed out.
PathList& heldPaths()
{
    static PathList paths;
    return paths;
}

}  // namespace

bool checkGoalTrace(ReachabilityFilter& filter, SymbolicState& goal, std::vector<SymbolicState*>& reopen,
                    std::vector<SymbolicState*>& forget)
{
    releaseTraceCheck();
    if (filter.traceStore == nullptr || goal.storeHandle < 0) {
        return true;  // nothing to replay: the goal stands
    }
    System& system = filter.system ? *filter.system : *goal.getSystem();
    std::shared_ptr<Trace> trace = filter.traceStore->getTrace(goal.storeHandle);
    SymbolicState* initial = system.initialSymbolicState();
    PathList failing;
    PathList rest;
    std::shared_ptr<Path> found;
    try {
        found = findTracePath(*filter.configuration, *initial, *trace, filter.expression.get(), &failing, &rest);
    } catch (...) {
        // The initial state is released by hand, so both ways out of the replay need it.
        initial->release();
        throw;
    }
    initial->release();
    if (found) {
        return true;
    }
    PathList& held = heldPaths();
    for (const std::shared_ptr<Path>& path : failing) {
        reopen.push_back(path->state);
    }
    for (const std::shared_ptr<Path>& path : rest) {
        forget.push_back(path->state);
    }
    // Splicing moves the list nodes, so the pointers just handed out stay valid when the local
    // lists end.
    held.splice(held.end(), failing);
    held.splice(held.end(), rest);
    return false;
}

void releaseTraceCheck()
{
    heldPaths().clear();
}
