#ifndef ZORVEL_ENGINE_FILTERS_PRIORITY_FILTER_H
#define ZORVEL_ENGINE_FILTERS_PRIORITY_FILTER_H

// Channel and process priorities between the transition filter and the
// successor filter. The filter collects the transitions of one source state
// (interned) and, at the state's end marker, passes on each transition that
// no higher-priority transition rules out, each with its own copy of the
// state. When the zone has clocks, a higher-priority rival blocks only where
// its clock guards hold, so a survivor carries a guard (conjunctions of the
// negated guards of its rivals) that confines it to the rest of the zone; a
// blocking successor filter, or a guard evaluated here, applies it.
//
// Priority of a transition over another: the channel-priority relation of the
// System first (channels of the first edges, 0 for none), then the process
// priorities (the sender's for a broadcast, else the largest of its
// processes), compared as unsigned numbers. With a total order (the System's
// flag) the transitions are ranked and passed class by class; without one
// each transition is tested against all others.
//
// Ownership: the end marker's state is the filter's; it goes on with the last
// survivor (partial order without clocks) or back to the pool. After every
// end marker one null item goes downstream. The filter takes over the copying
// of the lazy copy filter, so it replaces the "copy-filter" of models with
// priorities. Blocking terms are built once per transition and run; nothing
// else is allocated per state beyond the clones and the guards of survivors.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

class Edge;
class EvaluationContext;
class Expression;
class SymbolicState;
class System;

class PriorityFilter : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    PriorityFilter();
    ~PriorityFilter() override;

    void initialize() override;
    void cleanup() override;
    /// "verifier:SYSTEM": the System, whose total-order flag is read here.
    void setProperty(const char* key, const void* value) override;
    /// Collects a transition, or resolves the state at its end marker.
    /// Always true.
    bool put(Successor* item) override;

    /// Whether transition a has priority over transition b in the state.
    bool higher(SymbolicState& state, Edge* const* a, Edge* const* b);

    std::deque<Edge* const*> collected;  ///< interned, arrival order
    bool totalOrder = false;
    System* system = nullptr;  ///< not owned

private:
    /// What the priority test reads of one transition in the current state.
    struct Rank
    {
        Edge* const* transition;
        uint32_t channel;   ///< absolute value of the first edge's channel
        uint32_t priority;  ///< the process priority of the transition
        bool broadcast;     ///< the first edge sends on a broadcast channel
    };

    Rank rankOf(EvaluationContext& context, Edge* const* transition) const;
    void rank(SymbolicState& state);
    bool higher(const Rank& a, const Rank& b) const;
    /// The disjunction of the negated clock guards of the transition's edges
    /// (only the sender's for a broadcast).
    const std::shared_ptr<Expression>& blockingTerm(const Rank& rank);
    void resolve(SymbolicState* state);
    void resolvePartial(SymbolicState* state);
    void resolvePartialWithClocks(SymbolicState* state);
    void resolveTotal(SymbolicState* state);
    void resolveTotalWithClocks(SymbolicState* state);
    /// Passes (state, transition, guard) on; the state belongs downstream.
    void emit(SymbolicState* state, Edge* const* transition, const std::shared_ptr<Expression>& guard);

    std::vector<Rank> ranks;
    // By transition; a broadcast sender blocks through its own guard only.
    std::unordered_map<Edge* const*, std::shared_ptr<Expression>> blockingTerms;
    std::unordered_map<Edge* const*, std::shared_ptr<Expression>> senderBlockingTerms;
};

#endif
