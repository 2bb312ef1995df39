/*
 * Negates conditions and joins lists of them into expression trees. Negation swaps the connective
 * and passes down to the clock terms, each of which becomes the reversed inequality. When
 * conditions are conjoined, neighbouring clock constraints merge into one ClockExpr, while the
 * remaining parts hang in balanced trees. Long loops call the innermost NormalisationPoll, so a
 * caller can install a function that runs in between.
 */
#include "system/normalisation.h"

#include "system/basic_expressions.h"
#include "system/clock_expressions.h"

// Uses that x_i - x_j <= b fails exactly when x_j - x_i < -b: the clocks swap, the bound changes
// sign and strictness flips. A range of 2 to 5 becomes -5 to -2, so each new end comes from the
// opposite old one.
ClockTerm ClockTerm::negate() const
{
    ClockTerm negated;
    negated.i = j;
    negated.j = i;
    negated.bound = std::make_shared<Product>(std::make_shared<Constant>(-1), bound);
    negated.strict = strict != 0 ? 0 : 1;
    negated.clocksI = clocksJ;
    negated.clocksJ = clocksI;
    // -lo and -hi of the smallest int32 wrap onto themselves instead of overflowing.
    negated.rangeLow = static_cast<int32_t>(0u - static_cast<uint32_t>(rangeHigh));
    negated.rangeHigh = static_cast<int32_t>(0u - static_cast<uint32_t>(rangeLow));
    negated.readIntervals = readIntervals;
    return negated;
}

namespace {

/// The parts from `first` to before `last` (at least one) as a balanced tree;
/// the left half takes the middle part, so that three parts nest as
/// ((a, b), c).
template <typename Connective>
std::shared_ptr<Expression> balanced(const std::vector<std::shared_ptr<Expression>>& parts, std::size_t first,
                                     std::size_t last)
{
    if (last - first == 1) {
        return parts[first];
    }
    // Halving keeps the depth logarithmic; five parts split into three and two.
    const std::size_t middle = first + (last - first + 1) / 2;
    return std::make_shared<Connective>(balanced<Connective>(parts, first, middle),
                                        balanced<Connective>(parts, middle, last));
}

template <typename Connective>
std::shared_ptr<Expression> balancedOrNull(const std::vector<std::shared_ptr<Expression>>& parts)
{
    return parts.empty() ? nullptr : balanced<Connective>(parts, 0, parts.size());
}

}  // namespace

std::shared_ptr<Expression> ClockExpr::negate()
{
    if (terms.empty()) {
        // The empty conjunction is true; its negation holds nowhere.
        return std::make_shared<NotExpression>(std::make_shared<Constant>(1));
    }
    // A conjunction fails when one of its terms does, hence one ClockExpr per negated term, joined
    // by OrExpr.
    std::vector<std::shared_ptr<Expression>> negated;
    negated.reserve(terms.size());
    for (const ClockTerm& term : terms) {
        negated.push_back(std::make_shared<ClockExpr>(term.negate()));
    }
    return balancedOrNull<OrExpr>(negated);
}

namespace {
// Head of a chain linked through outer. It is one plain global, so polls must be destroyed in the
// reverse order of their creation.
NormalisationPoll* innermostPoll = nullptr;
}  // namespace

NormalisationPoll::NormalisationPoll(std::function<void()> poll): function{std::move(poll)}, outer{innermostPoll}
{
    innermostPoll = this;
}

NormalisationPoll::~NormalisationPoll()
{
    innermostPoll = outer;
}

void NormalisationPoll::poll()
{
    // Only the innermost function runs; if it is empty, the outer ones are not tried.
    if (innermostPoll != nullptr && innermostPoll->function) {
        innermostPoll->function();
    }
}

