/*
 * Applies clock operations to zones stored as difference bound matrices: time passing forwards or
 * backwards, assignments, copies and shifts, loosening or tightening bounds, point tests, and
 * moving a zone between clock sets. Entry (i,j) bounds x_i - x_j, so row 0 holds negated lower
 * bounds and column 0 upper bounds; the raw value is 2c+1 for <=c and 2c for <c. Updates expect a
 * closed, non-empty matrix and write the closed result directly; strictBounds alone calls the
 * closing routines. The matrix is the shared state, and after a false result from an update it
 * must not be updated further.
 */
#include "dbm/transform.h"

#include "base/int_array.h"
#include "base/numeric.h"
#include "dbm/row_loops.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace dbm {

using detail::canonicalResult;
using detail::markEmpty;

namespace {

/// Post-condition of the updates that may move a clock below 0 when the
/// caller shifts it down: closed and in range.
[[maybe_unused]] bool closedResult(const raw_bound_t* D, uint32_t dim)
{
    return dbm_check_closed(D, dim) && detail::diagonalZero(D, dim) && dbm_bounds_in_range(D, dim);
}

/// Adds delta to a finite entry; infinity stays.
raw_bound_t shiftBound(raw_bound_t b, int32_t delta)
{
    // The sum is formed in 64 bits and then narrowed. Callers pass twice a constant, and an even
    // delta leaves the strictness bit alone: <5 is 10, and adding 6 gives 16, which is <8.
    return b == RAW_INF ? RAW_INF : static_cast<raw_bound_t>(int64_t{b} + delta);
}

}  // namespace

// Dropping the upper bounds needs no closing step. Every path into column 0 from another row now
// costs infinity, and the differences between clocks stay because all clocks advance together.
void dbm_delay(raw_matrix D, uint32_t dim)
{
    for (uint32_t i = 1; i < dim; ++i) {
        D[entryIndex(dim, i, 0)] = RAW_INF;
    }
    assert(canonicalResult(D, dim));
}

namespace {

// The delay keeps every entry but the upper bounds, so a path through an
// upper bound x_c <= b_c from row r costs (r,c) + b_c, and row 0 stays as it
// is while no bound contradicts a lower bound. A row's entries (r,k) were at
// most its old bound plus (0,k): a new bound at or above the old one lowers
// none of them.
[[gnu::always_inline]] inline void delayWithin(raw_matrix D, uint32_t dim, const uint32_t* clocks,
                                               const raw_bound_t* bounds, uint32_t m)
{
    const raw_bound_t* row0 = D;
    raw_bound_t* rowR = D + dim;
    for (uint32_t r = 1; r < dim; ++r, rowR += dim) {
        const raw_bound_t before = rowR[0];
        raw_bound_t u = RAW_INF;
        // With y-x<=2 (raw 5) and the bound x<=8 (raw 17), row y gets 5+17-1=21, which is y<=10.
        // The diagonal <=0 makes a bounded clock's own row pick up its bound. With m zero, u stays
        // infinite and the result is that of dbm_delay.
        for (uint32_t t = 0; t < m; ++t) {
            const raw_bound_t toC = rowR[clocks[t]];
            if (toC != RAW_INF) {
                u = std::min(u, boundSum(toC, bounds[t]));
            }
        }
        rowR[0] = u;
        // A u below the old bound is finite, as relaxRow requires. Relaxing comes after the loop
        // over the bounds, which must read the row's original differences.
        if (u < before) {
            detail::relaxRow(rowR, row0, u, dim);
        }
    }
}

[[gnu::noinline]] void delayWithinPortable(raw_matrix D, uint32_t dim, const uint32_t* clocks,
                                           const raw_bound_t* bounds, uint32_t m)
{
    delayWithin(D, dim, clocks, bounds, m);
}

ZORVEL_LEVEL_VERSIONS(void, delayWithin,
                      (raw_matrix D, uint32_t dim, const uint32_t* clocks, const raw_bound_t* bounds, uint32_t m),
                      (D, dim, clocks, bounds, m))

}  // namespace

