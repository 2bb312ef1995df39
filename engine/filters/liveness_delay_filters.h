#ifndef ZORVEL_ENGINE_FILTERS_LIVENESS_DELAY_FILTERS_H
#define ZORVEL_ENGINE_FILTERS_LIVENESS_DELAY_FILTERS_H

// The delay steps of the liveness search for E[] phi: time passes in each
// successor only as far as phi keeps holding. Both narrow the entry zone to
// phi, let time pass unless a location is urgent or committed or an urgent
// synchronisation is enabled (with a strategy: as far as it allows), keep
// what phi allows and narrow to the invariants.
//
// ConvexDelayFilter is exact for a phi that denotes one zone per discrete
// state: the delayed zone intersected with phi. RestrictedDelayFilter takes
// any phi: from each delayed zone it keeps the valuations of phi that no
// valuation of not-phi in the same zone precedes by waiting.
//
// phi comes from "verifier:EXPRESSION" (held by a shared reference, so the
// expression must be owned by a shared pointer; std::bad_weak_ptr
// otherwise); the restricted filter also keeps phi's negation. A strategy
// ("verifier:STRATEGY") that cannot restrict zones is refused with
// UnstableZoneStrategyUnsupported. Both take the successor's state over:
// they pass it on or release it; an evaluation error releases it too.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"

#include <memory>

class Expression;
class StrategyInterface;

class ConvexDelayFilter : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* item) override;

    std::shared_ptr<Expression> expression;
    StrategyInterface* strategy = nullptr;  ///< not owned
};

class RestrictedDelayFilter : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* item) override;

    std::shared_ptr<Expression> expression;
    std::shared_ptr<Expression> negation;
    StrategyInterface* strategy = nullptr;  ///< not owned
};

/// The value of "verifier:STRATEGY"; UnstableZoneStrategyUnsupported when the
/// strategy cannot restrict zones (the caller has stored it already).
StrategyInterface* strategyOf(const void* value);
void requireZoneStrategy(StrategyInterface* strategy);

#endif
