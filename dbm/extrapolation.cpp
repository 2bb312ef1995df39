#include "dbm/extrapolation.h"

#include "dbm/kernel_level.h"
#include "dbm/row_loops.h"
#include "dbm/scratch.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if ZORVEL_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace dbm {

namespace {

[[maybe_unused]] bool constantsInRange(const int32_t* constants, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        if (constants[i] != -CONST_INF && !constantInRange(constants[i])) {
            return false;
        }
    }
    return true;
}

/// Marks row i as holding a loosened entry.
inline void markRow(uint32_t* rows, uint32_t i)
{
    rows[i >> 5] |= 1u << (i & 31);
}

/// The pivots of the active clocks over the listed rows only.
[[gnu::always_inline]] inline void relaxLoosenedRows(raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper,
                                                     const uint32_t* marked, uint32_t count)
{
    for (uint32_t k = 0; k < dim; ++k) {
        if (lower[k] == -CONST_INF && upper[k] == -CONST_INF) {
            continue;
        }
        const raw_bound_t* rowK = D + entryIndex(dim, k, 0);
        for (uint32_t m = 0; m < count; ++m) {
            const uint32_t i = marked[m];
            raw_bound_t* rowI = D + entryIndex(dim, i, 0);
            const raw_bound_t a = rowI[k];
            if (i == k || a == RAW_INF) {
                continue;
            }
            if (dim < detail::SMALL_DIMENSION) {
                detail::relaxRowScalar(rowI, rowK, a, dim);
            } else {
                detail::relaxRow(rowI, rowK, a, dim);
            }
        }
    }
}

/// relaxLoosenedRows for wide rows.
[[gnu::always_inline]] inline void relaxLoosenedWideRows(raw_matrix D, uint32_t dim, const int32_t* lower,
                                                         const int32_t* upper, const uint32_t* marked, uint32_t count)
{
    detail::WidePivot p;
    for (uint32_t k = 0; k < dim; ++k) {
        if (lower[k] == -CONST_INF && upper[k] == -CONST_INF) {
            continue;
        }
        detail::prepareWidePivot(p, D + entryIndex(dim, k, 0), dim);
        for (uint32_t m = 0; m < count; ++m) {
            const uint32_t i = marked[m];
            raw_bound_t* rowI = D + entryIndex(dim, i, 0);
            const raw_bound_t a = rowI[k];
            if (i != k && a != RAW_INF) {
                detail::relaxWide(rowI, p, a);
            }
        }
    }
}

[[gnu::always_inline]] inline void relaxLoosenedRowsVector(raw_matrix D, uint32_t dim, const int32_t* lower,
                                                           const int32_t* upper, const uint32_t* marked,
                                                           uint32_t count)
{
    if (detail::wideRows(dim)) {
        relaxLoosenedWideRows(D, dim, lower, upper, marked, count);
    } else {
        relaxLoosenedRows(D, dim, lower, upper, marked, count);
    }
}

ZORVEL_LEVEL_VERSIONS(void, relaxLoosenedRowsVector,
                      (raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper, const uint32_t* marked,
                       uint32_t count),
                      (D, dim, lower, upper, marked, count))

[[gnu::always_inline]] inline void closeSkipInactive(raw_matrix D, uint32_t dim, const int32_t* lower,
                                                     const int32_t* upper)
{
    for (uint32_t k = 0; k < dim; ++k) {
        if (lower[k] != -CONST_INF || upper[k] != -CONST_INF) {
            detail::relaxThroughPivot<false>(D, dim, k);
        }
    }
}

ZORVEL_LEVEL_VERSIONS(void, closeSkipInactive,
                      (raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper), (D, dim, lower, upper))

/// The closure after loosening entries of the marked rows only: every other
/// row still holds its shortest paths, so the pivots relax only the marked
/// rows, and the result equals that of dbm_close_skip_inactive.
/// O(active * marked * dim).
void closeLoosenedRows(raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper, const uint32_t* rows)
{
    detail::ScratchArray<uint32_t, 64> marked(dim);
    uint32_t count = 0;
    for (uint32_t w = 0; w < bitWords(dim); ++w) {
        for (uint32_t bits = rows[w]; bits != 0; bits &= bits - 1) {
            marked[count++] = w * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
        }
    }
    if (count == dim) {
        dbm_close_skip_inactive(D, dim, lower, upper);
        return;
    }
    ZORVEL_CALL_AT_LEVEL(relaxLoosenedRowsVector, relaxLoosenedRows, D, dim, lower, upper, marked.data(), count);
}

/// The lower bound that replaces one above the constant m: x > m, or x >= 0
/// for a negative m.
raw_bound_t lowerBoundAbove(int32_t m)
{
    return m >= 0 ? boundLess(-m) : LE_ZERO;
}