bool dbm_delay_within(raw_matrix D, uint32_t dim, const uint32_t* clocks, const raw_bound_t* bounds, uint32_t m)
{
    // All bounds are tested before the matrix is changed, because delayWithin relies on row 0
    // staying valid. Testing each bound against its own clock's lower bound is enough: in a closed
    // matrix, any longer cycle through that bound costs at least as much.
    for (uint32_t t = 0; t < m; ++t) {
        assert(clocks[t] >= 1 && clocks[t] < dim && boundInRange(bounds[t]));
        if (boundsContradict(bounds[t], D[clocks[t]])) {
            markEmpty(D);
            return false;
        }
    }
    ZORVEL_CALL_AT_LEVEL(delayWithin, delayWithinPortable, D, dim, clocks, bounds, m);
    assert(canonicalResult(D, dim));
    return true;
}

// Running clocks advance while marked ones stand still. A running clock loses its upper bound and
// its upper difference to each stopped clock; x_stopped - x_running can only shrink, so that bound
// stays, as do the differences between two running clocks.
void dbm_delay_stopped(raw_matrix D, uint32_t dim, const uint32_t* stopped)
{
    for (uint32_t i = 1; i < dim; ++i) {
        if (!clockMarked(stopped, i)) {
            D[entryIndex(dim, i, 0)] = RAW_INF;
            continue;
        }
        for (uint32_t j = 1; j < dim; ++j) {
            if (j != i && !clockMarked(stopped, j)) {
                D[entryIndex(dim, j, i)] = RAW_INF;
            }
        }
    }
    assert(canonicalResult(D, dim));
}

// Lowers the lower bounds of clocks start..dim-1 towards 0, as far as the differences allow.
// Columns before start are left as they are.
void dbm_past_from(raw_matrix D, uint32_t dim, uint32_t start)
{
    assert(start >= 1);
    for (uint32_t j = start; j < dim; ++j) {
        raw_bound_t& lower = D[j];
        if (lower >= LE_ZERO) {
            continue;
        }
        lower = LE_ZERO;
        for (uint32_t k = 1; k < dim; ++k) {
            const raw_bound_t viaK = D[entryIndex(dim, k, j)];
            // A clock k that is at least 0 can still hold j up: x_k - x_j <= -3 forces x_j >= 3,
            // so (0,j) ends at <=-3 instead of <=0. The entries read here lie outside row 0, so
            // earlier columns do not disturb them.
            if (viaK < lower && D[k] != RAW_INF) {
                lower = viaK;
            }
        }
    }
    assert(canonicalResult(D, dim));
}

void dbm_past_stopped(raw_matrix D, uint32_t dim, const uint32_t* stopped)
{
    // This pass must finish before the next one, which adds up lower bounds of other running
    // clocks; one not yet loosened would pass its old, tighter value on.
    for (uint32_t i = 1; i < dim; ++i) {
        if (!clockMarked(stopped, i) && D[i] < LE_ZERO) {
            D[i] = LE_ZERO;
        }
    }
    for (uint32_t j = 1; j < dim; ++j) {
        if (clockMarked(stopped, j)) {
            continue;
        }
        raw_bound_t& lower = D[j];
        for (uint32_t k = 1; k < dim; ++k) {
            const raw_bound_t viaK = D[entryIndex(dim, k, j)];
            // Stopped clocks are left out as intermediate steps, since their differences to
            // running clocks no longer hold once the running ones move back.
            if (!clockMarked(stopped, k) && D[k] != RAW_INF && viaK != RAW_INF) {
                lower = std::min(lower, boundSum(D[k], viaK));
            }
        }
        if (lower == RAW_INF) {
            continue;
        }
        // A stopped clock against a running one is bounded through the
        // reference clock.
        for (uint32_t i = 1; i < dim; ++i) {
            if (clockMarked(stopped, i)) {
                const raw_bound_t upper = D[entryIndex(dim, i, 0)];
                D[entryIndex(dim, i, j)] = upper == RAW_INF ? RAW_INF : boundSum(upper, lower);
            }
        }
    }
    assert(canonicalResult(D, dim));
}

