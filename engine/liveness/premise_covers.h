#ifndef ZORVEL_ENGINE_LIVENESS_PREMISE_COVERS_H
#define ZORVEL_ENGINE_LIVENESS_PREMISE_COVERS_H

// The states that the reachability search of a leads-to check has stored,
// as start states and covers of its inner search. A stored node's start
// state is the node's state narrowed to the premise and restricted as the
// inner search restricts its start states (LivenessChecker::restrictStart).
//
// As the inner search's widening (DFSStack::Widening), a successor that a
// stored node's zone includes is replaced by that node's start state, when
// it includes the successor too, no stack node stands for that node already
// and no inner passed state stands in the node. Such a start state holds
// valuations that a premise state reaches within the inner search's
// restriction, so a maximal run from it refutes the property as one from
// the successor would; and with no maximal run from it there is none from
// the successor. The node's trace handle goes with it: the trace to it is the
// reachability search's.
//
// The store must not change while its nodes serve (the reachability search
// has ended). Single-threaded.

#include "engine/liveness/dfs_stack.h"
#include "storage/color_set.h"
#include "storage/css.h"
#include "storage/state_keys.h"

#include <memory>

class Expression;
class LivenessChecker;
class System;

class PremiseCovers : public DFSStack::Widening
{
public:
    PremiseCovers(storage::CSS& store, const storage::ColorSet& colors, std::shared_ptr<Expression> premise,
                  LivenessChecker& inner, System& system);

    SymbolicState* widen(const SymbolicState& successor, uint32_t hash, const DFSStack& stack,
                         const void*& cover) override;
    /// The node's start state (a pooled state the caller owns); null when
    /// the premise or the restriction leaves nothing.
    SymbolicState* startOf(const storage::CSS::Node* node);

    storage::CSS& store;
    const storage::ColorSet colors;

private:
    std::shared_ptr<Expression> premise;
    LivenessChecker& inner;
    System& system;
    storage::StateKeys keys;
    storage::StateKeys decoding;
    dbm::fed_t scratch;
};

#endif
