#ifndef ZORVEL_SMC_DELAY_TRUTH_H
#define ZORVEL_SMC_DELAY_TRUTH_H

// The truth of a condition along a delay: the set of delays d in
// [0, horizon] after which it holds, when every clock of the state moves at
// its rate (clock 0 stays 0). Conjunctions and disjunctions combine the sets
// of their operands, so a condition holds at d exactly when its Boolean
// structure says so, whatever the order of its operands. Each clock
// constraint gives one interval, with an open end where the constraint is
// strict.
//
// Parts that cannot be solved for delays (values computed from clocks,
// functions and conditionals of clocks, quantifiers over dynamic instances)
// are followed numerically by DelayCondition: the part is evaluated at
// instants no further apart than a sampling step, and each change of its
// truth between two of them is located by bisection to a relative 1e-9; the
// set then holds the instants found to satisfy it, from the first to the
// last of each run of them. DelayValue does the same for the smallest and
// the largest value of an expression. Within one delay the clocks move
// linearly, at the rates of the step (the integrator's slopes while it
// integrates), so a sampled part is right within the step.
//
// A delay without end is sampled at the step for 2^13 steps, then at
// intervals that grow by a sixteenth, up to 2^40 steps; beyond the last
// instant a sampled part keeps its last truth. A long finite delay takes at
// most 2^20 samples, the step widening to fit. The state is never changed:
// sampled parts are evaluated on a scratch copy.

#include "smc/time_set.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class ConcreteState;
class EvaluationContext;
class Expression;
class System;

/// The step of the samples when a query sets none (the default `--discretization`).
inline constexpr double defaultSamplingStep = 0.01;

/// The width to which a change of truth of a sampled part is located near
/// the delay t: two changes found within it may be one and the same.
double sampledPrecisionAt(double t);

/// The value of an expression as a double: the double result when the
/// evaluation gave one, else the integer result.
double evaluateValue(Expression& expression, EvaluationContext& context);

/// rates holds one rate per clock of the state.
TimeSet delayTruth(Expression& condition, ConcreteState& state, const double* rates, double horizon);

/// The delays d in [0, horizon] after which a compiled condition holds when
/// the clock comparisons met while it is evaluated are taken together, as a
/// conjunction: right for a convex guard, whose comparisons are conjoined.
TimeSet conjunctiveTruth(Expression& condition, ConcreteState& state, const double* rates, double horizon);

/// Whether delayTruth solves the condition exactly: every part reads no clock
/// or is a clock constraint with a bound that reads none.
bool delaySolvable(Expression& condition);

/// The delays d in [0, horizon] with value + rate * d <= bound (< bound when
/// strict); a value within 1e-9 (relative) above a non-strict bound counts as on it.
TimeSet linearTruth(double value, double rate, double bound, bool strict, double horizon);

/// A condition analysed once for its truth along delays: which parts read no
/// clock, which are solved exactly and which are sampled.
class DelayCondition
{
public:
    DelayCondition();
    DelayCondition(const System& system, std::shared_ptr<Expression> condition);
    DelayCondition(DelayCondition&&) noexcept;
    DelayCondition& operator=(DelayCondition&&) noexcept;
    ~DelayCondition();

    /// Its truth can change while time passes.
    bool timed() const { return !parts.empty() && parts.front().kind != Kind::constant; }
    /// Some part is followed by samples.
    bool sampled() const { return anySampled; }
    /// The delays in [0, horizon] (horizon may be +infinity) after which it
    /// holds; sampled parts at most `step` apart. rates: one per clock.
    TimeSet along(ConcreteState& state, const double* rates, double horizon, double step) const;
    /// The lowest delay of along (+infinity when it holds at none), found
    /// without sampling past it where nothing else decides.
    double firstInstant(ConcreteState& state, const double* rates, double horizon, double step,
                        bool* attained = nullptr) const;

private:
    enum class Kind : uint8_t { constant, solved, sampled, conjunction, disjunction };
    struct Part
    {
        Kind kind;
        Expression* expression;
        std::size_t left = 0;
        std::size_t right = 0;
    };
    std::size_t analyse(const System& system, Expression& expression);
    TimeSet truthOf(std::size_t part, ConcreteState& state, const double* rates, double horizon, double step) const;

    std::shared_ptr<Expression> condition;
    std::vector<Part> parts;  ///< the root first
    bool anySampled = false;
    mutable std::unique_ptr<ConcreteState> scratch;
};

/// An expression analysed once for its values along delays: a value that is
/// an affine function of the clocks takes its extremes at the ends of a
/// delay; any other value that reads clocks is sampled.
class DelayValue
{
public:
    DelayValue();
    DelayValue(const System& system, std::shared_ptr<Expression> expression);
    DelayValue(DelayValue&&) noexcept;
    DelayValue& operator=(DelayValue&&) noexcept;
    ~DelayValue();

    bool timed() const { return readsClocks; }
    bool sampled() const { return readsClocks && !affine; }
    /// The smallest and the largest value over [0, horizon] (horizon may be
    /// +infinity: a value that grows without end has the infinite extreme);
    /// NaN values are left out, so none gives (+infinity, -infinity).
    std::pair<double, double> extremes(ConcreteState& state, const double* rates, double horizon,
                                       double step) const;

private:
    std::shared_ptr<Expression> expression;
    bool readsClocks = false;
    bool affine = true;
    mutable std::unique_ptr<ConcreteState> scratch;
};

#endif
