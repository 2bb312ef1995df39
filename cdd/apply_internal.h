#ifndef ZORVEL_CDD_APPLY_INTERNAL_H
#define ZORVEL_CDD_APPLY_INTERNAL_H

// Helpers of apply shared with the pruning forms (internal).

#include "cdd/package.h"

namespace cdd::detail {

/// The intervals of one operand at a clock level: its own pairs (negation
/// applied) when it tests the level, else itself on the whole line.
class IntervalList
{
public:
    IntervalList(cdd_ref r, uint32_t top)
    {
        cdd_node* n = nodeOf(r);
        if (!isLeafNode(n) && levelOf(n) == top) {
            pairs_ = clockPairs(n);
            negation_ = negationOf(r);
        } else {
            whole_ = cdd_pair{r, dbm::RAW_INF, 0};
            pairs_ = &whole_;
        }
    }
    IntervalList(const IntervalList&) = delete;
    IntervalList& operator=(const IntervalList&) = delete;

    cdd_ref child() const { return withNegation(pairs_[index_].child, negation_); }
    dbm::raw_bound_t bound() const { return pairs_[index_].bound; }
    /// Moves on when the current interval ends at b.
    void advanceAt(dbm::raw_bound_t b)
    {
        if (pairs_[index_].bound == b) {
            ++index_;
        }
    }

private:
    const cdd_pair* pairs_;
    uintptr_t negation_ = 0;
    uint32_t index_ = 0;
    cdd_pair whole_{};
};

/// The children of one operand at a boolean level (negation applied).
inline void boolBranches(cdd_ref r, uint32_t top, cdd_ref& low, cdd_ref& high)
{
    cdd_node* n = nodeOf(r);
    if (!isLeafNode(n) && levelOf(n) == top) {
        low = withNegation(boolChildren(n)[0], negationOf(r));
        high = withNegation(boolChildren(n)[1], negationOf(r));
    } else {
        low = high = r;
    }
}

/// The top level of two operands: the smaller level number.
inline uint32_t topLevel(cdd_ref a, cdd_ref b)
{
    const uint32_t la = levelOf(nodeOf(a));
    const uint32_t lb = levelOf(nodeOf(b));
    return la < lb ? la : lb;
}

/// Builds the clock node of the pairs pushed from base on, with the
/// negation normalised (the first child not negated), gives back the count
/// taken on every pushed child and restores the work stack. Null when the
/// node would be too wide.
cdd_ref buildPushed(uint32_t level, std::size_t base);

/// Gives back the counts of the pushed children and restores the stack.
void dropPushed(std::size_t base);

/// Reports two different extra terminals meeting in an operation.
void reportTerminalClash(int operation);

/// The apply cache entry of (smaller, larger, operation), or null.
inline cdd_ref lookupApply(cdd_ref smaller, cdd_ref larger, int operation)
{
    ++package.applyLookups;
    const ApplyEntry& e = package.applyCache[applySlot(smaller, larger, operation)];
    if (e.smaller == smaller && e.larger == larger && e.operation == operation && e.result != nullptr) {
        ++package.applyHits;
        return e.result;
    }
    return nullptr;
}

}  // namespace cdd::detail

#endif