/// The plain extrapolation, shared by max (lower = upper) and LU: the row
/// rule with `lower`, the row-0 step and the column rules with `upper`.
void extrapolatePlain(raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    if (dim < 2) {
        return;
    }
    assert(constantsInRange(lower, dim) && constantsInRange(upper, dim));
    bool changed = false;
    detail::ClockMarks rows(dim);
    for (uint32_t i = 1; i < dim; ++i) {
        if (boundConstant(D[i]) < -upper[i]) {
            markRow(rows.words, 0);
            D[i] = lowerBoundAbove(upper[i]);
            changed |= upper[i] != -CONST_INF;
        }
    }
    for (uint32_t j = 1; j < dim; ++j) {
        raw_bound_t* row = D + entryIndex(dim, j, 0);
        for (uint32_t i = 0; i < dim; ++i) {
            if (i == j) {
                continue;
            }
            if (upper[i] == -CONST_INF) {
                // Column 0 comes first, so this is the already treated upper bound.
                if (row[i] != row[0]) {
                    markRow(rows.words, j);
                }
                row[i] = row[0];
                continue;
            }
            const int32_t k = boundConstant(row[i]);
            if (k > lower[j] && row[i] != RAW_INF) {
                row[i] = RAW_INF;
                markRow(rows.words, j);
                changed |= lower[j] != -CONST_INF;
            } else if (k < -upper[i]) {
                row[i] = boundLess(-upper[i]);
                markRow(rows.words, j);
                changed = true;
            }
        }
    }
    if (changed) {
        closeLoosenedRows(D, dim, lower, upper, rows.words);
    }
    assert(detail::canonicalResult(D, dim));
}

}  // namespace

void dbm_extrapolate_max(raw_matrix D, uint32_t dim, const int32_t* max)
{
    extrapolatePlain(D, dim, max, max);
}

void dbm_extrapolate_lu(raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    extrapolatePlain(D, dim, lower, upper);
}

namespace {

[[gnu::always_inline]] inline void extrapolateMaxDiagonal(raw_matrix D, uint32_t dim, const int32_t* max)
{
    bool changed = false;
    detail::ClockMarks rows(dim);
    // With the reference clock a pivot of the closure, the columns of clocks
    // above their constants are rebuilt below instead of closed row by row.
    const bool rebuildColumns = max[0] != -CONST_INF;
    detail::ScratchArray<uint32_t, 64> above(dim);
    uint32_t aboveCount = 0;
    for (uint32_t i = 1; i < dim; ++i) {
        raw_bound_t* row = D + entryIndex(dim, i, 0);
        if (boundConstant(D[i]) < -max[i]) {
            // x_i is above its constant everywhere: it keeps only that fact.
            row[0] = RAW_INF;
            D[i] = lowerBoundAbove(max[i]);
            markRow(rows.words, 0);
            markRow(rows.words, i);
            above[aboveCount++] = i;
            for (uint32_t j = 1; j < dim; ++j) {
                if (j != i) {
                    row[j] = RAW_INF;
                    raw_bound_t& toI = D[entryIndex(dim, j, i)];
                    if (toI != RAW_INF && !rebuildColumns) {
                        markRow(rows.words, j);
                        changed = true;
                    }
                    toI = RAW_INF;
                }
            }
            continue;
        }
        const int32_t m = max[i];
        // Without a branch per entry, so that the row goes in vector steps.
        uint32_t dropped = 0;
        for (uint32_t j = 0; j < dim; ++j) {
            const raw_bound_t b = row[j];
            const uint32_t drop = static_cast<uint32_t>(j != i) & static_cast<uint32_t>(b != RAW_INF) &
                                  static_cast<uint32_t>(boundConstant(b) > m);
            row[j] = drop != 0 ? RAW_INF : b;
            dropped |= drop;
        }
        if (dropped != 0) {
            markRow(rows.words, i);
            changed = true;
        }
    }
    if (rebuildColumns) {
        // The only finite path into a clock above its constant is its lower
        // bound: x_j - x_i <= (x_j - x_0) + (x_0 - x_i). Other rows keep
        // their shortest paths; rows loosened above are closed after.
        for (uint32_t a = 0; a < aboveCount; ++a) {
            const uint32_t i = above[a];
            const raw_bound_t lowerI = D[i];
            for (uint32_t j = 1; j < dim; ++j) {
                const raw_bound_t upperJ = D[entryIndex(dim, j, 0)];
                if (j != i && upperJ != RAW_INF) {
                    D[entryIndex(dim, j, i)] = boundSum(upperJ, lowerI);
                }
            }
        }
    }
    if (changed) {
        closeLoosenedRows(D, dim, max, max, rows.words);
    }
}

#if ZORVEL_AVX2_KERNELS
/// extrapolateMaxDiagonal for up to 16 clocks with the matrix in vector
/// registers, one row each: the same rules, marks and closure order, so the
/// same result, without a branch per row.
template <uint32_t DIM>
struct MaxDiagonalInRegisters
{
    static constexpr __mmask16 LIVE = static_cast<__mmask16>((1u << DIM) - 1);
    __m512i row[DIM] = {};

    /// Row i through the pivot row p (finite on `finite`), as relaxRow does.
    template <uint32_t K, uint32_t I>
    ZORVEL_AVX512_TARGET [[gnu::always_inline]] inline void relax(uint32_t rows, __m512i p, __mmask16 finite)
    {
        if constexpr (I != K) {
            if (((rows >> I) & 1) != 0) {
                row[I] = detail::relaxRegisterRow<K>(row[I], p, finite);
            }
        }
    }

