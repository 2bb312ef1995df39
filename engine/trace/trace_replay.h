#ifndef ZORVEL_ENGINE_TRACE_TRACE_REPLAY_H
#define ZORVEL_ENGINE_TRACE_TRACE_REPLAY_H

// Replaying a stored trace: from a start state, through the delay and
// successor components of a filter registry (and, on models with priorities
// or guarded broadcast receivers, its transition and copy components), every
// symbolic path that follows the trace's transitions. The front ends show
// such paths as symbolic traces; the reachability checker replays the trace
// of a goal found with over-approximated zones before accepting it.
//
// Each call builds its own components from the registry and deletes them
// before it returns; the pipeline of a running query is not touched. States
// come from the start state's system pool and go back with the paths. A
// trace found under a strategy is replayed under it, so that its delays and
// actions keep to what the strategy allows.

#include "base/exceptions.h"
#include "engine/trace/path.h"

#include <list>
#include <memory>

class Expression;
class FilterConfiguration;
class StrategyInterface;
class SymbolicState;
class Trace;

using PathList = std::list<std::shared_ptr<Path>>;

/// A trace that no path can follow: Bug "Cannot generate the trace".
class TraceReplayFailure : public Bug
{
public:
    TraceReplayFailure(): Bug{"Cannot generate the trace"} {}
    ~TraceReplayFailure() override;
};

/// Fills `paths` (given empty) with the paths that follow the whole trace
/// from a copy of `start`, one path per zone, pruned by inclusion at each
/// step. Without `reopen`, a transition no path can take throws
/// TraceReplayFailure. With it (the reachability checker's trace check),
/// `reopen` receives the paths expanded at the failing step and the replay
/// retries once from their discrete parts with unconstrained zones; the
/// paths that survive that end in `rest`, and `paths` is left empty. With a
/// strategy, delays and controllable transitions are restricted by it.
void followTrace(const FilterConfiguration& registry, const SymbolicState& start, Trace& trace, PathList& paths,
                 PathList* reopen = nullptr, PathList* rest = nullptr, StrategyInterface* strategy = nullptr);

/// followTrace into a fresh list: the first path, or with an expression the
/// first whose last state satisfies it (the state is narrowed to where it
/// does); empty when none.
std::shared_ptr<Path> findTracePath(const FilterConfiguration& registry, const SymbolicState& start, Trace& trace,
                                    Expression* expression = nullptr, PathList* reopen = nullptr,
                                    PathList* rest = nullptr, StrategyInterface* strategy = nullptr);

#endif
