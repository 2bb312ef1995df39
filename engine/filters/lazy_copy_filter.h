#ifndef ZORVEL_ENGINE_FILTERS_LAZY_COPY_FILTER_H
#define ZORVEL_ENGINE_FILTERS_LAZY_COPY_FILTER_H

// Gives each enabled transition of a source state its own copy of the state,
// one copy fewer than there are transitions: every transition is held back
// until the next one (or the end marker) arrives; the held one then goes on
// with a clone, and the last one takes the source state itself. After the
// successors of a state comes one null item; a state without enabled
// transitions is released and nothing at all goes downstream.
//
// Input: the transition filter's items (shared source state, buffer
// transition) ended by an end marker, or null items, which pass as they are.
// Held transitions are interned. A run that ends by an exception drops what
// is held (cleanup, or on the way out of `put`).

#include "pipeline/connectable.h"
#include "pipeline/successor.h"

#include <memory>

class LazyCopyFilter : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    LazyCopyFilter();

    void initialize() override { drop(); }
    void cleanup() override { drop(); }
    bool put(Successor* item) override;

    bool pending() const;

    Edge* const* pendingTransition;
    std::shared_ptr<Expression> pendingGuard;

private:
    void drop();
};

#endif