void dbm_assign_value(raw_matrix D, uint32_t dim, uint32_t c, int32_t v)
{
    assert(c >= 1 && c < dim && constantInRange(v));
    raw_bound_t* rowC = D + entryIndex(dim, c, 0);
    // Adding <=v or <=-v to a bound adds 2v or -2v to its raw value. Row 0
    // holds lower bounds, all finite.
    const raw_bound_t twice = static_cast<raw_bound_t>(static_cast<uint32_t>(v) << 1);
    // This must precede the row loop, which then also yields the diagonal: for v=3 the entry is
    // -5, and -5+6=1 is <=0. Entry (c,0) becomes <=v in the same way, from D[0].
    D[c] = boundLessEq(-v);
    for (uint32_t j = 0; j < dim; ++j) {
        rowC[j] = D[j] + twice;
    }
    raw_bound_t* toC = D + c;
    // Row c has to be complete here, since for i equal to c this reads the new upper bound <=v and
    // subtracts 2v, giving the diagonal <=0 again.
    for (uint32_t i = 1; i < dim; ++i) {
        toC += dim;
        const raw_bound_t upper = toC[-static_cast<std::ptrdiff_t>(c)];
        *toC = upper == RAW_INF ? RAW_INF : upper - twice;
    }
    assert(canonicalResult(D, dim));
}

void dbm_copy_clock(raw_matrix D, uint32_t dim, uint32_t dst, uint32_t src)
{
    assert(dst < dim && src < dim);
    if (dst == src) {
        return;
    }
    for (uint32_t i = 0; i < dim; ++i) {
        // Skipping dst keeps its diagonal from being overwritten by a difference between the two
        // clocks. At i equal to src, the source diagonal is copied to both cross entries, which
        // makes the clocks equal.
        if (i != dst) {
            D[entryIndex(dim, dst, i)] = D[entryIndex(dim, src, i)];
            D[entryIndex(dim, i, dst)] = D[entryIndex(dim, i, src)];
        }
    }
    assert(canonicalResult(D, dim));
}

void dbm_shift_clock(raw_matrix D, uint32_t dim, uint32_t c, int32_t v)
{
    assert(c < dim && constantInRange(v));
    if (v == 0) {
        return;
    }
    const int32_t delta = 2 * v;
    // For v=3, x<=5 goes from 11 to 17 (x<=8), and x>=2, stored as -3, becomes -9 (x>=5). At i
    // equal to c both references name the diagonal, where the two shifts cancel.
    for (uint32_t i = 0; i < dim; ++i) {
        raw_bound_t& fromC = D[entryIndex(dim, c, i)];
        fromC = shiftBound(fromC, delta);
        raw_bound_t& toC = D[entryIndex(dim, i, c)];
        toC = shiftBound(toC, -delta);
    }
    assert(closedResult(D, dim));
}

void dbm_copy_clock_plus(raw_matrix D, uint32_t dim, uint32_t dst, uint32_t src, int32_t v)
{
    assert(dst < dim && src < dim && constantInRange(v));
    if (dst == src) {
        dbm_shift_clock(D, dim, dst, v);
        return;
    }
    if (v == 0) {
        dbm_copy_clock(D, dim, dst, src);
        return;
    }
    const int32_t delta = 2 * v;
    for (uint32_t i = 0; i < dim; ++i) {
        D[entryIndex(dim, dst, i)] = shiftBound(D[entryIndex(dim, src, i)], delta);
        D[entryIndex(dim, i, dst)] = shiftBound(D[entryIndex(dim, i, src)], -delta);
    }
    // The loop also wrote the diagonal, at i equal to dst, from a cross entry it had already
    // changed, so it is reset here.
    D[entryIndex(dim, dst, dst)] = LE_ZERO;
    assert(closedResult(D, dim));
}

void dbm_unconstrain_clock(raw_matrix D, uint32_t dim, uint32_t c)
{
    assert(c >= 1 && c < dim);
    for (uint32_t j = 0; j < dim; ++j) {
        if (j != c) {
            D[entryIndex(dim, c, j)] = RAW_INF;
            // The freed clock is still at least 0, so x_j - x_c is limited by the upper bound of
            // x_j. For j=0 this copies <=0 from the corner, which is the lower bound 0 itself.
            D[entryIndex(dim, j, c)] = D[entryIndex(dim, j, 0)];
        }
    }
    assert(canonicalResult(D, dim));
}