    template <uint32_t K, uint32_t... I>
    ZORVEL_AVX512_TARGET [[gnu::always_inline]] inline void pivot(uint32_t pivots, uint32_t rows,
                                                                  std::integer_sequence<uint32_t, I...>)
    {
        if (((pivots >> K) & 1) != 0) {
            const __m512i p = row[K];
            const __mmask16 finite = _mm512_mask_cmpneq_epi32_mask(LIVE, p, _mm512_set1_epi32(RAW_INF));
            (relax<K, I>(rows, p, finite), ...);
        }
    }

    /// The row rule on row i (not the reference row) and, for a clock above
    /// its constant, the row of that fact alone. The bit of the row when it
    /// is loosened as the rules taken row by row in order would mark it:
    /// columns of clocks above their constants before i are gone by then.
    template <uint32_t I>
    ZORVEL_AVX512_TARGET [[gnu::always_inline]] inline uint32_t dropRow(const int32_t* max, __mmask16 above,
                                                                        __mmask16 tracked)
    {
        if constexpr (I == 0) {
            return 0;
        } else {
            const __m512i inf = _mm512_set1_epi32(RAW_INF);
            constexpr auto before = static_cast<__mmask16>((1u << I) - 1);
            const auto live = static_cast<__mmask16>(LIVE & ~(1u << I));
            const __mmask16 finite = _mm512_mask_cmpneq_epi32_mask(live, row[I], inf);
            if (((above >> I) & 1) != 0) {
                // Only the diagonal is left; no path from x_i is known.
                row[I] = _mm512_mask_blend_epi32(static_cast<__mmask16>(1u << I), inf, row[I]);
                return (finite & above & before & tracked) != 0 ? 1u << I : 0u;
            }
            // Paths into clocks above their constants go too (rebuilt or closed after).
            const __mmask16 drop =
                _mm512_mask_cmpgt_epi32_mask(static_cast<__mmask16>(finite & ~(above & before)),
                                             _mm512_maskz_srai_epi32(0xffff, row[I], 1), _mm512_set1_epi32(max[I]));
            row[I] = _mm512_mask_mov_epi32(row[I], static_cast<__mmask16>(drop | (finite & above)), inf);
            return (drop != 0 || (finite & above & tracked) != 0) ? 1u << I : 0u;
        }
    }

    /// With the reference clock a pivot: x_j - x_i <= (x_j - x_0) + (x_0 - x_i)
    /// for each clock i above its constant.
    template <uint32_t J>
    ZORVEL_AVX512_TARGET [[gnu::always_inline]] inline void rebuildColumns(__mmask16 above, __m512i lower)
    {
        if constexpr (J != 0) {
            const __m512i upper = _mm512_maskz_permutexvar_epi32(0xffff, _mm512_setzero_si512(), row[J]);
            const __mmask16 into =
                _mm512_mask_cmpneq_epi32_mask(above, upper, _mm512_set1_epi32(RAW_INF));
            row[J] = _mm512_mask_mov_epi32(row[J], into, detail::addBounds512(upper, lower));
        }
    }

    template <uint32_t... K>
    ZORVEL_AVX512_TARGET [[gnu::always_inline]] inline void run(raw_matrix D, const int32_t* max,
                                                                std::integer_sequence<uint32_t, K...> all)
    {
        ((row[K] = _mm512_maskz_loadu_epi32(LIVE, D + K * DIM)), ...);
        const __m512i m = _mm512_maskz_loadu_epi32(LIVE, max);
        const __m512i inactive = _mm512_set1_epi32(-CONST_INF);
        // x_i above its constant everywhere: boundConstant(D[0][i]) < -max[i].
        const __mmask16 above = _mm512_mask_cmplt_epi32_mask(static_cast<__mmask16>(LIVE & ~1u),
                                                             _mm512_maskz_srai_epi32(0xffff, row[0], 1),
                                                             _mm512_sub_epi32(_mm512_setzero_si512(), m));
        const bool rebuild = max[0] != -CONST_INF;
        // Without the rebuild, a finite path into such a clock loosens its row.
        const __mmask16 tracked = rebuild ? static_cast<__mmask16>(0) : static_cast<__mmask16>(0xffff);
        uint32_t rows = (dropRow<K>(max, above, tracked) | ...);
        if (above != 0) {
            // x_0 - x_i < -max[i], or x_i >= 0 for a negative constant.
            const __m512i lower = _mm512_mask_blend_epi32(_mm512_cmpge_epi32_mask(m, _mm512_setzero_si512()),
                                                          _mm512_set1_epi32(LE_ZERO),
                                                          _mm512_maskz_slli_epi32(0xffff, _mm512_sub_epi32(_mm512_setzero_si512(), m), 1));
            row[0] = _mm512_mask_mov_epi32(row[0], above, lower);
            if (rebuild) {
                (rebuildColumns<K>(above, row[0]), ...);
            }
        }
        if (rows != 0) {
            rows |= above | (above != 0 ? 1u : 0u);
            const uint32_t pivots = _mm512_mask_cmpneq_epi32_mask(LIVE, m, inactive);
            (pivot<K>(pivots, rows, all), ...);
        }
        (_mm512_mask_storeu_epi32(D + K * DIM, LIVE, row[K]), ...);
    }
};

template <uint32_t DIM>
ZORVEL_AVX512_TARGET void extrapolateMaxDiagonalInRegisters(raw_matrix D, const int32_t* max)
{
    MaxDiagonalInRegisters<DIM> state;
    state.run(D, max, std::make_integer_sequence<uint32_t, DIM>{});
}

template <uint32_t... DIM>
ZORVEL_AVX512_TARGET void extrapolateMaxDiagonalSmall(raw_matrix D, uint32_t dim, const int32_t* max,
                                                      std::integer_sequence<uint32_t, DIM...>)
{
    using Extrapolate = void (*)(raw_matrix, const int32_t*);
    static constexpr Extrapolate byDimension[] = {extrapolateMaxDiagonalInRegisters<DIM + 2>...};
    byDimension[dim - 2](D, max);
}
#endif

#if ZORVEL_AVX2_KERNELS
/// Lane k of a 16-lane bit set, as two 256-bit masks.
struct LaneMasks
{
    __m256i low;
    __m256i high;
};

ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline LaneMasks laneMasks(uint32_t bits)
{
    const __m256i lowBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const __m256i highBits = _mm256_setr_epi32(256, 512, 1024, 2048, 4096, 8192, 16384, 32768);
    const __m256i all = _mm256_set1_epi32(static_cast<int32_t>(bits));
    return {_mm256_cmpeq_epi32(_mm256_and_si256(all, lowBits), lowBits),
            _mm256_cmpeq_epi32(_mm256_and_si256(all, highBits), highBits)};
}

ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline uint32_t laneBits(__m256i low, __m256i high)
{
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(low))) |
           (static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(high))) << 8);
}

