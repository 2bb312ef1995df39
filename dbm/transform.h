#ifndef ZORVEL_DBM_TRANSFORM_H
#define ZORVEL_DBM_TRANSFORM_H

// Raw matrix operations that change a zone rather than restrict it: delay and
// past, clock updates, freeing bounds, strictness, point membership and clock
// remapping. Conventions of dbm/dbm.h: canonical matrices in place, clock
// indices 1..dim-1 unless said otherwise, no allocation, no exception. Each
// routine keeps the matrix canonical unless said otherwise; none runs a
// closure unless said so.

#include "dbm/dbm.h"

#include <cstdint>

namespace dbm {

// ---- Delay and past ----

/// Future: every upper bound D[i][0], i >= 1, becomes RAW_INF. O(dim).
void dbm_delay(raw_matrix D, uint32_t dim);

/// Future, then the upper bounds x_c <= bounds[t] for c = clocks[t], t < m
/// (each clock at least 1; a clock may come more than once), canonical in
/// one pass: the bound of each row becomes the least of its entries (r,c)
/// plus bound c, and only a row whose bound falls below what it was before
/// the delay has its other entries lowered. False with (0,0) = -1 when a
/// bound contradicts its clock's lower bound. O(dim * m) plus O(dim) for
/// every such row.
bool dbm_delay_within(raw_matrix D, uint32_t dim, const uint32_t* clocks, const raw_bound_t* bounds, uint32_t m);

/// Future with the clocks of the bit array `stopped` standing still: a
/// running clock loses its upper bound; a stopped clock i loses every bound
/// D[j][i] against a running clock j >= 1. O(dim^2).
void dbm_delay_stopped(raw_matrix D, uint32_t dim, const uint32_t* stopped);

/// Past of the clocks start..dim-1 (start >= 1): each lower bound tighter than
/// <=0 becomes the tightest of <=0 and the entries D[k][j], k >= 1. Only row 0
/// changes. O(dim^2).
void dbm_past_from(raw_matrix D, uint32_t dim, uint32_t start);

/// Past with stopped clocks: running clocks move back, stopped ones keep
/// their values. O(dim^2).
void dbm_past_stopped(raw_matrix D, uint32_t dim, const uint32_t* stopped);

// ---- Clock updates ----

/// x_c := v. O(dim).
void dbm_assign_value(raw_matrix D, uint32_t dim, uint32_t c, int32_t v);

/// x_dst := x_src (nothing when they are the same clock). O(dim).
void dbm_copy_clock(raw_matrix D, uint32_t dim, uint32_t dst, uint32_t src);

/// x_c := x_c + v; strictness is kept and infinite entries stay infinite.
/// With v < 0 the caller must make sure that x_c stays non-negative. O(dim).
void dbm_shift_clock(raw_matrix D, uint32_t dim, uint32_t c, int32_t v);

/// x_dst := x_src + v; the shift when dst is src, the copy when v is 0. O(dim).
void dbm_copy_clock_plus(raw_matrix D, uint32_t dim, uint32_t dst, uint32_t src, int32_t v);

// ---- Removing bounds ----

/// Clock c keeps only x_c >= 0. O(dim).
void dbm_unconstrain_clock(raw_matrix D, uint32_t dim, uint32_t c);

/// Clock c loses its upper bounds: D[c][j] := RAW_INF, j != c. O(dim).
void dbm_free_upper_bound(raw_matrix D, uint32_t dim, uint32_t c);

/// Clock c loses its lower bounds: D[j][c] := D[j][0], j != c. O(dim).
void dbm_free_lower_bound(raw_matrix D, uint32_t dim, uint32_t c);

/// Only the lower bounds stay: rows 1..dim-1 become RAW_INF but the diagonal.
/// O(dim^2).
void dbm_keep_lower_bounds(raw_matrix D, uint32_t dim);

/// Whether D already has the form of dbm_keep_lower_bounds and (0,0) is <=0.
bool dbm_has_only_lower_bounds(const raw_bound_t* D, uint32_t dim);

/// Only the upper bounds stay: D[i][k] := D[i][0] for every row i and every
/// column k >= 1, k != i. O(dim^2).
void dbm_keep_upper_bounds(raw_matrix D, uint32_t dim);

/// 0 when D already has the form of dbm_keep_upper_bounds (always for dim <=
/// 1); else the first position (rows i = 0.., columns k = 1.., k != i) where
/// D[i][k] differs from D[i][0], as i | (k << 16). Needs dim <= MAX_DIMENSION.
uint32_t dbm_keep_upper_bounds_mismatch(const raw_bound_t* D, uint32_t dim);

// ---- Strictness ----

/// Every finite strict entry but (0,0) becomes non-strict. O(dim^2).
void dbm_make_nonstrict(raw_matrix D, uint32_t dim);

/// Makes the strict bounds of column c (x_j - x_c) non-strict where no other
/// constraint forces strictness. O(dim^2) per relaxed entry.
void dbm_relax_column(raw_matrix D, uint32_t dim, uint32_t c);

/// Mirror of dbm_relax_column for row c (x_c - x_j).
void dbm_relax_row(raw_matrix D, uint32_t dim, uint32_t c);

/// Every non-strict lower bound becomes strict; false (empty) when a clock is
/// pinned to 0 by it. Repairs one change in O(dim^2).
bool dbm_strict_lower_bounds(raw_matrix D, uint32_t dim);

/// Every non-strict finite upper bound becomes strict; false when empty.
bool dbm_strict_upper_bounds(raw_matrix D, uint32_t dim);

// ---- Membership of valuations (v[0] is the value of the reference clock) ----

/// Whether the integer valuation v (dim values) satisfies every entry. O(dim^2).
bool dbm_contains_int_point(const int32_t* v, const raw_bound_t* D, uint32_t dim);

/// Whether the real valuation v satisfies every entry: non-strict bounds
/// accept points up to 1e-14 beyond them, strict bounds reject points closer
/// than 1e-14. O(dim^2).
bool dbm_contains_real_point(const double* v, const raw_bound_t* D, uint32_t dim);

// ---- Changing the clock set ----

/// Table entry of a clock that the old matrix does not have.
inline constexpr uint32_t NEW_CLOCK = 0xffffffff;

/// Numbers the clocks of newSet (bit sets of `words` words over global clock
/// numbers, clock 0 in both): position[p] := new index of clock p (as
/// base::indexSetBits numbers them), table[j] := old index of new clock j or
/// NEW_CLOCK. Returns the new dimension. Needs room for 32 * words entries in
/// position and for the new dimension in table.
uint32_t dbm_remap_table(const uint32_t* oldSet, const uint32_t* newSet, uint32_t words, int32_t* position,
                         uint32_t* table);

/// dst (dimension newDim) from src (oldDim): new clock j is old clock
/// table[j], or a new unconstrained clock for NEW_CLOCK. dst and src are
/// distinct; canonical when src is. O(newDim^2).
void dbm_copy_remapped(raw_matrix dst, const raw_bound_t* src, uint32_t newDim, uint32_t oldDim,
                       const uint32_t* table);

/// dbm_remap_table and dbm_copy_remapped in one; returns the new dimension.
/// Needs a new set of at most MAX_DIMENSION clocks.
uint32_t dbm_resize_by_clock_sets(const raw_bound_t* src, raw_matrix dst, uint32_t oldDim, const uint32_t* oldSet,
                                  const uint32_t* newSet, uint32_t words, int32_t* position);

/// Exchanges clocks a and b: columns, then rows. O(dim).
void dbm_exchange_clocks(raw_matrix D, uint32_t dim, uint32_t a, uint32_t b);

}  // namespace dbm

#endif
