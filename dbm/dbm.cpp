/*
 * Works on zones stored as dim x dim matrices of raw bounds, where entry (i,j) limits x_i - x_j
 * and index 0 is the reference clock. The tightening functions lower entries, test each against
 * its opposite entry, then restore the shortest-path closure by the cheapest sufficient repair:
 * around one entry, or through the clocks that changed. Comparison, inclusion and hull work entry
 * by entry, which is meaningful for closed matrices. The closures and the comparison pick a
 * portable, 256-bit or 512-bit kernel at run time. A false result from a tightening or a closure
 * means the zone is empty.
 */
#include "dbm/dbm.h"

#include "base/int_array.h"
#include "dbm/kernel_level.h"
#include "dbm/row_loops.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#if ZORVEL_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace dbm {

using detail::canonicalResult;
using detail::ClockMarks;
using detail::markEmpty;
using detail::relaxThroughPivot;

void dbm_set_unconstrained(raw_matrix D, uint32_t dim)
{
    // Three passes, where order matters: everything unbounded, then row 0 to <=0 (x_0 - x_j <= 0,
    // so clocks are not negative), then the diagonal. Row 0 already covers (0,0), so the loop
    // starts at 1.
    base::fillInts(D, D + std::size_t{dim} * dim, RAW_INF);
    base::fillInts(D, D + dim, LE_ZERO);
    for (uint32_t i = 1; i < dim; ++i) {
        D[entryIndex(dim, i, i)] = LE_ZERO;
    }
}

bool dbm_is_unconstrained(const raw_bound_t* D, uint32_t dim)
{
    return base::anyIntDiffers(D, dim, LE_ZERO) == 0 && detail::onlyRowZeroBounded(D, dim);
}

bool dbm_diagonal_negative(const raw_bound_t* D, uint32_t dim)
{
    // A raw diagonal below 1 says x_i - x_i < 0 or tighter, which no valuation meets, so one such
    // entry is enough to make the zone empty.
    for (uint32_t i = 0; i < dim; ++i) {
        if (D[entryIndex(dim, i, i)] < LE_ZERO) {
            return true;
        }
    }
    return false;
}

bool dbm_diagonal_nonpositive(const raw_bound_t* D, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        if (D[entryIndex(dim, i, i)] > LE_ZERO) {
            return false;
        }
    }
    return true;
}

bool dbm_no_upper_bounds(const raw_bound_t* D, uint32_t dim)
{
    // Column 0 holds the bounds on x_i - x_0, that is, the upper bound of each clock.
    for (uint32_t i = 1; i < dim; ++i) {
        if (D[entryIndex(dim, i, 0)] != RAW_INF) {
            return false;
        }
    }
    return true;
}

bool dbm_lower_bounds_zero(const raw_bound_t* D, uint32_t dim)
{
    for (uint32_t j = 1; j < dim; ++j) {
        // Raw 0 is "<0", so an entry of 0 or less means x_j > 0 or a stronger lower bound. Raw 1,
        // "<=0", passes.
        if (D[j] <= 0) {
            return false;
        }
    }
    return true;
}

bool dbm_check_closed(const raw_bound_t* D, uint32_t dim)
{
    // Takes i as the middle clock of each path j -> i -> k and fails when the path is tighter than
    // the direct entry. The cost is cubic, and the other functions here call it from assertions.
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const raw_bound_t toI = D[entryIndex(dim, j, i)];
            if (toI == RAW_INF) {
                continue;
            }
            for (uint32_t k = 0; k < dim; ++k) {
                const raw_bound_t fromI = D[entryIndex(dim, i, k)];
                // 64-bit so that the check also copes with out-of-range input.
                if (fromI != RAW_INF &&
                    int64_t{toI} + fromI - ((toI | fromI) & 1) < D[entryIndex(dim, j, k)]) {
                    return false;
                }
            }
        }
    }
    return true;
}

bool dbm_check_invariants(const raw_bound_t* D, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        // Row 0 may not exceed <=0, which would admit negative clocks. For i = 0 the two tests
        // together force entry (0,0) to be exactly <=0.
        if (D[entryIndex(dim, i, i)] < LE_ZERO || D[i] > LE_ZERO) {
            return false;
        }
    }
    return dbm_check_closed(D, dim);
}

bool dbm_bounds_in_range(const raw_bound_t* D, uint32_t dim)
{
    const std::size_t n = std::size_t{dim} * dim;
    for (std::size_t k = 0; k < n; ++k) {
        if (!boundInRange(D[k])) {
            return false;
        }
    }
    return true;
}