/// lowerBoundAbove lane by lane: x_0 - x_i < -m, or x_i >= 0 for a negative m.
ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline __m256i lowerBoundsAbove(__m256i m)
{
    const __m256i strict = _mm256_slli_epi32(_mm256_sub_epi32(_mm256_setzero_si256(), m), 1);
    return _mm256_blendv_epi8(_mm256_set1_epi32(LE_ZERO), strict, _mm256_cmpgt_epi32(m, _mm256_set1_epi32(-1)));
}

/// extrapolateMaxDiagonal for up to 16 clocks, a row in two 256-bit halves,
/// in one pass over the rows: a clock above its constant keeps only its
/// lower bound and its column is rebuilt as the row comes, since the lower
/// bounds are known before. Rows are marked as the row loop marks them (the
/// columns of clocks above their constants before a row are gone by the time
/// it comes), so the same rows are closed after.
ZORVEL_AVX2_TARGET void extrapolateMaxDiagonalAvx2Small(raw_matrix D, uint32_t dim, const int32_t* max)
{
    const __m256i inf = _mm256_set1_epi32(RAW_INF);
    const __m256i zero = _mm256_setzero_si256();
    const uint32_t live = (1u << dim) - 1;
    const LaneMasks liveLanes = laneMasks(live);
    const bool wide = dim > 8;
    const __m256i maxLow = _mm256_maskload_epi32(max, liveLanes.low);
    const __m256i maxHigh = wide ? _mm256_maskload_epi32(max + 8, liveLanes.high) : zero;
    const __m256i row0Low = _mm256_maskload_epi32(D, liveLanes.low);
    const __m256i row0High = wide ? _mm256_maskload_epi32(D + 8, liveLanes.high) : zero;
    // x_i above its constant everywhere: boundConstant(D[0][i]) < -max[i].
    const uint32_t above =
        laneBits(_mm256_cmpgt_epi32(_mm256_sub_epi32(zero, maxLow), _mm256_srai_epi32(row0Low, 1)),
                 _mm256_cmpgt_epi32(_mm256_sub_epi32(zero, maxHigh), _mm256_srai_epi32(row0High, 1))) &
        live & ~1u;
    const LaneMasks aboveLanes = laneMasks(above);
    const __m256i lowerLow = lowerBoundsAbove(maxLow);
    const __m256i lowerHigh = lowerBoundsAbove(maxHigh);
    const bool rebuild = max[0] != -CONST_INF;
    // Without the rebuild, a finite path into such a clock loosens its row.
    const uint32_t tracked = rebuild ? 0u : live;
    uint32_t rows = 0;
    for (uint32_t i = 1; i < dim; ++i) {
        raw_bound_t* row = D + std::size_t{i} * dim;
        __m256i low = _mm256_maskload_epi32(row, liveLanes.low);
        __m256i high = wide ? _mm256_maskload_epi32(row + 8, liveLanes.high) : zero;
        const uint32_t diagonal = 1u << i;
        const uint32_t before = diagonal - 1;
        const uint32_t finite =
            ~laneBits(_mm256_cmpeq_epi32(low, inf), _mm256_cmpeq_epi32(high, inf)) & live & ~diagonal;
        uint32_t dropped;
        if ((above & diagonal) != 0) {
            // Only the diagonal is left; no path from x_i is known.
            dropped = finite;
            rows |= (finite & above & before & tracked) != 0 ? diagonal : 0u;
        } else {
            // Paths into clocks above their constants go too (rebuilt or closed after).
            const __m256i m = _mm256_set1_epi32(max[i]);
            const uint32_t drop = finite & ~(above & before) &
                                  laneBits(_mm256_cmpgt_epi32(_mm256_srai_epi32(low, 1), m),
                                           _mm256_cmpgt_epi32(_mm256_srai_epi32(high, 1), m));
            dropped = drop | (finite & above);
            rows |= drop != 0 || (finite & above & tracked) != 0 ? diagonal : 0u;
        }
        const LaneMasks gone = laneMasks(dropped);
        low = _mm256_blendv_epi8(low, inf, gone.low);
        high = _mm256_blendv_epi8(high, inf, gone.high);
        uint32_t written = dropped;
        if (rebuild && above != 0 && (dropped & 1) == 0 && _mm256_cvtsi256_si32(low) != RAW_INF) {
            // x_j - x_i <= (x_j - x_0) + (x_0 - x_i) for each clock i above its constant.
            const __m256i upper = _mm256_permutevar8x32_epi32(low, zero);
            low = _mm256_blendv_epi8(low, detail::addBounds256(upper, lowerLow), aboveLanes.low);
            high = _mm256_blendv_epi8(high, detail::addBounds256(upper, lowerHigh), aboveLanes.high);
            written |= above;
        }
        if ((written & 0xff) != 0) {
            if (dim >= 8) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), low);
            } else {
                _mm256_maskstore_epi32(row, liveLanes.low, low);
            }
        }
        if ((written >> 8) != 0) {
            _mm256_maskstore_epi32(row + 8, liveLanes.high, high);
        }
    }
    if (above != 0) {
        _mm256_maskstore_epi32(D, aboveLanes.low, lowerLow);
        if (wide) {
            _mm256_maskstore_epi32(D + 8, aboveLanes.high, lowerHigh);
        }
    }
    if (rows != 0) {
        uint32_t marks = rows | above | (above != 0 ? 1u : 0u);
        closeLoosenedRows(D, dim, max, max, &marks);
    }
}

