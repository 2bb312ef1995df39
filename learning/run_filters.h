#ifndef ZORVEL_LEARNING_RUN_FILTERS_H
#define ZORVEL_LEARNING_RUN_FILTERS_H

// Run filters: the selection of the samples (point, action, value) of good
// runs that a cloud of one discrete state learns from. Samples are offered one
// by one with `add`; `finish` makes the final selection after a batch; the
// clouds read `samples`. Entries share the point arrays they were offered.
//
// "Better" is the smaller value when minimising, else the greater one. A value
// that is not a number is worse than every number under both senses, so it
// is never kept in place of a number and orders are strict weak orders.

#include "learning/value_vector.h"

#include <cstdint>
#include <vector>

class Edge;

struct FilterEntry
{
    ValueVector point;
    const Edge* edge = nullptr;  ///< the action taken; null for waiting
    double value = 0;
};

class FilterBase
{
public:
    virtual ~FilterBase();
    virtual void finish(uint64_t capacity, bool minimise) = 0;
    virtual void add(const ValueVector& point, const Edge* edge, double value, uint64_t capacity, bool minimise) = 0;
    virtual const std::vector<FilterEntry>& samples() const = 0;
};

/// Whether a is strictly better than b (NaN is worse than every number).
bool betterValue(double a, double b, bool minimise);

/// Keeps the best samples by value, at most the capacity, sorted best first;
/// among equal values the newest stands first. `finish` keeps at most half
/// (rounded down) of all samples offered. O(log n + n) per offer.
class HeapFilter : public FilterBase
{
public:
    void finish(uint64_t capacity, bool minimise) override;
    void add(const ValueVector& point, const Edge* edge, double value, uint64_t capacity, bool minimise) override;
    const std::vector<FilterEntry>& samples() const override { return entries; }

    uint64_t offeredCount() const { return offered; }

protected:
    std::vector<FilterEntry> entries;
    uint64_t offered = 0;
};

/// Keeps every sample until `finish`, which ranks them by a dominance sweep
/// over their points, turns their values into relative ones (0 on the front,
/// else the distance from the best value among the entry and the front entries
/// that dominate it) and keeps the best up to the capacity. O(n^2) in finish.
class SweepFilter : public FilterBase
{
public:
    void finish(uint64_t capacity, bool minimise) override;
    void add(const ValueVector& point, const Edge* edge, double value, uint64_t capacity, bool minimise) override;
    const std::vector<FilterEntry>& samples() const override { return entries; }

protected:
    std::vector<FilterEntry> entries;
};

/// The sweep's order: longer points first, then ascending by coordinates
/// (NaN after every number, two NaNs equal), then the better value first.
/// A strict weak order for all inputs.
bool sweepOrder(const FilterEntry& a, const FilterEntry& b, bool minimise);

#endif