namespace {

[[gnu::always_inline]] inline bool closeAll(raw_matrix D, uint32_t dim)
{
    // A diagonal bound above <=0 holds for every valuation; no path tightens
    // it to <=0, so it is reset here for the result to be canonical.
    for (uint32_t i = 0; i < dim; ++i) {
        // Taken by reference and lowered in place: raw 5 (<=2) becomes 1, while a value already
        // below 1 stays and is found by the tests that follow.
        raw_bound_t& diagonal = D[entryIndex(dim, i, i)];
        diagonal = std::min(diagonal, LE_ZERO);
    }
    // The pivot loop tests no diagonal when there is no second row, so the
    // single entry of dimension 1 is tested here.
    if (dim == 1 && D[0] < LE_ZERO) {
        markEmpty(D);
        return false;
    }
    // Shortest paths in the Floyd-Warshall manner: after pivot k, the entries account for paths
    // whose inner clocks are at most k. The work can stop at the first negative cycle, since the
    // zone is then known to be empty.
    for (uint32_t k = 0; k < dim; ++k) {
        if (!relaxThroughPivot<true>(D, dim, k)) {
            markEmpty(D);
            return false;
        }
    }
    assert(dbm_check_closed(D, dim) && dbm_bounds_in_range(D, dim));
    return true;
}

// Closes through the marked clocks only. This suffices when the matrix was closed before some
// entries were lowered and both clocks of each such entry are marked, because a path that has
// become shorter uses a lowered entry. Unlike closeAll it does not call markEmpty on failure.
[[gnu::always_inline]] inline bool closeMarked(raw_matrix D, uint32_t dim, const uint32_t* marks)
{
    if (dim <= 1) {
        return true;
    }
    const uint32_t words = bitWords(dim);
    for (uint32_t w = 0; w < words; ++w) {
        // Clearing the lowest set bit each time visits the marked clocks in rising order. Bit 2 of
        // word 1, for example, gives k = 1 * 32 + 2 = 34.
        for (uint32_t bits = marks[w]; bits != 0; bits &= bits - 1) {
            const uint32_t k = w * 32 + static_cast<uint32_t>(std::countr_zero(bits));
            assert(k < dim);
            if (!relaxThroughPivot<true>(D, dim, k)) {
                return false;
            }
        }
    }
    assert(canonicalResult(D, dim));
    return true;
}

/// closeMarked for wide rows, through the same pivots in the same order.
/// A diagonal changes only when its row is relaxed, so with none below <=0
/// at the start, testing the relaxed rows only stops where testing every
/// row does. Without `Check` the matrix is known to close to a non-empty
/// zone, so nothing stops early and no diagonal is read.
template <bool Check = true>
[[gnu::always_inline]] inline bool closeMarkedWide(raw_matrix D, uint32_t dim, const uint32_t* marks)
{
    if constexpr (Check) {
        bool negative = false;
        for (uint32_t i = 0; i < dim; ++i) {
            negative |= D[entryIndex(dim, i, i)] < LE_ZERO;
        }
        // An entry that is negative from the start may lie in a row that is never relaxed, where
        // the test in the loop below would miss it, so this case goes to the version that tests
        // the diagonals itself.
        if (negative) {
            return closeMarked(D, dim, marks);
        }
    }
    detail::WidePivot p;
    // Reads the first mark word alone, so the clocks must fit in 32 bits. Callers select this path
    // through wideRows.
    for (uint32_t bits = marks[0]; bits != 0; bits &= bits - 1) {
        const uint32_t k = static_cast<uint32_t>(std::countr_zero(bits));
        assert(k < dim);
        // The pivot row is prepared once and used for all the rows below. This is sound because
        // row k is skipped in the loop and so keeps its values during its own pivot.
        detail::prepareWidePivot(p, D + entryIndex(dim, k, 0), dim);
        raw_bound_t* rowI = D;
        for (uint32_t i = 0; i < dim; ++i, rowI += dim) {
            const raw_bound_t a = rowI[k];
            if (i != k && a != RAW_INF) {
                detail::relaxWide(rowI, p, a);
                if (Check && rowI[i] < LE_ZERO) {
                    return false;
                }
            }
        }
    }
    assert(canonicalResult(D, dim));
    return true;
}

ZORVEL_LEVEL_VERSIONS(bool, closeAll, (raw_matrix D, uint32_t dim), (D, dim))

[[gnu::always_inline]] inline bool closeMarkedVector(raw_matrix D, uint32_t dim, const uint32_t* marks)
{
    // The choice depends on the dimension alone; both branches go through the same pivots in the
    // same order.
    return detail::wideRows(dim) ? closeMarkedWide(D, dim, marks) : closeMarked(D, dim, marks);
}

// Provides closeMarkedVectorAvx2 and closeMarkedVectorAvx512, to which closeMarkedAt256 and
// closeMarkedAt512 turn for dimensions outside their register tables.
ZORVEL_LEVEL_VERSIONS(bool, closeMarkedVector, (raw_matrix D, uint32_t dim, const uint32_t* marks), (D, dim, marks))

#if ZORVEL_AVX2_KERNELS
/// The wide closure of a matrix that closes to a non-empty zone. (The 64-byte
/// level keeps its closure in registers.)
ZORVEL_AVX2_TARGET void closeMarkedNonEmptyWideAvx2(raw_matrix D, uint32_t dim, const uint32_t* marks)
{
    // The result is dropped because without the check the function has no path that returns false.
    closeMarkedWide<false>(D, dim, marks);
}
#endif

#if ZORVEL_AVX2_KERNELS
/// closeMarked with the whole matrix in vector registers, one row each, for
/// up to 16 clocks: the same pivots and rows in the same order, so the same
/// result and the same stopping point.
template <uint32_t DIM>
struct RegisterClosure
{
    // One bit per clock in use: DIM = 3 gives binary 111 and DIM = 16 gives all sixteen bits.
    // Masked loads and stores with it stay inside the matrix, whose rows are DIM entries apart.
    static constexpr __mmask16 LIVE = static_cast<__mmask16>((1u << DIM) - 1);
    __m512i row[DIM] = {};