ZORVEL_AVX2_TARGET void extrapolateMaxDiagonalAvx2(raw_matrix D, uint32_t dim, const int32_t* max)
{
    if (dim <= 16) {
        extrapolateMaxDiagonalAvx2Small(D, dim, max);
        return;
    }
    extrapolateMaxDiagonal(D, dim, max);
}

ZORVEL_AVX512_TARGET void extrapolateMaxDiagonalAvx512(raw_matrix D, uint32_t dim, const int32_t* max)
{
    if (dim <= 16) {
        extrapolateMaxDiagonalSmall(D, dim, max, std::make_integer_sequence<uint32_t, 15>{});
        return;
    }
    extrapolateMaxDiagonal(D, dim, max);
}
#endif

}  // namespace

void dbm_extrapolate_max_diagonal(raw_matrix D, uint32_t dim, const int32_t* max)
{
    if (dim < 2) {
        return;
    }
    assert(constantsInRange(max, dim));
#if ZORVEL_AVX2_KERNELS
    ZORVEL_CALL_AT_LEVEL(extrapolateMaxDiagonal, extrapolateMaxDiagonal, D, dim, max);
#else
    extrapolateMaxDiagonal(D, dim, max);
#endif
    assert(detail::canonicalResult(D, dim));
}

namespace {

static_assert(detail::ROW_LANES == 8, "loosenBlock lists its lanes");

/// The LU diagonal row rule over the ROW_LANES entries of row i from column
/// `from`: an entry is dropped (made infinite) unless on the diagonal when
/// its constant is above lowerI, the whole row goes, or its column is above
/// its upper constant. The lanes of dropped finite entries are set in
/// `loosened`.
[[gnu::always_inline]] inline void loosenBlock(raw_bound_t* row, const int32_t* aboveUpper, uint32_t from, uint32_t i,
                                               int32_t lowerI, const detail::RowLanes& whole,
                                               detail::RowLanes& loosened)
{
    using detail::RowLanes;
    RowLanes b;
    RowLanes above;
    std::memcpy(&b, row, sizeof b);
    std::memcpy(&above, aboveUpper, sizeof above);
    const RowLanes column = RowLanes{0, 1, 2, 3, 4, 5, 6, 7} + static_cast<int32_t>(from);
    const RowLanes inf = RowLanes{} + RAW_INF;
    const RowLanes offDiagonal = column != static_cast<int32_t>(i);
    const RowLanes drop = offDiagonal & (((b >> 1) > lowerI) | whole | (above != 0));
    loosened |= drop & (b != inf);
    const RowLanes result = drop != 0 ? inf : b;
    std::memcpy(row, &result, sizeof result);
}

/// The row loop of the LU diagonal extrapolation; true when a row that needs
/// the repair closure was loosened (the marked rows say which).
[[gnu::always_inline]] inline bool loosenLuDiagonal(raw_matrix D, uint32_t dim, const int32_t* lower,
                                                    const int32_t* upper, uint32_t* rowWords)
{
    bool changed = false;
    // Whether clock j lies above its upper constant everywhere; row 0 is not
    // touched by the row loop, so this holds for all rows.
    detail::ScratchArray<int32_t, 64> aboveUpper(dim);
    for (uint32_t j = 0; j < dim; ++j) {
        aboveUpper[j] = static_cast<int32_t>(boundConstant(D[j]) < -upper[j]);
    }
    for (uint32_t i = 1; i < dim; ++i) {
        raw_bound_t* row = D + entryIndex(dim, i, 0);
        const bool aboveLower = boundConstant(D[i]) < -lower[i];
        const int32_t lowerI = lower[i];
        const int32_t whole = aboveLower ? 1 : 0;
        // Branch-free over the row: every entry above lower[i] (all of them
        // for a clock above its lower constant) and every column above its
        // upper constant becomes RAW_INF; the diagonal stays.
        int32_t loosened = 0;
        if (dim >= detail::ROW_LANES) {
            // Whole blocks, the last overlapping the one before: a dropped
            // entry is infinite and stays so, and is not counted again.
            const detail::RowLanes wholeLanes = detail::RowLanes{} - whole;
            detail::RowLanes lanes{};
            for (uint32_t j = 0; j < dim; j += detail::ROW_LANES) {
                const uint32_t from = std::min(j, dim - detail::ROW_LANES);
                loosenBlock(row + from, aboveUpper.data() + from, from, i, lowerI, wholeLanes, lanes);
            }
            uint64_t words[detail::ROW_LANES / 2];
            std::memcpy(words, &lanes, sizeof words);
            loosened = static_cast<int32_t>((words[0] | words[1] | words[2] | words[3]) != 0);
        } else {
            for (uint32_t j = 0; j < dim; ++j) {
                const raw_bound_t b = row[j];
                const int32_t drop = static_cast<int32_t>(j != i) &
                                     (static_cast<int32_t>(boundConstant(b) > lowerI) | whole | aboveUpper[j]);
                loosened |= drop & static_cast<int32_t>(b != RAW_INF);
                row[j] = drop != 0 ? RAW_INF : b;
            }
        }
        if (loosened != 0) {
            markRow(rowWords, i);
            // A clock above its lower constant keeps only its lower bound, which
            // needs no closure.
            changed |= !aboveLower;
        }
    }
    for (uint32_t j = 1; j < dim; ++j) {
        if (boundConstant(D[j]) < -upper[j]) {
            markRow(rowWords, 0);
            D[j] = lowerBoundAbove(upper[j]);
        }
    }
    return changed;
}

ZORVEL_LEVEL_VERSIONS(bool, loosenLuDiagonal,
                      (raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper, uint32_t* rowWords),
                      (D, dim, lower, upper, rowWords))

#if ZORVEL_AVX2_KERNELS
ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline __m256i loadLanes(const int32_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline void storeLanes(int32_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
#endif

#if ZORVEL_AVX2_KERNELS
/// The lanes below n of one 8-lane block: NARROW_MASK + 8 - n.
alignas(64) constexpr int32_t NARROW_MASK[16] = {-1, -1, -1, -1, -1, -1, -1, -1};
#endif

/// loosenLuDiagonal for 2 <= dim < 8 at the vector levels: each row is one
/// masked block, so that the short rows go without a scalar tail.
ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline bool loosenLuDiagonalNarrow(raw_matrix D, uint32_t dim,
                                                                           const int32_t* lower, const int32_t* upper,
                                                                           uint32_t* rowWords)
{
    uint32_t loosenedRows = 0;
    uint32_t repairRows = 0;
#if ZORVEL_AVX2_KERNELS
    const __m256i mask = loadLanes(NARROW_MASK + detail::ROW_LANES - dim);
    const __m256i inf = _mm256_set1_epi32(RAW_INF);
    const __m256i column = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i row0 = _mm256_maskload_epi32(D, mask);
    const __m256i up = _mm256_maskload_epi32(upper, mask);
    // The columns whose clock lies above its upper constant everywhere; row
    // 0 is not touched by the row loop, so this holds for all rows.
    const __m256i aboveUpper =
        _mm256_and_si256(mask, _mm256_cmpgt_epi32(_mm256_sub_epi32(_mm256_setzero_si256(), up), _mm256_srai_epi32(row0, 1)));
    raw_bound_t* row = D;
    for (uint32_t i = 1; i < dim; ++i) {
        row += dim;
        const int32_t lowerI = lower[i];
        const __m256i b = _mm256_maskload_epi32(row, mask);
        const __m256i diagonal = _mm256_cmpeq_epi32(column, _mm256_set1_epi32(static_cast<int32_t>(i)));
        const bool aboveLower = boundConstant(D[i]) < -lowerI;
        // Above its lower constant, the row keeps only its diagonal.
        const __m256i rule = aboveLower ? _mm256_set1_epi32(-1)
                                        : _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_srai_epi32(b, 1),
                                                                             _mm256_set1_epi32(lowerI)),
                                                          aboveUpper);
        const __m256i drop = _mm256_andnot_si256(diagonal, _mm256_and_si256(rule, mask));
        _mm256_maskstore_epi32(row, mask, _mm256_blendv_epi8(b, inf, drop));
        if (_mm256_testz_si256(drop, _mm256_xor_si256(_mm256_cmpeq_epi32(b, inf), _mm256_set1_epi32(-1))) == 0) {
            loosenedRows |= 1u << i;
            // A clock above its lower constant keeps only its lower bound,
            // which needs no closure.
            repairRows |= aboveLower ? 0u : 1u << i;
        }
    }
    // Row 0 last: the rows above read it unchanged.
    const uint32_t raised =
        static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(aboveUpper))) & ~1u;
    for (uint32_t bits = raised; bits != 0; bits &= bits - 1) {
        const auto j = static_cast<uint32_t>(__builtin_ctz(bits));
        D[j] = lowerBoundAbove(upper[j]);
    }
    loosenedRows |= raised != 0 ? 1u : 0u;
