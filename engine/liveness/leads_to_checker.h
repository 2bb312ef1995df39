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
// The reachability filter belongs to the model checker; the inner checker is
// this checker's one component. Properties reach both (the expressions are
// taken from the job when "verifier:JOB" arrives).

#include "pipeline/compound_filter.h"
#include "pipeline/successor.h"
#include "engine/trace_handles.h"

#include <memory>

class FilterConfiguration;
class LivenessChecker;

namespace storage {
class CSS;
}

class LeadsToChecker : public pipeline::CompoundFilter<Successor, trace_t>
{
public:
    LeadsToChecker(pipeline::Filter<Successor, Successor>* reachability, const FilterConfiguration& configuration);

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
};

#endif