    template <uint32_t K, uint32_t I>
    ZORVEL_AVX512_TARGET [[gnu::always_inline]] inline bool relax(__m512i pivot, __mmask16 finite)
    {
        if constexpr (I == K) {
            return true;
        } else {
            row[I] = detail::relaxRegisterRow<K>(row[I], pivot, finite);
            return _mm512_mask_cmplt_epi32_mask(static_cast<__mmask16>(1u << I), row[I], _mm512_set1_epi32(LE_ZERO)) ==
                   0;
        }
    }

    template <uint32_t K, uint32_t... I>
    ZORVEL_AVX512_TARGET [[gnu::always_inline]] inline bool pivot(std::integer_sequence<uint32_t, I...>)
    {
        const __m512i p = row[K];
        // Lanes that are unused or hold RAW_INF are left out, because no path continues through an
        // absent bound.
        const __mmask16 finite = _mm512_mask_cmpneq_epi32_mask(LIVE, p, _mm512_set1_epi32(RAW_INF));
        // The fold runs the rows in rising order and stops at the first one with a negative
        // diagonal.
        return (relax<K, I>(p, finite) && ...);
    }

    template <uint32_t... K>
    ZORVEL_AVX512_TARGET [[gnu::always_inline]] inline bool close(raw_matrix D, uint32_t marks,
                                                                  std::integer_sequence<uint32_t, K...> rows)
    {
        ((row[K] = _mm512_maskz_loadu_epi32(LIVE, D + K * DIM)), ...);
        // Unmarked clocks count as success without any work, and the first failing pivot ends the
        // fold, so the later pivots are not run.
        const bool closed = ((((marks >> K) & 1) == 0 || pivot<K>(rows)) && ...);
        (_mm512_mask_storeu_epi32(D + K * DIM, LIVE, row[K]), ...);
        // The rows have been written back by now, also after a failure, so the matrix in memory
        // carries the negative diagonal entry that shows it to be empty.
        return closed;
    }
};

// One instance per dimension, so that the loops over rows and pivots unroll fully at compile time.
// Closedness is asserted only for a non-empty result, as a failed closure stops halfway.
template <uint32_t DIM>
ZORVEL_AVX512_TARGET bool closeMarkedInRegisters(raw_matrix D, uint32_t marks)
{
    RegisterClosure<DIM> closure;
    const bool closed = closure.close(D, marks, std::make_integer_sequence<uint32_t, DIM>{});
    assert(!closed || canonicalResult(D, DIM));
    return closed;
}

template <uint32_t... DIM>
ZORVEL_AVX512_TARGET bool closeMarkedAvx512Small(raw_matrix D, uint32_t dim, uint32_t marks,
                                                 std::integer_sequence<uint32_t, DIM...>)
{
    using Close = bool (*)(raw_matrix, uint32_t);
    // The sequence 0 to 14 becomes the dimensions 2 to 16, so dimension 3 is found at index 1. The
    // caller must keep dim within that span, as the lookup does not check it.
    static constexpr Close byDimension[] = {closeMarkedInRegisters<DIM + 2>...};
    return byDimension[dim - 2](D, marks);
}

bool closeMarkedAt512(raw_matrix D, uint32_t dim, const uint32_t* marks)
{
    if (dim >= 2 && dim <= 16) {
        // The first mark word is enough here, since at most 16 clocks are involved. The sequence
        // length 15 must agree with the limits tested above.
        return closeMarkedAvx512Small(D, dim, marks[0], std::make_integer_sequence<uint32_t, 15>{});
    }
    return closeMarkedVectorAvx512(D, dim, marks);
}

/// RegisterClosure with 256-bit registers, for up to 8 clocks. With two
/// registers a row, the rows of 9 clocks or more no longer fit in the
/// registers and are faster closed in memory.
template <uint32_t DIM>
struct RegisterClosureAvx2
{
    static_assert(DIM <= 8);
    __m256i row[DIM] = {};

    ZORVEL_AVX2_TARGET [[gnu::always_inline]] static inline __m256i live()
    {
        // Lanes whose index is below DIM become all ones: with DIM = 3, lanes 0, 1 and 2. The
        // masked loads and stores need such a vector where the 512-bit version uses a bit mask.
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(DIM)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }

    template <uint32_t K, uint32_t I>
    ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline bool relax(__m256i pivot, __m256i finite)
    {
        if constexpr (I == K) {
            return true;
        } else {
            // Spreads entry (I,K) over all the lanes, so that one addition forms the path I -> K
            // -> j for each j.
            const __m256i a = _mm256_permutevar8x32_epi32(row[I], _mm256_set1_epi32(K));
            const __m256i sum = detail::addBounds256(a, pivot);
            // Through finite pivot entries from a finite (I,K) only.
            const __m256i through = _mm256_andnot_si256(_mm256_cmpeq_epi32(a, _mm256_set1_epi32(RAW_INF)), finite);
            // Replaces an entry only where the path exists and is tighter. Without the mask, a sum
            // with RAW_INF could wrap in 32 bits: RAW_INF + RAW_INF gives -4, which would look
            // like a very tight bound.
            row[I] = _mm256_blendv_epi8(row[I], sum, _mm256_and_si256(through, _mm256_cmpgt_epi32(row[I], sum)));
            const __m256i negative = _mm256_cmpgt_epi32(_mm256_set1_epi32(LE_ZERO), row[I]);
            return ((_mm256_movemask_ps(_mm256_castsi256_ps(negative)) >> I) & 1) == 0;
        }
    }