#endif
    rowWords[0] |= loosenedRows;
    return repairRows != 0;
}

ZORVEL_LEVEL_VERSIONS(bool, loosenLuDiagonalNarrow,
                      (raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper, uint32_t* rowWords),
                      (D, dim, lower, upper, rowWords))

/// relaxLoosenedRows for 2 <= dim < 8 at the vector levels, each row one
/// masked block.
ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline void relaxLoosenedRowsNarrow(raw_matrix D, uint32_t dim,
                                                                            const int32_t* lower, const int32_t* upper,
                                                                            const uint32_t* marked, uint32_t count)
{
#if ZORVEL_AVX2_KERNELS
    const __m256i mask = loadLanes(NARROW_MASK + detail::ROW_LANES - dim);
    const __m256i inf = _mm256_set1_epi32(RAW_INF);
    const __m256i one = _mm256_set1_epi32(1);
    for (uint32_t k = 0; k < dim; ++k) {
        if (lower[k] == -CONST_INF && upper[k] == -CONST_INF) {
            continue;
        }
        const __m256i b = _mm256_maskload_epi32(D + entryIndex(dim, k, 0), mask);
        const __m256i infiniteB = _mm256_cmpeq_epi32(b, inf);
        for (uint32_t m = 0; m < count; ++m) {
            const uint32_t i = marked[m];
            raw_bound_t* rowI = D + entryIndex(dim, i, 0);
            const raw_bound_t a = rowI[k];
            if (i == k || a == RAW_INF) {
                continue;
            }
            // The bound sum a + b, infinite where b is.
            const __m256i va = _mm256_set1_epi32(a);
            const __m256i sum = _mm256_sub_epi32(_mm256_add_epi32(va, b), _mm256_and_si256(_mm256_or_si256(va, b), one));
            const __m256i relaxed = _mm256_min_epi32(_mm256_maskload_epi32(rowI, mask),
                                                     _mm256_blendv_epi8(sum, inf, infiniteB));
            _mm256_maskstore_epi32(rowI, mask, relaxed);
        }
    }
#endif
}

