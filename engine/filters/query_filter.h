#ifndef ZORVEL_ENGINE_FILTERS_QUERY_FILTER_H
#define ZORVEL_ENGINE_FILTERS_QUERY_FILTER_H

// Passes on the successors whose state satisfies the query expression
// ("verifier:EXPRESSION", held by a shared reference). The evaluation narrows
// the zone to the valuations that satisfy the expression's clock
// constraints; a state that satisfies nothing is released.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"

#include <memory>

class Expression;

class QueryFilter : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* item) override;

    std::shared_ptr<Expression> expression;
};

#endif