    template <uint32_t K, uint32_t... I>
    ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline bool pivot(std::integer_sequence<uint32_t, I...>)
    {
        const __m256i p = row[K];
        // Combines the two conditions once per pivot: the lane is in use and the pivot entry is
        // finite. Unused lanes therefore never change in relax.
        const __m256i finite = _mm256_andnot_si256(_mm256_cmpeq_epi32(p, _mm256_set1_epi32(RAW_INF)), live());
        return (relax<K, I>(p, finite) && ...);
    }

    template <uint32_t... K>
    ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline bool close(raw_matrix D, uint32_t marks,
                                                                std::integer_sequence<uint32_t, K...> rows)
    {
        ((row[K] = _mm256_maskload_epi32(D + K * DIM, live())), ...);
        const bool closed = ((((marks >> K) & 1) == 0 || pivot<K>(rows)) && ...);
        (_mm256_maskstore_epi32(D + K * DIM, live(), row[K]), ...);
        return closed;
    }
};

template <uint32_t DIM>
ZORVEL_AVX2_TARGET bool closeMarkedInRegistersAvx2(raw_matrix D, uint32_t marks)
{
    RegisterClosureAvx2<DIM> closure;
    const bool closed = closure.close(D, marks, std::make_integer_sequence<uint32_t, DIM>{});
    assert(!closed || canonicalResult(D, DIM));
    return closed;
}

template <uint32_t... DIM>
ZORVEL_AVX2_TARGET bool closeMarkedAvx2Small(raw_matrix D, uint32_t dim, uint32_t marks,
                                             std::integer_sequence<uint32_t, DIM...>)
{
    using Close = bool (*)(raw_matrix, uint32_t);
    // As in the 512-bit table, the index is dim - 2; here the entries cover the dimensions 2 to 8.
    static constexpr Close byDimension[] = {closeMarkedInRegistersAvx2<DIM + 2>...};
    return byDimension[dim - 2](D, marks);
}

bool closeMarkedAt256(raw_matrix D, uint32_t dim, const uint32_t* marks)
{
    if (dim >= 2 && dim <= 8) {
        return closeMarkedAvx2Small(D, dim, marks[0], std::make_integer_sequence<uint32_t, 7>{});
    }
    return closeMarkedVectorAvx2(D, dim, marks);
}
#endif

}  // namespace

// Needs no closed input, unlike the repairs below, at the cost of going through each clock as a
// pivot. An empty result is recorded with markEmpty.
bool dbm_close_all(raw_matrix D, uint32_t dim)
{
    return ZORVEL_CALL_AT_LEVEL(closeAll, closeAll, D, dim);
}

// The matrix must have been closed before the lowering of entries whose clocks are marked in
// `marks`. On false the matrix is only partly closed and must not be read as a canonical zone.
bool dbm_close_marked(raw_matrix D, uint32_t dim, const uint32_t* marks)
{
#if ZORVEL_AVX2_KERNELS
    // The 512-bit test comes first because a machine may satisfy both tests, and the narrower
    // kernels would then be taken instead.
    if (detail::useAvx512Kernels()) {
        return closeMarkedAt512(D, dim, marks);
    }
    if (detail::useAvx2Kernels()) {
        return closeMarkedAt256(D, dim, marks);
    }
#endif
    return closeMarked(D, dim, marks);
}

// The caller must already know that the zone is not empty: the general path throws the answer
// away, and the wide 256-bit path does not look for emptiness at all.
void dbm_close_marked_nonempty(raw_matrix D, uint32_t dim, const uint32_t* marks)
{
#if ZORVEL_AVX2_KERNELS
    if (detail::useAvx2Kernels() && !detail::useAvx512Kernels() && detail::wideRows(dim)) {
        closeMarkedNonEmptyWideAvx2(D, dim, marks);
        return;
    }
#endif
    dbm_close_marked(D, dim, marks);
}