void dbm_free_upper_bound(raw_matrix D, uint32_t dim, uint32_t c)
{
    assert(c >= 1 && c < dim);
    raw_bound_t* rowC = D + entryIndex(dim, c, 0);
    // Two fills, one on each side of the diagonal, which must stay <=0.
    base::fillInts(rowC, rowC + c, RAW_INF);
    base::fillInts(rowC + c + 1, rowC + dim, RAW_INF);
    assert(canonicalResult(D, dim));
}

// Row c is kept, so the upper bounds of the clock survive. The matrix stays closed because x_c >=
// 0 held before: (0,k) was already at most (c,k), so a path through c is no cheaper than one
// through 0.
void dbm_free_lower_bound(raw_matrix D, uint32_t dim, uint32_t c)
{
    assert(c >= 1 && c < dim);
    for (uint32_t j = 0; j < dim; ++j) {
        if (j != c) {
            D[entryIndex(dim, j, c)] = D[entryIndex(dim, j, 0)];
        }
    }
    assert(canonicalResult(D, dim));
}

void dbm_keep_lower_bounds(raw_matrix D, uint32_t dim)
{
    base::fillInts(D + dim, D + std::size_t{dim} * dim, RAW_INF);
    for (uint32_t i = 1; i < dim; ++i) {
        D[entryIndex(dim, i, i)] = LE_ZERO;
    }
    assert(canonicalResult(D, dim));
}

bool dbm_has_only_lower_bounds(const raw_bound_t* D, uint32_t dim)
{
    // The corner is tested separately because markEmpty changes just that entry, leaving the other
    // rows as they were.
    return D[0] == LE_ZERO && detail::onlyRowZeroBounded(D, dim);
}

void dbm_keep_upper_bounds(raw_matrix D, uint32_t dim)
{
    // Row 0 is included: its first entry is <=0, so every lower bound becomes 0.
    for (uint32_t i = 0; i < dim; ++i) {
        raw_bound_t* row = D + entryIndex(dim, i, 0);
        const raw_bound_t upper = row[0];
        for (uint32_t k = 1; k < dim; ++k) {
            if (k != i) {
                row[k] = upper;
            }
        }
    }
    assert(canonicalResult(D, dim));
}

uint32_t dbm_keep_upper_bounds_mismatch(const raw_bound_t* D, uint32_t dim)
{
    assert(dim <= MAX_DIMENSION);
    for (uint32_t i = 0; i < dim; ++i) {
        const raw_bound_t* row = D + entryIndex(dim, i, 0);
        for (uint32_t k = 1; k < dim; ++k) {
            if (k != i && row[k] != row[0]) {
                // The row sits in the low 16 bits and the column above them: i=2, k=3 gives
                // 196610. As k is at least 1, a mismatch is never 0, even in row 0.
                return i | (k << 16);
            }
        }
    }
    return 0;
}

void dbm_make_nonstrict(raw_matrix D, uint32_t dim)
{
    const std::size_t n = std::size_t{dim} * dim;
    for (std::size_t k = 1; k < n; ++k) {
        // Infinity is recognised by its exact raw value and so is not altered. Closure survives
        // because the constants already satisfy the triangle inequality, and with no strict finite
        // bound left they alone decide it.
        D[k] = D[k] == RAW_INF ? RAW_INF : makeNonStrict(D[k]);
    }
    assert(canonicalResult(D, dim));
}

namespace {

/// Relaxes the strict bounds of column c, or of row c when Transposed: at(x, y)
/// is entry (x, y) of the column form. A path through k whose last bound is
/// relaxed as well keeps the strict value.
template <bool Transposed>
void relaxLine(raw_matrix D, uint32_t dim, uint32_t c)
{
    assert(c < dim);
    const auto at = [D, dim](uint32_t x, uint32_t y) -> raw_bound_t& {
        return Transposed ? D[entryIndex(dim, y, x)] : D[entryIndex(dim, x, y)];
    };
    for (uint32_t other = 0; other < dim; ++other) {
        raw_bound_t& entry = at(other, c);
        if (entry == RAW_INF || !isStrict(entry)) {
            continue;
        }
        const raw_bound_t relaxed = makeNonStrict(entry);
        // Stored before the search on purpose: at k equal to c the path starts with this very
        // entry, and a strict value there would make every path strict, so nothing would ever be
        // relaxed.
        entry = relaxed;
        for (uint32_t k = 0; k < dim; ++k) {
            const raw_bound_t first = at(other, k);
            const raw_bound_t second = at(k, c);
            if (first != RAW_INF && second != RAW_INF) {
                const raw_bound_t path = boundSum(first, makeNonStrict(second));
                // In a closed matrix such a path can only equal the old strict bound, so the first
                // hit settles it. For <5 (10, relaxed 11), steps <2 and <=3 give 4+7-1=10 and keep
                // <5, while <=2 and <3 give 11.
                if (path < relaxed) {
                    entry = path;
                    break;
                }
            }
        }
    }
    assert(canonicalResult(D, dim));
}

}  // namespace

