#include "smc/delay_truth.h"

#include "dbm/bound.h"
#include "system/clock_expressions.h"
#include "system/concrete_state.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"

#include <algorithm>
#include <cmath>

TimeSet linearTruth(double value, double rate, double bound, bool strict, double horizon)
{
    const TimeSet domain = TimeSet::closed(0.0, horizon);
    if (!(rate == rate)) {
        // No rate to go by: the value now counts for the whole delay.
        rate = 0.0;
    }
    const double slack = 1e-9 * std::max(1.0, std::fabs(bound));
    if (rate == 0.0) {
        const bool holds = strict ? value < bound : value <= bound + slack;
        return holds ? domain : TimeSet::none();
    }
    const double crossing = (bound - value) / rate;
    if (rate > 0.0) {
        if (strict) {
            return crossing > 0.0 ? domain & TimeSet::span(0.0, crossing, false, true) : TimeSet::none();
        }
        if (value > bound + slack) {
            return TimeSet::none();
        }
        return domain & TimeSet::closed(0.0, std::max(crossing, 0.0));
    }
    if (strict) {
        return crossing < 0.0 ? domain : domain & TimeSet::span(crossing, TimeSet::infinity, true, true);
    }
    if (value <= bound + slack) {
        return domain;
    }
    return domain & TimeSet::span(crossing, TimeSet::infinity, false, true);
}

namespace {

/// Clock constraints met during an evaluation intersect its set; every
/// constraint answers true, so the leaf's own result is not used.
class TruthContext : public ConcreteEvalContext
{
public:
    TruthContext(ConcreteState* state, const double* rates, double horizon):
        ConcreteEvalContext{state}, rates{rates}, horizon{horizon}, truth{TimeSet::closed(0.0, horizon)}
    {}

    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t n) override
    {
        for (std::size_t k = 0; k < n; ++k) {
            const dbm::diff_constraint_t& c = constraints[k];
            narrow(c.i, c.j, static_cast<double>(dbm::boundConstant(c.bound)), dbm::isStrict(c.bound));
        }
        return true;
    }
    bool tightenDouble(uint32_t i, uint32_t j, double bound, bool strict, QUILL::position_t) override
    {
        narrow(i, j, bound, strict);
        return true;
    }
    bool satisfies(uint32_t, uint32_t, dbm::raw_bound_t) override { return true; }
    bool satisfiesDouble(uint32_t, uint32_t, double, bool) override { return true; }

    const TimeSet& result() const { return truth; }

private:
    double valueOf(uint32_t clock) const { return clock == 0 ? 0.0 : state->clockValues()[clock]; }
    double rateOf(uint32_t clock) const { return clock == 0 ? 0.0 : rates[clock]; }

    void narrow(uint32_t i, uint32_t j, double bound, bool strict)
    {
        if (truth.empty()) {
            return;
        }
        truth &= linearTruth(valueOf(i) - valueOf(j), rateOf(i) - rateOf(j), bound, strict, horizon);
    }

    const double* rates;
    double horizon;
    TimeSet truth;
};

bool isClockConstraint(const Expression& e)
{
    return dynamic_cast<const ClockExpr*>(&e) != nullptr || dynamic_cast<const SimpleConstraintExpr*>(&e) != nullptr ||
           dynamic_cast<const DoubleClockExpr*>(&e) != nullptr;
}

}  // namespace

TimeSet conjunctiveTruth(Expression& condition, ConcreteState& state, const double* rates, double horizon)
{
    TruthContext context(&state, rates, horizon);
    return condition.evaluate(context) != 0 ? context.result() : TimeSet::none();
}

bool delaySolvable(Expression& condition)
{
    if (condition.isTrivial()) {
        return true;
    }
    if (isClockConstraint(condition)) {
        return condition.isSolvable();
    }
    if (auto* conjunction = dynamic_cast<AndExpr*>(&condition)) {
        return delaySolvable(*conjunction->getLeft()) && delaySolvable(*conjunction->getRight());
    }
    if (auto* disjunction = dynamic_cast<OrExpr*>(&condition)) {
        return delaySolvable(*disjunction->getLeft()) && delaySolvable(*disjunction->getRight());
    }
    return false;
}

TimeSet delayTruth(Expression& condition, ConcreteState& state, const double* rates, double horizon)
{
    if (condition.isTrivial()) {
        ConcreteEvalContext context(&state);
        return condition.evaluate(context) != 0 ? TimeSet::closed(0.0, horizon) : TimeSet::none();
    }
    if (isClockConstraint(condition)) {
        TruthContext context(&state, rates, horizon);
        condition.evaluate(context);
        return context.result();
    }
    if (auto* conjunction = dynamic_cast<AndExpr*>(&condition)) {
        TimeSet left = delayTruth(*conjunction->getLeft(), state, rates, horizon);
        if (left.empty()) {
            return left;
        }
        return left & delayTruth(*conjunction->getRight(), state, rates, horizon);
    }
    if (auto* disjunction = dynamic_cast<OrExpr*>(&condition)) {
        return delayTruth(*disjunction->getLeft(), state, rates, horizon) |
               delayTruth(*disjunction->getRight(), state, rates, horizon);
    }
    ConcreteEvalContext context(&state);
    return condition.evaluate(context) != 0 ? TimeSet::closed(0.0, horizon) : TimeSet::none();
}
