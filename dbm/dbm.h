#ifndef ZORVEL_DBM_DBM_H
#define ZORVEL_DBM_DBM_H

// Raw difference bound matrices: closure, constraints, intersection and
// relations on caller memory.
//
// A matrix of dimension dim (>= 1) is dim*dim raw bounds, row-major: entry
// (i,j) = D[i*dim + j] bounds x_i - x_j. Clock 0 is the reference clock (always
// 0): row 0 holds the lower bounds, column 0 the upper bounds. Canonical form,
// expected on input and left on output when a routine returns true unless said
// otherwise: closed (D[i][j] <= D[i][k] + D[k][j]), every diagonal entry exactly
// <=0, every row-0 entry <=0 or tighter (clocks are non-negative). A matrix is
// empty when some diagonal entry is below <=0; routines that find a
// contradiction write -1 into (0,0) where stated. After a false result the
// rest of the matrix is unspecified. dbm_close_all alone accepts a diagonal
// entry above <=0 (a bound on x_i - x_i that every valuation meets) and
// resets it to <=0, so its true result is canonical.
//
// Every routine is a free function that works in place, never allocates and
// never throws; scratch memory is a bit array of one bit per clock on the
// stack. Bounds keep to the range contract of dbm/bound.h, dimensions to
// MAX_DIMENSION (dbm/dimension.h; callers check with checkDimension where a
// dimension enters). Clock indices are below dim and are checked only by
// assertions.

#include "dbm/bound.h"
#include "dbm/dimension.h"

#include <cstddef>
#include <cstdint>