void dbm_relax_column(raw_matrix D, uint32_t dim, uint32_t c)
{
    relaxLine<false>(D, dim, c);
}

void dbm_relax_row(raw_matrix D, uint32_t dim, uint32_t c)
{
    relaxLine<true>(D, dim, c);
}

namespace {

/// Makes the non-strict finite bounds (0, j) (lower) or (j, 0) (upper) strict,
/// with the emptiness test against the opposite bound, and repairs.
bool strictBounds(raw_matrix D, uint32_t dim, bool lower)
{
    detail::ClockMarks marks(dim);
    uint32_t changes = 0;
    uint32_t last = 0;
    for (uint32_t j = 1; j < dim; ++j) {
        const std::size_t ij = lower ? entryIndex(dim, 0, j) : entryIndex(dim, j, 0);
        const std::size_t ji = lower ? entryIndex(dim, j, 0) : entryIndex(dim, 0, j);
        if (D[ij] == RAW_INF || isStrict(D[ij])) {
            continue;
        }
        D[ij] = makeStrict(D[ij]);
        // A clock fixed at one value becomes empty here: x<=3 with x>=3 has no point left once
        // either bound is strict. The matrix is then marked and the remaining bounds are not
        // visited.
        if (boundsContradict(D[ij], D[ji])) {
            markEmpty(D);
            return false;
        }
        markClock(marks.words, j);
        ++changes;
        last = j;
    }
    if (changes > 1) {
        // Each changed entry joins a marked clock with the reference clock, so clock 0 has to be
        // among the marked ones too.
        markClock(marks.words, 0);
        return dbm_close_marked(D, dim, marks.words);
    }
    // With one changed entry the contradiction test above already decides emptiness, so only
    // repair is needed. At dimension 2 there is no third clock whose entries could be affected.
    if (changes == 1 && dim > 2) {
        if (lower) {
            dbm_close_entry(D, dim, 0, last);
        } else {
            dbm_close_entry(D, dim, last, 0);
        }
    }
    return true;
}

}  // namespace

bool dbm_strict_lower_bounds(raw_matrix D, uint32_t dim)
{
    return strictBounds(D, dim, true);
}

bool dbm_strict_upper_bounds(raw_matrix D, uint32_t dim)
{
    return strictBounds(D, dim, false);
}

bool dbm_contains_int_point(const int32_t* v, const raw_bound_t* D, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            // The smallest raw bound that admits a difference d is <=d, or 2d+1. For d=5 that is
            // 11, so <=5 (11) passes and <5 (10) fails. The diagonal is tested as well, so a
            // matrix marked empty contains no point.
            const raw_bound_t b = D[entryIndex(dim, i, j)];
            // 64 bits: differences of arbitrary int32 values do not wrap.
            if (b != RAW_INF && int64_t{b} < 2 * (int64_t{v[i]} - v[j]) + 1) {
                return false;
            }
        }
    }
    return true;
}

bool dbm_contains_real_point(const double* v, const raw_bound_t* D, uint32_t dim)
{
    constexpr double tolerance = 1e-14;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const raw_bound_t b = D[entryIndex(dim, i, j)];
            if (b == RAW_INF) {
                continue;
            }
            const double x = boundConstant(b) + v[j];
            // The tolerance works in opposite directions: a strict bound must be met with more
            // than 1e-14 to spare, while a non-strict one may be exceeded by less than that.
            if (isStrict(b) ? x - v[i] <= tolerance : v[i] - x >= tolerance) {
                return false;
            }
        }
    }
    return true;
}

