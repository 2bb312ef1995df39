/*
 * Computes when, during a delay of a simulated state with fixed clock rates, a condition holds and
 * which extreme values an expression takes. DelayCondition first sorts its expression tree into
 * parts: constant ones are evaluated once, clock constraints with fixed bounds are solved by
 * linearTruth, and the rest is sampled on a scratch state and refined by bisection. The resulting
 * time sets are intersected and united along the tree. DelayValue does the same for numbers, with
 * end points for affine values and golden-section search between samples for others. Delays run
 * from 0 to a horizon, which may be infinite.
 */
#include "smc/delay_truth.h"

#include "dbm/bound.h"
#include "system/basic_expressions.h"
#include "system/clock_expressions.h"
#include "system/concrete_state.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/fragment_expression.h"
#include "system/read_write.h"
#include "system/variable.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Solves value + rate * d against the bound for d from 0 to the horizon. With value 2, rate 1,
// bound 5 and horizon 10 the crossing is 3, giving [0, 3], or [0, 3) when strict; value 5, rate -1
// and bound 2 give [3, 10].
TimeSet linearTruth(double value, double rate, double bound, bool strict, double horizon)
{
    const TimeSet domain = TimeSet::closed(0.0, horizon);
    if (!(rate == rate)) {
        // No rate to go by: the value now counts for the whole delay.
        rate = 0.0;
    }
    // Keeps a non-strict bound from failing through rounding; it is relative for large bounds,
    // 0.001 for a bound of 1000000. Strict comparisons do without it.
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
        // A value above the bound but within the slack has a negative crossing; clamping it keeps
        // instant 0 in the set.
        return domain & TimeSet::closed(0.0, std::max(crossing, 0.0));
    }
    if (strict) {
        // A negative crossing means the value is already below the bound and falling. At a
        // crossing of 0 it sits on the bound, so the set starts just after 0.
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
    // Clock 0 is the reference: value and rate are 0 whatever the arrays hold. A lower bound x >=
    // 3 can thus come as 0 - x <= -3, and with x at 1 and rate 1 linearTruth finds the crossing at
    // 2.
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

// One evaluation gathers the clock constraints by intersection, so this fits conjunctions only; a
// disjunction needs delayTruth. A false discrete part makes the set empty.
TimeSet conjunctiveTruth(Expression& condition, ConcreteState& state, const double* rates, double horizon)
{
    TruthContext context(&state, rates, horizon);
    return condition.evaluate(context) != 0 ? context.result() : TimeSet::none();
}

// Tells whether delayTruth can follow the condition through a delay; for an expression that
// reaches the last line here, delayTruth uses its value at the start for the whole delay.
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

double evaluateValue(Expression& expression, EvaluationContext& context)
{
    // A double result left by an earlier evaluation would otherwise be taken for this one's.
    context.clearDoubleResult();
    const int32_t value = expression.evaluate(context);
    return context.hasDoubleResult() ? context.getDoubleResult() : static_cast<double>(value);
}

// ---- Sampled parts ----

namespace {

constexpr double sampledInfinity = std::numeric_limits<double>::infinity();
/// Samples of a delay without end taken at the step itself, and the last
/// instant sampled, both in steps.
constexpr double endlessFineSteps = 8192.0;
constexpr double endlessLastSteps = 1099511627776.0;
/// The most samples of a finite delay.
constexpr double finiteSamples = 1048576.0;
/// Changes of truth and extremes are located to this relative width.
constexpr double sampledTolerance = 1e-9;

double toleranceAt(double t)
{
    return sampledTolerance * std::max(1.0, std::fabs(t));
}

}  // namespace

double sampledPrecisionAt(double t)
{
    return toleranceAt(t);
}

namespace {

/// The instants of a delay at which sampled parts are evaluated, 0 first.
class SampleInstants
{
public:
    SampleInstants(double horizon, double step): horizon{horizon}
    {
        const double wanted = step > 0.0 ? step : defaultSamplingStep;
        // Long delays get a coarser step to bound the work: a horizon of 2097152 with step 1 is
        // sampled every 2.
        this->step = horizon == sampledInfinity ? wanted : std::max(wanted, horizon / finiteSamples);
    }

    /// The next instant; false after the last one.
    bool next(double& t)
    {
        if (done) {
            return false;
        }
        if (horizon == sampledInfinity) {
            if (index < endlessFineSteps) {
                t = index * step;
                index += 1.0;
            } else {
                // Beyond the fine part the instants grow by a sixteenth each, in steps 8192, 8704,
                // 9248 and so on, which reaches the last one after about 300 samples.
                current = current == 0.0 ? endlessFineSteps * step : current * (1.0 + 1.0 / 16.0);
                t = current;
                done = !(current < endlessLastSteps * step);
            }
            return true;
        }
        t = index * step;
        index += 1.0;
        // The horizon itself is the last instant: horizon 2.5 with step 1 gives 0, 1, 2 and 2.5,
        // and horizon 0 gives 0 alone.
        if (!(t < horizon)) {
            t = horizon;
            done = true;
        }
        return true;
    }

private:
    double horizon;
    double step = 0.0;
    double index = 0.0;
    double current = 0.0;
    bool done = false;
};

/// A scratch copy of a state whose clocks are moved along a delay from the
/// state's values at the given rates.
class DelayProbe
{
public:
    // The scratch state belongs to the caller and is reused between probes to save allocations;
    // only one probe may use it at a time, as each call of at overwrites it.
    DelayProbe(std::unique_ptr<ConcreteState>& scratch, ConcreteState& state, const double* rates): rates{rates}
    {
        if (scratch) {
            // A copy keeps its own clock count: it grows with the System's
            // (instances spawned since) before it takes the state's values.
            scratch->resize();
            *scratch = state;
        } else {
            scratch = std::make_unique<ConcreteState>(state);
        }
        copy = scratch.get();
        const std::size_t clocks = std::min<std::size_t>(state.getClockCount(), copy->getClockCount());
        // Clock values are kept apart from the copy so that at computes each instant from the
        // start, in whatever order instants are asked for.
        origin.assign(state.clockValues(), state.clockValues() + clocks);
    }

    ConcreteState& at(double d)
    {
        double* x = copy->clockValues();
        for (std::size_t i = 1; i < origin.size(); ++i) {
            const double r = rates[i];
            if (d == sampledInfinity) {
                // Handled apart because a rate of 0 times infinity would be NaN.
                x[i] = r > 0.0 ? sampledInfinity : r < 0.0 ? -sampledInfinity : origin[i];
            } else {
                x[i] = r == 0.0 ? origin[i] : origin[i] + r * d;
            }
        }
        return *copy;
    }

private:
    ConcreteState* copy = nullptr;
    const double* rates;
    std::vector<double> origin;
};

bool holdsAt(Expression& condition, DelayProbe& probe, double d)
{
    ConcreteEvalContext context(&probe.at(d));
    return condition.evaluate(context) != 0;
}

/// The set of instants at which a part found by samples holds: each change
/// of truth between two samples is bisected, and the set runs from the first
/// instant found to hold to the last one. With firstOnly the set is cut off
/// at the first instant found to hold.
TimeSet sampledTruth(Expression& condition, DelayProbe& probe, double horizon, double step, bool firstOnly = false)
{
    TimeSet result;
    SampleInstants instants(horizon, step);
    double previous = 0.0;
    instants.next(previous);
    bool was = holdsAt(condition, probe, previous);
    double start = previous;
    if (was && firstOnly) {
        return TimeSet::point(start);
    }
    double t = 0.0;
    while (instants.next(t)) {
        const bool now = holdsAt(condition, probe, t);
        // Only neighbouring samples that differ start a search, so a window shorter than the step
        // can pass unseen between two of them.
        if (now != was) {
            double a = previous;
            double b = t;
            // a keeps the old truth and b the new one. For a part that becomes true at 2.3,
            // samples at 2 and 3 with middle 2.5 move b to 2.5, then 2.25 moves a, until both lie
            // within the tolerance.
            while (b - a > toleranceAt(b)) {
                const double middle = a + (b - a) / 2;
                // No double lies between the two, so halving could go on for ever.
                if (!(middle > a && middle < b)) {
                    break;
                }
                (holdsAt(condition, probe, middle) == was ? a : b) = middle;
            }
            if (now) {
                start = b;
                if (firstOnly) {
                    return TimeSet::point(start);
                }
            } else {
                result |= TimeSet::closed(start, a);
            }
            was = now;
        }
        previous = t;
    }
    // True at the last sample counts as true up to the horizon, also for an endless delay.
    if (was) {
        result |= TimeSet::closed(start, horizon);
    }
    return result;
}

bool isZeroConstant(const Expression* e)
{
    const auto* constant = dynamic_cast<const Constant*>(e);
    return constant != nullptr && constant->getValue() == 0;
}

/// Whether the value of an expression can change while time passes: it
/// reads a clock, also through the bound of a clock constraint, or a clock
/// of a dynamic instance.
bool changesWithTime(const System& system, Expression& e)
{
    // With the constant 0 on both sides no clock is compared, and only the bound can change.
    if (auto* constraint = dynamic_cast<DoubleClockExpr*>(&e)) {
        return !isZeroConstant(constraint->getI().get()) || !isZeroConstant(constraint->getJ().get()) ||
               changesWithTime(system, *constraint->getBound());
    }
    ReadWriteVisitor reads(system);
    return reads.analyse(e);
}

/// A clock constraint whose bound reads no clock: solved exactly.
bool solvedExactly(const System& system, Expression& e)
{
    if (dynamic_cast<SimpleConstraintExpr*>(&e) != nullptr) {
        return true;
    }
    if (auto* constraint = dynamic_cast<DoubleClockExpr*>(&e)) {
        return !changesWithTime(system, *constraint->getBound());
    }
    if (auto* constraint = dynamic_cast<ClockExpr*>(&e)) {
        // linearTruth takes a bound as fixed for the whole delay, so one bound that moves sends
        // the entire constraint to sampling.
        for (const ClockTerm& term : constraint->getTerms()) {
            if (term.bound && changesWithTime(system, *term.bound)) {
                return false;
            }
        }
        return true;
    }
    return false;
}

}  // namespace

// ---- DelayCondition ----

DelayCondition::DelayCondition() = default;

DelayCondition::DelayCondition(const System& system, std::shared_ptr<Expression> condition):
    condition{std::move(condition)}
{
    // this-> is needed: the parameter hides the member and has been moved from.
    if (this->condition) {
        analyse(system, *this->condition);
    }
}

DelayCondition::DelayCondition(DelayCondition&&) noexcept = default;
DelayCondition& DelayCondition::operator=(DelayCondition&&) noexcept = default;
DelayCondition::~DelayCondition() = default;

// Appends the part for this expression before those of its operands, so the root is part 0 and
// operands are reached by index. Indices stay valid when the vector grows, where references would
// not.
std::size_t DelayCondition::analyse(const System& system, Expression& expression)
{
    const std::size_t index = parts.size();
    parts.push_back(Part{Kind::constant, &expression});
    Expression* left = nullptr;
    Expression* right = nullptr;
    Kind composite = Kind::constant;
    if (auto* conjunction = dynamic_cast<AndExpr*>(&expression)) {
        left = conjunction->getLeft().get();
        right = conjunction->getRight().get();
        composite = Kind::conjunction;
    } else if (auto* disjunction = dynamic_cast<OrExpr*>(&expression)) {
        left = disjunction->getLeft().get();
        right = disjunction->getRight().get();
        composite = Kind::disjunction;
    }
    if (left != nullptr && right != nullptr) {
        const std::size_t l = analyse(system, *left);
        const std::size_t r = analyse(system, *right);
        // One operand that changes with time is enough to keep both apart. For x >= 3 && n > 0
        // with a clock x and an integer n, the parts are conjunction, solved and constant.
        if (parts[l].kind != Kind::constant || parts[r].kind != Kind::constant) {
            parts[index].kind = composite;
            parts[index].left = l;
            parts[index].right = r;
        } else {
            // Nothing under it changes with time: one evaluation decides.
            parts.resize(index + 1);
        }
        return index;
    }
    if (!changesWithTime(system, expression)) {
        return index;
    }
    if (solvedExactly(system, expression)) {
        parts[index].kind = Kind::solved;
    } else {
        parts[index].kind = Kind::sampled;
        anySampled = true;
    }
    return index;
}

TimeSet DelayCondition::along(ConcreteState& state, const double* rates, double horizon, double step) const
{
    if (parts.empty()) {
        return TimeSet::closed(0.0, horizon);
    }
    return truthOf(0, state, rates, horizon, step);
}

double DelayCondition::firstInstant(ConcreteState& state, const double* rates, double horizon, double step,
                                    bool* attained) const
{
    // Only a sampled root may stop early. Under a conjunction the first instant of one part need
    // not satisfy the other: with windows [1, 6] and [4, 9] the answer is 4, which a cut at 1
    // would lose.
    if (!parts.empty() && parts.front().kind == Kind::sampled) {
        // Nothing else decides: the samples may stop at the first instant.
        DelayProbe probe(scratch, state, rates);
        return sampledTruth(*parts.front().expression, probe, horizon, step, true).lowest(attained);
    }
    return along(state, rates, horizon, step).lowest(attained);
}

TimeSet DelayCondition::truthOf(std::size_t index, ConcreteState& state, const double* rates, double horizon,
                                double step) const
{
    const Part& part = parts[index];
    switch (part.kind) {
    case Kind::constant: {
        ConcreteEvalContext context(&state);
        return part.expression->evaluate(context) != 0 ? TimeSet::closed(0.0, horizon) : TimeSet::none();
    }
    case Kind::solved: return delayTruth(*part.expression, state, rates, horizon);
    case Kind::sampled: {
        DelayProbe probe(scratch, state, rates);
        return sampledTruth(*part.expression, probe, horizon, step);
    }
    case Kind::conjunction: {
        TimeSet left = truthOf(part.left, state, rates, horizon, step);
        if (left.empty()) {
            return left;
        }
        return left & truthOf(part.right, state, rates, horizon, step);
    }
    case Kind::disjunction: {
        TimeSet left = truthOf(part.left, state, rates, horizon, step);
        // A set that fills the whole delay cannot grow, so the right side is skipped.
        if (left.covers(0.0, horizon)) {
            return left;
        }
        return left | truthOf(part.right, state, rates, horizon, step);
    }
    }
    return TimeSet::none();
}

// ---- DelayValue ----

namespace {

/// The largest of sign * f over [a, c] by golden-section search, to the
/// sampling tolerance; NaN values count as none.
template <class F>
double goldenMaximum(F&& f, double a, double c, double sign)
{
    constexpr double ratio = 0.6180339887498949;
    // NaN would upset the comparisons below; as minus infinity it never beats a number.
    auto g = [&](double t) {
        const double v = sign * f(t);
        return v == v ? v : -sampledInfinity;
    };
    double x1 = c - ratio * (c - a);
    double x2 = a + ratio * (c - a);
    double f1 = g(x1);
    double f2 = g(x2);
    // Each round shrinks the interval to about 0.62 of its length and reuses one inner value, so
    // it costs one evaluation. The count ends the search where rounding keeps the width above the
    // tolerance.
    for (int k = 0; k < 200 && c - a > toleranceAt(c); ++k) {
        if (f1 < f2) {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + ratio * (c - a);
            f2 = g(x2);
        } else {
            c = x2;
            x2 = x1;
            f2 = f1;
            x1 = c - ratio * (c - a);
            f1 = g(x1);
        }
    }
    // The result still carries the sign, so a caller looking for a minimum negates it.
    return std::max(f1, f2);
}

}  // namespace

DelayValue::DelayValue() = default;

DelayValue::DelayValue(const System& system, std::shared_ptr<Expression> expression):
    expression{std::move(expression)}
{
    if (!this->expression) {
        return;
    }
    readsClocks = changesWithTime(system, *this->expression);
    const auto* fragment = dynamic_cast<const FragmentExpression*>(this->expression.get());
    affine = !readsClocks || dynamic_cast<const Variable*>(this->expression.get()) != nullptr ||
             (fragment != nullptr && fragment->isAffineInClocks());
}

DelayValue::DelayValue(DelayValue&&) noexcept = default;
DelayValue& DelayValue::operator=(DelayValue&&) noexcept = default;
DelayValue::~DelayValue() = default;

std::pair<double, double> DelayValue::extremes(ConcreteState& state, const double* rates, double horizon,
                                               double step) const
{
    // The inverted pair is returned as it stands when there is no expression or every value is
    // NaN.
    double low = sampledInfinity;
    double high = -sampledInfinity;
    auto note = [&](double v) {
        if (v == v) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    };
    if (!expression) {
        return {low, high};
    }
    DelayProbe probe(scratch, state, rates);
    auto value = [&](double d) {
        ConcreteEvalContext context(&probe.at(d));
        return evaluateValue(*expression, context);
    };
    if (!sampled()) {
        // An affine value has its extremes at the ends: 2 + 3 * d over a horizon of 4 gives 2 and
        // 14.
        const double first = value(0.0);
        note(first);
        if (horizon != sampledInfinity) {
            note(value(horizon));
        } else if (readsClocks) {
            // An affine value keeps its slope for ever.
            const double slope = value(1.0) - first;
            note(slope > 0.0 ? sampledInfinity : slope < 0.0 ? -sampledInfinity : first);
        }
        return {low, high};
    }
    // A sample that is a new record and no smaller (larger) than its
    // neighbours is refined between them; the ends of the delay count as
    // neighbours that never win.
    double recordHigh = -sampledInfinity;
    double recordLow = sampledInfinity;
    auto refine = [&](double a, double c, double left, double middle, double right) {
        if (!(c > a) || middle != middle) {
            return;
        }
        // Samples 1, 4, 3 at 0, 1, 2 make 4 a record no smaller than its neighbours, so the
        // maximum is searched for between 0 and 2. A peak whose sample is below the record is not
        // refined.
        if (middle >= left && middle >= right && middle > recordHigh) {
            note(goldenMaximum(value, a, c, 1.0));
        }
        if (middle <= left && middle <= right && middle < recordLow) {
            note(-goldenMaximum(value, a, c, -1.0));
        }
        recordHigh = std::max(recordHigh, middle);
        recordLow = std::min(recordLow, middle);
    };
    SampleInstants instants(horizon, step);
    double at = 0.0;
    instants.next(at);
    double atValue = value(at);
    note(atValue);
    double before = at;
    double beforeValue = atValue;
    bool first = true;
    double t = 0.0;
    while (instants.next(t)) {
        const double v = value(t);
        note(v);
        if (first) {
            // The start has no left neighbour and stands in for it, which lets an extreme next to
            // 0 be found.
            refine(at, t, atValue, atValue, v);
        } else {
            refine(before, t, beforeValue, atValue, v);
        }
        first = false;
        // A sample can be judged only when its right neighbour is known, so the pair lags one
        // sample behind.
        before = at;
        beforeValue = atValue;
        at = t;
        atValue = v;
    }
    if (!first) {
        refine(before, at, beforeValue, atValue, atValue);
    }
    if (horizon == sampledInfinity) {
        // Sampling ends at a finite instant; this adds the value with the moving clocks at
        // infinity.
        note(value(sampledInfinity));
    }
    return {low, high};
}