namespace dbm {

/// A writable matrix of dim*dim bounds.
using raw_matrix = raw_bound_t*;

/// The constraint x_i - x_j bounded by `bound`.
struct diff_constraint_t
{
    uint32_t i;
    uint32_t j;
    raw_bound_t bound;
};

/// Relation codes: bit 0 "the first includes the second", bit 1 "the first is
/// included in the second".
using relation_t = uint32_t;
inline constexpr relation_t RELATION_DIFFERENT = 0;
inline constexpr relation_t RELATION_SUPERSET = 1;
inline constexpr relation_t RELATION_SUBSET = 2;
inline constexpr relation_t RELATION_EQUAL = 3;

/// Flat index of entry (i,j).
constexpr std::size_t entryIndex(uint32_t dim, uint32_t i, uint32_t j)
{
    return std::size_t{i} * dim + j;
}

/// Entries of a dim x dim matrix.
constexpr std::size_t entryCount(uint32_t dim)
{
    return std::size_t{dim} * dim;
}

/// Clock bit arrays: bitWords(dim) words, clock k is bit k % 32 of word k / 32.
constexpr void markClock(uint32_t* bits, uint32_t k)
{
    bits[k >> 5] |= 1u << (k & 31);
}

constexpr bool clockMarked(const uint32_t* bits, uint32_t k)
{
    return (bits[k >> 5] >> (k & 31)) & 1u;
}

// ---- Construction and tests (O(dim^2) unless said otherwise) ----

/// All non-negative valuations: row 0 <=0, every other entry RAW_INF but the
/// diagonal <=0.
void dbm_set_unconstrained(raw_matrix D, uint32_t dim);

/// Whether D is exactly the matrix of dbm_set_unconstrained.
bool dbm_is_unconstrained(const raw_bound_t* D, uint32_t dim);

/// True at the first diagonal entry below <=0; the emptiness test of a freshly
/// closed copy. O(dim).
bool dbm_diagonal_negative(const raw_bound_t* D, uint32_t dim);

/// Every diagonal entry is <=0 or tighter. O(dim).
bool dbm_diagonal_nonpositive(const raw_bound_t* D, uint32_t dim);

/// No clock has a finite upper bound (true for dim 1). O(dim).
bool dbm_no_upper_bounds(const raw_bound_t* D, uint32_t dim);

/// Every lower bound D[0][j], j >= 1, is <=0 (true for dim 1). O(dim).
bool dbm_lower_bounds_zero(const raw_bound_t* D, uint32_t dim);

/// Whether no path of two finite entries is tighter than the direct entry.
/// O(dim^3); for assertions and tests.
bool dbm_check_closed(const raw_bound_t* D, uint32_t dim);

/// dbm_check_closed, every diagonal entry at least <=0 and every row-0 entry
/// (the first included) at most <=0. O(dim^3).
bool dbm_check_invariants(const raw_bound_t* D, uint32_t dim);

/// Every finite entry keeps to the range contract (dbm/bound.h). For assertions.
bool dbm_bounds_in_range(const raw_bound_t* D, uint32_t dim);

// ---- Closure ----

/// Full closure with emptiness check of any matrix: closed with every
/// diagonal entry <=0 and true, or false with (0,0) = -1. A diagonal entry
/// above <=0 bounds nothing and is reset to <=0 (one below it empties the
/// matrix). Row 0 is taken as given, so the result is canonical when no
/// lower bound on input is above <=0. O(dim^3).
bool dbm_close_all(raw_matrix D, uint32_t dim);

/// Closure through the marked clocks only, in increasing order. Needs: D was
/// closed before tightenings whose end clocks are all marked. Gives: canonical
/// and true, or false (no (0,0) mark). O(marked * dim^2).
bool dbm_close_marked(raw_matrix D, uint32_t dim, const uint32_t* marks);

/// dbm_close_marked of a matrix known to close to a non-empty zone (the
/// unpacking of a stored one): no emptiness tests on the way.
void dbm_close_marked_nonempty(raw_matrix D, uint32_t dim, const uint32_t* marks);

/// Restores closure after entry (i,j) of a closed matrix was lowered and found
/// consistent with (j,i). Needs dim >= 3, i != j. O(dim^2).
void dbm_close_entry(raw_matrix D, uint32_t dim, uint32_t i, uint32_t j);

/// dbm_close_entry for dim >= 3; nothing below, where one consistent
/// tightening leaves the matrix closed.
void dbm_close_entry_guarded(raw_matrix D, uint32_t dim, uint32_t i, uint32_t j);

/// Relaxes every row through the single pivot k; false with (0,0) = -1 at the
/// first negative diagonal. O(dim^2).
bool dbm_close_through(raw_matrix D, uint32_t dim, uint32_t k);

// ---- Constraining (D canonical on input) ----

/// Lowers (i,j) to b when b is tighter, without closure: false when (j,i)
/// contradicts b (no (0,0) mark), otherwise marks i and j (only if changed)
/// and returns true. The caller ends a series with dbm_close_marked. O(1).
bool dbm_tighten_marked(raw_matrix D, uint32_t dim, uint32_t i, uint32_t j, raw_bound_t b, uint32_t* marks);

/// Constrains x_i - x_j by b: true and unchanged when b is not tighter; false
/// with (0,0) = -1 when (j,i) contradicts it; else canonical and true. O(dim^2).
bool dbm_constrain_entry(raw_matrix D, uint32_t dim, uint32_t i, uint32_t j, raw_bound_t b);

/// Applies n constraints in order; stops at the first contradiction (false,
/// (0,0) = -1), leaving the rest unapplied. Constraints that do not tighten
/// are skipped; each one that does is repaired at once in O(dim^2), which
/// costs less than a marked closure through the clocks of several.
bool dbm_apply_constraints(raw_matrix D, uint32_t dim, const diff_constraint_t* constraints, std::size_t n);

/// As dbm_apply_constraints with i and j of each constraint replaced by
/// table[i] and table[j].
bool dbm_apply_constraints_mapped(raw_matrix D, uint32_t dim, const uint32_t* table,
                                  const diff_constraint_t* constraints, std::size_t n);

/// Restricts clock c (1 <= c < dim) to the value v: false with (0,0) = (c,c)
/// = -1 when v lies outside its bounds, else canonical and true. O(dim^2).
bool dbm_fix_clock(raw_matrix D, uint32_t dim, uint32_t c, int32_t v);

// ---- Intersection ----

/// D := D intersected with S (both canonical). False when empty. O(dim^2)
/// for one tighter entry, else the marked closure.
bool dbm_intersect(raw_matrix D, const raw_bound_t* S, uint32_t dim);

/// R := closure of (A made non-strict) intersected with (B made non-strict).
/// R, A and B are distinct matrices of one dimension; false when empty.
bool dbm_intersect_relaxed(raw_matrix R, const raw_bound_t* A, const raw_bound_t* B, uint32_t dim);

/// Quick test on the pairs of opposite bounds: false proves the intersection
/// empty; true does not prove it non-empty. O(dim^2).
bool dbm_may_intersect(const raw_bound_t* A, const raw_bound_t* B, uint32_t dim);

// ---- Relations and hull (closed operands) ----

/// Relation of A to B (code 0 to 3); stops at the first deciding entry. O(dim^2).
relation_t dbm_compare(const raw_bound_t* A, const raw_bound_t* B, uint32_t dim);

/// Whether A is included in B. O(dim^2).
bool dbm_included_in(const raw_bound_t* A, const raw_bound_t* B, uint32_t dim);

/// "Different", "Superset", "Subset", "Equal" for 0 to 3, "Error" otherwise.
const char* dbm_relation_name(relation_t code);

/// D := convex hull of D and S, the entrywise maximum; stays closed. O(dim^2).
void dbm_hull_merge(raw_matrix D, const raw_bound_t* S, uint32_t dim);

}  // namespace dbm

#endif
