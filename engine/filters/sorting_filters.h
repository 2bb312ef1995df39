#ifndef ZORVEL_ENGINE_FILTERS_SORTING_FILTERS_H
#define ZORVEL_ENGINE_FILTERS_SORTING_FILTERS_H

// Successor orders of the randomised depth-first searches. A sorting filter
// holds back every successor of the current source state and releases them,
// reordered, when the observable filter at the head of the chain reports
// through `after` that the chain has finished with the state (the filter is
// that filter's observer). `put` never passes anything on; the held items own
// their states until they go downstream.
//
// RandomSortingFilter shuffles with the C library's rand (one draw per
// position from the second on, none for a single successor), so a seeded run
// repeats. CostSortingFilter orders by the cost function of "verifier:PRUNING"
// (a `const storage::StateFunction*`; no function: every cost 0), ties broken
// by a rand draw taken before the cost, and releases the most expensive
// first, so the cheapest successor is the top of the waiting stack.
//
// A run that ends by an exception gives the held states back to the pool
// (cleanup, or on the way out of `after`).

#include "pipeline/connectable.h"
#include "pipeline/observable_filter.h"
#include "pipeline/successor.h"
#include "storage/state_order.h"

#include <cstdint>
#include <vector>

class SortingFilter : public pipeline::AbstractFilter<Successor, Successor>, public pipeline::ObservableFilter::Observer
{
public:
    /// Releases whatever a failed run left held.
    void cleanup() override { drop(); }
    /// Releases the held successors downstream in the filter's order.
    bool after(bool result) override = 0;

protected:
    virtual void drop() = 0;
};

class RandomSortingFilter : public SortingFilter
{
public:
    ~RandomSortingFilter() override;

    /// Holds the item; true.
    bool put(Successor* item) override;
    /// Shuffles and passes on what is held; true.
    bool after(bool result) override;

    std::vector<Successor> pending;

protected:
    void drop() override;
};

class CostSortingFilter : public SortingFilter
{
public:
    struct Entry
    {
        int32_t cost;
        uint32_t tie;
        Successor successor;
    };

    ~CostSortingFilter() override;

    void setProperty(const char* key, const void* value) override;
    /// Draws the tie, computes the cost, holds the item; true.
    bool put(Successor* item) override;
    /// Passes on what is held, most expensive first; answers `result`.
    bool after(bool result) override;

    storage::StateFunction costFunction;  ///< a copy; empty: every cost is 0
    std::vector<Entry> pending;

protected:
    void drop() override;
};

#endif
