#ifndef ZORVEL_ENGINE_FILTERS_PASS_THROUGH_FILTERS_H
#define ZORVEL_ENGINE_FILTERS_PASS_THROUGH_FILTERS_H

// Small links of the symbolic chains that decide nothing:
// - CanonizeZoneFilter passes every successor on unchanged (zones are kept
//   canonical by every operation, so there is nothing to do).
// - SuccessorToSymbolicStateFilter passes the state of each successor on and
//   drops its transition and guard.
// - EndMarkerWatch passes successors on and notes when the end marker (the
//   item without a transition) of the state being expanded went by: until
//   then that state is nobody's but the expanding component's.
// - CopySource remembers each state put into it and passes a clone on;
//   RestoreSource, bound to a CopySource, releases the state of each item and
//   puts the remembered state in its place, so the chain between them works
//   on a clone and hands the remembered state on. RestoreSource answers a
//   null item with true and passes nothing.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"

class SymbolicState;

class CanonizeZoneFilter : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    bool put(Successor* item) override { return next->put(item); }
};

class SuccessorToSymbolicStateFilter : public pipeline::AbstractFilter<Successor, SymbolicState>
{
public:
    bool put(Successor* item) override { return next->put(item->state); }
};

class EndMarkerWatch : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    bool put(Successor* item) override
    {
        if (item != nullptr && item->transition[0] == nullptr) {
            seen = true;
        }
        return next->put(item);
    }

    bool seen = false;
};

/// Feeds the state to a transition stage whose successors pass `watch`.
/// Until the end marker of the state's successors has passed the watch the
/// state is the caller's: a failure before that gives it back to its pool.
bool putWatched(pipeline::Sink<SymbolicState>& stage, EndMarkerWatch& watch, SymbolicState* state);

class CopySource : public pipeline::AbstractFilter<SymbolicState, SymbolicState>
{
public:
    bool put(SymbolicState* state) override;

    SymbolicState* remembered = nullptr;  ///< not owned
};

class RestoreSource : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    explicit RestoreSource(CopySource* source = nullptr): source{source} {}
    bool put(Successor* item) override;

    CopySource* source;
};

#endif