// Walks the union of both sets in ascending order, counting the rank in each. For old {0,2,5} and
// new {0,3,5}, table becomes 0, NEW_CLOCK, 2, and position gets 0, 1, 2 at 0, 3 and 5. Slots of
// position outside the new set are not written.
uint32_t dbm_remap_table(const uint32_t* oldSet, const uint32_t* newSet, uint32_t words, int32_t* position,
                         uint32_t* table)
{
    assert(words >= 1 && (oldSet[0] & newSet[0] & 1u));
    uint32_t newCount = 0;
    uint32_t oldCount = 0;
    for (uint32_t w = 0; w < words; ++w) {
        const uint32_t inOld = oldSet[w];
        const uint32_t inNew = newSet[w];
        for (uint32_t bits = inOld | inNew; bits != 0; bits &= bits - 1) {
            const uint32_t bit = static_cast<uint32_t>(std::countr_zero(bits));
            const uint32_t mask = 1u << bit;
            if (inNew & mask) {
                position[w * 32 + bit] = static_cast<int32_t>(newCount);
                table[newCount] = (inOld & mask) ? oldCount : NEW_CLOCK;
                ++newCount;
            }
            if (inOld & mask) {
                ++oldCount;
            }
        }
    }
    return newCount;
}

// Clocks missing from the table are dropped, which keeps the rest closed since their effects are
// already in the other entries. A new clock gets lower bound 0 and no upper bound. The source is
// read throughout, so dst must be a separate matrix.
void dbm_copy_remapped(raw_matrix dst, const raw_bound_t* src, uint32_t newDim, uint32_t oldDim,
                       const uint32_t* table)
{
    assert(dst != src);
    dst[0] = LE_ZERO;
    if (newDim < 2) {
        return;
    }
    for (uint32_t i = 1; i < newDim; ++i) {
        assert(table[i] == NEW_CLOCK || table[i] < oldDim);
        dst[i] = table[i] == NEW_CLOCK ? LE_ZERO : src[table[i]];
    }
    for (uint32_t j = 1; j < newDim; ++j) {
        raw_bound_t* row = dst + entryIndex(newDim, j, 0);
        if (table[j] == NEW_CLOCK) {
            base::fillInts(row, row + newDim, RAW_INF);
        } else {
            // An old clock is bounded against a new one by its own upper bound.
            const raw_bound_t* old = src + entryIndex(oldDim, table[j], 0);
            row[0] = old[0];
            for (uint32_t i = 1; i < newDim; ++i) {
                row[i] = table[i] == NEW_CLOCK ? old[0] : old[table[i]];
            }
        }
        // Restores the diagonal, which the infinity fill overwrote for a new clock.
        row[j] = LE_ZERO;
    }
}

uint32_t dbm_resize_by_clock_sets(const raw_bound_t* src, raw_matrix dst, uint32_t oldDim, const uint32_t* oldSet,
                                  const uint32_t* newSet, uint32_t words, int32_t* position)
{
    // A bounded stack table; a larger new set is a caller error that must not
    // overrun it.
    if (base::countBits(newSet, words) > MAX_DIMENSION) {
        assert(!"new clock set above MAX_DIMENSION");
        // A result of 0 means that neither dst nor position has been written.
        return 0;
    }
    uint32_t table[MAX_DIMENSION];
    const uint32_t newDim = dbm_remap_table(oldSet, newSet, words, position, table);
    dbm_copy_remapped(dst, src, newDim, oldDim, table);
    return newDim;
}

void dbm_exchange_clocks(raw_matrix D, uint32_t dim, uint32_t a, uint32_t b)
{
    assert(a < dim && b < dim);
    if (a == b) {
        return;
    }
    // Columns are swapped first, then whole rows. The four entries where the two clocks meet take
    // part in both swaps, so the diagonals change places and (a,b) trades with (b,a).
    for (uint32_t r = 0; r < dim; ++r) {
        std::swap(D[entryIndex(dim, r, a)], D[entryIndex(dim, r, b)]);
    }
    std::swap_ranges(D + entryIndex(dim, a, 0), D + entryIndex(dim, a, dim), D + entryIndex(dim, b, 0));
    assert(canonicalResult(D, dim));
}

}  // namespace dbm