namespace {

/// The parts under a tree of one connective, in order, and each negated from
/// the last to the first (the order of nested negations).
template <typename Connective>
std::vector<std::shared_ptr<Expression>> negatedParts(const std::shared_ptr<Expression>& left,
                                                      const std::shared_ptr<Expression>& right)
{
    std::vector<std::shared_ptr<Expression>> parts;
    // An explicit stack, so a deep tree of one connective does not use up the call stack. The
    // right side goes in first because the last entry is taken first, which yields the parts from
    // left to right.
    std::vector<const std::shared_ptr<Expression>*> pending{&right, &left};
    while (!pending.empty()) {
        const std::shared_ptr<Expression>& e = *pending.back();
        pending.pop_back();
        if (const auto* inner = dynamic_cast<const Connective*>(e.get())) {
            pending.push_back(&inner->getRight());
            pending.push_back(&inner->getLeft());
        } else {
            parts.push_back(e);
        }
    }
    for (std::size_t k = parts.size(); k-- > 0;) {
        // Index 0 satisfies this too, so a short list still polls once.
        if (k % 4096 == 0) {
            NormalisationPoll::poll();
        }
        parts[k] = parts[k]->negate();
    }
    return parts;
}

}  // namespace

std::shared_ptr<Expression> AndExpr::negate()
{
    return disjoinAll(negatedParts<AndExpr>(left, right));
}

std::shared_ptr<Expression> OrExpr::negate()
{
    return conjoinAll(negatedParts<OrExpr>(left, right));
}

std::shared_ptr<Expression> conjoin(const std::shared_ptr<Expression>& left, const std::shared_ptr<Expression>& right)
{
    if (!left) {
        return right;
    }
    if (!right) {
        return left;
    }
    auto* a = dynamic_cast<ClockExpr*>(left.get());
    auto* b = dynamic_cast<ClockExpr*>(right.get());
    if (a != nullptr && b != nullptr) {
        // The left terms come first, and the flags are taken from the left operand only.
        std::vector<ClockTerm> terms = a->getTerms();
        terms.insert(terms.end(), b->getTerms().begin(), b->getTerms().end());
        auto merged = std::make_shared<ClockExpr>(std::move(terms));
        merged->copyFlagsFrom(*left);
        return merged;
    }
    return std::make_shared<AndExpr>(left, right);
}

std::shared_ptr<Expression> conjoinAll(const std::vector<std::shared_ptr<Expression>>& conditions)
{
    std::vector<std::shared_ptr<Expression>> parts;
    // The run of clock constraints at the end of the parts: its first
    // expression and all its terms.
    std::size_t runLength = 0;
    std::vector<ClockTerm> runTerms;
    const auto endRun = [&] {
        if (runLength > 1) {
            auto merged = std::make_shared<ClockExpr>(std::move(runTerms));
            // parts.back() is still the first constraint of the run and supplies the flags. A run
            // of one keeps its original object.
            merged->copyFlagsFrom(*parts.back());
            parts.back() = std::move(merged);
        }
        runLength = 0;
        runTerms.clear();
    };
    for (std::size_t k = 0; k < conditions.size(); ++k) {
        if (k % 4096 == 4095) {
            NormalisationPoll::poll();
        }
        const std::shared_ptr<Expression>& condition = conditions[k];
        // A null condition is skipped without ending the run.
        if (!condition) {
            continue;
        }
        const auto* constraints = dynamic_cast<const ClockExpr*>(condition.get());
        if (constraints == nullptr) {
            // Must come before the push, since endRun replaces the last part. Clock constraints A
            // and B, another condition c and a clock constraint D give the parts AB, c, D.
            endRun();
            parts.push_back(condition);
            continue;
        }
        if (runLength == 0) {
            parts.push_back(condition);
        }
        ++runLength;
        runTerms.insert(runTerms.end(), constraints->getTerms().begin(), constraints->getTerms().end());
    }
    endRun();
    return balancedOrNull<AndExpr>(parts);
}

std::shared_ptr<Expression> disjoinAll(const std::vector<std::shared_ptr<Expression>>& conditions)
{
    std::vector<std::shared_ptr<Expression>> parts;
    parts.reserve(conditions.size());
    for (const std::shared_ptr<Expression>& condition : conditions) {
        // Clock constraints stay separate here, as the terms of one ClockExpr form a conjunction.
        // If each condition is null, the result is null.
        if (condition) {
            parts.push_back(condition);
        }
    }
    return balancedOrNull<OrExpr>(parts);
}