namespace {

// Restores closure after the single entry (i,j) of a closed matrix was lowered, in quadratic time.
// A shortest path uses the new bound at most once, so each improved path has the form r -> i -> j
// -> k. The new bound must not contradict (j,i).
[[gnu::always_inline]] inline void closeEntry(raw_matrix D, uint32_t dim, uint32_t i, uint32_t j)
{
    raw_bound_t* rowI = D + entryIndex(dim, i, 0);
    const raw_bound_t* rowJ = D + entryIndex(dim, j, 0);
    const raw_bound_t t = rowI[j];
    assert(isFinite(t));
    // Row i is the case where the path starts at i itself, so its entries are compared with t plus
    // row j.
    detail::relaxRow(rowI, rowJ, t, dim);
    for (uint32_t r = 0; r < dim; ++r) {
        // Rows i and j cannot improve: the cycle i -> j -> i is not negative.
        if (r == i || r == j) {
            continue;
        }
        raw_bound_t* rowR = D + entryIndex(dim, r, 0);
        if (rowR[i] == RAW_INF) {
            continue;
        }
        const raw_bound_t v = boundSum(rowR[i], t);
        // If r -> i -> j does not beat (r,j), row r has nothing to gain, because it was already
        // closed through j. Example: (r,i) <=2 is raw 5 and t <=3 is raw 7, so v = 5 + 7 - 1 = 11,
        // or <=5, which replaces a (r,j) of <=8, raw 17.
        if (v < rowR[j]) {
            rowR[j] = v;
            detail::relaxRow(rowR, rowJ, v, dim);
        }
    }
}

/// closeEntry for wide rows: row j is prepared once for every row relaxed.
[[gnu::always_inline]] inline void closeEntryWide(raw_matrix D, uint32_t dim, uint32_t i, uint32_t j)
{
    raw_bound_t* rowI = D + entryIndex(dim, i, 0);
    const raw_bound_t t = rowI[j];
    assert(isFinite(t));
    detail::WidePivot p;
    detail::prepareWidePivot(p, D + entryIndex(dim, j, 0), dim);
    // Checks the precondition: the cycle i -> j -> i must not be negative. The loop below depends
    // on this to leave row j unchanged.
    assert(D[entryIndex(dim, j, i)] == RAW_INF || boundSum(D[entryIndex(dim, j, i)], t) >= LE_ZERO);
    detail::relaxWide(rowI, p, t);
    // Rows i and j need no test: (i,j) is t and the cycle i -> j -> i is not
    // negative, so neither passes it.
    raw_bound_t* rowR = D;
    for (uint32_t r = 0; r < dim; ++r, rowR += dim) {
        const raw_bound_t toI = rowR[i];
        if (toI == RAW_INF) {
            continue;
        }
        // (r,j) itself becomes v through (j,j) = <=0.
        const raw_bound_t v = boundSum(toI, t);
        if (v < rowR[j]) {
            detail::relaxWide(rowR, p, v);
        }
    }
}

// The plain version, handed to ZORVEL_CALL_AT_LEVEL as the choice when no vector level applies.
[[gnu::noinline]] void closeEntryPortable(raw_matrix D, uint32_t dim, uint32_t i, uint32_t j)
{
    closeEntry(D, dim, i, j);
}

[[gnu::always_inline]] inline void closeEntryVector(raw_matrix D, uint32_t dim, uint32_t i, uint32_t j)
{
    if (detail::wideRows(dim)) {
        closeEntryWide(D, dim, i, j);
    } else {
        closeEntry(D, dim, i, j);
    }
}

ZORVEL_LEVEL_VERSIONS(void, closeEntryVector, (raw_matrix D, uint32_t dim, uint32_t i, uint32_t j), (D, dim, i, j))

}  // namespace

void dbm_close_entry(raw_matrix D, uint32_t dim, uint32_t i, uint32_t j)
{
    // Below dimension 3 there is no third clock for a path to go through, so callers handle those
    // sizes themselves.
    assert(dim >= 3 && i < dim && j < dim && i != j);
    ZORVEL_CALL_AT_LEVEL(closeEntryVector, closeEntryPortable, D, dim, i, j);
    assert(canonicalResult(D, dim));
}

// For callers that may have two clocks or fewer: a consistent lowered entry of a 2 x 2 matrix
// leaves it closed, so there is nothing to do.
void dbm_close_entry_guarded(raw_matrix D, uint32_t dim, uint32_t i, uint32_t j)
{
    if (dim > 2) {
        dbm_close_entry(D, dim, i, j);
    }
}

// A single pivot step, which closes the matrix only if the remaining pivots have nothing to add.
// closeAfterFix chains two of them.
bool dbm_close_through(raw_matrix D, uint32_t dim, uint32_t k)
{
    assert(k < dim);
    if (!relaxThroughPivot<true>(D, dim, k)) {
        markEmpty(D);
        return false;
    }
    return true;
}

namespace {

enum class Lowering
{
    Unchanged,
    Lowered,
    Contradiction,
};

/// Lowers (i,j) to b where b is tighter and tests it against (j,i).
Lowering lowerEntry(raw_matrix D, uint32_t dim, uint32_t i, uint32_t j, raw_bound_t b)
{
    assert(i < dim && j < dim && boundInRange(b));
    raw_bound_t& entry = D[entryIndex(dim, i, j)];
    // An equal bound also counts as unchanged, so repeating a constraint causes no closure work.
    if (b >= entry) {
        return Lowering::Unchanged;
    }
    // The entry is written before the test, also when it contradicts. That order matters for i ==
    // j, where the opposite entry is this same one: a bound of <0 on the diagonal then contradicts
    // itself.
    entry = b;
    // With b = <=3, raw 7, the negation is -6. An opposite entry of <-3, raw -6, contradicts it (x
    // <= 3 and x > 3), while <=-3, raw -5, still leaves the value 3.
    return boundsContradict(b, D[entryIndex(dim, j, i)]) ? Lowering::Contradiction : Lowering::Lowered;
}

}  // namespace

