#ifndef ZORVEL_GAMES_ATL_FILTER_H
#define ZORVEL_GAMES_ATL_FILTER_H

// The ATL engine: a network that checks one normal-form formula from a
// symbolic initial state. Forward, the dependency generator expands a node
// into the nodes of its operands in the same state and, through the
// registry's successor chain, into one node per successor; backward, the
// update filter recomputes a node's sat (and unsat) sets from its
// dependencies and queues its parents when they grew. The update list always
// goes first; negations are decided level by level. The verdict is whether
// the root's sat holds at the origin of some zone. Nodes and their sets stay
// in the storage for the next query of the same checker.
//
// Switches (presence): ZORVEL_ATL_EXPLORE_STRAT and ZORVEL_ATL_UPDATE_STRAT
// (list kinds, their value read), ZORVEL_ATL_DELAY (successors are delayed
// and nodes told apart by their zones), ZORVEL_ATL_NO_MERGE (only equal
// zones are reused), ZORVEL_ATL_NO_UNSAT (sat sets only), ZORVEL_ATL_DEBUG
// (trace lines on standard output).

#include "dbm/fed.h"
#include "engine/filters/filter_configuration.h"
#include "engine/filters/pass_through_filters.h"
#include "pipeline/compound_filter.h"
#include "pipeline/successor.h"
#include "pipeline/telemetry.h"
#include "games/atl_node_storage.h"
#include "games/atl_waiting_lists.h"
#include "model/document/expression.h"

#include <memory>
#include <utility>
#include <vector>

class AbstractJob;
class Expression;
class SymbolicState;
class System;

namespace atl {

using PredicateList = std::vector<std::pair<QUILL::expression_t, std::shared_ptr<Expression>>>;

/// Whether ZORVEL_ATL_DEBUG was set at program start.
bool debugEnabled();

class AtlConnectDependencyFilter;
class SuccessorToDependencyFilter;

/// Expands new nodes: operand nodes first, then the successors.
class DependencyGenFilter : public pipeline::AbstractFilter<AtlNode, SymbolicState>, public AbstractTelemetryProvider
{
public:
    DependencyGenFilter(AtlNodeStorage* storage, AtlWaitingList* updateList);
    void initialize() override { nodesExplored = 0; }
    void setProperty(const char* key, const void* value) override;
    bool put(AtlNode* node) override;
    uint32_t getValue(int32_t id) override;

    System* system{nullptr};
    AtlNodeStorage* nodeStorage;
    AtlWaitingList* updateList;
    uint32_t nodesExplored{0};
    AtlConnectDependencyFilter* connector{nullptr};
    SuccessorToDependencyFilter* successorConverter{nullptr};
    pipeline::Sink<Successor>* chainEntry{nullptr};
    /// Right after the transition stage: until the end marker of a state's
    /// successors has passed it, the state is this filter's to release.
    EndMarkerWatch* endMarker{nullptr};

private:
    void addOperandDependency(AtlNode* node, std::size_t operand);
    void expandFreeze(AtlNode* node);
};

/// Turns a successor into a dependency on the node of the formula that must
/// hold there; the first item of a query makes the root.
class SuccessorToDependencyFilter : public pipeline::AbstractFilter<Successor, dependency_t>,
                                    public AbstractTelemetryProvider
{
public:
    explicit SuccessorToDependencyFilter(AtlNodeStorage* storage): nodeStorage(storage) {}
    void initialize() override { successorsGenerated = 0; }
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* item) override;
    uint32_t getValue(int32_t id) override;

    AtlNodeStorage* nodeStorage;
    AtlNode* source{nullptr};
    bool rootMode{false};
    QUILL::expression_t formula;
    uint32_t successorsGenerated{0};
};

/// Records a dependency in both nodes and schedules new nodes for expansion
/// and the depending node for an update when the other node holds somewhere.
class AtlConnectDependencyFilter : public pipeline::AbstractFilter<dependency_t, AtlNode>,
                                   public AbstractTelemetryProvider
{
public:
    AtlConnectDependencyFilter(AtlWaitingList* exploreList, AtlWaitingList* updateList):
        exploreList(exploreList),
        updateList(updateList)
    {
    }
    void initialize() override { dependencies = 0; }
    void setProperty(const char* key, const void* value) override;
    bool put(dependency_t* item) override;
    uint32_t getValue(int32_t id) override;

    AtlNode* source{nullptr};
    bool rootMode{false};
    AtlWaitingList* exploreList;
    AtlWaitingList* updateList;
    uint32_t dependencies{0};
};

