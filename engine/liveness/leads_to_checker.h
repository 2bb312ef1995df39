#ifndef ZORVEL_ENGINE_LIVENESS_LEADS_TO_CHECKER_H
#define ZORVEL_ENGINE_LIVENESS_LEADS_TO_CHECKER_H

// p --> q: every reachable state that satisfies p leads, on every maximal
// run, to q. Decided by its negation: the model checker's reachability
// search explores the state space and hands every state that satisfies p
// (the job's sub-expression 0) to an inner liveness checker, which searches
// from it for a maximal run that keeps not q (sub-expression 1). A witness
// goes out as a trace_t; the stop sink behind stops both searches. The inner
// passed list persists from one p-state to the next, so what an earlier
// search explored without a witness is not explored again. The inner
// checker keeps its states in a store of its own ("verifier:COLOR_STATE_SET"
// gives the reachability filter the store and the inner checker a second
// one over the same discrete and zone storages), so that neither search's
// inclusion checks pass over the other's zones. The stores are paired: a
// reachability node that holds an inner passed state stands in for it, and
// the inner store keeps nodes only for states the reachability search has
// not stored (yet).
//
// An inner search that starts while the reachability search goes on meets
// the zones of a discrete state small first, the reachability search
// reaching them larger later, and explores again what they cover. So only
// the first inner searches run at once, as long as they have taken no more
// pending successors than EAGER_SUCCESSORS and one per p-state handed over
// (the one that passes that is given up); the others wait for the end of
// the reachability search and start from the nodes it has stored then, the
// largest zones it has met, with every successor that such a node covers
// widened to it (PremiseCovers); when no inner search has been given up,
// nothing waits and the stored nodes are not searched again. A p-state
// that the reachability search will not keep (space optimisation) is
// searched at once. Where the reachability
// search keeps no store of all it met (sweep-line, bit-state and hull
// lists) and under a strategy, every p-state is searched at once. `starts`
// can ask for either way throughout (ZORVEL_NESTED_LEADS_TO set: every
// p-state at once; ZORVEL_DEFERRED_LEADS_TO: none before the end).
//
// The reachability filter belongs to the model checker; the inner checker is
// this checker's one component. Properties reach both (the expressions are
// taken from the job when "verifier:JOB" arrives).

#include "pipeline/compound_filter.h"
#include "pipeline/successor.h"
#include "engine/trace_handles.h"

#include <cstddef>
#include <memory>

class Expression;
class FilterConfiguration;
class LivenessChecker;
class PremiseCovers;
class System;

namespace storage {
class CSS;
}

class LeadsToChecker : public pipeline::CompoundFilter<Successor, trace_t>
{
public:
    /// Pending successors that the inner searches may take while the
    /// reachability search goes on, besides one per p-state.
    static constexpr std::size_t EAGER_SUCCESSORS = 8192;

    /// When the inner searches start: the first at once and the others at
    /// the end, every one at once, or every one at the end.
    enum class Starts
    {
        Mixed,
        AtOnce,
        AtTheEnd
    };

    LeadsToChecker(pipeline::Filter<Successor, Successor>* reachability, const FilterConfiguration& configuration);
    ~LeadsToChecker() override;

    void initialize() override;
    void cleanup() override;
    void setProperty(const char* key, const void* value) override;
    /// The whole search from the initial successor.
    bool put(Successor* item) override;

    static pipeline::Filter<Successor, trace_t>* create(pipeline::Filter<Successor, Successor>* reachability,
                                                        const FilterConfiguration& configuration);

    pipeline::Filter<Successor, Successor>* reachability;  ///< not owned
    LivenessChecker* inner;
    std::shared_ptr<storage::CSS> innerStore;
    /// Whether the inner nodes are taken at pair size, as the reachability
    /// nodes are with a trace store, so that the two share one node size.
    bool pairNodes = true;
    /// Read at initialize; from the environment by default.
    Starts starts;
    /// The inner searches' allowance while the reachability search goes on
    /// (EAGER_SUCCESSORS unless changed).
    std::size_t eagerSuccessors = EAGER_SUCCESSORS;

private:
    /// Where the reachability search hands its p-states.
    struct Premises : pipeline::Sink<Successor>
    {
        explicit Premises(LeadsToChecker& owner): owner{owner} {}
        bool put(Successor* item) override { return owner.premise(item); }
        LeadsToChecker& owner;
    };

    bool premise(Successor* item);
    /// The inner searches from the reachability search's stored nodes.
    void searchStored();

    Premises premises{*this};
    storage::CSS* outerStore = nullptr;  ///< not owned
    System* system = nullptr;            ///< not owned
    std::shared_ptr<Expression> premiseExpression;
    bool strategy = false;
    bool stopped = false;
    /// Whether the p-states that the reachability store keeps may wait for
    /// the end of its search; of those, whether they are still searched at once.
    bool deferring = false;
    bool eager = true;
    std::size_t handed = 0;
    std::size_t eagerTaken = 0;
    std::unique_ptr<PremiseCovers> covers;
};

#endif