// Puts the closure off so that several tightenings can share one: the caller passes the gathered
// marks to dbm_close_marked. Until then the matrix is not closed. A false result comes without
// markEmpty and without marks for this entry.
bool dbm_tighten_marked(raw_matrix D, uint32_t dim, uint32_t i, uint32_t j, raw_bound_t b, uint32_t* marks)
{
    switch (lowerEntry(D, dim, i, j, b)) {
    case Lowering::Unchanged: return true;
    case Lowering::Contradiction: return false;
    case Lowering::Lowered: break;
    }
    markClock(marks, i);
    markClock(marks, j);
    return true;
}

// Expects a closed matrix and leaves it closed or marked empty. Testing the opposite entry is
// enough to detect emptiness, because in a closed matrix (j,i) is already the tightest way back
// from j to i.
bool dbm_constrain_entry(raw_matrix D, uint32_t dim, uint32_t i, uint32_t j, raw_bound_t b)
{
    switch (lowerEntry(D, dim, i, j, b)) {
    case Lowering::Unchanged: return true;
    case Lowering::Contradiction: markEmpty(D); return false;
    case Lowering::Lowered: break;
    }
    dbm_close_entry_guarded(D, dim, i, j);
    return true;
}

namespace {

/// The record of a series of consistent tightenings: the marked clocks and the
/// count and position of the changes, and the repair they need (one entry in
/// O(dim^2), several through their clocks).
struct Tightenings
{
    explicit Tightenings(uint32_t dim): marks(dim) {}

    ClockMarks marks;
    uint32_t changes = 0;
    uint32_t lastI = 0;
    uint32_t lastJ = 0;

    void note(uint32_t i, uint32_t j)
    {
        markClock(marks.words, i);
        markClock(marks.words, j);
        ++changes;
        lastI = i;
        // The last position is meaningful to repair only while `changes` is 1; beyond that the
        // marks take over.
        lastJ = j;
    }

    bool repair(raw_matrix D, uint32_t dim)
    {
        // Several bounds, each consistent with its opposite, can still form a negative cycle over
        // three or more clocks, so this case can report an empty zone. One consistent change
        // cannot, hence the plain true at the end.
        if (changes > 1) {
            return dbm_close_marked(D, dim, marks.words);
        }
        if (changes == 1 && dim >= 3) {
            dbm_close_entry(D, dim, lastI, lastJ);
        }
        return true;
    }
};

template <typename MapClock>
bool applyConstraints(raw_matrix D, uint32_t dim, const diff_constraint_t* constraints, std::size_t n,
                      MapClock mapClock)
{
    for (std::size_t c = 0; c < n; ++c) {
        const uint32_t i = mapClock(constraints[c].i);
        const uint32_t j = mapClock(constraints[c].j);
        assert(i < dim && j < dim && boundInRange(constraints[c].bound));
        // Closing after each constraint lets the next one be tested against all the bounds derived
        // so far. The first contradiction ends the series, with D already marked empty.
        if (!dbm_constrain_entry(D, dim, i, j, constraints[c].bound)) {
            return false;
        }
    }
    return true;
}

/// Closure after both bounds of clock c changed: through the two ends.
bool closeAfterFix(raw_matrix D, uint32_t dim, uint32_t c)
{
    // Both bounds that may have changed join clock 0 and clock c, so these two pivots reach each
    // path that became shorter. An empty result of the first skips the second.
    return dbm_close_through(D, dim, 0) && dbm_close_through(D, dim, c);
}

void markFixEmpty(raw_matrix D, uint32_t dim, uint32_t c)
{
    markEmpty(D);
    // Raw -1 is <=-1, impossible for x_c - x_c, so the emptiness also shows on the diagonal entry
    // of the clock being fixed.
    D[entryIndex(dim, c, c)] = -1;
}

/// The scans below look at a few entries one by one, where an answer is most
/// often found, then test blocks of entries without branches, so that the
/// blocks vectorise, and stop at the first block that decides.
constexpr std::size_t SCAN_PREFIX = 8;
constexpr std::size_t SCAN_BLOCK = 32;

/// Whether some entry of A in [k, end) is below the entry of B.
bool anyBelow(const raw_bound_t* A, const raw_bound_t* B, std::size_t k, std::size_t end)
{
    // Advances k itself, so that the block loop goes on where this one ends; a range shorter than
    // the prefix finishes here.
    for (const std::size_t prefixEnd = std::min(end, k + SCAN_PREFIX); k < prefixEnd; ++k) {
        if (A[k] < B[k]) {
            return true;
        }
    }
    for (; k < end; k += SCAN_BLOCK) {
        const std::size_t stop = std::min(end, k + SCAN_BLOCK);
        int32_t below = 0;
        for (std::size_t t = k; t < stop; ++t) {
            below |= A[t] < B[t] ? -1 : 0;
        }
        if (below != 0) {
            return true;
        }
    }
    return false;
}

/// The first index in [k, end) where A and B differ, or end.
std::size_t firstDifference(const raw_bound_t* A, const raw_bound_t* B, std::size_t k, std::size_t end)
{
    for (const std::size_t prefixEnd = std::min(end, k + SCAN_PREFIX); k < prefixEnd; ++k) {
        if (A[k] != B[k]) {
            return k;
        }
    }
    for (; k < end; k += SCAN_BLOCK) {
        const std::size_t stop = std::min(end, k + SCAN_BLOCK);
        uint32_t differs = 0;
        for (std::size_t t = k; t < stop; ++t) {
            differs |= static_cast<uint32_t>(A[t] ^ B[t]);
        }
        if (differs != 0) {
            // Needs no end test, since the block is known to hold a difference at or after k.
            while (A[k] == B[k]) {
                ++k;
            }
            return k;
        }
    }
    return end;
}

}  // namespace