/// The backward update; `WithUnsat` also keeps where formulas surely fail.
template <bool WithUnsat>
class AtlUpdateFilter : public pipeline::Sink<AtlNode>, public AbstractTelemetryProvider
{
public:
    AtlUpdateFilter(const PredicateList* predicates, AtlNodeStorage* storage, AtlWaitingList* updateList):
        predicates(predicates),
        nodeStorage(storage),
        updateList(updateList)
    {
    }
    ~AtlUpdateFilter() override;
    void initialize() override { backwardPropagations = 0; }
    void setProperty(const char* key, const void* value) override;
    /// 0 when the node was up to date or decided, else 1.
    bool put(AtlNode* node) override;
    uint32_t getValue(int32_t id) override;

    const PredicateList* predicates;
    AtlNodeStorage* nodeStorage;
    AtlWaitingList* updateList;
    SymbolicState* scratchState{nullptr};
    uint32_t backwardPropagations{0};

private:
    bool updatePredicate(AtlNode* n);
    bool updateAnd(AtlNode* n);
    bool updateOr(AtlNode* n);
    bool updateNot(AtlNode* n, bool ready);
    bool updateFreeze(AtlNode* n);
    bool updatePath(AtlNode* n, std::size_t k, bool coalition);
    struct StepResult
    {
        dbm::fed_t r;
        dbm::fed_t ru;
    };
    StepResult coalitionStep(AtlNode* n, const dbm::fed_t& allowed, const dbm::fed_t& phiU, const dbm::fed_t& t,
                             const dbm::fed_t& tu, std::size_t k);
    StepResult opponentStep(AtlNode* n, const dbm::fed_t& allowed, const dbm::fed_t& phiU, const dbm::fed_t& t,
                            const dbm::fed_t& tu, std::size_t k);
    dbm::fed_t predecessor(Edge* const* t, const dbm::fed_t& x);
    dbm::fed_t forced(Edge* const* t, const dbm::fed_t& x, bool timed);
    void closeUpdate(AtlNode* n, bool changed);
};

extern template class AtlUpdateFilter<true>;
extern template class AtlUpdateFilter<false>;

class AtlFilter : public pipeline::CompoundFilter<SymbolicState, bool>
{
public:
    AtlFilter(const FilterConfiguration& configuration, const PredicateList* predicates);
    ~AtlFilter() override;

    void setProperty(const char* key, const void* value) override;
    void initialize() override;
    /// Checks the formula from the state (taken over): 1 satisfied, 0 not.
    /// An interruption ends the run early; `stopped` then tells so.
    bool put(SymbolicState* state) override;

    System* system{nullptr};
    QUILL::expression_t formula;
    bool stopped{false};
    AtlNodeStorage* nodeStorage{nullptr};

private:
    bool rootHoldsAtOrigin(const dbm::fed_t& set) const { return set.someZoneStartsAtZero(); }

    DependencyGenFilter* dependencyGenerator{nullptr};
    pipeline::Filter<SymbolicState, Successor>* transitionFilter{nullptr};
    pipeline::Filter<Successor, Successor>* successorFilter{nullptr};
    pipeline::Filter<Successor, Successor>* delayFilter{nullptr};
    pipeline::Filter<Successor, Successor>* extrapolationFilter{nullptr};
    pipeline::Filter<Successor, Successor>* expandFilter{nullptr};
    pipeline::Filter<Successor, Successor>* copyFilter{nullptr};
    EndMarkerWatch endMarkerWatch;
    SuccessorToDependencyFilter* successorConverter{nullptr};
    AtlConnectDependencyFilter* connector{nullptr};
    pipeline::Sink<AtlNode>* updateFilter{nullptr};
    pipeline::Sink<Successor>* chainEntry{nullptr};
    std::unique_ptr<AtlWaitingList> exploreList;
    std::unique_ptr<AtlWaitingList> updateList;
    std::shared_ptr<AbstractJob> job;
    bool silent{true};
};

}  // namespace atl

#endif
