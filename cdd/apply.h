#ifndef ZORVEL_CDD_APPLY_H
#define ZORVEL_CDD_APPLY_H

// The boolean algebra of diagrams and the constraint builders.
//
// Apply combines two diagrams by "and" or "xor"; negation is cdd_negate, so
// a or b is not(not a and not b) and a minus b is a and not b. Results are
// unreferenced (cdd/kernel.h) and memoised in the apply cache across calls.
// Operands need not be referenced by the caller for the length of one call.
// A result node wider than the maximum width, two different extra terminals
// meeting, or a null operand give null.
//
// Bounds are raw bounds (dbm/bound.h); CDD_MINUS_INF or below is minus
// infinity, dbm::RAW_INF infinity. An interval (low, up] is the values
// above low and within up.

#include "cdd/kernel.h"

/// a and b (CDD_AND) or a xor b (CDD_XOR).
cdd_ref cdd_combine(cdd_ref a, cdd_ref b, int operation);

/// (c and t) or (not c and e).
cdd_ref cdd_ite(cdd_ref c, cdd_ref t, cdd_ref e);

/// a with its positive leaves replaced by extra terminal k.
cdd_ref cdd_attach_terminal(cdd_ref a, int k);

/// The boolean level as a diagram: low child false, high child true.
cdd_ref cdd_bool_var(int level);

/// True exactly where the level's difference lies in (low, up]. An empty
/// interval gives false; low and up both infinite give null with
/// CDD_ERROR_INTERVAL.
cdd_ref cdd_interval(int level, dbm::raw_bound_t low, dbm::raw_bound_t up);

/// The level's difference within b: true for infinity, false for minus
/// infinity.
cdd_ref cdd_level_upper(int level, dbm::raw_bound_t b);

/// x_i - x_j within b for any two distinct clocks.
cdd_ref cdd_clock_upper(int i, int j, dbm::raw_bound_t b);

/// x_i - x_j in (low, up] for any two distinct clocks; as cdd_interval.
cdd_ref cdd_clock_interval(int i, int j, dbm::raw_bound_t low, dbm::raw_bound_t up);

/// a and cdd_interval(level, low, up).
cdd_ref cdd_restrict_interval(cdd_ref a, int level, dbm::raw_bound_t low, dbm::raw_bound_t up);

#endif
