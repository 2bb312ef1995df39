#ifndef ZORVEL_SMC_DELAY_TRUTH_H
#define ZORVEL_SMC_DELAY_TRUTH_H

// The truth of a condition along a delay: the set of delays d in
// [0, horizon] after which it holds, when every clock of the state moves at
// its rate (clock 0 stays 0). Conjunctions and disjunctions combine the sets
// of their operands, so a condition holds at d exactly when its Boolean
// structure says so, whatever the order of its operands. Each clock
// constraint gives one interval, with an open end where the constraint is
// strict. Parts that read no clock, and parts that cannot be solved for
// delays (values computed from clocks), count with their value at d = 0; the
// simulator takes small integration steps where such parts matter, so the
// set is then right within one step. The state is not changed.

#include "smc/time_set.h"

class ConcreteState;
class Expression;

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

#endif