ZORVEL_LEVEL_VERSIONS(void, relaxLoosenedRowsNarrow,
                      (raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper, const uint32_t* marked,
                       uint32_t count),
                      (D, dim, lower, upper, marked, count))

/// The LU diagonal extrapolation of a wide matrix, loosening and repair in
/// one pass over the rows. A row whose clock lies above its lower constant
/// keeps only its diagonal: it needs no repair and is no pivot of it. Row 0
/// needs no repair either: each entry it loosens is the only finite one of
/// its column besides the diagonal. Every other row holds its shortest
/// paths, so the repair relaxes the loosened rows only, and the result is
/// that of closeLoosenedRows.
ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline void extrapolateLuDiagonalWide(raw_matrix D, uint32_t dim,
                                                                              const int32_t* lower,
                                                                              const int32_t* upper)
{
    constexpr uint32_t LANES = detail::ROW_LANES;
    const uint32_t high = dim - LANES;
    uint32_t loosenedRows = 0;
    uint32_t wholeRows = 0;
#if ZORVEL_AVX2_KERNELS
    // DIAGONAL + 16 + from - i: the lanes of the block at column `from` of
    // row i that lie on the diagonal.
    alignas(64) static constexpr int32_t DIAGONAL[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1};
    const __m256i inf = _mm256_set1_epi32(RAW_INF);
    const __m256i row0Low = loadLanes(D);
    const __m256i row0High = loadLanes(D + high);
    const __m256i upLow = loadLanes(upper);
    const __m256i upHigh = loadLanes(upper + high);
    const __m256i zero = _mm256_setzero_si256();
    // The columns whose clock lies above its upper constant.
    const __m256i aboveLow = _mm256_cmpgt_epi32(_mm256_sub_epi32(zero, upLow), _mm256_srai_epi32(row0Low, 1));
    const __m256i aboveHigh = _mm256_cmpgt_epi32(_mm256_sub_epi32(zero, upHigh), _mm256_srai_epi32(row0High, 1));
    raw_bound_t* row = D;
    for (uint32_t i = 1; i < dim; ++i) {
        row += dim;
        const int32_t* diagonal = DIAGONAL + 16 - i;
        const int32_t lowerI = lower[i];
        const __m256i b0 = loadLanes(row);
        const __m256i b1 = loadLanes(row + high);
        if (boundConstant(D[i]) < -lowerI) {
            // Above its lower constant: the row keeps only its diagonal.
            storeLanes(row, _mm256_blendv_epi8(inf, b0, loadLanes(diagonal)));
            storeLanes(row + high, _mm256_blendv_epi8(inf, b1, loadLanes(diagonal + high)));
            wholeRows |= 1u << i;
            continue;
        }
        const __m256i bound = _mm256_set1_epi32(lowerI);
        const __m256i drop0 = _mm256_andnot_si256(
            loadLanes(diagonal), _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_srai_epi32(b0, 1), bound), aboveLow));
        const __m256i drop1 = _mm256_andnot_si256(
            loadLanes(diagonal + high), _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_srai_epi32(b1, 1), bound), aboveHigh));
        const __m256i r0 = _mm256_blendv_epi8(b0, inf, drop0);
        const __m256i r1 = _mm256_blendv_epi8(b1, inf, drop1);
        storeLanes(row, r0);
        storeLanes(row + high, r1);
        const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi32(r0, b0), _mm256_cmpeq_epi32(r1, b1));
        if (_mm256_testc_si256(same, _mm256_set1_epi32(-1)) == 0) {
            loosenedRows |= 1u << i;
        }
    }
    // Row 0 last: the rows above read it unchanged.
    const __m256i one = _mm256_set1_epi32(LE_ZERO);
    const __m256i raisedLow = _mm256_blendv_epi8(_mm256_slli_epi32(_mm256_sub_epi32(zero, upLow), 1), one,
                                                 _mm256_cmpgt_epi32(zero, upLow));
    const __m256i raisedHigh = _mm256_blendv_epi8(_mm256_slli_epi32(_mm256_sub_epi32(zero, upHigh), 1), one,
                                                  _mm256_cmpgt_epi32(zero, upHigh));
    const __m256i notColumn0 = _mm256_xor_si256(loadLanes(DIAGONAL + 16), _mm256_set1_epi32(-1));
    const __m256i notColumn0High = _mm256_xor_si256(loadLanes(DIAGONAL + 16 + high), _mm256_set1_epi32(-1));
    storeLanes(D, _mm256_blendv_epi8(row0Low, raisedLow, _mm256_and_si256(aboveLow, notColumn0)));
    storeLanes(D + high, _mm256_blendv_epi8(row0High, raisedHigh, _mm256_and_si256(aboveHigh, notColumn0High)));