bool dbm_apply_constraints(raw_matrix D, uint32_t dim, const diff_constraint_t* constraints, std::size_t n)
{
    return applyConstraints(D, dim, constraints, n, [](uint32_t clock) { return clock; });
}

bool dbm_apply_constraints_mapped(raw_matrix D, uint32_t dim, const uint32_t* table,
                                  const diff_constraint_t* constraints, std::size_t n)
{
    // The constraints use their own clock numbers, and `table` gives the matrix index for each.
    // Every number used needs an entry in the table, with a value below dim.
    return applyConstraints(D, dim, constraints, n, [table](uint32_t clock) { return table[clock]; });
}

// Intersects a closed, non-empty zone with x_c = v by setting both bounds and then closing once.
// For v = 5 the new upper bound is raw 11 (<=5) and the new lower bound raw -9 (<=-5).
bool dbm_fix_clock(raw_matrix D, uint32_t dim, uint32_t c, int32_t v)
{
    assert(c >= 1 && c < dim && constantInRange(v));
    raw_bound_t& upper = D[entryIndex(dim, c, 0)];
    raw_bound_t& lower = D[entryIndex(dim, 0, c)];
    const raw_bound_t newUpper = boundLessEq(v);
    const raw_bound_t newLower = boundLessEq(-v);
    if (newUpper < upper) {
        upper = newUpper;
        // For v = 5 this compares with raw -10, "<-5": a lower bound that tight says x_c > 5, so
        // the value 5 is excluded.
        if (lower <= boundLess(-v)) {  // x_c > v already
            markFixEmpty(D, dim, c);
            return false;
        }
        if (lower <= newLower) {  // x_c >= v already: only the upper bound changed
            return closeAfterFix(D, dim, c);
        }
    } else if (lower <= newLower) {
        return true;
    }
    lower = newLower;
    // For v = 5 the upper bound must exceed raw 10, "<5"; raw 11, "<=5", passes. When the branch
    // above has just set the upper bound, this holds at once.
    if (upper > boundLess(v)) {  // the upper bound admits v
        return closeAfterFix(D, dim, c);
    }
    markFixEmpty(D, dim, c);
    return false;
}

bool dbm_intersect(raw_matrix D, const raw_bound_t* S, uint32_t dim)
{
    if (dim <= 1) {
        return true;
    }
    Tightenings tightenings(dim);
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            // Keeps the tighter of the two bounds. Each lowering is tested against the current
            // opposite entry, so a conflict within a pair is found whichever of its two entries is
            // visited last.
            switch (lowerEntry(D, dim, i, j, S[entryIndex(dim, i, j)])) {
            case Lowering::Unchanged: break;
            case Lowering::Contradiction: markEmpty(D); return false;
            case Lowering::Lowered: tightenings.note(i, j); break;
            }
        }
    }
    return tightenings.repair(D, dim);
}

// Writes to R the intersection of A and B with all strict bounds made non-strict, so zones that
// merely touch do intersect. R starts from relaxed A, which is still closed when A is; only bounds
// taken from B are noted for repair.
bool dbm_intersect_relaxed(raw_matrix R, const raw_bound_t* A, const raw_bound_t* B, uint32_t dim)
{
    assert(R != A && R != B);
    Tightenings tightenings(dim);
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const std::size_t ij = entryIndex(dim, i, j);
            // RAW_INF is kept apart because setting its low bit would give a value that is no
            // longer RAW_INF, and the tests for infinity would miss it.
            R[ij] = A[ij] == RAW_INF ? RAW_INF : makeNonStrict(A[ij]);
            // An infinite entry of B becomes INF | 1, which is never smaller.
            const raw_bound_t f = makeNonStrict(B[ij]);
            if (f < R[ij]) {
                R[ij] = f;
                // Reads A, not R, as (j,i) of R may not be filled yet. For f = <=3 the negation is
                // -6; an opposite <-3 becomes raw -5 when relaxed and passes, since both zones
                // reach the value 3. A relaxed bound is odd and the negation even, so they are
                // never equal.
                if (makeNonStrict(A[entryIndex(dim, j, i)]) < boundNegation(f)) {
                    markEmpty(R);
                    return false;
                }
                tightenings.note(i, j);
            }
        }
    }
    return tightenings.repair(R, dim);
}

// A quick filter over single pairs of clocks: false proves that the zones are disjoint, but true
// does not prove a common point, because a conflict that runs through three or more clocks goes
// unseen.
bool dbm_may_intersect(const raw_bound_t* A, const raw_bound_t* B, uint32_t dim)
{
    for (uint32_t i = 1; i < dim; ++i) {
        // Half the matrix is enough, because the condition below tests A against B in both
        // directions for each pair.
        for (uint32_t k = 0; k < i; ++k) {
            const raw_bound_t a = A[entryIndex(dim, i, k)];
            const raw_bound_t b = B[entryIndex(dim, i, k)];
            if ((a != RAW_INF && boundsContradict(a, B[entryIndex(dim, k, i)])) ||
                (b != RAW_INF && boundsContradict(b, A[entryIndex(dim, k, i)]))) {
                return false;
            }
        }
    }
    return true;
}

