#ifndef ZORVEL_SYSTEM_NORMALISATION_H
#define ZORVEL_SYSTEM_NORMALISATION_H

// Conjunction of conditions: the clock constraints of a conjunction are
// merged into one ClockExpr (applied to a zone in one step), anything else
// becomes an AndExpr. Long conjunctions and disjunctions (unrolled
// quantifiers, negated constraint lists) are balanced trees, so that no
// evaluation, negation or release recurses once per part. Negations push down to single constraints (the negate
// operations of the clock-expression classes).

#include "system/expression.h"

#include <functional>
#include <memory>
#include <vector>

/// While one lives, long conjunctions and negations call its poll every few
/// thousand parts; a stop request throws from it. Scopes nest; the innermost poll is called.
class NormalisationPoll
{
public:
    explicit NormalisationPoll(std::function<void()> poll);
    ~NormalisationPoll();
    NormalisationPoll(const NormalisationPoll&) = delete;
    NormalisationPoll& operator=(const NormalisationPoll&) = delete;

    /// The poll of the innermost scope, when one lives.
    static void poll();

private:
    std::function<void()> function;
    NormalisationPoll* outer;
};

/// Either side may be null (no condition): the other side is answered.
std::shared_ptr<Expression> conjoin(const std::shared_ptr<Expression>& left, const std::shared_ptr<Expression>& right);

/// The conjunction of the conditions in their order, null ones left out (none
/// left: null). Each run of clock constraints merges into one ClockExpr; the
/// parts form a balanced tree, so that its depth grows with the logarithm of
/// their count. Linear in the number of terms.
std::shared_ptr<Expression> conjoinAll(const std::vector<std::shared_ptr<Expression>>& conditions);

/// The disjunction of the conditions in their order as a balanced tree of
/// OrExpr, null ones left out (none left: null).
std::shared_ptr<Expression> disjoinAll(const std::vector<std::shared_ptr<Expression>>& conditions);

#endif