#endif
    if (loosenedRows == 0) {
        return;
    }
    detail::WidePivot p;
    for (uint32_t pivots = ((1u << dim) - 1) & ~wholeRows; pivots != 0; pivots &= pivots - 1) {
        const uint32_t k = static_cast<uint32_t>(__builtin_ctz(pivots));
        detail::prepareWidePivot(p, D + entryIndex(dim, k, 0), dim);
        for (uint32_t rows = loosenedRows & ~(1u << k); rows != 0; rows &= rows - 1) {
            raw_bound_t* rowI = D + entryIndex(dim, static_cast<uint32_t>(__builtin_ctz(rows)), 0);
            const raw_bound_t a = rowI[k];
            if (a != RAW_INF) {
                detail::relaxWide(rowI, p, a);
            }
        }
    }
}

ZORVEL_LEVEL_VERSIONS(void, extrapolateLuDiagonalWide,
                      (raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper), (D, dim, lower, upper))

}  // namespace

void dbm_extrapolate_lu_diagonal(raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    if (dim < 2) {
        return;
    }
    assert(constantsInRange(lower, dim) && constantsInRange(upper, dim));
    if (detail::useAvx2Kernels() && detail::wideRows(dim)) {
        // Only the vector levels have the one-pass form.
        ZORVEL_CALL_AT_LEVEL(extrapolateLuDiagonalWide, extrapolateLuDiagonalWideAvx2, D, dim, lower, upper);
        assert(detail::canonicalResult(D, dim));
        return;
    }
    detail::ClockMarks rows(dim);
    if (detail::useAvx2Kernels() && dim < detail::ROW_LANES) {
        if (ZORVEL_CALL_AT_LEVEL(loosenLuDiagonalNarrow, loosenLuDiagonal, D, dim, lower, upper, rows.words)) {
            uint32_t marked[detail::ROW_LANES];
            uint32_t count = 0;
            for (uint32_t bits = rows.words[0]; bits != 0; bits &= bits - 1) {
                marked[count++] = static_cast<uint32_t>(__builtin_ctz(bits));
            }
            if (count == dim) {
                dbm_close_skip_inactive(D, dim, lower, upper);
            } else {
                ZORVEL_CALL_AT_LEVEL(relaxLoosenedRowsNarrow, relaxLoosenedRows, D, dim, lower, upper, marked, count);
            }
        }
        assert(detail::canonicalResult(D, dim));
        return;
    }
    const bool changed = ZORVEL_CALL_AT_LEVEL(loosenLuDiagonal, loosenLuDiagonal, D, dim, lower, upper, rows.words);
    if (changed) {
        closeLoosenedRows(D, dim, lower, upper, rows.words);
    }
    assert(detail::canonicalResult(D, dim));
}

void dbm_close_skip_inactive(raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    ZORVEL_CALL_AT_LEVEL(closeSkipInactive, closeSkipInactive, D, dim, lower, upper);
}

}  // namespace dbm