namespace {

[[gnu::always_inline]] inline bool anyLane(const detail::RowLanes& v)
{
    uint64_t w[4];
    static_assert(sizeof w == sizeof v);
    // Copies the lanes into plain words so that one test covers them all; the assertion keeps the
    // two sizes equal.
    std::memcpy(w, &v, sizeof w);
    return (w[0] | w[1] | w[2] | w[3]) != 0;
}

/// dbm_compare over whole vector blocks for dimensions of 3 and more: the
/// entries above and below are collected per lane, and the scan stops once
/// both directions were seen. Diagonal entries are equal in closed zones and
/// change nothing; the last block overlaps the one before.
[[gnu::always_inline]] inline relation_t compareBlocks(const raw_bound_t* A, const raw_bound_t* B, uint32_t dim)
{
    using detail::RowLanes;
    constexpr std::size_t LANES = detail::ROW_LANES;
    constexpr std::size_t CHUNK = 8 * LANES;
    const std::size_t n = std::size_t{dim} * dim;
    RowLanes above{};
    RowLanes below{};
    const auto block = [&](std::size_t at) {
        RowLanes a;
        RowLanes b;
        std::memcpy(&a, A + at, sizeof a);
        std::memcpy(&b, B + at, sizeof b);
        above |= a > b;
        below |= a < b;
    };
    // The part made of whole vectors. With 8 lanes and dim = 5, n is 25 and `full` is 24, so one
    // entry is left for the overlapping block at the end.
    const std::size_t full = n - n % LANES;
    std::size_t k = 0;
    while (k < full) {
        for (const std::size_t stop = std::min(full, k + CHUNK); k < stop; k += LANES) {
            block(k);
        }
        // Tested once per chunk rather than per vector, to keep the inner loop free of branches.
        // After the last chunk the final evaluation does the same work, so the test is skipped.
        if (k < full && anyLane(above) && anyLane(below)) {
            return RELATION_DIFFERENT;
        }
    }
    if (full < n) {
        // Reads the last LANES entries, 17 to 24 in the example of 25. Seeing some entries twice
        // is harmless, as the results are only or-ed together. The start would fall before the
        // matrix if n were smaller than LANES, hence the minimum dimension of 3.
        block(n - LANES);
    }
    const bool aAbove = anyLane(above);
    const bool aBelow = anyLane(below);
    // Larger bounds admit more valuations, so A above B in some entry and below it in none makes A
    // the superset.
    return aAbove ? (aBelow ? RELATION_DIFFERENT : RELATION_SUPERSET) : (aBelow ? RELATION_SUBSET : RELATION_EQUAL);
}

ZORVEL_LEVEL_VERSIONS(relation_t, compareBlocks, (const raw_bound_t* A, const raw_bound_t* B, uint32_t dim),
                      (A, B, dim))

}  // namespace

relation_t dbm_compare(const raw_bound_t* A, const raw_bound_t* B, uint32_t dim)
{
    if (dim < 2 || A == B) {
        return RELATION_EQUAL;
    }
    if (dim >= 3 && detail::useAvx2Kernels()) {
        return detail::useAvx512Kernels() ? compareBlocksAvx512(A, B, dim) : compareBlocksAvx2(A, B, dim);
    }
    // The first and the last entry are diagonal (<=0 in both) and skipped.
    const std::size_t last = std::size_t{dim} * dim - 1;
    // The first difference fixes the only inclusion still possible, and the rest of the matrix is
    // then scanned just for an entry that goes the other way.
    const std::size_t k = firstDifference(A, B, 1, last);
    if (k == last) {
        return RELATION_EQUAL;
    }
    if (B[k] < A[k]) {
        return anyBelow(A, B, k + 1, last) ? RELATION_DIFFERENT : RELATION_SUPERSET;
    }
    return anyBelow(B, A, k + 1, last) ? RELATION_DIFFERENT : RELATION_SUBSET;
}

bool dbm_included_in(const raw_bound_t* A, const raw_bound_t* B, uint32_t dim)
{
    // A lies within B when no bound of B is tighter than that of A. This asks for one direction
    // only, so it can stop earlier than dbm_compare, which must tell the four relations apart.
    return dim < 2 || A == B || !anyBelow(B, A, 1, std::size_t{dim} * dim - 1);
}

const char* dbm_relation_name(relation_t code)
{
    switch (code) {
    case RELATION_DIFFERENT: return "Different";
    case RELATION_SUPERSET: return "Superset";
    case RELATION_SUBSET: return "Subset";
    case RELATION_EQUAL: return "Equal";
    default: return "Error";
    }
}

// Turns D into the smallest zone that contains both, by taking the looser bound of each pair. The
// result may hold valuations that belong to neither. Both matrices must be closed; the maximum is
// then closed as well, so no closure follows.
void dbm_hull_merge(raw_matrix D, const raw_bound_t* S, uint32_t dim)
{
    if (dim < 2) {
        return;
    }
    const std::size_t last = std::size_t{dim} * dim - 1;
    for (std::size_t k = 1; k < last; ++k) {
        D[k] = std::max(D[k], S[k]);
    }
    assert(dbm_check_closed(D, dim));
}

}  // namespace dbm
