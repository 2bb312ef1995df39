#include "system/normalisation.h"

#include "system/basic_expressions.h"
#include "system/clock_expressions.h"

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

std::shared_ptr<Expression> ClockExpr::negate()
{
    if (terms.empty()) {
        // The empty conjunction is true; its negation holds nowhere.
        return std::make_shared<NotExpression>(std::make_shared<Constant>(1));
    }
    std::shared_ptr<Expression> result = std::make_shared<ClockExpr>(terms.front().negate());
    for (std::size_t k = 1; k < terms.size(); ++k) {
        result = std::make_shared<OrExpr>(result, std::make_shared<ClockExpr>(terms[k].negate()));
    }
    return result;
}

std::shared_ptr<Expression> AndExpr::negate()
{
    auto negatedRight = right->negate();
    auto negatedLeft = left->negate();
    return std::make_shared<OrExpr>(negatedLeft, negatedRight);
}

std::shared_ptr<Expression> OrExpr::negate()
{
    auto negatedRight = right->negate();
    auto negatedLeft = left->negate();
    return conjoin(negatedLeft, negatedRight);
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
        std::vector<ClockTerm> terms = a->getTerms();
        terms.insert(terms.end(), b->getTerms().begin(), b->getTerms().end());
        auto merged = std::make_shared<ClockExpr>(std::move(terms));
        merged->copyFlagsFrom(*left);
        return merged;
    }
    return std::make_shared<AndExpr>(left, right);
}
