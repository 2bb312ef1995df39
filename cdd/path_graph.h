#ifndef ZORVEL_CDD_PATH_GRAPH_H
#define ZORVEL_CDD_PATH_GRAPH_H

// The constraint store of pruning: the constraints x_i - x_j within b met on
// the current path of a diagram, with potentials that satisfy them while the
// store is satisfiable.
//
// A bound b weighs (b >> 1, 1 when strict): a value and a strictness count,
// ordered by value and, at equal values, a larger count first. Potentials p
// satisfy (i, j, b) when p(j) <= p(i) + weight(b). The store is satisfiable
// exactly when no cycle of constraints has a negative value, or value 0 with
// a strict constraint on it. Pushes cost O(1) and queue the source clock
// when the new constraint is violated; a check relaxes from the queued
// clocks only (first in, first out, with subtree removal), and after a
// failure it keeps the potentials and queues every clock with a violated
// constraint, so that a check after the offending pop repairs them.
// Pushes and pops nest like a stack per source clock; at most n - 1
// constraints per clock are stored at once. Arrays are sized at
// construction (O(n^2)); no operation allocates.

#include "dbm/bound.h"

#include <cstdint>
#include <vector>

class cdd_path_graph
{
public:
    /// The empty store over n clocks (reference clock included), every
    /// potential (0, 0).
    explicit cdd_path_graph(uint32_t n);

    uint32_t clocks() const { return n_; }

    struct Weight
    {
        int64_t value;
        int32_t strict;
    };

private:
    friend void cdd_path_push(cdd_path_graph& g, uint32_t i, uint32_t j, dbm::raw_bound_t b);
    friend void cdd_path_pop(cdd_path_graph& g, uint32_t i);
    friend bool cdd_path_consistent(cdd_path_graph& g);

    struct Slot
    {
        uint32_t target;
        dbm::raw_bound_t bound;
    };

    bool violated(uint32_t from, const Slot& s) const;
    void append(uint32_t c);
    void unlink(uint32_t c);
    void queueViolatedClocks();

    uint32_t n_;
    std::vector<Weight> potential_;
    std::vector<uint32_t> count_;
    std::vector<Slot> slots_;  ///< n - 1 per clock
    std::vector<uint32_t> next_;  ///< work list, sentinel n
    std::vector<uint32_t> previous_;
    std::vector<uint8_t> queued_;
    std::vector<uint32_t> threadNext_;  ///< preorder thread of the shortest-path tree
    std::vector<uint32_t> threadPrevious_;
    std::vector<uint32_t> depth_;
};

/// Stores x_i - x_j within b (i != j, b finite).
void cdd_path_push(cdd_path_graph& g, uint32_t i, uint32_t j, dbm::raw_bound_t b);
/// Forgets the constraint stored last from clock i.
void cdd_path_pop(cdd_path_graph& g, uint32_t i);
/// Whether the stored constraints are satisfiable.
bool cdd_path_consistent(cdd_path_graph& g);

#endif
