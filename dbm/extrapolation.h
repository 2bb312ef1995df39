#ifndef ZORVEL_DBM_EXTRAPOLATION_H
#define ZORVEL_DBM_EXTRAPOLATION_H

// The extrapolations that keep the symbolic state space finite, on canonical
// raw matrices in place (conventions of dbm/dbm.h). Constants come per clock
// as dim int32 entries (entry 0 for the reference clock); -CONST_INF marks a
// clock that is compared with no constant (inactive). Each routine only
// loosens bounds, so the zone grows and cannot become empty; when it changed
// an entry that needs it, it re-closes with dbm_close_skip_inactive. Cost
// O(dim^2), plus O(active * dim^2) for the closure.

#include "dbm/dbm.h"

#include <cstdint>

namespace dbm {

/// Plain extrapolation by one maximal constant per clock.
void dbm_extrapolate_max(raw_matrix D, uint32_t dim, const int32_t* max);

/// Diagonal extrapolation by one maximal constant per clock.
void dbm_extrapolate_max_diagonal(raw_matrix D, uint32_t dim, const int32_t* max);

/// Plain extrapolation by separate maximal constants for the lower-bound
/// (lower) and upper-bound (upper) comparisons of each clock.
void dbm_extrapolate_lu(raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper);

/// Diagonal lower/upper extrapolation.
void dbm_extrapolate_lu_diagonal(raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper);

/// The closure that repairs an extrapolated matrix: the full pivot loop
/// without emptiness test, skipping the pivots of inactive clocks (both
/// constants -CONST_INF). O(active * dim^2).
void dbm_close_skip_inactive(raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper);

}  // namespace dbm

#endif
